#pragma once

#include <QCoroTask>
#include <chrono>
#include <memory>

#include "Services/Core/Async.h"

namespace tolvar {

// The waits of the background check loop. They count the time the machine
// spends asleep: an hourly check that slept through the night is due right
// after waking, not an hour later.
class LoopClock
{
public:
    virtual ~LoopClock() = default;
    // Ends once `duration` has passed, or soon after `job` is cancelled; a
    // wait cut short that way is not an error.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration, std::shared_ptr<Async::Job> job) = 0;
};

} // namespace tolvar
