/*
 * Runs the agent orchestrator against a shell script that plays the jcode tool, and checks
 * prompts, answer reading, merging, error texts, logging and the probe command. A test leaves
 * files for a lane in the fake's folder, starts an operation, and the script works out the lane
 * from the opening words of the prompt, records how it was called and replies from those files.
 * The test then compares the result with the recorded arguments, the start and end events and the
 * new part of the log. The project folder and the script are made once and shared, while the
 * fake's folder is emptied and the log position noted before each test function or data row. The
 * order in which lanes finish is steered with delays, because later answers overwrite fields set
 * by earlier ones.
 */
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "Models/Json.h"
#include "ProbeRunner.h"
#include "Services/Agents/AgentOrchestrator.h"
#include "Services/Agents/OrchestratorLanes.h"
#include "Services/Core/Async.h"
#include "Services/Core/Subprocess.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Scanning/ProjectContext.h"
#include "TempHome.h"

using namespace tolvar;
using OrchestratorLanes::Lane;

// Lets Lane be a column type in the QTest data tables, where addColumn and QFETCH go through the
// meta-type system.
Q_DECLARE_METATYPE(tolvar::OrchestratorLanes::Lane)

// Declared before the fake script: moc does not read raw string literals.
class TestAgentOrchestrator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void lanePromptsAreExact_data();
    void lanePromptsAreExact();
    void answerFormatExamplesDecode_data();
    void answerFormatExamplesDecode();
    void gitLine_data();
    void gitLine();
    void answerReading_data();
    void answerReading();
    void mergeReplacesPresentFields();
    void errorDescription_data();
    void errorDescription();

    void toolRunAnswer_data();
    void toolRunAnswer();
    void commandLine_data();
    void commandLine();
    void launchFailure();
    void timeoutEndsTheRun();

    void fastAnalysis();
    void deepAnalysisRunsLanesAtOnce();
    void deepMergesInFinishingOrder_data();
    void deepMergesInFinishingOrder();
    void deepUnreadableAnswers_data();
    void deepUnreadableAnswers();
    void singleLaneOperations();
    void probeAnalyze();

private:
    // The fake's behaviour for one lane.
    void answer(const QString &lane, const QString &text) const;
    void answerFromFixture(const QString &lane) const;
    void answerAllFromFixtures() const;
    void rawOutput(const QString &lane, const QByteArray &stdoutBytes, int status = 0,
                   const QByteArray &stderrBytes = QByteArray()) const;
    // The seconds are text because the script hands them to sleep, as in "0.35". The word "hang"
    // makes it sleep for 30 seconds without an end event or an answer.
    void delay(const QString &lane, const QString &seconds) const;

    // The list ends with the prompt. With a model that gets no provider option there are nine
    // arguments, so the prompt sits at index 8, which is where several tests read it.
    QStringList recordedArgs(const QString &lane) const;
    QString recordedCwd(const QString &lane) const;
    QStringList events() const;
    QStringList finishOrder() const;
    QString newLogText() const;

    // Builds the path of a control or record file. The names must match those in the script, such
    // as "vision.out" or "runs/vision.argv".
    QString fake(const QString &name) const { return m_fakeDir + QLatin1Char('/') + name; }
    // Points the orchestrator at the fake tool. The default of 30 leaves ample room for the delays
    // used here, the longest of which is 1.1 seconds.
    AgentOrchestrator orchestrator(qint64 timeout = 30) const { return AgentOrchestrator(m_jcode, timeout); }
    // The JSON project record that analyze() takes as input, in contrast to the single-lane
    // operations, which take a folder path.
    QByteArray record() const;

    std::unique_ptr<testing::TempHome> m_home;
    QString m_jcode;
    QString m_fakeDir;
    QString m_project;
    // Size of the log when the current test began. Text before it belongs to earlier tests and
    // would upset the checks that nothing was logged.
    qint64 m_logOffset = 0;
};

namespace {

// Stands in for jcode: picks the lane from the opening words of the prompt
// (the last argument), records its arguments (NUL-separated) and working
// folder, logs when it starts and ends, and answers from the files the test
// left in $FAKE_JCODE_DIR for that lane.
const QByteArray kFakeJcode = R"SH(#!/bin/sh
dir="$FAKE_JCODE_DIR"
for prompt; do :; done
case "$prompt" in
  "Du bist ein Projekt-Analyst"*)    lane=vision ;;
  "Du bist ein Software-Architekt"*) lane=architecture ;;
  "Du bist ein Projekt-Manager"*)    lane=roadmap ;;
  "Du bist ein Lead-Developer"*)     lane=threads ;;
  "Du bist ein Senior-Engineer"*)    lane=capabilities ;;
  "Du bist ein Council"*)            lane=demand ;;
  "Du bist Strobian"*)               lane=fast ;;
  *)                                 lane=other ;;
esac
mkdir -p "$dir/runs"
printf '%s\0' "$@" > "$dir/runs/$lane.argv"
pwd -P > "$dir/runs/$lane.cwd"
echo "start $lane" >> "$dir/events"
if [ -f "$dir/$lane.delay" ]; then
  d=$(cat "$dir/$lane.delay")
  if [ "$d" = hang ]; then exec sleep 30; fi
  sleep "$d"
fi
echo "end $lane" >> "$dir/events"
[ -f "$dir/$lane.stderr" ] && cat "$dir/$lane.stderr" >&2
[ -f "$dir/$lane.out" ] && cat "$dir/$lane.out"
exit "$(cat "$dir/$lane.status" 2>/dev/null || echo 0)"
)SH";

// The five lanes of a deep analysis. The order matters: the delay lists in
// deepMergesInFinishingOrder_data are matched to it by index. The demand and fast prompts are not
// part of a deep run and so are not listed.
const QStringList kLaneNames{QStringLiteral("vision"), QStringLiteral("architecture"), QStringLiteral("roadmap"),
                             QStringLiteral("threads"), QStringLiteral("capabilities")};

// Reads an expected text or a canned answer as UTF-8. A missing file ends the whole test program,
// since an empty string in its place could make a startsWith or contains check pass without
// testing a thing.
QString fixture(const QString &name)
{
    QFile f(QStringLiteral(TOLVAR_TEST_DATA_DIR "/orchestrator/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

// Replaces the file's content. The file object closes when the function returns, so the bytes are
// written out before the script is started and reads them.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

} // namespace

void TestAgentOrchestrator::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
    m_jcode = m_home->writeScript(QStringLiteral("jcode"), kFakeJcode);
    m_fakeDir = m_home->path(QStringLiteral("fake"));
    // Child processes inherit this variable by default, and the script finds its folder through
    // it. It has to be set before the first run of the fake.
    qputenv("FAKE_JCODE_DIR", m_fakeDir.toUtf8());
    m_project = m_home->writeFile(QStringLiteral("src/wolke/README.md"), "# Wolke\nNotizen offline synchronisieren\n");
    // writeFile gave the path of the README; from here on the member holds the folder around it,
    // which is what the orchestrator is asked to analyse.
    m_project = QFileInfo(m_project).absolutePath();
    // A real repository, so the context holds a commit line.
    for (const QStringList &args : {QStringList{"init", "-q"}, QStringList{"add", "README.md"},
                                    QStringList{"-c", "user.name=T", "-c", "user.email=t@example.org", "commit", "-q",
                                                "-m", "Offline-Modus repariert"}}) {
        // The three commands depend on each other and run in turn, each awaited to its end. The
        // commit gets its identity through -c, so it works without any git configuration in the
        // test's environment.
        const auto result = Async::runToCompletion(Subprocess::run(QStringLiteral("git"), args, m_project, 30));
        QCOMPARE(result.status, 0);
    }
}

void TestAgentOrchestrator::init()
{
    // Removes leftover answers, statuses, delays and events. A stale ".stderr" or ".delay" file
    // would otherwise change the next run, because rawOutput does not delete what it is not asked
    // to write.
    QDir(m_fakeDir).removeRecursively();
    QDir().mkpath(m_fakeDir);
    // Flush first, then measure: lines still waiting to be written would land behind the offset
    // and look like output of the new test.
    TolvarLogger::flush();
    m_logOffset = QFileInfo(TolvarLogger::filePath()).size();
}

// ---- fake control -------------------------------------------------------------------

void TestAgentOrchestrator::answer(const QString &lane, const QString &text) const
{
    // Wraps the text in an object with a "text" member, the shape from which complete() takes the
    // answer. The extra "tokens" member shows that other members do no harm.
    const QJsonObject out{{QStringLiteral("text"), text}, {QStringLiteral("tokens"), 12}};
    rawOutput(lane, QJsonDocument(out).toJson(QJsonDocument::Compact));
}

void TestAgentOrchestrator::answerFromFixture(const QString &lane) const
{
    // The canned answers are named after the lane, so "roadmap" is answered from
    // answers/roadmap.txt.
    answer(lane, fixture(QStringLiteral("answers/") + lane + QStringLiteral(".txt")));
}

void TestAgentOrchestrator::answerAllFromFixtures() const
{
    for (const QString &lane : kLaneNames)
        answerFromFixture(lane);
}

void TestAgentOrchestrator::rawOutput(const QString &lane, const QByteArray &stdoutBytes, int status,
                                      const QByteArray &stderrBytes) const
{
    writeBytes(fake(lane + QStringLiteral(".out")), stdoutBytes);
    // The status is written on each call, so a later answer() with its default of 0 turns a lane
    // that was set to fail back into one that succeeds.
    writeBytes(fake(lane + QStringLiteral(".status")), QByteArray::number(status));
    // Null and empty differ here. Null writes no file, and one left by an earlier call in the same
    // test stays in force; an empty but non-null value would write an empty file.
    if (!stderrBytes.isNull())
        writeBytes(fake(lane + QStringLiteral(".stderr")), stderrBytes);
}

void TestAgentOrchestrator::delay(const QString &lane, const QString &seconds) const
{
    writeBytes(fake(lane + QStringLiteral(".delay")), seconds.toUtf8());
}

QStringList TestAgentOrchestrator::recordedArgs(const QString &lane) const
{
    QFile f(fake(QStringLiteral("runs/") + lane + QStringLiteral(".argv")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    // The script ends each argument with NUL, so "run\0m\0" would split into "run", "m" and a
    // surplus empty string if the last byte stayed.
    bytes.chop(1); // the terminator of the last argument
    QStringList args;
    for (const QByteArray &arg : bytes.split('\0'))
        args << QString::fromUtf8(arg);
    return args;
}

QString TestAgentOrchestrator::recordedCwd(const QString &lane) const
{
    QFile f(fake(QStringLiteral("runs/") + lane + QStringLiteral(".cwd")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // pwd ends its output with a newline, which trimmed() removes before the path is compared.
    return QString::fromUtf8(f.readAll()).trimmed();
}

// Lines of the form "start vision" and "end vision" in the order they were appended. The lanes
// share one file, which is what makes their order comparable across processes. The list is empty
// when the fake has not run.
QStringList TestAgentOrchestrator::events() const
{
    QFile f(fake(QStringLiteral("events")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList TestAgentOrchestrator::finishOrder() const
{
    QStringList order;
    for (const QString &event : events()) {
        // A lane told to hang writes a start but no end, so it does not appear in the result. The
        // offset 4 skips the word "end" and its blank.
        if (event.startsWith(QLatin1String("end ")))
            order << event.mid(4);
    }
    return order;
}

QString TestAgentOrchestrator::newLogText() const
{
    // Without this, recent lines might not be in the file yet, and a check that something is
    // absent could pass too early.
    TolvarLogger::flush();
    QFile f(TolvarLogger::filePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The offset was taken in init(), so the text holds what was logged since then, including
    // lines from the test's own helper calls.
    f.seek(m_logOffset);
    return QString::fromUtf8(f.readAll());
}

QByteArray TestAgentOrchestrator::record() const
{
    // The numbers differ on purpose from the real repository, which has a single fresh commit.
    // When a prompt shows "128 Commits, 45d stale", the line can only stem from this record and
    // not from running git on the folder.
    QJsonObject git{{QStringLiteral("is_repo"), true},
                    {QStringLiteral("total_commits"), 128},
                    {QStringLiteral("stale_days"), 45},
                    {QStringLiteral("last_commit_message"), QStringLiteral("Offline-Modus repariert")}};
    QJsonObject top{{QStringLiteral("project_path"), m_project}, {QStringLiteral("git"), git}};
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

// ---- texts and reading ------------------------------------------------------------------

void TestAgentOrchestrator::lanePromptsAreExact_data()
{
    // The "file" column names the fixture pair with the role and format texts; "name" is what the
    // lane calls itself. They differ for the demand lane, whose name is empty.
    QTest::addColumn<Lane>("lane");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("contextBytes");
    QTest::addColumn<bool>("git");
    // clang-format off
    QTest::newRow("vision")       << Lane::Vision       << "vision"       << "vision"       << 10000 << true;
    QTest::newRow("architecture") << Lane::Architecture << "architecture" << "architecture" << 10000 << false;
    QTest::newRow("roadmap")      << Lane::Roadmap      << "roadmap"      << "roadmap"      << 8000  << true;
    QTest::newRow("threads")      << Lane::Threads      << "threads"      << "threads"      << 8000  << true;
    QTest::newRow("capabilities") << Lane::Capabilities << "capabilities" << "capabilities" << 10000 << false;
    QTest::newRow("demand")       << Lane::Demand       << "demand"       << ""             << 10000 << false;
    // clang-format on
}

void TestAgentOrchestrator::lanePromptsAreExact()
{
    QFETCH(Lane, lane);
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(int, contextBytes);
    QFETCH(bool, git);

    // The fixtures hold the bare texts. The blank lines between the parts belong to the code under
    // test: two newlines after the role and two before the format.
    const QString role = fixture(file + QStringLiteral("-role.txt"));
    const QString format = fixture(file + QStringLiteral("-format.txt"));
    QCOMPARE(OrchestratorLanes::roleText(lane), role + QStringLiteral("\n\n"));
    QCOMPARE(OrchestratorLanes::answerFormat(lane), QStringLiteral("\n\n") + format);
    QCOMPARE(OrchestratorLanes::name(lane), name);

    // A context larger than every budget shows which budget the lane uses.
    ProjectContext context;
    // 12000 characters exceed both budgets, 8000 and 10000, so the context is cut in either case
    // and its length gives away the budget that was used.
    context.readme = QString(12000, QLatin1Char('r'));
    const QString gitLine = QStringLiteral("3 Commits, 2d stale, letzter: x");
    // Rebuilds the prompt in its fixed order: role, context, git line where the lane takes one,
    // answer format. The comparison is exact, so a changed blank line or a swapped part fails.
    QString expected = role + QStringLiteral("\n\n") + context.combined(contextBytes);
    if (git)
        expected += QStringLiteral("\n\nGit: ") + gitLine;
    expected += QStringLiteral("\n\n") + format;
    QCOMPARE(OrchestratorLanes::prompt(lane, context, gitLine), expected);
    // Guards the test itself. If both budgets gave the same text, the comparison above could not
    // tell a lane with the wrong budget from one with the right one.
    QVERIFY(context.combined(8000) != context.combined(10000));
}

void TestAgentOrchestrator::answerFormatExamplesDecode_data()
{
    // The expected bytes have their keys in alphabetical order, because QJsonObject keeps them
    // sorted; the order in the format text does not matter. Absent optional members are left out,
    // as the second and third roadmap steps show, which have no "tag".
    QTest::addColumn<Lane>("lane");
    QTest::addColumn<QByteArray>("expected");
    // An agent that copies the example shape must give a readable answer.
    QTest::newRow("roadmap") << Lane::Roadmap
                             << QByteArray(R"({"roadmap":[{"d":"<Detail Deutsch>","next":true,"t":"<Nächster Schritt>","tag":"NEXT"},)"
                                           R"({"d":"<Detail>","next":false,"t":"<Schritt 2>"},{"d":"<Detail>","next":false,"t":"<Schritt 3>"}]})");
    QTest::newRow("architecture") << Lane::Architecture
                                  << QByteArray(R"({"architecture":[{"lbl":"<Layer>","mods":["<Modul>"]}],"edges":[{"f":"<Quell-Layer>","t":"<Ziel-Layer>"}],)"
                                                R"("history":["<1 Satz Projekt-Historie Deutsch>"],"stack":[{"n":"<Sprache/Tool>","p":"<Prozent%>"}]})");
    QTest::newRow("capabilities") << Lane::Capabilities
                                  << QByteArray(R"({"capabilities":[{"detail":"<1 Satz: wie gelöst>","name":"<kurzer Titel, z.B. Fastlane (iOS-Release)>","tags":["<schlagwort>"]}]})");
}

void TestAgentOrchestrator::answerFormatExamplesDecode()
{
    QFETCH(Lane, lane);
    QFETCH(QByteArray, expected);
    // The whole format text is passed in, instructions included, so reading must also find the
    // JSON within the prose around it.
    const auto partial = AgentOrchestrator::readPartial(OrchestratorLanes::answerFormat(lane));
    QVERIFY(partial);
    QCOMPARE(json::encodeBytes(*partial), expected);
}

void TestAgentOrchestrator::gitLine_data()
{
    QTest::addColumn<QByteArray>("git"); // "-" = no git object
    QTest::addColumn<QString>("expected");
    // Longer than the 80 characters that are kept of a commit message, so the row built from it
    // shows the cut.
    const QString long120 = QString(120, QLatin1Char('m'));
    // clang-format off
    QTest::newRow("none")           << QByteArray("-")  << "kein Git";
    QTest::newRow("empty object")   << QByteArray("{}") << "0 Commits, 0d stale, letzter: —";
    QTest::newRow("full")           << QByteArray(R"({"total_commits":128,"stale_days":45,"last_commit_message":"Sync \"repariert\""})")
                                    << "128 Commits, 45d stale, letzter: Sync \"repariert\"";
    // Wrongly typed values count as missing instead of being converted: the text "12" gives 0
    // commits, 1.5 days give 0, and the number 7 as message gives the dash.
    QTest::newRow("not whole")      << QByteArray(R"({"total_commits":"12","stale_days":1.5,"last_commit_message":7})")
                                    << "0 Commits, 0d stale, letzter: —";
    // JSON has one number type, so 3.0 is a whole number and counts as 3, unlike the 1.5 above.
    QTest::newRow("integral float") << QByteArray(R"({"total_commits":3.0,"stale_days":0})") << "3 Commits, 0d stale, letzter: —";
    QTest::newRow("message cut")    << (QByteArray(R"({"last_commit_message":")") + long120.toUtf8() + "\"}")
                                    << QStringLiteral("0 Commits, 0d stale, letzter: ") + QString(80, QLatin1Char('m'));
    // Each of these letters takes two bytes in UTF-8. A cut at 80 bytes would leave 40 of them,
    // while the expected result has 80.
    QTest::newRow("cut by characters") << QByteArray(R"({"last_commit_message":")") + QString(90, QChar(0x00fc)).toUtf8() + "\"}"
                                       << QStringLiteral("0 Commits, 0d stale, letzter: ") + QString(80, QChar(0x00fc));
    // clang-format on
}

void TestAgentOrchestrator::gitLine()
{
    QFETCH(QByteArray, git);
    QFETCH(QString, expected);
    std::optional<QJsonObject> object;
    if (git != "-")
        object = QJsonDocument::fromJson(git).object();
    // The summary never fails: a missing object gives "kein Git", and missing members fall back to
    // 0 or a dash, so the lane prompts can be built for any project.
    QCOMPARE(AgentOrchestrator::gitSummaryString(object), expected);
}

void TestAgentOrchestrator::answerReading_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("expected"); // the partial re-encoded, "-" = unreadable
    // clang-format off
    QTest::newRow("prose around")      << R"(Hier: {"recency": 40, "vision": "V"} Fertig.)" << QByteArray(R"({"recency":40,"vision":"V"})");
    QTest::newRow("fenced, nested")    << "```json\n{\"edges\": [{\"f\": \"A\", \"t\": \"B\"}]}\n```" << QByteArray(R"({"edges":[{"f":"A","t":"B"}]})");
    // A key that is unknown or null is skipped. The "demand" object here is ignored even though it
    // does not have the shape of a verdict, and "impact" still comes through.
    QTest::newRow("unknown and null")  << R"({"roadmap": null, "demand": {"x": 1}, "impact": 5})" << QByteArray(R"({"impact":5})");
    QTest::newRow("empty object")      << "{}"                                    << QByteArray("{}");
    // One mistyped member rejects the entire answer. The valid "vision" is not rescued, so a
    // partial result is never a mix of read and dropped values.
    QTest::newRow("recency as text")   << R"({"recency": "40", "vision": "V"})"   << QByteArray("-");
    QTest::newRow("fraction")          << R"({"impact": 4.5})"                    << QByteArray("-");
    // The roadmap step lacks "next", and a single bad element makes the whole answer unreadable;
    // the list is not shortened to its good elements.
    QTest::newRow("element rejected")  << R"({"roadmap": [{"t": "A", "d": "B"}]})" << QByteArray("-");
    QTest::newRow("no braces")         << "Keine Ahnung."                         << QByteArray("-");
    QTest::newRow("braces reversed")   << "} dazwischen {"                        << QByteArray("-");
    // Each half is valid JSON, but the span from the first opening to the last closing brace holds
    // both objects and the word between them, which does not parse.
    QTest::newRow("two objects")       << R"({"impact": 1} und {"impact": 2})"    << QByteArray("-");
    QTest::newRow("trailing comma")    << R"({"impact": 1,})"                     << QByteArray("-");
    // clang-format on
}

void TestAgentOrchestrator::answerReading()
{
    QFETCH(QString, answer);
    QFETCH(QByteArray, expected);
    const auto partial = AgentOrchestrator::readPartial(answer);
    // Comparing the re-encoded bytes checks values and the set of present fields at once. "-"
    // stands for no result, which keeps it apart from "{}", a readable answer without fields.
    QCOMPARE(partial ? json::encodeBytes(*partial) : QByteArray("-"), expected);
}

void TestAgentOrchestrator::mergeReplacesPresentFields()
{
    const auto report = json::decodeBytes<ReEntryReport>(
        R"({"roadmap":[{"t":"A","d":"B","next":true}],"vision":"alt","ai_note":"alt","history":["a","b"],)"
        R"("demand":{"demand_score":5,"audience":"x","riskiest_assumption":"r","cheapest_proof_step":"c","verdict":"park"},)"
        R"("potential":null,"recency":9})");
    QVERIFY(report);

    ReEntryReport emptied = *report;
    // Present but empty is a value of its own: the empty roadmap and the empty note wipe the old
    // ones. Lists are replaced and not appended to, so the history a, b becomes c.
    merge(emptied, *json::decodeBytes<PartialResult>(R"({"roadmap":[],"ai_note":"","history":["c"]})"));
    // The expected value is an optional that holds an empty list. It does not compare equal to an
    // empty optional, so a merge that cleared the field altogether would fail here.
    QCOMPARE(emptied.roadmap, std::optional<QList<RoadmapItem>>(QList<RoadmapItem>{}));
    QCOMPARE(emptied.aiNote, std::optional<QString>(QString()));
    QCOMPARE(emptied.history, std::optional<QStringList>(QStringList{QStringLiteral("c")}));
    // Fields the partial result does not mention keep their old values, among them the nested
    // demand object.
    QCOMPARE(emptied.vision, report->vision);
    QCOMPARE(emptied.recency, report->recency);
    QCOMPARE(emptied.demand, report->demand);

    // An absent key and an explicit null must act alike. If null cleared a field, a lane that
    // answers null could erase what another lane has found.
    for (const QByteArray &untouching : {QByteArray("{}"), QByteArray(R"({"roadmap":null,"capabilities":null})")}) {
        ReEntryReport kept = *report;
        merge(kept, *json::decodeBytes<PartialResult>(untouching));
        QCOMPARE(kept, *report);
    }

    // All 23 fields reach the report under the same keys.
    const QByteArray full = fixture(QStringLiteral("answers/vision.txt")).toUtf8();
    const auto partial = AgentOrchestrator::readPartial(QString::fromUtf8(full));
    QVERIFY(partial);
    PartialResult all = *partial;
    // The fixture supplies the other fields; the lists are set by hand. A field left unset would
    // be missing on both sides of the comparison and go unchecked, so a new field needs a value
    // here or in the fixture.
    all.lastState = QList<CommitState>{{QStringLiteral("m"), QStringLiteral("x"), true}};
    all.threads = QList<OpenThread>{};
    all.architecture = QList<ArchLayer>{{QStringLiteral("UI"), {}}};
    all.edges = QList<ArchEdge>{};
    all.stack = QList<StackItem>{};
    all.roadmap = QList<RoadmapItem>{};
    all.history = QStringList{};
    all.capabilities = QList<Capability>{};
    ReEntryReport fresh;
    merge(fresh, all);
    // The two sides are different types, so they are compared through their JSON form, which also
    // proves that the keys agree.
    QCOMPARE(json::encode(fresh), json::encode(all));
}

void TestAgentOrchestrator::errorDescription_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("plain")    << "boom"                      << R"(Agent failed: execFailed("boom"))";
    QTest::newRow("empty")    << ""                          << R"(Agent failed: execFailed(""))";
    QTest::newRow("quotes")   << R"(say "no" \ now)"         << R"(Agent failed: execFailed("say \"no\" \\ now"))";
    QTest::newRow("controls") << QStringLiteral("a\nb\tc\rd\x1b" "e") << R"(Agent failed: execFailed("a\nb\tc\rd\u{1B}e"))";
    QTest::newRow("unicode")  << "Fehler: ü ✓"               << R"(Agent failed: execFailed("Fehler: ü ✓"))";
    // clang-format on
}

void TestAgentOrchestrator::errorDescription()
{
    QFETCH(QString, payload);
    QFETCH(QString, expected);
    const AgentOrchestrator::AgentError error(payload);
    QCOMPARE(error.message(), expected);
    // what() has to carry the same text in UTF-8, so a handler that knows only std::exception
    // reports the same message.
    QCOMPARE(QString::fromUtf8(error.what()), expected);
    // The payload stays raw. Escaping is applied to the message alone, so callers can still get at
    // the tool's own words.
    QCOMPARE(error.payload(), payload);
}

// ---- the tool run ---------------------------------------------------------------------------

namespace {

// An outer limit on waiting, twice the default timeout of the orchestrators under test, so a run's
// own timeout is due well before this one.
constexpr auto kWatchdog = std::chrono::seconds(60);

// Blocks until the coroutine is done and hands back its value. An error inside it comes out as an
// exception and fails the test, so this is for runs that should succeed.
template<typename T>
T await(QCoro::Task<T> task)
{
    return Async::runToCompletion(std::move(task), kWatchdog);
}

// The AgentError the task ends with, or none when it succeeds.
template<typename T>
std::optional<AgentOrchestrator::AgentError> failureOf(QCoro::Task<T> task)
{
    try {
        Async::runToCompletion(std::move(task), kWatchdog);
    } catch (const AgentOrchestrator::AgentError &e) {
        // Other exception types are not caught and fail the test, so a result from here proves
        // that the failure had the documented type.
        return e;
    }
    return std::nullopt;
}

QString canonicalTemp()
{
    // The script reports its folder with pwd -P, which resolves symbolic links. The temp path must
    // be resolved the same way, or the two would differ wherever the temp folder is reached
    // through a link.
    return QFileInfo(QDir::tempPath()).canonicalFilePath();
}

} // namespace

void TestAgentOrchestrator::toolRunAnswer_data()
{
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err"); // null: no standard error
    QTest::addColumn<QString>("answer"); // when the run succeeds
    QTest::addColumn<QString>("failure"); // the error's message text, null: no error
    // Three times the 100 characters of output that an error keeps.
    const QByteArray longOut(300, 'o');
    // clang-format off
    QTest::newRow("text member")       << QByteArray(R"({"text":"Hallo {x}","model":"m"})") << 0 << QByteArray() << "Hallo {x}" << QString();
    QTest::newRow("text not a string") << QByteArray(R"({"text":5})")        << 0 << QByteArray() << R"({"text":5})"      << QString();
    QTest::newRow("array")             << QByteArray(R"(["text"])")          << 0 << QByteArray() << R"(["text"])"        << QString();
    QTest::newRow("no text member")    << QByteArray(R"({"answer":"a"})")    << 0 << QByteArray() << R"({"answer":"a"})"  << QString();
    // Output that is not JSON is passed on as it is, with its leading blanks and the final
    // newline.
    QTest::newRow("not JSON")          << QByteArray("  Nur Text\n")         << 0 << QByteArray() << "  Nur Text\n"       << QString();
    QTest::newRow("stdout when no stderr") << longOut                        << 3 << QByteArray() << QString()            << QString(100, QLatin1Char('o'));
    // Standard error wins over standard output, and is cut to 100 characters as well: 150 go in,
    // 100 come out, and the "x" is not mentioned.
    QTest::newRow("stderr first")      << QByteArray("x")                    << 1 << QByteArray(150, 'e') << QString()    << QString(100, QLatin1Char('e'));
    // Only truly missing error output makes way for standard output. Blanks and a newline count as
    // content and are not trimmed.
    QTest::newRow("blank stderr kept") << QByteArray("x")                    << 2 << QByteArray("  \n") << QString()      << "  \n";
    // Expects an error with an empty message. The empty literal gives a string that is not null,
    // which is how the test tells this row from one that should succeed.
    QTest::newRow("nothing at all")    << QByteArray()                       << 4 << QByteArray() << QString()            << "";
    // The exit status decides before the output is looked at, so a well-formed answer from a
    // failed run ends up unopened in the error.
    QTest::newRow("JSON text, failed") << QByteArray(R"({"text":"ok"})")     << 1 << QByteArray() << QString()            << R"({"text":"ok"})";
    // clang-format on
}

void TestAgentOrchestrator::toolRunAnswer()
{
    QFETCH(QByteArray, out);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    QFETCH(QString, answer);
    QFETCH(QString, failure);
    // The prompt "Hallo" matches none of the known openings, so the script files the run under
    // "other". The answer must therefore be left there.
    rawOutput(QStringLiteral("other"), out, status, err);
    AgentOrchestrator agent = orchestrator();
    if (failure.isNull()) {
        QCOMPARE(await(agent.complete(QStringLiteral("Hallo"), QStringLiteral("m"))), answer);
    } else {
        const auto error = failureOf(agent.complete(QStringLiteral("Hallo"), QStringLiteral("m")));
        QVERIFY(error);
        QCOMPARE(error->payload(), failure);
    }
}

void TestAgentOrchestrator::commandLine_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("expected"); // without the prompt
    // Follows the model and the optional provider in each row. The prompt is added in the test, as
    // it must come last: the script takes the last argument as the prompt.
    const QStringList tail{"--tool-profile", "none", "--json", "--quiet", "--no-update"};
    // clang-format off
    QTest::newRow("auto provider") << "mystery-model"     << QStringList{"run", "--model", "mystery-model"} + tail;
    QTest::newRow("deepseek")      << "deepseek-v4-flash" << QStringList{"run", "--model", "deepseek-v4-flash", "--provider", "deepseek"} + tail;
    // Case is ignored when the provider is picked, but the model name itself is passed on as
    // written.
    QTest::newRow("upper case")    << "GPT-4o"            << QStringList{"run", "--model", "GPT-4o", "--provider", "openai"} + tail;
    // clang-format on
}

void TestAgentOrchestrator::commandLine()
{
    QFETCH(QString, model);
    QFETCH(QStringList, expected);
    answer(QStringLiteral("other"), QStringLiteral("ok"));
    // Quotes, a command substitution and a line break must arrive unchanged as one argument. If a
    // shell were to parse the command line, this text would be split or expanded.
    const QString prompt = QStringLiteral("Eine Frage mit \"Anführung\"; $(rm -rf ~) und\nZeilen");
    AgentOrchestrator agent = orchestrator();
    QCOMPARE(await(agent.complete(prompt, model)), QStringLiteral("ok"));
    QCOMPARE(recordedArgs(QStringLiteral("other")), expected + QStringList{prompt});
    // The tool runs in the temp folder and not in the project, so it has to rely on the context
    // given in the prompt.
    QCOMPARE(recordedCwd(QStringLiteral("other")), canonicalTemp());
}

void TestAgentOrchestrator::launchFailure()
{
    // No such file exists, so the process cannot start. This takes a different path from a tool
    // that runs and then exits with an error.
    AgentOrchestrator missing(m_home->path(QStringLiteral("nowhere/jcode")), 30);

    const auto error = failureOf(missing.complete(QStringLiteral("Hallo"), QStringLiteral("m")));
    QVERIFY(error);
    // The wording comes from the system and varies by platform. The test asks only that there is
    // some text, and that the message is built from it in the usual way.
    QVERIFY(!error->payload().isEmpty());
    QCOMPARE(error->message(), AgentOrchestrator::AgentError(error->payload()).message());
    // These three operations pass the failure on to the caller, in contrast to the deep analysis
    // below.
    QVERIFY(failureOf(missing.demandVerdict(m_project, QStringLiteral("m"))));
    QVERIFY(failureOf(missing.capabilities(m_project, QStringLiteral("m"))));
    QVERIFY(failureOf(missing.analyze(record(), QStringLiteral("m"), std::nullopt, false)));

    // The deep analysis absorbs every failed lane.
    QCOMPARE(await(missing.analyze(record(), QStringLiteral("m"), std::nullopt, true)), ReEntryReport{});
    const QString log = newLogText();
    // The list of lanes is not compared as a whole, since five launches that fail at once have no
    // fixed order. The names are looked up one by one further down.
    QVERIFY2(log.contains(QStringLiteral("ERROR Agent deep ") + m_project + QStringLiteral(": 5 lane(s) failed [")), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("], kept []\n")));
    for (const QString &lane : kLaneNames)
        QVERIFY(log.contains(lane));
}

void TestAgentOrchestrator::timeoutEndsTheRun()
{
    // The script turns into sleep by exec, so the started process is itself the one that sleeps,
    // and ending it leaves nothing behind that keeps the output open.
    delay(QStringLiteral("other"), QStringLiteral("hang"));
    AgentOrchestrator agent = orchestrator(1);
    QElapsedTimer clock;
    clock.start();
    const auto error = failureOf(agent.complete(QStringLiteral("Hallo"), QStringLiteral("m")));
    QVERIFY(error);
    // The fake writes nothing before it hangs, so there is no output to quote and the payload is
    // empty.
    QCOMPARE(error->payload(), QString());
    // The limit is wide enough for a slow machine around a timeout of 1, yet far below the 30
    // seconds the fake would sleep, so it shows that the run was cut short.
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
}

// ---- analyses ----------------------------------------------------------------------------

void TestAgentOrchestrator::fastAnalysis()
{
    AgentOrchestrator agent = orchestrator();
    // Given to show that it has no effect. A prompt built from it would not open with the words
    // the script looks for, and the run would be recorded as "other" instead of "fast".
    const std::optional<QString> customTemplate = QStringLiteral("EIGENE VORLAGE {{project_path}}");

    answerFromFixture(QStringLiteral("fast"));
    const ReEntryReport report = await(agent.analyze(record(), QStringLiteral("m"), customTemplate, false));
    QCOMPARE(json::encodeBytes(report),
             QByteArray(R"({"ai_note":"Schnell wieder drin.","effort_to_complete":45,"impact":60,)"
                        R"("overall_gem_score":64,"progress":55,"recency":30,"resumption_ease":75})"));
    const QString prompt = recordedArgs(QStringLiteral("fast")).value(8);
    QFile opening(QStringLiteral(TOLVAR_TEST_DATA_DIR "/prompts/fast-opening.txt"));
    QVERIFY(opening.open(QIODevice::ReadOnly));
    // The built-in opening is followed directly by the project path taken from the record.
    QVERIFY(prompt.startsWith(QString::fromUtf8(opening.readAll()) + m_project));
    QVERIFY(prompt.contains(QStringLiteral("Notizen offline synchronisieren")));
    QVERIFY(!prompt.contains(QStringLiteral("EIGENE VORLAGE")));
    QCOMPARE(events().size(), 2); // one run, no lanes

    // An unreadable card is an empty report, not an error.
    answer(QStringLiteral("fast"), QStringLiteral(R"(Karte: {"recency": "30", "impact": 60})"));
    QCOMPARE(await(agent.analyze(record(), QStringLiteral("m"), std::nullopt, false)), ReEntryReport{});

    // Standard output alone would read as a valid empty card. The exit status must still turn the
    // run into an error, this time one that reaches the caller.
    rawOutput(QStringLiteral("fast"), "{}", 1, "kaputt");
    const auto error = failureOf(agent.analyze(record(), QStringLiteral("m"), std::nullopt, false));
    QVERIFY(error);
    QCOMPARE(error->message(), QStringLiteral(R"(Agent failed: execFailed("kaputt"))"));
    // The fast analysis writes no log line of its own, neither for the unreadable card nor for the
    // failure, which it reports by throwing.
    QVERIFY(!newLogText().contains(QStringLiteral("Agent")));
}

void TestAgentOrchestrator::deepAnalysisRunsLanesAtOnce()
{
    answerAllFromFixtures();
    for (const QString &lane : kLaneNames)
        delay(lane, QStringLiteral("0.4"));
    // Vision now ends first and roadmap last, which fixes the one overlap checked below: both
    // answers contain a vision, and the later one stays.
    delay(QStringLiteral("vision"), QStringLiteral("0.2"));
    delay(QStringLiteral("roadmap"), QStringLiteral("0.7"));

    AgentOrchestrator agent = orchestrator();
    const ReEntryReport report =
        await(agent.analyze(record(), QStringLiteral("mystery"), QStringLiteral("EIGENE VORLAGE"), true));

    // Every lane started before the first one ended.
    const QStringList seen = events();
    QCOMPARE(seen.size(), 10);
    // Run one after another, the lanes would show an end as the second event. Five starts in a
    // row, each lane taking at least 0.2 seconds, prove that they overlap.
    for (int i = 0; i < 5; ++i)
        QVERIFY2(seen.at(i).startsWith(QLatin1String("start ")), qPrintable(seen.join(QLatin1Char('|'))));

    QCOMPARE(report.overallGemScore, std::optional<qint64>(72));
    QCOMPARE(report.dimensions->size(), 1);
    QCOMPARE(report.architecture->size(), 2);
    QCOMPARE(report.edges->size(), 1);
    QCOMPARE(report.roadmap->size(), 2);
    QCOMPARE(report.lastState->size(), 1);
    QCOMPARE(report.threads->first().icon, QStringLiteral("🧵"));
    QCOMPARE(report.capabilities->first().name, QStringLiteral("Fastlane (iOS-Release)"));
    // The roadmap lane finished after 0.7 seconds and replaced the text the vision lane had set
    // after 0.2.
    QCOMPARE(report.vision, std::optional<QString>(QStringLiteral("Vision aus der Roadmap-Spur.")));
    // A deep analysis leaves these five fields unset, so that it does not pretend to know what
    // none of its lanes reported.
    QVERIFY(!report.demand && !report.potential && !report.implementation && !report.marketing && !report.setupCheck);

    const QString gitLine = QStringLiteral("\n\nGit: 128 Commits, 45d stale, letzter: Offline-Modus repariert\n\n");
    for (const QString &lane : kLaneNames) {
        const QStringList args = recordedArgs(lane);
        // Nine arguments with the prompt last: run, --model and the name, then five fixed options.
        // The unknown model adds no provider option.
        QCOMPARE(args.size(), 9);
        QCOMPARE(args.at(2), QStringLiteral("mystery"));
        QCOMPARE(recordedCwd(lane), canonicalTemp());
        const QString &prompt = args.last();
        QVERIFY(prompt.startsWith(fixture(lane + QStringLiteral("-role.txt"))));
        QVERIFY(prompt.contains(QStringLiteral("Notizen offline synchronisieren")));
        QVERIFY(!prompt.contains(QStringLiteral("EIGENE VORLAGE")));
        // The architecture and capabilities lanes get no git line. The check runs both ways, so
        // one that slips into their prompts fails too.
        const bool withGit = lane == QLatin1String("vision") || lane == QLatin1String("roadmap") || lane == QLatin1String("threads");
        QCOMPARE(prompt.contains(gitLine), withGit);
        QVERIFY(prompt.endsWith(fixture(lane + QStringLiteral("-format.txt"))));
    }

    const QString log = newLogText();
    QVERIFY2(log.contains(QStringLiteral("DEBUG Agent: gathering context for ") + m_project + QLatin1Char('\n')), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("DEBUG Agent deep ") + m_project));
    // With all lanes answering, the debug lines are the only trace; the error line is kept for
    // runs in which at least one lane failed.
    QVERIFY(!log.contains(QStringLiteral("ERROR")));
}

void TestAgentOrchestrator::deepMergesInFinishingOrder_data()
{
    // The delays lie 0.25 seconds apart, enough to keep the finishing order stable despite the
    // time it takes to start and collect five processes. Smaller steps would make these rows
    // unreliable.
    QTest::addColumn<QStringList>("delays"); // vision, architecture, roadmap, threads, capabilities
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<QString>("vision");     // null: absent
    QTest::addColumn<QString>("errorLine");  // after "Agent deep PATH: "; empty: none
    const QString fromVision = QStringLiteral("Ein Notiz-Sync, der offline funktioniert.");
    const QString fromRoadmap = QStringLiteral("Vision aus der Roadmap-Spur.");
    // clang-format off
    QTest::newRow("roadmap after vision")  << QStringList{"0.1", "0.35", "0.6", "0.85", "1.1"} << QStringList{}
                                           << fromRoadmap << QString();
    QTest::newRow("roadmap before vision") << QStringList{"1.1", "0.1", "0.35", "0.6", "0.85"} << QStringList{}
                                           << fromVision << QString();
    // Threads ends third, after vision and roadmap. The kept list therefore reads vision, roadmap,
    // architecture, capabilities, which is the order of finishing (0.1, 0.35, 0.85, 1.1) and not
    // the order of the lanes.
    QTest::newRow("threads fails")         << QStringList{"0.1", "0.85", "0.35", "0.6", "1.1"} << QStringList{"threads"}
                                           << fromRoadmap << "1 lane(s) failed [threads], kept [vision, roadmap, architecture, capabilities]";
    // The delays fall from vision to capabilities, so the failed list comes out as the lane order
    // reversed.
    QTest::newRow("all fail")              << QStringList{"1.1", "0.85", "0.6", "0.35", "0.1"} << kLaneNames
                                           << QString() << "5 lane(s) failed [capabilities, threads, roadmap, architecture, vision], kept []";
    // clang-format on
}

void TestAgentOrchestrator::deepMergesInFinishingOrder()
{
    QFETCH(QStringList, delays);
    QFETCH(QStringList, failing);
    QFETCH(QString, vision);
    QFETCH(QString, errorLine);
    answerAllFromFixtures();
    for (qsizetype i = 0; i < kLaneNames.size(); ++i)
        delay(kLaneNames.at(i), delays.at(i));
    // A failing run fails its lane even when its output would read well.
    for (const QString &lane : failing)
        rawOutput(lane, fixture(QStringLiteral("answers/") + lane + QStringLiteral(".txt")).toUtf8(), 1, "kaputt");

    AgentOrchestrator agent = orchestrator();
    const ReEntryReport report = await(agent.analyze(record(), QStringLiteral("m"), std::nullopt, true));

    QCOMPARE(report.vision, vision.isNull() ? std::nullopt : std::optional<QString>(vision));
    // The last state and the threads both come from the threads lane alone, so they are present or
    // absent together.
    QCOMPARE(report.lastState.has_value(), !failing.contains(QStringLiteral("threads")));
    QCOMPARE(report.threads.has_value(), !failing.contains(QStringLiteral("threads")));
    // When no lane succeeds, the result is an empty report and still not an exception; the log
    // line is where the failures show.
    if (failing.size() == kLaneNames.size())
        QCOMPARE(report, ReEntryReport{});

    const QString log = newLogText();
    if (errorLine.isEmpty()) {
        QVERIFY2(!log.contains(QStringLiteral("ERROR")), qPrintable(log));
    } else {
        const QString line = QStringLiteral("ERROR Agent deep ") + m_project + QStringLiteral(": ") + errorLine + QLatin1Char('\n');
        // On a mismatch the real finishing order is printed along with the log, which tells a
        // timing problem on a loaded machine from a wrong log line.
        QVERIFY2(log.contains(line), qPrintable(log + QStringLiteral("\nfinished: ") + finishOrder().join(QLatin1Char(','))));
    }
}

void TestAgentOrchestrator::deepUnreadableAnswers_data()
{
    QTest::addColumn<QString>("lane");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("note"); // the report's ai_note
    QTest::addColumn<bool>("architecture");
    // One user-perceived character of two code units: the cut counts characters.
    const QString umlaut = QStringLiteral("u\u0308");
    const QString fromVision = QStringLiteral("Der Kern steht — es fehlt nur der letzte Schliff.");
    // clang-format off
    QTest::newRow("vision not JSON")        << "vision" << umlaut.repeated(250)          << umlaut.repeated(200)  << true;
    // An empty answer still sets the note, to an empty text, instead of leaving it absent.
    QTest::newRow("vision empty")           << "vision" << ""                            << ""                    << true;
    QTest::newRow("vision braces, no JSON") << "vision" << "Text {kaputt} mehr"          << "Text {kaputt} mehr"  << true;
    // Valid JSON with a mistyped score is as unreadable as prose, so the raw text itself becomes
    // the note.
    QTest::newRow("vision mistyped")        << "vision" << R"({"overall_gem_score": "72"})" << R"({"overall_gem_score": "72"})" << true;
    // Only the vision lane falls back to its raw text. Here the note is still the one from the
    // vision fixture, and the architecture fields are just missing.
    QTest::newRow("architecture not JSON")  << "architecture" << "Keine Architektur erkennbar." << fromVision     << false;
    // clang-format on
}

void TestAgentOrchestrator::deepUnreadableAnswers()
{
    QFETCH(QString, lane);
    QFETCH(QString, answer);
    QFETCH(QString, note);
    QFETCH(bool, architecture);
    answerAllFromFixtures();
    // The fetched variable of the same name hides the member function, so the call needs the
    // explicit this.
    this->answer(lane, answer);

    AgentOrchestrator agent = orchestrator();
    const ReEntryReport report = await(agent.analyze(record(), QStringLiteral("m"), std::nullopt, true));
    QCOMPARE(report.aiNote, std::optional<QString>(note));
    // The score comes from the vision lane, so it is lost when that answer cannot be read, while
    // the raw note takes its place.
    QCOMPARE(report.overallGemScore.has_value(), lane != QLatin1String("vision"));
    QCOMPARE(report.architecture.has_value(), architecture);
    QCOMPARE(report.stack.has_value(), architecture);
    QCOMPARE(report.history.has_value(), architecture);
    QVERIFY(report.roadmap && report.threads && report.capabilities);
    // An unreadable answer is not a failed lane: the tool ran and exited with 0, so there is no
    // error line.
    QVERIFY(!newLogText().contains(QStringLiteral("ERROR")));
}

void TestAgentOrchestrator::singleLaneOperations()
{
    AgentOrchestrator agent = orchestrator();

    answerFromFixture(QStringLiteral("capabilities"));
    const QList<Capability> found = await(agent.capabilities(m_project, QStringLiteral("m")));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().tags, (QStringList{QStringLiteral("fastlane"), QStringLiteral("ios")}));
    const QString capabilityPrompt = recordedArgs(QStringLiteral("capabilities")).value(8);
    QVERIFY(capabilityPrompt.contains(QStringLiteral("Notizen offline synchronisieren")));
    // Like the capabilities lane of a deep run, the single operation leaves out the git line, even
    // though the folder is a repository.
    QVERIFY(!capabilityPrompt.contains(QStringLiteral("Git: ")));

    // A readable answer without capabilities and an unreadable one both give an empty list, so a
    // caller cannot tell them apart. A failed run throws instead.
    answer(QStringLiteral("capabilities"), QStringLiteral(R"({"vision": "nur das"})"));
    QCOMPARE(await(agent.capabilities(m_project, QStringLiteral("m"))), QList<Capability>{});
    answer(QStringLiteral("capabilities"), QStringLiteral("Nichts gefunden."));
    QCOMPARE(await(agent.capabilities(m_project, QStringLiteral("m"))), QList<Capability>{});

    answerFromFixture(QStringLiteral("demand"));
    const auto verdict = await(agent.demandVerdict(m_project, QStringLiteral("m")));
    QVERIFY(verdict);
    QCOMPARE(verdict->demandScore, 55);
    QCOMPARE(verdict->verdict, QStringLiteral("park"));
    // The demand lane has no name of its own, yet the script knows it by its opening words and
    // records it as "demand".
    const QString demandPrompt = recordedArgs(QStringLiteral("demand")).value(8);
    QVERIFY(demandPrompt.startsWith(fixture(QStringLiteral("demand-role.txt")) + QStringLiteral("\n\n")));
    QVERIFY(demandPrompt.endsWith(QStringLiteral("\n\n") + fixture(QStringLiteral("demand-format.txt"))));

    answer(QStringLiteral("demand"), QStringLiteral("Kein Urteil möglich."));
    // No verdict means an answer was given but could not be read. The run that follows exits with
    // 2 and is reported as an error, so the two cases stay distinct.
    QCOMPARE(await(agent.demandVerdict(m_project, QStringLiteral("m"))), std::nullopt);
    rawOutput(QStringLiteral("demand"), QByteArray(), 2, "kein Login");
    const auto error = failureOf(agent.demandVerdict(m_project, QStringLiteral("m")));
    QVERIFY(error);
    QCOMPARE(error->payload(), QStringLiteral("kein Login"));

    // The script creates this folder at each start. With it gone, its continued absence after the
    // next call shows that the tool was not started at all.
    QDir(fake(QStringLiteral("runs"))).removeRecursively();
    QCOMPARE(await(agent.implementationAudit(m_project, QStringLiteral("m"))), std::nullopt);
    QVERIFY(!QFileInfo::exists(fake(QStringLiteral("runs"))));

    QVERIFY(!newLogText().contains(QStringLiteral("Agent")));
}

void TestAgentOrchestrator::probeAnalyze()
{
    // The probe takes the record as a file path, so the same JSON the other tests pass in memory
    // is written out first.
    const QString recordFile = m_home->writeFile(QStringLiteral("record.json"), record());
    answerAllFromFixtures();
    const QStringList common{QStringLiteral("orchestrator"), QStringLiteral("analyze"), QStringLiteral("--jcode"), m_jcode,
                             QStringLiteral("--model"), QStringLiteral("m")};

    const auto deep = testing::runProbe(common + QStringList{QStringLiteral("--deep"), recordFile});
    QCOMPARE(deep.exitCode, 0);
    const auto report = json::decodeBytes<ReEntryReport>(deep.out.trimmed());
    QVERIFY(report);
    QCOMPARE(report->overallGemScore, std::optional<qint64>(72));
    // Decoding and encoding again must give the same bytes, so the probe prints the report in the
    // form the shared encoder produces, with nothing before or after it but blank space.
    QCOMPARE(json::encodeBytes(*report), deep.out.trimmed());

    rawOutput(QStringLiteral("fast"), QByteArray(), 1, "kaputt");
    const auto fast = testing::runProbe(common + QStringList{recordFile});
    // Exit code 1 stands for an analysis that failed, with the error's message on standard error.
    QCOMPARE(fast.exitCode, 1);
    QCOMPARE(fast.err.trimmed(), QByteArray(R"(Agent failed: execFailed("kaputt"))"));

    // Without a tool, a model or a record file there is nothing to run, and the probe answers with
    // 2, which keeps wrong usage apart from a failed analysis.
    QCOMPARE(testing::runProbe({QStringLiteral("orchestrator"), QStringLiteral("analyze")}).exitCode, 2);
}

// Supplies main() with a QCoreApplication, which is enough for the event loop that processes and
// timers need, and works without a display. The moc output is included below because the Q_OBJECT
// class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestAgentOrchestrator)
#include "TestAgentOrchestrator.moc"
