/*
 * Converts error sources to text and back, derives display values from an entry and builds the
 * hash text that keys an error. Reading a source back goes through the writing function, so both
 * directions share one spelling.
 */
#include "Core/ErrorEntry.h"

#include "Core/Text.h"

namespace halvik {

QString sourceText(ErrorSource source)
{
    switch (source) {
    case ErrorSource::exception:
        return QStringLiteral("exception");
    case ErrorSource::signal:
        return QStringLiteral("signal");
    case ErrorSource::task:
        return QStringLiteral("task");
    case ErrorSource::manual:
        break;
    }
    return QStringLiteral("manual");
}

std::optional<ErrorSource> sourceFromText(const QString &text)
{
    // The match is exact, so "Task" gives nullopt. A new source must also join this list, or its
    // text will not read back.
    for (const ErrorSource s : {ErrorSource::exception, ErrorSource::signal, ErrorSource::task, ErrorSource::manual}) {
        if (sourceText(s) == text)
            return s;
    }
    return std::nullopt;
}

QString ErrorEntry::label() const
{
    return Text::cut(error, 120);
}

double ErrorEntry::span() const
{
    return double(firstSeen.msecsTo(lastSeen)) / 1000.0;
}

namespace Hashes {

QString fnv1aHash(const QString &text)
{
    quint32 value = 2166136261u;
    const QByteArray bytes = text.toUtf8();
    for (const char byte : bytes) {
        // The cast keeps bytes above 127 from being sign-extended into the upper bits; the
        // multiplication wraps modulo 2^32.
        value ^= quint8(byte);
        value *= 16777619u;
    }
    QString hex = QString::number(value, 16);
    while (hex.size() < 8)
        hex.append(QLatin1Char('0'));
    return hex;
}

QString computeHash(const QString &errorType, const QString &message, const QString &stackTrace)
{
    const QStringList lines = Text::stackLines(stackTrace).mid(0, 3);
    return fnv1aHash(errorType + QStringLiteral("::") + message + QStringLiteral("::") + lines.join(QLatin1Char('|')));
}

} // namespace Hashes

} // namespace halvik
