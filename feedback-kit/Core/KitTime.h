#pragma once

// The kit client's sense of time: what the clock says and how a background
// step waits. Both are seams, so tests replace the waiting (never the
// network) with a clock they move by hand.

#include <QDateTime>
#include <QElapsedTimer>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace vnk {

// A cancel flag shared between a background task and its owner. Cancelling
// wakes whoever sleeps on it; the task then sees the flag at its next check.
class KitCancel
{
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    // What wakes the task's current wait on cancel (at once when already
    // cancelled); a task waits for one thing at a time, so a new one
    // replaces the last.
    void setWake(std::function<void()> wake);

private:
    bool m_cancelled = false;
    std::function<void()> m_wake;
};

// Suspended callers released once, first arrived first. A caller that
// arrives after the release passes at once. Nothing but release() lets a
// waiter go.
class KitLatch
{
public:
    KitLatch() = default;
    KitLatch(const KitLatch &) = delete;
    KitLatch &operator=(const KitLatch &) = delete;

    bool isOpen() const { return m_open; }
    void release();

    struct Awaiter {
        KitLatch *latch;
        bool await_ready() const noexcept { return latch->m_open; }
        void await_suspend(std::coroutine_handle<> handle) { latch->m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
    std::size_t waiterCount() const { return m_waiters.size(); }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

class KitClock
{
public:
    virtual ~KitClock() = default;
    virtual QDateTime now() const = 0;
};

class KitSleeper
{
public:
    virtual ~KitSleeper() = default;
    // Returns after `ms`, or earlier when `cancel` fires; either way the
    // wait counts as done.
    virtual QCoro::Task<void> sleep(qint64 ms, std::shared_ptr<KitCancel> cancel) = 0;
};

// The system clock, optionally started at a given moment and running on in
// real time from there.
class SystemKitClock : public KitClock
{
public:
    SystemKitClock() = default;
    explicit SystemKitClock(QDateTime startAt);
    QDateTime now() const override;

private:
    QDateTime m_startAt;
    QElapsedTimer m_elapsed;
};

// Waits on a timer of the main thread's event loop.
class TimerKitSleeper : public KitSleeper
{
public:
    QCoro::Task<void> sleep(qint64 ms, std::shared_ptr<KitCancel> cancel) override;
};

// "2026-12-27T00:21:18.123Z": UTC with milliseconds.
QString isoMillis(const QDateTime &moment);

} // namespace vnk
