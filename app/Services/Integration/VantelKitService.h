#pragma once

#include <QCoroTask>

namespace tolvar {

// The application's one holder of the tester-feedback kit. Serves one call
// at a time. The kit is not part of this build yet: start() notes that once
// in the log and holds no kit, so stop() has nothing to end. Tests replace
// it to see how the shell waits for it.
class VantelKitService
{
public:
    virtual ~VantelKitService() = default;
    static VantelKitService &shared();

    // Configures and starts the kit and opens a tester session; runs once
    // per process. Failures go to the log and never reach the caller.
    virtual QCoro::Task<> start();
    // Ends the tester session of a started kit and forgets the kit; nothing
    // when none was started.
    virtual QCoro::Task<> stop();

private:
    bool m_startAttempted = false;
};

// The local control bridge for scripted runs; comes with the kit.
namespace TolvarBridge {
// Sets up the bridge on the port of TOLVAR_BRIDGE_PORT.
void start();
} // namespace TolvarBridge

} // namespace tolvar
