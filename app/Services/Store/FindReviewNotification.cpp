/*
 * Builds the reminder in one pass: a random identifier, wording chosen by the count, and the link
 * only when there is one.
 */
#include "Services/Store/FindReviewNotification.h"

#include <QUuid>

#include "Models/Uuids.h"

namespace tolvar {

LocalNotification findReviewNotification(int count, const QString &topTitle, const std::optional<QString> &topUrl)
{
    LocalNotification notification;
    notification.identifier = QStringLiteral("tolvar-find-") + Uuids::toUpperText(QUuid::createUuid());
    notification.title = QStringLiteral("🔖 Wiedervorlage von Strobian");
    // Any count other than 1 takes the plural wording: 3 gives the subtitle "3 Fundstücke warten",
    // and the title appears only in the body.
    if (count == 1) {
        notification.subtitle = topTitle;
        notification.body = QStringLiteral("Du hast „") + topTitle + QStringLiteral("“ gemerkt — schau es dir nochmal an?");
    } else {
        notification.subtitle = QString::number(count) + QStringLiteral(" Fundstücke warten");
        notification.body = QStringLiteral("u. a. „") + topTitle + QStringLiteral("“ — Zeit, deine Funde durchzugehen.");
    }
    if (topUrl)
        notification.userInfo = QJsonObject{{QStringLiteral("openURL"), *topUrl}};
    return notification;
}

} // namespace tolvar
