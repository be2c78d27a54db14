/*
 * Tests how the application's configuration is decoded, filled with defaults, migrated, saved and
 * reloaded, and how a watched folder is read and compared. A configuration needs a valid folder
 * list; other bad fields fall back to their defaults one by one. When a save replaces a stored
 * document that cannot be decoded, the old text must survive as a copy in a separate folder. The
 * tests share the stored settings and that folder, so both are emptied before each test and each
 * table row. The last test takes the same path through the probe program.
 */
#include <QTest>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include "Models/TolvarConfig.h"
#include "Models/WatchFolder.h"
#include "ProbeRunner.h"
#include "Services/Agents/PromptTexts.h"
#include "TempHome.h"

using namespace tolvar;

namespace {

// TOLVAR_TEST_DATA_DIR has to be defined as a string literal by the build, because it is joined to
// the file name at compile time. A missing file aborts the run and does not return an empty
// template that could match by accident.
QString fixtureTemplate()
{
    QFile f(QStringLiteral(TOLVAR_TEST_DATA_DIR "/default-reentry-template.txt"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture default-reentry-template.txt");
    return QString::fromUtf8(f.readAll());
}

// Aborts on anything but a JSON object. Otherwise a broken text would turn into an empty object,
// and checks that a key is absent would pass for the wrong reason.
QJsonObject parseObject(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        qFatal("not a JSON object: %s", bytes.constData());
    return doc.object();
}

// Meant for literals in this file: the parse result is dereferenced unchecked, so the text must be
// a valid ISO date.
QDateTime utc(const char *iso)
{
    return *Dates::parseIso(QString::fromLatin1(iso));
}

// The id is in upper case, the form in which ids are written. That lets the same text serve as
// stored input and as expected output in the "one folder" row.
const QByteArray kFolderA = R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","path":"/home/u/src","enabled":true})";

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this before each test function and, for functions with a table, before each
    // row. Rows therefore cannot see what an earlier row stored.
    void init();
    void defaultTemplateMatchesFixture();
    void defaults_data();
    void defaults();
    void decodesFieldByField_data();
    void decodesFieldByField();
    void migratesProvider_data();
    void migratesProvider();
    void checksTemplate_data();
    void checksTemplate();
    void roundTripsThroughStorage();
    void leavesAbsentOptionalsOut();
    void copiesUnreadableDocumentAside_data();
    void copiesUnreadableDocumentAside();
    void keepsEveryUnreadableCopy();
    void watchFolderDecoding_data();
    void watchFolderDecoding();
    void watchFolderEqualityAndHash();
    void probeStoresAndLoadsRaw();

private:
    QStringList corruptCopies() const;
    // Has to exist before init() first clears the settings and deletes the folder of copies.
    // initTestCase() runs ahead of the first init(), which gives that order.
    std::unique_ptr<testing::TempHome> m_home;
};

void TestSettings::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
}

void TestSettings::init()
{
    // The organisation and application names must match the store TolvarConfig uses. Otherwise the
    // clear would hit another store and leftovers would reach the next test.
    QSettings(QStringLiteral("Tolvar"), QStringLiteral("tolvar")).clear();
    QDir(TolvarConfig::corruptFolder()).removeRecursively();
}

// A folder that does not exist yields an empty list, so the result is also right before the first
// copy has been made.
QStringList TestSettings::corruptCopies() const
{
    return QDir(TolvarConfig::corruptFolder()).entryList(QDir::Files, QDir::Name);
}

// The default template is held against a separate text file, so an edit to the template has to be
// made in both places. The second check makes sure the configuration defaults use that same text.
void TestSettings::defaultTemplateMatchesFixture()
{
    QCOMPARE(PromptTexts::defaultReentryTemplate(), fixtureTemplate());
    QCOMPARE(TolvarConfig::defaults().reentryPromptTemplate, fixtureTemplate());
}

// One row for each of the nineteen fields. Undefined is what QJsonObject::value() returns for a
// missing key, so those three rows state that the key is not written at all, as opposed to written
// as null.
void TestSettings::defaults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("expected"); // undefined: not written
    // clang-format off
    QTest::newRow("watchedFolders")         << "watchedFolders"         << QJsonValue(QJsonArray());
    QTest::newRow("scanIntervalHours")      << "scanIntervalHours"      << QJsonValue(24);
    QTest::newRow("lastScanDate")           << "lastScanDate"           << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("isEnabled")              << "isEnabled"              << QJsonValue(true);
    QTest::newRow("jcodeModel")             << "jcodeModel"             << QJsonValue("deepseek-v4-flash");
    QTest::newRow("maxNotificationsPerDay") << "maxNotificationsPerDay" << QJsonValue(2);
    QTest::newRow("aiProvider")             << "aiProvider"             << QJsonValue("kimi-acp");
    QTest::newRow("ohmyPiEndpoint")         << "ohmyPiEndpoint"         << QJsonValue("");
    QTest::newRow("kimiModel")              << "kimiModel"              << QJsonValue("");
    QTest::newRow("kimiModelFast")          << "kimiModelFast"          << QJsonValue("kimi-code/kimi-for-coding");
    QTest::newRow("kimiModelDeep")          << "kimiModelDeep"          << QJsonValue("kimi-code/k3");
    QTest::newRow("reentryPromptTemplate")  << "reentryPromptTemplate"  << QJsonValue(fixtureTemplate());
    QTest::newRow("nudgesEnabled")          << "nudgesEnabled"          << QJsonValue(true);
    QTest::newRow("lastNudgeDate")          << "lastNudgeDate"          << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("lastNudgedPath")         << "lastNudgedPath"         << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("nudgeSnoozedPaths")      << "nudgeSnoozedPaths"      << QJsonValue(QJsonObject());
    QTest::newRow("nudgeEngagement")        << "nudgeEngagement"        << QJsonValue(QJsonObject());
    QTest::newRow("githubUsername")         << "githubUsername"         << QJsonValue("");
    QTest::newRow("githubOrgs")             << "githubOrgs"             << QJsonValue(QJsonArray());
    // clang-format on
}

void TestSettings::defaults()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, expected);
    // Nothing stored loads the defaults, and they are written as the table says.
    QCOMPARE(TolvarConfig::load(), TolvarConfig::defaults());
    const QJsonObject saved = json::encode(TolvarConfig::defaults()).toObject();
    // Nineteen table rows minus the three unset optionals make 16. The count catches a new field
    // that has no row yet; leavesAbsentOptionalsOut() relies on the same number.
    QCOMPARE(saved.size(), 16);
    QCOMPARE(saved.value(key), expected);
}

// watchedFolders is the one field that can make the whole document fail: it must be a list, and
// each entry must decode. Other fields that are missing or of the wrong type keep their default
// and leave their neighbours untouched.
void TestSettings::decodesFieldByField_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("changes"); // fields that differ from the defaults; "null" = the document fails
    // clang-format off
    QTest::newRow("empty object fails")        << QByteArray("{}") << QByteArray("null");
    QTest::newRow("folders null fails")        << QByteArray(R"({"watchedFolders":null,"isEnabled":false})") << QByteArray("null");
    QTest::newRow("folders not a list fails")  << QByteArray(R"({"watchedFolders":{},"isEnabled":false})") << QByteArray("null");
    // One bad entry fails the whole document. The bad folder is not skipped, and the valid
    // interval beside it is lost as well.
    QTest::newRow("folder without id fails")   << QByteArray(R"({"watchedFolders":[{"path":"/p","enabled":true}],"scanIntervalHours":3})") << QByteArray("null");
    QTest::newRow("folder without enabled")    << QByteArray(R"({"watchedFolders":[{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","path":"/p"}],"scanIntervalHours":3})") << QByteArray("null");
    QTest::newRow("not an object fails")       << QByteArray(R"([{"watchedFolders":[]}])") << QByteArray("null");
    QTest::newRow("not json fails")            << QByteArray(R"({"watchedFolders":[)") << QByteArray("null");
    QTest::newRow("only empty folders")        << QByteArray(R"({"watchedFolders":[]})") << QByteArray("{}");
    QTest::newRow("one folder")                << "{\"watchedFolders\":[" + kFolderA + "]}" << "{\"watchedFolders\":[" + kFolderA + "]}";
    // Digits in quotes are not converted, so the interval stays at 24, while isEnabled from the
    // same document is still taken over.
    QTest::newRow("interval as digit text")    << QByteArray(R"({"watchedFolders":[],"scanIntervalHours":"12","isEnabled":false})") << QByteArray(R"({"isEnabled":false})");
    // Range is not checked on reading: 0 and, in the next row, -5 arrive unchanged, so code using
    // the interval cannot assume it is positive.
    QTest::newRow("interval zero stays")       << QByteArray(R"({"watchedFolders":[],"scanIntervalHours":0})") << QByteArray(R"({"scanIntervalHours":0})");
    QTest::newRow("interval negative stays")   << QByteArray(R"({"watchedFolders":[],"scanIntervalHours":-5})") << QByteArray(R"({"scanIntervalHours":-5})");
    // A fraction is not rounded: 1.5 is refused for a whole-number field and the default 24
    // remains.
    QTest::newRow("interval fraction")         << QByteArray(R"({"watchedFolders":[],"scanIntervalHours":1.5,"maxNotificationsPerDay":7})") << QByteArray(R"({"maxNotificationsPerDay":7})");
    QTest::newRow("null text field")           << QByteArray(R"({"watchedFolders":[],"jcodeModel":null,"kimiModel":"m"})") << QByteArray(R"({"kimiModel":"m"})");
    // 0 does not count as false. nudgesEnabled keeps its default true, so nothing differs from the
    // defaults.
    QTest::newRow("bool as number")            << QByteArray(R"({"watchedFolders":[],"nudgesEnabled":0})") << QByteArray("{}");
    // Dates are plain numbers of seconds, with fractions and negative values allowed. -1 is one
    // second before the start of 2001.
    QTest::newRow("timestamps read")           << QByteArray(R"({"watchedFolders":[],"lastScanDate":86400.5,"lastNudgeDate":-1})") << QByteArray(R"({"lastScanDate":86400.5,"lastNudgeDate":-1})");
    QTest::newRow("timestamp as text")         << QByteArray(R"({"watchedFolders":[],"lastScanDate":"2024-01-01T00:00:00Z"})") << QByteArray("{}");
    QTest::newRow("nudged path not text")      << QByteArray(R"({"watchedFolders":[],"lastNudgedPath":5,"githubUsername":"ada"})") << QByteArray(R"({"githubUsername":"ada"})");
    QTest::newRow("maps read")                 << QByteArray(R"({"watchedFolders":[],"nudgeSnoozedPaths":{"/a":10},"nudgeEngagement":{"/a":3,"/b":-1}})") << QByteArray(R"({"nudgeSnoozedPaths":{"/a":10},"nudgeEngagement":{"/a":3,"/b":-1}})");
    // A map is taken whole or not at all: the 1.5 for "/b" also discards the valid entry for "/a".
    // Lists of names behave the same way in the row with a number among the orgs.
    QTest::newRow("map with fraction value")   << QByteArray(R"({"watchedFolders":[],"nudgeEngagement":{"/a":3,"/b":1.5},"githubUsername":"ada"})") << QByteArray(R"({"githubUsername":"ada"})");
    QTest::newRow("map with text date")        << QByteArray(R"({"watchedFolders":[],"nudgeSnoozedPaths":{"/a":"morgen"}})") << QByteArray("{}");
    QTest::newRow("orgs with a number")        << QByteArray(R"({"watchedFolders":[],"githubOrgs":["a",1]})") << QByteArray("{}");
    QTest::newRow("orgs keep duplicates")      << QByteArray(R"({"watchedFolders":[],"githubOrgs":["a","a"]})") << QByteArray(R"({"githubOrgs":["a","a"]})");
    QTest::newRow("unknown keys ignored")      << QByteArray(R"({"watchedFolders":[],"theme":"dark","ohmyPiEndpoint":"http://x"})") << QByteArray(R"({"ohmyPiEndpoint":"http://x"})");
    // clang-format on
}

void TestSettings::decodesFieldByField()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, changes);
    // "null" is a marker for this table, meaning that decoding must fail. "{}" means something
    // else: the document decodes but differs from the defaults in nothing.
    const bool fails = changes == "null";
    QCOMPARE(json::decodeBytes<TolvarConfig>(stored).has_value(), !fails);

    // The raw text bypasses the encoder, so texts that save() would not produce can be stored.
    // load() must then return a usable configuration even where the direct decode above failed.
    TolvarConfig::storeRawText(QString::fromUtf8(stored));
    const TolvarConfig loaded = TolvarConfig::load();
    // The expectation is the encoded defaults with the row's changes laid over them, so a field
    // altered by mistake shows up even though the row does not mention it.
    QJsonObject expected = json::encode(TolvarConfig::defaults()).toObject();
    if (!fails) {
        const QJsonObject changed = parseObject(changes);
        for (auto it = changed.begin(); it != changed.end(); ++it)
            expected.insert(it.key(), it.value());
    }
    QCOMPARE(json::encode(loaded).toObject(), expected);
    if (fails)
        QCOMPARE(loaded, TolvarConfig::defaults());
}

// Exactly two old words, "agent" and "ohmy-pi", become "jcode". The match respects case and
// spaces, and other text, even an empty string, is kept as it is. A value that is not text falls
// back to the default "kimi-acp".
void TestSettings::migratesProvider_data()
{
    QTest::addColumn<QByteArray>("stored"); // the JSON value of "aiProvider"
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("agent")        << QByteArray(R"("agent")")     << "jcode";
    QTest::newRow("ohmy-pi")      << QByteArray(R"("ohmy-pi")")   << "jcode";
    QTest::newRow("Agent")        << QByteArray(R"("Agent")")     << "Agent";
    QTest::newRow("OHMY-PI")      << QByteArray(R"("OHMY-PI")")   << "OHMY-PI";
    QTest::newRow("agent padded") << QByteArray(R"(" agent")")    << " agent";
    QTest::newRow("jcode-acp")    << QByteArray(R"("jcode-acp")") << "jcode-acp";
    QTest::newRow("kimi")         << QByteArray(R"("kimi")")      << "kimi";
    QTest::newRow("other word")   << QByteArray(R"("claude")")    << "claude";
    QTest::newRow("empty")        << QByteArray(R"("")")          << "";
    QTest::newRow("not text")     << QByteArray("1")              << "kimi-acp";
    QTest::newRow("null")         << QByteArray("null")           << "kimi-acp";
    // clang-format on
}

void TestSettings::migratesProvider()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, expected);
    // The row's value is spliced in as raw JSON, which is why text rows carry their own quotes and
    // the rows for 1 and null do not.
    const auto config = json::decodeBytes<TolvarConfig>(R"({"watchedFolders":[],"aiProvider":)" + stored + "}");
    QVERIFY(config);
    QCOMPARE(config->aiProvider, expected);
}

// A stored template is kept if it contains "edges" including the double quotes; otherwise the
// default replaces it. The test is a plain, case-sensitive search, so the template need not be
// valid JSON.
void TestSettings::checksTemplate_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("kept");
    // clang-format off
    QTest::newRow("own template with edges")  << R"(Projekt {{project_path}}: {"edges": []})" << true;
    QTest::newRow("edges key alone")          << R"("edges")" << true;
    QTest::newRow("edges without quotes")     << "Bitte edges liefern" << false;
    QTest::newRow("Edges capitalised")        << R"({"Edges": []})" << false;
    QTest::newRow("edges single-quoted")      << "{'edges': []}" << false;
    QTest::newRow("empty")                    << "" << false;
    // clang-format on
}

void TestSettings::checksTemplate()
{
    QFETCH(QString, stored);
    QFETCH(bool, kept);
    // Built as an object and not spliced as text, because the templates contain quotes that would
    // otherwise need escaping by hand.
    QJsonObject doc{{QStringLiteral("watchedFolders"), QJsonArray()}, {QStringLiteral("reentryPromptTemplate"), stored}};
    const auto config = json::decode<TolvarConfig>(doc);
    QVERIFY(config);
    QCOMPARE(config->reentryPromptTemplate, kept ? stored : fixtureTemplate());
}

// Sets each of the nineteen fields to something other than its default, so a field forgotten in
// writing or reading comes back as the default and breaks the comparison. A new field should be
// added here too.
void TestSettings::roundTripsThroughStorage()
{
    TolvarConfig config;
    WatchFolder folder = WatchFolder::create(QStringLiteral("/home/u/Projekte"));
    folder.lastScanned = utc("2024-05-01T12:00:00Z");
    WatchFolder off = WatchFolder::create(QStringLiteral("/home/u/alt"));
    off.enabled = false;
    // The same folder appears twice on purpose: duplicates and order must survive saving.
    config.watchedFolders = {folder, off, folder};
    config.scanIntervalHours = 6;
    // The 123 milliseconds check that a date stored as a number of seconds keeps its fraction.
    config.lastScanDate = QDateTime::fromMSecsSinceEpoch(1714564800123LL, QTimeZone::utc());
    config.isEnabled = false;
    config.jcodeModel = QStringLiteral("j");
    config.maxNotificationsPerDay = 0;
    config.aiProvider = QStringLiteral("jcode-acp");
    config.ohmyPiEndpoint = QStringLiteral("http://localhost:1");
    config.kimiModel = QStringLiteral("k");
    // An empty text must come back empty and not be taken for "missing", which would bring back
    // the default model name.
    config.kimiModelFast = QString();
    config.kimiModelDeep = QStringLiteral("d");
    // The quoted "edges" is needed here. Without it load() would put the default template in place
    // of this one, and the round trip would fail.
    config.reentryPromptTemplate = QStringLiteral("Prüfe {{project_path}} und gib \"edges\" an.");
    config.nudgesEnabled = false;
    config.lastNudgeDate = utc("2024-05-02T08:30:00Z");
    config.lastNudgedPath = QStringLiteral("/home/u/Projekte/ä");
    config.nudgeSnoozedPaths = {{QStringLiteral("/a"), utc("2024-06-01T00:00:00Z")}};
    config.nudgeEngagement = {{QStringLiteral("/a"), 3}, {QStringLiteral("/b"), -2}};
    config.githubUsername = QStringLiteral("ada");
    config.githubOrgs = {QStringLiteral("x"), QStringLiteral("y")};
    // Guards the test itself: were the configuration equal to the defaults, the round trip below
    // would pass even if nothing had been stored.
    QVERIFY(!(config == TolvarConfig::defaults()));

    config.save();
    QCOMPARE(TolvarConfig::load(), config);

    // Dates are seconds since 2001-01-01 UTC, written as numbers.
    const QJsonObject stored = parseObject(TolvarConfig::storedText().value_or(QString()).toUtf8());
    // 2024-05-02 08:30 UTC is 1714638600 in Unix seconds. Subtracting 978307200, the Unix time of
    // 2001-01-01, gives 736331400.
    QCOMPARE(stored.value(QStringLiteral("lastNudgeDate")).toDouble(), 736331400.0);
    QCOMPARE(stored.value(QStringLiteral("nudgeSnoozedPaths")).toObject().value(QStringLiteral("/a")).toDouble(), 738892800.0);
    QCOMPARE(stored.value(QStringLiteral("watchedFolders")).toArray().at(0).toObject().value(QStringLiteral("lastScanned")).toDouble(),
             736257600.0);
    // QUuid::toString() returns lower case, while ids are stored in upper case without braces,
    // hence the conversion.
    QCOMPARE(stored.value(QStringLiteral("watchedFolders")).toArray().at(0).toObject().value(QStringLiteral("id")).toString(),
             folder.id.toString(QUuid::WithoutBraces).toUpper());
    // The store was empty before this save, so there was no unreadable text to set aside.
    QVERIFY(corruptCopies().isEmpty());
}

void TestSettings::leavesAbsentOptionalsOut()
{
    TolvarConfig config = TolvarConfig::defaults();
    config.githubUsername = QStringLiteral("ada");
    config.save();
    const QString text = TolvarConfig::storedText().value_or(QString());
    // Searches the whole text, so a null in a nested folder entry would be noticed as well as one
    // at the top level.
    QVERIFY(!text.contains(QLatin1String("null")));
    const QJsonObject stored = parseObject(text.toUtf8());
    for (const char *key : {"lastScanDate", "lastNudgeDate", "lastNudgedPath"})
        QVERIFY2(!stored.contains(QLatin1String(key)), key);
    QCOMPARE(stored.size(), 16);
    QCOMPARE(TolvarConfig::load(), config);
}

// A copy is expected when the document as a whole cannot be decoded, which includes valid JSON of
// the wrong shape. A single bad field is no reason for a copy: the document still loads, and the
// next save replaces that value with its default.
void TestSettings::copiesUnreadableDocumentAside_data()
{
    QTest::addColumn<QByteArray>("stored"); // empty: nothing stored
    QTest::addColumn<bool>("copied");
    // clang-format off
    QTest::newRow("not json")           << QByteArray(R"({"watchedFolders":[], "githubUsername":"ada")") << true;
    QTest::newRow("folder without id")  << QByteArray(R"({"watchedFolders":[{"path":"/p","enabled":true}],"githubUsername":"ada"})") << true;
    QTest::newRow("json array")         << QByteArray(R"([1,2])") << true;
    // The bytes c3 a4 are an "ä" in UTF-8. They show that the copy keeps text outside ASCII
    // unchanged.
    QTest::newRow("non-ascii garbage")  << QByteArray("Einstellungen \xc3\xa4 kaputt") << true;
    QTest::newRow("one unreadable field") << QByteArray(R"({"watchedFolders":[],"scanIntervalHours":"x"})") << false;
    QTest::newRow("nothing stored")     << QByteArray() << false;
    // clang-format on
}

void TestSettings::copiesUnreadableDocumentAside()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, copied);
    // For the row without a document the store is left as init() cleared it, which is not the same
    // as storing an empty text.
    if (!stored.isEmpty())
        TolvarConfig::storeRawText(QString::fromUtf8(stored));

    // Follows the usual course of load, change and save. With an unreadable document, load() hands
    // out defaults, so this save is the moment at which the old text would be lost.
    TolvarConfig config = TolvarConfig::load();
    config.githubUsername = QStringLiteral("neu");
    config.save();
    QCOMPARE(TolvarConfig::load(), config);

    const QStringList copies = corruptCopies();
    QCOMPARE(copies.size(), copied ? 1 : 0);
    if (!copied)
        return;
    // The name carries date and time down to the second, for example
    // tolvar_config-20240501-120000.json. The anchors exclude any addition to the name in this
    // case of a single copy.
    static const QRegularExpression name(QStringLiteral("^tolvar_config-\\d{8}-\\d{6}\\.json$"));
    QVERIFY2(name.match(copies.first()).hasMatch(), qPrintable(copies.first()));
    QFile kept(TolvarConfig::corruptFolder() + QLatin1Char('/') + copies.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // Compared as bytes with the original, so the copy must be the stored text itself and not a
    // re-encoded form of it.
    QCOMPARE(kept.readAll(), stored);

    // The stored document is readable now: the next save keeps nothing more.
    config.save();
    QCOMPARE(corruptCopies().size(), 1);
}

void TestSettings::keepsEveryUnreadableCopy()
{
    // Two bad documents replaced within the same second must not share a copy.
    const QList<QByteArray> bad{QByteArray("{eins"), QByteArray("{zwei")};
    // No load() happens in between, so save() has to notice by itself that the text it is about to
    // replace is unreadable. Each round puts a new bad text over the good document left by the
    // round before.
    for (const QByteArray &doc : bad) {
        TolvarConfig::storeRawText(QString::fromUtf8(doc));
        TolvarConfig::defaults().save();
    }
    const QStringList copies = corruptCopies();
    QCOMPARE(copies.size(), 2);
    QSet<QByteArray> contents;
    for (const QString &copy : copies) {
        QFile f(TolvarConfig::corruptFolder() + QLatin1Char('/') + copy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        contents.insert(f.readAll());
    }
    // Compared as sets because the order of the two names is not part of the rule; what matters is
    // that both texts are still there.
    QCOMPARE(contents, QSet<QByteArray>(bad.begin(), bad.end()));
}

// Unlike the configuration, a folder entry has no per-field fallback: id, path and enabled are
// required, and one wrong type fails the entry. Expected texts list their keys in alphabetical
// order, as the encoder writes them.
void TestSettings::watchFolderDecoding_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("written"); // empty: the entry fails
    const QByteArray upper = R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E")";
    // clang-format off
    QTest::newRow("complete")            << QByteArray(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","path":"/p","enabled":false,"lastScanned":10.5})")
                                         << "{\"enabled\":false," + upper + ",\"lastScanned\":10.5,\"path\":\"/p\"}";
    // A lower-case id is accepted and comes out in upper case, so reading and saving once brings
    // ids to a single form.
    QTest::newRow("lower-case id")       << QByteArray(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","path":"/p","enabled":true})")
                                         << "{\"enabled\":true," + upper + ",\"path\":\"/p\"}";
    // For the optional lastScanned, null means absent and the entry survives. Text in the same
    // field, in the row below, makes the entry fail.
    QTest::newRow("lastScanned null")    << QByteArray(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","path":"/p","enabled":true,"lastScanned":null,"x":1})")
                                         << "{\"enabled\":true," + upper + ",\"path\":\"/p\"}";
    QTest::newRow("lastScanned text")    << QByteArray(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","path":"/p","enabled":true,"lastScanned":"gestern"})") << QByteArray();
    QTest::newRow("without enabled")     << QByteArray(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","path":"/p"})") << QByteArray();
    QTest::newRow("enabled as text")     << QByteArray(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","path":"/p","enabled":"true"})") << QByteArray();
    QTest::newRow("without path")        << QByteArray(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","enabled":true})") << QByteArray();
    QTest::newRow("id not a uuid")       << QByteArray(R"({"id":"projekt-1","path":"/p","enabled":true})") << QByteArray();
    // QUuid itself can parse an id in braces, so this form has to be refused explicitly when the
    // entry is decoded.
    QTest::newRow("id with braces")      << QByteArray(R"({"id":"{0F8FAD5B-D9CB-469F-A165-70867728950E}","path":"/p","enabled":true})") << QByteArray();
    QTest::newRow("id as number")        << QByteArray(R"({"id":1,"path":"/p","enabled":true})") << QByteArray();
    // clang-format on
}

void TestSettings::watchFolderDecoding()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, written);
    // The fetched variable json hides the namespace of that name, yet this compiles: in front of
    // :: the language looks up only namespaces, types and templates.
    const auto folder = json::decodeBytes<WatchFolder>(json);
    QCOMPARE(folder.has_value(), !written.isEmpty());
    if (folder)
        QCOMPARE(json::encodeBytes(*folder), written);
}

void TestSettings::watchFolderEqualityAndHash()
{
    const WatchFolder a = WatchFolder::create(QStringLiteral("/home/u/src"));
    QVERIFY(!a.id.isNull());
    QVERIFY(a.enabled);
    QVERIFY(!a.lastScanned);
    // A new id is drawn on each create(), so two folders with the same path are still different
    // entries.
    QVERIFY(a.id != WatchFolder::create(a.path).id);

    WatchFolder sameInstant = a;
    sameInstant.lastScanned = utc("2024-01-01T00:00:00Z");
    WatchFolder otherZone = a;
    // The same moment expressed in another time zone. QDateTime compares moments, so both folders
    // are equal, and their hashes must agree or QSet would keep both.
    otherZone.lastScanned = sameInstant.lastScanned->toTimeZone(QTimeZone("Europe/Berlin"));
    QVERIFY(sameInstant == otherZone);
    QCOMPARE(qHash(sameInstant), qHash(otherZone));
    // A folder never scanned differs from the same folder with a scan time, although id and path
    // match.
    QVERIFY(!(a == sameInstant));

    QSet<WatchFolder> set{a, sameInstant, otherZone};
    // sameInstant and otherZone collapse into one element and a remains separate, which makes two
    // out of three.
    QCOMPARE(set.size(), 2);
}

void TestSettings::probeStoresAndLoadsRaw()
{
    // Holds three things that loading must change: a lower-case id, the old provider word "agent"
    // and an interval that is not a number. The umlaut checks that text passes through the probe
    // as UTF-8.
    const QByteArray raw = R"({"watchedFolders":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","path":"/home/u/Projekte","enabled":true}],)"
                           R"("aiProvider":"agent","scanIntervalHours":"oft","githubUsername":"jürgen"})";
    const auto put = testing::runProbe({QStringLiteral("config"), QStringLiteral("put-raw")}, raw);
    QCOMPARE(put.exitCode, 0);

    const auto load = testing::runProbe({QStringLiteral("config"), QStringLiteral("load")});
    QCOMPARE(load.exitCode, 0);
    const QJsonObject effective = parseObject(load.out);
    QCOMPARE(effective.value(QStringLiteral("aiProvider")).toString(), QStringLiteral("jcode"));
    // "oft" is no number, so the default 24 applies, while the other fields of the document are
    // still read.
    QCOMPARE(effective.value(QStringLiteral("scanIntervalHours")).toInteger(), 24);
    QCOMPARE(effective.value(QStringLiteral("githubUsername")).toString(), QStringLiteral("jürgen"));
    QCOMPARE(effective.value(QStringLiteral("reentryPromptTemplate")).toString(), fixtureTemplate());
    QCOMPARE(effective.value(QStringLiteral("watchedFolders")).toArray().at(0).toObject().value(QStringLiteral("id")).toString(),
             QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));

    // Loading migrates in memory only; the stored text is untouched.
    const auto get = testing::runProbe({QStringLiteral("config"), QStringLiteral("get-raw")});
    QCOMPARE(get.exitCode, 0);
    // Byte equality shows that the load above wrote nothing back, neither the new provider word
    // nor the changed id.
    QCOMPARE(get.out, raw);

    // Saving the loaded record writes the migrations back.
    const auto save = testing::runProbe({QStringLiteral("config"), QStringLiteral("save")}, load.out);
    QCOMPARE(save.exitCode, 0);
    const auto after = testing::runProbe({QStringLiteral("config"), QStringLiteral("get-raw")});
    // Parsed before comparing, so layout does not matter. The store now holds "jcode", 24 and the
    // upper-case id, and loading it again would change nothing more.
    QCOMPARE(parseObject(after.out), effective);
    // The replaced document had one unreadable field but decoded as a whole, so saving over it
    // must not leave a copy.
    QVERIFY(QDir(TolvarConfig::corruptFolder()).isEmpty());
}

QTEST_GUILESS_MAIN(TestSettings)
#include "TestSettings.moc"
