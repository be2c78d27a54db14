// Test sessions and the paid foreground clock.

#include <QSet>

#include "Models/ClientRecords.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Delivery/ServiceURL.h"
#include "Core/SnapshotProvider.h"
#include "Core/Storage.h"
#include "Client/VantelKit.h"

namespace vnk {

// Opens and closes test sessions with the service and measures paid foreground time. Starting a
// session posts the device facts, then sets the current session and starts the clock; ending one
// needs that current session and sends its id back. Session and counters are also written to
// storage, but a failed write is swallowed, so the copy in memory is the one that counts. The
// clock is a banked total plus an optional running span, which a pause banks and a resume begins.
QCoro::Task<TesterSession> VantelKit::startSession()
{
    const Snapshot device = co_await m_snapshotProvider->deviceSnapshot();
    const Snapshot app = co_await m_snapshotProvider->appSnapshot();
    json::Writer body;
    body.put("project_id", m_config.projectId()).put("device_info", json::textMap(device)).put("sdk_version", sdkVersion);
    // With no version in the snapshot the field is left out, not sent empty.
    if (app.contains(QStringLiteral("version")))
        body.put("app_version", app.value(QStringLiteral("version")));

    const QJsonValue payload = body.object();
    const Headers noHeaders;
    const QByteArray bytes = co_await authedJSON(QStringLiteral("/v1/testers/sessions"), QByteArrayLiteral("POST"), payload, noHeaders);
    const TesterSession session = SessionEnvelope::decode(json::parse(bytes)).session;

    // This method changes no member before this point, so a failed request or an answer that does
    // not decode throws with the earlier session still in place.
    m_currentSession = session;
    m_clockResumedAt = m_seams.clock->now();
    m_rawMetrics.totalSessions += 1;
    const RawMetrics metrics = m_rawMetrics;
    try {
        co_await m_storage->setJSON(metrics.encode(), QStringLiteral("metrics_raw"));
    } catch (const std::exception &) {
    }
    const PersistedSession record{session.id, session.projectId, session.testerId, session.startedAt};
    try {
        co_await m_storage->setJSON(record.encode(), sessionKey());
    } catch (const std::exception &) {
    }
    co_return session;
}

QCoro::Task<void> VantelKit::endSession(EndSessionReason reason, std::optional<qint64> bugsFound, std::optional<qint64> tasksCompleted,
                                        std::optional<qint64> foregroundSeconds)
{
    if (!m_currentSession)
        throw VantelKitError::missingActiveSession();
    // Copied, because the current session can be replaced or cleared while the request is under
    // way.
    const QString sessionId = m_currentSession->id;
    const QString path = QStringLiteral("/v1/testers/sessions/") + pathSegment(sessionId);
    const QJsonValue body = json::Writer()
                                .put("ended_at", isoMillis(m_seams.clock->now()))
                                .putOpt("bugs_found", bugsFound)
                                .putOpt("tasks_completed", tasksCompleted)
                                .put("end_reason", rawValue(reason))
                                .putOpt("foreground_seconds", foregroundSeconds)
                                .object();

    const Headers noHeaders;
    // A failure throws out of here: the session stays current and its stored record stays too, so
    // the end can be tried again.
    co_await authedJSON(path, QByteArrayLiteral("PUT"), body, noHeaders);

    // A session started while the end was under way stays open.
    if (!m_currentSession || m_currentSession->id != sessionId)
        co_return;
    // Cleared before the wait below, so code that runs during the removal already sees no session.
    m_currentSession.reset();
    try {
        co_await m_storage->removeData(sessionKey());
    } catch (const std::exception &) {
    }
}

namespace {
qint64 spanSeconds(const QDateTime &from, const QDateTime &to)
{
    // Whole seconds, rounded down: 2999 ms gives 2. A clock that was set back gives a negative
    // difference and counts as 0.
    const qint64 ms = from.msecsTo(to);
    return ms <= 0 ? 0 : ms / 1000;
}
} // namespace

qint64 VantelKit::foregroundSeconds() const
{
    if (!m_clockResumedAt)
        return m_accumulatedForegroundSeconds;
    return m_accumulatedForegroundSeconds + spanSeconds(*m_clockResumedAt, m_seams.clock->now());
}

qint64 VantelKit::pausePaidClock()
{
    if (!m_clockResumedAt)
        return 0;
    // The fraction is dropped at every pause: two spans of 1500 ms bank 1 + 1 = 2 seconds, not 3.
    const qint64 span = spanSeconds(*m_clockResumedAt, m_seams.clock->now());
    m_accumulatedForegroundSeconds += span;
    // An empty start time is what marks the clock as paused; left set, the banked span would be
    // counted a second time.
    m_clockResumedAt.reset();
    return span;
}

void VantelKit::resumePaidClock()
{
    // A running clock keeps its start, since moving it would lose the seconds not yet banked.
    if (!m_clockResumedAt)
        m_clockResumedAt = m_seams.clock->now();
}

VantelKit::SessionSnapshot VantelKit::sessionSnapshot() const
{
    SessionSnapshot s;
    if (m_currentSession) {
        s.sessionId = m_currentSession->id;
        s.startedAt = m_currentSession->startedAt;
    }
    s.foregroundSeconds = m_rawMetrics.foregroundSeconds;
    s.screenViews = m_rawMetrics.totalScreenViews;
    s.uniqueScreens = QSet<QString>(m_rawMetrics.screenNames.cbegin(), m_rawMetrics.screenNames.cend()).size();
    s.taps = m_rawMetrics.taps;
    s.errors = m_rawMetrics.errors;
    s.crashes = m_rawMetrics.crashes;
    s.tasksCompleted = m_rawMetrics.tasksCompleted;
    s.feedbackCount = m_rawMetrics.feedbackCount;
    return s;
}

} // namespace vnk
