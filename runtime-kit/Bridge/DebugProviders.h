#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QPromise>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>

#include "Bridge/UITopology.h"
#include "Core/Json.h"
#include "Core/StringMap.h"

namespace halvik {

// The answer to one navigation request.
struct NavigationResult {
    bool success = false;
    QString message;

    static auto jsonFields()
    {
        return std::tuple{json::field("success", &NavigationResult::success),
                          json::field("message", &NavigationResult::message)};
    }
};

// The answer to one action request.
struct ActionResult {
    bool success = false;
    QString message;
    StringMap output;

    static auto jsonFields()
    {
        return std::tuple{json::field("success", &ActionResult::success), json::field("message", &ActionResult::message),
                          json::field("output", &ActionResult::output)};
    }
};

// The contracts through which a host lets a debug client look into it and
// drive it. Every operation runs on the main thread and always answers;
// a caller on another thread goes through DebugProviders::callOnMain.

class AppStateProvider
{
public:
    virtual ~AppStateProvider() = default;
    virtual QCoro::Task<StringMap> captureState() = 0;
};

class ScreenshotProvider
{
public:
    virtual ~ScreenshotProvider() = default;
    // Encoded image bytes of what the host shows now, or nothing.
    virtual QCoro::Task<std::optional<QByteArray>> captureScreenshot() = 0;
};

class NavigationProvider
{
public:
    virtual ~NavigationProvider() = default;
    virtual QCoro::Task<NavigationResult> navigate(QString route, StringMap parameters) = 0;
    virtual QCoro::Task<QStringList> availableRoutes() = 0;
};

class ActionProvider
{
public:
    virtual ~ActionProvider() = default;
    virtual QCoro::Task<ActionResult> execute(QString action, StringMap parameters) = 0;
    virtual QCoro::Task<QStringList> availableActions() = 0;
};

// Each operation a host does not supply moves to the main thread and
// answers nothing.
class TopologyProvider
{
public:
    virtual ~TopologyProvider() = default;
    virtual QCoro::Task<std::optional<UITopologySnapshot>> snapshot();
    virtual QCoro::Task<std::optional<UITopologyExploreStepResult>> exploreStep(UITopologyExploreRequest request);
    virtual QCoro::Task<std::optional<UITopologyCoverage>> coverage();
};

namespace DebugProviders {

// Runs `operation` (a provider call) on the main thread and waits for its
// answer: the bridge between a debug server's worker threads and the
// providers. On the main thread the operation runs right there (waiting
// for the loop that has to run it would never end).
template<typename T>
T callOnMain(std::function<QCoro::Task<T>()> operation)
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        return QCoro::waitFor(operation());
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [operation = std::move(operation), promise]() {
            auto run = [](std::function<QCoro::Task<T>()> op, std::shared_ptr<QPromise<T>> done) -> QCoro::Task<> {
                T value = co_await op();
                done->addResult(std::move(value));
                done->finish();
            };
            run(operation, promise);
        },
        Qt::QueuedConnection);
    future.waitForFinished();
    return future.result();
}

} // namespace DebugProviders

} // namespace halvik
