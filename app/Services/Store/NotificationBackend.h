#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "Models/Error.h"

namespace tolvar {

// One local notification as the store hands it to the desktop: the title,
// an optional subtitle and body lines, the category with the ids of its
// actions, and the user info that an action answer routes back with.
struct LocalNotification {
    QString identifier;
    QString title;
    QString subtitle;
    QString body;
    QString category;
    QStringList actions;
    QJsonObject userInfo;
    bool timeSensitive = false;

    bool operator==(const LocalNotification &) const = default;
};

// Where the store's notifications go. The desktop implementation speaks to
// the session's notification service; headless runs keep what was posted.
// One call at a time, like every notification centre.
class NotificationBackend
{
public:
    class NotAuthorized : public Error
    {
    public:
        NotAuthorized() : Error(QStringLiteral("User notification authorization denied")) {}
    };

    virtual ~NotificationBackend() = default;
    // Whether alerts were granted; asks the user only where the desktop asks.
    virtual QCoro::Task<bool> requestAuthorization() = 0;
    virtual bool isAuthorized() const = 0;
    // Posts at once; throws NotAuthorized when alerts are not granted.
    virtual QCoro::Task<> post(LocalNotification notification) = 0;
};

// Keeps every posted notification in order, for tests and the probe.
class RecordingNotificationBackend final : public NotificationBackend
{
public:
    explicit RecordingNotificationBackend(bool authorized = true) : m_authorized(authorized) {}

    QCoro::Task<bool> requestAuthorization() override { co_return m_authorized; }
    bool isAuthorized() const override { return m_authorized; }
    QCoro::Task<> post(LocalNotification notification) override
    {
        if (!m_authorized)
            throw NotAuthorized();
        m_posted.append(std::move(notification));
        co_return;
    }

    void setAuthorized(bool authorized) { m_authorized = authorized; }
    const QList<LocalNotification> &posted() const { return m_posted; }

private:
    bool m_authorized;
    QList<LocalNotification> m_posted;
};

} // namespace tolvar
