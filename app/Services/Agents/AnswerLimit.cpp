#include "Services/Agents/AnswerLimit.h"

namespace tolvar::AnswerLimit {

qint64 utf8Size(QStringView text)
{
    qint64 bytes = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            bytes += 1;
        else if (u < 0x800 || c.isSurrogate())
            bytes += 2; // a surrogate pair is four bytes, two per half
        else
            bytes += 3;
    }
    return bytes;
}

} // namespace tolvar::AnswerLimit
