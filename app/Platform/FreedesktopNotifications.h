#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <functional>

#include "Services/Store/NotificationBackend.h"

namespace tolvar {

// The store's notifications on a Linux desktop, through the freedesktop
// notification service (org.freedesktop.Notifications) on the session bus.
//
// The title is the summary; the subtitle and body become the body's lines
// (escaped where the service reads markup); the action ids become buttons
// with their German titles, after a "default" action for a click on the
// notification itself; the category travels as the hint
// "x-tolvar-category". Every notification has normal urgency and the
// service's own sound and time-out; a time-sensitive one carries
// "x-tolvar-time-sensitive" (critical urgency would keep it on screen
// until dismissed). The service hands out the ids: the user info of each
// notification is kept in process under its id until the service reports
// it closed, and an answer for an id it does not know (another
// application's) or with an action the notification did not offer is
// ignored.
//
// The service asks no permission: "authorised" means that a service
// answers on the bus. Without one, a single warning is logged and every
// post throws NotAuthorized; the next post asks the bus again.
class FreedesktopNotificationBackend : public QObject, public NotificationBackend
{
    Q_OBJECT

public:
    // The user info of the answered notification and the action id; a
    // click on the notification itself is NotificationRouting::defaultAction().
    using ResponseHandler = std::function<void(const QJsonObject &userInfo, const QString &actionId)>;

    // Thrown when the service refuses a notification; the text is the bus
    // error's.
    class ServiceError : public Error
    {
    public:
        using Error::Error;
    };

    explicit FreedesktopNotificationBackend(QDBusConnection connection = QDBusConnection::sessionBus(),
                                            QObject *parent = nullptr);
    ~FreedesktopNotificationBackend() override;

    QCoro::Task<bool> requestAuthorization() override;
    bool isAuthorized() const override { return m_authorized; }
    QCoro::Task<> post(LocalNotification notification) override;

    void setResponseHandler(ResponseHandler handler) { m_handler = std::move(handler); }
    // Notifications shown and not yet reported closed.
    int openCount() const { return int(m_open.size()); }

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Shown {
        QJsonObject userInfo;
        QStringList actions;
    };

    QCoro::Task<bool> probe();
    void warnMissingOnce(const QString &detail);

    QDBusConnection m_connection;
    ResponseHandler m_handler;
    QHash<uint, Shown> m_open;
    bool m_authorized = false;
    bool m_markup = false;
    bool m_warned = false;
};

} // namespace tolvar
