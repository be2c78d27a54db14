/*
 * Simulates waiting: sleep parks its coroutine on an event in m_waits, and advance or a cancelled
 * job sets that event. finishNext picks the earliest deadline and leaves the rest to advance.
 */
#include "Services/Core/ManualLoopClock.h"

namespace tolvar {

struct ManualLoopClock::Pending {
    std::chrono::milliseconds deadline{0};
    Async::Event done;
};

ManualLoopClock::ManualLoopClock(std::shared_ptr<ManualClock> wallClock) : m_wallClock(std::move(wallClock)) {}

QCoro::Task<> ManualLoopClock::sleep(std::chrono::milliseconds duration, std::shared_ptr<Async::Job> job)
{
    // Recorded before the early return, so zero-length and already cancelled waits are listed too.
    m_sleeps.append(duration);
    if (duration.count() <= 0 || (job && job->isCancelled()))
        co_return;
    auto wait = std::make_shared<Pending>();
    wait->deadline = m_elapsed + duration;
    m_waits.append(wait);

    Async::Job::HandlerId handler = 0;
    if (job) {
        // Tests cancel on the main thread, where the waits live.
        std::weak_ptr<Pending> weak = wait;
        handler = job->onCancel([weak]() {
            if (const std::shared_ptr<Pending> alive = weak.lock())
                alive->done.set();
        });
    }
    co_await wait->done.wait();
    if (job)
        job->removeCancelHandler(handler);
    // Runs only once the coroutine resumes, so an ended wait still counts as pending until then.
    m_waits.removeOne(wait);
}

void ManualLoopClock::advance(std::chrono::milliseconds by)
{
    m_elapsed += by;
    if (m_wallClock)
        m_wallClock->setNow(m_wallClock->now().addMSecs(by.count()));
    for (const std::shared_ptr<Pending> &wait : m_waits) {
        if (wait->deadline <= m_elapsed)
            wait->done.set();
    }
}

bool ManualLoopClock::finishNext()
{
    std::shared_ptr<Pending> earliest;
    for (const std::shared_ptr<Pending> &wait : m_waits) {
        // Ended waits may still be listed; skipping them keeps finishNext from choosing the same
        // one twice.
        if (!wait->done.isSet() && (!earliest || wait->deadline < earliest->deadline))
            earliest = wait;
    }
    if (!earliest)
        return false;
    // With 30 s elapsed and a deadline at 50 s, time moves by 20 s.
    advance(earliest->deadline - m_elapsed);
    return true;
}

} // namespace tolvar
