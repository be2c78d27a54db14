#include "Services/Scanning/GitFacts.h"

#include "Models/Text.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvar::GitFacts {

namespace {

const QString kSshPrefix = QStringLiteral("git@github.com:");
const QString kWebPrefix = QStringLiteral("https://github.com/");
const QString kGitSuffix = QStringLiteral(".git");
// The URL form of GitHub's SSH address, once the user name is gone, with
// the port it may name.
const QRegularExpression kSshUrl(QStringLiteral("^ssh://github\\.com(:[0-9]+)?/(.+)$"));

// Commit times beyond this year cannot be written as a record time stamp.
constexpr int kLastWritableYear = 9999;

QString withoutGitSuffix(QString text)
{
    if (text.endsWith(kGitSuffix))
        text.chop(kGitSuffix.size());
    return text;
}

// Walks one opened folder; takes ownership of `dirFd`.
void walk(int dirFd, int depth, std::optional<double> &newest)
{
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
            continue;
        if (mtimeIgnore().contains(QString::fromUtf8(name)))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const double seconds = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
        if (!newest || seconds > *newest)
            newest = seconds;
        if (S_ISDIR(info.st_mode) && depth > 1) {
            const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                walk(child, depth - 1, newest);
        }
    }
    ::closedir(dir);
}

} // namespace

QString lastCommitFormat()
{
    return QStringLiteral("--format=%h%x00%ct%x00%an%x00%s");
}

LastCommit readLastCommit(const QString &output)
{
    LastCommit result;
    QStringView line(output);
    if (line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    if (line.isEmpty())
        return result;
    // Three separators at most: the subject keeps any after them.
    QList<QStringView> pieces;
    while (pieces.size() < 3) {
        const qsizetype nul = line.indexOf(QChar(u'\0'));
        if (nul < 0)
            break;
        pieces << line.left(nul);
        line = line.mid(nul + 1);
    }
    pieces << line;
    if (!pieces.at(0).isEmpty())
        result.head = pieces.at(0).toString();
    if (pieces.size() > 1)
        result.commitTime = readReal(pieces.at(1).toString());
    const double seconds = result.commitTime.value_or(0);
    if (seconds > 0) {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(std::floor(std::min(seconds, 1e15))), QTimeZone::utc());
        if (when.isValid() && when.date().year() <= kLastWritableYear)
            result.date = when;
    }
    if (pieces.size() > 2)
        result.author = pieces.at(2).toString();
    if (pieces.size() > 3)
        result.message = pieces.at(3).toString();
    return result;
}

std::optional<qint64> readInteger(const QString &text)
{
    return Text::parseDecimalInteger(text);
}

std::optional<double> readReal(const QString &text)
{
    // Only plain decimal forms; QString::toDouble would also take "inf" and
    // surrounding blanks.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

qint64 countLines(const QString &trimmedOutput)
{
    qint64 count = 0;
    for (const QStringView line : QStringView(trimmedOutput).split(QLatin1Char('\n')))
        count += line.isEmpty() ? 0 : 1;
    return count;
}

qint64 wholeDaysBetween(const QDateTime &from, const QDateTime &to)
{
    const QDateTime start = from.toLocalTime();
    const QDateTime end = to.toLocalTime();
    qint64 days = start.date().daysTo(end.date());
    if (days > 0 && start.addDays(days) > end)
        --days;
    else if (days < 0 && start.addDays(days) < end)
        ++days;
    return days;
}

qint64 staleDays(const QDateTime &lastCommit, const QDateTime &now)
{
    return std::max<qint64>(0, wholeDaysBetween(lastCommit, now));
}

QString withoutCredentials(const QString &remote)
{
    const qsizetype scheme = remote.indexOf(QStringLiteral("://"));
    if (scheme < 0)
        return remote;
    const qsizetype authority = scheme + 3;
    qsizetype end = remote.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = remote.indexOf(stop, authority);
        if (at >= 0 && at < end)
            end = at;
    }
    const qsizetype at = remote.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < authority)
        return remote;
    return remote.left(authority) + remote.mid(at + 1);
}

QString webUrlForRemote(const QString &remote)
{
    const QString u = withoutCredentials(remote);
    if (u.startsWith(kSshPrefix))
        return kWebPrefix + withoutGitSuffix(u.mid(kSshPrefix.size()));
    if (u.startsWith(kWebPrefix))
        return withoutGitSuffix(u);
    if (const QRegularExpressionMatch ssh = kSshUrl.match(u); ssh.hasMatch())
        return kWebPrefix + withoutGitSuffix(ssh.captured(2));
    return u;
}

const QStringList &mtimeIgnore()
{
    static const QStringList names{QStringLiteral(".git"),        QStringLiteral(".build"),
                                   QStringLiteral("node_modules"), QStringLiteral("DerivedData"),
                                   QStringLiteral("Pods"),        QStringLiteral("__pycache__"),
                                   QStringLiteral(".venv"),       QStringLiteral("target"),
                                   QStringLiteral(".idea"),       QStringLiteral(".vscode"),
                                   QStringLiteral(".tolvar"),     QStringLiteral(".DS_Store")};
    return names;
}

std::optional<double> newestMtime(const QString &folder, int depth)
{
    std::optional<double> newest;
    if (depth <= 0)
        return newest;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return newest;
    walk(fd, depth, newest);
    return newest;
}

} // namespace tolvar::GitFacts
