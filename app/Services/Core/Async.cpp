/*
 * One worker thread takes jobs from the front of a queue that callers fill at the back. The mutex
 * guards the queue and both flags; m_wake rouses the worker for a job or for stopping, and m_idle
 * tells waiters that nothing is queued or running. Destruction lets the queued jobs finish before
 * it joins the thread.
 */
#include "Services/Core/Async.h"

namespace tolvar::Async {

// The thread may enter loop() at once, so m_thread has to stay the last member declared, after
// everything loop() uses.
SerialExecutor::SerialExecutor() : m_thread([this] { loop(); }) {}

SerialExecutor::~SerialExecutor()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SerialExecutor::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
}

bool SerialExecutor::waitForIdle(QDeadlineTimer deadline)
{
    std::unique_lock lock(m_mutex);
    const auto idle = [this] { return !m_busy && m_queue.empty(); };
    if (deadline.isForever()) {
        m_idle.wait(lock, idle);
        return true;
    }
    return m_idle.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), idle);
}

void SerialExecutor::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopping, and every queued job has run
        auto job = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        // Running the job unlocked lets other threads, and the job itself, enqueue more meanwhile.
        lock.unlock();
        job();
        job = nullptr; // what the call holds goes before the queue counts as idle
        lock.lock();
        m_busy = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

} // namespace tolvar::Async
