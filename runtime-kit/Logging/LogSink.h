#pragma once

#include <QString>
#include <memory>

namespace halvik {

// Where the console logger's messages go. The default writes to syslog(3);
// a host or a test may install its own before configure.
class LogSink
{
public:
    enum class Level { error, info };

    virtual ~LogSink() = default;
    virtual bool isEnabled(Level level) const = 0;
    virtual void write(Level level, const QString &text) = 0;

    // The sink the kit's start hands its console logger.
    static std::shared_ptr<LogSink> current();
    static void install(std::shared_ptr<LogSink> sink);
};

// syslog(priority, "%s", prefix + text) with the prefix
// "<subsystem>[<category>] ". Whether a level is enabled comes from
// setlogmask(0). The kit never calls openlog: the host owns the identity.
class SyslogSink final : public LogSink
{
public:
    SyslogSink(const QString &subsystem, const QString &category);
    bool isEnabled(Level level) const override;
    void write(Level level, const QString &text) override;

private:
    QByteArray m_prefix;
};

} // namespace halvik
