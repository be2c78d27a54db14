#pragma once

#include <QString>
#include <QStringList>

namespace halvik::Text {

// Lengths and cuts count user-perceived characters (grapheme clusters).
qsizetype graphemeCount(const QString &text);

// `text` when it has at most `limit` characters; otherwise its first
// limit - 3 characters followed by "...".
QString cut(const QString &text, qsizetype limit);

// Whether the text holds only blanks and tabs (Unicode space separators and
// the tab); the empty text counts as blank.
bool isBlankLine(const QString &text);

// The stack text split at line feeds, without empty pieces and without
// pieces of only blanks and tabs; the pieces keep their own blanks.
QStringList stackLines(const QString &stackTrace);

// The first `count` characters of the text (all of it when shorter),
// nothing appended.
QString firstCharacters(const QString &text, qsizetype count);

} // namespace halvik::Text
