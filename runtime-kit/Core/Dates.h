#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace halvik::Dates {

// ISO 8601 in UTC with whole seconds and "Z", e.g. "2026-12-20T00:46:10Z".
QString toIso(const QDateTime &when);
// ISO 8601 in UTC with milliseconds and "Z", e.g. "2026-12-20T00:46:10.250Z".
QString toIsoMillis(const QDateTime &when);
// Strict reading of the whole-seconds form with "Z" or a "+HH:MM" offset.
std::optional<QDateTime> parseIso(const QString &text);

} // namespace halvik::Dates
