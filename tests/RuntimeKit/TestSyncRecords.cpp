/*
 * Checks the JSON form of the sync records and responses without a network: which texts decode,
 * which are refused, and which keys are written. Decoding goes through json::decodeBytes, which
 * gives an empty result on failure, or decodeBytesOrThrow, whose DecodeError names the kind and
 * the place. Tables feed small JSON texts to these decoders, and further tests follow values that
 * stand in for one another, such as a version for a missing sequence number. The tests share
 * nothing but constant text fragments, so their order does not matter.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <functional>

#include "Core/Json.h"
#include "Sync/GraphSyncRecords.h"
#include "Sync/GraphSyncResponses.h"

using namespace halvik;

namespace {

using Check = std::function<bool(const QByteArray &)>;

// Hides the record type behind one function type, so rows for different records fit in the same
// column. The decoded value is dropped; what counts is whether there is one.
template<typename T>
Check decodes()
{
    return [](const QByteArray &text) { return json::decodeBytes<T>(text).has_value(); };
}

// Gives an object that a test can change before decoding it. Text that is no JSON object gives an
// empty one.
QJsonObject object(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// Holds the required fields and no optional ones. These fragments are also spliced into larger
// texts, so each has to remain a complete object.
const QByteArray pulled = R"({"seq":1,"projectId":"p","instanceId":"i","tableName":"t","rowKey":"k","operation":"insert"})";
const QByteArray project = R"({"id":"p","name":"n","createdAt":"2026-12-20T00:00:00Z"})";
const QByteArray instance = R"({"id":"i","projectId":"p","name":"n"})";

} // namespace

// The table tests get their rows from the _data slot of the same name.
class TestSyncRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void vocabularies();
    void decodesRecords_data();
    void decodesRecords();
    void uploadChangeWritesOnlyPresentFields();
    void nullPayloadReadsAsAbsent();
    void uploadFallbacks_data();
    void uploadFallbacks();
    void pullFallbacks_data();
    void pullFallbacks();
    void fallbacksEncodeBothFields();
    void failuresNameKindAndPlace();
    void rowEquality();
};

// The wire texts are matched exactly: other case, a leading space or the C++ spelling of a value
// gives nothing instead of a near match.
void TestSyncRecords::vocabularies()
{
    QCOMPARE(wireText(GraphSyncStatus::inSync), QStringLiteral("in_sync"));
    QCOMPARE(wireText(GraphSyncAction::fullResync), QStringLiteral("full_resync"));
    // The C++ name carries an underscore because delete is a keyword; the wire text does not.
    QCOMPARE(wireText(GraphSyncOperation::delete_), QStringLiteral("delete"));
    QCOMPARE(fromWireText<GraphSyncStatus>(QStringLiteral("in_sync")), std::optional(GraphSyncStatus::inSync));
    // The enumerator's own name is no wire text; "in_sync" is.
    QCOMPARE(fromWireText<GraphSyncStatus>(QStringLiteral("inSync")), std::nullopt);
    QCOMPARE(fromWireText<GraphSyncAction>(QStringLiteral("fullResync")), std::nullopt);
    QCOMPARE(fromWireText<GraphSyncOperation>(QStringLiteral("Insert")), std::nullopt);
    QCOMPARE(fromWireText<GraphSyncOperation>(QStringLiteral(" insert")), std::nullopt);
    QVERIFY(GraphSyncAuthentication::adminToken(QStringLiteral("a")) == GraphSyncAuthentication::adminToken(QStringLiteral("a")));
    // The same token under another kind is a different credential.
    QVERIFY(!(GraphSyncAuthentication::adminToken(QStringLiteral("a")) == GraphSyncAuthentication::projectToken(QStringLiteral("a"))));
    QVERIFY(GraphSyncAuthentication::none() == GraphSyncAuthentication::none());
}

// A refused text differs little from one that decodes, so a failing row points at the field in its
// name. The column ok holds the expected outcome.
void TestSyncRecords::decodesRecords_data()
{
    QTest::addColumn<Check>("check");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    const Check change = decodes<GraphSyncPulledChange>();
    const Check upload = decodes<GraphSyncUploadChange>();
    const Check digest = decodes<GraphSyncStateDigest>();
    const Check row = decodes<GraphSyncStateRow>();
    // clang-format off
    QTest::newRow("pulled change")           << change << pulled << true;
    // Unknown keys are skipped, so a server may add fields without breaking the client.
    QTest::newRow("pulled: extra key")       << change << QByteArray(R"({"seq":1,"projectId":"p","instanceId":"i","tableName":"t","rowKey":"k","operation":"update","extra":[1]})") << true;
    QTest::newRow("pulled: Insert")          << change << QByteArray(R"({"seq":1,"projectId":"p","instanceId":"i","tableName":"t","rowKey":"k","operation":"Insert"})") << false;
    QTest::newRow("pulled: snake key")       << change << QByteArray(R"({"seq":1,"projectId":"p","instanceId":"i","table_name":"t","rowKey":"k","operation":"insert"})") << false;
    QTest::newRow("pulled: no seq")          << change << QByteArray(R"({"projectId":"p","instanceId":"i","tableName":"t","rowKey":"k","operation":"insert"})") << false;
    QTest::newRow("pulled: no instanceId")   << change << QByteArray(R"({"seq":1,"projectId":"p","tableName":"t","rowKey":"k","operation":"insert"})") << false;
    // A required field that is null fails just like a missing one.
    QTest::newRow("pulled: null projectId")  << change << QByteArray(R"({"seq":1,"projectId":null,"instanceId":"i","tableName":"t","rowKey":"k","operation":"insert"})") << false;
    // A fraction is refused and not cut to 1; the next row shows that a number in quotes is not
    // converted either.
    QTest::newRow("pulled: seq fraction")    << change << QByteArray(R"({"seq":1.5,"projectId":"p","instanceId":"i","tableName":"t","rowKey":"k","operation":"insert"})") << false;
    QTest::newRow("pulled: seq as text")     << change << QByteArray(R"({"seq":"1","projectId":"p","instanceId":"i","tableName":"t","rowKey":"k","operation":"insert"})") << false;
    // The largest 64-bit value must survive exactly. Read as a double it would round up to
    // 9223372036854775808, which the row "seq beyond" refuses.
    QTest::newRow("pulled: seq int64 max")   << change << QByteArray(R"({"seq":9223372036854775807,"projectId":"p","instanceId":"i","tableName":"t","rowKey":"k","operation":"insert"})") << true;
    QTest::newRow("pulled: seq int64 min")   << change << QByteArray(R"({"seq":-9223372036854775808,"projectId":"p","instanceId":"i","tableName":"t","rowKey":"k","operation":"insert"})") << true;
    QTest::newRow("pulled: seq beyond")      << change << QByteArray(R"({"seq":9223372036854775808,"projectId":"p","instanceId":"i","tableName":"t","rowKey":"k","operation":"insert"})") << false;
    // Being optional excuses absence, not a wrong type: the text "2" fails the whole record.
    QTest::newRow("pulled: clientSeq text")  << change << QByteArray(R"({"seq":1,"clientSeq":"2","projectId":"p","instanceId":"i","tableName":"t","rowKey":"k","operation":"insert"})") << false;
    // For an optional field null means absent, so this decodes.
    QTest::newRow("pulled: changedAt null")  << change << QByteArray(R"({"seq":1,"changedAt":null,"projectId":"p","instanceId":"i","tableName":"t","rowKey":"k","operation":"insert"})") << true;
    QTest::newRow("upload: minimal")         << upload << QByteArray(R"({"tableName":"t","rowKey":"k","operation":"delete"})") << true;
    QTest::newRow("upload: no operation")    << upload << QByteArray(R"({"tableName":"t","rowKey":"k"})") << false;
    QTest::newRow("digest")                  << digest << QByteArray(R"({"digest":"d","objectCount":2,"tableCounts":{"a":2}})") << true;
    QTest::newRow("digest: empty counts")    << digest << QByteArray(R"({"digest":"d","objectCount":0,"tableCounts":{}})") << true;
    // An empty array does not pass for an empty object, although neither holds a count.
    QTest::newRow("digest: counts array")    << digest << QByteArray(R"({"digest":"d","objectCount":0,"tableCounts":[]})") << false;
    QTest::newRow("digest: count fraction")  << digest << QByteArray(R"({"digest":"d","objectCount":0,"tableCounts":{"a":0.5}})") << false;
    // The payload of a row is text that contains JSON, not a nested object.
    QTest::newRow("row")                     << row << QByteArray(R"({"tableName":"t","rowKey":"k","payloadJson":"{}"})") << true;
    QTest::newRow("row: snake payload")      << row << QByteArray(R"({"tableName":"t","rowKey":"k","payload_json":"{}"})") << false;
    QTest::newRow("project")                 << decodes<GraphSyncProject>() << project << true;
    QTest::newRow("project: no createdAt")   << decodes<GraphSyncProject>() << QByteArray(R"({"id":"p","name":"n"})") << false;
    // An instance may lack createdAt, whereas the project in the row above may not.
    QTest::newRow("instance: no createdAt")  << decodes<GraphSyncInstance>() << instance << true;
    QTest::newRow("create: no note")         << decodes<GraphSyncCreateProjectResponse>() << QByteArray("{\"project\":" + project + ",\"token\":\"t\"}") << true;
    QTest::newRow("create: no token")        << decodes<GraphSyncCreateProjectResponse>() << QByteArray("{\"project\":" + project + "}") << false;
    // One bad element fails the whole list; the good project before it is not returned alone.
    QTest::newRow("list projects: bad one")  << decodes<GraphSyncListProjectsResponse>() << QByteArray("{\"projects\":[" + project + R"(,{"id":"x"}]})") << false;
    QTest::newRow("register")                << decodes<GraphSyncRegisterInstanceResponse>() << QByteArray("{\"instance\":" + instance + ",\"reused\":false}") << true;
    QTest::newRow("register: no reused")     << decodes<GraphSyncRegisterInstanceResponse>() << QByteArray("{\"instance\":" + instance + "}") << false;
    // The number 0 is not taken for false.
    QTest::newRow("register: reused 0")      << decodes<GraphSyncRegisterInstanceResponse>() << QByteArray("{\"instance\":" + instance + ",\"reused\":0}") << false;
    QTest::newRow("list instances")          << decodes<GraphSyncListInstancesResponse>() << QByteArray("{\"projectId\":\"p\",\"latestSeq\":3,\"instances\":[" + instance + "]}") << true;
    QTest::newRow("upload answer: no skipped") << decodes<GraphSyncUploadResponse>() << QByteArray(R"({"projectId":"p","instanceId":"i","accepted":1})") << false;
    // A baseSeq of the wrong type is an error. The fallbacks tested further down apply when the
    // field is absent or null.
    QTest::newRow("upload answer: seq text") << decodes<GraphSyncUploadResponse>() << QByteArray(R"({"projectId":"p","instanceId":"i","accepted":1,"skipped":0,"baseSeq":"3"})") << false;
    // A missing list is refused, while the empty one in the next row is a valid answer without
    // changes.
    QTest::newRow("pull: no changes")        << decodes<GraphSyncPullResponse>() << QByteArray(R"({"projectId":"p","instanceId":"i","count":0})") << false;
    QTest::newRow("pull: empty changes")     << decodes<GraphSyncPullResponse>() << QByteArray(R"({"projectId":"p","instanceId":"i","count":0,"changes":[]})") << true;
    QTest::newRow("pull: one bad change")    << decodes<GraphSyncPullResponse>() << QByteArray(R"({"projectId":"p","instanceId":"i","count":1,"changes":[{"seq":1}]})") << false;
    QTest::newRow("ack")                     << decodes<GraphSyncAckResponse>() << QByteArray(R"({"projectId":"p","instanceId":"i","ackSeq":4})") << true;
    // An ack answer does not take ackSeq from nextVersion, though an upload answer does; see
    // uploadFallbacks_data.
    QTest::newRow("ack: no ackSeq")          << decodes<GraphSyncAckResponse>() << QByteArray(R"({"projectId":"p","instanceId":"i","nextVersion":4})") << false;
    QTest::newRow("state: optional absent")  << decodes<GraphSyncStateResponse>() << QByteArray(R"({"projectId":"p","instanceId":"i","latestSeq":1,"ackSeq":1,"backlog":0})") << true;
    QTest::newRow("state: no backlog")       << decodes<GraphSyncStateResponse>() << QByteArray(R"({"projectId":"p","instanceId":"i","latestSeq":1,"ackSeq":1})") << false;
    QTest::newRow("compare")                 << decodes<GraphSyncCompareResponse>() << QByteArray(R"({"projectId":"p","instanceId":"i","status":"in_sync","action":"noop","local":{"seq":1},"remote":{"seq":1,"digest":"d","objectCount":0,"tableCounts":{}}})") << true;
    QTest::newRow("compare: status inSync")  << decodes<GraphSyncCompareResponse>() << QByteArray(R"({"projectId":"p","instanceId":"i","status":"inSync","action":"noop","local":{"seq":1},"remote":{"seq":1,"digest":"d","objectCount":0,"tableCounts":{}}})") << false;
    // The remote side needs its digest; the local side decodes with a seq alone, as the row
    // "compare" shows.
    QTest::newRow("compare: remote no digest") << decodes<GraphSyncCompareResponse>() << QByteArray(R"({"projectId":"p","instanceId":"i","status":"behind","action":"pull","local":{"seq":1},"remote":{"seq":1,"objectCount":0,"tableCounts":{}}})") << false;
    QTest::newRow("local state: no seq")     << decodes<GraphSyncCompareLocalState>() << QByteArray(R"({"digest":"d"})") << false;
    // clang-format on
}

void TestSyncRecords::decodesRecords()
{
    QFETCH(Check, check);
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QCOMPARE(check(text), ok);
}

// Fields that are not set are left out and not written as null.
void TestSyncRecords::uploadChangeWritesOnlyPresentFields()
{
    GraphSyncUploadChange change;
    change.tableName = QStringLiteral("t");
    change.rowKey = QStringLiteral("k");
    change.operation = GraphSyncOperation::delete_;
    // QJsonObject keeps its keys sorted, so the expected list is alphabetical and says nothing
    // about the order of encoding.
    QCOMPARE(json::encode(change).toObject().keys(), (QStringList{"operation", "rowKey", "tableName"}));
    QCOMPARE(json::encode(change).toObject().value(QStringLiteral("operation")).toString(), QStringLiteral("delete"));
}

// Absent and null differ when writing but not when reading, so a null payload does not survive a
// round trip.
void TestSyncRecords::nullPayloadReadsAsAbsent()
{
    QJsonObject withNull = object(pulled);
    withNull.insert(QStringLiteral("payload"), QJsonValue(QJsonValue::Null));
    QVERIFY(!json::decode<GraphSyncPulledChange>(withNull)->payload);
    GraphSyncUploadChange change;
    change.tableName = QStringLiteral("t");
    change.rowKey = QStringLiteral("k");
    // This payload is set and holds the JSON value null, so the key is written, unlike for a
    // payload that is not set.
    change.payload = GraphSyncJSONValue::null();
    const QJsonObject written = json::encode(change).toObject();
    QVERIFY(written.contains(QStringLiteral("payload")));
    QVERIFY(written.value(QStringLiteral("payload")).isNull());
    // Reading the same object back gives no payload at all.
    QVERIFY(!json::decode<GraphSyncUploadChange>(written)->payload);
    // A payload holding a boolean stays a boolean.
    withNull.insert(QStringLiteral("payload"), QJsonValue(true));
    // Guards against a boolean being read as a number.
    QCOMPARE(json::decode<GraphSyncPulledChange>(withNull)->payload->kind(), GraphSyncJSONValue::Kind::boolean);
}

// Each row adds fields to an upload answer and lists what must come out. A missing baseSeq takes
// baseVersion, a missing ackSeq takes nextVersion, and without either the sequence number is 0.
void TestSyncRecords::uploadFallbacks_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<qint64>("baseSeq");
    QTest::addColumn<qint64>("baseVersion"); // -1: absent
    QTest::addColumn<qint64>("ackSeq");
    // clang-format off
    QTest::newRow("version only")       << QByteArray(R"("baseVersion":7)") << qint64(7) << qint64(7) << qint64(0);
    // With both present each keeps its own value; the 9 does not replace the 3.
    QTest::newRow("both")               << QByteArray(R"("baseSeq":3,"baseVersion":9)") << qint64(3) << qint64(9) << qint64(0);
    // The unknown key x is filler: the text before it ends in a comma, so something has to follow.
    QTest::newRow("neither")            << QByteArray(R"("x":0)") << qint64(0) << qint64(-1) << qint64(0);
    // A null baseSeq counts as absent, so the 4 of the version is used.
    QTest::newRow("null seq")           << QByteArray(R"("baseSeq":null,"baseVersion":4)") << qint64(4) << qint64(4) << qint64(0);
    // The 12 goes to ackSeq and leaves the base fields alone: baseSeq is 0 and baseVersion stays
    // absent.
    QTest::newRow("next version")       << QByteArray(R"("nextVersion":12)") << qint64(0) << qint64(-1) << qint64(12);
    // A given ackSeq of 2 wins even though the version is higher; the larger of the two is not
    // chosen.
    QTest::newRow("ack over version")   << QByteArray(R"("ackSeq":2,"nextVersion":12)") << qint64(0) << qint64(-1) << qint64(2);
    // clang-format on
}

void TestSyncRecords::uploadFallbacks()
{
    QFETCH(QByteArray, extra);
    QFETCH(qint64, baseSeq);
    QFETCH(qint64, baseVersion);
    QFETCH(qint64, ackSeq);
    const auto r = json::decodeBytes<GraphSyncUploadResponse>(R"({"projectId":"p","instanceId":"i","accepted":1,"skipped":0,)" + extra + "}");
    // Checked before the result is dereferenced below.
    QVERIFY(r);
    QCOMPARE(r->baseSeq, baseSeq);
    // Turns an absent version into the table's -1, so that 0 remains usable as a real value.
    QCOMPARE(r->baseVersion.value_or(-1), baseVersion);
    QCOMPARE(r->ackSeq, ackSeq);
}

// The end of a pulled range is toSeq, else nextVersion, else since; since itself falls back to
// sinceVersion and then to 0.
void TestSyncRecords::pullFallbacks_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<qint64>("since");
    QTest::addColumn<qint64>("toSeq");
    // clang-format off
    QTest::newRow("none")               << QByteArray(R"("x":0)") << qint64(0) << qint64(0);
    QTest::newRow("since only")         << QByteArray(R"("since":10)") << qint64(10) << qint64(10);
    // Two steps in a row: sinceVersion 4 fills since, and that fills toSeq, so both are 4.
    QTest::newRow("since version only") << QByteArray(R"("sinceVersion":4)") << qint64(4) << qint64(4);
    // nextVersion comes before since as the source of toSeq, hence 12 and not 10.
    QTest::newRow("next version")       << QByteArray(R"("since":10,"nextVersion":12)") << qint64(10) << qint64(12);
    QTest::newRow("toSeq wins")         << QByteArray(R"("since":1,"toSeq":3,"nextVersion":12)") << qint64(1) << qint64(3);
    // clang-format on
}

void TestSyncRecords::pullFallbacks()
{
    QFETCH(QByteArray, extra);
    QFETCH(qint64, since);
    QFETCH(qint64, toSeq);
    // The count says 5 while the list holds two changes, the same one twice. Both numbers are kept
    // as they came: the decoder neither compares them nor drops duplicates.
    const auto r = json::decodeBytes<GraphSyncPullResponse>(
        "{\"projectId\":\"p\",\"instanceId\":\"i\",\"count\":5,\"changes\":[" + pulled + "," + pulled + "]," + extra + "}");
    QVERIFY(r);
    QCOMPARE(r->since, since);
    QCOMPARE(r->toSeq, toSeq);
    QCOMPARE(r->count, qint64(5));
    QCOMPARE(r->changes.size(), 2);
}

// Values filled in while decoding are written like given ones, so the output can hold keys that
// the input lacked.
void TestSyncRecords::fallbacksEncodeBothFields()
{
    const auto upload = json::decodeBytes<GraphSyncUploadResponse>(R"({"projectId":"p","instanceId":"i","accepted":1,"skipped":0,"baseVersion":7,"nextVersion":9})");
    const QJsonObject written = json::encode(*upload).toObject();
    // The input has baseVersion 7 and no baseSeq; both are written as 7. In the same way
    // nextVersion 9 comes out as ackSeq 9.
    QCOMPARE(written.value(QStringLiteral("baseSeq")).toInteger(), 7);
    QCOMPARE(written.value(QStringLiteral("baseVersion")).toInteger(), 7);
    QCOMPARE(written.value(QStringLiteral("ackSeq")).toInteger(), 9);
    // A field without a value or a fallback stays out of the output.
    QVERIFY(!written.contains(QStringLiteral("replayed")));
    const auto pull = json::decodeBytes<GraphSyncPullResponse>(R"({"projectId":"p","instanceId":"i","count":0,"changes":[],"sinceVersion":4})");
    const QJsonObject pullWritten = json::encode(*pull).toObject();
    QCOMPARE(pullWritten.value(QStringLiteral("since")).toInteger(), 4);
    // The 4 of sinceVersion went to since and from there to toSeq. nextVersion was not given and
    // is not made up from them.
    QCOMPARE(pullWritten.value(QStringLiteral("toSeq")).toInteger(), 4);
    QVERIFY(!pullWritten.contains(QStringLiteral("nextVersion")));
}

// An error has to say what is wrong and where, with the path running from the outermost object
// down to the field.
void TestSyncRecords::failuresNameKindAndPlace()
{
    // The first change is valid and the second has a capital "Insert". Indexes count from 0, so
    // the path is changes[1].operation.
    const QByteArray text = "{\"projectId\":\"p\",\"instanceId\":\"i\",\"count\":2,\"changes\":[" + pulled
        + R"(,{"seq":2,"projectId":"p","instanceId":"i","tableName":"t","rowKey":"k","operation":"Insert"}]})";
    try {
        json::decodeBytesOrThrow<GraphSyncPullResponse>(text);
        QFAIL("decoded");
    } catch (const DecodeError &error) {
        QCOMPARE(error.kind(), QStringLiteral("unknown vocabulary text"));
        QCOMPARE(error.path(), QStringLiteral("changes[1].operation"));
    }
    try {
        // A null in a required field has its own kind, "null value", apart from the "missing key"
        // of a field that is not there.
        json::decodeBytesOrThrow<GraphSyncAckResponse>(R"({"projectId":"p","instanceId":null,"ackSeq":1})");
        QFAIL("decoded");
    } catch (const DecodeError &error) {
        QCOMPARE(error.kind(), QStringLiteral("null value"));
        QCOMPARE(error.path(), QStringLiteral("instanceId"));
    }
    // Empty input is an error too and does not give a record of default values.
    QVERIFY_THROWS_EXCEPTION(DecodeError, json::decodeBytesOrThrow<GraphSyncAckResponse>(QByteArray()));
}

// Rows that differ in their payload alone are unequal, even when both payloads are empty
// containers.
void TestSyncRecords::rowEquality()
{
    const GraphSyncStateRow a{QStringLiteral("t"), QStringLiteral("k"), QStringLiteral("{}")};
    const GraphSyncStateRow b{QStringLiteral("t"), QStringLiteral("k"), QStringLiteral("[]")};
    QVERIFY(!(a == b));
    QVERIFY(a == a);
    // The same letter in two encodings: one code point, U+00E9, and an e followed by the combining
    // accent U+0301. A plain QString comparison calls them different; row equality has to treat
    // them as the same name.
    const GraphSyncStateRow composed{QString::fromUtf8("\xc3\xa9"), QStringLiteral("k"), QStringLiteral("{}")};
    const GraphSyncStateRow decomposed{QString::fromUtf8("e\xcc\x81"), QStringLiteral("k"), QStringLiteral("{}")};
    QVERIFY(composed == decomposed);
    // QHash and QSet need equal keys to have equal hashes. If the hash used the raw text, the two
    // rows could land in different buckets and a lookup would miss.
    QCOMPARE(qHash(composed), qHash(decomposed));
}

// Decoding needs no window system, so the test runs with a QCoreApplication.
QTEST_GUILESS_MAIN(TestSyncRecords)
#include "TestSyncRecords.moc"
