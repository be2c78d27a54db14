/*
 * Pins down the canonical text of JSON values: sorted keys, a fixed set of escapes and numbers
 * written as JavaScript writes them. Values come in from document bytes, variant trees or Qt's
 * JSON types, and leave as canonical text or back through those trees. The expected strings are
 * exact, because two writers agree only if each character matches. Equality and hashing are tested
 * beside the text, as they follow rules of their own for zeros, NaN and accented letters.
 */
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>
#include <QtConcurrent/QtConcurrentMap>
#include <cmath>
#include <cstring>
#include <limits>

#include "Sync/GraphSyncCanonicalJSON.h"
#include "Sync/GraphSyncJSONValue.h"

using namespace halvik;

// The slots share no members and can run in any order or alone.
class TestSyncCanonical : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writesDocuments_data();
    void writesDocuments();
    void writesNumbers_data();
    void writesNumbers();
    void writesNonFiniteAsNull();
    void keyOrderIsNfcUtf8();
    void reusedEngineMatchesFreshEngine();
    void enginesPerThread();
    void convertsVariantTrees();
    void rejectsUnsupportedNodes();
    void codesInsideRecords();
    void equalityAndHash();
};

void TestSyncCanonical::writesDocuments_data()
{
    // The input is bytes and the result is a QString, so the rows give non-ASCII results through
    // fromUtf8.
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("canonical");
    // clang-format off
    QTest::newRow("key order B a b")  << QByteArray(R"({"b":1,"a":2,"B":3})") << QStringLiteral(R"({"B":3,"a":2,"b":1})");
    // Spaces are dropped and object keys are sorted, but array elements keep their order.
    QTest::newRow("nested")           << QByteArray(R"({ "z" : [1, true, null], "a" : "x" })") << QStringLiteral(R"({"a":"x","z":[1,true,null]})");
    QTest::newRow("empty containers") << QByteArray(R"([{},[],""])") << QStringLiteral(R"([{},[],""])");
    QTest::newRow("escape set")       << QByteArray("[\"\\b\\t\\n\\f\\r\\\"\\\\\\u2028\\u2029\\u0000\\u000b\\u001f/\\u007f\xc3\xa9\"]")
                                      << QString::fromUtf8("[\"\\b\\t\\n\\f\\r\\\"\\\\\\u2028\\u2029\\u0000\\u000B\\u001F/\x7f\xc3\xa9\"]");
    QTest::newRow("astral kept")      << QByteArray("[\"\xf0\x9f\x98\x80\"]") << QString::fromUtf8("[\"\xf0\x9f\x98\x80\"]");
    // clang-format on
}

void TestSyncCanonical::writesDocuments()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, canonical);
    // Covers parsing and writing in one step, so a failing row may come from either.
    QCOMPARE(GraphSyncJSONValue::fromDocumentBytes(document).canonicalJSONString(), canonical);
}

void TestSyncCanonical::writesNumbers_data()
{
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("1")         << 1.0    << QStringLiteral("1");
    QTest::newRow("1.0")       << 1.0    << QStringLiteral("1");
    // JSON could carry "-0", but both zeros are written as "0".
    QTest::newRow("-0")        << -0.0   << QStringLiteral("0");
    QTest::newRow("0.1")       << 0.1    << QStringLiteral("0.1");
    // Exponents begin at 1e21, with an explicit plus sign; 1e20 in the next row is still written
    // out in full.
    QTest::newRow("1e21")      << 1e21   << QStringLiteral("1e+21");
    QTest::newRow("1e20")      << 1e20   << QStringLiteral("100000000000000000000");
    // The lower border: 0.000001 is the last power of ten in plain decimals, and 1e-7 switches to
    // an exponent.
    QTest::newRow("0.000001")  << 0.000001 << QStringLiteral("0.000001");
    QTest::newRow("1e-7")      << 1e-7   << QStringLiteral("1e-7");
    QTest::newRow("-1.5")      << -1.5   << QStringLiteral("-1.5");
    // Above 2^53 only even integers fit a double. This one does, so its digits must come out
    // exactly.
    QTest::newRow("2^53+2")    << 9007199254740994.0 << QStringLiteral("9007199254740994");
    QTest::newRow("max")       << std::numeric_limits<double>::max() << QStringLiteral("1.7976931348623157e+308");
    // The smallest positive double. One digit is enough to read it back, so no more are written.
    QTest::newRow("denormal")  << 5e-324 << QStringLiteral("5e-324");
    // clang-format on
}

void TestSyncCanonical::writesNumbers()
{
    QFETCH(double, number);
    QFETCH(QString, text);
    QCOMPARE(GraphSyncJSONValue::number(number).canonicalJSONString(), text);
    // The same number through an engine made just for it, which must give the same text as the
    // usual path.
    QCOMPARE(GraphSyncCanonicalJSON::numberTextWithFreshEngine(number), text);
}

void TestSyncCanonical::writesNonFiniteAsNull()
{
    // JSON has no form for infinities and NaN, so each is written as null.
    const GraphSyncJSONValue value = GraphSyncJSONValue::array(
        {GraphSyncJSONValue::number(std::numeric_limits<double>::infinity()), GraphSyncJSONValue::number(-std::numeric_limits<double>::infinity()),
         GraphSyncJSONValue::number(std::numeric_limits<double>::quiet_NaN())});
    QCOMPARE(value.canonicalJSONString(), QStringLiteral("[null,null,null]"));
    // The text alone can't tell such a null from a real one. This query finds the number inside
    // the array, so a caller can check before writing.
    QVERIFY(value.holdsNonFiniteNumber());
    QVERIFY(!GraphSyncJSONValue::number(1).holdsNonFiniteNumber());
}

void TestSyncCanonical::keyOrderIsNfcUtf8()
{
    // U+FF21 (fullwidth A) sorts before U+1F600 in UTF-16 order but after
    // it in UTF-8 byte order; "e" + combining acute sorts as its NFC "é".
    GraphSyncJSONValue::Object members;
    // The values number the insertions, so the 4, 3, 1, 2 in the result shows the order made by
    // the writer.
    members.insert(QString::fromUtf8("\xef\xbc\xa1"), GraphSyncJSONValue::number(1));
    members.insert(QString::fromUtf8("\xf0\x9f\x98\x80"), GraphSyncJSONValue::number(2));
    // Normalising serves the comparison only: the key sorts as é but keeps its two code points in
    // the output.
    members.insert(QString::fromUtf8("e\xcc\x81"), GraphSyncJSONValue::number(3));
    members.insert(QStringLiteral("f"), GraphSyncJSONValue::number(4));
    const QString text = GraphSyncJSONValue::object(members).canonicalJSONString();
    // "f" (0x66) < "é" (0xC3 0xA9) < U+FF21 (0xEF…) < U+1F600 (0xF0…); the
    // decomposed key is written as held.
    QCOMPARE(text, QString::fromUtf8("{\"f\":4,\"e\xcc\x81\":3,\"\xef\xbc\xa1\":1,\"\xf0\x9f\x98\x80\":2}"));
}

void TestSyncCanonical::reusedEngineMatchesFreshEngine()
{
    // A fixed seed gives the same numbers in each run, so a mismatch can be repeated.
    QRandomGenerator random(20261220);
    for (int i = 0; i < 3000; ++i) {
        double value = 0;
        // The rounds take turns between three kinds of number: raw bit patterns, scaled fractions
        // and whole numbers.
        switch (i % 3) {
        case 0: { // any bit pattern that is a finite double
            quint64 bits = random.generate64();
            // memcpy is the well-defined way to read the bits as a double.
            std::memcpy(&value, &bits, sizeof value);
            // Patterns with all exponent bits set are infinities or NaN, about one in 2048. The
            // continue moves on to the next round of the loop, not just out of the switch.
            if (!std::isfinite(value))
                continue;
            break;
        }
        case 1:
            // The exponent runs from -12 to 24, as the upper bound is excluded. The values thus
            // fall on both sides of the switches to exponent form.
            value = (random.generateDouble() - 0.5) * std::pow(10.0, random.bounded(-12, 25));
            break;
        default:
            // Shifting by 10 to 59 leaves at most 54 down to 5 bits, so the cast to qint64 can't
            // turn negative. The longest values exceed 2^53 and are rounded to a double first.
            value = double(qint64(random.generate64() >> random.bounded(10, 60)));
        }
        // This engine has already served the earlier rounds, so state left over from them would
        // show as a difference from the fresh one.
        const QString reused = GraphSyncCanonicalJSON::numberText(value);
        const QString fresh = GraphSyncCanonicalJSON::numberTextWithFreshEngine(value);
        QVERIFY2(reused == fresh, qPrintable(reused + QStringLiteral(" vs ") + fresh));
        // Every text reads back to the same double.
        QCOMPARE(reused.toDouble(), value);
    }
}

void TestSyncCanonical::enginesPerThread()
{
    // Worker threads make their own engines; results agree with the main one.
    auto future = QtConcurrent::mapped(QList<double>{0.1, 1e21, 1e-7, 42.0, -0.0},
                                       [](double v) { return GraphSyncCanonicalJSON::numberText(v); });
    // The results keep the order of the input list, whichever thread finishes first, so they can
    // be compared as a list.
    future.waitForFinished();
    QCOMPARE(future.results(), (QStringList{"0.1", "1e+21", "1e-7", "42", "0"}));
}

void TestSyncCanonical::convertsVariantTrees()
{
    QVariantMap map;
    // A bool must stay a boolean and not turn into the number 1.
    map.insert(QStringLiteral("flag"), true);
    map.insert(QStringLiteral("one"), 1);
    // 2^40 is 1099511627776, too large for 32 bits, so a conversion through int would show.
    map.insert(QStringLiteral("big"), qlonglong(1) << 40);
    // A variant holding nullptr stands for null inside the list.
    map.insert(QStringLiteral("list"), QVariantList{QStringLiteral("x"), QVariant::fromValue(nullptr), 2.5});
    QVariantHash hash;
    // A hash has no fixed order, but it is accepted like a map because the writer sorts the keys
    // anyway.
    hash.insert(QStringLiteral("h"), false);
    map.insert(QStringLiteral("hash"), hash);
    const GraphSyncJSONValue value = GraphSyncJSONValue::fromVariant(map);
    QCOMPARE(value.objectValue().value(QStringLiteral("flag")).kind(), GraphSyncJSONValue::Kind::boolean);
    QCOMPARE(value.objectValue().value(QStringLiteral("one")).kind(), GraphSyncJSONValue::Kind::number);
    QCOMPARE(value.canonicalJSONString(), QStringLiteral(R"({"big":1099511627776,"flag":true,"hash":{"h":false},"list":["x",null,2.5],"one":1})"));
    // Round trip through a variant tree.
    QCOMPARE(GraphSyncJSONValue::fromVariant(value.toVariant()), value);
    // The boolean must still be a boolean after the trip out to a variant and back.
    QCOMPARE(GraphSyncJSONValue::fromVariant(value.toVariant()).objectValue().value(QStringLiteral("flag")).kind(),
             GraphSyncJSONValue::Kind::boolean);
}

void TestSyncCanonical::rejectsUnsupportedNodes()
{
    QVariantMap map;
    map.insert(QStringLiteral("ok"), 1);
    // One unsupported node rejects the whole tree, although the entry beside it is valid.
    map.insert(QStringLiteral("when"), QDateTime::currentDateTimeUtc());
    // A plain try block is used because the message is checked as well; it names the Qt type that
    // was refused.
    try {
        GraphSyncCanonicalJSON::stringify(QVariant(map));
        QFAIL("a date converted");
    } catch (const GraphSyncJSONError &error) {
        QCOMPARE(error.description(), QStringLiteral("Unsupported JSON value: QDateTime"));
    }
    // Raw bytes are not taken for text, and the check also reaches values inside a list.
    QVERIFY_THROWS_EXCEPTION(GraphSyncJSONError, GraphSyncJSONValue::fromVariant(QVariantList{QByteArray("raw")}));
    // QJsonDocument reads only an object or an array at the top level.
    QVERIFY_THROWS_EXCEPTION(KitError, GraphSyncJSONValue::fromDocumentBytes("5"));
}

void TestSyncCanonical::codesInsideRecords()
{
    QCOMPARE(GraphSyncJSONValue::fromJson(QJsonValue(true))->kind(), GraphSyncJSONValue::Kind::boolean);
    QCOMPARE(GraphSyncJSONValue::fromJson(QJsonValue(1))->kind(), GraphSyncJSONValue::Kind::number);
    QCOMPARE(GraphSyncJSONValue::fromJson(QJsonObject())->kind(), GraphSyncJSONValue::Kind::object);
    QCOMPARE(GraphSyncJSONValue::fromJson(QJsonValue(QJsonValue::Null))->kind(), GraphSyncJSONValue::Kind::null);
    // Undefined gives no value at all, unlike null, which is a value of its own kind. QJsonObject
    // returns Undefined for a key it doesn't hold.
    QVERIFY(!GraphSyncJSONValue::fromJson(QJsonValue(QJsonValue::Undefined)));
    const GraphSyncJSONValue value = GraphSyncJSONValue::fromDocumentBytes(R"({"a":[1,"b",{"c":null}],"d":false})");
    // Nesting, null and false must all survive the way through Qt's own JSON types.
    QCOMPARE(*GraphSyncJSONValue::fromJson(value.toJson()), value);
}

void TestSyncCanonical::equalityAndHash()
{
    const auto parse = [](const char *text) { return GraphSyncJSONValue::fromDocumentBytes(text); };
    // The two zeros are equal, so their hashes must be equal too, or a QHash or QSet would hold
    // both.
    QCOMPARE(GraphSyncJSONValue::number(0), GraphSyncJSONValue::number(-0.0));
    QCOMPARE(qHash(GraphSyncJSONValue::number(0)), qHash(GraphSyncJSONValue::number(-0.0)));
    // NaN differs even from another NaN, as in IEEE arithmetic. A value that holds one is
    // therefore not equal to its own copy.
    QVERIFY(GraphSyncJSONValue::number(std::nan("")) != GraphSyncJSONValue::number(std::nan("")));
    // The kind is part of the comparison: true is not 1.
    QVERIFY(GraphSyncJSONValue::boolean(true) != GraphSyncJSONValue::number(1));
    QVERIFY(parse("[1,2]") != parse("[2,1]"));
    // Member order doesn't count for objects, unlike element order in the arrays above, and the
    // hash follows the same rule.
    QCOMPARE(parse(R"({"a":1,"b":[true]})"), parse(R"({"b":[true],"a":1})"));
    QCOMPARE(qHash(parse(R"({"a":1,"b":2})")), qHash(parse(R"({"b":2,"a":1})")));
    // The single é and the pair "e" plus accent are equal as strings, so the hash has to treat
    // them alike as well.
    QCOMPARE(GraphSyncJSONValue::string(QString::fromUtf8("\xc3\xa9")), GraphSyncJSONValue::string(QString::fromUtf8("e\xcc\x81")));
    QCOMPARE(qHash(GraphSyncJSONValue::string(QString::fromUtf8("\xc3\xa9"))), qHash(GraphSyncJSONValue::string(QString::fromUtf8("e\xcc\x81"))));
}

// Nothing here draws, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestSyncCanonical)
#include "TestSyncCanonical.moc"
