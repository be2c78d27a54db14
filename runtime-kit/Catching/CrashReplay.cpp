#include "Catching/CrashReplay.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>

#include "Logging/ErrorConsoleLogger.h"

namespace halvik::CrashReplay {

namespace {
// A crash file is a few records of a few kilobytes; a larger one is read
// only up to this size, so a runaway file cannot exhaust memory at start.
constexpr qsizetype maxReplayBytes = 4 * 1024 * 1024;

// Equal headers give equal names within a run; 64-bit FNV-1a keeps them
// equal across runs too.
qint64 headerHash(const QString &header)
{
    quint64 value = 14695981039346656037ull;
    const QByteArray bytes = header.toUtf8();
    for (const char byte : bytes) {
        value ^= quint8(byte);
        value *= 1099511628211ull;
    }
    return qint64(value);
}
} // namespace

ErrorEntry entryFor(const QString &header, const QString &stackTrace, const QDateTime &now)
{
    ErrorEntry entry;
    entry.id = QUuid::createUuid();
    entry.hash = QStringLiteral("crash-") + QString::number(headerHash(header));
    entry.error = header;
    entry.errorType = QStringLiteral("PreviousCrash");
    entry.stackTrace = stackTrace;
    entry.source = ErrorSource::signal;
    entry.diagnostics = QStringLiteral("Recovered from previous session crash");
    entry.firstSeen = now;
    entry.lastSeen = now;
    entry.count = 1;
    return entry;
}

QList<ErrorEntry> replay(const QString &path, ErrorConsoleLogger &consoleLogger, Clock &clock)
{
    QList<ErrorEntry> recovered;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return recovered;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return recovered;
    QByteArray bytes = file.read(maxReplayBytes + 1);
    file.close();
    if (bytes.size() > maxReplayBytes) {
        // Only whole records up to the limit; the rest goes with the file.
        bytes.truncate(maxReplayBytes);
        const qsizetype lastRecord = bytes.lastIndexOf("\n---\n");
        bytes.truncate(lastRecord >= 0 ? lastRecord + 5 : std::max<qsizetype>(bytes.lastIndexOf('\n'), 0));
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.isEmpty())
        return recovered;

    const QStringList pieces = text.split(QStringLiteral("---\n"));
    for (const QString &piece : pieces) {
        const QString record = piece.trimmed();
        if (record.isEmpty())
            continue;
        QStringList lines = record.split(QLatin1Char('\n'));
        const QString header = lines.takeFirst();
        ErrorEntry entry = entryFor(header, lines.join(QLatin1Char('\n')), clock.now());
        consoleLogger.log(entry);
        recovered.append(entry);
    }
    QFile::remove(path);
    return recovered;
}

} // namespace halvik::CrashReplay
