/*
 * Checks, parses and prints JSON text around Qt's parser. integersInRange scans the raw bytes
 * first, because a parsed value no longer shows that an integer was too long. parseValue then
 * wraps the text in an array, and compactText removes the same wrapping after printing.
 */
#include "Models/Json.h"

#include <algorithm>

namespace tolvar::json {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether the digits (no sign) name a number that fits into a qint64 with
// the given sign.
bool fitsSixtyFourBits(QByteArrayView digits, bool negative)
{
    qsizetype first = 0;
    // Keeps the last digit, so "000" is reduced to "0" rather than to nothing.
    while (first + 1 < digits.size() && digits.at(first) == '0')
        ++first;
    const QByteArrayView significant = digits.sliced(first);
    static constexpr QByteArrayView kMax("9223372036854775807");
    static constexpr QByteArrayView kMin("9223372036854775808");
    const QByteArrayView limit = negative ? kMin : kMax;
    // Without leading zeros a shorter number is smaller; at equal length, byte order matches
    // numeric order.
    if (significant.size() != limit.size())
        return significant.size() < limit.size();
    return significant.compare(limit) <= 0;
}

} // namespace

bool integersInRange(QByteArrayView text)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const char c = text.at(i);
        if (c == '"') {
            // Skip the string; an escape takes the next byte with it.
            for (++i; i < size && text.at(i) != '"'; ++i) {
                if (text.at(i) == '\\')
                    ++i;
            }
            ++i;
            continue;
        }
        if (c != '-' && !isDigit(c)) {
            ++i;
            continue;
        }
        const bool negative = c == '-';
        qsizetype start = negative ? i + 1 : i;
        qsizetype end = start;
        while (end < size && isDigit(text.at(end)))
            ++end;
        bool integral = true;
        qsizetype next = end;
        while (next < size) {
            const char t = text.at(next);
            // A dot or exponent exempts the number from the range check. Signs are accepted only
            // after one, so 1.5e+3 is consumed whole.
            if (t == '.' || t == 'e' || t == 'E')
                integral = false;
            else if (!(isDigit(t) || ((t == '+' || t == '-') && !integral)))
                break;
            ++next;
        }
        // A lone minus has no digits to check and is left for the parser to reject.
        if (integral && end > start && !fitsSixtyFourBits(text.sliced(start, end - start), negative))
            return false;
        i = std::max(next, i + 1);
    }
    return true;
}

std::optional<QJsonValue> parseValue(const QByteArray &bytes)
{
    if (!integersInRange(bytes))
        return std::nullopt;
    // Wrapping the text in an array lets QJsonDocument read a bare scalar.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + bytes + "\n]", &error);
    // The size test refuses empty input, which gives zero elements, and "1,2", which gives two.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().first();
}

QByteArray compactText(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Drops the outer brackets: [5] becomes 5.
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace tolvar::json
