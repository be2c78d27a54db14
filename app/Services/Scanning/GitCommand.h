#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "Services/Core/Subprocess.h"

// Every git child the app starts only reads a repository; this is where
// its command line is built and its output decoded, the same for all.
namespace tolvar::GitCommand {

// The arguments of one read of the repository at `folder`: no optional
// locks (git takes none and writes no index), git runs there (`-C`), then
// `command`.
QStringList readArguments(const QString &folder, const QStringList &command);

// Runs `git` (a path) with readArguments(), blocking the calling thread (a
// pool thread), with an optional time limit. git prints stored names,
// subjects and paths byte for byte, also bytes that are not UTF-8, so its
// output is decoded leniently: one such byte never empties a whole answer.
// Throws Subprocess::LaunchError when git cannot be started.
Subprocess::Result read(const QString &git, const QString &folder, const QStringList &command,
                        std::optional<int> timeoutMs = std::nullopt);

// The first line of standard error that holds more than white space,
// trimmed; empty when there is none.
QString firstErrorLine(const QString &stderrText);

} // namespace tolvar::GitCommand
