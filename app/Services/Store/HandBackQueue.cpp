#include "Services/Store/HandBackQueue.h"

namespace tolvar {

std::shared_ptr<HandBackQueue> HandBackQueue::make(std::chrono::milliseconds slice)
{
    return std::shared_ptr<HandBackQueue>(new HandBackQueue(slice));
}

HandBackQueue::HandBackQueue(std::chrono::milliseconds slice) : m_slice(slice)
{
    // A zero timer rather than a posted call: Qt delivers every posted event
    // of a turn before it looks at input and timers again.
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    QObject::connect(&m_next, &QTimer::timeout, [this]() { drain(); });
}

HandBackQueue::~HandBackQueue()
{
    m_next.stop();
}

void HandBackQueue::post(std::function<void()> step)
{
    m_steps.push_back(std::move(step));
    if (!m_inSlice && !m_next.isActive())
        m_next.start();
}

void HandBackQueue::setSliceEnd(std::function<void()> hook)
{
    m_sliceEnd = std::move(hook);
}

void HandBackQueue::drain()
{
    // A step may resume a coroutine that drops the last outside hold on
    // the queue; the slice finishes on this one.
    const std::shared_ptr<HandBackQueue> keep = shared_from_this();
    QElapsedTimer spent;
    spent.start();
    m_inSlice = true;
    // At least one step per slice, however long it takes.
    do {
        std::function<void()> step = std::move(m_steps.front());
        m_steps.pop_front();
        step();
    } while (!m_steps.empty() && spent.elapsed() < m_slice.count());
    m_inSlice = false;
    if (m_sliceEnd)
        m_sliceEnd();
    if (!m_steps.empty())
        m_next.start();
}

} // namespace tolvar
