/*
 * Runs a real TolvarStore against a scripted Python agent and checks, from the messages that agent
 * logged, which of its requests were granted and what the store reported. Setup writes a plan of
 * canned answers and a launcher script called kimi. Each test then saves a config, builds a store
 * that loads it, starts a check and waits for the store to fall idle. The temporary home, the
 * agent's log and the plan are shared by both tests. The launcher therefore has to be in place
 * before a store is built, and the test that slows the agent down puts the plain launcher back at
 * its end.
 */
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "Services/Core/TolvarLogger.h"
#include "Services/Scanning/ProjectScanner.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;

// Over a protocol agent only the setup check's session may run commands:
// the same requests from a potential assessment are refused.
class TestStoreSetupCheckProtocol : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Qt Test runs these slots in the order they are declared, so this test meets the log before
    // the delayed agent has written to it.
    void onlyTheSetupCheckMayRunCommands();
    void lateHealthCheckKeepsTheResult();

private:
    QList<QJsonObject> received() const;
    void writeAgent(const QString &extra) const;
    static int healthChecksLogged();

    // Created in initTestCase, because the paths and scripts of both tests hang on it.
    std::unique_ptr<TempHome> m_home;
    // The same path goes to the agent as --log and to received(), which is how the test sees the
    // agent's side of the talk.
    QString m_log;
};

namespace {

// One plan step in which the agent is the one that asks: the method and its parameters are sent as
// a request, and the client's reply ends up in the log.
QJsonObject ask(const QString &method, const QJsonObject &params)
{
    return QJsonObject{{QStringLiteral("ask"), QJsonObject{{QStringLiteral("method"), method},
                                                           {QStringLiteral("params"), params}}}};
}

// The agent asks to run a command, then to read a file of the project,
// then answers with `answer`.
QJsonObject rule(const QString &match, const QString &answer)
{
    // The plan is written before a session exists, so the session id can only be a token here.
    // Just one option is offered, allow_once, so a granted command has to come back with the
    // option id "once".
    const QJsonObject permission{
        {QStringLiteral("sessionId"), QStringLiteral("$SID")},
        {QStringLiteral("toolCall"), QJsonObject{{QStringLiteral("toolCallId"), QStringLiteral("t1")},
                                                 {QStringLiteral("kind"), QStringLiteral("execute")},
                                                 {QStringLiteral("title"), QStringLiteral("npm install")}}},
        {QStringLiteral("options"), QJsonArray{QJsonObject{{QStringLiteral("optionId"), QStringLiteral("once")},
                                                           {QStringLiteral("kind"), QStringLiteral("allow_once")}}}}};
    // No folder is named: the test puts notes.txt into the project's root and expects exactly that
    // text in the reply.
    const QJsonObject read{{QStringLiteral("sessionId"), QStringLiteral("$SID")},
                           {QStringLiteral("path"), QStringLiteral("notes.txt")}};
    // The order of the steps fixes the order of the replies. Each session that follows such a rule
    // yields the permission reply first and the file reply second, which the test relies on when
    // it picks replies by index.
    return QJsonObject{{QStringLiteral("match"), match},
                       {QStringLiteral("do"), QJsonArray{ask(QStringLiteral("session/request_permission"), permission),
                                                         ask(QStringLiteral("fs/read_text_file"), read),
                                                         QJsonObject{{QStringLiteral("chunk"), answer}}}}};
}

} // namespace

void TestStoreSetupCheckProtocol::initTestCase()
{
    // The home comes first, since the log, the plan and the launcher are all placed in it. The
    // first rule answers the setup check and the second the potential assessment. Both answers are
    // JSON texts carried inside a JSON string, so the document is built with QJsonDocument to get
    // the quoting right.
    m_home = std::make_unique<TempHome>();
    m_log = m_home->path(QStringLiteral("agent.log"));
    m_home->writeFile(
        QStringLiteral("plan.json"),
        QJsonDocument(QJsonArray{
                          rule(QStringLiteral("Release-Ingenieur"),
                               QStringLiteral(R"({"status":"green","summary":"Baut und startet."})")),
                          rule(QStringLiteral("Startup-Sparringspartner"),
                               QStringLiteral(R"({"idee":[],"problem":[],"business":[]})")),
                      })
            .toJson(QJsonDocument::Compact));
    writeAgent(QString());
}

void TestStoreSetupCheckProtocol::writeAgent(const QString &extra) const
{
    // exec replaces the shell, so the process the store started is the Python agent itself. The
    // extra option stands unquoted at the end: an empty one adds no argument at all. The four
    // values go into one arg() call, so a percent sign in a path is not taken for a placeholder.
    m_home->writeScript(QStringLiteral("kimi"),
                        QStringLiteral("#!/bin/sh\nexec /usr/bin/python3 '%1' '--log=%2' '--plan=%3' %4\n")
                            .arg(QStringLiteral(TOLVAR_TEST_DATA_DIR "/fake_acp_bridge_agent.py"), m_log,
                                 m_home->path(QStringLiteral("plan.json")), extra)
                            .toUtf8());
}

int TestStoreSetupCheckProtocol::healthChecksLogged()
{
    // Lines still buffered would be overlooked without the flush. The count covers the whole log
    // file, so a caller has to compare it with an earlier count instead of with a fixed number. A
    // log that cannot be opened counts as 0.
    TolvarLogger::flush();
    QFile file(TolvarLogger::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count("Kimi ACP health check OK"));
}

QList<QJsonObject> TestStoreSetupCheckProtocol::received() const
{
    QFile file(m_log);
    QList<QJsonObject> messages;
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    // One JSON object per line. The newline at the end leaves an empty last piece, which is
    // skipped. A line that does not parse becomes an empty object, which has neither a method nor
    // an id and so passes neither filter of the test.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.isEmpty())
            messages << QJsonDocument::fromJson(line).object();
    }
    return messages;
}

void TestStoreSetupCheckProtocol::onlyTheSetupCheckMayRunCommands()
{
    const QString root = m_home->path(QStringLiteral("ws"));
    const QString project = makeRepo(root + QStringLiteral("/alpha"));
    writeText(project + QStringLiteral("/notes.txt"), "npm run build\n");
    TolvarConfig config;
    // The config has to be saved before the store is built, because the store loads its watched
    // folders when it is constructed.
    config.aiProvider = QStringLiteral("kimi-acp");
    config.watchedFolders.append(WatchFolder::create(root));
    config.save();
    TolvarStore store(StoreEnvironment::headless());
    // The watched folder holds a single repository, so the first project is alpha.
    const QUuid id = store.discoveredProjects().first().id;

    store.runSetupCheck(id);
    QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 60000);
    QCOMPARE(store.statusMessage(), QStringLiteral("🟢 Setup-Check alpha: Baut und startet."));
    store.analyzePotential(id);
    QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 60000);
    QCOMPARE(store.statusMessage(), QStringLiteral("✅ Potenzial analysiert: alpha"));

    // The sessions: the health check's, the setup check's in the project
    // folder, the assessment's without one.
    const QList<QJsonObject> messages = received();
    QStringList folders;
    QList<QJsonObject> replies; // to the agent's own requests, in order
    for (const QJsonObject &message : messages) {
        if (message.value(QStringLiteral("method")) == QLatin1String("session/new"))
            folders << message.value(QStringLiteral("params")).toObject().value(QStringLiteral("cwd")).toString();
        // A message without a method is a reply. The agent numbers its own requests from 1000 up,
        // which sets replies to them apart; an absent id reads as 0 and drops out.
        if (!message.contains(QStringLiteral("method")) && message.value(QStringLiteral("id")).toInt() >= 1000)
            replies << message;
    }
    // The provider's health check may open its session before or after the
    // setup check's; the assessment comes last, after the store was idle.
    QCOMPARE(folders.size(), 3);
    // Counted instead of looked up by position, since the first two sessions may swap places.
    QCOMPARE(folders.count(QFileInfo(project).absoluteFilePath()), 1);
    QVERIFY(folders.last() != QFileInfo(project).absoluteFilePath());
    // Two sessions with two requests each: indexes 0 and 1 belong to the setup check, 2 and 3 to
    // the assessment.
    QCOMPARE(replies.size(), 4);

    // The setup check: the command granted once, the file served.
    const auto outcome = [](const QJsonObject &reply) {
        return reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("outcome")).toObject();
    };
    QCOMPARE(outcome(replies.at(0)).value(QStringLiteral("outcome")).toString(), QStringLiteral("selected"));
    QCOMPARE(outcome(replies.at(0)).value(QStringLiteral("optionId")).toString(), QStringLiteral("once"));
    QCOMPARE(replies.at(1).value(QStringLiteral("result")).toObject().value(QStringLiteral("content")).toString(),
             QStringLiteral("npm run build\n"));
    // The assessment: refused, and no file.
    QCOMPARE(outcome(replies.at(2)).value(QStringLiteral("outcome")).toString(), QStringLiteral("rejected"));
    // An error alone would not prove that the file stayed unread, so the reply is also checked for
    // having no content.
    QVERIFY(replies.at(3).contains(QStringLiteral("error")));
    QVERIFY(!replies.at(3).value(QStringLiteral("result")).toObject().contains(QStringLiteral("content")));

    // Read from disk, so this shows that the result was written to the project's record and that
    // the later assessment did not wipe the setup check out.
    const auto record = ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(project));
    QCOMPARE(record->report->setupCheck->summary, QStringLiteral("Baut und startet."));
    QVERIFY(record->report->potential);
}

// A slow agent answers the bridge's health check only after the setup check
// has reported: the late "bereit" is logged but leaves the result in place.
void TestStoreSetupCheckProtocol::lateHealthCheckKeepsTheResult()
{
    writeAgent(QStringLiteral("--home-session-delay=4"));
    const QString root = m_home->path(QStringLiteral("late"));
    const QString project = makeRepo(root + QStringLiteral("/beta"));
    TolvarConfig config;
    config.aiProvider = QStringLiteral("kimi-acp");
    config.watchedFolders = {WatchFolder::create(root)};
    config.save();
    // The log still holds the health checks of earlier stores, so just a rise above this count
    // tells that the late one has arrived.
    const int before = healthChecksLogged();
    TolvarStore store(StoreEnvironment::headless());
    const QUuid id = store.discoveredProjects().first().id;

    store.runSetupCheck(id);
    QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 60000);
    const QString result = QStringLiteral("🟢 Setup-Check beta: Baut und startet.");
    QCOMPARE(store.statusMessage(), result);
    // The status is compared again after this wait. Without it the second comparison would run
    // before the late answer and prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(healthChecksLogged() > before, 60000);
    QCOMPARE(store.statusMessage(), result);
    // Takes the delay out of the launcher again.
    writeAgent(QString());
}

// No widgets are involved, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestStoreSetupCheckProtocol)
#include "TestStoreSetupCheckProtocol.moc"
