/*
 * Holds the process-wide log sink and the default one that writes to syslog. The default is built
 * at the first current() call that finds none installed; a sink installed later does not reach
 * callers that already hold the earlier one.
 */
#include "Logging/LogSink.h"

#include <mutex>
#include <syslog.h>

namespace halvik {

namespace {
std::mutex sinkMutex;
// Hands out a reference to the shared pointer itself, so callers must hold sinkMutex while using
// it.
std::shared_ptr<LogSink> &installedSink()
{
    static std::shared_ptr<LogSink> sink;
    return sink;
}

int priorityOf(LogSink::Level level)
{
    return level == LogSink::Level::error ? LOG_ERR : LOG_INFO;
}
} // namespace

std::shared_ptr<LogSink> LogSink::current()
{
    std::lock_guard guard(sinkMutex);
    if (!installedSink())
        installedSink() = std::make_shared<SyslogSink>(QStringLiteral("dev.halvik.runapp"), QStringLiteral("errors"));
    return installedSink();
}

void LogSink::install(std::shared_ptr<LogSink> sink)
{
    std::lock_guard guard(sinkMutex);
    installedSink() = std::move(sink);
}

SyslogSink::SyslogSink(const QString &subsystem, const QString &category)
    : m_prefix((subsystem + QLatin1Char('[') + category + QStringLiteral("] ")).toUtf8())
{
}

bool SyslogSink::isEnabled(Level level) const
{
    // A mask of 0 makes setlogmask report the current mask without changing it.
    return (setlogmask(0) & LOG_MASK(priorityOf(level))) != 0;
}

void SyslogSink::write(Level level, const QString &text)
{
    const QByteArray line = m_prefix + text.toUtf8();
    syslog(priorityOf(level), "%s", line.constData());
}

} // namespace halvik
