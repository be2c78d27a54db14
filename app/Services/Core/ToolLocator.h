#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Finds outside command-line tools. Each tool has its own list of
// well-known places; on Linux we also search PATH and then /usr/bin and
// /usr/local/bin, since a desktop session's PATH can lack them.
namespace tolvar::ToolLocator {

// Tells whether a file exists at a path (injectable for tests).
using ExistsFn = std::function<bool(const QString &path)>;
bool fileExists(const QString &path);
bool isExecutableFile(const QString &path);

// The first of `wellKnown` that exists (per `exists`), else the first
// executable `name` on PATH, else /usr/bin/NAME or /usr/local/bin/NAME when
// executable.
std::optional<QString> locate(const QStringList &wellKnown, const QString &name, const ExistsFn &exists = fileExists);

// Only the PATH search and the two system folders.
std::optional<QString> searchPath(const QString &name);

// The first executable `name` in the folders of PATH only, as a shell finds
// a command; folders given relatively (or empty, meaning the current one)
// are skipped, so where the app was started never decides which tool runs.
std::optional<QString> onSearchPath(const QString &name);

} // namespace tolvar::ToolLocator
