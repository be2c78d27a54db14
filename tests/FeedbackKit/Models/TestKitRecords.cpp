/*
 * Checks the kit's error values, JSON helpers and bug report records by feeding them small
 * literals and comparing what comes out. A function ending in _data fills a table, and Qt Test
 * then runs the function of the same name once per row, where QFETCH reads the columns by name. In
 * the record tests JSON text goes through json::parse and decode and, where the answer is
 * accepted, back through encode, so one row can cover both directions. Bad input has to end in a
 * DecodeError. The functions share no state, so each can run alone.
 */
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include "Models/AnyCodable.h"
#include "Models/BugReportModels.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"

using namespace vnk;

// Qt Test finds its test functions through the private slots and runs them in the order declared
// here. A new test has to be declared in this section, and its table function must carry the same
// name plus _data, or the rows are not connected to it.
class TestKitRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void errorEquality();
    void errorBodyMustBeUtf8();
    void strictReader_data();
    void strictReader();
    void anyCodable_data();
    void anyCodable();
    void anyCodableEncodesForeignAsNull();
    void bugReportResponse_data();
    void bugReportResponse();
    void attachmentResponse_data();
    void attachmentResponse();
    void enumTexts();
    void bodies();
    void base64AndMoments();
};

// Two errors are equal only when kind, status and body all agree. Each negated line differs in one
// of these respects, and the negation is written around == so that this operator is the one under
// test.
void TestKitRecords::errorEquality()
{
    QVERIFY(VantelKitError::invalidURL() == VantelKitError::invalidURL());
    QVERIFY(!(VantelKitError::invalidURL() == VantelKitError::invalidHTTPResponse()));
    // A status of 0 with an empty body looks like an error with no details at all. This line fails
    // if equality compares status and body but leaves out the kind.
    QVERIFY(!(VantelKitError::missingActiveSession() == VantelKitError::httpStatus(0, QString())));
    QVERIFY(VantelKitError::httpStatus(401, QStringLiteral("x")) == VantelKitError::httpStatus(401, QStringLiteral("x")));
    QVERIFY(!(VantelKitError::httpStatus(404, QStringLiteral("x")) == VantelKitError::httpStatus(404, QString())));
    QVERIFY(!(VantelKitError::httpStatus(404, QStringLiteral("x")) == VantelKitError::httpStatus(500, QStringLiteral("x"))));
}

// The body is taken over as text only if all its bytes form valid UTF-8; otherwise it becomes
// empty as a whole. QCOMPARE treats a null and an empty QString as equal, so either passes here.
void TestKitRecords::errorBodyMustBeUtf8()
{
    QCOMPARE(VantelKitError::httpStatusFromBody(500, "gr\xc3\xbc\xc3\x9f").body(), QStringLiteral("grüß"));
    // The byte 0xff cannot occur in UTF-8. The readable words around it are dropped too, rather
    // than kept with a replacement character.
    QCOMPARE(VantelKitError::httpStatusFromBody(500, "bad \xff byte").body(), QString());
    // 0xc3 opens a two-byte sequence whose second byte is absent, so a body cut off in
    // mid-character also counts as invalid.
    QCOMPARE(VantelKitError::httpStatusFromBody(500, "cut \xc3").body(), QString());
}

// Uses AttachmentResponse as a sample record to pin the reading rules: required fields must be
// present with the right type, optional ones may be null but not of a wrong type, and unlisted
// keys are ignored.
void TestKitRecords::strictReader_data()
{
    // The rows spell out QByteArray because Qt Test stores a bare string literal as QString, which
    // would not match this column's type.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    // clang-format off
    QTest::newRow("all fine")              << QByteArray(R"({"id":"a","fileName":"f","fileType":"x","fileSize":7})") << true;
    // An integer field must not be rounded or cut: 7.5 is refused instead of becoming 7.
    QTest::newRow("integer as fraction")   << QByteArray(R"({"id":"a","fileName":"f","fileType":"x","fileSize":7.5})") << false;
    QTest::newRow("integer as text")       << QByteArray(R"({"id":"a","fileName":"f","fileType":"x","fileSize":"7"})") << false;
    QTest::newRow("required null")         << QByteArray(R"({"id":null,"fileName":"f","fileType":"x","fileSize":7})") << false;
    // Being optional does not make a field lenient. A number in mimeType rejects the whole record,
    // while the null in the next row merely counts as absent.
    QTest::newRow("optional wrong type")   << QByteArray(R"({"id":"a","fileName":"f","fileType":"x","fileSize":7,"mimeType":3})") << false;
    QTest::newRow("optional null")         << QByteArray(R"({"id":"a","fileName":"f","fileType":"x","fileSize":7,"mimeType":null})") << true;
    QTest::newRow("unlisted key")          << QByteArray(R"({"id":"a","fileName":"f","fileType":"x","fileSize":7,"zzz":[1]})") << true;
    QTest::newRow("not an object")         << QByteArray(R"([1])") << false;
    // clang-format on
}

void TestKitRecords::strictReader()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    // Starts as true and is cleared only by a DecodeError, from either the parse or the decode
    // step. An exception of another type leaves the function and fails the test.
    bool decoded = true;
    try {
        AttachmentResponse::decode(json::parse(json));
    } catch (const DecodeError &) {
        decoded = false;
    }
    QCOMPARE(decoded, ok);
}

void TestKitRecords::anyCodable_data()
{
    QTest::addColumn<QByteArray>("json");
    // The kind travels as an int, so the enum needs no registration with Qt's meta type system. A
    // failed row therefore prints numbers, not names.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("encoded");
    // clang-format off
    QTest::newRow("true")    << QByteArray("true")   << int(AnyCodable::Kind::Bool)    << QByteArray("true");
    QTest::newRow("7")       << QByteArray("7")      << int(AnyCodable::Kind::Integer) << QByteArray("7");
    QTest::newRow("7.5")     << QByteArray("7.5")    << int(AnyCodable::Kind::Double)  << QByteArray("7.5");
    QTest::newRow("text")    << QByteArray("\"seven\"") << int(AnyCodable::Kind::Text) << QByteArray("\"seven\"");
    // A JSON null turns into an empty text, so it does not survive a round trip: null goes in and
    // "" comes out. A default-constructed value behaves differently and is written as null.
    QTest::newRow("null")    << QByteArray("null")   << int(AnyCodable::Kind::Text)    << QByteArray("\"\"");
    QTest::newRow("nested")  << QByteArray(R"({"m":[1,"s"]})") << int(AnyCodable::Kind::Object) << QByteArray(R"({"m":[1,"s"]})");
    // clang-format on
}

void TestKitRecords::anyCodable()
{
    QFETCH(QByteArray, json);
    QFETCH(int, kind);
    QFETCH(QByteArray, encoded);
    const AnyCodable value = AnyCodable::decode(json::parse(json));
    QCOMPARE(int(value.kind()), kind);
    QCOMPARE(json::serialize(value.encode()), encoded);
    // Only the "nested" row gets here. It shows that members of an object and elements of an array
    // are wrapped with their own kinds: for {"m":[1,"s"]} the array holds an integer 1 and a text
    // "s".
    if (value.kind() == AnyCodable::Kind::Object) {
        const auto &member = value.objectValue().value(QStringLiteral("m"));
        QCOMPARE(member.kind(), AnyCodable::Kind::Array);
        QCOMPARE(member.arrayValue().at(0).kind(), AnyCodable::Kind::Integer);
        QCOMPARE(member.arrayValue().at(0).integerValue(), 1);
        QCOMPARE(member.arrayValue().at(1).textValue(), QStringLiteral("s"));
    }
}

// Builds values directly instead of decoding them. An AnyCodable without a value is written as
// null, yet false must stay false and not be mistaken for having no value.
void TestKitRecords::anyCodableEncodesForeignAsNull()
{
    QCOMPARE(json::serialize(AnyCodable().encode()), QByteArray("null"));
    QCOMPARE(json::serialize(AnyCodable(false).encode()), QByteArray("false"));
    // The qint64 cast names the integer type outright, so the choice of constructor does not hang
    // on a conversion from int.
    QCOMPARE(json::serialize(AnyCodable(qint64(3)).encode()), QByteArray("3"));
}

// Expected texts list their keys alphabetically because QJsonObject keeps them sorted;
// "deduplicated" thus comes before "id" although the input has it last.
void TestKitRecords::bugReportResponse_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("expected"); // empty: rejected
    // clang-format off
    QTest::newRow("only id and status") << QByteArray(R"({"id":"r1","status":"open"})") << QByteArray(R"({"id":"r1","status":"open"})");
    QTest::newRow("no status")          << QByteArray(R"({"id":"r1"})") << QByteArray();
    QTest::newRow("deduplicated true")  << QByteArray(R"({"id":"r1","status":"open","deduplicated":true})") << QByteArray(R"({"deduplicated":true,"id":"r1","status":"open"})");
    // An optional null is left out on writing, not echoed as null. The number 1 in the next row is
    // no substitute for true and rejects the record.
    QTest::newRow("deduplicated null")  << QByteArray(R"({"id":"r1","status":"open","deduplicated":null})") << QByteArray(R"({"id":"r1","status":"open"})");
    QTest::newRow("deduplicated 1")     << QByteArray(R"({"id":"r1","status":"open","deduplicated":1})") << QByteArray();
    QTest::newRow("all")                << QByteArray(R"({"id":"r","status":"s","createdAt":"c","submittedAt":"t","message":"m"})") << QByteArray(R"({"createdAt":"c","id":"r","message":"m","status":"s","submittedAt":"t"})");
    // clang-format on
}

void TestKitRecords::bugReportResponse()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, expected);
    try {
        const auto record = BugReportResponse::decode(json::parse(json));
        // This also catches a bad answer that was wrongly accepted: the serialized object is never
        // empty text, so it cannot equal an empty expected value.
        QCOMPARE(json::serialize(record.encode()), expected);
    } catch (const DecodeError &) {
        QVERIFY(expected.isEmpty());
    }
}

void TestKitRecords::attachmentResponse_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    // clang-format off
    QTest::newRow("unfamiliar file type") << QByteArray(R"({"id":"a","fileName":"f","fileType":"pdf","fileSize":12,"bugReportId":"b","fileUrl":"u","filePath":"p","mimeType":"m","uploadedAt":"t"})") << true;
    QTest::newRow("no fileSize")          << QByteArray(R"({"id":"a","fileName":"f","fileType":"image"})") << false;
    QTest::newRow("fileSize as text")     << QByteArray(R"({"id":"a","fileName":"f","fileType":"image","fileSize":"12"})") << false;
    // clang-format on
}

void TestKitRecords::attachmentResponse()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    try {
        const auto record = AttachmentResponse::decode(json::parse(json));
        QVERIFY(ok);
        // Compares objects rather than text, so key order does not matter, but a field lost or
        // changed on the way does.
        QCOMPARE(record.encode(), json::parse(json).toObject());
    } catch (const DecodeError &) {
        QVERIFY(!ok);
    }
}

// The wire spellings differ by enum: attachment types use snake case (voice_note), bug report
// types camel case (uiIssue). The lookups match exactly, so "Medium" and "ui_issue" give nullopt
// instead of a near match.
void TestKitRecords::enumTexts()
{
    QCOMPARE(rawValue(AttachmentFileType::VoiceNote), QStringLiteral("voice_note"));
    QCOMPARE(rawValue(AttachmentFileType::ScreenRecording), QStringLiteral("screen_recording"));
    QCOMPARE(rawValue(BugReportType::UiIssue), QStringLiteral("uiIssue"));
    QCOMPARE(rawValue(BugReportType::FeatureRequest), QStringLiteral("featureRequest"));
    QCOMPARE(rawValue(BugCategory::Accessibility), QStringLiteral("accessibility"));
    QCOMPARE(bugSeverityFrom(QStringLiteral("Medium")), std::nullopt);
    QCOMPARE(bugReportTypeFrom(QStringLiteral("ui_issue")), std::nullopt);
    QCOMPARE(bugReportTypeFrom(QStringLiteral("generalFeedback")), std::optional(BugReportType::GeneralFeedback));
    QCOMPARE(attachmentFileTypeFrom(QStringLiteral("voice_note")), std::optional(AttachmentFileType::VoiceNote));
    QCOMPARE(bugCategoryFrom(QStringLiteral("ui")), std::optional(BugCategory::Ui));
}

// Pins the exact request bodies. An empty snapshot is still written as {}, whereas a session id or
// MIME type that was not given leaves its key out.
void TestKitRecords::bodies()
{
    BugReportInput input;
    input.title = QStringLiteral("Absturz");
    input.description = QStringLiteral("d");
    input.currentScreen = QStringLiteral("Panel");
    input.type = BugReportType::Crash;
    input.severity = BugSeverity::Critical;
    input.category = BugCategory::Performance;
    input.reproductionSteps = QStringList{QStringLiteral("1"), QStringLiteral("2")};
    input.frequency = QStringLiteral("always");
    const QJsonObject body = bugReportBody(input, QStringLiteral("s1"), QStringLiteral("p1"), {{QStringLiteral("platform"), QStringLiteral("linux")}}, {});
    const QByteArray expected = R"({"appSnapshot":{},"category":"performance","currentScreen":"Panel","description":"d","deviceSnapshot":{"platform":"linux"},)"
                                R"("frequency":"always","projectId":"p1","reproductionSteps":["1","2"],"sessionId":"s1","severity":"critical","title":"Absturz","type":"crash"})";
    QCOMPARE(json::serialize(body), expected);
    QVERIFY(!bugReportBody(input, std::nullopt, QStringLiteral("p1"), {}, {}).contains(QStringLiteral("sessionId")));

    AttachmentInput file;
    file.fileName = QStringLiteral("shot.png");
    file.fileType = AttachmentFileType::Screenshot;
    // The explicit length of 6 is needed because the data contains a zero byte, at which a plain
    // literal would end after four bytes. The same 6 must appear as fileSize, and six bytes give
    // eight base64 characters without padding.
    file.data = QByteArray("\x89PNG\0\1", 6);
    QCOMPARE(json::serialize(attachmentBody(file)), QByteArray(R"({"fileData":"iVBORwAB","fileName":"shot.png","fileSize":6,"fileType":"screenshot"})"));
    file.mimeType = QStringLiteral("image/png");
    QCOMPARE(attachmentBody(file).value("mimeType").toString(), QStringLiteral("image/png"));
}

// The base64 reader is strict: it wants the padding and refuses the URL alphabet with its minus
// sign. An empty text is valid and yields empty data, not nullopt.
void TestKitRecords::base64AndMoments()
{
    QCOMPARE(json::decodeBase64(QStringLiteral("aGk=")), std::optional<QByteArray>("hi"));
    QCOMPARE(json::decodeBase64(QStringLiteral("aGk")), std::nullopt);
    QCOMPARE(json::decodeBase64(QStringLiteral("aG-k")), std::nullopt);
    // The last letter of "aGl=" carries two bits beyond the second byte. For k (36, binary 100100)
    // they are zero, for l (37, binary 100101) they are not, so this second spelling of the same
    // bytes is refused.
    QCOMPARE(json::decodeBase64(QStringLiteral("aGl=")), std::nullopt);
    QCOMPARE(json::decodeBase64(QString()), std::optional<QByteArray>(""));
    // Moments are accepted only in whole seconds with a Z. In many European zones this hour is
    // skipped when clocks go forward, so reading the text as local time there could shift it and
    // break the round trip below.
    QVERIFY(json::parseIsoMoment(QStringLiteral("2026-03-29T02:30:00Z")).has_value());
    QCOMPARE(json::parseIsoMoment(QStringLiteral("2026-03-29T02:30:00.5Z")), std::nullopt);
    QCOMPARE(json::parseIsoMoment(QStringLiteral("2026-03-29T02:30:00+01:00")), std::nullopt);
    QCOMPARE(json::isoMoment(*json::parseIsoMoment(QStringLiteral("2026-03-29T02:30:00Z"))), QStringLiteral("2026-03-29T02:30:00Z"));
    // QJsonDocument holds only an object or an array, so these two lines make sure that the
    // helpers also handle a bare string.
    QCOMPARE(json::serialize(QJsonValue(QStringLiteral("x"))), QByteArray("\"x\""));
    QCOMPARE(json::parse("\"x\"").toString(), QStringLiteral("x"));
}

// Defines main with a QCoreApplication, so the test needs no display and builds as its own
// program. The moc file is included below because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestKitRecords)
#include "TestKitRecords.moc"
