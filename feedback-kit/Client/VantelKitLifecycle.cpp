// The host's life: foreground, background, inactive and the end, and the
// kit's own shutdown. Every step here runs on the main thread's event loop
// (storage is synchronous, requests go through the transport's network
// access), so a host may wait for detach in a nested event loop.

#include "Core/Storage.h"
#include "Client/VantelKit.h"

namespace vnk {

QCoro::Task<void> VantelKit::foldClockAndSave()
{
    m_rawMetrics.foregroundSeconds += pausePaidClock();
    co_await saveRawMetrics();
}

QCoro::Task<void> VantelKit::onAppResumed()
{
    resumePaidClock();
    if (!m_currentSession) {
        try {
            co_await startSession();
        } catch (const std::exception &) {
            // Offline or refused: the clock runs without a session.
        }
    }
    co_await flushOutbox();
    co_await flushDuePeriodSubmission();
}

QCoro::Task<void> VantelKit::onAppPaused()
{
    co_await foldClockAndSave();
    co_await flushBuffers();
}

void VantelKit::onAppInactive()
{
    addBreadcrumb(QStringLiteral("lifecycle"), QStringLiteral("inactive"));
}

QCoro::Task<void> VantelKit::onAppDetached()
{
    // The host may let go of the kit while this waits for the network.
    const std::shared_ptr<VantelKit> self = shared_from_this();
    co_await foldClockAndSave();
    // Before any wait for the network: whatever the host's wait allows, the
    // outbox is left in the form every version of the kit reads.
    co_await m_outbox->settle();
    co_await flushBuffers();
    const qint64 seconds = foregroundSeconds();
    try {
        co_await endSession(EndSessionReason::LifecycleFlush, std::nullopt, std::nullopt, seconds);
    } catch (const std::exception &) {
        // No session, or the service did not take the end: the host ends anyway.
    }
}

QCoro::Task<void> VantelKit::dispose()
{
    // shared() may hold the last reference, and it is let go below.
    const std::shared_ptr<VantelKit> self = shared_from_this();
    if (m_drainerTask) {
        m_drainerTask->cancel();
        m_drainerTask.reset();
    }
    if (m_connectivityMonitor) {
        m_connectivityMonitor->stop();
        m_connectivityMonitor.reset();
    }
    co_await m_outbox->settle();
    const qint64 seconds = foregroundSeconds();
    try {
        co_await endSession(EndSessionReason::Completed, std::nullopt, std::nullopt, seconds);
    } catch (const std::exception &) {
    }
    m_breadcrumbBuffer.clear();
    m_eventBuffer.clear();
    unpublish(this);
}

} // namespace vnk
