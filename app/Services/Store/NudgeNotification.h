#pragma once

#include <QString>
#include <optional>

#include "Services/Store/NotificationBackend.h"

namespace tolvar {

// The nudge back to one project: its name as subtitle, the comeback reason
// (or a gentle default) as body with the next step and its effort below,
// and the project's folder in the user info, so the "NUDGE_OPEN",
// "NUDGE_START" and "NUDGE_SKIP" answers know which project they mean.
// Each call gets a new identifier, so no nudge replaces an earlier one.
LocalNotification nudgeNotification(const QString &name, const QString &reason, const QString &action,
                                    const std::optional<QString> &effort, const QString &path);

} // namespace tolvar
