#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace halvik::Uuids {

// Hyphenated, 36 characters, upper-case hexadecimal digits.
QString toUpperText(const QUuid &id);
// Exactly 36 characters with hyphens at 8, 13, 18 and 23; either case.
std::optional<QUuid> parse(const QString &text);

} // namespace halvik::Uuids
