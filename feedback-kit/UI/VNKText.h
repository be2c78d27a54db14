#pragma once

// The two kinds of "blank" the kit's forms know: a title or an invite code
// counts blanks only (space separators and tab; a line break is content),
// a free text counts every separator, tab and line break as blank.

#include <QString>

namespace vnk {

enum class BlankSet {
    // Unicode space separators (Zs) and the tab.
    SpacesAndTabs,
    // All Unicode separators (Zs, Zl, Zp), tab, line feed, vertical tab,
    // form feed, carriage return and next line (U+0085).
    SpacesAndLineBreaks,
};

bool isBlank(QChar c, BlankSet set);
// `text` without the blanks of `set` at both ends.
QString trimmed(const QString &text, BlankSet set);
// Whether nothing but blanks of `set` remains.
bool isBlankText(const QString &text, BlankSet set);

// A status as the lists show it: in each run of non-white-space characters
// the first upper case and the rest lower case ("in_progress" reads
// "In_progress", "pending review" "Pending Review"); the white space stays.
QString capitalized(const QString &text);

} // namespace vnk
