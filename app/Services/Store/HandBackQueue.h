#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>

namespace tolvar {

// Finished background work comes back to the main thread in bursts: when
// dozens of pool jobs end while the main thread is busy, their queued
// continuations would all run in one turn of the event loop, each with its
// cache update and notifications. A hand-back awaits turn() instead and is
// resumed from here, in slices of a few milliseconds and in the order the
// hand-backs arrived; between two slices the event loop turns, so input,
// paint and timers come in between. After each slice the slice-end hook runs
// once: what a hand-back only marks as changed goes out once per slice.
//
// Held by shared pointer: a waiting coroutine keeps the queue alive, so it
// is resumed (and sees that its owner is gone) even when the owner died.
class HandBackQueue : public std::enable_shared_from_this<HandBackQueue>
{
public:
    static std::shared_ptr<HandBackQueue> make(std::chrono::milliseconds slice = std::chrono::milliseconds(4));
    ~HandBackQueue();
    HandBackQueue(const HandBackQueue &) = delete;
    HandBackQueue &operator=(const HandBackQueue &) = delete;

    // Runs `step` in a later slice, after the steps queued before it.
    void post(std::function<void()> step);
    // Runs once after each slice that ran at least one step.
    void setSliceEnd(std::function<void()> hook);
    // Whether a step of this queue is running right now.
    bool inSlice() const { return m_inSlice; }
    bool isEmpty() const { return m_steps.empty(); }

    struct Awaiter {
        std::shared_ptr<HandBackQueue> queue;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter)
        {
            queue->post([waiter]() { waiter.resume(); });
        }
        void await_resume() const noexcept {}
    };
    // `co_await queue->turn()`: the rest of the coroutine runs in a slice.
    Awaiter turn() { return Awaiter{shared_from_this()}; }

private:
    explicit HandBackQueue(std::chrono::milliseconds slice);
    void drain();

    const std::chrono::milliseconds m_slice;
    std::deque<std::function<void()>> m_steps;
    std::function<void()> m_sliceEnd;
    QTimer m_next;
    bool m_inSlice = false;
};

} // namespace tolvar
