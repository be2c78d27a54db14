/*
 * Opens the window that a route name stands for and answers with a success flag and a message.
 * Most routes go straight to WindowOpeners; "cockpit" uses the store to turn a project name into
 * an id, and "resonanzCluster" uses it to check a position and set the focus. navigate() wraps
 * navigateNow() without suspending.
 */
#include "ControlBridge/TolvarNavigationProvider.h"

#include "ControlBridge/TolvarBridge.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Shell/WindowOpeners.h"

namespace tolvar {

namespace {

using WindowOpeners::Window;

halvik::NavigationResult answer(bool success, QString message)
{
    halvik::NavigationResult result;
    result.success = success;
    result.message = std::move(message);
    return result;
}

// Success means that the route was known and the request was passed on; the window itself is not
// checked.
halvik::NavigationResult opened(Window window, QString message)
{
    WindowOpeners::open(window);
    return answer(true, std::move(message));
}

} // namespace

TolvarNavigationProvider::TolvarNavigationProvider(TolvarStore *store) : m_store(store) {}

QStringList TolvarNavigationProvider::routes()
{
    return {QStringLiteral("list"),  QStringLiteral("cockpit"),  QStringLiteral("settings"),
            QStringLiteral("inbox"), QStringLiteral("feedback"), QStringLiteral("resonanzen")};
}

halvik::NavigationResult TolvarNavigationProvider::navigateNow(TolvarStore &store, const QString &route,
                                                               const halvik::StringMap &parameters)
{
    if (route == QLatin1String("list"))
        return opened(Window::ProjectList, QStringLiteral("opened project list"));
    if (route == QLatin1String("cockpit")) {
        const QString name = parameters.value(QStringLiteral("project"));
        // value() gives an empty string for a missing key, so contains() keeps a missing parameter
        // from being looked up as an empty project name.
        const std::optional<QUuid> id = parameters.contains(QStringLiteral("project"))
            ? TolvarBridge::projectId(store, name)
            : std::nullopt;
        // A missing or unknown project is not a failure: the project list opens instead, and only
        // the message tells the two outcomes apart.
        if (!id)
            return opened(Window::ProjectList, QStringLiteral("opened project list (cockpit grid removed)"));
        WindowOpeners::open(Window::ReEntry, *id);
        return answer(true, QStringLiteral("opened cockpit: ") + name);
    }
    if (route == QLatin1String("settings"))
        return opened(Window::Settings, QStringLiteral("opened settings"));
    if (route == QLatin1String("inbox"))
        return opened(Window::TesterInbox, QStringLiteral("opened tester inbox"));
    if (route == QLatin1String("feedback"))
        return opened(Window::Feedback, QStringLiteral("opened feedback window"));
    if (route == QLatin1String("resonanzen")) {
        // With no position given, the window opens without a chosen cluster, and the store's
        // resonance focus stays as it was.
        WindowOpeners::openAt(Window::Resonance, std::nullopt);
        return answer(true, QStringLiteral("opened resonances"));
    }
    if (route == QLatin1String("resonanzCluster")) {
        const qint64 index = TolvarBridge::clusterIndex(parameters);
        const auto &clusters = store.resonanceClusters();
        // With three clusters, 0 to 2 pass. The check runs on the 64-bit value, before the cast to
        // int below, so a huge index is refused and cannot wrap to a small position.
        if (index < 0 || index >= clusters.size())
            return answer(false, QStringLiteral("no cluster at index ") + QString::number(index));
        // The focus goes by cluster id and the window by position; the focus is set first, so it
        // is in place by the time the window is asked to open.
        store.setResonanceFocus(clusters.at(index).id);
        WindowOpeners::openAt(Window::Resonance, int(index));
        return answer(true, QStringLiteral("opened resonance cluster ") + QString::number(index));
    }
    return answer(false, QStringLiteral("unknown route: ") + route);
}

QCoro::Task<halvik::NavigationResult> TolvarNavigationProvider::navigate(QString route, halvik::StringMap parameters)
{
    const halvik::NavigationResult result = navigateNow(m_store ? *m_store : TolvarStore::shared(), route, parameters);
    co_return result;
}

QCoro::Task<QStringList> TolvarNavigationProvider::availableRoutes()
{
    const QStringList names = routes();
    co_return names;
}

} // namespace tolvar
