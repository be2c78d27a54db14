/*
 * Turns raw usage counters into summary figures and seals a summary with a hash.
 * RawMetrics::aggregate derives the averages and the distinct count; IntegrityHelper then writes a
 * SessionMetrics, the period and the ids as one canonical text and hashes it. Number format, pair
 * order and separators are all part of that text, so changing one of them changes the hash of the
 * same figures.
 */
#include "Delivery/Metrics.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QSet>
#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <map>

#include "Core/KitJson.h"

namespace vnk {

SessionMetrics SessionMetrics::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("SessionMetrics"));
    SessionMetrics m;
    // The key names are the stored format: renaming one here but not in encode would make the two
    // disagree.
    m.totalSessions = r.integer("totalSessions");
    m.activeMinutes = r.integer("activeMinutes");
    m.uniqueScreens = r.integer("uniqueScreens");
    m.totalScreenViews = r.integer("totalScreenViews");
    m.avgTapsPerMinute = r.number("avgTapsPerMinute");
    m.tasksStarted = r.integer("tasksStarted");
    m.tasksCompleted = r.integer("tasksCompleted");
    m.crashes = r.integer("crashes");
    m.errors = r.integer("errors");
    m.feedbackCount = r.integer("feedbackCount");
    m.avgFeedbackLength = r.integer("avgFeedbackLength");
    return m;
}

QJsonValue SessionMetrics::encode() const
{
    json::Writer w;
    w.put("totalSessions", totalSessions).put("activeMinutes", activeMinutes).put("uniqueScreens", uniqueScreens);
    w.put("totalScreenViews", totalScreenViews).put("avgTapsPerMinute", avgTapsPerMinute).put("tasksStarted", tasksStarted);
    w.put("tasksCompleted", tasksCompleted).put("crashes", crashes).put("errors", errors);
    w.put("feedbackCount", feedbackCount).put("avgFeedbackLength", avgFeedbackLength);
    return w.object();
}

RawMetrics RawMetrics::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("RawMetrics"));
    RawMetrics m;
    m.totalSessions = r.integer("totalSessions");
    m.foregroundSeconds = r.integer("foregroundSeconds");
    m.totalScreenViews = r.integer("totalScreenViews");
    // Repeated names are kept at this stage; aggregate does the counting of distinct ones.
    m.screenNames = r.texts("screenNames");
    m.taps = r.integer("taps");
    m.tasksStarted = r.integer("tasksStarted");
    m.tasksCompleted = r.integer("tasksCompleted");
    m.crashes = r.integer("crashes");
    m.errors = r.integer("errors");
    m.feedbackCount = r.integer("feedbackCount");
    m.feedbackLengthTotal = r.integer("feedbackLengthTotal");
    return m;
}

QJsonValue RawMetrics::encode() const
{
    json::Writer w;
    w.put("totalSessions", totalSessions).put("foregroundSeconds", foregroundSeconds).put("totalScreenViews", totalScreenViews);
    w.put("screenNames", QJsonArray::fromStringList(screenNames)).put("taps", taps).put("tasksStarted", tasksStarted);
    w.put("tasksCompleted", tasksCompleted).put("crashes", crashes).put("errors", errors);
    w.put("feedbackCount", feedbackCount).put("feedbackLengthTotal", feedbackLengthTotal);
    return w.object();
}

SessionMetrics RawMetrics::aggregate() const
{
    SessionMetrics m;
    m.totalSessions = totalSessions;
    // Whole minutes, with the rest cut off: 150 s gives 2 and 59 s gives 0.
    m.activeMinutes = foregroundSeconds / 60;
    // The set drops repeats and compares case-sensitively, so Home, Home, home counts as 2.
    m.uniqueScreens = QSet<QString>(screenNames.cbegin(), screenNames.cend()).size();
    m.totalScreenViews = totalScreenViews;
    // The rate divides by the whole minutes above, not by the exact time: 25 taps in 150 s give 25
    // / 2 = 12.5. Scaling by 100 around the rounding keeps two decimals: 2 taps in 180 s give
    // 66.67, rounded to 67, then 0.67. Below one minute the rate keeps its default 0, which also
    // avoids a division by zero.
    if (foregroundSeconds >= 60 && m.activeMinutes != 0)
        m.avgTapsPerMinute = std::round(double(taps) / double(m.activeMinutes) * 100.0) / 100.0; // halves away from zero
    m.tasksStarted = tasksStarted;
    m.tasksCompleted = tasksCompleted;
    m.crashes = crashes;
    m.errors = errors;
    m.feedbackCount = feedbackCount;
    // Integer division cuts off the fraction: a total of 100 over 3 entries gives 33. Without
    // feedback the average is 0.
    m.avgFeedbackLength = feedbackCount >= 1 ? feedbackLengthTotal / feedbackCount : 0;
    return m;
}

QString IntegrityHelper::dartDoubleString(double value)
{
    char buffer[64];
    std::to_chars_result result;
    // Fixed notation with one decimal keeps the ".0" that the shortest form would drop. Below 1e15
    // it takes at most 15 digits, a sign, the point and one decimal, 18 characters, so the buffer
    // is ample. Negative zero comes this way too and gives "-0.0".
    if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::round(value))
        result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 1);
    else if (std::isnan(value))
        return QStringLiteral("NaN");
    else if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    else
        result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    // to_chars writes no terminating zero, so the length comes from its end pointer.
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString IntegrityHelper::millisFormat(const QDateTime &moment)
{
    // The quoted Z is literal text and converts nothing, so the moment is moved to UTC first:
    // 14:00 at +02:00 ends as 12:00:00.000Z. The C locale keeps the output the same on every host.
    return QLocale::c().toString(moment.toTimeZone(QTimeZone::utc()), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QString IntegrityHelper::hashInput(const SessionMetrics &m, const QString &periodStart, const QString &periodEnd,
                                   const QString &testerId, const QString &deviceId)
{
    // std::map keeps the names in ascending order of their characters.
    const std::map<QString, QString> pairs{
        {QStringLiteral("testerId"), testerId},
        {QStringLiteral("deviceId"), deviceId},
        {QStringLiteral("periodStart"), periodStart},
        {QStringLiteral("periodEnd"), periodEnd},
        {QStringLiteral("totalSessions"), QString::number(m.totalSessions)},
        {QStringLiteral("activeMinutes"), QString::number(m.activeMinutes)},
        {QStringLiteral("uniqueScreens"), QString::number(m.uniqueScreens)},
        {QStringLiteral("totalScreenViews"), QString::number(m.totalScreenViews)},
        {QStringLiteral("avgTapsPerMinute"), dartDoubleString(m.avgTapsPerMinute)},
        {QStringLiteral("tasksStarted"), QString::number(m.tasksStarted)},
        {QStringLiteral("tasksCompleted"), QString::number(m.tasksCompleted)},
        {QStringLiteral("crashes"), QString::number(m.crashes)},
        {QStringLiteral("errors"), QString::number(m.errors)},
        {QStringLiteral("feedbackCount"), QString::number(m.feedbackCount)},
        {QStringLiteral("avgFeedbackLength"), QString::number(m.avgFeedbackLength)},
    };
    // With 2 active minutes, an average length of 33 and a rate of 12.5, the text begins
    // "activeMinutes:2|avgFeedbackLength:33|avgTapsPerMinute:12.5|crashes:".
    QStringList pieces;
    for (const auto &[name, value] : pairs)
        pieces.append(name + QLatin1Char(':') + value);
    return pieces.join(QLatin1Char('|'));
}

QString IntegrityHelper::generateHash(const SessionMetrics &metrics, const QString &periodStart, const QString &periodEnd,
                                      const QString &testerId, const QString &deviceId)
{
    // The hash runs over UTF-8 bytes, so an id with characters outside ASCII gives the same value
    // elsewhere only under the same encoding.
    const QByteArray input = hashInput(metrics, periodStart, periodEnd, testerId, deviceId).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

} // namespace vnk
