#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "Core/Clock.h"
#include "Core/ErrorEntry.h"
#include "Core/Lock.h"
#include "Logging/LogSink.h"

namespace halvik {

// Writes each distinct error once per process to the system log: a boxed
// block, or one compact line while a burst of new errors is under way.
class ErrorConsoleLogger
{
public:
    ErrorConsoleLogger(std::shared_ptr<LogSink> sink, qint64 burstThreshold, Clock &clock = Clock::system());

    // True when this call printed the entry (its hash was new to the logger).
    bool log(const ErrorEntry &entry);

    // The two output forms, as texts handed to the sink.
    static QString fullBlock(const ErrorEntry &entry);
    static QString compactLine(const ErrorEntry &entry);
    static QString burstNotice();

private:
    struct State {
        QSet<QString> loggedHashes;
        std::optional<QDateTime> burstStart;
        qint64 burstCount = 0;
    };

    bool shouldLog(const QString &hash);
    qint64 trackBurst();

    std::shared_ptr<LogSink> m_sink;
    const qint64 m_burstThreshold;
    Clock &m_clock;
    Lock<State> m_state;
};

} // namespace halvik
