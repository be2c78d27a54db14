#pragma once

#include <QFileInfo>
#include <QString>

namespace tolvar::testing {

// For gh look-ups: no well-known place exists, so only the fake script in
// TempHome::bin() (first on PATH) can be found.
inline bool noWellKnownPaths(const QString &)
{
    return false;
}

// Whether a real gh sits where the PATH search would still find it ahead of
// or beside the fake; tests that could reach it skip instead.
inline bool realGhInstalled()
{
    for (const char *path : {"/opt/homebrew/bin/gh", "/usr/local/bin/gh", "/usr/bin/gh"}) {
        if (QFileInfo::exists(QString::fromLatin1(path)))
            return true;
    }
    return false;
}

} // namespace tolvar::testing
