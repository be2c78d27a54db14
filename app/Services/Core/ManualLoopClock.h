#pragma once

#include <QList>
#include <chrono>
#include <memory>

#include "Services/Core/Clock.h"
#include "Services/Core/LoopClock.h"

namespace tolvar {

// A loop clock that stands still until told to move; for tests and the
// probe. Every wait is recorded with its length and ends only when the
// clock is advanced past its deadline (or its job is cancelled). Moving
// this clock also moves the ManualClock it was given, so the rules that
// read now() see the time the waits have counted.
class ManualLoopClock final : public LoopClock
{
public:
    explicit ManualLoopClock(std::shared_ptr<ManualClock> wallClock = {});

    QCoro::Task<> sleep(std::chrono::milliseconds duration, std::shared_ptr<Async::Job> job) override;

    // Every wait asked for so far, in order, ended or not.
    const QList<std::chrono::milliseconds> &sleeps() const { return m_sleeps; }
    // Waits that have not ended yet.
    int pending() const { return int(m_waits.size()); }
    // Moves the time on; every wait whose deadline is reached ends (the
    // waiters resume on a later turn of the event loop).
    void advance(std::chrono::milliseconds by);
    // Moves the time to the earliest pending deadline, ending that wait;
    // false when none is pending.
    bool finishNext();

private:
    struct Pending;

    std::shared_ptr<ManualClock> m_wallClock;
    std::chrono::milliseconds m_elapsed{0};
    QList<std::chrono::milliseconds> m_sleeps;
    QList<std::shared_ptr<Pending>> m_waits;
};

} // namespace tolvar
