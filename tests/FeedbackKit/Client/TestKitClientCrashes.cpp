/*
 * Follows a crash from its source to a bug report waiting in the client's outbox. One test kills a
 * probe process with a real signal and checks that a kit started afterwards turns the log it left
 * into a pending report. The others feed crash text in directly: through the conversion that
 * builds title and description, and through the crash cache with automatic upload off and on.
 * Where a kit runs, the server must see no bug-report request, since queuing and sending are
 * separate steps.
 */
#include <QJsonObject>
#include <QtTest>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "Core/BlockingWait.h"
#include "Delivery/CrashCache.h"
#include "Delivery/CrashHandler.h"
#include "KitClientRig.h"
#include "Core/KitJson.h"
#include "TempHome.h"

extern char **environ;

using namespace vnk;
using namespace tolvar::testing;

namespace {
// Runs the probe until it dies; the signal that ended it.
int dyingSignal(const QStringList &args)
{
    QList<QByteArray> storage{QByteArray(TOLVAR_PROBE_PATH)};
    for (const QString &a : args)
        storage.append(a.toUtf8());
    std::vector<char *> argv;
    // The pointers lead into the byte arrays of storage, so storage has to be complete before this
    // loop and must stay unchanged until the spawn.
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn returns its error number directly, with 0 for success. Passing environ gives the
    // probe the environment as it stands at this moment.
    const int spawned = posix_spawn(&pid, TOLVAR_PROBE_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    // Waiting reaps the child and also ensures it has finished writing before the caller looks for
    // its log.
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // WTERMSIG has a meaning only after WIFSIGNALED. The caller thus gets -1 if the probe could
    // not be started or awaited, 0 if it exited by itself, and otherwise the signal number.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

QJsonObject payloadOf(const OutboxRow &row)
{
    return json::parse(row.payload).toObject();
}
} // namespace

class TestKitClientCrashes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TempHome>(); }
    void crashOfAnEarlierRunIsQueued();
    void titles_data();
    void titles();
    void cacheCrashQueuesNeverSends_data();
    void cacheCrashQueuesNeverSends();

private:
    std::unique_ptr<TempHome> m_home;
};

void TestKitClientCrashes::crashOfAnEarlierRunIsQueued()
{
    QCOMPARE(dyingSignal({"kit", "crash", "die", "--project", "p1", "--segv"}), SIGSEGV);
    const QString log = *CrashHandler::defaultLogURL(QStringLiteral("p1"));
    // Without this check the later test for a missing log would also pass if the probe had never
    // written one.
    QVERIFY(QFile::exists(log));

    KitClientRig rig;
    rig.server.route("POST", "/auth/tester/anonymous", {LoopbackHttpServer::answer(404)});
    auto kit = rig.startKit();
    // The outbox is read only after the bootstrap, because picking up the old log is part of the
    // start-up.
    blockingWait(kit->awaitBootstrap());
    const auto rows = rig.outboxRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().state, QStringLiteral("pending"));
    const QJsonObject report = payloadOf(rows.first());
    QCOMPARE(report.value("title").toString(), QStringLiteral("Auto-reported crash: Fatal signal 11"));
    QCOMPARE(report.value("description").toString(), QStringLiteral("native crash (SIG 11)"));
    QCOMPARE(report.value("type").toString(), QStringLiteral("crash"));
    QCOMPARE(report.value("severity").toString(), QStringLiteral("medium"));
    QCOMPARE(report.value("currentScreen").toString(), QStringLiteral("crash"));
    // Log and cache are both empty once the report is queued, so the same crash is not left behind
    // for another start.
    QVERIFY(!QFile::exists(log));
    QCOMPARE(blockingWait(CrashCache(rig.storage).count()), 0);
    // Queued only: no report went out during the start-up.
    QVERIFY(rig.server.requestsTo("POST", "/v1/testers/me/bug-reports").isEmpty());
}

void TestKitClientCrashes::titles_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    const QString longLine(300, QLatin1Char('x'));
    QTest::newRow("leading line feeds") << QStringLiteral("\n\nboom\nmore") << QStringLiteral("d") << QStringLiteral("Auto-reported crash: boom") << QStringLiteral("d");
    // With no line that has text, the whole summary becomes the title's tail. Empty details make
    // the summary the description too.
    QTest::newRow("only line feeds") << QStringLiteral("\n\n") << QString() << QStringLiteral("Auto-reported crash: \n\n") << QStringLiteral("\n\n");
    QTest::newRow("CRLF is no split") << QStringLiteral("a\r\nb\nc") << QString() << QStringLiteral("Auto-reported crash: a\r\nb") << QStringLiteral("a\r\nb\nc");
    // The limit of 120 counts only the summary's part; the prefix comes on top. The description
    // keeps all 300.
    QTest::newRow("300 characters") << longLine << QString() << QStringLiteral("Auto-reported crash: ") + QString(120, QLatin1Char('x')) << longLine;
    // A flag is two code points but one character.
    QTest::newRow("graphemes") << QString(130, QChar(0x00e9)).replace(0, 1, QStringLiteral("\U0001F1E9\U0001F1EA")) << QStringLiteral("d")
                               << QStringLiteral("Auto-reported crash: \U0001F1E9\U0001F1EA") + QString(119, QChar(0x00e9)) << QStringLiteral("d");
}

void TestKitClientCrashes::titles()
{
    QFETCH(QString, summary);
    QFETCH(QString, details);
    QFETCH(QString, title);
    QFETCH(QString, description);
    const BugReportInput input = VantelKit::crashReportInput(summary, details);
    QCOMPARE(input.title, title);
    QCOMPARE(input.description, description);
    QCOMPARE(input.type, BugReportType::Crash);
    QCOMPARE(input.category, BugCategory::Functional);
    QVERIFY(!input.reproductionSteps && !input.frequency);
}

void TestKitClientCrashes::cacheCrashQueuesNeverSends_data()
{
    QTest::addColumn<bool>("autoUpload");
    QTest::newRow("cached for the next flush") << false;
    QTest::newRow("queued at once") << true;
}

void TestKitClientCrashes::cacheCrashQueuesNeverSends()
{
    QFETCH(bool, autoUpload);
    KitClientRig rig;
    rig.crashAutoUpload = autoUpload;
    rig.server.route("POST", "/auth/tester/anonymous", {LoopbackHttpServer::answer(404)});
    auto kit = rig.startKit();
    blockingWait(kit->awaitBootstrap());
    // Flushing an empty cache gives 0, so the counts below come from the one crash added next.
    QCOMPARE(blockingWait(kit->flushCachedCrashes()), 0);

    blockingWait(kit->cacheCrash(QStringLiteral("std::bad_alloc"), QStringLiteral("trace")));
    QCOMPARE(rig.outboxRows().size(), autoUpload ? 1 : 0);
    QCOMPARE(blockingWait(CrashCache(rig.storage).count()), autoUpload ? 0 : 1);
    // The flush returns how many crashes it moved: 1 if the crash was still cached, 0 if it was
    // queued at once. Both ways end with exactly one row, so nothing is queued twice.
    QCOMPARE(blockingWait(kit->flushCachedCrashes()), autoUpload ? 0 : 1);
    const auto rows = rig.outboxRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(payloadOf(rows.first()).value("title").toString(), QStringLiteral("Auto-reported crash: std::bad_alloc"));
    QCOMPARE(blockingWait(CrashCache(rig.storage).count()), 0);
    QVERIFY(rig.server.requestsTo("POST", "/v1/testers/me/bug-reports").isEmpty());
}

QTEST_MAIN(TestKitClientCrashes)
#include "TestKitClientCrashes.moc"
