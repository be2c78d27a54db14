#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace tolvar::Uuids {

// Hyphenated, 36 characters, upper-case hex digits.
QString toUpperText(const QUuid &id);
// Hyphenated, 36 characters, lower-case hex digits.
QString toLowerText(const QUuid &id);
// Strict reading: exactly 36 characters, hyphens at 8, 13, 18 and 23, hex
// digits of either case elsewhere; no braces.
std::optional<QUuid> parse(const QString &text);

} // namespace tolvar::Uuids
