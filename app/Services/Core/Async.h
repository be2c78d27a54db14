#pragma once

// The async kit: everything long-running is a QCoro::Task started on the main
// thread; blocking work goes to a thread pool and is awaited as a QFuture.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tolvar::Async {

// A one-shot event a coroutine can await with `co_await event.wait()`.
// set() resumes the waiter from the event loop, never from inside the caller
// of set(). The awaiter is a small handle to the event, since GCC may copy an
// awaitable that await_transform hands back by reference.
class Event
{
public:
    Event() = default;
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    void set()
    {
        if (m_set)
            return;
        m_set = true;
        if (m_waiter) {
            auto waiter = std::exchange(m_waiter, {});
            QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter]() { waiter.resume(); }, Qt::QueuedConnection);
        }
    }
    bool isSet() const { return m_set; }

    struct Awaiter {
        Event *event;
        bool await_ready() const noexcept { return event->m_set; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { event->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    bool m_set = false;
    std::coroutine_handle<> m_waiter;
};

// The flag of a cancellable pass. A QCoro task cannot be cancelled from
// outside, so the pass checks isCancelled() between its steps; the owner
// compares job pointers to know whether a finishing pass is still current.
// A wait that should end early registers a cancel handler.
class Job
{
public:
    using HandlerId = quint64;

    static std::shared_ptr<Job> make() { return std::make_shared<Job>(); }
    // Marks the job; the first call runs every registered handler once, on
    // the calling thread, after the mark is visible.
    void cancel()
    {
        std::vector<std::function<void()>> handlers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_cancelled.exchange(true))
                return;
            for (auto &entry : m_handlers)
                handlers.push_back(std::move(entry.second));
            m_handlers.clear();
        }
        for (auto &handler : handlers)
            handler();
    }
    bool isCancelled() const { return m_cancelled.load(); }

    // Runs `handler` when the job is cancelled; at once (before returning)
    // when it already is, and 0 is returned then. Remove the handler when
    // the wait it serves ends, so a long-lived job does not collect them.
    HandlerId onCancel(std::function<void()> handler)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_cancelled.load()) {
                const HandlerId id = ++m_lastHandler;
                m_handlers.emplace_back(id, std::move(handler));
                return id;
            }
        }
        handler();
        return 0;
    }
    void removeCancelHandler(HandlerId id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase_if(m_handlers, [id](const auto &entry) { return entry.first == id; });
    }

private:
    std::atomic_bool m_cancelled{false};
    std::mutex m_mutex;
    HandlerId m_lastHandler = 0;
    std::vector<std::pair<HandlerId, std::function<void()>>> m_handlers;
};

// Runs blocking work one call at a time, in the order of the calls, on a
// worker thread of its own. For services that serve one call at a time.
// A plain queue rather than a one-thread QThreadPool: Qt lets a thread that
// blocks on a pool future run the queued task itself, which would break the
// one-at-a-time promise.
class SerialExecutor
{
public:
    SerialExecutor();
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    // Blocks until every call queued so far has run, or `deadline` passes;
    // returns whether the queue was empty then. For the quit path, whose
    // next step destroys what queued calls may still use.
    bool waitForIdle(QDeadlineTimer deadline);

    template<typename F>
    auto run(F work) -> QFuture<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        enqueue([promise, work = std::move(work)]() mutable {
            promise->start();
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                } else {
                    promise->addResult(work());
                }
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

private:
    void enqueue(std::function<void()> job);
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// Blocking work on the shared pool.
template<typename F>
auto inBackground(F &&work)
{
    return QtConcurrent::run(std::forward<F>(work));
}

namespace detail {

template<typename In, typename Out>
struct GroupState {
    QList<In> items;
    qsizetype next = 0;
    int running = 0;
    std::function<QCoro::Task<Out>(In)> work;
    std::function<void(In, Out)> onResult;
    Event done;
};

template<typename In, typename Out>
QCoro::Task<> runGroupItem(std::shared_ptr<GroupState<In, Out>> state, In item)
{
    ++state->running;
    try {
        Out result = co_await state->work(item);
        state->onResult(std::move(item), std::move(result));
    } catch (...) {
        // Work items report their own failures; one escaping item must not
        // stall the rest of the group.
    }
    --state->running;
    if (state->next < state->items.size()) {
        runGroupItem(state, state->items.at(state->next++));
    } else if (state->running == 0) {
        state->done.set();
    }
}

template<typename T>
using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

template<typename T>
QCoro::Task<> runAndSignal(QCoro::Task<T> task, std::optional<Stored<T>> *result, std::exception_ptr *error,
                           bool *finished, QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            result->emplace(co_await std::move(task));
        }
    } catch (...) {
        *error = std::current_exception();
    }
    *finished = true;
    loop->quit();
}

} // namespace detail

// Runs `work` over `items` with at most `limit` in flight: the first
// min(N, limit) start in list order, each result is handed to `onResult` on
// the main thread in finishing order, and each finish starts the next item.
template<typename In, typename Out>
QCoro::Task<> boundedGroup(QList<In> items, int limit, std::function<QCoro::Task<Out>(In)> work,
                           std::function<void(In, Out)> onResult)
{
    if (items.isEmpty())
        co_return;
    auto state = std::make_shared<detail::GroupState<In, Out>>();
    state->items = std::move(items);
    state->work = std::move(work);
    state->onResult = std::move(onResult);
    const qsizetype first = std::min<qsizetype>(std::max(limit, 1), state->items.size());
    state->next = first;
    for (qsizetype i = 0; i < first; ++i)
        detail::runGroupItem(state, state->items.at(i));
    co_await state->done.wait();
}

// Runs a task to completion in a nested event loop and returns its result or
// rethrows its exception. For the probe, tests and start-up code; never from
// inside a coroutine. A task still running after `timeout` aborts the process
// (a test watchdog: a hung test must fail, not hang).
template<typename T>
T runToCompletion(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::minutes(10))
{
    std::optional<detail::Stored<T>> result;
    std::exception_ptr error;
    bool finished = false;
    QEventLoop loop;
    detail::runAndSignal<T>(std::move(task), &result, &error, &finished, &loop);
    if (!finished) {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &loop, [&]() {
            qFatal("runToCompletion: task did not finish within %lld ms", static_cast<long long>(timeout.count()));
        });
        watchdog.start(timeout);
        loop.exec();
    }
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace tolvar::Async
