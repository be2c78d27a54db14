#include "Services/Integration/VantelKitService.h"

#include "Services/Core/TolvarLogger.h"

namespace tolvar {

VantelKitService &VantelKitService::shared()
{
    static VantelKitService service;
    return service;
}

QCoro::Task<> VantelKitService::start()
{
    if (m_startAttempted)
        co_return;
    m_startAttempted = true;
    TolvarLogger::info(QStringLiteral("[VNK] feedback kit not part of this build; no tester session"));
}

QCoro::Task<> VantelKitService::stop()
{
    // No kit was started, so there is no session to end and nothing to log.
    co_return;
}

namespace TolvarBridge {

void start()
{
    const QString port = qEnvironmentVariable("TOLVAR_BRIDGE_PORT");
    TolvarLogger::info(QStringLiteral("control bridge not part of this build; TOLVAR_BRIDGE_PORT=")
                       + (port.isEmpty() ? QStringLiteral("(unset)") : port));
}

} // namespace TolvarBridge

} // namespace tolvar
