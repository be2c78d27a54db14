// `kit client` ops for what the tester does: tracking, feedback, the
// session buffers and the capture of the host's requests.

#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include "Core/KitJson.h"
#include "ProbeKitClient.h"
#include "Client/VantelKit.h"

namespace probe::kit {
namespace {

using Kit = std::shared_ptr<vnk::VantelKit>;

// Answer of the ops that have no data of their own. buffers, metrics, captureRecord and captured
// return a real value instead.
const QJsonValue kNull(QJsonValue::Null);

// Undefined and null both become an empty object before the reader sees them, so a left-out
// argument surfaces at the op's first required field, such as message, and not as a wrong type.
vnk::json::Reader objectArg(const QJsonValue &arg, const char *what)
{
    return vnk::json::Reader::of(arg.isUndefined() || arg.isNull() ? QJsonValue(QJsonObject()) : arg, QString::fromLatin1(what));
}

// Undefined and null give nullopt. Any other value, an empty string included, goes through toText,
// so a tap without a name and a tap with an empty one are not treated alike here.
std::optional<QString> optionalText(const QJsonValue &arg, const char *what)
{
    if (arg.isUndefined() || arg.isNull())
        return std::nullopt;
    return vnk::json::toText(arg, QString::fromLatin1(what));
}

// trackScreen is static, so the kit parameter stays unnamed; it is there to keep the signature
// that the ops table needs.
QCoro::Task<QJsonValue> trackScreen(Kit, QJsonValue arg)
{
    vnk::VantelKit::trackScreen(vnk::json::toText(arg, QStringLiteral("track-screen")));
    // The static call only queues; one turn of the event loop delivers it.
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    // The timer lives in the coroutine frame and so survives the suspension. The coroutine resumes
    // on its timeout.
    co_await turn;
    co_return kNull;
}

QCoro::Task<QJsonValue> trackTap(Kit kit, QJsonValue arg)
{
    kit->trackTap(optionalText(arg, "track-tap"));
    co_return kNull;
}

QCoro::Task<QJsonValue> trackError(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "track-error");
    kit->trackError(r.text("message"), r.optText("stackTrace"));
    co_return kNull;
}

// Here stackTrace is required, while track-error takes it as optional.
QCoro::Task<QJsonValue> trackCrash(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "track-crash");
    kit->trackCrash(r.text("message"), r.text("stackTrace"));
    co_return kNull;
}

QCoro::Task<QJsonValue> completeTask(Kit kit, QJsonValue arg)
{
    kit->completeTask(vnk::json::toText(arg, QStringLiteral("complete-task")));
    co_return kNull;
}

// The kit and the argument come by value because a coroutine keeps its own copies of such
// parameters in its frame. References could dangle once the op suspends at co_await and the caller
// moves on.
QCoro::Task<QJsonValue> feedback(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "feedback");
    co_await kit->submitFeedback(r.text("content"), r.optInteger("rating"));
    co_return kNull;
}

QCoro::Task<QJsonValue> flushBuffers(Kit kit, QJsonValue)
{
    co_await kit->flushBuffers();
    co_return kNull;
}

// There is no co_await between the two reads, so the coroutine does not yield between taking the
// breadcrumbs and taking the events.
QCoro::Task<QJsonValue> buffers(Kit kit, QJsonValue)
{
    QJsonArray crumbs;
    for (const auto &entry : kit->bufferedBreadcrumbs())
        crumbs.append(entry.encode());
    QJsonArray events;
    for (const auto &entry : kit->bufferedEvents())
        events.append(entry.encode());
    co_return QJsonObject{{QStringLiteral("breadcrumbs"), crumbs}, {QStringLiteral("events"), events}};
}

QCoro::Task<QJsonValue> metrics(Kit kit, QJsonValue)
{
    co_return kit->rawMetrics().encode();
}

QCoro::Task<QJsonValue> captureOn(Kit kit, QJsonValue)
{
    co_await kit->enableNetworkCapture();
    co_return kNull;
}

QCoro::Task<QJsonValue> captureOff(Kit kit, QJsonValue)
{
    co_await kit->disableNetworkCapture();
    co_return kNull;
}

QCoro::Task<QJsonValue> captureIgnore(Kit kit, QJsonValue arg)
{
    co_await kit->addIgnoredNetworkHost(vnk::json::toText(arg, QStringLiteral("capture-ignore")));
    co_return kNull;
}

// A request without a statusCode can be recorded, but durationMs is required. The answer is the
// kit's own yes or no on whether it captured the request.
QCoro::Task<QJsonValue> captureRecord(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "capture-record");
    const bool captured = co_await kit->recordNetworkRequest(r.text("method"), r.text("url"), r.optInteger("statusCode"), r.integer("durationMs"));
    co_return QJsonValue(captured);
}

QCoro::Task<QJsonValue> captured(Kit kit, QJsonValue)
{
    const auto entries = co_await kit->capturedNetworkRequests();
    QJsonArray out;
    for (const auto &entry : entries)
        out.append(entry.encode());
    co_return out;
}

// The rows share one signature, kit and argument in, JSON value out. An op that has no use for one
// of the two leaves that parameter unnamed.
const ClientOp ops[] = {
    {"track-screen", trackScreen},
    {"track-tap", trackTap},
    {"track-error", trackError},
    {"track-crash", trackCrash},
    {"complete-task", completeTask},
    {"feedback", feedback},
    {"flush-buffers", flushBuffers},
    {"buffers", buffers},
    {"metrics", metrics},
    {"capture-on", captureOn},
    {"capture-off", captureOff},
    {"capture-ignore", captureIgnore},
    {"capture-record", captureRecord},
    {"captured", captured},
};

} // namespace
} // namespace probe::kit
