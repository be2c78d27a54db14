/*
 * Converts between date-times and ISO 8601 text, with UTC on both sides. The "Z" is appended as
 * plain text, so the writers must convert to UTC first. parseIso() rejects fractional seconds, so
 * it cannot read what toIsoMillis() writes.
 */
#include "Core/Dates.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace halvik::Dates {

QString toIso(const QDateTime &when)
{
    return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QString toIsoMillis(const QDateTime &when)
{
    return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseIso(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral(
        "\\A(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|([+-])(\\d{2}):(\\d{2}))\\z"));
    const auto m = shape.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks only digit counts; this rejects values such as month 13 or hour 25.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (m.captured(7) != QLatin1String("Z")) {
        // "+05:30" gives 19800 seconds, so 10:00:00 becomes 04:30:00 UTC.
        offset = m.captured(9).toInt() * 3600 + m.captured(10).toInt() * 60;
        if (m.captured(8) == QLatin1String("-"))
            offset = -offset;
    }
    return QDateTime(date, time, QTimeZone(offset)).toUTC();
}

} // namespace halvik::Dates
