#include "Services/Integration/VnkLog.h"

#include <syslog.h>

#include "Services/Integration/FeedbackSettings.h"

namespace tolvar::VnkLog {

namespace {

// The prefix every line of the app carries in the system log.
constexpr const char *kSyslogPrefix = "dev.halvik.tolvar[general] ";

Sink &installed()
{
    static Sink sink;
    return sink;
}

QString redacted(QString line)
{
    for (const QString &secret : {FeedbackSettings::projectKey(), FeedbackSettings::testerCode()}) {
        if (!secret.isEmpty())
            line.replace(secret, QStringLiteral("<redacted>"), Qt::CaseInsensitive);
    }
    return line;
}

} // namespace

void write(const QString &line)
{
    const QString safe = redacted(line);
    if (installed()) {
        installed()(safe);
        return;
    }
    const QByteArray tagged = QByteArray(kSyslogPrefix) + safe.toUtf8();
    syslog(LOG_NOTICE, "%s", tagged.constData());
}

void setSink(Sink sink)
{
    installed() = std::move(sink);
}

} // namespace tolvar::VnkLog
