#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "Core/Clock.h"
#include "Core/ErrorEntry.h"

namespace halvik {

class ErrorConsoleLogger;

namespace CrashReplay {

// The entry of one recovered record: type "PreviousCrash", source signal,
// hash "crash-" and a 64-bit hash of the header in decimal, both times now.
ErrorEntry entryFor(const QString &header, const QString &stackTrace, const QDateTime &now);

// The claim on a folder's crash files: a lock on the folder that one
// process at a time holds, let go when the last holder goes (and by the
// system when the process dies, so a killed replay leaves no claim behind).
class ReplayClaim;

// The records of one crash file taken for replay: the file was renamed to
// "<crash file>.replaying" and stays there until finish(), so a process
// killed during the hand-over replays them again at its next start. The
// claim is held as long as any taken file is.
struct Taken {
    QString file;
    QList<ErrorEntry> entries;
    std::shared_ptr<ReplayClaim> claim;
};

// Takes the previous runs' records, once the claim on the crash file's
// folder is won (another process replaying them now: nothing is taken):
// first a ".replaying" file a killed hand-over left, then the crash file itself (renamed before it is read, so
// records a crash appends meanwhile go to a new crash file). Each record is
// handed to the console logger. An unreadable, empty or non-UTF-8 file, a
// link or anything but a regular file is left in place and never followed;
// a file without records is removed at once. At most the first 4 MiB are
// read (whole records).
QList<Taken> take(const QString &path, ErrorConsoleLogger &consoleLogger, Clock &clock = Clock::system());
// Removes a taken file once its records are safe elsewhere.
void finish(const Taken &taken);

// take() and finish() at once, for a host without a bug-report service.
// Returns the recovered entries, in file order.
QList<ErrorEntry> replay(const QString &path, ErrorConsoleLogger &consoleLogger, Clock &clock = Clock::system());

} // namespace CrashReplay
} // namespace halvik
