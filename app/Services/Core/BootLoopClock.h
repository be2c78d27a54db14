#pragma once

#include "Services/Core/LoopClock.h"

namespace tolvar {

// The desktop's loop clock. Each wait is a timer on CLOCK_BOOTTIME with an
// absolute deadline, watched on the main thread's event loop: the boot
// clock keeps counting while the machine is suspended, so a wait whose
// deadline passed during a suspend ends right after waking rather than
// after its full length of awake time. Cancelling the job ends the wait on
// the next turn of the event loop. Use from the main thread.
class BootLoopClock final : public LoopClock
{
public:
    QCoro::Task<> sleep(std::chrono::milliseconds duration, std::shared_ptr<Async::Job> job) override;
};

} // namespace tolvar
