#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// How the project scanner reads the git tool's answers and the project
// folder's file times. Pure text readings plus one blocking directory walk;
// the scanner runs the commands and decides what to store.
namespace tolvar::GitFacts {

// The `log -1` format of the last commit: HEAD's abbreviated id, the commit
// time, the author's name and the subject, separated by NUL bytes. None of
// the first three can hold one, and the subject comes last, so whatever it
// holds (a bar, a NUL) stays in it.
QString lastCommitFormat();

// The pieces of that line as git printed them (its final line feed may be
// there or not); nothing is trimmed off a piece.
struct LastCommit {
    std::optional<QString> head;     // absent when empty
    std::optional<double> commitTime; // the time as git printed it, when a number
    std::optional<QDateTime> date;   // absent unless the time is a positive number
    std::optional<QString> message;
    std::optional<QString> author;
};
LastCommit readLastCommit(const QString &output);

// A decimal integer with an optional sign and nothing else.
std::optional<qint64> readInteger(const QString &text);

// A finite real number; empty or other text gives nothing.
std::optional<double> readReal(const QString &text);

// Non-empty lines of a porcelain status, split at line feeds.
qint64 countLines(const QString &trimmedOutput);

// Whole days from `from` to `to` by the local calendar and time zone; an
// unfinished day does not count, and a `from` in the future gives a negative
// number.
qint64 wholeDaysBetween(const QDateTime &from, const QDateTime &to);

// The days a project has rested since its last commit: whole days as above,
// and 0 for a commit dated ahead of `now` (a machine with a wrong clock).
qint64 staleDays(const QDateTime &lastCommit, const QDateTime &now);

// The remote address without any user name or password in its authority
// ("https://user:token@host/x" becomes "https://host/x"). Addresses without
// a scheme ("git@host:path", plain paths) cannot carry a password and are
// returned unchanged.
QString withoutCredentials(const QString &remote);

// The web address stored for an origin remote: GitHub's SSH forms (scp-like
// "git@github.com:" and "ssh://git@github.com/") become its web address, a
// trailing ".git" is dropped from every GitHub form, and any other remote is
// kept as it is (credentials always removed).
QString webUrlForRemote(const QString &remote);

// Entry names the modification-time walk skips entirely: tool, build and
// dependency folders, and the record file itself, so writing a record never
// makes its project look changed.
const QStringList &mtimeIgnore();

// The newest modification time (seconds since 1970, with fractions) among
// the entries of `folder` down to `depth` levels, hidden entries included
// and ignored names skipped. Each entry is timed by its own attributes, so a
// symbolic link is timed as the link and never followed; folders that cannot
// be listed and entries that cannot be examined are skipped. Blocking.
std::optional<double> newestMtime(const QString &folder, int depth);

} // namespace tolvar::GitFacts
