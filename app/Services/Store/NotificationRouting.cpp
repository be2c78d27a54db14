/*
 * Turns a click on a notification into a store operation or an opened link. route() only reads the
 * user info and the action id and returns a NotificationRoute; apply() carries that route out, so
 * the rules can be checked without a store. A link goes straight to the opener on the calling
 * thread, while store operations pass through the event loop of the context to a
 * NotificationTarget. StoreTarget is the target that forwards to the real store, and both it and
 * the responder hold weak pointers, so an answer may outlive the store.
 */
#include "Services/Store/NotificationRouting.h"

#include <QMetaObject>

#include "Services/Store/TolvarStore.h"

namespace tolvar {

namespace NotificationRouting {

QString defaultAction()
{
    return QStringLiteral("DEFAULT_ACTION");
}

std::optional<QString> actionTitle(const QString &actionId)
{
    // These ids are plain text shared with route() and with the action list of
    // nudgeNotification(); a renamed id has to change in all of them.
    if (actionId == QLatin1String("OPEN_PROJECT"))
        return QStringLiteral("Im Dateimanager öffnen");
    if (actionId == QLatin1String("NUDGE_OPEN"))
        return QStringLiteral("Cockpit öffnen");
    if (actionId == QLatin1String("NUDGE_START"))
        return QStringLiteral("Heute starten");
    if (actionId == QLatin1String("NUDGE_SKIP"))
        return QStringLiteral("Nicht heute");
    // The default action ends here too: it stands for a click without a button and so has no
    // title.
    return std::nullopt;
}

namespace {

std::optional<QString> textValue(const QJsonObject &userInfo, const QString &key)
{
    const QJsonValue value = userInfo.value(key);
    // toString() alone would give an empty string for a missing key or a number, which looks the
    // same as empty text. An empty string that is really there still counts as a value.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A find's link is captured text: only web addresses are handed to the
// desktop, never file, shell-handler or other schemes.
std::optional<QUrl> webAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

} // namespace

NotificationRoute route(const QJsonObject &userInfo, const QString &actionId)
{
    using Kind = NotificationRoute::Kind;
    // The key decides, not the action: once "nudgePath" holds text, a link or project in the same
    // user info is not looked at. "NUDGE_OPEN" needs no test of its own, as it ends in the cockpit
    // like the default click.
    if (const std::optional<QString> path = textValue(userInfo, QStringLiteral("nudgePath"))) {
        if (actionId == QLatin1String("NUDGE_START"))
            return {Kind::StartNudge, *path, {}};
        if (actionId == QLatin1String("NUDGE_SKIP"))
            return {Kind::SnoozeNudge, *path, {}};
        return {Kind::OpenNudgeCockpit, *path, {}};
    }
    // This comes before the action check, so a usable link opens whatever the action id is. A
    // refused link does not end the routing; the project below still gets its chance.
    if (const std::optional<QString> link = textValue(userInfo, QStringLiteral("openURL"))) {
        if (const std::optional<QUrl> url = webAddress(*link))
            return {Kind::OpenUrl, {}, *url};
    }
    if (actionId != QLatin1String("OPEN_PROJECT") && actionId != defaultAction())
        return {};
    if (const std::optional<QString> path = textValue(userInfo, QStringLiteral("projectPath")))
        return {Kind::OpenProject, *path, {}};
    return {};
}

} // namespace NotificationRouting

namespace {

class StoreTarget final : public NotificationTarget
{
public:
    // The pointer is weak because a queued call shares ownership of this target and can keep it
    // alive after the store is destroyed; each method then does nothing.
    explicit StoreTarget(TolvarStore &store) : m_store(&store) {}
    void startNudge(const QString &path) override
    {
        if (m_store)
            m_store->startNudge(path);
    }
    void snoozeNudge(const QString &path) override
    {
        if (m_store)
            m_store->snoozeNudge(path);
    }
    void openNudgeCockpit(const QString &path) override
    {
        if (m_store)
            m_store->openNudgeCockpit(path);
    }
    void openProject(const QString &path) override
    {
        if (m_store)
            m_store->openProject(path);
    }

private:
    QPointer<TolvarStore> m_store;
};

} // namespace

NotificationResponder::NotificationResponder(QObject *context, std::shared_ptr<NotificationTarget> target,
                                             UrlOpener opener)
    : m_context(context), m_target(std::move(target)), m_opener(std::move(opener))
{
}

NotificationResponder NotificationResponder::forStore(TolvarStore &store, UrlOpener opener)
{
    return NotificationResponder(&store, std::make_shared<StoreTarget>(store), std::move(opener));
}

void NotificationResponder::respond(const QJsonObject &userInfo, const QString &actionId) const
{
    apply(NotificationRouting::route(userInfo, actionId));
}

void NotificationResponder::apply(const NotificationRoute &route) const
{
    using Kind = NotificationRoute::Kind;
    switch (route.kind) {
    case Kind::Nothing:
        return;
    case Kind::OpenUrl:
        // Calling an empty std::function throws, so a responder without an opener ignores links.
        // The opener's result is not used.
        if (m_opener)
            m_opener(route.url);
        return;
    case Kind::StartNudge:
    case Kind::SnoozeNudge:
    case Kind::OpenNudgeCockpit:
    case Kind::OpenProject:
        break;
    }
    // The context is also the receiver of the queued call, so Qt drops the call if the context is
    // destroyed before its turn comes.
    if (!m_context || !m_target)
        return;
    // Queued even on the context's own thread: the answer's handler returns
    // first, and the operation runs as a task of its own on the event loop.
    QMetaObject::invokeMethod(
        m_context.data(),
        [target = m_target, kind = route.kind, path = route.path]() {
            // Everything used here was captured by value, since the caller's route may be gone by
            // the time this runs.
            switch (kind) {
            case Kind::StartNudge:
                target->startNudge(path);
                break;
            case Kind::SnoozeNudge:
                target->snoozeNudge(path);
                break;
            case Kind::OpenNudgeCockpit:
                target->openNudgeCockpit(path);
                break;
            case Kind::OpenProject:
                target->openProject(path);
                break;
            case Kind::Nothing:
            case Kind::OpenUrl:
                break;
            }
        },
        Qt::QueuedConnection);
}

} // namespace tolvar
