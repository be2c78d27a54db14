// Tester tasks, own bug reports and re-tests: thin calls of the service.

#include <QJsonArray>
#include <QJsonObject>

#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Delivery/ServiceURL.h"
#include "Client/VantelKit.h"

namespace vnk {

namespace {
// Carries the tester's task, bug report and re-test calls to the service. Reads build a path,
// fetch it through getHeld() and decode the JSON; changes go through sendAction(), which ignores
// the body of the answer. Both use the token held at the time of the call. Nothing is caught here,
// so a failed request or decode reaches the caller through the awaited task.
template<typename T>
QList<T> listOf(const QByteArray &bytes)
{
    return json::Reader::listOf(json::toArray(json::parse(bytes), QStringLiteral("list")), &T::decode);
}
} // namespace

// Arguments come by value because a coroutine keeps such parameters in its own frame: they outlive
// the suspension even if the caller passed temporaries.
QCoro::Task<void> VantelKit::sendAction(QString path, QByteArray method, QJsonValue body)
{
    const Headers noHeaders;
    co_await sendJSON(path, method, body, m_config, m_transport, m_accessToken, noHeaders);
}

QCoro::Task<QByteArray> VantelKit::getHeld(QString path)
{
    const QByteArray bytes = co_await sendGet(path, m_config, m_transport, m_accessToken);
    co_return bytes;
}

QCoro::Task<QList<TaskPreset>> VantelKit::getTasks(std::optional<QString> projectId)
{
    // Only an absent id falls back to the configured project; an empty one is sent as given.
    const QString project = projectId.value_or(m_config.projectId());
    const QByteArray bytes = co_await getHeld(QStringLiteral("/v1/tasks?projectId=") + queryValue(project));
    co_return listOf<TaskPreset>(bytes);
}

QCoro::Task<AssignedTasks> VantelKit::getAssignedTasks()
{
    const QByteArray bytes = co_await getHeld(QStringLiteral("/v1/testers/tasks"));
    co_return AssignedTasks::decode(json::parse(bytes));
}

QCoro::Task<void> VantelKit::startTaskAssignment(QString assignmentId)
{
    // The id is the caller's text in the middle of a path, so it goes through pathSegment() before
    // it is joined.
    const QString path = QStringLiteral("/v1/testers/tasks/") + pathSegment(assignmentId) + QStringLiteral("/start");
    // An empty object, sent as {}; a default QJsonValue would be null instead.
    const QJsonValue empty = QJsonObject();
    co_await sendAction(path, QByteArrayLiteral("PUT"), empty);
}

QCoro::Task<void> VantelKit::completeTaskAssignment(QString assignmentId)
{
    const QString path = QStringLiteral("/v1/testers/tasks/") + pathSegment(assignmentId) + QStringLiteral("/complete");
    const QJsonValue empty = QJsonObject();
    co_await sendAction(path, QByteArrayLiteral("PUT"), empty);
}

QCoro::Task<QList<MyBugItem>> VantelKit::getMyBugReports(qint64 limit, std::optional<QString> status)
{
    // The limit goes out as given, with no range check on this side.
    QString path = QStringLiteral("/v1/testers/me/bug-reports?limit=") + QString::number(limit);
    if (status)
        path += QStringLiteral("&status=") + queryValue(*status);
    const QByteArray bytes = co_await getHeld(path);
    co_return listOf<MyBugItem>(bytes);
}

QCoro::Task<QList<RetestItem>> VantelKit::getMyRetests(std::optional<QString> status)
{
    QString path = QStringLiteral("/v1/testers/me/retests");
    // Opens the query with "?", as status is the only parameter; getMyBugReports() needs "&"
    // because its limit comes first.
    if (status)
        path += QStringLiteral("?status=") + queryValue(*status);
    const QByteArray bytes = co_await getHeld(path);
    co_return listOf<RetestItem>(bytes);
}

QCoro::Task<void> VantelKit::verifyRetest(QString bugId)
{
    const QString path = QStringLiteral("/v1/testers/me/retests/") + pathSegment(bugId) + QStringLiteral("/verify");
    const QJsonValue empty = QJsonObject();
    co_await sendAction(path, QByteArrayLiteral("POST"), empty);
}

QCoro::Task<void> VantelKit::reopenRetest(QString bugId, std::optional<QString> reason)
{
    const QString path = QStringLiteral("/v1/testers/me/retests/") + pathSegment(bugId) + QStringLiteral("/reopen");
    const QJsonValue body = json::Writer().putOpt("reason", reason).object();
    co_await sendAction(path, QByteArrayLiteral("POST"), body);
}

} // namespace vnk
