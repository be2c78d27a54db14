// What the tester does: the session's trail of events and breadcrumbs, the
// usage counters, free-text feedback and the host's captured requests.

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Delivery/ScreenTracking.h"
#include "Delivery/ServiceURL.h"
#include "Client/VantelKit.h"

namespace vnk {

namespace {
// Records what the tester does as events and breadcrumbs, keeps the usage counters and uploads the
// trail. Screen, tap, error and crash calls first pass their switch in the configuration, then
// write to two buffers that share one sequence counter. flushBuffers() copies both, sends the
// copies under the current session's id and removes only what was sent. Feedback goes out
// directly, and an accepted network request leaves a breadcrumb. This limit holds for each buffer
// on its own.
constexpr qsizetype bufferLimit = 200;

// A full buffer loses its oldest entry: at 200 entries the next one pushes out the first, and the
// size stays 200.
template<typename T>
void appendBounded(QList<T> &buffer, T entry)
{
    if (buffer.size() >= bufferLimit)
        buffer.removeFirst();
    buffer.append(std::move(entry));
}

// Characters as the user sees them: a CRLF or an emoji with modifiers is one.
qint64 graphemeCount(const QString &text)
{
    qint64 count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        // Counts a boundary only when it lies beyond the previous one. "a" followed by CRLF has
        // boundaries at 1 and 3 and gives 2; an empty text gives 0.
        if (finder.position() > start)
            ++count;
        start = finder.position();
    }
    return count;
}

// Goes by sequence number, not by position, because a full buffer can lose old entries during an
// upload. Say 1 to 200 were sent and 201 to 203 came in meanwhile, pushing out 1 to 3: removing
// 200 entries by count would take the new ones too, while this keeps 201 to 203.
template<typename T>
void removeUpTo(QList<T> &buffer, quint64 lastSent)
{
    buffer.removeIf([lastSent](const T &item) { return item.seq <= lastSent; });
}

// Strips the sequence numbers, which serve only the bookkeeping here, and keeps the order, oldest
// first.
template<typename T, typename E>
QList<E> entriesOf(const QList<T> &buffer)
{
    QList<E> out;
    out.reserve(buffer.size());
    for (const T &item : buffer)
        out.append(item.entry);
    return out;
}
} // namespace

void VantelKit::trackScreen(const QString &name)
{
    // Without an application object there is no event loop to post to, so the name is dropped.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued on the application object, so the recording runs in that object's thread whichever
    // thread called. The name is captured by value since the reference may be gone by then, and
    // the kit is looked up only when the call runs.
    QMetaObject::invokeMethod(
        app,
        [name] {
            if (const auto kit = shared())
                kit->trackScreenView(name);
        },
        Qt::QueuedConnection);
}

void VantelKit::installScreenSink()
{
    // The core's screen hook already hands names over from the event loop.
    ScreenTracking::setSink([](const QString &name) {
        // Asked anew for each name, so the sink holds no kit itself; a name that arrives while
        // there is none is dropped.
        if (const auto kit = shared())
            kit->trackScreenView(name);
    });
}

QString VantelKit::nowStamp() const
{
    return isoMillis(m_seams.clock->now());
}

void VantelKit::recordEvent(const QString &type, const QMap<QString, QString> &data, const std::optional<QString> &screen)
{
    // Numbers in one buffer always rise but can have gaps, as breadcrumbs draw from the same
    // counter: an event, a breadcrumb and an event take n, n+1 and n+2.
    appendBounded(m_eventBuffer, Buffered<SessionEventEntry>{m_nextEntrySeq++, SessionEventEntry{type, data, screen, nowStamp()}});
}

void VantelKit::addBreadcrumb(const QString &type, const QString &message)
{
    appendBounded(m_breadcrumbBuffer, Buffered<BreadcrumbEntry>{m_nextEntrySeq++, BreadcrumbEntry{type, message, nowStamp()}});
}

QList<BreadcrumbEntry> VantelKit::bufferedBreadcrumbs() const
{
    return entriesOf<Buffered<BreadcrumbEntry>, BreadcrumbEntry>(m_breadcrumbBuffer);
}

QList<SessionEventEntry> VantelKit::bufferedEvents() const
{
    return entriesOf<Buffered<SessionEventEntry>, SessionEventEntry>(m_eventBuffer);
}

void VantelKit::trackScreenView(const QString &name)
{
    // With the switch off the counters stay untouched too, not just the trail.
    if (!m_config.captureScreenViews())
        return;
    recordEvent(QStringLiteral("screen_view"), {{QStringLiteral("screen"), name}}, name);
    addBreadcrumb(QStringLiteral("navigation"), QStringLiteral("Screen: ") + name);
    m_rawMetrics.totalScreenViews += 1;
    // Views count repeats, names do not: screens A, B, A add 3 views and at most two names.
    if (!m_rawMetrics.screenNames.contains(name))
        m_rawMetrics.screenNames.append(name);
}

void VantelKit::trackTap(const std::optional<QString> &screen)
{
    if (!m_config.captureTapEvents())
        return;
    QMap<QString, QString> data;
    if (screen)
        data.insert(QStringLiteral("screen"), *screen);
    recordEvent(QStringLiteral("tap"), data, screen);
    addBreadcrumb(QStringLiteral("user_action"), screen ? QStringLiteral("Tap on ") + *screen : QStringLiteral("Tap"));
    m_rawMetrics.taps += 1;
}

void VantelKit::trackError(const QString &message, const std::optional<QString> &stackTrace)
{
    if (!m_config.captureErrors())
        return;
    QMap<QString, QString> data{{QStringLiteral("error"), message}};
    if (stackTrace)
        data.insert(QStringLiteral("stackTrace"), *stackTrace);
    recordEvent(QStringLiteral("error"), data, std::nullopt);
    addBreadcrumb(QStringLiteral("error"), message);
    m_rawMetrics.errors += 1;
}

void VantelKit::trackCrash(const QString &message, const QString &stackTrace)
{
    if (!m_config.captureCrashes())
        return;
    // A crash goes to the event buffer only; unlike trackError(), it adds no breadcrumb.
    recordEvent(QStringLiteral("crash"), {{QStringLiteral("error"), message}, {QStringLiteral("stackTrace"), stackTrace}}, std::nullopt);
    m_rawMetrics.crashes += 1;
}

void VantelKit::completeTask(const QString &taskId)
{
    // A task counts once while its id is in the set; a repeat adds neither a count nor a
    // breadcrumb.
    if (m_completedTaskIds.contains(taskId))
        return;
    m_completedTaskIds.insert(taskId);
    m_rawMetrics.tasksCompleted += 1;
    addBreadcrumb(QStringLiteral("user_action"), QStringLiteral("Task complete: ") + taskId);
}

QCoro::Task<void> VantelKit::submitFeedback(QString content, std::optional<qint64> rating)
{
    QJsonObject body{{QStringLiteral("content"), content}};
    // The rating travels as text, so 4 is sent as "4"; without a rating the key is absent.
    if (rating)
        body.insert(QStringLiteral("rating"), QString::number(*rating));
    // Counted before the send, so feedback that fails to arrive is still in the counters.
    m_rawMetrics.feedbackCount += 1;
    m_rawMetrics.feedbackLengthTotal += graphemeCount(content);
    try {
        const Headers noHeaders;
        const QJsonValue value = body;
        const QByteArray bytes = co_await sendJSON(QStringLiteral("/v1/session-feedback"), QByteArrayLiteral("POST"), value, m_config,
                                                   m_transport, m_accessToken, noHeaders);
        FeedbackResponse::decode(json::parse(bytes));
    } catch (const std::exception &) {
        // Feedback is best effort: the tester is not bothered with a failed send.
    }
}

// Lets a failed upload throw; flushBuffers() relies on that to skip the removal and keep the
// entries.
QCoro::Task<void> VantelKit::flushSessionBreadcrumbs(QString serverSessionId, QList<BreadcrumbEntry> breadcrumbs)
{
    QJsonArray list;
    for (const BreadcrumbEntry &entry : breadcrumbs)
        list.append(entry.encode());
    const QJsonValue body = QJsonObject{{QStringLiteral("breadcrumbs"), list}};
    const QString path = QStringLiteral("/v1/testers/sessions/") + pathSegment(serverSessionId) + QStringLiteral("/breadcrumbs");
    const Headers noHeaders;
    co_await sendJSON(path, QByteArrayLiteral("POST"), body, m_config, m_transport, m_accessToken, noHeaders);
}

QCoro::Task<void> VantelKit::flushSessionEvents(QString serverSessionId, QList<SessionEventEntry> events)
{
    QJsonArray list;
    for (const SessionEventEntry &entry : events)
        list.append(entry.encode());
    const QJsonValue body = QJsonObject{{QStringLiteral("events"), list}};
    const QString path = QStringLiteral("/v1/testers/sessions/") + pathSegment(serverSessionId) + QStringLiteral("/events");
    const Headers noHeaders;
    co_await sendJSON(path, QByteArrayLiteral("POST"), body, m_config, m_transport, m_accessToken, noHeaders);
}

QCoro::Task<void> VantelKit::flushBuffers()
{
    // Without a session there is no id to send under; the entries stay buffered until a flush
    // finds one.
    if (!m_currentSession)
        co_return;
    const QString sessionId = m_currentSession->id;
    // Both copies are taken before the first wait, so the two uploads cover the trail up to the
    // same moment.
    const auto breadcrumbs = m_breadcrumbBuffer;
    const auto events = m_eventBuffer;

    if (!breadcrumbs.isEmpty()) {
        try {
            co_await flushSessionBreadcrumbs(sessionId, entriesOf<Buffered<BreadcrumbEntry>, BreadcrumbEntry>(breadcrumbs));
            // What came in during the upload stays for the next flush.
            removeUpTo(m_breadcrumbBuffer, breadcrumbs.last().seq);
        } catch (const std::exception &) {
        }
    }
    // Has its own try, so a failed breadcrumb upload does not hold back the events. The check for
    // empty also protects last() below, which needs at least one entry.
    if (!events.isEmpty()) {
        try {
            co_await flushSessionEvents(sessionId, entriesOf<Buffered<SessionEventEntry>, SessionEventEntry>(events));
            removeUpTo(m_eventBuffer, events.last().seq);
        } catch (const std::exception &) {
        }
    }
}

QCoro::Task<void> VantelKit::enableNetworkCapture()
{
    m_networkCapture.setEnabled(true);
    // Nothing is awaited here; co_return is what makes the body a coroutine and so gives the
    // declared task.
    co_return;
}

QCoro::Task<void> VantelKit::disableNetworkCapture()
{
    m_networkCapture.setEnabled(false);
    co_return;
}

QCoro::Task<void> VantelKit::addIgnoredNetworkHost(QString host)
{
    m_networkCapture.addIgnoredHost(host);
    co_return;
}

QCoro::Task<bool> VantelKit::recordNetworkRequest(QString method, QString url, std::optional<qint64> statusCode, qint64 durationMs)
{
    // A request the capture turns down leaves no breadcrumb either.
    if (!m_networkCapture.record(method, url, statusCode, durationMs))
        co_return false;
    // A request without a status code shows "?" after the arrow; with 200 the breadcrumb ends in
    // "→ 200".
    const QString status = statusCode ? QString::number(*statusCode) : QStringLiteral("?");
    addBreadcrumb(QStringLiteral("network"), method + QLatin1Char(' ') + url + QStringLiteral(" \u2192 ") + status);
    co_return true;
}

QCoro::Task<QList<NetworkCaptureEntry>> VantelKit::capturedNetworkRequests()
{
    co_return m_networkCapture.entries();
}

QCoro::Task<qsizetype> VantelKit::capturedNetworkCount()
{
    co_return m_networkCapture.entries().size();
}

} // namespace vnk
