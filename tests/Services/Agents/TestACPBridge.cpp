#include <QTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCoroTimer>

#include <signal.h>
#include <sys/stat.h>

#include "AcpTestSupport.h"
#include "ProbeRunner.h"
#include "Services/Agents/ACPBridge.h"
#include "Services/Agents/AgentProviderFactory.h"
#include "Services/Agents/JSONRepair.h"
#include "Services/Agents/PromptTexts.h"
#include "Services/Agents/ReEntryPrompt.h"
#include "Services/Core/Async.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Scanning/ProjectContext.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace std::chrono_literals;

class TestACPBridge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void analyzes_data();
    void analyzes();
    void retriesUnreadableAnswers_data();
    void retriesUnreadableAnswers();
    void freePromptsReadNothing();
    void progressBelongsToItsCall();
    void demandVerdict();
    void implementationAudit_data();
    void implementationAudit();
    void auditReadsInsideProjectOnly();
    void gitFoldersStayUnread_data();
    void gitFoldersStayUnread();
    void failures_data();
    void failures();
    void healthCheck();
    void deadAgentIsReplaced();
    void bridgeEndStopsAgent();
    void dumpRawWritesPrivately();
    void clientSessionRules();
    void factoryMakesProtocolBridges_data();
    void factoryMakesProtocolBridges();
    void probeVerbs();

private:
    struct Files {
        QString log;
        QString plan;
        QString starts;
    };
    Files nextFiles();
    std::unique_ptr<ACPBridge> bridgeFor(const QJsonArray &plan, QStringList options = {},
                                         ACPBridge::Limits limits = fastLimits(), QString command = {});
    static ACPBridge::Limits fastLimits();
    QList<QJsonObject> received() const;
    QList<QJsonObject> requests(const QString &method) const;
    QStringList prompts() const;
    QList<qint64> startedAgents() const;
    QByteArray logSince(qint64 offset) const;
    qint64 logSize() const;
    QString project() const { return m_home->path(QStringLiteral("proj")); }
    void makeGitProjects() const;
    QString tempFile(const QString &name) const { return QDir(QDir::tempPath()).filePath(name); }

    std::unique_ptr<testing::TempHome> m_home;
    QString m_agent;
    Files m_files;
    int m_runs = 0;
};

namespace {

const QString &kLoginText = testing::kAcpLoginText;
const QString kNone = QStringLiteral("<none>");

template<typename T>
T run(QCoro::Task<T> task)
{
    return testing::runWithin(std::move(task), 60s);
}

template<typename T>
std::optional<ACPClient::ACPError> failureOf(QCoro::Task<T> task)
{
    return testing::acpFailureOf(std::move(task), 60s);
}

using testing::parseObject;

QJsonObject chunk(const QString &text)
{
    return QJsonObject{{QStringLiteral("chunk"), text}};
}

// A plan rule that answers with `text` (in two chunks, so the bridge has to
// join them), or with no chunk at all for the empty text.
QJsonObject answering(const QString &text, const QString &match = QString())
{
    QJsonArray actions;
    if (!text.isEmpty()) {
        const qsizetype half = text.size() / 2;
        actions << chunk(text.left(half)) << chunk(text.mid(half));
    }
    QJsonObject rule{{QStringLiteral("do"), actions}};
    if (!match.isEmpty())
        rule.insert(QStringLiteral("match"), match);
    return rule;
}

QJsonObject silentFor(double seconds, const QString &match = QString())
{
    QJsonObject rule{{QStringLiteral("do"), QJsonArray{QJsonObject{{QStringLiteral("sleep"), seconds}}}},
                     {QStringLiteral("final"), QJsonValue::Null}};
    if (!match.isEmpty())
        rule.insert(QStringLiteral("match"), match);
    return rule;
}

QJsonObject readRequest(const QString &path)
{
    return QJsonObject{{QStringLiteral("ask"),
                        QJsonObject{{QStringLiteral("method"), QStringLiteral("fs/read_text_file")},
                                    {QStringLiteral("params"), QJsonObject{{QStringLiteral("sessionId"), QStringLiteral("$SID")},
                                                                           {QStringLiteral("path"), path}}}}}};
}

QJsonObject encoded(const ReEntryReport &report)
{
    return json::encode(report).toObject();
}

bool processGone(qint64 pid)
{
    // Waiting runs the event loop, so the client's process object reaps its child.
    return QTest::qWaitFor([pid] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }, 8000);
}

int modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 0777);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Three free prompts in flight on one agent; each answer in its slot.
QCoro::Task<QStringList> threeAtOnce(ACPBridge *bridge, ACPBridge::ProgressHandler first,
                                     ACPBridge::ProgressHandler second)
{
    QCoro::Task<QString> a = bridge->complete(QStringLiteral("ERSTER"), QString(), std::move(first));
    QCoro::Task<QString> b = bridge->complete(QStringLiteral("ZWEITER"), QString(), std::move(second));
    QCoro::Task<QString> c = bridge->complete(QStringLiteral("DRITTER"), QString());
    const QString answerA = co_await std::move(a);
    const QString answerB = co_await std::move(b);
    const QString answerC = co_await std::move(c);
    co_return QStringList{answerA, answerB, answerC};
}

// Lets the bridge go while its call still waits for the agent.
QCoro::Task<QString> endBridgeDuringCall(std::unique_ptr<ACPBridge> *bridge)
{
    QCoro::Task<QString> call = (*bridge)->complete(QStringLiteral("LANGSAM"), QString());
    co_await QCoro::sleepFor(800ms);
    bridge->reset();
    QString answer = co_await std::move(call);
    co_return answer;
}

} // namespace

// ---- fixture ----------------------------------------------------------------

void TestACPBridge::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
    QDir().mkpath(m_home->path(QStringLiteral("tmp")));
    qputenv("TMPDIR", m_home->path(QStringLiteral("tmp")).toUtf8());
    QCOMPARE(QDir::tempPath(), m_home->path(QStringLiteral("tmp")));
    m_agent = QStringLiteral(TOLVAR_TEST_DATA_DIR "/fake_acp_bridge_agent.py");
    QVERIFY(QFile::exists(m_agent));
    m_home->writeFile(QStringLiteral("proj/README.md"), "# Werkbank\n\nEin Werkzeug für Rückkehrer.\n");
    m_home->writeFile(QStringLiteral("proj/notes.txt"), "Zeile 1\nZeile 2\n");
    m_home->writeFile(QStringLiteral("home/secret.txt"), "geheim");
}

void TestACPBridge::init()
{
    QFile::remove(tempFile(QStringLiteral("tolvar-acp-raw.txt")));
    QFile::remove(tempFile(QStringLiteral("tolvar-acp-retry.txt")));
}

ACPBridge::Limits TestACPBridge::fastLimits()
{
    ACPBridge::Limits limits;
    limits.promptSeconds = 20;
    limits.auditSeconds = 20;
    limits.followUpSeconds = 20;
    limits.client.handshakeTimeout = 5s;
    limits.client.sessionTimeout = 5s;
    limits.client.killGrace = 700ms;
    return limits;
}

TestACPBridge::Files TestACPBridge::nextFiles()
{
    const int n = ++m_runs;
    m_files = Files{m_home->path(QStringLiteral("run-%1.log").arg(n)), m_home->path(QStringLiteral("run-%1.plan").arg(n)),
                    m_home->path(QStringLiteral("run-%1.starts").arg(n))};
    return m_files;
}

std::unique_ptr<ACPBridge> TestACPBridge::bridgeFor(const QJsonArray &plan, QStringList options,
                                                    ACPBridge::Limits limits, QString command)
{
    const Files files = nextFiles();
    QFile planFile(files.plan);
    if (!planFile.open(QIODevice::WriteOnly))
        qFatal("cannot write the plan");
    planFile.write(QJsonDocument(plan).toJson(QJsonDocument::Compact));
    planFile.close();
    QStringList args{m_agent, QStringLiteral("--log=") + files.log, QStringLiteral("--plan=") + files.plan,
                     QStringLiteral("--starts=") + files.starts};
    args += options;
    if (!command.isEmpty())
        args.clear();
    return std::make_unique<ACPBridge>(command.isEmpty() ? QStringLiteral("/usr/bin/python3") : command, args,
                                       QStringLiteral("modell-bei-erstellung"), limits);
}

// Every message the fake agents of the current run received, in order.
QList<QJsonObject> TestACPBridge::received() const
{
    QFile file(m_files.log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QJsonObject> messages;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.isEmpty())
            messages << parseObject(line);
    }
    return messages;
}

QList<QJsonObject> TestACPBridge::requests(const QString &method) const
{
    QList<QJsonObject> found;
    const QList<QJsonObject> messages = received();
    for (const QJsonObject &message : messages) {
        if (message.value(QStringLiteral("method")).toString() == method)
            found << message.value(QStringLiteral("params")).toObject();
    }
    return found;
}

QStringList TestACPBridge::prompts() const
{
    QStringList texts;
    const QList<QJsonObject> sent = requests(QStringLiteral("session/prompt"));
    for (const QJsonObject &params : sent)
        texts << params.value(QStringLiteral("prompt")).toArray().at(0).toObject().value(QStringLiteral("text")).toString();
    return texts;
}

QList<qint64> TestACPBridge::startedAgents() const
{
    QList<qint64> pids;
    const QList<QByteArray> lines = contentOf(m_files.starts).split('\n');
    for (const QByteArray &line : lines) {
        if (!line.isEmpty() && line != "<missing>")
            pids << line.toLongLong();
    }
    return pids;
}

qint64 TestACPBridge::logSize() const
{
    TolvarLogger::flush();
    return QFileInfo(TolvarLogger::filePath()).size();
}

QByteArray TestACPBridge::logSince(qint64 offset) const
{
    TolvarLogger::flush();
    QFile file(TolvarLogger::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    file.seek(offset);
    return file.readAll();
}

// ---- analyses -----------------------------------------------------------------

void TestACPBridge::analyzes_data()
{
    QTest::addColumn<bool>("deep");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("templateText"); // <none>: no template
    QTest::addColumn<QString>("answer");

    const QByteArray record = QJsonDocument(QJsonObject{
        {QStringLiteral("project_path"), project()},
        {QStringLiteral("git"), QJsonObject{{QStringLiteral("is_repo"), true}, {QStringLiteral("total_commits"), 42},
                                            {QStringLiteral("stale_days"), 9},
                                            {QStringLiteral("last_commit_message"), QStringLiteral("Menü \"neu\"")}}}})
                                  .toJson(QJsonDocument::Compact);
    const QString card = QStringLiteral(R"({"overall_gem_score":72,"vision":"Ein Werkzeug für Rückkehrer","ai_note":"Weiter so"})");
    const QString deepAnswer = QStringLiteral(
        "Gern:\n```json\n{\"vision\":\"Werkbank\",\"roadmap\":[{\"t\":\"Tests\",\"d\":\"erst die Kernpfade\",\"tag\":\"NEXT\",\"next\":true}]}\n```");
    // clang-format off
    QTest::newRow("fast card")               << false << record                 << QString()                << kNone << card;
    QTest::newRow("fast, record unreadable") << false << QByteArray("kein json") << QString()               << kNone << QStringLiteral(R"({"overall_gem_score":10})");
    QTest::newRow("deep, own template")      << true  << record                 << QStringLiteral("kimi-k2") << QStringLiteral("Pfad {{project_path}}, {{total_commits}} Commits") << deepAnswer;
    QTest::newRow("deep, default template")  << true  << record                 << QString()                << kNone << deepAnswer;
    // clang-format on
}

void TestACPBridge::analyzes()
{
    QFETCH(bool, deep);
    QFETCH(QByteArray, record);
    QFETCH(QString, model);
    QFETCH(QString, templateText);
    QFETCH(QString, answer);
    const std::optional<QString> promptTemplate = templateText == kNone ? std::nullopt : std::optional(templateText);

    QJsonObject rule = answering(answer);
    QJsonArray actions = rule.value(QStringLiteral("do")).toArray();
    actions.prepend(QJsonObject{{QStringLiteral("update"), QJsonObject{{QStringLiteral("sessionUpdate"), QStringLiteral("tool_call")},
                                                                      {QStringLiteral("title"), QStringLiteral("Lese README")}}}});
    rule.insert(QStringLiteral("do"), actions);
    auto bridge = bridgeFor(QJsonArray{rule});
    QStringList lines;
    bridge->setProgressHandler([&lines](QString line) { lines << line; });

    const ReEntryReport report = run(bridge->analyze(record, model, promptTemplate, deep));

    const QString folder = QJsonDocument::fromJson(record).object().value(QStringLiteral("project_path")).toString();
    const ProjectContext context = ProjectContext::gather(folder);
    const QString expectedPrompt =
        deep ? ReEntryPrompt::build(record, promptTemplate)
                   + QStringLiteral("\n\nProjektkontext (nutze NUR diese Daten, antworte sofort mit dem JSON):\n")
                   + context.combined(8000)
             : ReEntryPrompt::buildFast(record, context);
    QCOMPARE(prompts(), QStringList{expectedPrompt});
    QCOMPARE(encoded(report), encoded(*JSONRepair::decodeReport(answer)));
    QVERIFY(report.overallGemScore || report.vision);

    // One session in the home folder; the model only when one is given.
    const QList<QJsonObject> sessions = requests(QStringLiteral("session/new"));
    QCOMPARE(sessions.size(), 1);
    QCOMPARE(sessions.at(0).value(QStringLiteral("cwd")).toString(), QDir::homePath());
    const QList<QJsonObject> models = requests(QStringLiteral("session/set_config_option"));
    QCOMPARE(models.size(), model.isEmpty() ? 0 : 1);
    if (!model.isEmpty())
        QCOMPARE(models.at(0).value(QStringLiteral("value")).toString(), model);

    QVERIFY(lines.contains(QStringLiteral("Werkzeug: Lese README")));
    QVERIFY(!QFile::exists(tempFile(QStringLiteral("tolvar-acp-raw.txt"))));
}

void TestACPBridge::retriesUnreadableAnswers_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("rawFile");   // <none>: not written
    QTest::addColumn<QString>("retryFile"); // <none>: not written
    QTest::addColumn<QByteArray>("expected");

    const QString dimensions = QStringLiteral(R"({"dimensions":[{"k":"code","l":"Code & Struktur","v":40,"g":"Tests fehlen"}]})");
    const QString longProse = QString(380, QLatin1Char('x')) + QStringLiteral("ä") + QString(50, QLatin1Char('y'));
    const QString cutProse = longProse.left(400);
    // clang-format off
    QTest::newRow("empty first answer")     << QString()                                 << QStringLiteral(R"({"vision":"Zweiter Anlauf"})") << QString()                                 << kNone << QByteArray(R"({"vision":"Zweiter Anlauf"})");
    QTest::newRow("prose first answer")     << QStringLiteral("Ich schaue mir das an.") << QStringLiteral(R"({"overall_gem_score":61})") << QStringLiteral("Ich schaue mir das an.") << kNone << QByteArray(R"({"overall_gem_score":61})");
    QTest::newRow("none of the six fields") << QStringLiteral(R"({"ai_note":"nur Notiz"})") << QStringLiteral(R"({"vision":"V"})")     << QStringLiteral(R"({"ai_note":"nur Notiz"})") << kNone << QByteArray(R"({"vision":"V"})");
    QTest::newRow("dimensions only")        << dimensions                                << QString()                                 << kNone                                     << kNone << dimensions.toUtf8();
    QTest::newRow("both unreadable")        << QStringLiteral("Erst Prosa.")            << QStringLiteral("Wieder nur Prosa.")       << QStringLiteral("Erst Prosa.")            << QStringLiteral("Wieder nur Prosa.") << QByteArray(R"({"ai_note":"Wieder nur Prosa."})");
    QTest::newRow("long prose kept as note") << QStringLiteral("?")                      << longProse                                 << QStringLiteral("?")                      << longProse << QJsonDocument(QJsonObject{{QStringLiteral("ai_note"), cutProse}}).toJson(QJsonDocument::Compact);
    // clang-format on
}

void TestACPBridge::retriesUnreadableAnswers()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, rawFile);
    QFETCH(QString, retryFile);
    QFETCH(QByteArray, expected);
    const QByteArray record = QJsonDocument(QJsonObject{{QStringLiteral("project_path"), project()}}).toJson();
    auto bridge = bridgeFor(QJsonArray{answering(first), answering(second)});
    const qint64 logStart = logSize();

    const ReEntryReport report = run(bridge->analyze(record, QString(), std::nullopt, false));
    QCOMPARE(encoded(report), parseObject(expected));

    const QStringList sent = prompts();
    QCOMPARE(sent.size(), rawFile == kNone ? 1 : 2);
    if (sent.size() == 2) {
        QCOMPARE(sent.at(1), sent.at(0) + PromptTexts::stricterRetrySuffix());
        // The retry has a session of its own on the same agent.
        const QList<QJsonObject> promptParams = requests(QStringLiteral("session/prompt"));
        QVERIFY(promptParams.at(0).value(QStringLiteral("sessionId")) != promptParams.at(1).value(QStringLiteral("sessionId")));
        QCOMPARE(startedAgents().size(), 1);
    }
    const QString raw = tempFile(QStringLiteral("tolvar-acp-raw.txt"));
    const QString retry = tempFile(QStringLiteral("tolvar-acp-retry.txt"));
    QCOMPARE(QFile::exists(raw), rawFile != kNone);
    QCOMPARE(QFile::exists(retry), retryFile != kNone);
    if (rawFile != kNone) {
        QCOMPARE(contentOf(raw), rawFile.toUtf8());
        QCOMPARE(modeOf(raw), 0600);
        QVERIFY(logSince(logStart).contains(
            QStringLiteral("DEBUG ACP raw answer (%1 chars) → %2\n").arg(rawFile.size()).arg(raw).toUtf8()));
    }
    if (retryFile != kNone) {
        QCOMPARE(contentOf(retry), retryFile.toUtf8());
        QCOMPARE(modeOf(retry), 0600);
    }
}

// ---- free prompts and progress ------------------------------------------------

void TestACPBridge::freePromptsReadNothing()
{
    const QJsonObject reads{{QStringLiteral("match"), QStringLiteral("LIES")},
                            {QStringLiteral("do"), QJsonArray{readRequest(m_home->home() + QStringLiteral("/secret.txt")),
                                                              readRequest(QStringLiteral("secret.txt"))}}};
    auto bridge = bridgeFor(QJsonArray{reads});

    const QString refused = QStringLiteral(R"({"error":{"code":-32602,"message":"unreadable"}})");
    QCOMPARE(run(bridge->complete(QStringLiteral("LIES die Datei"), QString())), refused + refused);
    QCOMPARE(run(bridge->completeIn(project(), QStringLiteral("Hallo\n\"Welt\""), QStringLiteral("m-1"))),
             QStringLiteral("Hallo\n\"Welt\""));

    const QList<QJsonObject> sessions = requests(QStringLiteral("session/new"));
    QCOMPARE(sessions.size(), 2);
    for (const QJsonObject &session : sessions)
        QCOMPARE(session.value(QStringLiteral("cwd")).toString(), QDir::homePath()); // the folder never reaches the agent
    const QList<QJsonObject> models = requests(QStringLiteral("session/set_config_option"));
    QCOMPARE(models.size(), 1);
    const QJsonObject expectedModel = parseObject(R"({"sessionId":"sess-2","configId":"model","value":"m-1"})");
    QCOMPARE(models.at(0), expectedModel);
    QCOMPARE(startedAgents().size(), 1);
}

void TestACPBridge::progressBelongsToItsCall()
{
    const auto tool = [](const QString &title) {
        return QJsonObject{{QStringLiteral("update"), QJsonObject{{QStringLiteral("sessionUpdate"), QStringLiteral("tool_call")},
                                                                  {QStringLiteral("title"), title}}}};
    };
    const auto rule = [&tool](const QString &match, const QString &text) {
        return QJsonObject{{QStringLiteral("match"), match},
                           {QStringLiteral("do"), QJsonArray{tool(match), QJsonObject{{QStringLiteral("sleep"), 0.3}},
                                                             chunk(text)}}};
    };
    auto bridge = bridgeFor(QJsonArray{rule(QStringLiteral("ERSTER"), QStringLiteral("eins")),
                                       rule(QStringLiteral("ZWEITER"), QStringLiteral("zwei")),
                                       rule(QStringLiteral("DRITTER"), QStringLiteral("drei"))});
    run(bridge->healthCheck()); // one agent for all three calls
    QStringList first, second, shared;
    bridge->setProgressHandler([&shared](QString line) { shared << line; }); // reaches the running agent

    const QStringList answers = run(threeAtOnce(
        bridge.get(), [&first](QString line) { first << line; }, [&second](QString line) { second << line; }));

    QCOMPARE(answers, (QStringList{QStringLiteral("eins"), QStringLiteral("zwei"), QStringLiteral("drei")}));
    QCOMPARE(first, (QStringList{QStringLiteral("Werkzeug: ERSTER"), QStringLiteral("eins")}));
    QCOMPARE(second, (QStringList{QStringLiteral("Werkzeug: ZWEITER"), QStringLiteral("zwei")}));
    QCOMPARE(shared, (QStringList{QStringLiteral("Werkzeug: DRITTER"), QStringLiteral("drei")}));
    QCOMPARE(startedAgents().size(), 1);
}

void TestACPBridge::demandVerdict()
{
    const QString verdict = QStringLiteral(
        "Mein Urteil:\n```json\n{\"demand_score\":64,\"audience\":\"Entwickler\",\"riskiest_assumption\":\"Zeit\","
        "\"cheapest_proof_step\":\"Umfrage\",\"verdict\":\"pursue\"}\n```\n");
    auto bridge = bridgeFor(QJsonArray{answering(verdict), answering(QStringLiteral("Keine Ahnung."))});

    const std::optional<DemandVerdict> judged = run(bridge->demandVerdict(project(), QString()));
    QVERIFY(judged);
    const QJsonObject expectedVerdict = parseObject(R"({"demand_score":64,"audience":"Entwickler",
        "riskiest_assumption":"Zeit","cheapest_proof_step":"Umfrage","verdict":"pursue"})");
    QCOMPARE(json::encode(*judged).toObject(), expectedVerdict);
    QCOMPARE(prompts(), QStringList{PromptTexts::demandVerdictPrompt(ProjectContext::gather(project()))});
    QCOMPARE(requests(QStringLiteral("session/new")).at(0).value(QStringLiteral("cwd")).toString(), QDir::homePath());

    // Unreadable: none, with no retry and no file kept.
    QVERIFY(!run(bridge->demandVerdict(project(), QString())));
    QCOMPARE(prompts().size(), 2);
    QVERIFY(!QFile::exists(tempFile(QStringLiteral("tolvar-acp-raw.txt"))));
}

// ---- implementation audit -----------------------------------------------------

void TestACPBridge::implementationAudit_data()
{
    QTest::addColumn<QString>("auditAnswer");
    QTest::addColumn<QString>("followUp");  // <none>: not asked; <timeout>: never answered
    QTest::addColumn<QString>("question");  // the follow-up text expected, when one is asked
    QTest::addColumn<QByteArray>("expected"); // "none" or the audit
    QTest::addColumn<QString>("warning");   // expected WARN text, or empty

    const QString twoDims = QStringLiteral(
        R"({"dimensions":[{"k":"code","l":"Code & Struktur","v":40,"g":"a"},{"k":"tests","l":"Tests & Stabilität","v":30,"g":"b"}],"befunde":["app/main.cpp: zu lang"]})");
    const QString oneDim = QStringLiteral(R"({"dimensions":[{"k":"code","l":"Code & Struktur","v":55,"g":"a"}]})");
    const QString question = QStringLiteral(
        "Deine schwächste Dimension war Tests & Stabilität (30/100). Nenne dazu die 2 konkretesten Dateien (mit "
        "Zeilenbereich, wenn möglich) und den EINEN ersten Refactoring-Schritt — max. 3 Sätze, nur Text, kein JSON.");
    const QString questionCode = QStringLiteral(
        "Deine schwächste Dimension war Code & Struktur (55/100). Nenne dazu die 2 konkretesten Dateien (mit "
        "Zeilenbereich, wenn möglich) und den EINEN ersten Refactoring-Schritt — max. 3 Sätze, nur Text, kein JSON.");
    const QByteArray twoDimsWithFollowUp = QByteArray(
        R"({"dimensions":[{"k":"code","l":"Code & Struktur","v":40,"g":"a"},{"k":"tests","l":"Tests & Stabilität","v":30,"g":"b"}],)"
        R"("befunde":["Vertiefung Tests & Stabilität: a.cpp (Z. 1-40) und b.cpp; zuerst extrahieren.","app/main.cpp: zu lang"]})");
    // clang-format off
    QTest::newRow("follow-up leads the findings") << twoDims << QStringLiteral("  a.cpp (Z. 1-40) und b.cpp; zuerst extrahieren.\n") << question << twoDimsWithFollowUp << QString();
    QTest::newRow("no findings before")           << oneDim  << QStringLiteral("Kurz.") << questionCode
                                                  << QByteArray(R"({"dimensions":[{"k":"code","l":"Code & Struktur","v":55,"g":"a"}],"befunde":["Vertiefung Code & Struktur: Kurz."]})") << QString();
    QTest::newRow("blank follow-up")              << twoDims << QStringLiteral(" \n\t ") << question << twoDims.toUtf8() << QString();
    QTest::newRow("empty dimensions")             << QStringLiteral(R"({"dimensions":[]})") << kNone << QString() << QByteArray(R"({"dimensions":[]})") << QString();
    QTest::newRow("unreadable audit")             << QStringLiteral("Sieht solide aus.") << kNone << QString() << QByteArray("none") << QString();
    QTest::newRow("follow-up times out")          << twoDims << QStringLiteral("<timeout>") << question << twoDims.toUtf8()
                                                  << QStringLiteral("implementationAudit(ACP): ACP-Aufruf: Zeitüberschreitung");
    // clang-format on
}

void TestACPBridge::implementationAudit()
{
    QFETCH(QString, auditAnswer);
    QFETCH(QString, followUp);
    QFETCH(QString, question);
    QFETCH(QByteArray, expected);
    QFETCH(QString, warning);
    QJsonArray plan{answering(auditAnswer)};
    if (followUp == QLatin1String("<timeout>"))
        plan << silentFor(5);
    else if (followUp != kNone)
        plan << QJsonObject{{QStringLiteral("do"), QJsonArray{chunk(followUp)}}};
    ACPBridge::Limits limits = fastLimits();
    limits.followUpSeconds = 1;
    auto bridge = bridgeFor(plan, {}, limits);
    const qint64 logStart = logSize();

    const std::optional<ImplementationAudit> audit = run(bridge->implementationAudit(project(), QStringLiteral("kimi-k2")));

    if (expected == "none")
        QVERIFY(!audit);
    else
        QCOMPARE(json::encode(*audit).toObject(), parseObject(expected));
    const QStringList sent = prompts();
    QCOMPARE(sent.value(0), PromptTexts::implementationAuditPrompt());
    QCOMPARE(sent.size(), question.isEmpty() ? 1 : 2);
    if (!question.isEmpty())
        QCOMPARE(sent.at(1), question);
    // One session, in the project folder, with the model; the follow-up stays in it.
    const QList<QJsonObject> sessions = requests(QStringLiteral("session/new"));
    QCOMPARE(sessions.size(), 1);
    QCOMPARE(sessions.at(0).value(QStringLiteral("cwd")).toString(), project());
    QCOMPARE(requests(QStringLiteral("session/set_config_option")).size(), 1);
    for (const QJsonObject &params : requests(QStringLiteral("session/prompt")))
        QCOMPARE(params.value(QStringLiteral("sessionId")).toString(), QStringLiteral("sess-1"));

    const QByteArray log = logSince(logStart);
    QCOMPARE(log.contains("WARN implementationAudit(ACP): "), !warning.isEmpty());
    if (!warning.isEmpty()) {
        QVERIFY(log.contains("WARN " + warning.toUtf8() + "\n"));
        // The failed agent was discarded: the next call starts a new one.
        run(bridge->healthCheck());
        QCOMPARE(startedAgents().size(), 2);
        QVERIFY(processGone(startedAgents().at(0)));
    }
}

void TestACPBridge::auditReadsInsideProjectOnly()
{
    const QJsonObject rule{{QStringLiteral("do"), QJsonArray{readRequest(QStringLiteral("notes.txt")),
                                                             readRequest(m_home->home() + QStringLiteral("/secret.txt")),
                                                             chunk(QStringLiteral(R"({"dimensions":[]})"))}}};
    auto bridge = bridgeFor(QJsonArray{rule});
    const std::optional<ImplementationAudit> audit = run(bridge->implementationAudit(project(), QString()));
    QVERIFY(audit);
    QVERIFY(audit->dimensions.isEmpty());

    QJsonObject served, refused;
    for (const QJsonObject &message : received()) {
        if (message.value(QStringLiteral("id")) == QJsonValue(1000))
            served = message;
        if (message.value(QStringLiteral("id")) == QJsonValue(1001))
            refused = message;
    }
    QCOMPARE(served.value(QStringLiteral("result")).toObject().value(QStringLiteral("content")).toString(),
             QStringLiteral("Zeile 1\nZeile 2\n"));
    QCOMPARE(refused.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt(), -32602);
    QVERIFY(requests(QStringLiteral("session/set_config_option")).isEmpty());
}

// Real repositories whose git data carries a token in the remote address:
// "gitrepo" with its ".git" folder, links into it and a nested repository;
// "separate", whose ".git" file leads to "meta/store" inside the work tree;
// "linked", whose ".git" is a link to "store"; "tree", a linked work tree
// of "gitrepo" kept beside it.
void TestACPBridge::makeGitProjects() const
{
    using testing::runGit;
    const QString remote = QStringLiteral("https://tolvar:ghp_geheim@github.com/strobe/werk.git");
    const QString repo = testing::makeRepo(m_home->path(QStringLiteral("gitrepo")));
    runGit(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
    m_home->writeFile(QStringLiteral("gitrepo/src/main.c"), "int main(void) { return 0; }\n");
    QVERIFY(QFile::link(QStringLiteral(".git/config"), repo + QStringLiteral("/cfg-link")));
    QVERIFY(QFile::link(QStringLiteral(".git"), repo + QStringLiteral("/git-link")));
    const QString nested = testing::makeRepo(repo + QStringLiteral("/vendor/lib"));
    runGit(nested, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
    runGit(repo, {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
                  QStringLiteral("neu"), m_home->path(QStringLiteral("tree"))});

    const QString separate = m_home->path(QStringLiteral("separate"));
    QVERIFY(QDir().mkpath(separate + QStringLiteral("/meta")));
    runGit(separate, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--separate-git-dir"),
                      separate + QStringLiteral("/meta/store")});
    m_home->writeFile(QStringLiteral("separate/README.md"), "# Getrennt\n");
    runGit(separate, {QStringLiteral("add"), QStringLiteral("README.md")});
    runGit(separate, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
    runGit(separate, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});

    const QString linked = testing::makeRepo(m_home->path(QStringLiteral("linked")));
    QVERIFY(QDir().rename(linked + QStringLiteral("/.git"), linked + QStringLiteral("/store")));
    QVERIFY(QFile::link(QStringLiteral("store"), linked + QStringLiteral("/.git")));
    runGit(linked, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
}

void TestACPBridge::gitFoldersStayUnread_data()
{
    QTest::addColumn<QString>("project"); // folder below the test's home
    QTest::addColumn<QString>("path");    // what the agent asks for; $ROOT is the project folder
    QTest::addColumn<QString>("content"); // the text served; empty when refused
    const QString main = QStringLiteral("int main(void) { return 0; }\n");
    const QString readme = QStringLiteral("# project\n");
    // clang-format off
    QTest::newRow("work-tree file")           << "gitrepo"  << "src/main.c"              << main;
    QTest::newRow("work-tree file, absolute") << "gitrepo"  << "$ROOT/src/main.c"        << main;
    QTest::newRow("git config")               << "gitrepo"  << ".git/config"             << QString();
    QTest::newRow("git config, absolute")     << "gitrepo"  << "$ROOT/.git/config"       << QString();
    QTest::newRow("through dot-dot")          << "gitrepo"  << "src/../.git/config"      << QString();
    QTest::newRow("through a dot")            << "gitrepo"  << "./.git/HEAD"             << QString();
    QTest::newRow("link to the config")       << "gitrepo"  << "cfg-link"                << QString();
    QTest::newRow("through a linked folder")  << "gitrepo"  << "git-link/config"         << QString();
    QTest::newRow("nested repository's")      << "gitrepo"  << "vendor/lib/.git/config"  << QString();
    QTest::newRow("nested work-tree file")    << "gitrepo"  << "vendor/lib/README.md"    << readme;
    QTest::newRow("work tree's git file")     << "gitrepo"  << "$ROOT/../tree/.git"      << QString();
    QTest::newRow("git folder of a git file") << "separate" << "meta/store/config"       << QString();
    QTest::newRow("the same, absolute")       << "separate" << "$ROOT/meta/store/HEAD"   << QString();
    QTest::newRow("the same, via dot-dot")    << "separate" << "src/../meta/store/config" << QString();
    QTest::newRow("the git file itself")      << "separate" << ".git"                    << QString();
    QTest::newRow("beside a git file")        << "separate" << "README.md"               << QStringLiteral("# Getrennt\n");
    QTest::newRow("git folder behind a link") << "linked"   << "store/config"            << QString();
    QTest::newRow("linked work tree's file")  << "tree"     << "README.md"               << readme;
    QTest::newRow("linked work tree's git")   << "tree"     << ".git"                    << QString();
    // clang-format on
}

void TestACPBridge::gitFoldersStayUnread()
{
    // The agent of an implementation audit and of a setup check reads the
    // project's files itself; the git data, with the token of the remote
    // address in it, is refused as any other unreadable file.
    QFETCH(QString, project);
    QFETCH(QString, path);
    QFETCH(QString, content);
    if (!QFileInfo::exists(m_home->path(QStringLiteral("gitrepo"))))
        makeGitProjects();
    const QString root = QFileInfo(m_home->path(project)).canonicalFilePath();
    QVERIFY(!root.isEmpty());
    const QString asked = QString(path).replace(QStringLiteral("$ROOT"), root);
    const QJsonObject audit{{QStringLiteral("match"), QStringLiteral("IMPLEMENTIERUNG")},
                            {QStringLiteral("do"), QJsonArray{readRequest(asked), chunk(QStringLiteral(R"({"dimensions":[]})"))}}};
    const QJsonObject check{{QStringLiteral("match"), QStringLiteral("PRÜFE")}, {QStringLiteral("do"), QJsonArray{readRequest(asked)}}};
    auto bridge = bridgeFor(QJsonArray{audit, check});

    const QJsonObject expected = content.isEmpty()
                                     ? parseObject(R"({"error":{"code":-32602,"message":"unreadable"}})")
                                     : QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("content"), content}}}};
    QVERIFY(run(bridge->implementationAudit(root, QString())));
    const QString checked = run(bridge->completeWithCommands(root, QStringLiteral("PRÜFE das Projekt"), QString()));
    QCOMPARE(parseObject(checked.toUtf8()), expected);

    QJsonObject auditReply;
    for (const QJsonObject &message : received()) {
        if (message.value(QStringLiteral("id")) == QJsonValue(1000))
            auditReply = message;
    }
    auditReply.remove(QStringLiteral("jsonrpc"));
    auditReply.remove(QStringLiteral("id"));
    QCOMPARE(auditReply, expected);
    QVERIFY(!contentOf(m_files.log).contains("ghp_geheim"));
}

// ---- failures -----------------------------------------------------------------

void TestACPBridge::failures_data()
{
    QTest::addColumn<QString>("command"); // empty: the fake agent
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QJsonObject>("rule");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("prefixOnly"); // the platform's launch error follows
    QTest::addColumn<int>("agents");      // started by the failing call and the audit after it

    const QJsonObject crash{{QStringLiteral("do"), QJsonArray{chunk(QStringLiteral("halb")), QJsonObject{{QStringLiteral("exit"), 3}}}}};
    // clang-format off
    QTest::newRow("agent missing")    << QStringLiteral("/nonexistent/acp-agent") << QStringList() << QJsonObject() << QStringLiteral("ACP-Agent konnte nicht starten: ") << true << 0;
    QTest::newRow("login required")   << QString() << QStringList{QStringLiteral("--init=auth")} << QJsonObject() << kLoginText << false << 2;
    QTest::newRow("time-out")         << QString() << QStringList() << silentFor(6) << QStringLiteral("ACP-Aufruf: Zeitüberschreitung") << false << 2;
    QTest::newRow("agent exits mid-prompt") << QString() << QStringList() << crash << QStringLiteral("ACP-Agent wurde unerwartet beendet") << false << 2;
    // clang-format on
}

void TestACPBridge::failures()
{
    QFETCH(QString, command);
    QFETCH(QStringList, options);
    QFETCH(QJsonObject, rule);
    QFETCH(QString, message);
    QFETCH(bool, prefixOnly);
    QFETCH(int, agents);
    ACPBridge::Limits limits = fastLimits();
    limits.promptSeconds = 1;
    limits.auditSeconds = 1;
    QJsonArray plan;
    if (!rule.isEmpty())
        plan << rule;
    auto bridge = bridgeFor(plan, options, limits, command);
    const qint64 logStart = logSize();

    const std::optional<ACPClient::ACPError> error = failureOf(bridge->complete(QStringLiteral("Hallo"), QString()));
    QVERIFY(error);
    if (prefixOnly) {
        QVERIFY2(error->message().startsWith(message) && error->message().size() > message.size(),
                 qPrintable(error->message()));
    } else {
        QCOMPARE(error->message(), message);
    }

    // The failed agent is gone; the audit starts a new one and gives none.
    QVERIFY(!run(bridge->implementationAudit(project(), QString())));
    const QByteArray log = logSince(logStart);
    const QByteArray warning = "WARN implementationAudit(ACP): " + message.toUtf8();
    QVERIFY2(log.contains(prefixOnly ? warning : warning + "\n"), log.constData());

    const QList<qint64> pids = startedAgents();
    QCOMPARE(pids.size(), agents);
    QCOMPARE(requests(QStringLiteral("initialize")).size(), agents);
    for (qint64 pid : pids)
        QVERIFY2(processGone(pid), "an agent was left running");
}

void TestACPBridge::healthCheck()
{
    auto bridge = bridgeFor({}, {QStringLiteral("--session=fail-once")});
    const std::optional<ACPClient::ACPError> error = failureOf(bridge->healthCheck());
    QVERIFY(error);
    QCOMPARE(error->kind(), ACPClient::ACPError::Kind::Rpc);
    QVERIFY(error->message().startsWith(QStringLiteral("ACP-Fehler: ")));
    // A failed ping keeps the agent.
    QVERIFY(!run(bridge->healthCheck()).isEmpty());
    QCOMPARE(startedAgents().size(), 1);

    auto locked = bridgeFor({}, {QStringLiteral("--init=auth")});
    const std::optional<ACPClient::ACPError> login = failureOf(locked->healthCheck());
    QVERIFY(login);
    QCOMPARE(login->kind(), ACPClient::ACPError::Kind::AuthRequired);
    QCOMPARE(login->message(), kLoginText);
}

void TestACPBridge::deadAgentIsReplaced()
{
    auto bridge = bridgeFor({});
    run(bridge->healthCheck());
    const qint64 first = startedAgents().value(0);
    QCOMPARE(::kill(static_cast<pid_t>(first), SIGKILL), 0);
    QVERIFY(processGone(first));
    // An agent that ended between calls cannot serve the next one.
    QCOMPARE(run(bridge->complete(QStringLiteral("wieder da?"), QString())), QStringLiteral("wieder da?"));
    QCOMPARE(startedAgents().size(), 2);
}

void TestACPBridge::bridgeEndStopsAgent()
{
    auto bridge = bridgeFor(QJsonArray{silentFor(30)});
    const std::optional<ACPClient::ACPError> error = failureOf(endBridgeDuringCall(&bridge));
    QVERIFY(error);
    QCOMPARE(error->kind(), ACPClient::ACPError::Kind::AgentDied);
    QCOMPARE(startedAgents().size(), 1);
    QVERIFY(processGone(startedAgents().at(0)));
}

void TestACPBridge::dumpRawWritesPrivately()
{
    const QString path = tempFile(QStringLiteral("tolvar-marketing-raw.txt"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("alter Inhalt, viel länger als der neue");
    old.close();
    QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    const qint64 logStart = logSize();

    ACPBridge::dumpRaw(QStringLiteral("Grüße 👍🏽"), QStringLiteral("tolvar-marketing-raw.txt"));
    QCOMPARE(contentOf(path), QStringLiteral("Grüße 👍🏽").toUtf8());
    QCOMPARE(modeOf(path), 0600);
    QVERIFY(logSince(logStart).contains(QStringLiteral("DEBUG ACP raw answer (7 chars) → %1\n").arg(path).toUtf8()));

    // A link planted under the fixed name does not redirect the write.
    const QString target = m_home->writeFile(QStringLiteral("home/.profile"), "unberührt");
    const QString planted = tempFile(QStringLiteral("tolvar-acp-raw.txt"));
    QVERIFY(QFile::link(target, planted));
    ACPBridge::dumpRaw(QStringLiteral("Antwort"), QStringLiteral("tolvar-acp-raw.txt"));
    QCOMPARE(contentOf(target), QByteArray("unberührt"));

    // A name is one component of the temporary folder.
    ACPBridge::dumpRaw(QStringLiteral("x"), QStringLiteral("../ausserhalb.txt"));
    QVERIFY(!QFile::exists(m_home->path(QStringLiteral("ausserhalb.txt"))));
}

void TestACPBridge::clientSessionRules()
{
    // The client's own rules that the bridge relies on: a session without
    // file access reads nothing even inside its folder, and a session's
    // progress hook wins over the client's until it is cleared.
    nextFiles();
    const QJsonObject reads{{QStringLiteral("match"), QStringLiteral("LIES")},
                            {QStringLiteral("do"), QJsonArray{readRequest(QStringLiteral("notes.txt"))}}};
    const QJsonArray plan{
        reads,
        reads,
        QJsonObject{{QStringLiteral("match"), QStringLiteral("EINS")}, {QStringLiteral("do"), QJsonArray{chunk(QStringLiteral("a"))}}},
        QJsonObject{{QStringLiteral("match"), QStringLiteral("ZWEI")}, {QStringLiteral("do"), QJsonArray{chunk(QStringLiteral("b"))}}},
    };
    QFile planFile(m_files.plan);
    QVERIFY(planFile.open(QIODevice::WriteOnly));
    planFile.write(QJsonDocument(plan).toJson(QJsonDocument::Compact));
    planFile.close();

    ACPClient client(fastLimits().client);
    QStringList clientLines, sessionLines;
    client.setProgressHandler([&clientLines](QString line) { clientLines << line; });
    run(client.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{m_agent, QStringLiteral("--plan=") + m_files.plan}));
    const QString closed = run(client.newSession(project(), std::nullopt, ACPPolicy::FileAccess::None));
    const QString open = run(client.newSession(project(), std::nullopt));
    const QString refused = QStringLiteral(R"({"error":{"code":-32602,"message":"unreadable"}})");
    QCOMPARE(run(client.promptIn(closed, QStringLiteral("LIES"), 10)), refused);
    const QString served = QStringLiteral(R"({"result":{"content":"Zeile 1\nZeile 2\n"}})");
    QCOMPARE(run(client.promptIn(open, QStringLiteral("LIES"), 10)), served);

    client.setProgressHandler(open, [&sessionLines](QString line) { sessionLines << line; });
    run(client.promptIn(open, QStringLiteral("EINS"), 10));
    client.setProgressHandler(open, {});
    run(client.promptIn(open, QStringLiteral("ZWEI"), 10));
    QCOMPARE(sessionLines, QStringList{QStringLiteral("a")});
    QVERIFY(clientLines.endsWith(QStringLiteral("b")) && !clientLines.contains(QStringLiteral("a")));
}

void TestACPBridge::factoryMakesProtocolBridges_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("arguments");
    // clang-format off
    QTest::newRow("kimi-acp")  << int(AgentProviderFactory::ProviderKind::KimiProtocol)  << QStringLiteral("kimi-code/k3")
                               << QStringList{QStringLiteral("acp")};
    QTest::newRow("jcode-acp") << int(AgentProviderFactory::ProviderKind::JcodeProtocol) << QStringLiteral("claude-sonnet")
                               << QStringList{QStringLiteral("acp"), QStringLiteral("--provider"), QStringLiteral("claude"), QStringLiteral("--no-update")};
    // clang-format on
}

void TestACPBridge::factoryMakesProtocolBridges()
{
    QFETCH(int, kind);
    QFETCH(QString, model);
    QFETCH(QStringList, arguments);
    const Files files = nextFiles();
    const QString argsFile = files.log + QStringLiteral(".args");
    const QString tool = m_home->writeScript(
        QStringLiteral("agent-%1").arg(m_runs),
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexec /usr/bin/python3 '%2' '--log=%3' '--starts=%4'\n")
            .arg(argsFile, m_agent, files.log, files.starts)
            .toUtf8());
    const auto providerKind = static_cast<AgentProviderFactory::ProviderKind>(kind);
    const auto spec = AgentProviderFactory::specFor(providerKind, tool, QStringLiteral("kimi-code/k3"),
                                                    QStringLiteral("claude-sonnet"));
    std::unique_ptr<AIProvider> provider = AgentProviderFactory::makeProvider(spec);
    auto *bridge = dynamic_cast<ACPBridge *>(provider.get());
    QVERIFY(bridge);
    QCOMPARE(bridge->command(), tool);
    QCOMPARE(bridge->arguments(), arguments);
    QCOMPARE(bridge->model(), model);

    // The agent is started only when first needed, with exactly those arguments.
    QVERIFY(!QFile::exists(argsFile));
    QCOMPARE(run(bridge->complete(QStringLiteral("Hallo"), QString())), QStringLiteral("Hallo"));
    QCOMPARE(QString::fromUtf8(contentOf(argsFile)), arguments.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    // The bridge's end ends its agent.
    QCOMPARE(startedAgents().size(), 1);
    provider.reset();
    QVERIFY(processGone(startedAgents().at(0)));
}

void TestACPBridge::probeVerbs()
{
    const Files files = nextFiles();
    m_home->writeScript(QStringLiteral("kimi"),
                        QStringLiteral("#!/bin/sh\nexec /usr/bin/python3 '%1' '--log=%2'\n").arg(m_agent, files.log).toUtf8(),
                        m_home->home() + QStringLiteral("/.kimi-code/bin"));
    const QStringList health{QStringLiteral("provider"), QStringLiteral("health"), QStringLiteral("--provider"),
                             QStringLiteral("kimi-acp")};
    const testing::ProbeOutput healthy = testing::runProbe(health);
    QCOMPARE(healthy.exitCode, 0);
    QCOMPARE(healthy.out, QByteArray("\"ACP-Agent bereit\"\n"));

    const testing::ProbeOutput answered = testing::runProbe({QStringLiteral("provider"), QStringLiteral("complete"),
                                                            QStringLiteral("--provider"), QStringLiteral("kimi-acp"),
                                                            QStringLiteral("--model"), QStringLiteral("k2"),
                                                            QStringLiteral("Grüß dich")});
    QCOMPARE(answered.exitCode, 0);
    QCOMPARE(answered.out, QStringLiteral("\"Grüß dich\"\n").toUtf8());
    QCOMPARE(requests(QStringLiteral("session/set_config_option")).value(0).value(QStringLiteral("value")).toString(),
             QStringLiteral("k2"));

    // A one-shot provider has no health check; a missing argument is bad usage.
    const testing::ProbeOutput oneShot = testing::runProbe({QStringLiteral("provider"), QStringLiteral("health"),
                                                           QStringLiteral("--provider"), QStringLiteral("kimi")});
    QCOMPARE(oneShot.exitCode, 1);
    QVERIFY(oneShot.err.contains("has no health check"));
    const testing::ProbeOutput usage = testing::runProbe({QStringLiteral("provider"), QStringLiteral("health"),
                                                         QStringLiteral("--provider"), QStringLiteral("kimi-acp"),
                                                         QStringLiteral("extra")});
    QCOMPARE(usage.exitCode, 2);
}

QTEST_GUILESS_MAIN(TestACPBridge)
#include "TestACPBridge.moc"
