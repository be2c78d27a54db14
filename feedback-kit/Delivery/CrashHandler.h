#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>

namespace vnk {

class CrashCache;

// Crashes of the host reach the kit's crash log from handlers that do only
// async-signal-safe work: fatal signals (SIGABRT, SIGILL, SIGSEGV, SIGFPE,
// SIGBUS, SIGTRAP) on an alternate stack, and uncaught exceptions through
// std::set_terminate. Each handler passes the crash on to the handler it
// replaced, so another crash reporter installed before or after still gets
// its record. A later drain moves the log's records into the crash cache.
namespace CrashHandler {

// "crash-" + project id + ".log" in the kit's folder; the id is reduced to
// the storage-key alphabet (a UUID stays as it is). Nothing without a data folder.
std::optional<QString> defaultLogURL(const QString &projectId);

// Opens the log (append, 0600, close-on-exec) and installs the handlers;
// once per process. A failed open leaves the capture off for a later try.
void install(const QString &logPath);
bool isInstalled();

// Moves the log's records into `cache`, in file order. The log is first
// renamed to "<log>.draining" (and, when this process writes to it, the
// path is opened anew for later crashes); a leftover ".draining" file is
// read first. A file is removed only when every record was saved. Never fails.
QCoro::Task<void> drainPending(QString logPath, CrashCache *cache);

// One record: TAB and line feed inside the fields become blanks.
QByteArray formatRecord(const QString &summary, const QString &details);
void writeRecord(const QString &summary, const QString &details);
// The signal record, e.g. "Fatal signal 6\tnative crash (SIG 6)\n".
QByteArray signalRecord(int signal);
// Lines of a log: blank lines dropped, split at the first TAB only.
QList<QPair<QString, QString>> parseLog(const QString &text);

} // namespace CrashHandler
} // namespace vnk
