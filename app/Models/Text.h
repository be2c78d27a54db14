#pragma once

#include <QString>
#include <optional>

namespace tolvar::Text {

// Character counts and cuts count user-perceived characters (grapheme clusters).
qsizetype graphemeCount(const QString &text);

// The first `count` grapheme clusters of `text` (all of it when shorter).
QString graphemePrefix(const QString &text, qsizetype count);

// `text` cut to at most `count` grapheme clusters; when cut, `ellipsis` is
// appended after the kept clusters (so the result has count + ellipsis length).
QString truncated(const QString &text, qsizetype count, const QString &ellipsis = QString());

// Strips Unicode white space and line breaks from both ends.
QString trimmed(const QString &text);

// A decimal integer: ASCII digits with one optional sign and nothing
// around them; none when out of range.
std::optional<qint64> parseDecimalInteger(const QString &text);

// Whether the text is empty after trimming.
bool isBlank(const QString &text);

} // namespace tolvar::Text
