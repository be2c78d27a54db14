/*
 * Measures and shortens texts by walking grapheme boundaries, so an emoji or a letter with
 * combining marks is never split, and picks the useful lines out of a stack trace. The functions
 * keep no state.
 */
#include "Core/Text.h"

#include <QTextBoundaryFinder>

namespace halvik::Text {

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString cut(const QString &text, qsizetype limit)
{
    // Most texts are short: a text of at most `limit` UTF-16 units cannot
    // hold more clusters than that.
    if (text.size() <= limit)
        return text;
    // Leaves room for the three dots. With limit 10 and 12 plain letters, keep is 7: keepEnd
    // becomes 7 at the seventh cluster, and the eleventh proves the text too long, giving 7
    // letters and the dots. A limit of 3 or less keeps no text.
    const qsizetype keep = limit - 3;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype keepEnd = keep <= 0 ? 0 : -1;
    while (finder.toNextBoundary() != -1) {
        ++seen;
        if (seen == keep)
            keepEnd = finder.position();
        if (seen > limit)
            return text.left(keepEnd) + QStringLiteral("...");
    }
    return text;
}

bool isBlankLine(const QString &text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char('\t') && c.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

QStringList stackLines(const QString &stackTrace)
{
    QStringList out;
    const QStringList pieces = stackTrace.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        if (!isBlankLine(piece))
            out.append(piece);
    }
    return out;
}

QString firstCharacters(const QString &text, qsizetype count)
{
    if (text.size() <= count)
        return text;
    // A negative count passes the size test even for an empty text and ends here.
    if (count <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

} // namespace halvik::Text
