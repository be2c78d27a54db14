/*
 * Keeps a plain-text error log in one append-only file. The path helpers only compute names;
 * initialize() prepares the folder, moves an oversized log aside and opens the file, and has to
 * run before log() has any effect. The open handle and its flag live under one lock, so lines from
 * several threads are written one after another.
 */
#include "Logging/ErrorFileLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "Core/Dates.h"
#include "Core/Text.h"

namespace halvik {

ErrorFileLogger::ErrorFileLogger(QString filePath, qint64 maxFileSize)
    : m_filePath(std::move(filePath)), m_maxFileSize(maxFileSize)
{
}

std::optional<QString> ErrorFileLogger::supportFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return std::nullopt;
    return base + QStringLiteral("/HalvikRunApp");
}

std::optional<QString> ErrorFileLogger::defaultFilePath()
{
    const auto folder = supportFolder();
    if (!folder)
        return std::nullopt;
    return *folder + QStringLiteral("/errors.log");
}

void ErrorFileLogger::initialize()
{
    m_state.withLock([&](FileState &state) {
        const QFileInfo info(m_filePath);
        if (!QDir().mkpath(info.absolutePath()))
            return;
        if (info.exists()) {
            // Rotation happens only here, so the file may grow past the limit while the process
            // runs; a file of exactly the limit stays.
            if (info.size() > m_maxFileSize) {
                const QString old = m_filePath + QStringLiteral(".old");
                // QFile::rename refuses an existing target, so the previous ".old" has to go
                // first; one older generation is kept.
                QFile::remove(old);
                if (!QFile::rename(m_filePath, old))
                    return;
            }
        }
        auto file = std::make_unique<QFile>(m_filePath);
        // Unbuffered, so each line reaches the file when it is logged.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
        state.fileHandle = std::move(file);
        // Set last, after the handle is in place: each early return above leaves it false, and
        // log() then drops its entries.
        state.initialized = true;
    });
}

bool ErrorFileLogger::isInitialized()
{
    return m_state.withLock([](FileState &state) { return state.initialized; });
}

QString ErrorFileLogger::line(const ErrorEntry &entry)
{
    // At most three stack lines, joined by " | " to stay on the entry's line; an empty stack
    // leaves nothing after the count.
    const QStringList stack = Text::stackLines(entry.stackTrace).mid(0, 3);
    return QLatin1Char('[') + Dates::toIso(entry.firstSeen) + QStringLiteral("] [") + sourceText(entry.source)
        + QStringLiteral("] ") + entry.errorType + QStringLiteral(": ") + Text::cut(entry.error, 200)
        + QStringLiteral(" (count: ") + QString::number(entry.count) + QStringLiteral(") ")
        + stack.join(QStringLiteral(" | ")) + QLatin1Char('\n');
}

void ErrorFileLogger::log(const ErrorEntry &entry)
{
    // Formatted before the lock is taken, so other threads wait only for the write.
    const QByteArray bytes = line(entry).toUtf8();
    m_state.withLock([&](FileState &state) {
        if (!state.initialized || !state.fileHandle)
            return;
        state.fileHandle->write(bytes);
    });
}

} // namespace halvik
