#pragma once

#include <QString>
#include <optional>

#include "Services/Store/NotificationBackend.h"

namespace tolvar {

// The reminder of finds that are due for another look: the one find's
// title, or how many wait, as subtitle; a line naming the first of them as
// body; and, when the first find is a link, its address in the user info
// ("openURL"), so a click on the banner opens it. No category and no
// buttons. Each call gets a new identifier, so no reminder replaces an
// earlier one.
LocalNotification findReviewNotification(int count, const QString &topTitle, const std::optional<QString> &topUrl);

} // namespace tolvar
