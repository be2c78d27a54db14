/*
 * Fills in a reminder for one project, with bodyFor choosing the text: the note first, then a line
 * about the score, then a general sentence when neither exists.
 */
#include "Services/Store/GemReminder.h"

#include <QUuid>

#include "Models/Uuids.h"

namespace tolvar {

namespace {

QString bodyFor(std::optional<qint64> score, const std::optional<QString> &note)
{
    // An empty note is treated like a missing one, so the body is never blank.
    if (note && !note->isEmpty())
        return *note;
    // Only a missing score gets the general sentence; a score of 0 is still shown, as "0/100".
    if (!score)
        return QStringLiteral("Vielleicht ist das genau das richtige Projekt für heute.");
    return QStringLiteral("Hidden-Gem Score: ") + QString::number(*score)
           + QStringLiteral("/100 — Zeit, wieder reinzuschauen!");
}

} // namespace

LocalNotification gemReminder(const QString &projectName, const QString &projectPath, std::optional<qint64> score,
                              const std::optional<QString> &note)
{
    LocalNotification notification;
    notification.identifier = QStringLiteral("tolvar-") + Uuids::toUpperText(QUuid::createUuid());
    notification.title = QStringLiteral("🔮 Strobian hat einen Schatz gefunden!");
    notification.subtitle = projectName;
    notification.body = bodyFor(score, note);
    notification.category = QStringLiteral("tolvar_gem");
    notification.actions = QStringList{QStringLiteral("OPEN_PROJECT")};
    notification.userInfo = QJsonObject{{QStringLiteral("projectPath"), projectPath}};
    notification.timeSensitive = true;
    return notification;
}

} // namespace tolvar
