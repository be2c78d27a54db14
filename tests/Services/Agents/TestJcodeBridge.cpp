/*
 * Drives a JcodeBridge against a fake jcode executable and checks both directions: the arguments,
 * prompt and working folder the tool receives, and the text, report, verdict or error made from
 * what it prints. A test cans an answer, runs a bridge coroutine to completion on the calling
 * thread, then inspects the recorded calls. Temporary home, fake tool and project folder are
 * shared by the whole class, while recorded calls are reset before each test or data row. Log
 * lines accumulate across tests, so log checks look at the end of the file or at the part added
 * since a remembered size.
 */
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "FakeTool.h"
#include "Models/Json.h"
#include "ProbeRunner.h"
#include "Services/Agents/JcodeBridge.h"
#include "Services/Agents/PromptTexts.h"
#include "Services/Agents/ReEntryPrompt.h"
#include "Services/Core/Async.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Scanning/ProjectContext.h"
#include "TempHome.h"

using namespace tolvar;
using namespace std::chrono_literals;

// Qt Test runs the private slots in declaration order and pairs a slot with its _data twin,
// calling init() before each row, so one row never sees the calls of another.
class TestJcodeBridge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void providerWords_data();
    void providerWords();
    void commandLines_data();
    void commandLines();
    void runOutcomes_data();
    void runOutcomes();
    void timesOut();
    void readsReports_data();
    void readsReports();
    void analyzeReadsEnvelope();
    void demandVerdict();
    void auditAttempts_data();
    void auditAttempts();
    void defaultsStartNoTool();
    void completeInSendsWhatCompleteSends();
    void prewarmRunsDetached();
    void discoversJcode();
    void lookupIsBounded();
    void probeVerbs();

private:
    // One canned answer of the fake for its call number `call`.
    void answer(int call, const QByteArray &out, const QByteArray &status = "0", const QByteArray &err = {}) const
    {
        // Number 0 sets the fallback used for any call without a numbered answer; real calls count
        // from 1. So a test cans with answer(0, ...) and then inspects argv(1). The status is
        // either an exit code or a signal name such as TERM or KILL.
        m_tool->answer(call, out, status, err);
    }
    // Holds the arguments without the program name, so the first entry is the subcommand "run".
    QStringList argv(int call) const { return m_tool->argv(call); }
    QString cwd(int call) const { return m_tool->cwd(call); }
    int calls() const { return m_tool->calls(); }
    QByteArray log() const;
    // The path points straight at the fake, so these tests do not depend on the look-up. The first
    // of the three limits is the one for fast runs, in seconds; timesOut() needs it to stay far
    // below the fake's 30 s sleep.
    JcodeBridge bridge() const { return JcodeBridge(m_home->bin() + QStringLiteral("/jcode"), 60, {2, 5, 5}); }

    // Declared before m_tool because the fake is built on a reference to this home; members are
    // destroyed in reverse order, so the fake goes first.
    std::unique_ptr<testing::TempHome> m_home;
    std::unique_ptr<testing::FakeTool> m_tool;
    QString m_project; // a small project folder
};

namespace {

// Stands in for jcode: records each call's arguments (NUL-separated) and
// working folder, then answers from the canned files of that call number
// (out.N / status.N / err.N / sleep.N, falling back to the unnumbered ones).
QByteArray envelope(const QString &text)
{
    // The shape jcode answers with under --json: the bridge hands on only the text field. The
    // usage number is there to show that further fields do not leak into the result.
    return json::compactText(QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("usage"), 12}});
}

QStringList fastArgs(const QString &model, const QString &provider)
{
    // Expected arguments of a run that gets no tools, with the prompt still to be appended by the
    // caller. For "auto" the --provider pair is left out altogether, so model "o2" gives: run
    // --model o2 --tool-profile none --json and so on.
    QStringList args{QStringLiteral("run"), QStringLiteral("--model"), model};
    if (provider != QLatin1String("auto"))
        args << QStringLiteral("--provider") << provider;
    return args << QStringLiteral("--tool-profile") << QStringLiteral("none") << QStringLiteral("--json")
                << QStringLiteral("--quiet") << QStringLiteral("--no-update");
}

QStringList deepArgs(const QString &model)
{
    // Expected arguments of a run that may read the project: a list of three reading tools
    // replaces the "none" profile. The provider is taken from providerFor(), so these rows rest on
    // providerWords() for the mapping itself.
    return QStringList{QStringLiteral("run"), QStringLiteral("--model"), model, QStringLiteral("--provider"),
                       JcodeBridge::providerFor(model), QStringLiteral("--tools"), QStringLiteral("read,grep,glob"),
                       QStringLiteral("--json"), QStringLiteral("--quiet"), QStringLiteral("--no-update")};
}

QByteArray recordFor(const QString &path)
{
    // project_path matters beyond the prompt: a deep analysis takes its working folder from it.
    return json::compactText(QJsonObject{
        {QStringLiteral("project_path"), path},
        {QStringLiteral("git"), QJsonObject{{QStringLiteral("is_repo"), true}, {QStringLiteral("total_commits"), 7}}}});
}

} // namespace

void TestJcodeBridge::initTestCase()
{
    // The order counts: the fake is created inside the home, and the project folder lies under it
    // too. The README gives ProjectContext::gather() something to read.
    m_home = std::make_unique<testing::TempHome>();
    m_tool = std::make_unique<testing::FakeTool>(*m_home, QStringLiteral("jcode"), "JCODE_FAKE_DIR");
    m_project = m_home->path(QStringLiteral("projects/rezepte"));
    m_home->writeFile(QStringLiteral("projects/rezepte/README.md"), "# Rezepte\nPlant die Woche.\n");
}

void TestJcodeBridge::init()
{
    // Also called by hand in the middle of two tests, where call numbering has to start again at
    // 1.
    m_tool->reset();
}

QByteArray TestJcodeBridge::log() const
{
    // Flushing first brings pending lines into the file; without it a check could read the log
    // before the line it looks for has arrived. A file that cannot be opened reads as empty.
    TolvarLogger::flush();
    QFile f(TolvarLogger::filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestJcodeBridge::providerWords_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("provider");
    // Matching ignores case and looks at the start of the name: "GPT-5-mini" is openai, while
    // "my-gpt" further down stays auto.
    QTest::newRow("upper-case GPT") << QStringLiteral("GPT-5-mini") << QStringLiteral("openai");
    QTest::newRow("o1 / o3 / o4") << QStringLiteral("o4-mini") << QStringLiteral("openai");
    // Guards against a rule that takes any "o" plus digit for openai; only 1, 3 and 4 are expected
    // to match.
    QTest::newRow("o2 is nobody's") << QStringLiteral("o2-large") << QStringLiteral("auto");
    QTest::newRow("deepseek") << QStringLiteral("deepseek-v4-flash") << QStringLiteral("deepseek");
    QTest::newRow("claude") << QStringLiteral("Claude-Opus") << QStringLiteral("claude");
    QTest::newRow("gemini") << QStringLiteral("gemini-2.5-pro") << QStringLiteral("gemini");
    QTest::newRow("name inside, not at start") << QStringLiteral("my-gpt") << QStringLiteral("auto");
    QTest::newRow("empty") << QString() << QStringLiteral("auto");
}

void TestJcodeBridge::providerWords()
{
    QFETCH(QString, model);
    QFETCH(QString, provider);
    QCOMPARE(JcodeBridge::providerFor(model), provider);
}

void TestJcodeBridge::commandLines_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("inProject");
    // The last column tells whether the tool must run inside the project folder. Only the runs
    // that get reading tools do; the others stay in the current folder of the test process.
    QTest::newRow("complete") << QStringLiteral("complete") << QStringLiteral("gpt-5") << fastArgs("gpt-5", "openai") << false;
    QTest::newRow("complete, auto provider left out") << QStringLiteral("complete") << QStringLiteral("o2") << fastArgs("o2", "auto") << false;
    QTest::newRow("fast analyze") << QStringLiteral("fast") << QStringLiteral("deepseek-x") << fastArgs("deepseek-x", "deepseek") << false;
    QTest::newRow("deep analyze reads in the project") << QStringLiteral("deep") << QStringLiteral("claude-4") << deepArgs("claude-4") << true;
    QTest::newRow("audit reads in the project") << QStringLiteral("audit") << QStringLiteral("gemini-x") << deepArgs("gemini-x") << true;
    QTest::newRow("demand verdict") << QStringLiteral("demand") << QStringLiteral("gpt-5") << fastArgs("gpt-5", "openai") << false;
}

void TestJcodeBridge::commandLines()
{
    QFETCH(QString, operation);
    QFETCH(QString, model);
    QFETCH(QStringList, args);
    QFETCH(bool, inProject);
    // Enough for the operations that make one call whatever the answer says; the audit branch
    // replaces it.
    answer(0, envelope(QStringLiteral("{}")));
    JcodeBridge jcode = bridge();
    const QByteArray record = recordFor(m_project);
    // Passed to both kinds of analysis, but only the deep one is expected to use it: the fast
    // prompt below is built without the template.
    const QString customTemplate = QStringLiteral("Pfad {{project_path}} mit {{total_commits}} Commits");
    QString prompt;
    if (operation == QLatin1String("complete")) {
        prompt = QStringLiteral("Eine freie Frage\nmit zwei Zeilen");
        Async::runToCompletion(jcode.complete(prompt, model));
    } else if (operation == QLatin1String("fast")) {
        prompt = ReEntryPrompt::buildFast(record, ProjectContext::gather(m_project));
        Async::runToCompletion(jcode.analyze(record, model, customTemplate, false));
    } else if (operation == QLatin1String("deep")) {
        prompt = ReEntryPrompt::build(record, customTemplate);
        Async::runToCompletion(jcode.analyze(record, model, customTemplate, true));
    } else if (operation == QLatin1String("audit")) {
        prompt = PromptTexts::implementationAuditPrompt();
        // An audit asks a second time when it cannot read the answer, which would break the count
        // of one call below. A dimensions list makes the first answer readable.
        answer(0, envelope(QStringLiteral("{\"dimensions\":[]}")));
        Async::runToCompletion(jcode.implementationAudit(m_project, model));
    } else {
        prompt = PromptTexts::demandVerdictPrompt(ProjectContext::gather(m_project));
        Async::runToCompletion(jcode.demandVerdict(m_project, model));
    }
    QCOMPARE(calls(), 1);
    // The prompt must be the last argument and arrive as one piece, even with a line break inside.
    QCOMPARE(argv(1), QStringList(args) << prompt);
    // The tool reports its folder with symbolic links resolved, so the project path is made
    // canonical before comparing; a temporary folder may itself be reached through a link.
    QCOMPARE(cwd(1), inProject ? QFileInfo(m_project).canonicalFilePath() : QDir::currentPath());
}

void TestJcodeBridge::runOutcomes_data()
{
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QString>("result"); // the answer, or "!" and the error text
    // Two blanks plus 300 letters, 302 bytes in all. The error text keeps the first 200 bytes as
    // they are, so the blanks stay and 198 letters follow them.
    const QByteArray longErr = QByteArray("  ") + QByteArray(300, 'e');
    QTest::newRow("plain output, trimmed") << QByteArray(" \n Hallo Welt \n") << QByteArray("0") << QByteArray() << QStringLiteral("Hallo Welt");
    QTest::newRow("envelope unwrapped") << envelope(QStringLiteral("Grüße")) << QByteArray("0") << QByteArray() << QStringLiteral("Grüße");
    // The text field is a number here, so this is no envelope and the output is passed on whole.
    QTest::newRow("non-envelope JSON kept") << QByteArray("{\"text\":3}") << QByteArray("0") << QByteArray() << QStringLiteral("{\"text\":3}");
    // A non-zero exit code alone is no failure: if there is an answer on standard output, it wins
    // and the warning on standard error is ignored.
    QTest::newRow("failed but answered") << envelope(QStringLiteral("trotzdem")) << QByteArray("1") << QByteArray("warn") << QStringLiteral("trotzdem");
    QTest::newRow("failed, silent: stderr start, untrimmed")
        << QByteArray("  \n") << QByteArray("1") << longErr
        << QStringLiteral("!jcode execution failed: ") + QString::fromLatin1(longErr.left(200));
    // Death by signal counts as a time-out, and the partial output is dropped because it may be
    // cut off anywhere. This differs from the exit code 1 rows, where printed output is kept.
    QTest::newRow("terminated although it printed") << QByteArray("halb") << QByteArray("TERM") << QByteArray() << QStringLiteral("!jcode call timed out");
    QTest::newRow("killed") << QByteArray() << QByteArray("KILL") << QByteArray() << QStringLiteral("!jcode call timed out");
}

void TestJcodeBridge::runOutcomes()
{
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, err);
    QFETCH(QString, result);
    answer(0, out, status, err);
    JcodeBridge jcode = bridge();
    try {
        const QString text = Async::runToCompletion(jcode.complete(QStringLiteral("p"), QStringLiteral("m")));
        QCOMPARE(text, result);
    } catch (const JcodeBridge::BridgeError &e) {
        // The "!" keeps the two outcomes apart: an error that comes back as ordinary text, or an
        // answer that is thrown, cannot equal the expected string.
        QCOMPARE(QStringLiteral("!") + e.message(), result);
    }
}

void TestJcodeBridge::timesOut()
{
    // Sleeps far longer than the 2 s limit, so the run can only end early if the bridge stops it.
    m_tool->setSleep(0, 30);
    JcodeBridge jcode = bridge(); // fast runs: 2 s
    QElapsedTimer clock;
    clock.start();
    try {
        Async::runToCompletion(jcode.complete(QStringLiteral("p"), QString()));
        QFAIL("a run past its time-out must fail");
    } catch (const JcodeBridge::BridgeError &e) {
        QCOMPARE(e.kind(), JcodeBridge::BridgeError::Kind::Timeout);
        QCOMPARE(e.message(), QStringLiteral("jcode call timed out"));
    }
    // Leaves slack for a slow machine above the 2 s limit, yet stays well under 30 s, which proves
    // the bridge did not simply wait for the fake to finish.
    QVERIFY(clock.elapsed() < 8000);

    // A missing executable is a start failure with the runner's reason.
    JcodeBridge missing(m_home->path(QStringLiteral("nowhere/jcode")));
    try {
        Async::runToCompletion(missing.complete(QStringLiteral("p"), QString()));
        QFAIL("a missing tool must fail");
    } catch (const JcodeBridge::BridgeError &e) {
        QCOMPARE(e.kind(), JcodeBridge::BridgeError::Kind::ExecutionFailed);
        QVERIFY2(e.message().startsWith(QStringLiteral("jcode execution failed: "))
                     && e.message().size() > QStringLiteral("jcode execution failed: ").size(),
                 qPrintable(e.message()));
    }
}

void TestJcodeBridge::readsReports_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("report");
    const QString card = QStringLiteral("{\"overall_gem_score\":71,\"vision\":\"Wochenplan\"}");
    const QString note = QString(250, QLatin1Char('n'));
    QTest::newRow("text is the report") << QString::fromUtf8(envelope(card)) << card.toUtf8();
    // The stray "{" before the fence is deliberate: cutting from the first to the last brace would
    // start at "{kaputt" and fail to parse, so only reading the fence finds the report.
    QTest::newRow("report in a json fence")
        << QString::fromUtf8(envelope(QStringLiteral("{kaputt\n```json\n") + card + QStringLiteral("\n```")))
        << card.toUtf8();
    QTest::newRow("report between the outer braces")
        << QString::fromUtf8(envelope(QStringLiteral("Ergebnis: ") + card + QStringLiteral(" — gern."))) << card.toUtf8();
    // The last "}" comes before the first "{", so there is no object to cut out. Reading falls
    // back to the envelope itself, whose text and usage fields are no report fields, hence an
    // empty report.
    QTest::newRow("only } before { : the envelope, empty")
        << QString::fromUtf8(envelope(QStringLiteral("} kein Objekt {"))) << QByteArray("{}");
    // The text is valid JSON, but a score given as the string "71" is not converted to a number.
    // The result is an empty report, not one with a score of 71.
    QTest::newRow("no repair: quoted score in the text, envelope wins")
        << QString::fromUtf8(envelope(QStringLiteral("{\"overall_gem_score\":\"71\"}"))) << QByteArray("{}");
    QTest::newRow("bare report, no envelope") << card << card.toUtf8();
    // With no JSON at all the output is kept as a note, cut from 250 to 200 characters, so the
    // user still sees something.
    QTest::newRow("not JSON: first 200 as note") << note
                                                 << QByteArray("{\"ai_note\":\"") + QByteArray(200, 'n') + "\"}";
}

void TestJcodeBridge::readsReports()
{
    QFETCH(QString, output);
    QFETCH(QByteArray, report);
    // Comparing the encoded bytes also shows that unset fields are left out of the JSON, which a
    // check of single fields would miss.
    QCOMPARE(json::encodeBytes(JcodeBridge::readReport(output)), report);
}

void TestJcodeBridge::analyzeReadsEnvelope()
{
    // Covers two layers at once: the envelope has to be unwrapped before the fence inside its text
    // can be read.
    answer(0, envelope(QStringLiteral("```json\n{\"overall_gem_score\": 64}\n```")), "0");
    JcodeBridge jcode = bridge();
    const ReEntryReport report = Async::runToCompletion(jcode.analyze(recordFor(m_project), QString(), {}, true));
    QCOMPARE(report.overallGemScore, std::optional<qint64>(64));
    // A record without a path runs the deep analysis without a working folder.
    init();
    // The reset just above makes the next run call 1 again, so cwd(1) below belongs to this run
    // and not to the earlier one. The record "[1]" is an array and thus has no project_path to
    // take a folder from.
    answer(0, "kein JSON", "0");
    const ReEntryReport note = Async::runToCompletion(jcode.analyze("[1]", QString(), {}, true));
    QCOMPARE(note.aiNote, std::optional<QString>(QStringLiteral("kein JSON")));
    QCOMPARE(cwd(1), QDir::currentPath());
}

void TestJcodeBridge::demandVerdict()
{
    JcodeBridge jcode = bridge();
    // Text on both sides of the object has to be skipped to reach the verdict.
    answer(0, envelope(QStringLiteral("Mein Urteil: {\"demand_score\":55,\"audience\":\"Familien\","
                                      "\"riskiest_assumption\":\"Zeit\",\"cheapest_proof_step\":\"Umfrage\","
                                      "\"verdict\":\"park\"} Ende")));
    const auto verdict = Async::runToCompletion(jcode.demandVerdict(m_project, QStringLiteral("gpt-5")));
    QVERIFY(verdict);
    QCOMPARE(verdict->demandScore, 55);
    QCOMPARE(verdict->verdict, QStringLiteral("park"));

    // Replaces the earlier fallback answer. A quoted score is refused here as well: the result is
    // empty rather than an exception, and a warning is logged.
    answer(0, envelope(QStringLiteral("{\"demand_score\":\"55\"}")));
    QVERIFY(!Async::runToCompletion(jcode.demandVerdict(m_project, QString())));
    QVERIFY(log().endsWith("] WARN demandVerdict: unparseable result\n"));
}

void TestJcodeBridge::auditAttempts_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("expectedCalls");
    QTest::addColumn<bool>("found");
    const QByteArray audit = envelope(QStringLiteral("Befund {\"dimensions\":[],\"befunde\":[\"a.cpp: leer\"]}"));
    // The second answer "x" is unreadable and must not be asked for; a needless second call would
    // show in the count.
    QTest::newRow("first answer readable") << audit << QByteArray("x") << 1 << true;
    QTest::newRow("second answer readable") << envelope(QStringLiteral("nichts")) << audit << 2 << true;
    QTest::newRow("both unreadable") << envelope(QStringLiteral("nichts")) << QByteArray("auch nichts") << 2 << false;
}

void TestJcodeBridge::auditAttempts()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(int, expectedCalls);
    QFETCH(bool, found);
    answer(1, first);
    answer(2, second);
    // Earlier rows write the same warnings, so only what is logged from here on may be judged.
    const qsizetype logBefore = log().size();
    JcodeBridge jcode = bridge();
    const auto audit = Async::runToCompletion(jcode.implementationAudit(m_project, QStringLiteral("gpt-5")));
    QCOMPARE(calls(), expectedCalls);
    QCOMPARE(bool(audit), found);
    if (audit)
        QCOMPARE(audit->befunde, std::optional<QStringList>(QStringList{QStringLiteral("a.cpp: leer")}));
    const QByteArray logged = log().mid(logBefore);
    // A second call happens exactly when the first answer was unreadable, so the call count also
    // decides whether the first warning must be there. For "second answer readable" that means
    // warning 1 but not warning 2.
    QCOMPARE(logged.contains("WARN implementationAudit: unparseable result (attempt 1)\n"), expectedCalls == 2);
    QCOMPARE(logged.contains("WARN implementationAudit: unparseable result (attempt 2)\n"), !found);

    // A failed run ends the audit at once, without a second attempt.
    init();
    // Set after a reset, since the numbered answers from above would take precedence over this
    // fallback. Empty output with exit code 3 is a failed run, unlike an answer that merely cannot
    // be read, which is worth a second attempt.
    answer(0, QByteArray(), "3", "kaputt");
    try {
        Async::runToCompletion(jcode.implementationAudit(m_project, QString()));
        QFAIL("a failed run must reach the caller");
    } catch (const JcodeBridge::BridgeError &e) {
        QCOMPARE(e.message(), QStringLiteral("jcode execution failed: kaputt"));
    }
    QCOMPARE(calls(), 1);
}

void TestJcodeBridge::defaultsStartNoTool()
{
    JcodeBridge missing(m_home->path(QStringLiteral("nowhere/jcode")));
    // Called through the base interface, as a caller that knows only AIProvider would. The empty
    // list has to come back although the executable does not exist.
    AIProvider &provider = missing;
    QCOMPARE(Async::runToCompletion(provider.capabilities(m_project, QStringLiteral("m"))), QList<Capability>());
    QCOMPARE(calls(), 0);
}

void TestJcodeBridge::completeInSendsWhatCompleteSends()
{
    answer(0, envelope(QStringLiteral("ok")));
    JcodeBridge jcode = bridge();
    AIProvider &provider = jcode;
    const QString prompt = QStringLiteral("Prüfe den Ordner /srv/a");
    QCOMPARE(Async::runToCompletion(provider.complete(prompt, QStringLiteral("gpt-5"))), QStringLiteral("ok"));
    QCOMPARE(Async::runToCompletion(provider.completeIn(m_project, prompt, QStringLiteral("gpt-5"))), QStringLiteral("ok"));
    // A folder other than the project is tried as well, to show that the folder argument has no
    // influence on the run.
    QCOMPARE(Async::runToCompletion(provider.completeIn(QStringLiteral("/tmp"), prompt, QStringLiteral("gpt-5"))),
             QStringLiteral("ok"));
    QCOMPARE(calls(), 3);
    for (int call = 2; call <= 3; ++call) {
        // Identical arguments and working folder mean the folder passed to completeIn() reaches
        // the tool by neither way.
        QCOMPARE(argv(call), argv(1));
        QCOMPARE(cwd(call), cwd(1));
    }
    // The prompt names a different path on purpose, so finding the project folder in the arguments
    // could only mean the bridge added it.
    QVERIFY(!argv(2).join(QChar(0)).contains(m_project));
}

void TestJcodeBridge::prewarmRunsDetached()
{
    // Long enough that a bridge waiting for the run, in prewarm() or in its destructor, would
    // exceed the 1 s allowed below.
    m_tool->setSleep(0, 3);
    QElapsedTimer clock;
    clock.start();
    {
        JcodeBridge jcode = bridge();
        jcode.prewarm(QStringLiteral("deepseek-v4-flash"));
    } // the run outlives the bridge
    QVERIFY(clock.elapsed() < 1000);
    // The process starts on its own time, so the call is polled for rather than expected at once.
    QTRY_COMPARE_WITH_TIMEOUT(calls(), 1, 5000);
    QCOMPARE(argv(1), fastArgs(QStringLiteral("deepseek-v4-flash"), QStringLiteral("deepseek")) << QStringLiteral("warm"));
    QCOMPARE(cwd(1), QDir::currentPath());
    QTest::qWait(3500); // let the sleeping fake end before the next test
}

void TestJcodeBridge::discoversJcode()
{
    const QString wellKnown = m_home->home() + QStringLiteral("/.local/bin/jcode");
    // Not executable, yet it must be found: at the well-known path the presence of the file is
    // enough. It also has to win over the fake in bin(), which is found only once this file is
    // removed.
    m_home->writeFile(QStringLiteral("home/.local/bin/jcode"), "not even executable");
    QCOMPARE(JcodeBridge::discoverJcode(), std::optional<QString>(wellKnown));
    QVERIFY(log().endsWith("] INFO jcode found at well-known path: " + wellKnown.toUtf8() + "\n"));
    QFile::remove(wellKnown);

    QCOMPARE(JcodeBridge::discoverJcode(), std::optional<QString>(m_home->bin() + QStringLiteral("/jcode")));
    QVERIFY(log().endsWith("] INFO jcode found via env: " + m_home->bin().toUtf8() + "/jcode\n"));

    if (QFileInfo::exists(QStringLiteral("/bin/zsh")))
        QSKIP("this machine has /bin/zsh; the $SHELL fallback cannot be exercised");
    // Only the user's interactive shell knows where jcode is.
    const QByteArray oldPath = qgetenv("PATH");
    const QByteArray oldShell = qgetenv("SHELL");
    // Hides the fake's folder, so the look-up through the environment finds nothing and has to go
    // on to the shell.
    qputenv("PATH", "/usr/bin:/bin");
    const QString hidden = m_home->writeScript(QStringLiteral("jcode"), "#!/bin/sh\n", m_home->path(QStringLiteral("hidden")));
    const QString answerFile = m_home->writeFile(QStringLiteral("shell-answer"), hidden.toUtf8() + "\n");
    // Answers only when called as -i, -c and "which jcode" with the command as one argument. Split
    // into two, $3 would be just "which", the test would fail and nothing would be printed.
    const QString shell = m_home->writeScript(
        QStringLiteral("loginsh"),
        "#!/bin/sh\n[ \"$1 $2 $3\" = '-i -c which jcode' ] && cat '" + answerFile.toUtf8() + "'\n",
        m_home->path(QStringLiteral("shells")));
    qputenv("SHELL", shell.toUtf8());
    const auto viaShell = JcodeBridge::discoverJcode();
    // The shell now names a file that does not exist; discovery must check the path instead of
    // believing the output.
    m_home->writeFile(QStringLiteral("shell-answer"), "/nowhere/jcode\n");
    const auto stale = JcodeBridge::discoverJcode();
    // Restored before the comparisons, because a failing QCOMPARE leaves the function at once and
    // would pass the changed environment on to later tests.
    qputenv("PATH", oldPath);
    qputenv("SHELL", oldShell);
    QCOMPARE(viaShell, std::optional<QString>(hidden));
    // Searched anywhere in the log, since the second look-up has already written its own line
    // after this one.
    QVERIFY(log().contains("] INFO jcode found via loginsh -i: " + hidden.toUtf8() + "\n"));
    QCOMPARE(stale, std::nullopt);
    QVERIFY(log().endsWith("] ERROR jcode NOT FOUND\n"));
}

void TestJcodeBridge::lookupIsBounded()
{
    // An interactive shell ignores the terminate signal; the look-up still ends.
    const QString stubborn = m_home->writeScript(QStringLiteral("stubborn"), "#!/bin/sh\ntrap '' TERM\nexec sleep 60\n",
                                                 m_home->path(QStringLiteral("shells")));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(JcodeBridge::runWhichJcode(stubborn, {QStringLiteral("-i")}, 500), std::nullopt);
    QVERIFY(clock.elapsed() < 8000);
    // A shell that cannot be started gives the same empty result as one that never answers.
    QCOMPARE(JcodeBridge::runWhichJcode(m_home->path(QStringLiteral("nowhere")), {}), std::nullopt);
}

void TestJcodeBridge::probeVerbs()
{
    answer(0, envelope(QStringLiteral("{\"overall_gem_score\":12}")));
    // The probe takes the record from a file, so it is written out first.
    const QString recordFile = m_home->writeFile(QStringLiteral("record.json"), recordFor(m_project));
    auto out = testing::runProbe({QStringLiteral("provider"), QStringLiteral("analyze"), QStringLiteral("--provider"),
                                  QStringLiteral("jcode"), QStringLiteral("--deep"), recordFile});
    QCOMPARE(out.exitCode, 0);
    QCOMPARE(out.out, QByteArray("{\"overall_gem_score\":12}\n"));
    QCOMPARE(calls(), 1); // no warm-up run from the probe
    // Without --model the option is still passed, followed by an empty string.
    QCOMPARE(argv(1).mid(0, 3), (QStringList{QStringLiteral("run"), QStringLiteral("--model"), QString()}));

    out = testing::runProbe({QStringLiteral("provider"), QStringLiteral("audit"), QStringLiteral("--provider"),
                             QStringLiteral("whatever"), m_project});
    // An unknown provider name ends in the word "none" instead of an audit.
    QCOMPARE(out.out, QByteArray("none\n"));

    answer(0, envelope(QStringLiteral("Zeile \"eins\"")));
    out = testing::runProbe({QStringLiteral("provider"), QStringLiteral("complete"), QStringLiteral("--provider"),
                             QStringLiteral("jcode"), QStringLiteral("--model"), QStringLiteral("gpt-5"),
                             QStringLiteral("Hallo")});
    // The probe prints the answer as a JSON string, so quotes inside it come out escaped and a
    // line feed ends the output.
    QCOMPARE(out.out, QByteArray("\"Zeile \\\"eins\\\"\"\n"));

    // The run dies by signal, which the bridge reports as a time-out; the probe turns that into
    // exit code 1 and a message on standard error.
    answer(0, QByteArray(), "KILL");
    out = testing::runProbe({QStringLiteral("provider"), QStringLiteral("complete"), QStringLiteral("--provider"),
                             QStringLiteral("jcode"), QStringLiteral("Hallo")});
    QCOMPARE(out.exitCode, 1);
    QVERIFY2(out.err.contains("jcode call timed out"), out.err.constData());
}

// Supplies a main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a .cpp and no header carries it.
QTEST_GUILESS_MAIN(TestJcodeBridge)
#include "TestJcodeBridge.moc"
