#include "Models/Text.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace tolvar::Text {

namespace {
// Position just after the `count`-th grapheme boundary, or -1 if the text has
// fewer clusters.
qsizetype boundaryAfter(const QString &text, qsizetype count)
{
    if (count <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count)
            return finder.position();
    }
    return -1;
}
} // namespace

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

QString graphemePrefix(const QString &text, qsizetype count)
{
    const qsizetype end = boundaryAfter(text, count);
    return end < 0 ? text : text.left(end);
}

QString truncated(const QString &text, qsizetype count, const QString &ellipsis)
{
    const qsizetype end = boundaryAfter(text, count);
    if (end < 0 || end >= text.size())
        return text;
    return text.left(end) + ellipsis;
}

QString trimmed(const QString &text)
{
    // QChar::isSpace covers the Unicode separators (Zs, Zl, Zp) as well as
    // tab, line feed, vertical tab, form feed, carriage return and NEL; all of
    // them lie in the Basic Multilingual Plane.
    return text.trimmed();
}

std::optional<qint64> parseDecimalInteger(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

bool isBlank(const QString &text)
{
    return trimmed(text).isEmpty();
}

} // namespace tolvar::Text
