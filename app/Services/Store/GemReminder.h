#pragma once

#include <QString>
#include <optional>

#include "Services/Store/NotificationBackend.h"

namespace tolvar {

// The hidden-gem reminder that a fast pass posts for one of its best
// projects: its name as subtitle, the agent's note (or a line about the
// score) as body, and the project's folder in the user info, so the
// "OPEN_PROJECT" answer knows where to go. Each call gets a new identifier,
// so no reminder replaces an earlier one.
LocalNotification gemReminder(const QString &projectName, const QString &projectPath, std::optional<qint64> score,
                              const std::optional<QString> &note);

} // namespace tolvar
