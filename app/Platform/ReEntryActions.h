#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The actions that put the user back into a project: read its README, open
// its folder in a terminal or the code editor, or start a coding agent on a
// task in a new terminal window. Each starts another program and returns at
// once; none reports a failure.
namespace tolvar::ReEntryActions {

// The README names tried, in order.
const QStringList &readmeCandidates();

// A README as read: its text, and whether the file was longer than what is
// read of it.
struct Readme {
    QString text;
    bool shortened = false;
    bool operator==(const Readme &) const = default;
};

// The first README candidate that reads as non-empty UTF-8 text; only
// regular files count, and links are not followed. Of a file over 1 MiB
// the first MiB is read, cut at its last line end, and marked shortened.
std::optional<Readme> loadReadmeHead(const QString &folder);
// The same, its text only.
std::optional<QString> loadReadme(const QString &folder);
// A terminal window whose shell starts in the folder.
void openTerminal(const QString &folder);
// "/usr/bin/env code FOLDER"; when that cannot be started or env finds no
// "code" (exit 127), the file manager shows the folder. Returns at once;
// `whenDone` (for the probe and tests) runs once the launcher has ended.
void openEditor(const QString &folder, std::function<void()> whenDone = {});
// A terminal window that changes into the folder and runs the tool on the
// task ("jcode" as "jcode run"). Double quotes in the task reach the agent
// as apostrophes.
void startAgent(const QString &path, const QString &action, const QString &tool);

// The terminal program and its arguments for a command given as argv:
// `x-terminal-emulator -e ARGV...` (else `$TERMINAL`). The folder and the
// task travel as positional parameters of a fixed shell script, so no
// character of them is ever read by a shell. None when no terminal exists.
std::optional<QStringList> agentCommandLine(const QString &path, const QString &action, const QString &tool);

} // namespace tolvar::ReEntryActions
