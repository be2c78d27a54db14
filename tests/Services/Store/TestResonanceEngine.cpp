/*
 * Pins the rules by which projects are found to be alike: texts become token sets, the sets a
 * similarity, pairs at or above a threshold clusters, and a cluster a kind. It also fixes how
 * stable ids are derived from texts and member ids, and how ResonanceVerdict reads an agent's
 * answer. The clustering tests pass similarities in directly as a function of two member
 * positions, so they do not depend on the tokenizer. Most cases sit on the edge of a rule, so
 * moving a limit by one step fails a row.
 */
#include <QTest>

#include <algorithm>

#include "Models/Uuids.h"
#include "Services/Store/ResonanceEngine.h"

using namespace tolvar;
using Kind = ResonanceEngine::Kind;
using Stats = ResonanceEngine::MemberStats;

class TestResonanceEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tokens_data();
    void tokens();
    void stopwordsAreComplete();
    void similarity_data();
    void similarity();
    void thresholdEdges_data();
    void thresholdEdges();
    void chainOfThreeIsOneCluster();
    void clustersSortedBySizeThenSimilarity();
    void classify_data();
    void classify();
    void stableUuidExamples_data();
    void stableUuidExamples();
    void clusterIdIgnoresOrder();
    void verdict_data();
    void verdict();
};

namespace {

// A QSet has no fixed iteration order, so tests compare the sorted list. Expected lists must be in
// code-unit order too, digits before letters: "2024", "straße", "v12".
QStringList sorted(const QSet<QString> &set)
{
    QStringList list = set.values();
    std::sort(list.begin(), list.end());
    return list;
}

// Fresh random ids with harmless figures; clustering gets its similarities from the function
// passed along, not from gem or staleness.
QList<Stats> members(int count)
{
    QList<Stats> list;
    for (int i = 0; i < count; ++i)
        list.append(Stats{QUuid::createUuid(), 50, 10});
    return list;
}

// A similarity table over positions, symmetric.
std::function<float(qsizetype, qsizetype)> table(const QHash<QPair<int, int>, float> &pairs)
{
    // The table is captured by copy, so the function can outlive its argument. Lookup puts the
    // smaller position first, so pairs must be written that way; a pair that isn't listed has
    // similarity 0.
    return [pairs](qsizetype i, qsizetype j) {
        return pairs.value(qMakePair(int(std::min(i, j)), int(std::max(i, j))), 0.0f);
    };
}

} // namespace

void TestResonanceEngine::tokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    // The umlauts are written as a base letter plus U+0308, the way some file systems and editors
    // deliver them.
    const QString decomposed = QStringLiteral("Bu\u0308cher fu\u0308r Ka\u0308se");
    // clang-format off
    QTest::newRow("hyphen, punctuation, case") << QStringLiteral("Web-App für Fotos") << QStringList{"fotos", "web"};
    QTest::newRow("same set")                  << QStringLiteral("web app, FOTOS!") << QStringList{"fotos", "web"};
    // Expected in composed form, and without "für": composing has to happen before the stopword
    // lookup.
    QTest::newRow("decomposed umlauts")        << decomposed << QStringList{"bücher", "käse"};
    // "3d" and "ai" are too short, while three-character "v12" stays. The slash separates, and ß
    // is not folded to ss.
    QTest::newRow("ß and digits are word")     << QStringLiteral("Straße 3d ai 2024/v12") << QStringList{"2024", "straße", "v12"};
    QTest::newRow("short words dropped")       << QStringLiteral("an um zu") << QStringList{};
    QTest::newRow("twice counts once")         << QStringLiteral("Kamera kamera KAMERA") << QStringList{"kamera"};
    // The underscore separates like the dot and the slash; "ci" then falls to the minimum length.
    QTest::newRow("dots and slashes split")    << QStringLiteral("ci.yml/docker_compose") << QStringList{"compose", "docker", "yml"};
    QTest::newRow("emoji separates")           << QStringLiteral("foto🙂album") << QStringList{"album", "foto"};
    // clang-format on
}

void TestResonanceEngine::tokens()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QCOMPARE(sorted(ResonanceEngine::toks(text)), words);
}

void TestResonanceEngine::stopwordsAreComplete()
{
    const QSet<QString> &stop = ResonanceEngine::stopwords();
    // The size is pinned, so whoever adds or removes a stopword has to change this number as well.
    QCOMPARE(stop.size(), 87);
    for (const char *word : {"für", "app", "tool", "projekt", "potenzial", "bereit", "the", "with"})
        QVERIFY2(stop.contains(QString::fromUtf8(word)), word);
    // All these words have at least three letters, so it is the list that removes them, after
    // lower-casing, and not the minimum length.
    QVERIFY(ResonanceEngine::toks(QStringLiteral("Ein neues Tool für die Basis")).isEmpty());
}

void TestResonanceEngine::similarity_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<float>("similarity");
    // clang-format off
    QTest::newRow("identical sets")      << QStringLiteral("Web-App für Fotos") << QStringLiteral("web app, FOTOS!") << 1.0f;
    // One shared word, "foto", out of three different words in both texts together: 1/3.
    QTest::newRow("one of three shared") << QStringLiteral("foto album") << QStringLiteral("foto kamera") << 1.0f / 3.0f;
    QTest::newRow("nothing shared")      << QStringLiteral("foto album") << QStringLiteral("rechnung steuer") << 0.0f;
    // Both token sets are empty here. Identical texts without any content word must give 0, not 1
    // and not a division by zero.
    QTest::newRow("only stopwords")      << QStringLiteral("die app und das tool") << QStringLiteral("die app und das tool") << 0.0f;
    QTest::newRow("one side empty")      << QString() << QStringLiteral("foto") << 0.0f;
    // clang-format on
}

void TestResonanceEngine::similarity()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(float, similarity);
    QCOMPARE(ResonanceEngine::tokenSimilarity(a, b), similarity);
}

void TestResonanceEngine::thresholdEdges_data()
{
    QTest::addColumn<float>("similarity");
    QTest::addColumn<int>("clusters");
    QTest::newRow("exactly the threshold") << 0.2f << 1;
    // The largest float below 0.2, so the pair shows that the threshold itself still links.
    QTest::newRow("just below") << std::nextafter(0.2f, 0.0f) << 0;
    // Any ordered comparison with NaN is false. The link test therefore has to ask for "at least
    // the threshold"; asking for "not below" would join the two.
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0;
}

void TestResonanceEngine::thresholdEdges()
{
    QFETCH(float, similarity);
    QFETCH(int, clusters);
    const QList<Stats> two = members(2);
    const auto found = ResonanceEngine::cluster(two, 0.2f, [similarity](qsizetype, qsizetype) { return similarity; });
    QCOMPARE(found.size(), clusters);
    if (clusters == 1) {
        // Member ids come in input order, and the cluster's id follows from them alone.
        QCOMPARE(found.first().memberIds, (QList<QUuid>{two.at(0).id, two.at(1).id}));
        QCOMPARE(found.first().id, ResonanceEngine::clusterId({two.at(0).id, two.at(1).id}));
    }
    // A cluster needs two members; a single one or none gives an empty result, whatever the
    // similarity function says.
    QVERIFY(ResonanceEngine::cluster(members(1), 0.2f, [](qsizetype, qsizetype) { return 1.0f; }).isEmpty());
    QVERIFY(ResonanceEngine::cluster({}, 0.2f, [](qsizetype, qsizetype) { return 1.0f; }).isEmpty());
}

void TestResonanceEngine::chainOfThreeIsOneCluster()
{
    // 0–2 and 2–4 are linked, 0–4 only through 2; 1 and 3 stand alone.
    const QList<Stats> five = members(5);
    // Links are transitive: 0.3 and 0.25 pass the threshold, and 0–4 at 0.1 does not have to.
    const auto found = ResonanceEngine::cluster(five, 0.2f, table({{{0, 2}, 0.3f}, {{2, 4}, 0.25f}, {{0, 4}, 0.1f}}));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().memberIds, (QList<QUuid>{five.at(0).id, five.at(2).id, five.at(4).id}));
    QCOMPARE(found.first().maxSimilarity, 0.3f);

    // The highest pair may be one below the threshold.
    const QList<Stats> three = members(3);
    // 1–2 at exactly 0.5 brings in the third member although 0–2 at 0.45 is no link; the maximum
    // comes from 0–1.
    const auto joined = ResonanceEngine::cluster(three, 0.5f, table({{{0, 1}, 0.6f}, {{1, 2}, 0.5f}, {{0, 2}, 0.45f}}));
    QCOMPARE(joined.size(), 1);
    QCOMPARE(joined.first().maxSimilarity, 0.6f);
}

void TestResonanceEngine::clustersSortedBySizeThenSimilarity()
{
    // Pairs {0,1} at 0.3, {2,3} at 0.5, {4,5} at 0.3, and the triple {6,7,8}.
    const QList<Stats> nine = members(9);
    const auto found = ResonanceEngine::cluster(
        nine, 0.2f, table({{{0, 1}, 0.3f}, {{2, 3}, 0.5f}, {{4, 5}, 0.3f}, {{6, 7}, 0.21f}, {{7, 8}, 0.21f}}));
    QCOMPARE(found.size(), 4);
    // Size goes before similarity: the triple leads although its links, at 0.21, are the weakest
    // of all.
    QCOMPARE(found.at(0).memberIds.size(), 3);
    QCOMPARE(found.at(1).memberIds.first(), nine.at(2).id);
    // Equal in size and similarity: by their smallest member position.
    QCOMPARE(found.at(2).memberIds.first(), nine.at(0).id);
    QCOMPARE(found.at(3).memberIds.first(), nine.at(4).id);
}

// From 0.75 on the similarity alone decides. Below that a merge candidate needs a strong member
// (gem at least 60, stale under 60) next to a weak one (gem under 40 or missing, or stale over
// 90); the rest is an overlap.
void TestResonanceEngine::classify_data()
{
    QTest::addColumn<float>("maxSimilarity");
    QTest::addColumn<QList<Stats>>("stats");
    QTest::addColumn<int>("kind");
    const auto m = [](std::optional<qint64> gem, qint64 stale) { return Stats{QUuid::createUuid(), gem, stale}; };
    // Weak by its gem alone, 39 being the last value under 40; its staleness of 10 plays no part.
    const Stats weak = m(39, 10);
    // clang-format off
    QTest::newRow("0.75 is a duplicate")   << 0.75f   << QList<Stats>{m(10, 200), m(10, 200)} << int(Kind::duplikat);
    QTest::newRow("0.7499 is not")         << 0.7499f << QList<Stats>{m(50, 10), m(50, 10)}   << int(Kind::ueberlappung);
    QTest::newRow("strong 60/59 + weak")   << 0.3f    << QList<Stats>{m(60, 59), weak}        << int(Kind::mergeKandidat);
    QTest::newRow("gem 59 not strong")     << 0.3f    << QList<Stats>{m(59, 10), weak}        << int(Kind::ueberlappung);
    // A gem of 90 does not help once staleness reaches 60; the other member is weak, so only the
    // missing strong one prevents the merge.
    QTest::newRow("60 stale not strong")   << 0.3f    << QList<Stats>{m(90, 60), weak}        << int(Kind::ueberlappung);
    // Both values lie just outside the weak range, 40 not being under 40 and 90 not over 90.
    QTest::newRow("40 and 90 not weak")    << 0.3f    << QList<Stats>{m(80, 1), m(40, 90)}    << int(Kind::ueberlappung);
    // Staleness alone makes this member weak, despite its gem of 70.
    QTest::newRow("91 stale is weak")      << 0.3f    << QList<Stats>{m(80, 1), m(70, 91)}    << int(Kind::mergeKandidat);
    QTest::newRow("no gem is weak")        << 0.3f    << QList<Stats>{m(80, 1), m(std::nullopt, 0)} << int(Kind::mergeKandidat);
    QTest::newRow("two weak only")         << 0.3f    << QList<Stats>{weak, m(std::nullopt, 0)} << int(Kind::ueberlappung);
    // clang-format on
}

void TestResonanceEngine::classify()
{
    QFETCH(float, maxSimilarity);
    QFETCH(QList<Stats>, stats);
    QFETCH(int, kind);
    QCOMPARE(int(ResonanceEngine::classify(stats, maxSimilarity)), kind);
}

// Results are written out literally because clusterId() builds on this derivation: a change to it
// would give existing clusters new ids.
void TestResonanceEngine::stableUuidExamples_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("uuid");
    QTest::newRow("empty") << QString() << QStringLiteral("cbf29ce4-8422-2325-cbf2-9ce484222325");
    QTest::newRow("abc") << QStringLiteral("abc") << QStringLiteral("e71fa219-0541-574b-9aa7-c23f9b27b6bd");
}

void TestResonanceEngine::stableUuidExamples()
{
    QFETCH(QString, text);
    QFETCH(QString, uuid);
    QCOMPARE(ResonanceEngine::stableUUIDString(text), uuid);
}

void TestResonanceEngine::clusterIdIgnoresOrder()
{
    const QUuid a = *Uuids::parse(QStringLiteral("00000000-0000-4000-8000-00000000000a"));
    const QUuid b = *Uuids::parse(QStringLiteral("00000000-0000-4000-8000-00000000000b"));
    QCOMPARE(ResonanceEngine::clusterId({a, b}), ResonanceEngine::clusterId({b, a}));
    // Members are not deduplicated before hashing, so a repeated id counts.
    QVERIFY(ResonanceEngine::clusterId({a, a, b}) != ResonanceEngine::clusterId({a, b}));
    // The member texts upper-case, sorted and concatenated.
    const QString joined = Uuids::toUpperText(a) + Uuids::toUpperText(b);
    // Passing b before a shows that the sorting happens inside clusterId().
    QCOMPARE(Uuids::toLowerText(ResonanceEngine::clusterId({b, a})), ResonanceEngine::stableUUIDString(joined));
}

void TestResonanceEngine::verdict_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("typ");
    QTest::addColumn<QString>("mergeZiel"); // "-": absent
    const QString object = QStringLiteral(R"({"typ":"merge","begruendung":"Zwei Anläufe.","empfehlung":"Zusammenlegen","merge_ziel":"Foto-App"})");
    // clang-format off
    QTest::newRow("bare object")          << object << true << "merge" << "Foto-App";
    QTest::newRow("fenced json after prose") << QStringLiteral("Hier mein Urteil:\n```json\n") + object + QStringLiteral("\n```\n") << true << "merge" << "Foto-App";
    // Without a fence the JSON object is still found between the surrounding prose.
    QTest::newRow("prose, no fence")      << QStringLiteral("Urteil: ") + object + QStringLiteral(" Ende.") << true << "merge" << "Foto-App";
    QTest::newRow("null target")          << QStringLiteral(R"({"typ":"synergie","begruendung":"b","empfehlung":"e","merge_ziel":null})") << true << "synergie" << "-";
    QTest::newRow("no target key")        << QStringLiteral(R"({"typ":"duplikat","begruendung":"b","empfehlung":"e"})") << true << "duplikat" << "-";
    // The type is kept as text and not checked against a list of known words.
    QTest::newRow("any typ text")         << QStringLiteral(R"({"typ":"Irgendwas","begruendung":"b","empfehlung":"e"})") << true << "Irgendwas" << "-";
    QTest::newRow("no typ")               << QStringLiteral(R"({"begruendung":"b","empfehlung":"e"})") << false << "" << "-";
    // A number is not converted to text; a verdict without a readable type is refused as a whole.
    QTest::newRow("typ not a string")     << QStringLiteral(R"({"typ":3,"begruendung":"b","empfehlung":"e"})") << false << "" << "-";
    // The only closing brace stands before the opening one, so there is no range to cut out and
    // parsing must give up cleanly.
    QTest::newRow("brace after the last") << QStringLiteral("} nichts {") << false << "" << "-";
    QTest::newRow("empty")                << QString() << false << "" << "-";
    // clang-format on
}

void TestResonanceEngine::verdict()
{
    QFETCH(QString, answer);
    QFETCH(bool, read);
    QFETCH(QString, typ);
    QFETCH(QString, mergeZiel);
    const std::optional<ResonanceVerdict> verdict = ResonanceVerdict::parse(answer);
    QCOMPARE(verdict.has_value(), read);
    // For refused answers the remaining columns hold placeholders only.
    if (!verdict)
        return;
    QCOMPARE(verdict->typ, typ);
    QCOMPARE(verdict->mergeZiel.value_or(QStringLiteral("-")), mergeZiel);
    // Written back without an absent target.
    QCOMPARE(json::encode(*verdict).toObject().contains(QStringLiteral("merge_ziel")), mergeZiel != QLatin1String("-"));
}

QTEST_GUILESS_MAIN(TestResonanceEngine)
#include "TestResonanceEngine.moc"
