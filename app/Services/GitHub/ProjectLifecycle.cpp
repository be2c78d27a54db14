#include "Services/GitHub/ProjectLifecycle.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Models/Text.h"
#include "Services/Core/Subprocess.h"

namespace tolvar::ProjectLifecycle {

namespace {

constexpr int kGhTimeoutSeconds = 60;
const QString kLineSeparator = QStringLiteral(" · ");

QString describe(int error)
{
    return QString::fromStdString(std::system_category().message(error));
}

bool isAsciiAlnum(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// A name that stays one entry of its folder: not empty, no "/", no NUL,
// neither "." nor "..".
bool isSafeComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

// How far the numbered names of one day go before archiving gives up.
constexpr int kMaxArchiveNumber = 999;

// "yyyyMMdd" of today, in the user's locale and time zone.
QString archiveStamp()
{
    static const QLocale locale;
    return locale.toString(QDate::currentDate(), QStringLiteral("yyyyMMdd"));
}

bool existsNoFollow(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// ---- removing a tree without following links --------------------------------

int removeEntry(int dirFd, const char *name);

// Removes everything inside the open folder `fd` (taken over and closed).
// Goes on past a failure, as rm -r does, and returns the first error.
int removeContents(int fd)
{
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    int first = 0;
    for (const std::string &name : names) {
        const int error = removeEntry(::dirfd(dir), name.c_str());
        if (error && error != ENOENT && !first)
            first = error;
    }
    ::closedir(dir);
    return first;
}

int removeEntry(int dirFd, const char *name)
{
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name, 0) == 0 ? 0 : errno;
    // O_NOFOLLOW: should the entry have become a link since the check, the
    // open fails instead of walking into the link's target.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    if (const int error = removeContents(fd))
        return error;
    return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Removes `path` (a folder, a file or a link) without any policy check.
int removeTree(const QString &path)
{
    const QFileInfo info(path);
    const QByteArray parent = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return errno;
    const int error = removeEntry(parentFd, name.constData());
    ::close(parentFd);
    return error;
}

bool isSameOrAncestor(const QString &candidate, const QString &path)
{
    if (candidate.isEmpty() || path.isEmpty())
        return false;
    return path == candidate || path.startsWith(candidate + QLatin1Char('/'));
}

// Why a folder must not be removed (or moved away by copy and remove), as
// an errno value; 0 when it may.
int refusal(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return EINVAL;
    const QString clean = QDir::cleanPath(path);
    if (clean == QLatin1String("/"))
        return EPERM;
    const QString home = QDir::cleanPath(QDir::homePath());
    if (isSameOrAncestor(clean, home))
        return EPERM;
    // The same check on the real paths, for a path that reaches the home
    // folder through a linked parent.
    const QString realHome = QFileInfo(home).canonicalFilePath();
    const QString realParent = QFileInfo(QFileInfo(clean).absolutePath()).canonicalFilePath();
    if (!realParent.isEmpty()) {
        const QString real = QDir::cleanPath(realParent + QLatin1Char('/') + QFileInfo(clean).fileName());
        if (real == QLatin1String("/") || isSameOrAncestor(real, realHome))
            return EPERM;
    }
    return 0;
}

// The GitHub step shared by archive and delete: runs `gh repo VERB SLUG
// --yes` and returns the line to add, if any.
QCoro::Task<QString> githubStep(QString verb, QString slug, ToolLocator::ExistsFn ghExists, QString notFound,
                                QString failedPrefix, QString doneWord, qsizetype detailLength, bool scopeHint)
{
    if (!isValidSlug(slug))
        co_return failedPrefix + QStringLiteral("ungültiger Repo-Name");
    const std::optional<QString> gh = ghPath(ghExists);
    if (!gh)
        co_return notFound;
    QString detail = QStringLiteral("?");
    try {
        QStringList arguments;
        arguments << QStringLiteral("repo") << verb << slug << QStringLiteral("--yes");
        const Subprocess::Result result = co_await Subprocess::run(*gh, arguments, std::nullopt, kGhTimeoutSeconds);
        if (result.status == 0)
            co_return QStringLiteral("GitHub-Repo ") + slug + QLatin1Char(' ') + doneWord;
        detail = Text::graphemePrefix(result.stderr, detailLength);
    } catch (const Subprocess::LaunchError &) {
        detail = QStringLiteral("?");
    }
    if (scopeHint && (detail.contains(QLatin1String("403")) || detail.contains(QLatin1String("admin rights"))))
        detail += deleteScopeHint();
    co_return failedPrefix + detail;
}

} // namespace

QString rawValue(RepoOrigin origin)
{
    switch (origin) {
    case RepoOrigin::ownPersonal:
        return QStringLiteral("ownPersonal");
    case RepoOrigin::ownOrg:
        return QStringLiteral("ownOrg");
    case RepoOrigin::foreign:
        return QStringLiteral("foreign");
    case RepoOrigin::local:
        return QStringLiteral("local");
    }
    return QString();
}

std::optional<RepoOrigin> repoOrigin(const QString &raw)
{
    for (const RepoOrigin origin : {RepoOrigin::ownPersonal, RepoOrigin::ownOrg, RepoOrigin::foreign, RepoOrigin::local}) {
        if (raw == rawValue(origin))
            return origin;
    }
    return std::nullopt;
}

namespace {

// Whether the host part of a remote (user info and port still on it) names
// GitHub itself: "github.com" or "www.github.com" in any letter case.
bool isGitHubHost(QStringView authority)
{
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    QStringView host = at >= 0 ? authority.sliced(at + 1) : authority;
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QStringView port = host.sliced(colon + 1);
        for (const QChar c : port) {
            if (c < u'0' || c > u'9')
                return false;
        }
        host = host.first(colon);
    }
    return host.compare(QLatin1String("github.com"), Qt::CaseInsensitive) == 0
           || host.compare(QLatin1String("www.github.com"), Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<QString> repoSlug(const QString &url)
{
    QString text = Text::trimmed(url);
    if (text.endsWith(QLatin1String(".git")))
        text.chop(4);
    // Only the host decides, never where "github.com" stands in the text: an
    // address of another host may carry it in its path or query.
    QStringView path;
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        const QStringView scheme = QStringView(text).first(schemeEnd);
        if (scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
            && scheme.compare(QLatin1String("ssh"), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        const QStringView rest = QStringView(text).sliced(schemeEnd + 3);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0 || !isGitHubHost(rest.first(slash)))
            return std::nullopt;
        path = rest.sliced(slash + 1);
    } else {
        // The scp form: [user@]host:owner/name, no "/" before the colon.
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return std::nullopt;
        const QStringView authority = QStringView(text).first(colon);
        if (authority.contains(QLatin1Char('/')) || !isGitHubHost(authority))
            return std::nullopt;
        path = QStringView(text).sliced(colon + 1);
    }
    if (path.contains(QLatin1Char('?')) || path.contains(QLatin1Char('#')))
        return std::nullopt;
    const QStringList pieces = path.toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    return pieces.join(QLatin1Char('/'));
}

std::optional<QString> remoteOwner(const QString &url)
{
    const std::optional<QString> slug = repoSlug(url);
    if (!slug)
        return std::nullopt;
    return slug->split(QLatin1Char('/')).first();
}

RepoOrigin classify(const std::optional<QString> &owner, const QString &username, const QStringList &orgs)
{
    if (!owner)
        return RepoOrigin::local;
    const QString lowered = owner->toLower();
    if (!username.isEmpty() && username.toLower() == lowered)
        return RepoOrigin::ownPersonal;
    for (const QString &org : orgs) {
        if (org.toLower() == lowered)
            return RepoOrigin::ownOrg;
    }
    return RepoOrigin::foreign;
}

bool isValidOwner(const QString &owner)
{
    if (owner.isEmpty() || owner.size() > 39)
        return false;
    if (owner.startsWith(QLatin1Char('-')) || owner.endsWith(QLatin1Char('-')) || owner.contains(QLatin1String("--")))
        return false;
    for (const QChar c : owner) {
        if (!isAsciiAlnum(c) && c != u'-')
            return false;
    }
    return true;
}

bool isValidRepoName(const QString &name)
{
    if (name.isEmpty() || name.size() > 100 || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (!isAsciiAlnum(c) && c != u'.' && c != u'-' && c != u'_')
            return false;
    }
    return true;
}

bool isValidSlug(const QString &slug)
{
    const QStringList parts = slug.split(QLatin1Char('/'));
    return parts.size() == 2 && isValidOwner(parts.at(0)) && isValidRepoName(parts.at(1));
}

std::optional<QString> ghPath(const ToolLocator::ExistsFn &exists)
{
    return ToolLocator::locate({QStringLiteral("/opt/homebrew/bin/gh"), QStringLiteral("/usr/local/bin/gh")},
                               QStringLiteral("gh"), exists);
}

QString deleteScopeHint()
{
    return QStringLiteral(" — dem gh-Token fehlt der delete_repo-Scope: `gh auth refresh -s delete_repo`");
}

QCoro::Task<Outcome> archive(QString projectPath, QString projectName, std::optional<QString> githubUrl,
                             ToolLocator::ExistsFn ghExists)
{
    QStringList lines;
    if (githubUrl) {
        if (const std::optional<QString> slug = repoSlug(*githubUrl)) {
            lines << co_await githubStep(QStringLiteral("archive"), *slug, ghExists,
                                         QStringLiteral("⚠️ gh CLI nicht gefunden — GitHub-Repo nicht archiviert"),
                                         QStringLiteral("⚠️ GitHub-Archivierung fehlgeschlagen: "),
                                         QStringLiteral("archiviert"), 80, false);
        }
    }

    const QString failed = QStringLiteral("Verschieben fehlgeschlagen: ");
    if (projectPath.isEmpty() || !QDir::isAbsolutePath(projectPath))
        co_return Outcome{false, failed + describe(EINVAL)};
    const QFileInfo folder(QDir::cleanPath(projectPath));
    const QString archiveFolder = QDir(folder.absolutePath()).filePath(QStringLiteral("_Archive"));
    // A failure here shows up as the move's failure below.
    QDir().mkpath(archiveFolder);

    // The destination's name must stay one entry of the archive folder; a
    // project name that is not falls back to the folder's own name.
    QString name = isSafeComponent(projectName) ? projectName : folder.fileName();
    if (!isSafeComponent(name))
        co_return Outcome{false, failed + describe(EINVAL)};
    // The plain name, else the dated one, else the next free dated one
    // ("-2", "-3", ...): archiving the same name again on one day works.
    QString destination = QDir(archiveFolder).filePath(name);
    if (existsNoFollow(destination)) {
        const QString dated = QDir(archiveFolder).filePath(name + QLatin1Char('-') + archiveStamp());
        destination = dated;
        for (int next = 2; existsNoFollow(destination) && next <= kMaxArchiveNumber; ++next)
            destination = dated + QLatin1Char('-') + QString::number(next);
    }

    if (const std::optional<QString> error = moveFolder(folder.filePath(), destination))
        co_return Outcome{false, failed + *error};
    lines << QStringLiteral("Verzeichnis → ") + destination;
    co_return Outcome{true, lines.join(kLineSeparator)};
}

QCoro::Task<Outcome> deleteProject(QString projectPath, std::optional<QString> githubUrl, ToolLocator::ExistsFn ghExists)
{
    QStringList lines;
    if (githubUrl) {
        if (const std::optional<QString> slug = repoSlug(*githubUrl)) {
            lines << co_await githubStep(QStringLiteral("delete"), *slug, ghExists,
                                         QStringLiteral("⚠️ gh CLI nicht gefunden — GitHub-Repo nicht gelöscht"),
                                         QStringLiteral("⚠️ GitHub-Löschung fehlgeschlagen: "),
                                         QStringLiteral("gelöscht"), 200, true);
        }
    }
    if (const std::optional<QString> error = removeFolder(projectPath))
        co_return Outcome{false, QStringLiteral("Löschen fehlgeschlagen: ") + *error};
    lines << QStringLiteral("Verzeichnis gelöscht");
    co_return Outcome{true, lines.join(kLineSeparator)};
}

std::optional<QString> moveFolder(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // File systems without RENAME_NOREPLACE: check, then a plain rename.
        if (existsNoFollow(to))
            return describe(EEXIST);
        if (::rename(source.constData(), target.constData()) == 0)
            return std::nullopt;
        error = errno;
    }
    if (error != EXDEV)
        return describe(error);

    // Across file systems: copy, then remove the source. The source must be
    // one that may be removed at all.
    if (const int refused = refusal(from))
        return describe(refused);
    if (existsNoFollow(to))
        return describe(EEXIST);
    std::error_code code;
    std::filesystem::copy(std::filesystem::path(source.toStdString()), std::filesystem::path(target.toStdString()),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, code);
    if (code) {
        removeTree(to);
        return QString::fromStdString(code.message());
    }
    // The copy is complete; should removing the source fail, both stay and
    // nothing is lost.
    if (const int removed = removeTree(from))
        return describe(removed);
    return std::nullopt;
}

std::optional<QString> removeFolder(const QString &path)
{
    if (const int refused = refusal(path))
        return describe(refused);
    const QString clean = QDir::cleanPath(path);
    const QByteArray bytes = QFile::encodeName(clean);
    struct stat st {};
    if (::lstat(bytes.constData(), &st) != 0)
        return describe(errno);
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (::stat(bytes.constData(), &target) != 0 || !S_ISDIR(target.st_mode))
            return describe(ENOTDIR);
        return ::unlink(bytes.constData()) == 0 ? std::nullopt : std::optional<QString>(describe(errno));
    }
    if (!S_ISDIR(st.st_mode))
        return describe(ENOTDIR);
    if (const int error = removeTree(clean))
        return describe(error);
    return std::nullopt;
}

} // namespace tolvar::ProjectLifecycle
