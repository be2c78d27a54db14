#pragma once

#include <QString>
#include <optional>

namespace halvik::ErrorCatcherGlobals {

// Process-wide crash state: where "crash.log" lives (next to the default
// "errors.log" in the kit's support folder, whatever log file the host
// names). Set once by the kit's start; absent when the platform names no
// data folder.
void setupCrashFile();
std::optional<QString> crashFilePath();

// Appends one record ("[time] [type] message\nstack\n---\n") with one
// write; best effort, never fails. For ordinary (non-signal) context.
void writeCrashInfo(const QString &type, const QString &message, const QString &stackTrace);

// The name of a fatal signal as the crash file writes it: "SIGILL",
// "SIGTRAP", "SIGABRT", "SIGFPE", "SIGBUS", "SIGSEGV", else "SIG<number>".
QString signalName(int sig);

// The uncaught-exception handler (std::set_terminate): writes an
// "NSException" record, then calls the handler it replaced, or
// std::abort() when that returns, so the abort leaves its own record.
void installExceptionHandler();

// SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGTRAP, in this order, on an
// alternate stack (a stack overflow is still recorded). The handler writes
// its record, calls the handler it replaced (unless that was the default or
// ignore), restores the default action, unblocks the signal and raises it
// again, so the process ends as it would have without the kit.
void installSignalHandlers();

} // namespace halvik::ErrorCatcherGlobals
