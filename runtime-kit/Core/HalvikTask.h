#pragma once

#include <QFuture>
#include <QThread>
#include <QtConcurrent/qtconcurrenttask.h>

#include <QCoroFuture>
#include <QCoroTask>

#include <functional>
#include <optional>
#include <type_traits>

#include "Core/CaughtError.h"

namespace halvik::HalvikTask {

// Where a task's failure goes. The kit object puts its pipeline here when it
// is configured and takes it away when it goes (main thread only).
using FailureHandler = std::function<QCoro::Task<>(CaughtError)>;
void setFailureHandler(FailureHandler handler);

namespace detail {
// Hands a failure to the handler on the main thread; dropped without a trace
// when there is none.
QCoro::Task<> reportFailure(CaughtError error);

template<typename R>
struct Outcome {
    std::optional<R> value;
    std::optional<CaughtError> error;
};
template<>
struct Outcome<void> {
    std::optional<CaughtError> error;
};

template<typename F, typename R = std::invoke_result_t<F>>
Outcome<R> guarded(F &operation)
{
    try {
        if constexpr (std::is_void_v<R>) {
            operation();
            return {};
        } else {
            return {operation(), std::nullopt};
        }
    } catch (const std::exception &e) {
        Outcome<R> failed{};
        failed.error = CaughtError::fromException(e);
        return failed;
    } catch (...) {
        Outcome<R> failed{};
        failed.error = CaughtError::fromExceptionPtr(std::current_exception());
        return failed;
    }
}

template<typename F>
auto spawn(F operation, std::optional<QThread::Priority> priority)
{
    auto work = [operation]() mutable { return guarded(operation); };
    if (priority)
        return QtConcurrent::task(std::move(work)).withPriority(int(*priority)).spawn();
    return QtConcurrent::task(std::move(work)).spawn();
}
} // namespace detail

// Runs an operation that may throw off the main thread. Its value is the
// task's result; a failure never reaches the caller: it becomes an absent
// result and, when the kit runs, an entry of the pipeline with source task.
template<typename F, typename R = std::invoke_result_t<F>, std::enable_if_t<!std::is_void_v<R>, int> = 0>
QCoro::Task<std::optional<R>> run(F operation, std::optional<QThread::Priority> priority = std::nullopt)
{
    auto future = detail::spawn(std::move(operation), priority);
    detail::Outcome<R> outcome = co_await future;
    if (outcome.error) {
        co_await detail::reportFailure(*outcome.error);
        co_return std::nullopt;
    }
    std::optional<R> value = std::move(outcome.value);
    co_return value;
}

// The same for an operation without a value.
template<typename F, typename R = std::invoke_result_t<F>, std::enable_if_t<std::is_void_v<R>, int> = 0>
QCoro::Task<> run(F operation, std::optional<QThread::Priority> priority = std::nullopt)
{
    auto future = detail::spawn(std::move(operation), priority);
    detail::Outcome<void> outcome = co_await future;
    if (outcome.error)
        co_await detail::reportFailure(*outcome.error);
}

} // namespace halvik::HalvikTask
