/*
 * Pins down the JSON layer on three small local structs, each of which lists its keys and members
 * in a static jsonFields(). Decoding builds a whole value or yields nothing, and encoding leaves
 * unset optionals out. The integer tests feed literals as raw text, because the outcome depends on
 * how the number is spelled as well as on its value. Lenient and defaulted fields are the
 * exceptions to strict decoding and have a struct of their own.
 */
#include <QTest>

#include "Models/Json.h"

#include <climits>
#include <limits>

using namespace tolvar;

namespace {

// Serves as list element inside Outer and as the 32-bit case in integers(). Both keys are
// required; the initial 0 of v does not stand in for a missing key.
struct Inner {
    QString k;
    int v = 0;
    bool operator==(const Inner &) const = default;
    static auto jsonFields() { return std::tuple{json::field("k", &Inner::k), json::field("v", &Inner::v)}; }
};

// Mixes required members (name, tags) with optional ones. It is the optional type that permits
// absence: the same json::field call makes name required and count not.
struct Outer {
    QString name;
    std::optional<qint64> count;
    std::optional<QList<Inner>> parts;
    std::optional<QDateTime> at;
    QStringList tags;
    bool operator==(const Outer &) const = default;
    static auto jsonFields()
    {
        return std::tuple{json::field("name", &Outer::name), json::field("count", &Outer::count),
                          json::field("parts", &Outer::parts), json::field("at", &Outer::at, json::IsoDate{}),
                          json::field("tags", &Outer::tags)};
    }
};

// Shows the two softer kinds of field. A lenient one keeps its initial value when the JSON has the
// wrong type; a defaulted one may be absent but still fails on a wrong type.
struct Loose {
    int limit = 3;
    bool on = true;
    QString word = QStringLiteral("x");
    static auto jsonFields()
    {
        return std::tuple{json::lenient("limit", &Loose::limit), json::lenient("on", &Loose::on),
                          json::defaulted("word", &Loose::word)};
    }
};

} // namespace

class TestJson : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decodesAllOrNothing_data();
    void decodesAllOrNothing();
    void leavesAbsentOut();
    void emptyListIsNotAbsent();
    void integers_data();
    void integers();
    void outOfRangeIntegersFailWherever();
    void lenientAndDefaulted();
    void parsesScalars();
};

void TestJson::decodesAllOrNothing_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    // clang-format off
    QTest::newRow("minimal")              << QByteArray(R"({"name":"a","tags":[]})") << true;
    // Null counts as absent for an optional member, while the same null under the required name
    // fails a few rows below.
    QTest::newRow("null optional")        << QByteArray(R"({"name":"a","tags":[],"count":null})") << true;
    QTest::newRow("unknown key ignored")  << QByteArray(R"({"name":"a","tags":[],"zzz":1})") << true;
    QTest::newRow("missing required")     << QByteArray(R"({"tags":[]})") << false;
    QTest::newRow("null required")        << QByteArray(R"({"name":null,"tags":[]})") << false;
    QTest::newRow("mistyped optional")    << QByteArray(R"({"name":"a","tags":[],"count":"3"})") << false;
    // The second part lacks v. That one gap fails the element, then the list, then the whole
    // Outer, although parts itself is optional.
    QTest::newRow("bad nested element")   << QByteArray(R"({"name":"a","tags":[],"parts":[{"k":"x","v":1},{"k":"y"}]})") << false;
    QTest::newRow("bad list element")     << QByteArray(R"({"name":"a","tags":["x",2]})") << false;
    // A date without a time is refused, and being optional does not turn it into an absent value.
    QTest::newRow("bad date")             << QByteArray(R"({"name":"a","tags":[],"at":"2024-01-01"})") << false;
    QTest::newRow("good date")            << QByteArray(R"({"name":"a","tags":[],"at":"2024-01-01T00:00:00Z"})") << true;
    QTest::newRow("not an object")        << QByteArray(R"(["name"])") << false;
    QTest::newRow("not json")             << QByteArray(R"({"name":)") << false;
    // clang-format on
}

void TestJson::decodesAllOrNothing()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QCOMPARE(json::decodeBytes<Outer>(json).has_value(), ok);
}

void TestJson::leavesAbsentOut()
{
    Outer o;
    o.name = QStringLiteral("n");
    o.parts = QList<Inner>{{QStringLiteral("a"), 2}};
    o.at = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
    const QByteArray bytes = json::encodeBytes(o);
    // Keys come out sorted, since QJsonObject orders them, and not in the order of jsonFields().
    // The unset count leaves no key, whereas the empty tags list is written.
    QCOMPARE(bytes, QByteArray(R"({"at":"1970-01-01T00:00:00Z","name":"n","parts":[{"k":"a","v":2}],"tags":[]})"));
    QCOMPARE(json::decodeBytes<Outer>(bytes), std::optional<Outer>(o));
}

void TestJson::emptyListIsNotAbsent()
{
    const auto withEmpty = json::decodeBytes<Outer>(R"({"name":"a","tags":[],"parts":[]})");
    const auto without = json::decodeBytes<Outer>(R"({"name":"a","tags":[]})");
    QVERIFY(withEmpty && without);
    QVERIFY(withEmpty->parts.has_value());
    // Equality has to see the difference too: an engaged optional holding an empty list is not
    // equal to a disengaged one.
    QVERIFY(!(*withEmpty == *without));
    QVERIFY(json::encode(*withEmpty).toObject().contains(QStringLiteral("parts")));
}

// In rows that must fail, expected is just a filler and is not compared with a decoded value.
void TestJson::integers_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("expected");
    // clang-format off
    QTest::newRow("plain")        << QByteArray("42") << true << 42LL;
    QTest::newRow("negative")     << QByteArray("-7") << true << -7LL;
    QTest::newRow("integral 1.0") << QByteArray("1.0") << true << 1LL;
    QTest::newRow("exponent")     << QByteArray("1e2") << true << 100LL;
    QTest::newRow("fraction")     << QByteArray("1.5") << false << 0LL;
    QTest::newRow("quoted")       << QByteArray("\"3\"") << false << 0LL;
    QTest::newRow("bool")         << QByteArray("true") << false << 0LL;
    // This is 2^53 + 1, which a double cannot hold. A detour through floating point would return
    // ...992.
    QTest::newRow("big int64")    << QByteArray("9007199254740993") << true << 9007199254740993LL;
    QTest::newRow("too big")      << QByteArray("1e19") << false << 0LL;
    // The ends of the 64-bit range are exact, one step beyond fails.
    QTest::newRow("int64 max")    << QByteArray("9223372036854775807") << true << std::numeric_limits<qint64>::max();
    // Doubles just below 2^63 lie 1024 apart, so this value is halfway between two and would round
    // up to 2^63, out of range. It passes only when the integer is kept exact.
    QTest::newRow("2^63 - 512")   << QByteArray("9223372036854775296") << true << 9223372036854775296LL;
    QTest::newRow("int64 min")    << QByteArray("-9223372036854775808") << true << std::numeric_limits<qint64>::min();
    QTest::newRow("2^63")         << QByteArray("9223372036854775808") << false << 0LL;
    QTest::newRow("below min")    << QByteArray("-9223372036854775809") << false << 0LL;
    QTest::newRow("far below")    << QByteArray("-92233720368547758090") << false << 0LL;
    // The digits are those of the minimum, but JSON allows no leading zeros, so the spelling alone
    // fails it.
    QTest::newRow("zeros first")  << QByteArray("-0009223372036854775808") << false << 0LL;
    // clang-format on
}

void TestJson::integers()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, ok);
    QFETCH(qint64, expected);
    // Pasted in as text so that the literal reaches the parser exactly as the row spells it.
    const auto outer = json::decodeBytes<Outer>("{\"name\":\"a\",\"tags\":[],\"count\":" + value + "}");
    QCOMPARE(outer.has_value(), ok);
    if (ok)
        QCOMPARE(*outer->count, expected);
    // A 32-bit field refuses what does not fit.
    const auto inner = json::decodeBytes<Inner>("{\"k\":\"a\",\"v\":" + value + "}");
    // The same literal against an int: 42 fits both structs, while 9007199254740993 decodes in
    // Outer and fails here. Testing ok first matters, as the filler 0 would pass the range check.
    QCOMPARE(inner.has_value(), ok && expected <= INT_MAX && expected >= INT_MIN);
    // What decodes is written back the same.
    if (ok)
        QCOMPARE(json::decodeBytes<Outer>(json::encodeBytes(*outer)), outer);
}

void TestJson::outOfRangeIntegersFailWherever()
{
    // A literal beyond 64 bits anywhere in the text fails it, also in a
    // list or beside a string that looks like a number.
    const QByteArray inList =
        R"({"name":"a","tags":[],"parts":[{"k":"x","v":1}],"count":1,"extra":[-9223372036854775809]})";
    // The escaped quote does not end the string. A scan that stopped there would take the digits
    // after it for an oversized number.
    const QByteArray inString = R"({"name":"-9223372036854775809 \" 99999999999999999999","tags":[],"count":-1})";
    // Numbers with a fraction or an exponent are floating point, so the 64-bit integer limit does
    // not apply to them.
    const QByteArray fractions = R"({"name":"a","tags":[],"count":1,"f":1.5e300,"g":-92233720368547758090.5})";
    // Outer has no "extra" key and would normally ignore it, so the refusal comes from the text as
    // a whole and not from a field.
    QVERIFY(!json::decodeBytes<Outer>(inList));
    QVERIFY(json::decodeBytes<Outer>(inString));
    QVERIFY(json::decodeBytes<Outer>(fractions));
    QVERIFY(!json::parseValue("18446744073709551616"));
    QCOMPARE(json::parseValue("-9223372036854775808")->toInteger(), std::numeric_limits<qint64>::min());
}

void TestJson::lenientAndDefaulted()
{
    // The mistyped limit falls back to 3 without disturbing its neighbours: on is still read, and
    // the missing word keeps its initial value.
    auto l = json::decodeBytes<Loose>(R"({"limit":"many","on":false})");
    QVERIFY(l);
    QCOMPARE(l->limit, 3);
    QCOMPARE(l->on, false);
    QCOMPARE(l->word, QStringLiteral("x"));
    QVERIFY(!json::decodeBytes<Loose>(R"({"word":5})"));
    // Defaults are written out like other values; only an unset optional is omitted.
    QCOMPARE(json::encodeBytes(Loose{}), QByteArray(R"({"limit":3,"on":true,"word":"x"})"));
}

void TestJson::parsesScalars()
{
    QCOMPARE(json::parseValue("12"), std::optional<QJsonValue>(QJsonValue(12)));
    QCOMPARE(json::parseValue("\"a\""), std::optional<QJsonValue>(QJsonValue(QStringLiteral("a"))));
    // The text must hold exactly one value, so a comma-separated pair fails, as does empty input.
    QVERIFY(!json::parseValue("1,2"));
    QVERIFY(!json::parseValue(""));
    QCOMPARE(json::compactText(QJsonObject{{"b", 1}, {"a", QJsonArray{true}}}), QByteArray(R"({"a":[true],"b":1})"));
}

QTEST_GUILESS_MAIN(TestJson)
#include "TestJson.moc"
