/*
 * Suspends coroutines in sleep() and resumes them when a test moves the clock past their deadlines
 * or cancels them. Resumed code runs inside advance() or the cancel call, on the caller's stack.
 */
#include "ManualKitTime.h"

#include <algorithm>

namespace tolvar::testing {

namespace {
template<typename W>
struct WaitAwaiter {
    std::shared_ptr<W> wait;
    bool await_ready() const noexcept { return wait->done; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        wait->handle = handle;
        wait->suspended = true;
    }
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<void> ManualKitTime::sleep(qint64 ms, std::shared_ptr<vnk::KitCancel> cancel)
{
    // Recorded before the cancel check, so requested() also lists waits that never began.
    m_requested.push_back(ms);
    if (cancel && cancel->isCancelled())
        co_return;
    auto wait = std::make_shared<Wait>();
    wait->deadline = m_now.addMSecs(ms);
    m_waits.push_back(wait);
    if (cancel) {
        // Held weakly, so the cancel object does not keep a finished wait alive.
        std::weak_ptr<Wait> weak = wait;
        cancel->setWake([weak] {
            if (auto w = weak.lock())
                w->finish();
        });
    }
    WaitAwaiter<Wait> awaiter{wait};
    co_await awaiter;
}

void ManualKitTime::advance(qint64 ms)
{
    const QDateTime target = m_now.addMSecs(ms);
    // Searches afresh each round, because resumed code may sleep again. With waits of 100 ms in a
    // row, advance(250) ends one at 100 and the next at 200. Equal deadlines end in the order they
    // were asked for.
    for (;;) {
        std::shared_ptr<Wait> next;
        for (const auto &w : m_waits)
            if (!w->done && w->deadline <= target && (!next || w->deadline < next->deadline))
                next = w;
        if (!next)
            break;
        // A deadline already behind the clock must not turn it back.
        m_now = std::max(m_now, next->deadline);
        next->finish();
    }
    m_now = target;
    std::erase_if(m_waits, [](const auto &w) { return w->done; });
}

bool ManualKitTime::advanceToNextWait()
{
    std::shared_ptr<Wait> next;
    for (const auto &w : m_waits)
        if (!w->done && (!next || w->deadline < next->deadline))
            next = w;
    if (!next)
        return false;
    advance(std::max<qint64>(0, m_now.msecsTo(next->deadline)));
    return true;
}

int ManualKitTime::pendingWaits() const
{
    return int(std::count_if(m_waits.begin(), m_waits.end(), [](const auto &w) { return !w->done; }));
}

} // namespace tolvar::testing
