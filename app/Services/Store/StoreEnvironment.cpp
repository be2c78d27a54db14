#include "Services/Store/StoreEnvironment.h"

#include "Services/Core/BootLoopClock.h"

namespace tolvar {

namespace {

// The process-wide clock, owned elsewhere and never destroyed.
std::shared_ptr<const Clock> systemClock()
{
    return std::shared_ptr<const Clock>(&Clock::system(), [](const Clock *) {});
}

} // namespace

StoreEnvironment StoreEnvironment::headless()
{
    return headless(systemClock());
}

StoreEnvironment StoreEnvironment::headless(std::shared_ptr<const Clock> clock)
{
    StoreEnvironment env;
    env.clock = std::move(clock);
    env.startUpTask = false;
    env.backgroundRecordLoad = false;
    return env.completed();
}

StoreEnvironment StoreEnvironment::completed() const
{
    StoreEnvironment env = *this;
    if (!env.clock)
        env.clock = systemClock();
    if (!env.notifications)
        env.notifications = std::make_shared<RecordingNotificationBackend>();
    if (!env.scanProgress)
        env.scanProgress = std::make_shared<RecordingScanProgressHooks>();
    if (!env.cockpit)
        env.cockpit = std::make_shared<RecordingCockpitHooks>();
    if (!env.errorTracker)
        env.errorTracker = std::make_shared<NullErrorTracker>();
    // The real waits also headless: the probe and tests that never start
    // the loop pay nothing for it, and those that do bring their own clock.
    if (!env.loopClock)
        env.loopClock = std::make_shared<BootLoopClock>();
    if (!env.clipboard)
        env.clipboard = std::make_shared<RecordingClipboard>();
    if (!env.urlOpener)
        env.urlOpener = std::make_shared<RecordingUrlOpener>();
    return env;
}

} // namespace tolvar
