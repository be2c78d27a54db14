/*
 * Checks how the project record, its report and the analysis records pass through JSON. The main
 * test is one large table: each row names a record type, gives an input and states the text
 * expected after decoding and encoding again, or that decoding must fail. Inputs are brought to
 * one canonical form before comparing, so key order and spacing in the fixtures do not matter.
 * Further tests build records in memory to check time formatting, the choice of scan stamp by
 * tier, and stamp equality.
 */
#include <QTest>

#include <functional>

#include "Models/AnalysisRecords.h"
#include "Models/ReEntryReport.h"
#include "Models/TolvarData.h"
#include "Models/TolvarScore.h"
#include "TempHome.h"

using namespace tolvar;

namespace {

// Decodes `input` as T and re-encodes it; also checks that decoding the
// encoding gives an equal record. nullopt when `input` does not decode.
template<typename T>
std::optional<QByteArray> reencode(const QByteArray &input)
{
    // Parsing is kept apart from decoding so that a typing error in a fixture cannot pass for a
    // record that was rightly refused.
    const auto value = json::parseValue(input);
    // Aborts the whole run. Returning nullopt here would make a broken fixture satisfy rows that
    // expect "none".
    if (!value)
        qFatal("fixture is not JSON: %s", input.constData());
    const auto record = json::decode<T>(*value);
    if (!record)
        return std::nullopt;
    // Encoding must lose nothing the record type holds, so the result is decoded a second time and
    // compared with the first record, not just with its text.
    const QJsonValue encoded = json::encode(*record);
    const auto again = json::decode<T>(encoded);
    // This message is not JSON and equals no expected value, so the row fails and the message
    // appears in the comparison output.
    if (!again || !(*again == *record))
        return QByteArrayLiteral("round trip changed the record");
    return json::compactText(encoded);
}

using Reencoder = std::function<std::optional<QByteArray>(const QByteArray &)>;

// Maps the kind column of the table to the template instance for that type, since a test row can
// carry a string but not a type. An unknown name yields an empty function, which decodes() checks
// before calling. A new record type needs an entry here before rows can use it.
Reencoder reencoderFor(const QString &kind)
{
    static const QHash<QString, Reencoder> table{
        {QStringLiteral("record"), reencode<TolvarData>},
        {QStringLiteral("score"), reencode<TolvarScore>},
        {QStringLiteral("report"), reencode<ReEntryReport>},
        {QStringLiteral("dimension"), reencode<DimensionScore>},
        {QStringLiteral("capability"), reencode<Capability>},
        {QStringLiteral("capabilities"), reencode<QList<Capability>>},
        {QStringLiteral("demand"), reencode<DemandVerdict>},
        {QStringLiteral("potential"), reencode<PotentialAssessment>},
        {QStringLiteral("implementation"), reencode<ImplementationAudit>},
        {QStringLiteral("marketing"), reencode<MarketingStrategy>},
        {QStringLiteral("setupcheck"), reencode<SetupCheck>},
    };
    return table.value(kind);
}

// Parses and prints without passing through a record type, so unknown keys and nulls survive,
// while key order and spacing become those of the encoder. The input has to be valid JSON, because
// the result is dereferenced directly.
QByteArray canonical(const QByteArray &input)
{
    return json::compactText(*json::parseValue(input));
}

// clang-format off
const QByteArray kDimension = R"({"k":"code","l":"Code & Struktur","v":55,"g":"Monolith in main.cpp"})";
const QByteArray kCapability = R"({"name":"Release-Pipeline","detail":"Tags bauen ein DMG.","tags":["ci","release"]})";
// Neighbouring raw literals are joined by the compiler into one text, so the comma between two
// members has to sit inside one of them.
const QByteArray kDemand = R"({"demand_score":62,"audience":"Indie-Entwickler","riskiest_assumption":"Sie zahlen.",)"
                           R"("cheapest_proof_step":"Landingpage","verdict":"park",)"
                           R"("voices":[{"role":"CEO","take":"Klein, aber echt."},{"role":"Bauchgefühl","take":"Ja."}]})";
// The empty lists are deliberate content: they must come back as empty lists and not disappear.
const QByteArray kPotential = R"({"idee":[{"k":"timing","l":"Timing","v":70,"g":"-"}],"problem":[],)"
                              R"("business":[{"k":"moat","l":"Burggraben","v":20,"g":"keiner"}],"architektur":[]})";
const QByteArray kAudit = R"({"dimensions":[{"k":"slop","l":"Slop","v":80,"g":"wenig"}],"befunde":["app/a.cpp: 900 Zeilen"]})";
const QByteArray kMarketing = R"({"positionierung":"Für Leute mit zu vielen Projekten.",)"
                              R"("kanaele":[{"name":"Hacker News","warum":"Zielgruppe.","erster_schritt":"Show HN"}],)"
                              R"("launch_plan":["Beta","Launch"],"tagline":"Weiter, wo du warst.",)"
                              R"("launch_copy":"Achtzig Wörter.","marktsignale":"3 Treffer"})";
const QByteArray kSetup = R"({"status":"yellow","summary":"Baut mit Warnungen.","first_blocker":"qmake fehlt",)"
                          R"("fix_suggestion":"cmake nutzen"})";

// Built from the smaller fixtures, which therefore have to be defined above it: objects in one
// source file are initialised from top to bottom, and a later one would still be empty here.
// Neighbouring literals join before the + operators apply.
const QByteArray kFullReport =
    R"({"overall_gem_score":81,"recency":40,"progress":65,"impact":70,"effort_to_complete":30,)"
    R"("ai_note":"Fast fertig!","ai_suggestion":"Tests ergänzen.","resumption_ease":75,)"
    R"("re_entry_action":"Release bauen","re_entry_why":"Release ist am schwächsten.","re_entry_effort":"2 Stunden",)"
    R"("vision":"Ein Werkzeug für Wiedereinstiege.","accent":"#bf5af2",)"
    R"("score_breakdown":[{"k":"Aktivität","v":40,"c":"#ff0000"}],)"
    R"("last_state":[{"msg":"WIP: Parser","meta":"vor 3 Tagen","wip":true}],)"
    R"("threads":[{"icon":"🧵","c":"#00ff00","t":"Parser","s":"src/parser.cpp"}],)"
    R"("architecture":[{"lbl":"UI","mods":["Fenster","Tabelle"]},{"lbl":"Kern","mods":[]}],)"
    R"("edges":[{"f":"UI","t":"Kern"}],"stack":[{"n":"C++","p":"90%"}],)"
    R"("roadmap":[{"t":"Beta","d":"Erste Nutzer","tag":"NEXT","next":true},{"t":"1.0","d":"Stabil","next":false}],)"
    R"("history":["Begonnen 2023."],"capabilities":[)" + kCapability + R"(],"demand":)" + kDemand +
    R"(,"dimensions":[)" + kDimension + R"(],"potential":)" + kPotential + R"(,"implementation":)" + kAudit +
    R"(,"marketing":)" + kMarketing + R"(,"setupCheck":)" + kSetup + "}";

// Holds little beyond what a record needs. Its exact spelling matters: recordWith() cuts off the
// final brace, and some rows replace the texts "scoring":{} and "tolvar_version":1 inside it. If
// either changed, the replacement would find nothing and the row would test the wrong input.
const QByteArray kMinimalRecord = R"({"tolvar_version":1,"project_path":"/home/u/dev/alpha",)"
                                  R"("git":{"is_repo":true,"has_uncommitted_changes":false},"scoring":{}})";

// The four scan stamps differ on purpose: git has head and mtime, fast has only head, deep has
// neither, and capability has a whole-number mtime. The fraction .25 is exact in binary, so it
// prints back unchanged.
const QByteArray kFullRecord =
    R"({"tolvar_version":1,"project_path":"/home/u/dev/alpha","last_scanned":"2024-03-01T10:00:00Z",)"
    R"("git":{"is_repo":true,"last_commit_date":"2024-02-28T08:30:00Z","last_commit_message":"Fix parser",)"
    R"("last_commit_author":"Jürgen","total_commits":120,"stale_days":2,"has_uncommitted_changes":true,)"
    R"("uncommitted_files_count":3,"current_branch":"main","github_url":"https://github.com/u/alpha"},)"
    R"("scoring":{"overall_gem_score":81,"recency":40,"progress":65,"impact":70,"effort_to_complete":30,)"
    R"("ai_note":"Fast fertig!","ai_suggestion":"Tests ergänzen."},)"
    R"("report":)" + kFullReport + R"(,"retired":false,"favorite":4,"landing_url":"https://alpha.example",)"
    R"("rekindled_at":"2024-03-01T09:00:00Z",)"
    R"("scan":{"git":{"at":"2024-03-01T10:00:00Z","head":"abc1234","mtime":1709287200.25},)"
    R"("fast":{"at":"2024-03-01T10:01:00Z","head":"abc1234"},"deep":{"at":"2024-03-01T10:02:00Z"},)"
    R"("capability":{"at":"2024-03-01T10:03:00Z","mtime":12}}})";
// clang-format on

QByteArray recordWith(const QByteArray &extraMembers)
{
    QByteArray r = kMinimalRecord;
    // Drops the closing brace so that further members can follow. With "favorite":null the text
    // ends in "scoring":{},"favorite":null}. The argument must not be empty, or a comma would
    // stand before the brace.
    r.chop(1);
    return r + "," + extraMembers + "}";
}

// The argument is the complete git object, braces included, so a row can leave out required
// members as well as add some.
QByteArray recordWithGit(const QByteArray &git)
{
    return R"({"tolvar_version":1,"project_path":"/p","git":)" + git + R"(,"scoring":{}})";
}

} // namespace

// The table slot and its runner cover decoding, and the remaining slots build their values in C++.
// Qt Test calls initTestCase() by its name before the others, so what it sets up is in place for
// them.
class TestRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void decodes_data();
    void decodes();
    void encodesMemberwiseRecord();
    void scanTierSelectsStamp();
    void scanStampEquality();

private:
    // Held as a member so that it lasts as long as the test object and not just for the set-up
    // call.
    std::unique_ptr<testing::TempHome> m_home;
};

void TestRecords::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
}

// `expected`: the re-encoding of `input` (empty: the same as the input),
// or "none" when it must not decode.
void TestRecords::decodes_data()
{
    // The kind column must hold a name known to reencoderFor().
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    // Saves repeating long fixtures: decodes() replaces the empty value with the canonical input.
    // No real encoding is empty, so the marker is unambiguous.
    const QByteArray same;
    // As bare text this is not JSON, so it cannot collide with the encoding of a record.
    const QByteArray none = "none";
    // Expected texts are compared byte for byte and are not normalised later, so this one has to
    // be in canonical form already. For the same reason the expectations typed out below list
    // their keys alphabetically.
    const QByteArray minimal = canonical(kMinimalRecord);
    // clang-format off
    // The project record.
    QTest::newRow("record: minimal")                  << QStringLiteral("record") << kMinimalRecord << same;
    // A strong check on the field lists: a key missing from them would be ignored while decoding,
    // vanish from the output and make the row fail.
    QTest::newRow("record: every field")              << QStringLiteral("record") << kFullRecord << same;
    // An empty scoring object is accepted in the minimal record, but the key itself has to be
    // there.
    QTest::newRow("record: no scoring")               << QStringLiteral("record") << QByteArray(R"({"tolvar_version":1,"project_path":"/p","git":{"is_repo":false,"has_uncommitted_changes":false}})") << none;
    QTest::newRow("record: no version")               << QStringLiteral("record") << QByteArray(R"({"project_path":"/p","git":{"is_repo":false,"has_uncommitted_changes":false},"scoring":{}})") << none;
    QTest::newRow("record: null path")                << QStringLiteral("record") << QByteArray(R"({"tolvar_version":1,"project_path":null,"git":{"is_repo":false,"has_uncommitted_changes":false},"scoring":{}})") << none;
    // Inside git this flag is required, so a lone is_repo fails the record and does not count as
    // "no changes".
    QTest::newRow("record: git lacks changes flag")   << QStringLiteral("record") << recordWithGit(R"({"is_repo":true})") << none;
    QTest::newRow("record: git flag as number")       << QStringLiteral("record") << recordWithGit(R"({"is_repo":1,"has_uncommitted_changes":false})") << none;
    QTest::newRow("record: commit count as text")     << QStringLiteral("record") << recordWithGit(R"({"is_repo":true,"has_uncommitted_changes":false,"total_commits":"12"})") << none;
    QTest::newRow("record: branch as number")         << QStringLiteral("record") << recordWithGit(R"({"is_repo":true,"has_uncommitted_changes":false,"current_branch":7})") << none;
    // Null under an optional key reads as absent, and absent fields are not written, which leaves
    // the minimal record.
    QTest::newRow("record: favorite null")            << QStringLiteral("record") << recordWith(R"("favorite":null)") << minimal;
    // No rounding takes place: a fraction in an integer field fails the record, as does the quoted
    // number in the next row.
    QTest::newRow("record: favorite fraction")        << QStringLiteral("record") << recordWith(R"("favorite":2.5)") << none;
    QTest::newRow("record: favorite quoted")          << QStringLiteral("record") << recordWith(R"("favorite":"3")") << none;
    QTest::newRow("record: retired as number")        << QStringLiteral("record") << recordWith(R"("retired":1)") << none;
    // Unknown keys do not fail a record, but they are not carried along either; reading and
    // writing it back loses them.
    QTest::newRow("record: unknown key dropped")      << QStringLiteral("record") << recordWith(R"("colour":"blue")") << minimal;
    // The version is stored and written back without being compared with 1. The zz member is an
    // unknown key and drops out, so the version is all that differs from the minimal record.
    QTest::newRow("record: version 2 reads")          << QStringLiteral("record") << recordWith(R"("zz":0)").replace("\"tolvar_version\":1", "\"tolvar_version\":2") << canonical(kMinimalRecord).replace("\"tolvar_version\":1", "\"tolvar_version\":2");
    QTest::newRow("record: only a deep stamp")        << QStringLiteral("record") << recordWith(R"("scan":{"deep":{"at":"2024-03-01T10:00:00Z"}})") << same;
    // A scan object without stamps differs from no scan at all, so the empty braces have to
    // survive.
    QTest::newRow("record: empty scan status")        << QStringLiteral("record") << recordWith(R"("scan":{})") << same;
    // Within a stamp, at is required while head and mtime may be missing, and the failure reaches
    // up to the whole record.
    QTest::newRow("record: stamp without at")         << QStringLiteral("record") << recordWith(R"("scan":{"deep":{"head":"abc"}})") << none;
    QTest::newRow("record: mtime as text")            << QStringLiteral("record") << recordWith(R"("scan":{"git":{"at":"2024-03-01T10:00:00Z","mtime":"12.5"}})") << none;
    // This is the same instant as 10:00:00Z, yet it is refused: times are accepted in the Z form
    // and not converted from an offset.
    QTest::newRow("record: time with offset")         << QStringLiteral("record") << recordWith(R"("last_scanned":"2024-03-01T12:00:00+02:00")") << none;
    // Fractions of a second are refused on reading. When writing they are cut off, as
    // encodesMemberwiseRecord() shows.
    QTest::newRow("record: time with fraction")       << QStringLiteral("record") << recordWith(R"("rekindled_at":"2024-03-01T10:00:00.5Z")") << none;
    QTest::newRow("record: date only")                << QStringLiteral("record") << recordWithGit(R"({"is_repo":true,"has_uncommitted_changes":false,"last_commit_date":"2024-03-01"})") << none;
    // Replaces the empty scoring object by one with a quoted number. A bad value deep inside fails
    // the record; scoring is not quietly left empty.
    QTest::newRow("record: bad score fails it")       << QStringLiteral("record") << QByteArray(kMinimalRecord).replace(R"("scoring":{})", R"("scoring":{"overall_gem_score":"80"})") << none;
    // The roadmap entry lacks next. That fails the entry, the list, the report and finally the
    // record, although the report is optional.
    QTest::newRow("record: bad report fails it")      << QStringLiteral("record") << recordWith(R"("report":{"roadmap":[{"t":"a","d":"b"}]})") << none;
    QTest::newRow("record: null report")              << QStringLiteral("record") << recordWith(R"("report":null)") << minimal;
    QTest::newRow("record: not an object")            << QStringLiteral("record") << QByteArray("[]") << none;

    // The score.
    QTest::newRow("score: empty")                     << QStringLiteral("score") << QByteArray("{}") << same;
    // Decoding checks the type and not the meaning, so a score above 100 is neither clamped nor
    // refused. Code that needs a limit has to apply it itself.
    QTest::newRow("score: out of range kept")         << QStringLiteral("score") << QByteArray(R"({"overall_gem_score":140})") << same;
    QTest::newRow("score: quoted number")             << QStringLiteral("score") << QByteArray(R"({"overall_gem_score":"80"})") << none;
    QTest::newRow("score: fraction")                  << QStringLiteral("score") << QByteArray(R"({"impact":70.5})") << none;
    QTest::newRow("score: note as number")            << QStringLiteral("score") << QByteArray(R"({"ai_note":5})") << none;
    // Both nulls vanish from the output while progress stays, so null and absent cannot be told
    // apart after a round trip.
    QTest::newRow("score: nulls are absent")          << QStringLiteral("score") << QByteArray(R"({"recency":null,"ai_note":null,"progress":3})") << QByteArray(R"({"progress":3})");

    // The report and its small parts.
    QTest::newRow("report: empty")                    << QStringLiteral("report") << QByteArray("{}") << same;
    QTest::newRow("report: every field")              << QStringLiteral("report") << kFullReport << same;
    QTest::newRow("report: null score is absent")     << QStringLiteral("report") << QByteArray(R"({"overall_gem_score":null})") << QByteArray("{}");
    QTest::newRow("report: 150 kept")                 << QStringLiteral("report") << QByteArray(R"({"overall_gem_score":150})") << same;
    QTest::newRow("report: quoted score")             << QStringLiteral("report") << QByteArray(R"({"overall_gem_score":"80","vision":"v"})") << none;
    QTest::newRow("report: boolean score")            << QStringLiteral("report") << QByteArray(R"({"resumption_ease":true})") << none;
    // 1e19 is a whole number but exceeds the 64-bit maximum of about 9.22e18, so it fails and does
    // not wrap or saturate.
    QTest::newRow("report: score beyond 64 bits")     << QStringLiteral("report") << QByteArray(R"({"recency":1e19})") << none;
    QTest::newRow("report: text as number")           << QStringLiteral("report") << QByteArray(R"({"accent":255})") << none;
    QTest::newRow("report: list as text")             << QStringLiteral("report") << QByteArray(R"({"threads":"keine"})") << none;
    // A list is not accepted as an empty object, even for an optional member: a wrong type is an
    // error, not an absence.
    QTest::newRow("report: object as list")           << QStringLiteral("report") << QByteArray(R"({"demand":[]})") << none;
    // An empty list is content. It has to stay distinct from a missing threads key, so it is
    // written back.
    QTest::newRow("report: empty threads kept")       << QStringLiteral("report") << QByteArray(R"({"threads":[]})") << same;
    QTest::newRow("report: roadmap without tag")      << QStringLiteral("report") << QByteArray(R"({"roadmap":[{"t":"a","d":"b","next":false}]})") << same;
    // tag is optional, so its null drops out. next is required, as the row after this one shows.
    QTest::newRow("report: roadmap null tag")         << QStringLiteral("report") << QByteArray(R"({"roadmap":[{"t":"a","d":"b","tag":null,"next":true}]})") << QByteArray(R"({"roadmap":[{"d":"b","next":true,"t":"a"}]})");
    QTest::newRow("report: roadmap without next")     << QStringLiteral("report") << QByteArray(R"({"roadmap":[{"t":"a","d":"b","tag":"NEXT"}]})") << none;
    QTest::newRow("report: next as text")             << QStringLiteral("report") << QByteArray(R"({"roadmap":[{"t":"a","d":"b","next":"true"}]})") << none;
    // The share is text that includes its percent sign, as in the next row; a bare number is not
    // converted.
    QTest::newRow("report: stack share as number")    << QStringLiteral("report") << QByteArray(R"({"stack":[{"n":"C++","p":90}]})") << none;
    QTest::newRow("report: stack share as text")      << QStringLiteral("report") << QByteArray(R"({"stack":[{"n":"C++","p":"90%"}]})") << same;
    // label is merely an unknown key and would be ignored. The row fails because the required k is
    // then missing.
    QTest::newRow("report: bar label not under k")    << QStringLiteral("report") << QByteArray(R"({"score_breakdown":[{"label":"Doku","v":3,"c":"#fff"}]})") << none;
    QTest::newRow("report: bar value fraction")       << QStringLiteral("report") << QByteArray(R"({"score_breakdown":[{"k":"Doku","v":3.5,"c":"#fff"}]})") << none;
    QTest::newRow("report: wip as number")            << QStringLiteral("report") << QByteArray(R"({"last_state":[{"msg":"m","meta":"x","wip":1}]})") << none;
    QTest::newRow("report: thread without subtitle")  << QStringLiteral("report") << QByteArray(R"({"threads":[{"icon":"x","c":"#fff","t":"t"}]})") << none;
    QTest::newRow("report: layer without modules")    << QStringLiteral("report") << QByteArray(R"({"architecture":[{"lbl":"UI"}]})") << none;
    // References between lists are not resolved while decoding, so an edge may name a layer that
    // does not exist. Whoever draws the edges has to cope with that.
    QTest::newRow("report: edge to unknown layer")    << QStringLiteral("report") << QByteArray(R"({"architecture":[{"lbl":"UI","mods":[]}],"edges":[{"f":"UI","t":"Nirgends"}]})") << same;
    // Null means absent only for an optional member. As a list element it is a wrong type and
    // fails the list.
    QTest::newRow("report: null in history")          << QStringLiteral("report") << QByteArray(R"({"history":["a",null]})") << none;
    // Good elements are not rescued: the second edge lacks t, so the whole report is refused and
    // not shortened to one edge.
    QTest::newRow("report: one bad element of many")  << QStringLiteral("report") << QByteArray(R"({"edges":[{"f":"a","t":"b"},{"f":"a"}]})") << none;
    QTest::newRow("report: capability lacks tags")    << QStringLiteral("report") << QByteArray(R"({"capabilities":[{"name":"n","detail":"d"}]})") << none;
    QTest::newRow("report: bad dimension value")      << QStringLiteral("report") << QByteArray(R"({"dimensions":[{"k":"code","l":"Code","v":"55","g":"-"}]})") << none;
    QTest::newRow("report: bad nested demand")        << QStringLiteral("report") << QByteArray(R"({"demand":{"audience":"a"}})") << none;
    // The report spells this key setupCheck, unlike its snake-case neighbours. The snake spelling
    // is an unknown key, so the content is lost without an error and an empty report remains.
    QTest::newRow("report: snake setup check")        << QStringLiteral("report") << QByteArray(R"({"setup_check":{"status":"green","summary":"s"}})") << QByteArray("{}");
    QTest::newRow("report: only setupCheck")          << QStringLiteral("report") << QByteArray(R"({"setupCheck":{"status":"green","summary":"s"}})") << same;
    QTest::newRow("report: not an object")            << QStringLiteral("report") << QByteArray(R"("text")") << none;

    // The analysis records.
    QTest::newRow("dimension: any key kept")          << QStringLiteral("dimension") << QByteArray(R"({"k":"Eigenes","l":"Eigen","v":-5,"g":"-"})") << same;
    QTest::newRow("dimension: v as text")             << QStringLiteral("dimension") << QByteArray(R"({"k":"code","l":"Code","v":"5","g":"-"})") << none;
    QTest::newRow("dimension: no gap")                << QStringLiteral("dimension") << QByteArray(R"({"k":"code","l":"Code","v":5})") << none;
    QTest::newRow("capability: whole")                << QStringLiteral("capability") << kCapability << same;
    QTest::newRow("capability: no tags")              << QStringLiteral("capability") << QByteArray(R"({"name":"n","detail":"d"})") << none;
    // tags is a required list, so null does not pass for an empty one.
    QTest::newRow("capability: null tags")            << QStringLiteral("capability") << QByteArray(R"({"name":"n","detail":"d","tags":null})") << none;
    // The same element twice is kept twice, since decoding does not merge duplicates.
    QTest::newRow("capabilities: list")               << QStringLiteral("capabilities") << QByteArray("[" + kCapability + "," + kCapability + "]") << same;
    QTest::newRow("capabilities: one bad element")    << QStringLiteral("capabilities") << QByteArray("[" + kCapability + R"(,{"name":"n","detail":"d"}])") << none;
    QTest::newRow("demand: whole")                    << QStringLiteral("demand") << kDemand << same;
    // With voices missing the output has no such key; in the next row the empty list is kept. The
    // two states stay distinct.
    QTest::newRow("demand: no voices")                << QStringLiteral("demand") << QByteArray(R"({"demand_score":5,"audience":"a","riskiest_assumption":"r","cheapest_proof_step":"c","verdict":"kill"})") << same;
    QTest::newRow("demand: empty voices kept")        << QStringLiteral("demand") << QByteArray(R"({"demand_score":5,"audience":"a","riskiest_assumption":"r","cheapest_proof_step":"c","verdict":"kill","voices":[]})") << same;
    // The verdict is plain text and not a fixed set, so an unfamiliar word passes through. Code
    // that branches on it needs a case for the rest.
    QTest::newRow("demand: other verdict text")       << QStringLiteral("demand") << QByteArray(R"({"demand_score":5,"audience":"a","riskiest_assumption":"r","cheapest_proof_step":"c","verdict":"vielleicht"})") << same;
    // The camel-case key is ignored as unknown, which leaves the required demand_score missing,
    // and that is what fails.
    QTest::newRow("demand: camel-case score key")     << QStringLiteral("demand") << QByteArray(R"({"demandScore":5,"audience":"a","riskiest_assumption":"r","cheapest_proof_step":"c","verdict":"kill"})") << none;
    QTest::newRow("demand: score as boolean")         << QStringLiteral("demand") << QByteArray(R"({"demand_score":true,"audience":"a","riskiest_assumption":"r","cheapest_proof_step":"c","verdict":"kill"})") << none;
    QTest::newRow("demand: voice without take")       << QStringLiteral("demand") << QByteArray(R"({"demand_score":5,"audience":"a","riskiest_assumption":"r","cheapest_proof_step":"c","verdict":"kill","voices":[{"role":"CEO"}]})") << none;
    QTest::newRow("potential: whole")                 << QStringLiteral("potential") << kPotential << same;
    // Of these lists architektur may be missing, whereas a missing business fails in the next row.
    QTest::newRow("potential: no architektur")        << QStringLiteral("potential") << QByteArray(R"({"idee":[],"problem":[],"business":[]})") << same;
    QTest::newRow("potential: no business")           << QStringLiteral("potential") << QByteArray(R"({"idee":[],"problem":[],"architektur":[]})") << none;
    QTest::newRow("implementation: whole")            << QStringLiteral("implementation") << kAudit << same;
    // The audit can lack befunde but not dimensions, as the following row shows.
    QTest::newRow("implementation: no befunde")       << QStringLiteral("implementation") << QByteArray(R"({"dimensions":[]})") << same;
    QTest::newRow("implementation: no dimensions")    << QStringLiteral("implementation") << QByteArray(R"({"befunde":[]})") << none;
    QTest::newRow("marketing: whole")                 << QStringLiteral("marketing") << kMarketing << same;
    // marktsignale may be missing here; launch_copy in the next row may not.
    QTest::newRow("marketing: no marktsignale")       << QStringLiteral("marketing") << QByteArray(R"({"positionierung":"p","kanaele":[],"launch_plan":[],"tagline":"t","launch_copy":"c"})") << same;
    QTest::newRow("marketing: no launch_copy")        << QStringLiteral("marketing") << QByteArray(R"({"positionierung":"p","kanaele":[],"launch_plan":[],"tagline":"t"})") << none;
    QTest::newRow("marketing: channel lacks step")    << QStringLiteral("marketing") << QByteArray(R"({"positionierung":"p","kanaele":[{"name":"n","warum":"w"}],"launch_plan":[],"tagline":"t","launch_copy":"c"})") << none;
    QTest::newRow("setupcheck: whole")                << QStringLiteral("setupcheck") << kSetup << same;
    // A null blocker is read as no blocker, and the key is gone when the check is written back.
    QTest::newRow("setupcheck: null blocker")         << QStringLiteral("setupcheck") << QByteArray(R"({"status":"red","summary":"s","first_blocker":null})") << QByteArray(R"({"status":"red","summary":"s"})");
    QTest::newRow("setupcheck: no summary")           << QStringLiteral("setupcheck") << QByteArray(R"({"status":"red"})") << none;
    // clang-format on
}

void TestRecords::decodes()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const Reencoder reencoder = reencoderFor(kind);
    // Catches a misspelt kind in the table; calling an empty std::function would throw instead.
    QVERIFY(reencoder);
    const auto output = reencoder(input);
    // A failed decode becomes the text "none", so success and failure share one comparison. An
    // empty expectation stands for the canonical input.
    QCOMPARE(output.value_or("none"), expected.isEmpty() ? canonical(input) : expected);
}

// A record made in memory writes its times in UTC with Z and whole seconds,
// whatever zone the values carry, and leaves every absent field out.
void TestRecords::encodesMemberwiseRecord()
{
    // Berlin is two hours ahead of UTC in July, so 12:30:15.800 must be written as 10:30:15Z. The
    // 800 milliseconds show that the rest is cut off; rounding would give :16.
    const QDateTime berlin(QDate(2024, 7, 1), QTime(12, 30, 15, 800), QTimeZone("Europe/Berlin"));
    TolvarData::GitSummary git;
    git.isRepo = true;
    git.hasUncommittedChanges = true;
    // A set value of zero has to appear in the output. Only an optional without a value is left
    // out.
    git.uncommittedFilesCount = 0;
    git.lastCommitDate = berlin;
    ScanStatus scan;
    // stamp() gives write access to the slot of the tier, so assigning fills it in place. The
    // mtime keeps its .5, unlike the times, because it is a plain number; a half is exact in a
    // double.
    scan.stamp(ScanTier::Fast) = ScanStamp{berlin, std::nullopt, 1719829815.5};
    ReEntryReport report;
    // Sets the optional to an empty list, which must show up as "threads":[] in an otherwise empty
    // report.
    report.threads = QList<OpenThread>{};
    // Values are matched to members by position, so this list has to follow the declaration order
    // of TolvarData. Adding or moving a member there means adjusting it here.
    const TolvarData data{1,       QStringLiteral("/home/u/dev/ünï"), berlin, git, TolvarScore{}, report, true,
                          std::nullopt, std::nullopt, std::nullopt, scan};

    // clang-format off
    const QByteArray expected =
        R"({"git":{"has_uncommitted_changes":true,"is_repo":true,"last_commit_date":"2024-07-01T10:30:15Z","uncommitted_files_count":0},)"
        R"("last_scanned":"2024-07-01T10:30:15Z","project_path":"/home/u/dev/ünï","report":{"threads":[]},"retired":true,)"
        R"("scan":{"fast":{"at":"2024-07-01T10:30:15Z","mtime":1719829815.5}},"scoring":{},"tolvar_version":1})";
    // clang-format on
    QCOMPARE(json::encodeBytes(data), expected);
    const auto back = json::decodeBytes<TolvarData>(json::encodeBytes(data));
    QVERIFY(back);
    // The milliseconds and the Berlin zone are gone after writing, so the decoded time is compared
    // with the whole second in UTC and not with the original value.
    QCOMPARE(back->lastScanned, QDateTime(QDate(2024, 7, 1), QTime(10, 30, 15), QTimeZone::utc()));
    QVERIFY(back->report && back->report->threads && back->report->threads->isEmpty());
}

// Fills the four tiers one after another and looks at the encoded object after each step. Were two
// tiers to share a slot, the object would not grow, and a swapped pair would put the head under
// the wrong key.
void TestRecords::scanTierSelectsStamp()
{
    const QDateTime at(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc());
    ScanStatus status;
    // Paired by index with the keys below: the tier at position i must be written under the key at
    // position i.
    const QList<ScanTier> tiers{ScanTier::Git, ScanTier::Fast, ScanTier::Deep, ScanTier::Capability};
    const QStringList keys{QStringLiteral("git"), QStringLiteral("fast"), QStringLiteral("deep"),
                           QStringLiteral("capability")};
    for (qsizetype i = 0; i < tiers.size(); ++i) {
        // The index goes into both the time and the head, which makes each stamp recognisable.
        // Deep, at index 2, gets the head "2" and a time two seconds after the start.
        status.stamp(tiers[i]) = ScanStamp{at.addSecs(i), QString::number(i), std::nullopt};
        const QJsonObject encoded = json::encode(status).toObject();
        // After step i there must be i + 1 keys, so each tier adds one and unset tiers are not
        // written.
        QCOMPARE(encoded.size(), i + 1);
        QCOMPARE(encoded.value(keys[i]).toObject().value(QStringLiteral("head")).toString(), QString::number(i));
    }
    // Reading through a const reference checks that stamp() can be called on a const status and
    // finds the same slot as the member.
    const ScanStatus &constStatus = status;
    QCOMPARE(constStatus.stamp(ScanTier::Deep), status.deep);
    QCOMPARE(status.deep->at, at.addSecs(2));
}

// Optional parts of a stamp take part in equality together with whether they are set at all, so a
// stamp differing from plain in one part is unequal.
void TestRecords::scanStampEquality()
{
    const QDateTime at(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc());
    const ScanStamp plain{at, std::nullopt, std::nullopt};
    QVERIFY(plain == (ScanStamp{at, std::nullopt, std::nullopt}));
    QVERIFY(!(plain == ScanStamp{at, QStringLiteral("abc1234"), std::nullopt}));
    // A head that is set but holds a null string is not the same as no head.
    QVERIFY(!(plain == ScanStamp{at, QString(), std::nullopt}));
    // Likewise an mtime of zero is a value and not a missing one.
    QVERIFY(!(plain == ScanStamp{at, std::nullopt, 0.0}));
    // mtime compares as a number: an integral JSON number equals the same double.
    const auto fromInt = json::decodeBytes<ScanStamp>(R"({"at":"2024-01-01T00:00:00Z","mtime":12})");
    QVERIFY(fromInt);
    QVERIFY(*fromInt == (ScanStamp{at, std::nullopt, 12.0}));
    // One filled slot is enough to make two statuses differ, even with the other three unset on
    // both sides.
    QVERIFY(!(ScanStatus{} == ScanStatus{plain, std::nullopt, std::nullopt, std::nullopt}));
}

QTEST_GUILESS_MAIN(TestRecords)
#include "TestRecords.moc"
