/*
 * Decides which characters count as blank and builds end trimming and the all-blank test on that
 * one decision, so the two agree. The capitalising helper stands apart and uses Qt's own
 * white-space test.
 */
#include "UI/VNKText.h"

namespace vnk {

bool isBlank(QChar c, BlankSet set)
{
    const char16_t u = c.unicode();
    if (u == u'\t' || c.category() == QChar::Separator_Space)
        return true;
    if (set == BlankSet::SpacesAndTabs)
        return false;
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || c.category() == QChar::Separator_Line
           || c.category() == QChar::Separator_Paragraph;
}

QString trimmed(const QString &text, BlankSet set)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start), set))
        ++start;
    while (end > start && isBlank(text.at(end - 1), set))
        --end;
    // For a text of blanks alone the first loop already brings start up to end, so this yields an
    // empty string.
    return text.mid(start, end - start);
}

bool isBlankText(const QString &text, BlankSet set)
{
    for (const QChar c : text)
        if (!isBlank(c, set))
            return false;
    // An empty text gets here too and counts as blank.
    return true;
}

QString capitalized(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool wordStart = true;
    for (const QChar c : text) {
        if (c.isSpace()) {
            out.append(c);
            wordStart = true;
            continue;
        }
        out.append(wordStart ? c.toUpper() : c.toLower());
        wordStart = false;
    }
    return out;
}

} // namespace vnk
