/*
 * Builds the notification that invites the user back to one project, without posting it. The text
 * comes from bodyFor(), and the user info carries the folder under "nudgePath", the key that
 * route() tests first when the answer comes back.
 */
#include "Services/Store/NudgeNotification.h"

#include <QUuid>

#include "Models/Uuids.h"

namespace tolvar {

namespace {

QString bodyFor(const QString &reason, const QString &action, const std::optional<QString> &effort)
{
    // With no reason and the action "Tests" with effort "30 min", the body is the default
    // question, then "Nächster Schritt: Tests (30 min)" on its own line.
    QString body = reason.isEmpty() ? QStringLiteral("Vielleicht heute mal wieder reinschauen?") : reason;
    if (action.isEmpty())
        return body;
    body += QStringLiteral("\nNächster Schritt: ") + action;
    // The effort belongs to the step; without a step it would stand alone.
    if (effort && !effort->isEmpty())
        body += QStringLiteral(" (") + *effort + QLatin1Char(')');
    return body;
}

} // namespace

LocalNotification nudgeNotification(const QString &name, const QString &reason, const QString &action,
                                    const std::optional<QString> &effort, const QString &path)
{
    LocalNotification notification;
    notification.identifier = QStringLiteral("tolvar-nudge-") + Uuids::toUpperText(QUuid::createUuid());
    notification.title = QStringLiteral("Strobian hat eine Idee 💡");
    notification.subtitle = name;
    notification.body = bodyFor(reason, action, effort);
    notification.category = QStringLiteral("tolvar_nudge");
    // Each of these ids has a title in actionTitle(); an id without one would have no button text.
    notification.actions =
        QStringList{QStringLiteral("NUDGE_OPEN"), QStringLiteral("NUDGE_START"), QStringLiteral("NUDGE_SKIP")};
    notification.userInfo = QJsonObject{{QStringLiteral("nudgePath"), path}};
    notification.timeSensitive = true;
    return notification;
}

} // namespace tolvar
