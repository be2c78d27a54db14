#pragma once

#include <QString>
#include <QUrl>

// Handing addresses and folders to the desktop: the session's default
// handler through Qt, else `xdg-open` as a child process (argv, no shell).
namespace tolvar::Workspace {

// Opens the address with its default application; false when neither way
// could start anything.
bool openUrl(const QUrl &url);
// Shows a folder in the file manager.
bool openFolder(const QString &path);

} // namespace tolvar::Workspace
