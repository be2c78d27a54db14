/*
 * Drives the JSON repair code with damaged or chatty answers and compares what it recovers with
 * exact expected text. Most cases are table rows: a data function supplies input and expectation,
 * and its partner decodes the input, renders the result as compact JSON or "none", and compares.
 * Reports pass through several stages, from parsing the whole text to rescuing single values,
 * while the other record kinds take a plainer path without that rescue. Further tests check the
 * log output, parallel use, 64-bit limits, the size cap and the same repair run through the probe
 * program.
 */
#include <QTest>

#include <QFile>
#include <QJsonDocument>

#include <limits>
#include <QtConcurrent/QtConcurrentRun>

#include "Models/AnalysisRecords.h"
#include "Models/TolvarData.h"
#include "ProbeRunner.h"
#include "Services/Agents/JSONRepair.h"
#include "Services/Core/TolvarLogger.h"
#include "TempHome.h"

using namespace tolvar;

namespace {

// Cannot clash with a decoded record, because an encoded record starts with a brace.
const QString kNone = QStringLiteral("none");

// The decoded record as compact JSON with sorted keys, or "none".
template<typename T>
QString shown(const std::optional<T> &record)
{
    // Comparing text instead of records also pins which keys are absent: an unset field does not
    // appear at all, so a row fails if a value turns up unexpectedly. Expected strings must list
    // their keys in sorted order.
    return record ? QString::fromUtf8(json::compactText(json::encode(*record))) : kNone;
}

// Turns a kind name from a data row into a template argument, since a test table can carry strings
// but not types. A new record kind needs a branch here before rows can use it.
QString decodedAs(const QString &kind, const QString &answer)
{
    if (kind == QLatin1String("demand"))
        return shown(JSONRepair::decode<DemandVerdict>(answer));
    if (kind == QLatin1String("implementation"))
        return shown(JSONRepair::decode<ImplementationAudit>(answer));
    if (kind == QLatin1String("potential"))
        return shown(JSONRepair::decode<PotentialAssessment>(answer));
    if (kind == QLatin1String("marketing"))
        return shown(JSONRepair::decode<MarketingStrategy>(answer));
    if (kind == QLatin1String("setup"))
        return shown(JSONRepair::decode<SetupCheck>(answer));
    // Ends the process, so a misspelt kind in a row cannot pass as "none". It does not return,
    // which is why no value follows.
    qFatal("unknown kind");
}

// Keeps umlauts and emoji in the literals intact by decoding them explicitly as UTF-8.
QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// Qt Test runs the private slots in declaration order and pairs each test with the slot of the
// same name plus "_data". Tests that look at the log compare it with an earlier snapshot, so lines
// written by previous tests do not disturb them.
class TestJSONRepair : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void decodesReport_data();
    void decodesReport();
    void balancedObjects_data();
    void balancedObjects();
    void extractsFencedBlock_data();
    void extractsFencedBlock();
    void decodesAnalysisRecords_data();
    void decodesAnalysisRecords();
    void logsOnlyTheRescue();
    void hostileNumbersReadBack_data();
    void hostileNumbersReadBack();
    void answersBeyondTheCapAreNotRead();
    void decodesOnManyThreads();
    void probeRepair();

private:
    QByteArray logContent() const;
    // Created in initTestCase and held as a member so that it lasts for all tests, not just for
    // the setup function.
    std::unique_ptr<testing::TempHome> m_home;
};

void TestJSONRepair::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
}

// Flushes first so that lines still waiting in the logger reach the file before it is read. A file
// that cannot be opened gives an empty array, which serves as a valid "before" snapshot of size 0.
QByteArray TestJSONRepair::logContent() const
{
    TolvarLogger::flush();
    QFile f(TolvarLogger::filePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Rows are grouped by the stage expected to produce the result. A row that reaches a later stage
// also shows that the earlier ones turned its input down.
void TestJSONRepair::decodesReport_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected"); // compact sorted JSON, or "none"

    // Step 1: the whole text.
    QTest::newRow("clean object unchanged")
        << s(R"({"overall_gem_score": 64, "vision": "Notizen überall", "accent": "#bf5af2"})")
        << s(R"({"accent":"#bf5af2","overall_gem_score":64,"vision":"Notizen überall"})");
    // The list counts by being present, even with no entries. A lone ai_note does not, as the
    // unfenced note-only row further down shows.
    QTest::newRow("present empty list is substantial") << s(R"({"threads": [], "ai_note": "x"})")
                                                       << s(R"({"ai_note":"x","threads":[]})");
    // Covers sign, leading zeros and letter case: "+42" becomes 42, "007" becomes 7 and "TRUE"
    // becomes true. The same conversion has to reach into the nested lists and the demand object.
    QTest::newRow("quoted scores, flags and nested v normalised") << s(R"({
        "overall_gem_score": "+42", "recency": "-3", "progress": "007",
        "score_breakdown": [{"k": "Doku", "v": "80", "c": "#fff"}],
        "last_state": [{"msg": "m", "meta": "x", "wip": "TRUE"}, {"msg": "n", "meta": "y", "wip": "False"}],
        "roadmap": [{"t": "a", "d": "b", "tag": "NEXT", "next": "true"}],
        "demand": {"demand_score": "61", "audience": "a", "riskiest_assumption": "r",
                   "cheapest_proof_step": "c", "verdict": "park"},
        "dimensions": [{"k": "tests", "l": "Tests", "v": "12", "g": "keine Suite"}]})")
        << s(R"({"demand":{"audience":"a","cheapest_proof_step":"c","demand_score":61,"riskiest_assumption":"r","verdict":"park"},)"
             R"("dimensions":[{"g":"keine Suite","k":"tests","l":"Tests","v":12}],)"
             R"("last_state":[{"meta":"x","msg":"m","wip":true},{"meta":"y","msg":"n","wip":false}],)"
             R"("overall_gem_score":42,"progress":7,"recency":-3,)"
             R"("roadmap":[{"d":"b","next":true,"t":"a","tag":"NEXT"}],)"
             R"("score_breakdown":[{"c":"#fff","k":"Doku","v":80}]})");
    // Conversion depends on the key, not on how the value looks. Turning every numeric string into
    // a number would break text fields, here "42" as a history entry and in the next row as
    // ai_note.
    QTest::newRow("quoted number in a list stays text")
        << s(R"({"vision": "v", "history": ["42", "Neustart 2023"]})")
        << s(R"({"history":["42","Neustart 2023"],"vision":"v"})");
    QTest::newRow("quoted number under another key stays text")
        << s(R"({"vision": "v", "ai_note": "42"})") << s(R"({"ai_note":"42","vision":"v"})");

    // Step 2: balanced objects in prose.
    QTest::newRow("prose around object with quoted score")
        << s("Hier ist meine Analyse:\n{\"overall_gem_score\": \"72\", \"vision\": \"Ein Werkzeug\"}\nViel Erfolg!")
        << s(R"({"overall_gem_score":72,"vision":"Ein Werkzeug"})");
    // JSON forbids raw control characters inside strings, so parsing the whole text fails although
    // the braces match. The object scan escapes them, and the line break and tab survive in the
    // decoded value.
    QTest::newRow("raw line break inside a string")
        << s("{\"vision\": \"Erste Zeile\nzweite\tZeile\", \"overall_gem_score\": 50}")
        << s(R"({"overall_gem_score":50,"vision":"Erste Zeile\nzweite\tZeile"})");
    QTest::newRow("raw CR LF inside a string")
        << s("Antwort:\r\n{\"vision\": \"A\r\nB\"}\r\n") << s(R"({"vision":"A\r\nB"})");
    // The first object decodes but holds only a note. Stopping at the first success would lose the
    // score and vision that follow.
    QTest::newRow("second object substantial, first only a note")
        << s(R"(Vorab {"ai_note": "nur Notiz"} und dann {"overall_gem_score": 90, "vision": "Groß"})")
        << s(R"({"overall_gem_score":90,"vision":"Groß"})");
    // "viel" is no number, so it stays text and the first object is refused as a whole. Its vision
    // is not merged into the result; the second object stands alone.
    QTest::newRow("first object fails to decode, second taken")
        << s(R"({"overall_gem_score": "viel", "vision": "a"} {"overall_gem_score": 12})")
        << s(R"({"overall_gem_score":12})");
    // The vision ends in an escaped backslash, so the quote after it really closes the string.
    // Reading that quote as escaped would leave the scan inside the string and hide the closing
    // brace.
    QTest::newRow("braces and escaped quotes inside strings")
        << s(R"(Text {"vision": "a } b { \"c\" \\", "threads": [{"icon": "🚀", "c": "#123456", "t": "T", "s": "x.cpp"}]} Ende)")
        << s(R"({"threads":[{"c":"#123456","icon":"🚀","s":"x.cpp","t":"T"}],"vision":"a } b { \"c\" \\"})");
    QTest::newRow("top level array, object inside taken")
        << s(R"([{"vision": "im Array"}])") << s(R"({"vision":"im Array"})");

    // Step 3: the fenced block, accepted even when not substantial.
    QTest::newRow("json fence with only a note")
        << s("Ergebnis:\n```json\n{\"ai_note\": \"Weiter so\"}\n```\nFertig.") << s(R"({"ai_note":"Weiter so"})");
    // The counterpart of the fence row above: the same note is accepted inside a fence but not in
    // loose prose, and ai_note alone gives the rescue nothing to return.
    QTest::newRow("note only, no fence, nothing to rescue") << s(R"(Antwort: {"ai_note": "Weiter so"})") << kNone;
    QTest::newRow("empty json fence fails") << s("```json```") << kNone;

    // Step 4: the rescue of a document too corrupt to parse.
    QTest::newRow("cut off inside the vision")
        << s("{\"overall_gem_score\": 72, \"recency\":\n 40, \"vision\": \"Ein Projekt, das") << s(R"({"overall_gem_score":72,"recency":40})");
    // Digits are read up to the first other character, so 85.5 gives 85 without rounding. The
    // quoted "85.5" below yields no score at all.
    QTest::newRow("fractional score rescued up to the dot")
        << s(R"({"overall_gem_score": 85.5, "ai_note": "gut", "architecture": [)")
        << s(R"({"ai_note":"gut","overall_gem_score":85})");
    QTest::newRow("rescued text unescapes quote pairs and n")
        << s(R"({"vision": "Er sagt \"Hallo\"\nund geht", "accent": "#abcdef", "roadmap": [{"t": )")
        << s(R"({"accent":"#abcdef","vision":"Er sagt \"Hallo\"\nund geht"})");
    // The escaped quote sits directly before the real closing one. Both must be told apart, or the
    // text would lose its last character or run on into the next key.
    QTest::newRow("rescued text keeps a closing escaped quote")
        << s(R"({"vision": "Motto \"Weiter\"", "stack": [)") << s(R"({"vision":"Motto \"Weiter\""})");
    // The number is taken as text because the field holds text: 2 comes out as "2".
    QTest::newRow("rescued bare integer under a text key")
        << s(R"({"overall_gem_score": 3, "re_entry_effort": 2, "threads": [)")
        << s(R"({"overall_gem_score":3,"re_entry_effort":"2"})");
    QTest::newRow("quoted fraction fails, vision rescued")
        << s(R"({"overall_gem_score": "85.5", "vision": "v"})") << s(R"({"vision":"v"})");
    // The value has 20 digits, while the largest signed 64-bit number has 19. The score is dropped
    // rather than clamped or wrapped, and the vision is still kept.
    QTest::newRow("score too long for 64 bits left out")
        << s(R"({"overall_gem_score": 99999999999999999999, "vision": "v", "x": )") << s(R"({"vision":"v"})");

    // Rejected.
    QTest::newRow("wip word other than true/false fails")
        << s(R"({"roadmap": [{"t": "a", "d": "b", "tag": "NEXT", "next": "ja"}]})") << kNone;
    // Only an exact number in quotes is converted; the leading space is enough to leave it as
    // text, which the integer field then refuses.
    QTest::newRow("score with spaces stays text and fails") << s(R"({"overall_gem_score": " 72"})") << kNone;
    QTest::newRow("quoted score beyond 64 bits fails") << s(R"({"overall_gem_score": "9223372036854775808"})") << kNone;
    // The object never closes, so only the rescue is left, and it expects the colon directly after
    // the key's closing quote.
    QTest::newRow("space before colon defeats the rescue") << s(R"({"overall_gem_score" : 72, "vision)") << kNone;
    QTest::newRow("plain prose") << s("Ich konnte das Projekt nicht lesen.") << kNone;
    QTest::newRow("empty answer") << QString() << kNone;
}

void TestJSONRepair::decodesReport()
{
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    QCOMPARE(shown(JSONRepair::decodeReport(answer)), expected);
}

void TestJSONRepair::balancedObjects_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("objects");
    // The stray closing brace between the objects lies outside any object and must not push the
    // nesting depth below zero, or the second object would be missed.
    QTest::newRow("nested, text between skipped")
        << s(R"(a {"x": {"y": 1}} b } {"z": []} c)") << QStringList{s(R"({"x": {"y": 1}})"), s(R"({"z": []})")};
    // The inner object is complete but nested in one that never closes. Only outermost objects are
    // reported, so it is dropped too.
    QTest::newRow("open object at the end dropped") << s(R"({"a": 1} {"b": {"c": 2})") << QStringList{s(R"({"a": 1})")};
    // Line breaks between tokens are legal JSON and stay raw, while CR, LF and tab inside the
    // string become two-character escapes.
    QTest::newRow("line breaks escaped only inside strings")
        << s("{\n\"a\": \"1\r\n2\t3\"\n}") << QStringList{s("{\n\"a\": \"1\\r\\n2\\t3\"\n}")};
    QTest::newRow("escaped quote keeps the string open")
        << s(R"({"a": "x\"}"} rest)") << QStringList{s(R"({"a": "x\"}"})")};
    // The character after a backslash is copied untouched, even a raw line break, so no second
    // backslash is added.
    QTest::newRow("escaped raw line break kept as is") << s("{\"a\": \"x\\\ny\"}") << QStringList{s("{\"a\": \"x\\\ny\"}")};
    QTest::newRow("backslash outside a string copied")
        << s(R"({\ "a": 1})") << QStringList{s(R"({\ "a": 1})")};
    // The emoji takes two UTF-16 units in a QString, and both must arrive in order.
    QTest::newRow("emoji copied whole") << s("{\"i\": \"😀\"}") << QStringList{s("{\"i\": \"😀\"}")};
    QTest::newRow("no object") << s("nur Text }") << QStringList{};
}

void TestJSONRepair::balancedObjects()
{
    QFETCH(QString, text);
    QFETCH(QStringList, objects);
    QCOMPARE(JSONRepair::allBalancedObjects(text), objects);
}

void TestJSONRepair::extractsFencedBlock_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("inner"); // "none" for no result
    QTest::newRow("json fence") << s("Text\n```json\n{\"a\": 1}\n```\nmehr") << s("\n{\"a\": 1}\n");
    // The marked fence wins although the shell block comes first; taking the first pair would
    // return "sh" and the command.
    QTest::newRow("json fence preferred over an earlier bare pair")
        << s("```sh\nls\n``` und ```json {\"a\":1} ```") << s("{\"a\":1}");
    QTest::newRow("bare fence pair") << s("```\n {} \n```") << s("\n {} \n");
    // Trimming stops at a line break, so the tab before it stays while the space after it goes.
    QTest::newRow("spaces and tabs trimmed, line breaks kept") << s("``` \t{}\t\n ```") << s("{}\t\n");
    // Without a closing fence the json marker is given up, and the first plain pair is used
    // instead of reporting nothing.
    QTest::newRow("unclosed json fence, bare pair before it") << s("```wort``` dann ```json {") << s("wort");
    QTest::newRow("upper-case JSON is a bare fence") << s("```JSON {} ```") << s("JSON {}");
    // An empty block is still a result, distinct from the "none" of the next row. Decoding it is
    // what fails, as the report table shows.
    QTest::newRow("json fence closed at once") << s("```json```") << QString();
    QTest::newRow("one fence only") << s("```json {\"a\": 1}") << kNone;
    QTest::newRow("no fence") << s("{\"a\": 1}") << kNone;
}

void TestJSONRepair::extractsFencedBlock()
{
    QFETCH(QString, text);
    QFETCH(QString, inner);
    QCOMPARE(JSONRepair::extractJSON(text).value_or(kNone), inner);
}

void TestJSONRepair::decodesAnalysisRecords_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected");

    // Complete verdict reused by the rows below, so that each differs from the accepted case in
    // one respect only.
    const QString demand = s(R"({"demand_score": 55, "audience": "Teams", "riskiest_assumption": "Zahlen",)"
                             R"( "cheapest_proof_step": "Landingpage", "verdict": "park"})");
    const QString demandOut = s(R"({"audience":"Teams","cheapest_proof_step":"Landingpage","demand_score":55,)"
                                R"("riskiest_assumption":"Zahlen","verdict":"park"})");
    QTest::newRow("demand whole") << s("demand") << demand << demandOut;
    // The stray object is well-formed but lacks the required keys, so its decoding fails and the
    // search moves on to the next object.
    QTest::newRow("demand in prose after a stray object")
        << s("demand") << s("Vorab {\"hinweis\": 1}, dann:\n") + demand + s("\nEnde") << demandOut;
    // Quoted scores are converted for reports only, including the demand object nested in one. The
    // same field decoded on its own must be a real number.
    QTest::newRow("demand with quoted score is not normalised")
        << s("demand") << QString(demand).replace(QStringLiteral("55"), QStringLiteral("\"55\"")) << kNone;
    QTest::newRow("demand missing a required key") << s("demand") << s(R"({"demand_score": 55})") << kNone;
    QTest::newRow("audit with raw line break in a gap")
        << s("implementation")
        << s("```json\n{\"dimensions\": [{\"k\": \"slop\", \"l\": \"AI-Slop\", \"v\": 70, \"g\": \"zu\nviel\"}],"
             " \"befunde\": [\"main.cpp: 900 Zeilen\"]}\n```")
        << s(R"({"befunde":["main.cpp: 900 Zeilen"],"dimensions":[{"g":"zu\nviel","k":"slop","l":"AI-Slop","v":70}]})");
    // Unlike a cut-off report, a cut-off audit gives nothing, because this path has no scalar
    // rescue.
    QTest::newRow("audit cut off") << s("implementation") << s(R"({"dimensions": [{"k": "slop", "l": "AI-Slop", "v": 70)")
                                   << kNone;
    // The brace in "{ok?" is never closed, so the balanced scan treats everything after it as
    // nested and finds no complete object. Only the fenced block can deliver this answer.
    QTest::newRow("setup check in a fence with prose braces")
        << s("setup") << s("Ergebnis {ok?\n```json\n{\"status\": \"red\", \"summary\": \"Build bricht\"}\n```")
        << s(R"({"status":"red","summary":"Build bricht"})");
    // Three empty lists are enough here; the test for substance that reports undergo does not
    // apply.
    QTest::newRow("potential with empty groups")
        << s("potential") << s(R"(Bewertung: {"idee": [], "problem": [], "business": []})")
        << s(R"({"business":[],"idee":[],"problem":[]})");
    QTest::newRow("marketing")
        << s("marketing")
        << s(R"({"positionierung": "P", "kanaele": [{"name": "HN", "warum": "Devs", "erster_schritt": "Post"}],)"
             R"( "launch_plan": ["a"], "tagline": "T", "launch_copy": "C"})")
        << s(R"({"kanaele":[{"erster_schritt":"Post","name":"HN","warum":"Devs"}],"launch_copy":"C",)"
             R"("launch_plan":["a"],"positionierung":"P","tagline":"T"})");
}

void TestJSONRepair::decodesAnalysisRecords()
{
    QFETCH(QString, kind);
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    QCOMPARE(decodedAs(kind, answer), expected);
}

void TestJSONRepair::logsOnlyTheRescue()
{
    // Raw strings stay out of the test macros: moc cannot read them there.
    const QString clean = s(R"({"overall_gem_score": 72, "vision": "v"})");
    const QString cutOff = s(R"({"overall_gem_score": 72, "vision": "abgeschn)");
    const QString visionOnly = s(R"("vision": "nur Vision")");

    // Neither a failed decode nor a clean one may write to the log, so its content has to stay
    // byte for byte the same.
    const QByteArray before = logContent();
    QVERIFY(!JSONRepair::decodeReport(s("kein JSON")));
    QVERIFY(JSONRepair::decodeReport(clean));
    QCOMPARE(logContent(), before);

    QVERIFY(JSONRepair::decodeReport(cutOff));
    // Calls the rescue directly on a fragment without braces. With no score found, the log line
    // shows -1 in its place.
    QVERIFY(JSONRepair::rescueScalars(visionOnly));
    const QList<QByteArray> lines = logContent().mid(before.size()).split('\n');
    // Two lines, each ending in a line break, split into three parts with an empty last one. A
    // third message would raise the count.
    QCOMPARE(lines.size(), 3);
    // Only the end of the line is compared, since the part before the level varies. The hex
    // escapes spell the dash in UTF-8, and the space after them ends the last escape.
    QVERIFY2(lines.at(0).endsWith(
                 "] WARN JSONRepair: Dokument korrupt \xE2\x80\x94 Skalare gerettet (Score 72), Deep-Felder teilweise verloren"),
             lines.at(0).constData());
    QVERIFY2(lines.at(1).endsWith(
                 "] WARN JSONRepair: Dokument korrupt \xE2\x80\x94 Skalare gerettet (Score -1), Deep-Felder teilweise verloren"),
             lines.at(1).constData());
    QCOMPARE(lines.at(2), QByteArray());
}

void TestJSONRepair::decodesOnManyThreads()
{
    // Needs both the string escaping and the conversion of quoted values, while the cut text below
    // goes through the rescue, which also writes to the log. Together they run those paths side by
    // side.
    const QString answer = s("Text {\"overall_gem_score\": \"7\", \"vision\": \"a\nb\", \"last_state\": "
                             "[{\"msg\": \"m\", \"meta\": \"x\", \"wip\": \"true\"}]} Ende");
    const auto expected = JSONRepair::decodeReport(answer);
    QVERIFY(expected);
    const QString cut = s(R"({"overall_gem_score": 3, "recency": 5, "vision": "x)");
    QList<QFuture<bool>> runs;
    for (int t = 0; t < 8; ++t) {
        // Each task owns copies of its inputs and reports through its return value, because
        // QVERIFY leaves its function with a plain return that does not fit a lambda returning
        // bool.
        runs << QtConcurrent::run([answer, expected, cut] {
            for (int i = 0; i < 100; ++i) {
                if (JSONRepair::decodeReport(answer) != expected)
                    return false;
                if (JSONRepair::rescueScalars(cut).value_or(ReEntryReport{}).recency != 5)
                    return false;
            }
            return true;
        });
    }
    // Asking for the result blocks until that task has finished.
    for (auto &run : runs)
        QVERIFY(run.result());
}

// Checks the probe's contract: a decoded record is printed as compact JSON plus a line break, an
// undecodable answer prints "none" yet still exits with 0, and only an unknown kind exits with 2.
void TestJSONRepair::probeRepair()
{
    const auto report = testing::runProbe({QStringLiteral("repair"), QStringLiteral("report")},
                                          "Gerne!\n```json\n{\"overall_gem_score\": \"88\", \"vision\": \"V\"}\n```");
    QCOMPARE(report.exitCode, 0);
    QCOMPARE(report.out, QByteArray("{\"overall_gem_score\":88,\"vision\":\"V\"}\n"));

    const auto capabilities = testing::runProbe(
        {QStringLiteral("repair"), QStringLiteral("capabilities")},
        R"(Gefunden: {"capabilities": [{"name": "Release", "detail": "CI", "tags": ["ci"]}]})");
    QCOMPARE(capabilities.exitCode, 0);
    // The line break is a separate ordinary literal, since inside the raw string it would stay a
    // backslash and an n.
    const QByteArray capabilitiesOut = R"({"capabilities":[{"detail":"CI","name":"Release","tags":["ci"]}]})" "\n";
    QCOMPARE(capabilities.out, capabilitiesOut);

    const auto none = testing::runProbe({QStringLiteral("repair"), QStringLiteral("demand")}, R"({"demand_score": "5"})");
    QCOMPARE(none.exitCode, 0);
    QCOMPARE(none.out, QByteArray("none\n"));

    QCOMPARE(testing::runProbe({QStringLiteral("repair"), QStringLiteral("unbekannt")}).exitCode, 2);
}

void TestJSONRepair::hostileNumbersReadBack_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("decoded");
    // Works as a marker because no row expects a negative impact to be decoded.
    QTest::addColumn<qint64>("impact"); // -1: absent
    // clang-format off
    QTest::newRow("int64 max")          << QByteArray(R"({"vision":"V","impact":9223372036854775807})") << true << std::numeric_limits<qint64>::max();
    // Catches any detour through double: near this size doubles are 1024 apart, so 2^63 - 512
    // would round up to 2^63 and fall out of range.
    QTest::newRow("2^63 - 512")         << QByteArray(R"({"vision":"V","impact":9223372036854775296})") << true << 9223372036854775296LL;
    QTest::newRow("quoted int64 max")   << QByteArray(R"({"vision":"V","impact":"9223372036854775807"})") << true << std::numeric_limits<qint64>::max();
    // Out of range: the object is refused, the rescue keeps the text.
    QTest::newRow("2^63")               << QByteArray(R"({"vision":"V","impact":9223372036854775808})") << true << -1LL;
    QTest::newRow("below int64 min")    << QByteArray(R"({"vision":"V","impact":-9223372036854775809})") << true << -1LL;
    QTest::newRow("quoted beyond")      << QByteArray(R"({"vision":"V","impact":"-9223372036854775809"})") << true << -1LL;
    // The number is refused as in the rows above, but there is no vision to fall back on, so the
    // whole result is absent.
    QTest::newRow("nothing to rescue")  << QByteArray(R"({"impact":-9223372036854775809})") << false << -1LL;
    // clang-format on
}

void TestJSONRepair::hostileNumbersReadBack()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, decoded);
    QFETCH(qint64, impact);
    const auto report = JSONRepair::decodeReport(QString::fromUtf8(answer));
    QCOMPARE(report.has_value(), decoded);
    // For the row that expects no report the check above was the whole test, and going on would
    // read an empty optional.
    if (!report)
        return;
    QCOMPARE(report->impact, impact < 0 ? std::optional<qint64>() : std::optional<qint64>(impact));
    QCOMPARE(report->vision, std::optional<QString>(QStringLiteral("V")));
    // What the repair gives is what a record holding it reads back.
    TolvarData record;
    record.projectPath = QStringLiteral("/p");
    record.report = *report;
    const auto readBack = json::decodeBytes<TolvarData>(json::encodeBytes(record, QJsonDocument::Indented));
    // The first half guards the second: a failed read must not be dereferenced. Equality covers
    // the whole record, not just the impact.
    QVERIFY(readBack && *readBack == record);
}

void TestJSONRepair::answersBeyondTheCapAreNotRead()
{
    const QString head = QStringLiteral(R"({"vision":"V","ai_note":")");
    const QString tail = QStringLiteral(R"("})");
    // Head and tail are plain ASCII, so their character counts equal their bytes: 25 and 2,
    // leaving 33554405 fill characters. The text then has exactly 33554432 bytes and must still be
    // accepted.
    const qsizetype fill = 32 * 1024 * 1024 - head.size() - tail.size();
    QVERIFY(JSONRepair::decodeReport(head + QString(fill, QLatin1Char('n')) + tail));
    // One byte more, counted in UTF-8: "ä" is two.
    const QString overCap = head + QString(fill - 1, QLatin1Char('n')) + QStringLiteral("ä") + tail;
    const QByteArray before = logContent();
    QVERIFY(!JSONRepair::decodeReport(overCap));
    QVERIFY(logContent().mid(before.size()).contains("WARN JSONRepair: Antwort über 33554432 Bytes — nicht gelesen\n"));

    // The plain path is bounded the same: only the padding differs.
    const QString verdict = QStringLiteral(
        R"({"demand_score":5,"audience":"a","riskiest_assumption":"r","cheapest_proof_step":"c","verdict":"park")");
    QVERIFY(JSONRepair::decode<DemandVerdict>(verdict + QString(1024, QLatin1Char(' ')) + QStringLiteral("}")));
    QVERIFY(!JSONRepair::decode<DemandVerdict>(verdict + QString(32 * 1024 * 1024, QLatin1Char(' ')) + QStringLiteral("}")));
}

// Builds a main function around QCoreApplication, so the tests need no display. The moc include
// after it is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestJSONRepair)
#include "TestJSONRepair.moc"
