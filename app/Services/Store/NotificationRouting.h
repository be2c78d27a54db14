#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace tolvar {

class TolvarStore;

// What one answer to a notification asks for: a store operation on a
// project folder, a link to open, or nothing.
struct NotificationRoute {
    enum class Kind { Nothing, StartNudge, SnoozeNudge, OpenNudgeCockpit, OpenUrl, OpenProject };

    Kind kind = Kind::Nothing;
    QString path; // the project folder of the store operations
    QUrl url;     // the link of OpenUrl

    bool operator==(const NotificationRoute &) const = default;
};

// The notification format shared by every desktop backend: the action
// ids, their button titles and where an answer leads.
namespace NotificationRouting {

// The action id of a click on the notification itself (no button).
QString defaultAction();
// The button title of an action id the notifications use; none for any
// other id.
std::optional<QString> actionTitle(const QString &actionId);

// The first rule that applies: a nudge's answer ("NUDGE_START",
// "NUDGE_SKIP", anything else opens its cockpit); a find's link, when it
// is an http or https address; nothing for an action other than
// "OPEN_PROJECT" or the default one; a gem's project. Values that are
// missing or not text fall through; it never fails.
NotificationRoute route(const QJsonObject &userInfo, const QString &actionId);

} // namespace NotificationRouting

// Where routed answers land; the store in the application.
class NotificationTarget
{
public:
    virtual ~NotificationTarget() = default;
    virtual void startNudge(const QString &path) = 0;
    virtual void snoozeNudge(const QString &path) = 0;
    virtual void openNudgeCockpit(const QString &path) = 0;
    virtual void openProject(const QString &path) = 0;
};

// Carries answers out: links are opened at once through the opener; each
// store operation is queued to the context's thread (the main thread) and
// runs after the answer's handler has returned, never inside it. Answers
// that arrive after the context is gone are dropped.
class NotificationResponder
{
public:
    using UrlOpener = std::function<bool(const QUrl &)>;

    NotificationResponder(QObject *context, std::shared_ptr<NotificationTarget> target, UrlOpener opener);
    // Answers reach `store`'s operations on the store's thread.
    static NotificationResponder forStore(TolvarStore &store, UrlOpener opener);

    // Routes one answer and carries the route out.
    void respond(const QJsonObject &userInfo, const QString &actionId) const;
    void apply(const NotificationRoute &route) const;

private:
    QPointer<QObject> m_context;
    std::shared_ptr<NotificationTarget> m_target;
    UrlOpener m_opener;
};

} // namespace tolvar
