/*
 * Tests how a stored re-entry report and a newer card are combined, which dimension counts as
 * weakest, which short labels dimension keys get, and when two reports are equal. Fixtures are
 * JSON texts that small helpers decode into the models, stopping the run if a fixture itself is
 * malformed. Results go back to JSON for comparison, so a field that is absent stays
 * distinguishable from one that is empty. Most cases are table rows supplied by a _data slot to
 * the slot of the same name. The last test repeats the operations through the probe program, using
 * files in a temporary home created before the first test.
 */
#include <QDir>
#include <QFile>
#include <QTest>

#include "Models/ReportOperations.h"
#include "ProbeRunner.h"
#include "TempHome.h"

using namespace tolvar;

namespace {

// qFatal aborts the run, so the dereference below is reached only with a decoded value. A typing
// error in a fixture therefore stops loudly instead of looking like a failed comparison.
ReEntryReport report(const QByteArray &text)
{
    const auto decoded = json::decodeBytes<ReEntryReport>(text);
    if (!decoded)
        qFatal("fixture is not a report: %s", text.constData());
    return *decoded;
}

// Parses first and decodes second. If parsing fails, the nullopt branch leads into the same abort
// as a failed decode.
QList<DimensionScore> dimensions(const QByteArray &text)
{
    const auto value = json::parseValue(text);
    const auto decoded = value ? json::decode<QList<DimensionScore>>(*value) : std::nullopt;
    if (!decoded)
        qFatal("fixture is not a list of dimensions: %s", text.constData());
    return *decoded;
}

// Parsing and rewriting removes differences in whitespace and key order, so a fixture can be laid
// out freely and still be compared byte for byte with encodeBytes(). The text must be valid JSON,
// because the parse result is dereferenced unchecked.
QByteArray canonical(const QByteArray &text)
{
    return json::compactText(*json::parseValue(text));
}

// clang-format off
// A stored deep report: scalar fields and structured parts, maturity dimensions present.
const QByteArray kDeep =
    R"({"overall_gem_score":70,"recency":20,"ai_note":"Alt","ai_suggestion":"Alt-Vorschlag","vision":"V",)"
    R"("re_entry_action":"Tests schreiben","re_entry_why":"Tests sind am schwächsten.",)"
    R"("threads":[{"icon":"🧵","c":"#fff","t":"Parser","s":"p.cpp"}],"history":[],)"
    R"("dimensions":[{"k":"tests","l":"Tests","v":20,"g":"keine"}],)"
    R"("setupCheck":{"status":"green","summary":"läuft"}})";
// A fast card with all thirteen scalar fields and, against the rules, structured parts too.
const QByteArray kCard =
    R"({"overall_gem_score":85,"recency":90,"progress":50,"impact":60,"effort_to_complete":10,)"
    R"("ai_note":"Neu","ai_suggestion":"Neu-Vorschlag","resumption_ease":80,"re_entry_action":"Release bauen",)"
    R"("re_entry_why":"Weil.","re_entry_effort":"1 Tag","vision":"W","accent":"#123456",)"
    R"("threads":[],"dimensions":[{"k":"code","l":"Code","v":1,"g":"-"}],"roadmap":[{"t":"a","d":"b","next":true}],)"
    R"("setupCheck":{"status":"red","summary":"kaputt"}})";
// What a merge of kCard into an empty report must leave: the same thirteen scalars, without
// threads, dimensions, roadmap and setupCheck. Change the two constants together.
const QByteArray kCardScalars =
    R"({"overall_gem_score":85,"recency":90,"progress":50,"impact":60,"effort_to_complete":10,)"
    R"("ai_note":"Neu","ai_suggestion":"Neu-Vorschlag","resumption_ease":80,"re_entry_action":"Release bauen",)"
    R"("re_entry_why":"Weil.","re_entry_effort":"1 Tag","vision":"W","accent":"#123456"})";
// clang-format on

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in declaration order. A
// slot ending in _data is not a test itself; it fills the table whose rows are fed one by one to
// its partner, so the two names must stay matched.
class TestReportOperations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void merged_data();
    void merged();
    void weakest_data();
    void weakest();
    void keyListsAndShortLabels_data();
    void keyListsAndShortLabels();
    void shortLabelFallsBackToOwnLabel();
    void equality_data();
    void equality();
    void probeVerbs();

private:
    // Created in initTestCase() and held until the test object goes away, so the files
    // probeVerbs() writes still exist while the probe reads them.
    std::unique_ptr<testing::TempHome> m_home;
};

void TestReportOperations::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
}

// The rows fix these merge rules: a scalar present in the card replaces the stored one, an absent
// one leaves it alone, and structured parts come from the stored report. re_entry_action and
// re_entry_why are the exception among the scalars: once the stored report has dimensions, the
// card cannot change them.
void TestReportOperations::merged_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QByteArray>("expected");
    // clang-format off
    QTest::newRow("empty card keeps stored")          << kDeep << QByteArray("{}") << kDeep;
    // The card's own dimensions must not trigger the exception for action and why. The stored side
    // has none, so "Release bauen" and "Weil." are taken over.
    QTest::newRow("into empty: scalars only")         << QByteArray("{}") << kCard << kCardScalars;
    // Eleven of the thirteen card scalars win, for example score 70 becomes 85 and recency 20
    // becomes 90. Action and why stay as stored because dimensions exist, while re_entry_effort is
    // not covered by that exception and arrives as "1 Tag".
    QTest::newRow("card scalars over deep report")
        << kDeep << kCard
        << QByteArray(R"({"overall_gem_score":85,"recency":90,"progress":50,"impact":60,"effort_to_complete":10,)"
                      R"("ai_note":"Neu","ai_suggestion":"Neu-Vorschlag","resumption_ease":80,"re_entry_effort":"1 Tag",)"
                      R"("vision":"W","accent":"#123456","re_entry_action":"Tests schreiben","re_entry_why":"Tests sind am schwächsten.",)"
                      R"("threads":[{"icon":"🧵","c":"#fff","t":"Parser","s":"p.cpp"}],"history":[],)"
                      R"("dimensions":[{"k":"tests","l":"Tests","v":20,"g":"keine"}],"setupCheck":{"status":"green","summary":"läuft"}})");
    // What counts is that the dimensions list is present, not that it has entries: an empty list
    // already protects the stored action.
    QTest::newRow("empty dimensions keep action")     << QByteArray(R"({"dimensions":[],"re_entry_action":"Alt"})") << QByteArray(R"({"re_entry_action":"Neu"})") << QByteArray(R"({"dimensions":[],"re_entry_action":"Alt"})");
    QTest::newRow("no dimensions: card's action")     << QByteArray(R"({"re_entry_action":"Alt"})") << QByteArray(R"({"re_entry_action":"Neu"})") << QByteArray(R"({"re_entry_action":"Neu"})");
    // Without dimensions, action and why are merged separately: the card brings a why but no
    // action, so "Alt" stays beside the new "X".
    QTest::newRow("no dimensions: stored kept")       << QByteArray(R"({"re_entry_action":"Alt","re_entry_why":"W"})") << QByteArray(R"({"re_entry_why":"X"})") << QByteArray(R"({"re_entry_action":"Alt","re_entry_why":"X"})");
    // With dimensions present, a missing action or why is not filled from the card either. The
    // result has neither field.
    QTest::newRow("dimensions: no why stays none")    << QByteArray(R"({"dimensions":[]})") << QByteArray(R"({"re_entry_why":"Neu","re_entry_action":"A"})") << QByteArray(R"({"dimensions":[]})");
    // An empty string is a value and overwrites "Alt". Together with the next row this separates
    // "present but empty" from "absent".
    QTest::newRow("empty note replaces note")         << QByteArray(R"({"ai_note":"Alt"})") << QByteArray(R"({"ai_note":""})") << QByteArray(R"({"ai_note":""})");
    QTest::newRow("absent note keeps note")           << QByteArray(R"({"ai_note":"Alt"})") << QByteArray(R"({"impact":3})") << QByteArray(R"({"ai_note":"Alt","impact":3})");
    // Structured parts are dropped even where the stored report has nothing in their place, so a
    // card cannot introduce them.
    QTest::newRow("card parts ignored")               << QByteArray(R"({"vision":"v"})") << QByteArray(R"({"threads":[],"dimensions":[],"history":["h"],"capabilities":[]})") << QByteArray(R"({"vision":"v"})");
    // clang-format on
}

void TestReportOperations::merged()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, card);
    QFETCH(QByteArray, expected);
    const ReEntryReport storedReport = report(stored);
    const ReEntryReport cardReport = report(card);
    const ReEntryReport result = storedReport.merged(cardReport);
    // The byte comparison shows exactly which fields are written, and the operator== check after
    // it ties the same result to the model's own equality.
    QCOMPARE(json::encodeBytes(result), canonical(expected));
    QVERIFY(result == report(expected));
    // Neither input changes.
    QCOMPARE(json::encodeBytes(storedReport), canonical(stored));
    QCOMPARE(json::encodeBytes(cardReport), canonical(card));
}

// The lowest value wins. On a tie the position in the standard key order decides, and if that is
// equal too, the entry listed first.
void TestReportOperations::weakest_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("expected"); // "k/l" of the weakest; empty: nothing
    // clang-format off
    QTest::newRow("empty")                     << QByteArray("[]") << QString();
    QTest::newRow("lowest value wins")         << QByteArray(R"([{"k":"funktion","l":"a","v":50,"g":""},{"k":"release","l":"b","v":10,"g":""}])") << QStringLiteral("release/b");
    // funktion leads the standard order but has 50 and is out. code and tests tie at 40, and code
    // wins by rank although tests is listed first.
    QTest::newRow("tie: standard order")       << QByteArray(R"([{"k":"tests","l":"a","v":40,"g":""},{"k":"code","l":"b","v":40,"g":""},{"k":"funktion","l":"c","v":50,"g":""}])") << QStringLiteral("code/b");
    QTest::newRow("tie: unknown ranks last")   << QByteArray(R"([{"k":"eigen","l":"a","v":10,"g":""},{"k":"funktion","l":"b","v":10,"g":""}])") << QStringLiteral("funktion/b");
    // Neither slop nor drift is a standard key, so both share the last rank and list order
    // decides. The next row swaps them to prove that no hidden order exists between the two.
    QTest::newRow("tie: slop before drift")    << QByteArray(R"([{"k":"slop","l":"a","v":30,"g":""},{"k":"drift","l":"b","v":30,"g":""}])") << QStringLiteral("slop/a");
    QTest::newRow("tie: drift before slop")    << QByteArray(R"([{"k":"drift","l":"a","v":30,"g":""},{"k":"slop","l":"b","v":30,"g":""}])") << QStringLiteral("drift/a");
    QTest::newRow("tie: repeated key")         << QByteArray(R"([{"k":"doku","l":"a","v":5,"g":""},{"k":"doku","l":"b","v":5,"g":""}])") << QStringLiteral("doku/a");
    // "Code" does not match "code", so it is treated as unknown and loses the tie at 5 to release.
    QTest::newRow("case-sensitive key")        << QByteArray(R"([{"k":"Code","l":"a","v":5,"g":""},{"k":"release","l":"b","v":5,"g":""}])") << QStringLiteral("release/b");
    // Values outside the usual scale are neither refused nor dropped: -3 is simply lower than 250.
    QTest::newRow("values beyond the scale")   << QByteArray(R"([{"k":"code","l":"a","v":-3,"g":""},{"k":"tests","l":"b","v":250,"g":""}])") << QStringLiteral("code/a");
    // clang-format on
}

void TestReportOperations::weakest()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, expected);
    // The tolvar:: prefix is needed: inside this class the plain name weakest would find the test
    // slot and not the free function.
    const auto found = tolvar::weakest(dimensions(list));
    // No result becomes an empty string. A found entry contains at least the "/", so the two
    // cannot be confused.
    QCOMPARE(found ? found->key + QLatin1Char('/') + found->label : QString(), expected);
}

// Expected keys are written out as literals, so renaming or reordering a key in the models fails
// here. For the standard list the order matters beyond display, since the tie rows of
// weakest_data() depend on code coming before tests and release.
void TestReportOperations::keyListsAndShortLabels_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("expectedKeys");
    QTest::addColumn<QStringList>("labels");
    // clang-format off
    QTest::newRow("standard")    << DimensionScore::standardKeys
        << QStringList{"funktion", "code", "tests", "doku", "design", "release"}
        << QStringList{"Funktion", "Code", "Tests", "Doku", "Design", "Release"};
    QTest::newRow("idee")        << PotentialAssessment::ideeKeys
        << QStringList{"originalitaet", "klarheit", "umsetzbarkeit", "begeisterung", "timing", "skalierbarkeit"}
        << QStringList{"Original", "Klarheit", "Machbar", "Feuer", "Timing", "Skalierung"};
    QTest::newRow("problem")     << PotentialAssessment::problemKeys
        << QStringList{"schmerz", "haeufigkeit", "zielgruppe", "zahlungsbereitschaft", "alternativlos", "dringlichkeit"}
        << QStringList{"Schmerz", "Häufigkeit", "Zielgruppe", "Zahlung", "Alternativen", "Dringlich"};
    QTest::newRow("business")    << PotentialAssessment::businessKeys
        << QStringList{"monetarisierung", "marktgroesse", "wettbewerb", "vertrieb", "moat", "kosten"}
        << QStringList{"Monetär", "Markt", "Wettbewerb", "Vertrieb", "Moat", "Kosten"};
    QTest::newRow("architektur") << PotentialAssessment::architekturKeys
        << QStringList{"kopplung", "kohaesion", "schichtung", "komplexitaet", "testbarkeit", "konsistenz"}
        << QStringList{"Kopplung", "Kohäsion", "Schichtung", "Komplex", "Testbar", "Konsistenz"};
    QTest::newRow("audit")       << ImplementationAudit::keys
        << QStringList{"slop", "umfang", "wartbarkeit", "qualitaet", "redundanz", "drift"}
        << QStringList{"Slop", "Umfang", "Wartbar", "Qualität", "Redundanz", "Drift"};
    // clang-format on
}

void TestReportOperations::keyListsAndShortLabels()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, expectedKeys);
    QFETCH(QStringList, labels);
    // This comparison comes before the loop because a mismatch leaves the function. Past it, keys
    // has the six entries of its row, and labels[i] stays in range.
    QCOMPARE(keys, expectedKeys);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        // The dimension's own label is deliberately a text that no row expects, so a match proves
        // that the short label was looked up by key and not taken from the fallback.
        const DimensionScore dimension{keys[i], QStringLiteral("Eigene Beschriftung"), 0, QString()};
        QCOMPARE(dimension.shortLabel(), labels[i]);
    }
}

// Key lookup is exact. "Funktion" with a capital and " code" with a leading space both miss the
// table and return the own label, even when that label is empty.
void TestReportOperations::shortLabelFallsBackToOwnLabel()
{
    // The extra parentheses keep the preprocessor from splitting the braced initializer into
    // several macro arguments at its commas.
    QCOMPARE((DimensionScore{QStringLiteral("Funktion"), QStringLiteral("Funktionsumfang"), 1, {}}).shortLabel(),
             QStringLiteral("Funktionsumfang"));
    QCOMPARE((DimensionScore{QStringLiteral("eigen"), QString(), 1, {}}).shortLabel(), QString());
    QCOMPARE((DimensionScore{QStringLiteral(" code"), QStringLiteral("x"), 1, {}}).shortLabel(), QStringLiteral("x"));
}

// Equality must see the difference between an absent field and an empty one, at the top level as
// well as inside demand, roadmap and potential. Order matters within lists but not among object
// keys.
void TestReportOperations::equality_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");
    // clang-format off
    QTest::newRow("same full report")          << kDeep << kDeep << true;
    QTest::newRow("key order irrelevant")      << QByteArray(R"({"vision":"v","recency":1})") << QByteArray(R"({"recency":1,"vision":"v"})") << true;
    QTest::newRow("threads absent vs empty")   << QByteArray("{}") << QByteArray(R"({"threads":[]})") << false;
    QTest::newRow("voices absent vs empty")    << QByteArray(R"({"demand":{"demand_score":1,"audience":"a","riskiest_assumption":"r","cheapest_proof_step":"c","verdict":"park"}})")
                                               << QByteArray(R"({"demand":{"demand_score":1,"audience":"a","riskiest_assumption":"r","cheapest_proof_step":"c","verdict":"park","voices":[]}})") << false;
    QTest::newRow("tag absent vs empty text")  << QByteArray(R"({"roadmap":[{"t":"a","d":"b","next":true}]})") << QByteArray(R"({"roadmap":[{"t":"a","d":"b","tag":"","next":true}]})") << false;
    QTest::newRow("note absent vs empty text") << QByteArray("{}") << QByteArray(R"({"ai_note":""})") << false;
    QTest::newRow("list order matters")        << QByteArray(R"({"history":["a","b"]})") << QByteArray(R"({"history":["b","a"]})") << false;
    QTest::newRow("nested tag differs")        << QByteArray(R"({"capabilities":[{"name":"n","detail":"d","tags":["x"]}]})") << QByteArray(R"({"capabilities":[{"name":"n","detail":"d","tags":["y"]}]})") << false;
    QTest::newRow("deep gap differs")          << QByteArray(R"({"potential":{"idee":[{"k":"a","l":"b","v":1,"g":"x"}],"problem":[],"business":[]}})") << QByteArray(R"({"potential":{"idee":[{"k":"a","l":"b","v":1,"g":"y"}],"problem":[],"business":[]}})") << false;
    QTest::newRow("architektur absent vs empty") << QByteArray(R"({"potential":{"idee":[],"problem":[],"business":[]}})") << QByteArray(R"({"potential":{"idee":[],"problem":[],"business":[],"architektur":[]}})") << false;
    QTest::newRow("wip differs")               << QByteArray(R"({"last_state":[{"msg":"m","meta":"x","wip":true}]})") << QByteArray(R"({"last_state":[{"msg":"m","meta":"x","wip":false}]})") << false;
    // clang-format on
}

void TestReportOperations::equality()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equal);
    // Compared in both directions so that an operator== that looks at optional fields from one
    // side only would be caught.
    QCOMPARE(report(a) == report(b), equal);
    QCOMPARE(report(b) == report(a), equal);
}

void TestReportOperations::probeVerbs()
{
    const QString base = m_home->writeFile(QStringLiteral("work/base.json"), kDeep);
    const QString card = m_home->writeFile(QStringLiteral("work/card.json"), kCard);
    // The thread entry has just "t", whereas the thread in kDeep also carries icon, c and s. The
    // equal call further down expects exit code 2 for this file.
    const QString broken = m_home->writeFile(QStringLiteral("work/broken.json"), R"({"threads":[{"t":"x"}]})");

    const auto merge = testing::runProbe({QStringLiteral("report"), QStringLiteral("merge"), base, card});
    QCOMPARE(merge.exitCode, 0);
    // The expected text comes from merged() itself, so this checks that the probe adds nothing but
    // a newline. The next line pins the protected action independently of that computation.
    QCOMPARE(merge.out, json::encodeBytes(report(kDeep).merged(report(kCard))) + "\n");
    QVERIFY(merge.out.contains(R"("re_entry_action":"Tests schreiben")"));

    const auto weakestOut = testing::runProbe({QStringLiteral("report"), QStringLiteral("weakest"), base});
    QCOMPARE(weakestOut.exitCode, 0);
    // The key is printed as a JSON string, hence the quotes. A report without dimensions prints
    // the bare word none, which cannot be mistaken for a key.
    QCOMPARE(weakestOut.out, QByteArray("\"tests\"\n"));
    const QString noDims = m_home->writeFile(QStringLiteral("work/nodims.json"), R"({"vision":"v"})");
    QCOMPARE(testing::runProbe({QStringLiteral("report"), QStringLiteral("weakest"), noDims}).out, QByteArray("none\n"));

    const auto label = testing::runProbe({QStringLiteral("report"), QStringLiteral("shortlabel"), QStringLiteral("kohaesion")});
    QCOMPARE(label.exitCode, 0);
    // shortlabel prints the label without a trailing newline, unlike the other verbs tested here.
    // An optional further argument supplies the own label used when the key is unknown.
    QCOMPARE(QString::fromUtf8(label.out), QStringLiteral("Kohäsion"));
    QCOMPARE(testing::runProbe({QStringLiteral("report"), QStringLiteral("shortlabel"), QStringLiteral("Funktion"),
                                QStringLiteral("Funktionsumfang")})
                 .out,
             QByteArray("Funktionsumfang"));

    QCOMPARE(testing::runProbe({QStringLiteral("report"), QStringLiteral("equal"), base, base}).out, QByteArray("true\n"));
    QCOMPARE(testing::runProbe({QStringLiteral("report"), QStringLiteral("equal"), base, card}).out, QByteArray("false\n"));
    // Exit code 2 covers both an input file that does not decode and, in the next line, a merge
    // call with its second file missing.
    QCOMPARE(testing::runProbe({QStringLiteral("report"), QStringLiteral("equal"), base, broken}).exitCode, 2);
    QCOMPARE(testing::runProbe({QStringLiteral("report"), QStringLiteral("merge"), base}).exitCode, 2);

    // Decode kinds: re-encoded with sorted keys, absent fields left out, or `none`.
    const auto decoded = testing::runProbe({QStringLiteral("decode"), QStringLiteral("report")},
                                           R"({"vision":"v","threads":[],"overall_gem_score":null,"zz":1})");
    // The null score and the unknown key zz vanish, while the empty threads list is kept, since
    // empty is not the same as absent.
    QCOMPARE(decoded.out, QByteArray(R"({"threads":[],"vision":"v"})" "\n"));
    const auto record = testing::runProbe(
        {QStringLiteral("decode"), QStringLiteral("record")},
        R"({"tolvar_version":1,"project_path":"/p","git":{"is_repo":false,"has_uncommitted_changes":false},"scoring":{"ai_note":"ä"},"favorite":null})");
    QCOMPARE(record.out, QByteArray(R"({"git":{"has_uncommitted_changes":false,"is_repo":false},"project_path":"/p","scoring":{"ai_note":"ä"},"tolvar_version":1})" "\n"));
    // clang-format off
    const QList<std::pair<QString, QByteArray>> kinds{
        {QStringLiteral("score"),          R"({"overall_gem_score":"80"})"},
        {QStringLiteral("record"),         R"({"tolvar_version":1})"},
        {QStringLiteral("dimension"),      R"({"k":"code","l":"Code","v":"5","g":"-"})"},
        {QStringLiteral("capability"),     R"([{"name":"n","detail":"d"}])"},
        {QStringLiteral("demand"),         R"({"demandScore":5})"},
        {QStringLiteral("potential"),      R"({"idee":[],"problem":[]})"},
        {QStringLiteral("implementation"), R"({"befunde":[]})"},
        {QStringLiteral("marketing"),      R"({"positionierung":"p"})"},
        {QStringLiteral("setupcheck"),     R"({"status":"green"})"},
    };
    // clang-format on
    for (const auto &[kind, input] : kinds) {
        // Each input breaks its kind in one respect, such as a number given as text or a required
        // field left out. For decode that is an ordinary answer: exit code 0 and none, not the
        // code 2 that equal gives for an unreadable file.
        const auto out = testing::runProbe({QStringLiteral("decode"), kind}, input);
        QVERIFY2(out.exitCode == 0 && out.out == "none\n", qPrintable(kind));
    }
    // A null for the optional first_blocker is read as absent, so the record still decodes and the
    // field is not written back.
    const auto setup = testing::runProbe({QStringLiteral("decode"), QStringLiteral("setupcheck")},
                                         R"({"status":"green","summary":"s","first_blocker":null})");
    QCOMPARE(setup.out, QByteArray(R"({"status":"green","summary":"s"})" "\n"));
}

// The guiless main creates a QCoreApplication, so the tests need no display. The .moc include
// after it is required because a class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestReportOperations)
#include "TestReportOperations.moc"
