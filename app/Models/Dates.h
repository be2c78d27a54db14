#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace tolvar::Dates {

// ISO 8601 in UTC with whole seconds and a trailing Z, e.g. "2024-03-01T10:00:00Z".
QString toIso(const QDateTime &when);
// Strict reading: "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+HH:MM"/"-HH:MM"
// offset; fractions of a second, missing parts and trailing text are rejected.
std::optional<QDateTime> parseIso(const QString &text);

// Seconds since 2001-01-01T00:00:00Z, as the settings document stores dates.
double toReferenceSeconds(const QDateTime &when);
QDateTime fromReferenceSeconds(double seconds);

// Seconds since 1970-01-01T00:00:00Z, as the finds database stores dates.
double toUnixSeconds(const QDateTime &when);
QDateTime fromUnixSeconds(double seconds);

} // namespace tolvar::Dates
