/*
 * Lets coroutines wait for a time, a cancel or a release, and tells the time. A sleep shares one
 * wake-up between its timer and the cancel's wake function, and the first to fire resumes the
 * caller. The flags and waiter lists have no locks, so a cancel, latch or sleep must be used from
 * one thread.
 */
#include "Core/KitTime.h"

#include <QTimer>
#include <QTimeZone>

namespace vnk {

void KitCancel::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    // The function is moved out before it runs, so a wake that calls back into this object finds
    // it already settled.
    auto wake = std::move(m_wake);
    m_wake = nullptr;
    if (wake)
        wake();
}

void KitCancel::setWake(std::function<void()> wake)
{
    // A wake set after the cancel runs at once; stored, it would never be called.
    if (m_cancelled) {
        if (wake)
            wake();
        return;
    }
    m_wake = std::move(wake);
}

void KitLatch::release()
{
    if (m_open)
        return;
    m_open = true;
    // Resumed callers may come back to this latch. With the flag set first they pass at once, and
    // the loop walks a local list that they can't change.
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (auto handle : waiters)
        handle.resume();
}

SystemKitClock::SystemKitClock(QDateTime startAt) : m_startAt(std::move(startAt))
{
    m_elapsed.start();
}

QDateTime SystemKitClock::now() const
{
    // A default-built clock has no valid start and follows the system time. Otherwise the elapsed
    // time is added to the start: 1500 ms after 12:00:00 it says 12:00:01.500.
    if (!m_startAt.isValid())
        return QDateTime::currentDateTimeUtc();
    return m_startAt.addMSecs(m_elapsed.elapsed());
}

namespace {
// One wake-up: the timer or the cancel, whichever comes first.
struct Wakeup {
    std::coroutine_handle<> handle;
    bool fired = false;
    bool suspended = false;
    std::unique_ptr<QTimer> timer;
    // The wake-up may end inside the timer's own signal.
    ~Wakeup()
    {
        if (timer)
            timer.release()->deleteLater();
    }
    // Setting fired before resuming makes a second call do nothing, so the caller is resumed at
    // most once. If it fires before the caller suspends, await_ready sees the flag and the wait is
    // skipped.
    void fire()
    {
        if (fired)
            return;
        fired = true;
        if (timer)
            timer->stop();
        if (suspended)
            handle.resume();
    }
};

struct WakeupAwaiter {
    std::shared_ptr<Wakeup> wakeup;
    bool await_ready() const noexcept { return wakeup->fired; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        wakeup->handle = handle;
        wakeup->suspended = true;
    }
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<void> TimerKitSleeper::sleep(qint64 ms, std::shared_ptr<KitCancel> cancel)
{
    if (cancel && cancel->isCancelled())
        co_return;
    auto wakeup = std::make_shared<Wakeup>();
    wakeup->timer = std::make_unique<QTimer>();
    wakeup->timer->setSingleShot(true);
    wakeup->timer->setTimerType(Qt::PreciseTimer);
    // The timer and the cancel hold only weak references. A strong one in the timer's callback
    // would keep the wake-up and its own timer alive in a circle, and a wake left in the cancel
    // after the sleep does nothing.
    std::weak_ptr<Wakeup> weak = wakeup;
    QObject::connect(wakeup->timer.get(), &QTimer::timeout, [weak] {
        if (auto w = weak.lock())
            w->fire();
    });
    // A negative wait counts as 0 and still goes through the event loop.
    wakeup->timer->start(int(std::max<qint64>(0, ms)));
    if (cancel)
        cancel->setWake([weak] {
            if (auto w = weak.lock())
                w->fire();
        });
    WakeupAwaiter awaiter{wakeup};
    co_await awaiter;
}

QString isoMillis(const QDateTime &moment)
{
    return moment.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

} // namespace vnk
