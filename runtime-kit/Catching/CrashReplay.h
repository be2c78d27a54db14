#pragma once

#include <QList>
#include <QString>

#include "Core/Clock.h"
#include "Core/ErrorEntry.h"

namespace halvik {

class ErrorConsoleLogger;

namespace CrashReplay {

// The entry of one recovered record: type "PreviousCrash", source signal,
// hash "crash-" and a 64-bit hash of the header in decimal, both times now.
ErrorEntry entryFor(const QString &header, const QString &stackTrace, const QDateTime &now);

// Reads the previous run's crash file and hands each record to the console
// logger, then removes the file. An unreadable, empty or non-UTF-8 file is
// left in place; a file without records is removed silently. At most the
// first 4 MiB are read (whole records). Returns the recovered entries, in
// file order.
QList<ErrorEntry> replay(const QString &path, ErrorConsoleLogger &consoleLogger, Clock &clock = Clock::system());

} // namespace CrashReplay
} // namespace halvik
