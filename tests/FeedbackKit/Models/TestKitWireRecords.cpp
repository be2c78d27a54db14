/*
 * Checks how the kit's server answers are decoded and how two of its request records are written.
 * A table row names a record type, and codecs() turns that name into a function that decodes a
 * JSON value and encodes it again, which lets one test body serve many unrelated types. What comes
 * back is compared as a JSON value, while a rejected answer must surface as a DecodeError.
 * Separate tests cover what a round trip cannot show, such as the C++ type of a number, the state
 * rules of tasks, the choice of session and the trimming of comments.
 */
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include "Models/AuthModels.h"
#include "Models/InboxModels.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Models/KnowledgeModels.h"
#include "Models/ServiceModels.h"
#include "Models/SummaryModels.h"
#include "Models/TaskModels.h"

using namespace vnk;

namespace {
using Codec = std::function<QJsonValue(const QJsonValue &)>;

// Hides the record type T behind a common signature, so that different types fit into one map. T
// needs a static decode taking a QJsonValue and an encode whose result converts to QJsonValue.
template<typename T>
Codec one()
{
    return [](const QJsonValue &v) { return QJsonValue(T::decode(v).encode()); };
}

// Same idea for an answer that is a bare array. The first element that fails to decode throws out
// of the loop, so one bad element rejects the whole list and no partial result is returned.
template<typename T>
Codec list()
{
    return [](const QJsonValue &v) {
        QJsonArray out;
        // A value that is not an array has to be refused here too; the "presets an object" row
        // depends on it.
        for (const QJsonValue &e : json::toArray(v, QStringLiteral("list")))
            out.append(T::decode(e).encode());
        return QJsonValue(out);
    };
}

// The keys are the texts in the "record" column, with a trailing [] for the list form; TaskPreset
// appears in both forms. A record needs an entry here before a row can name it. The map is built
// on the first call and reused after that.
const QMap<QString, Codec> &codecs()
{
    static const QMap<QString, Codec> map{
        {QStringLiteral("AnonymousAuthResponse"), one<AnonymousAuthResponse>()},
        {QStringLiteral("LoginResponse"), one<LoginResponse>()},
        {QStringLiteral("SessionEnvelope"), one<SessionEnvelope>()},
        {QStringLiteral("SubmissionResponse"), one<SubmissionResponse>()},
        {QStringLiteral("WeeklySummaryResponse[]"), list<WeeklySummaryResponse>()},
        {QStringLiteral("TaskPreset"), one<TaskPreset>()},
        {QStringLiteral("TaskPreset[]"), list<TaskPreset>()},
        {QStringLiteral("AssignedTasks"), one<AssignedTasks>()},
        {QStringLiteral("MyBugItem"), one<MyBugItem>()},
        {QStringLiteral("RetestItem"), one<RetestItem>()},
        {QStringLiteral("VnkNotification"), one<VnkNotification>()},
        {QStringLiteral("NotificationsResult"), one<NotificationsResult>()},
        {QStringLiteral("VoiceBugExtractResponse"), one<VoiceBugExtractResponse>()},
        {QStringLiteral("KnowledgeFileSummary"), one<KnowledgeFileSummary>()},
        {QStringLiteral("KnowledgeFile"), one<KnowledgeFile>()},
        {QStringLiteral("KnowledgeBaseAnswer"), one<KnowledgeBaseAnswer>()},
        {QStringLiteral("TesterPointsResult"), one<TesterPointsResult>()},
        {QStringLiteral("DemandSignalResponse"), one<DemandSignalResponse>()},
        {QStringLiteral("RegisterDeviceResponse"), one<RegisterDeviceResponse>()},
        {QStringLiteral("FeedbackResponse"), one<FeedbackResponse>()},
    };
    return map;
}
} // namespace

// The only table functions are answers_data and demandSignal_data; the other tests carry their
// input in their own bodies.
class TestKitWireRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answers_data();
    void answers();
    void numbersKeepTheirKind();
    void weeklySummaryRequestWritesAll();
    void demandSignal_data();
    void demandSignal();
    void demandSignalNeedsASession();
    void enumTexts();
};

void TestKitWireRecords::answers_data()
{
    // Qt Test turns the bare literals in the rows into QString, which fits this column. The two
    // columns after it need real QByteArray values.
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("expected"); // "": rejected, "=": re-encodes as given

    // These fragments hold fields shared by several rows, without the outer braces, so that a row
    // can add to them or leave something out.
    const QByteArray tester = R"("tester":{"id":"t1","code":"C","projectId":"p"})";
    // Lacks the required updatedAt on purpose: rows that should decode append it, and "summaries
    // one bad" omits it in the second element.
    const QByteArray summary = R"("id":"w","projectId":"p","testerId":"t","deviceId":"d","periodStart":"a","periodEnd":"b","integrityHash":"h","status":"s","createdAt":"c")";
    // Lacks description and steps, both of which are required, so each can be left out on its own.
    const QByteArray preset = R"("id":"x","projectId":"p","title":"T","isActive":true,"createdAt":"c","updatedAt":"u")";
    // clang-format off
    QTest::newRow("sign-in complete")       << "AnonymousAuthResponse" << "{\"accessToken\":\"a\",\"refreshToken\":\"r\",\"userType\":\"tester\"," + tester + "}" << QByteArray("=");
    QTest::newRow("sign-in no userType")    << "AnonymousAuthResponse" << "{\"accessToken\":\"a\",\"refreshToken\":\"r\"," + tester + "}" << QByteArray();
    // The tester inside a sign-in answer uses projectId, so project_id counts as a missing field.
    // Sessions further down do it the other way round. Key style belongs to the single record and
    // is not converted.
    QTest::newRow("tester snake key")       << "AnonymousAuthResponse" << QByteArray(R"({"accessToken":"a","refreshToken":"r","userType":"u","tester":{"id":"t","code":"C","project_id":"p"}})") << QByteArray();
    // The user is read leniently: if it is absent or not an object, it becomes an empty object and
    // the login still succeeds. The tokens get no such leniency, as the row without refreshToken
    // shows.
    QTest::newRow("login without user")     << "LoginResponse" << QByteArray(R"({"accessToken":"a","refreshToken":"r"})") << QByteArray(R"({"accessToken":"a","refreshToken":"r","user":{}})");
    QTest::newRow("login user a string")    << "LoginResponse" << QByteArray(R"({"accessToken":"a","refreshToken":"r","user":"x"})") << QByteArray(R"({"accessToken":"a","refreshToken":"r","user":{}})");
    QTest::newRow("login user object")      << "LoginResponse" << QByteArray(R"({"accessToken":"a","refreshToken":"r","user":{"n":1,"s":[true]}})") << QByteArray("=");
    QTest::newRow("login no refreshToken")  << "LoginResponse" << QByteArray(R"({"accessToken":"a","user":{}})") << QByteArray();
    QTest::newRow("session minimal")        << "SessionEnvelope" << QByteArray(R"({"session":{"id":"s","project_id":"p"}})") << QByteArray("=");
    // A null started_at is treated as absent and disappears on writing, while the tester_id beside
    // it is kept.
    QTest::newRow("session started null")   << "SessionEnvelope" << QByteArray(R"({"session":{"id":"s","project_id":"p","started_at":null,"tester_id":"t"}})") << QByteArray(R"({"session":{"id":"s","project_id":"p","tester_id":"t"}})");
    QTest::newRow("session camel key")      << "SessionEnvelope" << QByteArray(R"({"session":{"id":"s","projectId":"p"}})") << QByteArray();
    QTest::newRow("submission no message")  << "SubmissionResponse" << QByteArray(R"({"id":"i","status":"queued"})") << QByteArray("=");
    QTest::newRow("summaries minimal")      << "WeeklySummaryResponse[]" << "[{" + summary + ",\"updatedAt\":\"u\"}]" << QByteArray("=");
    QTest::newRow("summaries one bad")      << "WeeklySummaryResponse[]" << "[{" + summary + ",\"updatedAt\":\"u\"},{" + summary + "}]" << QByteArray();
    // An optional amount may be absent, but the text "12" is not converted to a number.
    QTest::newRow("payout as text")         << "WeeklySummaryResponse[]" << "[{" + summary + ",\"updatedAt\":\"u\",\"estimatedPayout\":\"12\"}]" << QByteArray();
    // An empty steps array is a valid value and stays in the output. The unlisted key "extra" is
    // ignored on reading and therefore missing from the expected text.
    QTest::newRow("preset steps empty")     << "TaskPreset" << "{" + preset + ",\"description\":\"D\",\"steps\":[],\"extra\":1}" << "{" + preset + ",\"description\":\"D\",\"steps\":[]}";
    QTest::newRow("preset no description")  << "TaskPreset" << "{" + preset + ",\"steps\":[]}" << QByteArray();
    QTest::newRow("preset no steps")        << "TaskPreset" << "{" + preset + ",\"description\":\"D\"}" << QByteArray();
    QTest::newRow("preset bare step")       << "TaskPreset" << "{" + preset + ",\"description\":\"D\",\"steps\":[{\"order\":1,\"title\":\"a\"}]}" << QByteArray("=");
    // The order of a step is an integer, so 1.5 fails, and a bad step makes the whole preset fail.
    QTest::newRow("preset fraction order")  << "TaskPreset" << "{" + preset + ",\"description\":\"D\",\"steps\":[{\"order\":1.5,\"title\":\"a\"}]}" << QByteArray();
    QTest::newRow("presets snake case")     << "TaskPreset[]" << QByteArray(R"([{"id":"x","project_id":"p","title":"T","description":"D","steps":[],"is_active":true,"created_at":"c","updated_at":"u"}])") << QByteArray();
    QTest::newRow("presets an object")      << "TaskPreset[]" << "{" + preset + "}" << QByteArray();
    // Counts and status are taken as sent: one task with a total of 2, 5 completed and the status
    // "paused" is accepted. Nothing is recalculated or checked against the list.
    QTest::newRow("assigned as sent")       << "AssignedTasks" << QByteArray(R"({"tasks":[{"assignmentId":"a","taskPresetId":"p","status":"paused","name":"n"}],"total":2,"completed":5})") << QByteArray("=");
    QTest::newRow("assigned total as text") << "AssignedTasks" << QByteArray(R"({"tasks":[],"total":"2","completed":0})") << QByteArray();
    QTest::newRow("bug item minimal")       << "MyBugItem" << QByteArray(R"({"id":"b","title":"t","status":"open","createdAt":"c"})") << QByteArray("=");
    QTest::newRow("retest no projectId")    << "RetestItem" << QByteArray(R"({"id":"r","title":"t","status":"fixed","createdAt":"c"})") << QByteArray();
    QTest::newRow("retest complete")        << "RetestItem" << QByteArray(R"({"id":"r","title":"t","status":"fixed","createdAt":"c","projectId":"p","fixedInVersion":"1.1","screenshotPath":"s"})") << QByteArray("=");
    // The time of a notification is optional but isRead is not, and the number 1 does not stand in
    // for true.
    QTest::newRow("notification no time")   << "VnkNotification" << QByteArray(R"({"id":"n","type":"x","title":"t","isRead":false})") << QByteArray("=");
    QTest::newRow("notification no isRead") << "VnkNotification" << QByteArray(R"({"id":"n","type":"x","title":"t"})") << QByteArray();
    QTest::newRow("notification isRead 1")  << "VnkNotification" << QByteArray(R"({"id":"n","type":"x","title":"t","isRead":1})") << QByteArray();
    // An unreadCount of 3 with an empty list is kept, since the list may not contain what the
    // count refers to.
    QTest::newRow("notifications empty")    << "NotificationsResult" << QByteArray(R"({"notifications":[],"unreadCount":3})") << QByteArray("=");
    QTest::newRow("notifications one bad")  << "NotificationsResult" << QByteArray(R"({"notifications":[{"id":"n"}],"unreadCount":3})") << QByteArray();
    // Empty texts are present values and pass, whereas leaving out frequency altogether is an
    // error.
    QTest::newRow("voice empty texts")      << "VoiceBugExtractResponse" << QByteArray(R"({"transcript":"","title":"","description":"","expectedBehavior":"","actualBehavior":"","frequency":""})") << QByteArray("=");
    QTest::newRow("voice no frequency")     << "VoiceBugExtractResponse" << QByteArray(R"({"transcript":"","title":"","description":"","expectedBehavior":"","actualBehavior":""})") << QByteArray();
    QTest::newRow("file summary bare")      << "KnowledgeFileSummary" << QByteArray(R"({"id":"f","fileName":"a.md","byteLength":3,"createdAt":"c","updatedAt":"u"})") << QByteArray("=");
    QTest::newRow("file summary no length") << "KnowledgeFileSummary" << QByteArray(R"({"id":"f","fileName":"a.md","createdAt":"c","updatedAt":"u"})") << QByteArray();
    // byteLength is not compared with the content, so 9 is accepted beside an empty text.
    QTest::newRow("file empty content")     << "KnowledgeFile" << QByteArray(R"({"id":"f","fileName":"a","content":"","byteLength":9,"createdAt":"c","updatedAt":"u"})") << QByteArray("=");
    QTest::newRow("file no content")        << "KnowledgeFile" << QByteArray(R"({"id":"f","fileName":"a","byteLength":9,"createdAt":"c","updatedAt":"u"})") << QByteArray();
    QTest::newRow("answer no citations")    << "KnowledgeBaseAnswer" << QByteArray(R"({"answer":"a","projectId":"p"})") << QByteArray();
    QTest::newRow("answer empty citations") << "KnowledgeBaseAnswer" << QByteArray(R"({"answer":"a","citations":[],"projectId":"p"})") << QByteArray("=");
    // distance is held as a double, yet JSON may send it as a whole number. The 1 must be accepted
    // and still compare equal after encoding.
    QTest::newRow("answer whole distance")  << "KnowledgeBaseAnswer" << QByteArray(R"({"answer":"a","citations":[{"chunkId":"c","content":"x","distance":1,"fileName":"f","fileId":"i"}],"projectId":"p","model":"m"})") << QByteArray("=");
    QTest::newRow("points only total")      << "TesterPointsResult" << QByteArray(R"({"total_points":120})") << QByteArray("=");
    QTest::newRow("points camel key")       << "TesterPointsResult" << QByteArray(R"({"totalPoints":120})") << QByteArray();
    QTest::newRow("demand ok only")         << "DemandSignalResponse" << QByteArray(R"({"ok":true})") << QByteArray("=");
    // project_id is optional here, so the camel case spelling is merely an unlisted key and gets
    // dropped. In "points camel key" the same kind of misspelling hits a required field and is
    // therefore fatal.
    QTest::newRow("demand camel project")   << "DemandSignalResponse" << QByteArray(R"({"ok":true,"projectId":"p"})") << QByteArray(R"({"ok":true})");
    QTest::newRow("demand no ok")           << "DemandSignalResponse" << QByteArray(R"({"project_id":"p"})") << QByteArray();
    QTest::newRow("device no type")         << "RegisterDeviceResponse" << QByteArray(R"({"id":"d","deviceToken":"t"})") << QByteArray();
    QTest::newRow("device complete")        << "RegisterDeviceResponse" << QByteArray(R"({"id":"d","deviceToken":"t","deviceType":"desktop"})") << QByteArray("=");
    QTest::newRow("feedback no message")    << "FeedbackResponse" << QByteArray(R"({"id":"f","status":"received"})") << QByteArray("=");
    // clang-format on
}

// The two markers in "expected" steer the test: empty text demands a DecodeError, "=" demands the
// input back, and other text is parsed and compared.
void TestKitWireRecords::answers()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, expected);
    // QMap::value returns an empty std::function for an unknown key, and calling that throws. This
    // check turns a mistyped record name into a clear failure.
    QVERIFY(codecs().contains(record));
    // Parsed outside the try block, so that a typing mistake in a row's JSON is not counted as the
    // rejection the row expects.
    const QJsonValue input = json::parse(json);
    try {
        const QJsonValue encoded = codecs().value(record)(input);
        QVERIFY2(!expected.isEmpty(), "accepted an answer that must fail");
        // Both sides are JSON values, so the order of keys in a row is free.
        QCOMPARE(encoded, expected == "=" ? input : json::parse(expected));
    } catch (const DecodeError &) {
        QVERIFY2(expected.isEmpty(), "rejected an answer that must decode");
    }
}

// A round trip in JSON cannot tell an integer from a double of the same value, so this looks at
// the decoded fields. The whole numbers 12 and 1 become doubles where the field is a double, while
// free-form user data keeps 1 as an integer.
void TestKitWireRecords::numbersKeepTheirKind()
{
    const auto summary = WeeklySummaryResponse::decode(json::parse(
        R"({"id":"w","projectId":"p","testerId":"t","deviceId":"d","periodStart":"a","periodEnd":"b","integrityHash":"h","status":"s","createdAt":"c","updatedAt":"u","estimatedPayout":12})"));
    QCOMPARE(summary.estimatedPayout, std::optional<double>(12.0));
    QCOMPARE(summary.actualPayout, std::nullopt);
    const auto answer = KnowledgeBaseAnswer::decode(
        json::parse(R"({"answer":"a","citations":[{"chunkId":"c","content":"x","distance":1,"fileName":"f","fileId":"i"}],"projectId":"p"})"));
    QCOMPARE(answer.citations.first().distance, 1.0);
    const auto login = LoginResponse::decode(json::parse(R"({"accessToken":"a","refreshToken":"r","user":{"n":1}})"));
    QCOMPARE(login.user.value(QStringLiteral("n")).kind(), AnyCodable::Kind::Integer);
    QCOMPARE(login.user.value(QStringLiteral("n")).integerValue(), 1);
    const auto tasks = AssignedTasks::decode(json::parse(R"({"tasks":[{"assignmentId":"a","taskPresetId":"p","status":"assigned","name":"n"},{"assignmentId":"b","taskPresetId":"p","status":"in_progress","name":"n"},{"assignmentId":"c","taskPresetId":"p","status":"done","name":"n"}],"total":3,"completed":1})"));
    // The status alone decides what a task allows: "assigned" can be started, "in_progress" can be
    // completed, and "done" permits neither.
    QVERIFY(tasks.tasks.at(0).canStart() && !tasks.tasks.at(0).canComplete());
    QVERIFY(!tasks.tasks.at(1).canStart() && tasks.tasks.at(1).canComplete());
    QVERIFY(!tasks.tasks.at(2).canStart() && !tasks.tasks.at(2).canComplete());
}

// A request with nothing filled in still writes its eight keys with empty texts. This differs from
// the optional fields of the answers, which are left out when they hold no value.
void TestKitWireRecords::weeklySummaryRequestWritesAll()
{
    QCOMPARE(json::serialize(WeeklySummaryRequest{}.encode()),
             QByteArray(R"({"deviceId":"","id":"","integrityHash":"","periodEnd":"","periodStart":"","projectId":"","status":"","testerId":""})"));
}

void TestKitWireRecords::demandSignal_data()
{
    QTest::addColumn<QString>("comment"); // "<none>": no comment given
    QTest::addColumn<QByteArray>("expected");
    // clang-format off
    QTest::newRow("no comment")        << "<none>"          << QByteArray(R"({"session_id":"s1","would_pay":"no","would_recommend":"yes","would_use":"maybe"})");
    // A comment of nothing but blanks and line breaks is treated like no comment, so the key is
    // missing instead of being sent empty.
    QTest::newRow("blanks and breaks") << " \n\t \r\n "     << QByteArray(R"({"session_id":"s1","would_pay":"no","would_recommend":"yes","would_use":"maybe"})");
    QTest::newRow("word inside")       << " \n gut \n"      << QByteArray(R"({"comment":"gut","session_id":"s1","would_pay":"no","would_recommend":"yes","would_use":"maybe"})");
    // Only the ends are trimmed: "a\nb " loses its last blank but keeps the break between the
    // letters. In the raw string, \n is the two-character JSON escape, not a real line break.
    QTest::newRow("inner break kept")  << "a\nb "           << QByteArray(R"({"comment":"a\nb","session_id":"s1","would_pay":"no","would_recommend":"yes","would_use":"maybe"})");
    // clang-format on
}

void TestKitWireRecords::demandSignal()
{
    QFETCH(QString, comment);
    QFETCH(QByteArray, expected);
    // The marker stands for nullopt, which a plain QString column cannot express and which an
    // empty text would blur with an empty comment.
    const std::optional<QString> given = comment == QStringLiteral("<none>") ? std::nullopt : std::optional<QString>(comment);
    // The three answers differ so that swapped arguments show up: maybe is would_use, no is
    // would_pay and yes is would_recommend. With both sessions given, "s1" wins over "open".
    const auto body = DemandSignalBody::build(DemandAnswer::Maybe, DemandAnswer::No, DemandAnswer::Yes, given, QStringLiteral("s1"), QStringLiteral("open"));
    QCOMPARE(json::serialize(body.encode()), expected);
}

// Without an explicit session the open one is used; with neither, build must throw instead of
// returning a body with an empty session id.
void TestKitWireRecords::demandSignalNeedsASession()
{
    const auto fromOpen = DemandSignalBody::build(DemandAnswer::Yes, DemandAnswer::Yes, DemandAnswer::Yes, std::nullopt, std::nullopt, QStringLiteral("open"));
    QCOMPARE(fromOpen.sessionId, QStringLiteral("open"));
    try {
        DemandSignalBody::build(DemandAnswer::Yes, DemandAnswer::Yes, DemandAnswer::Yes, QStringLiteral("x"), std::nullopt, std::nullopt);
        // QFAIL records the failure and returns, so a body built by mistake does not reach the
        // comparison in the catch block.
        QFAIL("built a demand signal without a session");
    } catch (const VantelKitError &e) {
        QCOMPARE(e, VantelKitError::missingActiveSession());
    }
}

// The texts must match exactly: the camel case form, a capital first letter, a leading blank and
// an empty text are refused. Unlike the comment, an answer is not trimmed.
void TestKitWireRecords::enumTexts()
{
    QCOMPARE(rawValue(EndSessionReason::LifecycleFlush), QStringLiteral("lifecycle_flush"));
    QCOMPARE(endSessionReasonFrom(QStringLiteral("lifecycleFlush")), std::nullopt);
    QCOMPARE(endSessionReasonFrom(QStringLiteral("Completed")), std::nullopt);
    QCOMPARE(endSessionReasonFrom(QStringLiteral("abandoned")), std::optional(EndSessionReason::Abandoned));
    QCOMPARE(demandAnswerFrom(QStringLiteral("maybe")), std::optional(DemandAnswer::Maybe));
    for (const QString &bad : {QStringLiteral("Yes"), QStringLiteral(" no"), QString()})
        QCOMPARE(demandAnswerFrom(bad), std::nullopt);
    // The order yes, maybe, no is part of what is checked. The extra parentheses keep the commas
    // in the braces from being read as separate macro arguments.
    QCOMPARE(allDemandAnswers(), (QList<DemandAnswer>{DemandAnswer::Yes, DemandAnswer::Maybe, DemandAnswer::No}));
}

// Brings its own main, so this test is a program separate from the other record tests.
QTEST_GUILESS_MAIN(TestKitWireRecords)
#include "TestKitWireRecords.moc"
