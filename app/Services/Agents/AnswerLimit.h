#pragma once

#include <QStringView>
#include <QtGlobal>

// The bound on one agent answer: what a protocol client collects for one
// prompt and what the tolerant repair takes on. No real answer comes near
// it; an agent that streams without end is stopped at it.
namespace tolvar::AnswerLimit {

inline constexpr qint64 kMaxAnswerBytes = 32 * 1024 * 1024;

// The size of the text in UTF-8, counted without converting it.
qint64 utf8Size(QStringView text);

// Whether the text is at most kMaxAnswerBytes long in UTF-8.
inline bool accepts(QStringView text)
{
    // Each UTF-16 unit is at least one UTF-8 byte: most texts are decided
    // without counting.
    if (text.size() > kMaxAnswerBytes)
        return false;
    if (text.size() * 3 <= kMaxAnswerBytes)
        return true;
    return utf8Size(text) <= kMaxAnswerBytes;
}

} // namespace tolvar::AnswerLimit
