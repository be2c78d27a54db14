#include "Core/HalvikTask.h"

#include "Core/MainThread.h"
#include "HalvikRunApp.h"

namespace halvik::HalvikTask::detail {

QCoro::Task<> reportFailure(CaughtError error)
{
    co_await MainThread::hop();
    HalvikRunApp *kit = HalvikRunApp::shared();
    if (!kit)
        co_return;
    co_await kit->catcher().handleError(error, ErrorSource::task, std::nullopt);
}

} // namespace halvik::HalvikTask::detail
