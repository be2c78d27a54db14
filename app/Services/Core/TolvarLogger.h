#pragma once

#include <QString>

// The application's one diagnostic log. Each call becomes one time-stamped
// line "[yyyy-MM-dd HH:mm:ss.SSS] LEVEL message\n" that goes to the system
// log at once and is appended to ~/Library/Logs/Tolvar/tolvar.log on a
// background writer (mode 0600 in a folder of mode 0700; past 10 MiB it
// becomes "tolvar.log.1", replacing the one before). Callable from any
// thread; never blocks on disk; never fails outward. Messages begin with
// the reporting component and a colon.
namespace tolvar::TolvarLogger {

void debug(const QString &message);
void info(const QString &message);
void warn(const QString &message);
void error(const QString &message);

// Waits until every line logged so far has reached the file. For orderly
// exit of short-lived processes (the probe, the quitting app).
void flush();

// The log file's path, computed once per process from the home folder.
QString filePath();

} // namespace tolvar::TolvarLogger
