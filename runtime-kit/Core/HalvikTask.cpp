#include "Core/HalvikTask.h"

#include "Core/MainThread.h"

namespace halvik::HalvikTask {

namespace {
// Read and written on the main thread only.
FailureHandler failureHandler;
} // namespace

void setFailureHandler(FailureHandler handler)
{
    failureHandler = std::move(handler);
}

namespace detail {

QCoro::Task<> reportFailure(CaughtError error)
{
    co_await MainThread::hop();
    // A copy: the handler may be replaced while this failure is on its way.
    const FailureHandler handler = failureHandler;
    if (!handler)
        co_return;
    co_await handler(std::move(error));
}

} // namespace detail

} // namespace halvik::HalvikTask
