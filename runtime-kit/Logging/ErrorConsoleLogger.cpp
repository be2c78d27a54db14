/*
 * Prints new errors to a log sink and shortens the output when many arrive together. An entry
 * first passes the hash test, then is counted in the current burst window, and that count picks
 * the boxed block or the compact line. Hashes and burst data share one lock, while formatting and
 * sink calls happen outside it, so messages from different threads may come out in another order
 * than they were counted.
 */
#include "Logging/ErrorConsoleLogger.h"

#include "Core/Dates.h"
#include "Core/Text.h"

namespace halvik {

namespace {
// A burst's window is fixed at its first error and does not slide.
constexpr double burstWindowSeconds = 3.0;
} // namespace

ErrorConsoleLogger::ErrorConsoleLogger(std::shared_ptr<LogSink> sink, qint64 burstThreshold, Clock &clock)
    : m_sink(std::move(sink)), m_burstThreshold(burstThreshold), m_clock(clock)
{
}

bool ErrorConsoleLogger::shouldLog(const QString &hash)
{
    return m_state.withLock([&](State &state) {
        // Test and insert sit in one lock section, so of two threads bringing the same hash only
        // one gets true.
        if (state.loggedHashes.contains(hash))
            return false;
        state.loggedHashes.insert(hash);
        return true;
    });
}

qint64 ErrorConsoleLogger::trackBurst()
{
    const QDateTime now = m_clock.now();
    return m_state.withLock([&](State &state) {
        // An error exactly 3.0 seconds after the start still belongs to the window. Errors at 0,
        // 2, 3 and 3.5 seconds count 1, 2, 3 and then 1 again.
        if (!state.burstStart || secondsBetween(*state.burstStart, now) > burstWindowSeconds) {
            state.burstStart = now;
            state.burstCount = 1;
        } else {
            state.burstCount += 1;
        }
        return state.burstCount;
    });
}

bool ErrorConsoleLogger::log(const ErrorEntry &entry)
{
    // Two separate lock sections: the hash test, then the burst count.
    if (!shouldLog(entry.hash))
        return false;
    const qint64 count = trackBurst();
    if (count > m_burstThreshold) {
        // With a threshold of 5, errors 1 to 5 print as blocks, the sixth prints the notice and a
        // compact line, and later ones in the window only compact lines.
        if (count == m_burstThreshold + 1 && m_sink->isEnabled(LogSink::Level::info))
            m_sink->write(LogSink::Level::info, burstNotice());
        if (m_sink->isEnabled(LogSink::Level::error))
            m_sink->write(LogSink::Level::error, compactLine(entry));
    } else if (m_sink->isEnabled(LogSink::Level::error)) {
        m_sink->write(LogSink::Level::error, fullBlock(entry));
    }
    return true;
}

QString ErrorConsoleLogger::fullBlock(const ErrorEntry &entry)
{
    QString text = QStringLiteral("┌─ halvik_runapp ") + QString(29, QChar(0x2500)) + QStringLiteral("\n│ ");
    text += entry.errorType + QStringLiteral(": ") + Text::cut(entry.error, 200);
    text += QStringLiteral("\n│ source: ") + sourceText(entry.source);
    text += QStringLiteral("\n│ time: ") + Dates::toIso(entry.firstSeen);
    const QStringList lines = Text::stackLines(entry.stackTrace).mid(0, 5);
    for (const QString &line : lines)
        text += QStringLiteral("\n│   ") + line;
    text += QStringLiteral("\n└") + QString(46, QChar(0x2500));
    return text;
}

QString ErrorConsoleLogger::compactLine(const ErrorEntry &entry)
{
    const QStringList lines = Text::stackLines(entry.stackTrace);
    const QString first = lines.isEmpty() ? QString() : lines.first();
    return QStringLiteral("│ [%1] %2: %3 @ %4").arg(sourceText(entry.source), entry.errorType, Text::cut(entry.error, 80), first);
}

QString ErrorConsoleLogger::burstNotice()
{
    return QStringLiteral("│ ... burst detected, switching to compressed output");
}

} // namespace halvik
