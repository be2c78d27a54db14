/*
 * Converts QDateTime values to and from ISO text and second counts based on two epochs. Values
 * read back are in UTC. Text keeps whole seconds, while the numeric forms keep milliseconds.
 */
#include "Models/Dates.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

namespace tolvar::Dates {

namespace {
// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 kReferenceEpochMs = 978307200000LL;
} // namespace

QString toIso(const QDateTime &when)
{
    // The shift to UTC must come before formatting, because the Z is appended as plain text.
    // Milliseconds are cut off, not rounded: 10:00:00.900 becomes 10:00:00Z.
    return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseIso(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (m.captured(7).isEmpty()) {
        const int hours = m.captured(9).toInt();
        const int minutes = m.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (m.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    QDateTime result(date, time, QTimeZone::utc());
    // The clock reading was taken as UTC, so the offset is subtracted: 12:00:00+02:00 gives 7200
    // and ends as 10:00:00Z.
    return result.addSecs(-offsetSeconds);
}

double toReferenceSeconds(const QDateTime &when)
{
    return double(when.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    // Rounds to the nearest millisecond, so 1.9996 becomes 2000 ms after the reference. The
    // argument must be finite.
    return QDateTime::fromMSecsSinceEpoch(kReferenceEpochMs + qint64(std::llround(seconds * 1000.0)), QTimeZone::utc());
}

double toUnixSeconds(const QDateTime &when)
{
    return double(when.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime fromUnixSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), QTimeZone::utc());
}

} // namespace tolvar::Dates
