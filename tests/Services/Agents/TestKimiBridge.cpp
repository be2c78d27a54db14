/*
 * Drives KimiBridge against a fake command-line tool in a temporary home and checks both
 * directions: the arguments and folder the tool is started with, and how its output, exit status
 * and stderr become an answer, a report or a BridgeError. A test first cans answers with answer(),
 * then runs a bridge call to its end through Async::runToCompletion, then reads back argv(), cwd()
 * and calls(). The later tests cover finding the tool, turning the configuration into a provider,
 * and the probe program's exit codes. The home, the fake tool and the log file are shared by all
 * tests, so the fake is reset before each one and log checks look only at the end or at what was
 * added.
 */
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "FakeTool.h"
#include "Models/Json.h"
#include "Models/TolvarConfig.h"
#include "ProbeRunner.h"
#include "Services/Agents/AgentProviderFactory.h"
#include "Services/Agents/JcodeBridge.h"
#include "Services/Agents/KimiBridge.h"
#include "Services/Agents/PromptTexts.h"
#include "Services/Agents/ReEntryPrompt.h"
#include "Services/Core/Async.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Scanning/ProjectContext.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::AgentProviderFactory;

// Qt Test runs the private slots in the order of declaration; a slot ending in _data fills the
// table for the slot of the same name, which then runs once per row.
class TestKimiBridge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void commandLines_data();
    void commandLines();
    void runOutcomes_data();
    void runOutcomes();
    void analyzeRetries_data();
    void analyzeRetries();
    void retryUsesItsOwnTimeout();
    void floodingRunIsStopped();
    void demandVerdict();
    void defaultsStartNoTool();
    void completeInSendsWhatCompleteSends();
    void discoversKimi();
    void providerWords_data();
    void providerWords();
    void providerSpecs();
    void probeVerbs();

private:
    // Calls are numbered from 1. Call 0 stands for every call without an answer of its own, so a
    // test that makes three calls can can them all at once. The status is an exit code such as
    // "2", or a signal name such as "TERM" when the tool is to die from that signal.
    void answer(int call, const QByteArray &out, const QByteArray &status = "0", const QByteArray &err = {}) const
    {
        m_tool->answer(call, out, status, err);
    }
    QStringList argv(int call) const { return m_tool->argv(call); }
    QString cwd(int call) const { return m_tool->cwd(call); }
    int calls() const { return m_tool->calls(); }
    // Returns the whole log, not just this test's part; compare sizes or look at the end.
    QByteArray log() const;
    QString kimi() const { return m_home->bin() + QStringLiteral("/kimi"); }

    // The fake tool is built from the home. Members are destroyed in reverse order of declaration,
    // so m_tool must stay below m_home to go first.
    std::unique_ptr<testing::TempHome> m_home;
    std::unique_ptr<testing::FakeTool> m_tool;
    QString m_project;
};

namespace {

// Stands in for kimi: records each call's arguments (NUL-separated) and
// working folder, then answers from the canned files of that call number
// (out.N / status.N / err.N / sleep.N, falling back to the unnumbered ones).
QByteArray recordFor(const QString &path)
{
    // The smallest record the tests need: it holds the two values that the placeholders in
    // commandLines' custom template name, the path and the 40 stale days.
    return json::compactText(QJsonObject{
        {QStringLiteral("project_path"), path},
        {QStringLiteral("git"), QJsonObject{{QStringLiteral("is_repo"), true}, {QStringLiteral("stale_days"), 40}}}});
}

// The complete expected argument list. Tests compare it as a whole, so an extra flag or a changed
// order fails too. The prompt sits at index 1, where analyzeRetries picks it up.
QStringList kimiArgs(const QString &prompt, const QString &model)
{
    QStringList args{QStringLiteral("-p"), prompt, QStringLiteral("--output-format"), QStringLiteral("text")};
    // An empty model must leave out the flag itself, not pass "-m" with an empty value.
    if (!model.isEmpty())
        args << QStringLiteral("-m") << model;
    return args;
}

// Compact and with its keys in sorted order, so a report that was parsed and encoded again can be
// compared with it byte for byte.
const QByteArray kCard = "{\"overall_gem_score\":68,\"vision\":\"Kochplan\"}";

} // namespace

void TestKimiBridge::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
    m_tool = std::make_unique<testing::FakeTool>(*m_home, QStringLiteral("kimi"), "KIMI_FAKE_DIR");
    m_project = m_home->path(QStringLiteral("projects/kochbuch"));
    m_home->writeFile(QStringLiteral("projects/kochbuch/README.md"), "# Kochbuch\nRezepte für jeden Tag.\n");
}

// Qt Test calls this before every test function and every data row. Without the reset, call
// numbers would run on and checks such as calls() == 1 or argv(1) would see an earlier row's runs.
void TestKimiBridge::init()
{
    m_tool->reset();
}

QByteArray TestKimiBridge::log() const
{
    // Flushing comes first so that lines still waiting in the logger are in the file when it is
    // read.
    TolvarLogger::flush();
    QFile f(TolvarLogger::filePath());
    // A log that cannot be opened counts as empty, so taking its size before a call works even if
    // nothing has been logged yet.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The model column is what the bridge is constructed with, not what the single call passes.
void TestKimiBridge::commandLines_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("model");
    QTest::newRow("complete, no model: no -m") << QStringLiteral("complete") << QString();
    QTest::newRow("complete with model") << QStringLiteral("complete") << QStringLiteral("kimi-code/k3");
    QTest::newRow("fast analyze") << QStringLiteral("fast") << QStringLiteral("kimi-code/kimi-for-coding");
    QTest::newRow("deep analyze: context in the prompt") << QStringLiteral("deep") << QString();
    QTest::newRow("demand verdict") << QStringLiteral("demand") << QStringLiteral("k2");
}

void TestKimiBridge::commandLines()
{
    QFETCH(QString, operation);
    QFETCH(QString, model);
    answer(0, kCard);
    // The configured model goes in here, while each call below passes "ignored-model". The
    // expected list holds only the configured one: the fast row must show "-m
    // kimi-code/kimi-for-coding", and the rows with an empty model no "-m" at all.
    KimiBridge bridge(kimi(), model);
    const QByteArray record = recordFor(m_project);
    const QString customTemplate = QStringLiteral("Projekt {{project_path}}, {{stale_days}} Tage still");
    const ProjectContext context = ProjectContext::gather(m_project);
    const QString unused = QStringLiteral("ignored-model");
    QString prompt;
    if (operation == QLatin1String("complete")) {
        prompt = QStringLiteral("Frage\nüber zwei Zeilen");
        Async::runToCompletion(bridge.complete(prompt, unused));
    } else if (operation == QLatin1String("fast")) {
        // The custom template is handed to analyze here as well, but the expected prompt is built
        // without it: only the deep analysis uses it.
        prompt = ReEntryPrompt::buildFast(record, context);
        Async::runToCompletion(bridge.analyze(record, unused, customTemplate, false));
    } else if (operation == QLatin1String("deep")) {
        // The expected text repeats the bridge's wording literally, so changing that wording in
        // the bridge means changing it here.
        prompt = ReEntryPrompt::build(record, customTemplate)
                 + QStringLiteral("\n\nProjektkontext (nutze NUR diese Daten, du hast KEINE Tools — antworte sofort "
                                  "mit dem JSON):\n")
                 + context.combined(8000);
        // With an empty context the comparison below would also pass for a bridge that sends none,
        // so the row first makes sure there is something to send.
        QVERIFY(!context.combined(8000).isEmpty());
        Async::runToCompletion(bridge.analyze(record, unused, customTemplate, true));
    } else {
        prompt = PromptTexts::demandVerdictPrompt(context);
        Async::runToCompletion(bridge.demandVerdict(m_project, unused));
    }
    // Checked before the arguments: a single run also means that the canned card was accepted
    // without a retry.
    QCOMPARE(calls(), 1);
    QCOMPARE(argv(1), kimiArgs(prompt, model));
    QCOMPARE(cwd(1), QDir::currentPath()); // kimi never gets a working folder
}

// The three input columns go straight into answer(); the result column folds success and failure
// into one string.
void TestKimiBridge::runOutcomes_data()
{
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QString>("result"); // the answer, or "!" and the error text
    // 301 bytes, starting with a space. The cut at 200 therefore keeps that space and 199 letters,
    // which shows that stderr is cut but not trimmed; the expected message has two spaces after
    // the colon.
    const QByteArray longErr = QByteArray(" ") + QByteArray(300, 'e');
    // Only the outer whitespace goes. The JSON is not unwrapped, so the answer stays {"text":"x"}
    // and does not become x.
    QTest::newRow("answer trimmed, kept as is")
        << QByteArray("\n {\"text\":\"x\"} \n") << QByteArray("0") << QByteArray() << QStringLiteral("{\"text\":\"x\"}");
    // A non-zero exit fails the run even though there is output, and that output does not fill in
    // for the missing stderr: the message ends after the colon.
    QTest::newRow("failed run with output, silent stderr")
        << QByteArray("Antwort") << QByteArray("2") << QByteArray() << QStringLiteral("!kimi execution failed: ");
    QTest::newRow("stderr cut to 200")
        << QByteArray() << QByteArray("1") << longErr << QStringLiteral("!kimi execution failed: ") + QString::fromLatin1(longErr.left(200));
    // Death by a signal is reported as a time-out, and the partial output "halb" is dropped.
    QTest::newRow("terminated") << QByteArray("halb") << QByteArray("TERM") << QByteArray() << QStringLiteral("!kimi call timed out");
    QTest::newRow("killed") << QByteArray() << QByteArray("KILL") << QByteArray() << QStringLiteral("!kimi call timed out");
}

void TestKimiBridge::runOutcomes()
{
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, err);
    QFETCH(QString, result);
    answer(0, out, status, err);
    KimiBridge bridge(kimi(), QString());
    // complete() reports failure by throwing while its result is awaited. The "!" marks a caught
    // error, so a failure can never match a row that expects an answer with the same text.
    try {
        QCOMPARE(Async::runToCompletion(bridge.complete(QStringLiteral("p"), QString())), result);
    } catch (const KimiBridge::BridgeError &e) {
        QCOMPARE(QStringLiteral("!") + e.message(), result);
    }

    // A tool that cannot be started is an execution failure, not a time-out. The reason's wording
    // is left open; something just has to follow the fixed prefix.
    KimiBridge missing(m_home->path(QStringLiteral("nowhere/kimi")), QString());
    try {
        Async::runToCompletion(missing.complete(QStringLiteral("p"), QString()));
        QFAIL("a missing tool must fail");
    } catch (const KimiBridge::BridgeError &e) {
        QCOMPARE(e.kind(), KimiBridge::BridgeError::Kind::ExecutionFailed);
        QVERIFY(e.message().size() > QStringLiteral("kimi execution failed: ").size());
    }
}

// An analysis asks a second time only when the first answer came back but held no readable report.
// The second column set is canned in every row, so expectedCalls tells whether it was really asked
// for.
void TestKimiBridge::analyzeRetries_data()
{
    QTest::addColumn<bool>("deep");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("firstStatus");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("expectedCalls");
    QTest::addColumn<QByteArray>("report"); // or "!" and the error text
    const QByteArray prose = "Gerne! Hier die Bewertung:\n" + kCard + "\nViel Erfolg.";
    // 38 characters times 12 gives 456, which is more than the 400 kept in the note. The cut falls
    // after ten full sentences and the 20 characters "Ich kann das leider ", so the note keeps its
    // trailing space.
    const QByteArray rambling = QByteArray("Ich kann das leider nicht beurteilen. ").repeated(12);
    // Breaks off inside a string in the roadmap array. The score and the vision before it are
    // complete and are all that the rescued report contains.
    const QByteArray truncated = "{\"overall_gem_score\": 77, \"vision\": \"Plan\", \"roadmap\": [{\"t\": \"Erst";
    QTest::newRow("prose around a report: no retry") << false << prose << QByteArray("0") << QByteArray() << 1 << kCard;
    QTest::newRow("no JSON twice: note of the second answer")
        << false << QByteArray("nichts") << QByteArray("0") << rambling << 2
        << QByteArray("{\"ai_note\":\"") + rambling.left(400) + "\"}";
    QTest::newRow("deep, retry readable") << true << QByteArray("nichts") << QByteArray("0") << kCard << 2 << kCard;
    QTest::newRow("deep, truncated retry: rescued scalars")
        << true << QByteArray("nichts") << QByteArray("0") << truncated << 2
        << QByteArray("{\"overall_gem_score\":77,\"vision\":\"Plan\"}");
    // A usable second answer lies ready, yet the time-out of the first run goes straight to the
    // caller: retries are for unreadable answers, not for failed runs.
    QTest::newRow("killed first run: no retry")
        << true << QByteArray("x") << QByteArray("KILL") << kCard << 1 << QByteArray("!kimi call timed out");
}

void TestKimiBridge::analyzeRetries()
{
    QFETCH(bool, deep);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, firstStatus);
    QFETCH(QByteArray, second);
    QFETCH(int, expectedCalls);
    QFETCH(QByteArray, report);
    // Numbered answers instead of call 0, because the two runs must differ.
    answer(1, first, firstStatus);
    answer(2, second);
    KimiBridge bridge(kimi(), QStringLiteral("k3"));
    // The log grows across rows and tests, so the warning is searched for only in the part added
    // after this point.
    const qsizetype logBefore = log().size();
    QByteArray got;
    try {
        got = json::encodeBytes(
            Async::runToCompletion(bridge.analyze(recordFor(m_project), QString(), std::nullopt, deep)));
    } catch (const KimiBridge::BridgeError &e) {
        got = "!" + e.message().toUtf8();
    }
    QCOMPARE(got, report);
    QCOMPARE(calls(), expectedCalls);
    if (expectedCalls == 2) {
        // Index 1 is the value of "-p". The retry must repeat the first prompt unchanged, with the
        // stricter suffix at its end, and keep the model.
        const QString firstPrompt = argv(1).at(1);
        QCOMPARE(argv(2), kimiArgs(firstPrompt + PromptTexts::stricterRetrySuffix(), QStringLiteral("k3")));
    }
    // Only the rescue of a damaged document has to leave a warning; the other rows make no demand
    // on the log.
    if (QTest::currentDataTag() == QByteArrayLiteral("deep, truncated retry: rescued scalars"))
        QVERIFY(log().mid(logBefore).contains("] WARN JSONRepair: Dokument korrupt"));
}

void TestKimiBridge::retryUsesItsOwnTimeout()
{
    // The deep first answer may take long; the retry is held to the standard
    // time-out, also in a deep analysis.
    KimiBridge bridge(kimi(), QString(), 90, {/*deep*/ 20, /*standard*/ 1});
    answer(1, "nichts");
    // Two seconds lie above the standard limit of 1 and below the deep limit of 20. If the first
    // run were held to the standard limit, it would time out and calls() would be 1.
    m_tool->setSleep(1, 2);
    answer(2, kCard);
    // Three seconds again lie between the two limits. Under the deep limit the retry would succeed
    // with the card and reach the QFAIL below.
    m_tool->setSleep(2, 3);
    QElapsedTimer clock;
    clock.start();
    try {
        Async::runToCompletion(bridge.analyze(recordFor(m_project), QString(), std::nullopt, true));
        QFAIL("the retry must time out");
    } catch (const KimiBridge::BridgeError &e) {
        QCOMPARE(e.kind(), KimiBridge::BridgeError::Kind::Timeout);
        QCOMPARE(e.message(), QStringLiteral("kimi call timed out"));
    }
    QCOMPARE(calls(), 2);
    // The expected course takes about 3 seconds, 2 for the first answer and 1 until the retry is
    // stopped; the bound leaves room for slow machines.
    QVERIFY(clock.elapsed() < 10000);
}

void TestKimiBridge::floodingRunIsStopped()
{
    // 34 MB of answer: past the bound, the run is stopped and fails.
    const QString flood = m_home->writeScript(QStringLiteral("kimi-flood"),
                                              "#!/bin/sh\nhead -c 34000000 /dev/zero | tr '\\0' x\nsleep 30\n");
    // 32 MiB are 33,554,432 bytes, so the script's 34,000,000 go over by less than half a
    // megabyte. Its closing sleep of 30 seconds keeps it alive after writing; finishing in under
    // 20 shows that the run was ended and not waited for.
    KimiBridge bridge(flood, QString());
    QElapsedTimer clock;
    clock.start();
    try {
        Async::runToCompletion(bridge.complete(QStringLiteral("Frage"), QString()));
        QFAIL("the run must fail");
    } catch (const KimiBridge::BridgeError &e) {
        QVERIFY2(e.message().endsWith(QStringLiteral("Antwort über 32 MiB — Lauf beendet")), qPrintable(e.message()));
    }
    QVERIFY(clock.elapsed() < 20000);
}

void TestKimiBridge::demandVerdict()
{
    KimiBridge bridge(kimi(), QString());
    // The verdict is wrapped in a sentence and a code fence, and must still be found and decoded.
    answer(0, "Urteil:\n```json\n{\"demand_score\":61,\"audience\":\"Köche\",\"riskiest_assumption\":\"Lust\","
              "\"cheapest_proof_step\":\"Landingpage\",\"verdict\":\"pursue\"}\n```");
    const auto verdict = Async::runToCompletion(bridge.demandVerdict(m_project, QString()));
    QVERIFY(verdict);
    QCOMPARE(verdict->demandScore, 61);
    QCOMPARE(verdict->audience, QStringLiteral("Köche"));

    // No normalisation: a quoted score does not decode, and nothing is logged.
    answer(0, "{\"demand_score\":\"61\",\"audience\":\"a\",\"riskiest_assumption\":\"b\","
              "\"cheapest_proof_step\":\"c\",\"verdict\":\"park\"}");
    const qsizetype logBefore = log().size();
    QCOMPARE(Async::runToCompletion(bridge.demandVerdict(m_project, QString())), std::nullopt);
    QCOMPARE(log().size(), logBefore);
}

void TestKimiBridge::defaultsStartNoTool()
{
    // Nothing exists at this path, and runOutcomes shows that starting it throws. Getting the
    // empty defaults without an exception thus proves that neither call tried to run the tool.
    KimiBridge missing(m_home->path(QStringLiteral("nowhere/kimi")), QString());
    AIProvider &provider = missing;
    QCOMPARE(Async::runToCompletion(provider.capabilities(m_project, QString())), QList<Capability>());
    QCOMPARE(Async::runToCompletion(provider.implementationAudit(m_project, QString())), std::nullopt);
}

void TestKimiBridge::completeInSendsWhatCompleteSends()
{
    answer(0, "  Antwort  ");
    KimiBridge bridge(kimi(), QStringLiteral("k3"));
    AIProvider &provider = bridge;
    const QString prompt = QStringLiteral("Richte das Projekt ein");
    QCOMPARE(Async::runToCompletion(provider.complete(prompt, QString())), QStringLiteral("Antwort"));
    // The folder given to completeIn has no effect: the project and "/srv" must lead to the same
    // arguments and the same working folder as plain complete, which gets no folder at all.
    QCOMPARE(Async::runToCompletion(provider.completeIn(m_project, prompt, QString())), QStringLiteral("Antwort"));
    QCOMPARE(Async::runToCompletion(provider.completeIn(QStringLiteral("/srv"), prompt, QString())),
             QStringLiteral("Antwort"));
    QCOMPARE(calls(), 3);
    QCOMPARE(argv(2), argv(1));
    QCOMPARE(argv(3), argv(1));
    QCOMPARE(cwd(2), cwd(1));
    QCOMPARE(cwd(3), cwd(1));
}

void TestKimiBridge::discoversKimi()
{
    const QString wellKnown = m_home->home() + QStringLiteral("/.kimi-code/bin/kimi");
    // The file holds just "x", so discovery gives back the path without needing a working program
    // there. It must be removed again below, since this place is looked at before PATH.
    m_home->writeFile(QStringLiteral("home/.kimi-code/bin/kimi"), "x");
    QCOMPARE(KimiBridge::discoverKimi(), std::optional<QString>(wellKnown));
    QVERIFY(log().endsWith("] INFO kimi found at well-known path: " + wellKnown.toUtf8() + "\n"));
    QFile::remove(wellKnown);

    QCOMPARE(KimiBridge::discoverKimi(), std::optional<QString>(kimi()));
    QVERIFY(log().endsWith("] INFO kimi found via env: " + kimi().toUtf8() + "\n"));

    // An interactive shell that knows kimi is not asked.
    const QByteArray oldPath = qgetenv("PATH");
    const QByteArray oldShell = qgetenv("SHELL");
    // This shell would answer with the fake's path whatever it is asked. If discovery consulted
    // it, found would hold that path instead of nothing.
    const QString shell = m_home->writeScript(QStringLiteral("loginsh"), "#!/bin/sh\necho '" + kimi().toUtf8() + "'\n",
                                              m_home->path(QStringLiteral("shells")));
    qputenv("SHELL", shell.toUtf8());
    qputenv("PATH", "/usr/bin:/bin");
    const auto found = KimiBridge::discoverKimi();
    // The environment is put back before the checks, because a failing QCOMPARE returns at once
    // and would leave the narrowed PATH to the tests that follow.
    qputenv("PATH", oldPath);
    qputenv("SHELL", oldShell);
    QCOMPARE(found, std::nullopt);
    QVERIFY(log().endsWith("] ERROR kimi NOT FOUND\n"));
}

void TestKimiBridge::providerWords_data()
{
    QTest::addColumn<QString>("word");
    // The enum travels through the table as an int; the test casts the result the same way.
    QTest::addColumn<int>("kind");
    QTest::newRow("kimi") << QStringLiteral("kimi") << int(ProviderKind::Kimi);
    QTest::newRow("kimi-acp") << QStringLiteral("kimi-acp") << int(ProviderKind::KimiProtocol);
    QTest::newRow("jcode-acp") << QStringLiteral("jcode-acp") << int(ProviderKind::JcodeProtocol);
    QTest::newRow("jcode") << QStringLiteral("jcode") << int(ProviderKind::Jcode);
    // Unknown words are no error but select Jcode, and so do a different letter case and an empty
    // setting.
    QTest::newRow("any other word") << QStringLiteral("ohmypi") << int(ProviderKind::Jcode);
    QTest::newRow("exact, not case-folded") << QStringLiteral("Kimi") << int(ProviderKind::Jcode);
    QTest::newRow("empty") << QString() << int(ProviderKind::Jcode);
}

void TestKimiBridge::providerWords()
{
    QFETCH(QString, word);
    QFETCH(int, kind);
    QCOMPARE(int(providerKindFor(word)), kind);
}

void TestKimiBridge::providerSpecs()
{
    TolvarConfig config = TolvarConfig::defaults();
    config.kimiModel = QStringLiteral("kimi-code/k3");
    config.jcodeModel = QStringLiteral("claude-sonnet");
    // Put among the fake tools so that the Jcode kinds find a program too; its path is what the
    // specs below must carry.
    const QString jcode = m_home->writeScript(QStringLiteral("jcode"), "#!/bin/sh\nexit 0\n");

    config.aiProvider = QStringLiteral("kimi");
    auto spec = providerSpecFor(config);
    // Guards the dereference in the next line.
    QVERIFY(spec);
    // For Kimi the model stands in the model field and the last field stays empty; the plain Jcode
    // spec further down has it the other way round.
    QCOMPARE(*spec, (ProviderSpec{ProviderKind::Kimi, kimi(), {}, QStringLiteral("kimi-code/k3"), 90, std::nullopt}));
    const auto kimiProvider = makeProvider(*spec, Prewarm::No);
    // makeProvider hands out the general provider type, so the cast is what proves the right class
    // was built. The getters then show that path, model and time-out arrived unchanged.
    const auto *kimiBridge = dynamic_cast<const KimiBridge *>(kimiProvider.get());
    QVERIFY(kimiBridge);
    QCOMPARE(kimiBridge->kimiPath(), kimi());
    QCOMPARE(kimiBridge->model(), QStringLiteral("kimi-code/k3"));
    QCOMPARE(kimiBridge->timeoutSeconds(), 90);

    config.aiProvider = QStringLiteral("kimi-acp");
    // The protocol kinds start the same programs with extra arguments and carry no time-out.
    QCOMPARE(providerSpecFor(config), (ProviderSpec{ProviderKind::KimiProtocol, kimi(), {QStringLiteral("acp")},
                                                    QStringLiteral("kimi-code/k3"), std::nullopt, std::nullopt}));

    config.aiProvider = QStringLiteral("jcode-acp");
    const QStringList jcodeProtocol{QStringLiteral("acp"), QStringLiteral("--provider"), QStringLiteral("claude"),
                                    QStringLiteral("--no-update")};
    QCOMPARE(providerSpecFor(config), (ProviderSpec{ProviderKind::JcodeProtocol, jcode, jcodeProtocol,
                                                    QStringLiteral("claude-sonnet"), std::nullopt, std::nullopt}));

    config.aiProvider = QStringLiteral("jcode");
    // The background variant must produce the same kind of spec as the direct call. Comparing it
    // with a full spec also makes sure it is not empty before it is dereferenced below.
    spec = Async::runToCompletion(providerSpecInBackground(config));
    QCOMPARE(spec, (ProviderSpec{ProviderKind::Jcode, jcode, {}, QString(), 60, QStringLiteral("claude-sonnet")}));
    const auto jcodeProvider = makeProvider(*spec, Prewarm::No);
    const auto *jcodeBridge = dynamic_cast<const JcodeBridge *>(jcodeProvider.get());
    QVERIFY(jcodeBridge);
    QCOMPARE(jcodeBridge->jcodePath(), jcode);
    QCOMPARE(jcodeBridge->timeoutSeconds(), 60);

    // A missing tool leaves the store without a provider.
    QFile::remove(jcode);
    const QByteArray oldPath = qgetenv("PATH");
    // The narrowed PATH leaves out the folder with the fake kimi. The result is stored and PATH
    // restored before the check, so a failure here cannot disturb later tests.
    qputenv("PATH", "/usr/bin:/bin");
    config.aiProvider = QStringLiteral("kimi-acp");
    const auto noKimi = providerSpecFor(config);
    qputenv("PATH", oldPath);
    QCOMPARE(noKimi, std::nullopt);
}

// Exit codes of the probe program: 0 for a result, 1 when the provider fails, 2 when the command
// line is incomplete.
void TestKimiBridge::probeVerbs()
{
    // The prose before the card must be gone from the printed report.
    answer(0, "Hier: " + kCard);
    const QString recordFile = m_home->writeFile(QStringLiteral("record.json"), recordFor(m_project));
    auto out = testing::runProbe({QStringLiteral("provider"), QStringLiteral("analyze"), QStringLiteral("--provider"),
                                  QStringLiteral("kimi"), recordFile});
    QCOMPARE(out.exitCode, 0);
    QCOMPARE(out.out, kCard + "\n");

    answer(0, "nichts", "5", "Bitte zuerst anmelden");
    out = testing::runProbe({QStringLiteral("provider"), QStringLiteral("demand"), QStringLiteral("--provider"),
                             QStringLiteral("kimi"), m_project});
    QCOMPARE(out.exitCode, 1);
    // (The last line: the project context's git run may print before it.)
    const QByteArray failure = "kimi execution failed: Bitte zuerst anmelden\n";
    // The failure must be the whole of stderr or begin on a line of its own; merely ending with
    // the same words is not enough.
    QVERIFY2(out.err == failure || out.err.endsWith("\n" + failure), out.err.constData());

    // The prompt argument is left out.
    out = testing::runProbe({QStringLiteral("provider"), QStringLiteral("complete"), QStringLiteral("--provider"),
                             QStringLiteral("kimi")});
    QCOMPARE(out.exitCode, 2);
}

// The tests need an event loop but no GUI. The moc file has to be included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestKimiBridge)
#include "TestKimiBridge.moc"
