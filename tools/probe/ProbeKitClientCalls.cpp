// `kit client` ops for crash reports and the tester calls of the service.

#include <QJsonArray>
#include <QJsonObject>

#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "ProbeKitClient.h"
#include "Client/VantelKit.h"

namespace probe::kit {
namespace {

using Kit = std::shared_ptr<vnk::VantelKit>;

// Adapts the kit's crash, task, bug, retest, notification, knowledge and account calls to the
// line-driven client. A handler reads its fields from the JSON argument, awaits the matching kit
// method and encodes the answer; exceptions pass through to ClientSession, which prints them as
// errors. The table at the end registers the handlers by name during static initialisation, so
// they can be looked up before the first line is read. Lists go through this template, which needs
// only an encode() on the item type and gives an empty array for an empty list.
template<typename T>
QJsonArray encodeAll(const QList<T> &items)
{
    QJsonArray out;
    for (const T &item : items)
        out.append(item.encode());
    return out;
}

// A line without an argument arrives as null, and undefined is treated the same way. Any other
// value is handed on unchanged, so the check of its shape stays with the Reader.
vnk::json::Reader objectArg(const QJsonValue &arg, const char *what)
{
    // No argument reads as an empty object, so every optional field is absent.
    return vnk::json::Reader::of(arg.isUndefined() || arg.isNull() ? QJsonValue(QJsonObject()) : arg, QString::fromLatin1(what));
}

QString textArg(const QJsonValue &arg, const char *what)
{
    return vnk::json::toText(arg, QString::fromLatin1(what));
}

// Text that names no answer ends as a "decode" error with the field in it, such as "wouldPay:
// unknown raw text".
vnk::DemandAnswer demandAnswer(const vnk::json::Reader &r, const char *key)
{
    const auto answer = vnk::demandAnswerFrom(r.text(key));
    if (!answer)
        throw vnk::DecodeError(QStringLiteral("%1: unknown raw text").arg(QString::fromLatin1(key)));
    return *answer;
}

// Returned by ops that have nothing to report, so their output line still carries a "result" key,
// with null as its value.
const QJsonValue kNull(QJsonValue::Null);

// Nothing is awaited here, so the op is complete as soon as it is started, and its result is
// printed before pump looks at the next line.
QCoro::Task<QJsonValue> installCrashHandler(Kit kit, QJsonValue)
{
    kit->installCrashHandler();
    co_return kNull;
}

QCoro::Task<QJsonValue> cacheCrash(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "cache-crash");
    co_await kit->cacheCrash(r.text("summary"), r.text("details"));
    co_return kNull;
}

QCoro::Task<QJsonValue> flushCrashes(Kit kit, QJsonValue)
{
    const qsizetype count = co_await kit->flushCachedCrashes();
    // The cast picks the 64-bit integer constructor of QJsonValue. On 64-bit Linux qsizetype is a
    // long, which matches none of the number overloads exactly and would make the call ambiguous.
    co_return QJsonValue(qint64(count));
}

QCoro::Task<QJsonValue> tasks(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "tasks");
    const auto list = co_await kit->getTasks(r.optText("projectId"));
    co_return encodeAll(list);
}

QCoro::Task<QJsonValue> assignedTasks(Kit kit, QJsonValue)
{
    const auto answer = co_await kit->getAssignedTasks();
    co_return answer.encode();
}

QCoro::Task<QJsonValue> taskStart(Kit kit, QJsonValue arg)
{
    // The ID is the whole argument, not a field of an object, so a bare word after the op name is
    // enough.
    co_await kit->startTaskAssignment(textArg(arg, "task-start ID"));
    co_return kNull;
}

QCoro::Task<QJsonValue> taskComplete(Kit kit, QJsonValue arg)
{
    co_await kit->completeTaskAssignment(textArg(arg, "task-complete ID"));
    co_return kNull;
}

QCoro::Task<QJsonValue> myBugs(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "my-bugs");
    // The limit is read as a required field, unlike the status, so the empty object that objectArg
    // makes for a bare "my-bugs" does not satisfy it.
    const auto list = co_await kit->getMyBugReports(r.integer("limit"), r.optText("status"));
    co_return encodeAll(list);
}

QCoro::Task<QJsonValue> retests(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "retests");
    const auto list = co_await kit->getMyRetests(r.optText("status"));
    co_return encodeAll(list);
}

QCoro::Task<QJsonValue> retestVerify(Kit kit, QJsonValue arg)
{
    co_await kit->verifyRetest(textArg(arg, "retest-verify ID"));
    co_return kNull;
}

QCoro::Task<QJsonValue> retestReopen(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "retest-reopen");
    co_await kit->reopenRetest(r.text("bugId"), r.optText("reason"));
    co_return kNull;
}

QCoro::Task<QJsonValue> notifications(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "notifications");
    // Both fields are required here; neither has a default in the probe.
    const auto answer = co_await kit->getMyNotifications(r.integer("limit"), r.boolean("unreadOnly"));
    co_return answer.encode();
}

QCoro::Task<QJsonValue> notificationsRead(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "notifications-read");
    const qint64 answer = co_await kit->markNotificationsRead(r.optText("id"));
    co_return QJsonValue(answer);
}

QCoro::Task<QJsonValue> kbFiles(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "kb-files");
    const auto list = co_await kit->listKnowledgeFiles(r.optText("projectId"));
    co_return encodeAll(list);
}

QCoro::Task<QJsonValue> kbFile(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "kb-file");
    const auto file = co_await kit->getKnowledgeFile(r.text("fileId"), r.optText("projectId"));
    co_return file.encode();
}

QCoro::Task<QJsonValue> kbAsk(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "kb-ask");
    const auto answer = co_await kit->askKnowledgeBase(r.text("question"), r.optText("projectId"));
    co_return answer.encode();
}

QCoro::Task<QJsonValue> points(Kit kit, QJsonValue)
{
    const auto answer = co_await kit->getMyPoints();
    co_return answer.encode();
}

QCoro::Task<QJsonValue> demand(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "demand");
    // All three answers are converted before the kit is called, so one unknown text stops the op
    // without a submission. C++ leaves the order of evaluating arguments open, so with two bad
    // texts either may be the one reported.
    const auto answer = co_await kit->submitDemandSignal(demandAnswer(r, "wouldUse"), demandAnswer(r, "wouldPay"), demandAnswer(r, "wouldRecommend"),
                                                         r.optText("comment"), r.optText("sessionId"));
    co_return answer.encode();
}

QCoro::Task<QJsonValue> sessionFeedback(Kit kit, QJsonValue arg)
{
    // Reads the argument directly instead of through objectArg, so a line without an argument
    // reaches the conversion as null and not as an empty object.
    const auto map = vnk::json::toTextMap(arg, QStringLiteral("session-feedback"));
    const auto answer = co_await kit->submitSessionFeedback(map);
    co_return answer.encode();
}

QCoro::Task<QJsonValue> registerDevice(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "register-device");
    const auto answer = co_await kit->registerDevice(r.text("deviceToken"), r.text("deviceType"), r.optText("deviceModel"), r.optText("osVersion"),
                                                     r.optText("appVersion"));
    co_return answer.encode();
}

QCoro::Task<QJsonValue> voiceExtract(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "voice-extract");
    // The audio is passed on as Base64 text without being decoded here, in contrast to the image
    // of "report-screenshot".
    const auto answer = co_await kit->voiceExtractBugFields(r.text("audioBase64"), r.text("mimeType"), r.optText("sourceLanguage"),
                                                            r.optText("projectId"), r.optText("preClassification"));
    co_return answer.encode();
}

// Only the names of the user's keys: the answer's tokens are never printed.
QCoro::Task<QJsonValue> emailLogin(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "email-login");
    const auto answer = co_await kit->login(r.text("email"), r.text("password"));
    QJsonObject out;
    out.insert(QStringLiteral("userKeys"), QJsonArray::fromStringList(answer.user.keys()));
    co_return out;
}

QCoro::Task<QJsonValue> health(Kit kit, QJsonValue)
{
    // An unhealthy service is an ordinary result, false; an "error" line appears only if the check
    // throws.
    const bool healthy = co_await kit->checkHealth();
    co_return QJsonValue(healthy);
}

// Building the array is what registers the ops: the constructor of each element inserts its
// handler into the shared table, and the elements are not read again. A new name must differ from
// those dispatch handles itself, which are tested first, and from those registered in other source
// files, which it could replace.
const ClientOp ops[] = {
    {"install-crash-handler", installCrashHandler},
    {"cache-crash", cacheCrash},
    {"flush-crashes", flushCrashes},
    {"tasks", tasks},
    {"assigned-tasks", assignedTasks},
    {"task-start", taskStart},
    {"task-complete", taskComplete},
    {"my-bugs", myBugs},
    {"retests", retests},
    {"retest-verify", retestVerify},
    {"retest-reopen", retestReopen},
    {"notifications", notifications},
    {"notifications-read", notificationsRead},
    {"kb-files", kbFiles},
    {"kb-file", kbFile},
    {"kb-ask", kbAsk},
    {"points", points},
    {"demand", demand},
    {"session-feedback", sessionFeedback},
    {"register-device", registerDevice},
    {"voice-extract", voiceExtract},
    {"email-login", emailLogin},
    {"health", health},
};

} // namespace
} // namespace probe::kit
