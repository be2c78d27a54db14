// The user's GitHub repositories as the store sees them: the inventory of
// the user's and the organisations' repositories, which of them have no
// local project, the repository of a local project, and the three remote
// actions (clone into a watch folder, archive, delete) through `gh`.
//
// The tasks below are captureless lambdas inside the member functions: they
// keep the store's private bookkeeping (passStarted()/passEnded(), the
// compared writes) within reach without more members, and their parameters
// are copied into the coroutine frame like those of any coroutine.

#include "Services/Store/TolvarStore.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "Models/Text.h"
#include "Services/Core/Subprocess.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/GitHub/ProjectLifecycle.h"
#include "Services/Store/ComebackRanking.h"

namespace tolvar {

namespace {

// An unforced reload waits until the inventory is this old.
constexpr qint64 kInventoryMaxAgeSeconds = 3600;
constexpr int kCloneTimeoutSeconds = 300;
constexpr int kArchiveTimeoutSeconds = 60;
constexpr int kDeleteTimeoutSeconds = 60;
// How much of gh's standard error a failure line keeps.
constexpr qsizetype kCloneErrorLength = 60;
constexpr qsizetype kArchiveErrorLength = 60;
constexpr qsizetype kDeleteErrorLength = 120;

// -- status lines; the pieces follow each other with nothing between them --

QString ghMissingText()
{
    return QStringLiteral("⚠️ gh CLI nicht gefunden");
}

QString noFreeFolderText()
{
    return QStringLiteral("⚠️ Kein freier Watch-Folder zum Klonen");
}

QString cloningText(const QString &slug)
{
    return QStringLiteral("⬇️ Klone ") + slug + QStringLiteral("…");
}

QString clonedText(const QString &slug, const QString &folder)
{
    return QStringLiteral("✅ ") + slug + QStringLiteral(" geklont nach ") + folder;
}

QString cloneFailedText(const QString &detail)
{
    return QStringLiteral("⚠️ Klonen fehlgeschlagen: ") + detail;
}

QString archivingText(const QString &slug)
{
    return QStringLiteral("📦 Archiviere ") + slug + QStringLiteral("…");
}

QString archivedText(const QString &slug)
{
    return QStringLiteral("📦 ") + slug + QStringLiteral(" archiviert");
}

QString deletingText(const QString &slug)
{
    return QStringLiteral("🗑 Lösche ") + slug + QStringLiteral("…");
}

QString deletedText(const QString &slug)
{
    return QStringLiteral("🗑 ") + slug + QStringLiteral(" gelöscht");
}

QString failedText(const QString &detail)
{
    return QStringLiteral("⚠️ ") + detail;
}

// Appended to a failed deletion that looks like a token without the scope.
QString deleteScopeHint()
{
    return QStringLiteral(" — fehlender delete_repo-Scope: `gh auth refresh -s delete_repo`");
}

// A slug that breaks GitHub's naming rules never reaches gh: it could turn
// into an option or, for a clone, into a path outside the watch folder.
QString invalidSlugDetail()
{
    return QStringLiteral("ungültiger Repo-Name");
}

QString invalidSlugText()
{
    return QStringLiteral("⚠️ Ungültiger Repo-Name");
}

QString cloneTargetTakenDetail(const QString &name, const QString &folder)
{
    return QStringLiteral("„") + name + QStringLiteral("“ gibt es in ") + folder + QStringLiteral(" schon");
}

// -- helpers ------------------------------------------------------------------

// An entry of that name, whatever it is; a dangling link counts too.
bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The first enabled watch folder that is not itself a project.
std::optional<QString> freeWatchFolder(const QList<WatchFolder> &folders)
{
    for (const WatchFolder &folder : folders) {
        if (folder.enabled && !entryExists(QDir(folder.path).filePath(QStringLiteral(".git"))))
            return folder.path;
    }
    return std::nullopt;
}

// The common start of the three actions: where gh lives, when it is found
// and the slug is a valid one; otherwise the status line says why.
std::optional<QString> remoteActionTool(TolvarStore &store, const QString &slug, const QString &invalidLine)
{
    const std::optional<QString> gh = ProjectLifecycle::ghPath();
    if (!gh) {
        store.setStatusMessage(ghMissingText());
        return std::nullopt;
    }
    if (!ProjectLifecycle::isValidSlug(slug)) {
        store.setStatusMessage(invalidLine);
        return std::nullopt;
    }
    return gh;
}

// Runs gh once. None on exit status 0; otherwise the first `length`
// characters of its standard error, or "?" when it did not start. A run
// ended at its time-out counts as failed.
QCoro::Task<std::optional<QString>> runGh(QString gh, QStringList arguments, std::optional<QString> cwd,
                                          int timeoutSeconds, qsizetype length)
{
    try {
        QCoro::Task<Subprocess::Result> running = Subprocess::run(gh, arguments, cwd, timeoutSeconds);
        const Subprocess::Result result = co_await std::move(running);
        if (result.status == 0)
            co_return std::nullopt;
        const QString detail = Text::graphemePrefix(result.stderr, length);
        co_return detail;
    } catch (const Subprocess::LaunchError &) {
    }
    const QString notStarted = QStringLiteral("?");
    co_return notStarted;
}

} // namespace

// -- the inventory --------------------------------------------------------------

void TolvarStore::refreshGitHubInventory(bool force)
{
    if (m_inventoryLoading)
        return;
    if (!force && m_inventoryDate
        && m_inventoryDate->msecsTo(m_env.clock->now()) < kInventoryMaxAgeSeconds * 1000)
        return;
    writeCompared(m_inventoryLoading, true, &TolvarStore::inventoryLoadingChanged);

    [](QPointer<TolvarStore> self, QString username, QStringList orgs) -> QCoro::Task<> {
        self->passStarted();
        QList<GitHubRepo> repos;
        try {
            QCoro::Task<QList<GitHubRepo>> listing = GitHubInventory::fetch(username, orgs);
            repos = co_await std::move(listing);
        } catch (const std::exception &) {
            // The listing reports its own failures; whatever else escapes
            // it leaves the inventory as it was.
        }
        if (!self)
            co_return;
        if (!repos.isEmpty()) {
            const qsizetype count = repos.size();
            self->m_inventoryMatches.clear();
            self->writeCompared(self->m_githubInventory, std::move(repos), &TolvarStore::githubInventoryChanged);
            self->writeCompared(self->m_inventoryDate, std::optional<QDateTime>(self->m_env.clock->now()),
                                &TolvarStore::inventoryDateChanged);
            TolvarLogger::info(QStringLiteral("GitHub inventory: ") + QString::number(count) + QStringLiteral(" repos"));
        }
        self->writeCompared(self->m_inventoryLoading, false, &TolvarStore::inventoryLoadingChanged);
        self->passEnded();
    }(QPointer<TolvarStore>(this), m_config.githubUsername, m_config.githubOrgs);
}

QList<GitHubRepo> TolvarStore::remoteOnlyRepos() const
{
    QList<GitHubInventory::LocalProject> locals;
    locals.reserve(m_cachedFolders.size());
    for (const FolderCache &folder : m_cachedFolders) {
        GitHubInventory::LocalProject local;
        local.name = folder.displayName;
        if (folder.data)
            local.githubUrl = folder.data->git.githubUrl;
        locals.append(local);
    }
    return GitHubInventory::remoteOnly(m_githubInventory, locals);
}

std::optional<GitHubRepo> TolvarStore::inventoryMatch(const PriorityProject &project) const
{
    // The marker keeps "no address" apart from an empty one.
    const QString key = (project.githubUrl ? QStringLiteral("u") + *project.githubUrl : QStringLiteral("-"))
                        + QChar(u'\0') + project.name;
    if (const auto found = m_inventoryMatches.constFind(key); found != m_inventoryMatches.constEnd())
        return *found;
    // Renamed or removed projects leave their answers behind; a bound keeps
    // that from growing without end between two inventory loads.
    if (m_inventoryMatches.size() >= 8192)
        m_inventoryMatches.clear();
    const std::optional<GitHubRepo> match = findInventoryMatch(project);
    m_inventoryMatches.insert(key, match);
    return match;
}

std::optional<GitHubRepo> TolvarStore::findInventoryMatch(const PriorityProject &project) const
{
    if (project.githubUrl) {
        if (const std::optional<QString> slug = ProjectLifecycle::repoSlug(*project.githubUrl)) {
            for (const GitHubRepo &repo : m_githubInventory) {
                if (repo.slug.compare(*slug, Qt::CaseInsensitive) == 0)
                    return repo;
            }
        }
    }
    // A fork of someone else's repository, or no address at all: the
    // user's repository of the same name.
    for (const GitHubRepo &repo : m_githubInventory) {
        if (repo.name.compare(project.name, Qt::CaseInsensitive) == 0)
            return repo;
    }
    return std::nullopt;
}

// -- remote actions ---------------------------------------------------------------

void TolvarStore::cloneRemote(const QString &slug)
{
    const std::optional<QString> gh = remoteActionTool(*this, slug, cloneFailedText(invalidSlugDetail()));
    if (!gh)
        return;
    const std::optional<QString> folder = freeWatchFolder(m_config.watchedFolders);
    if (!folder) {
        setStatusMessage(noFreeFolderText());
        return;
    }
    // gh puts the clone into a subfolder named after the repository; a valid
    // name is one plain path component. Whatever already sits there stays
    // untouched.
    const QString name = slug.section(QLatin1Char('/'), 1, 1);
    if (entryExists(QDir(*folder).filePath(name))) {
        setStatusMessage(cloneFailedText(cloneTargetTakenDetail(name, *folder)));
        return;
    }
    setStatusMessage(cloningText(slug));

    [](QPointer<TolvarStore> self, QString gh, QString slug, QString folder) -> QCoro::Task<> {
        self->passStarted();
        QStringList arguments;
        arguments << QStringLiteral("repo") << QStringLiteral("clone") << slug << QStringLiteral("--")
                  << QStringLiteral("--quiet");
        QCoro::Task<std::optional<QString>> running =
            runGh(gh, arguments, folder, kCloneTimeoutSeconds, kCloneErrorLength);
        const std::optional<QString> failure = co_await std::move(running);
        if (!self)
            co_return;
        if (failure) {
            self->setStatusMessage(cloneFailedText(*failure));
        } else {
            self->setStatusMessage(clonedText(slug, folder));
            self->rediscoverProjects();
            QCoro::Task<> reloading = self->reloadCache();
            co_await std::move(reloading);
            if (!self)
                co_return;
        }
        self->passEnded();
    }(QPointer<TolvarStore>(this), *gh, slug, *folder);
}

void TolvarStore::archiveRemote(const QString &slug)
{
    const std::optional<QString> gh = remoteActionTool(*this, slug, invalidSlugText());
    if (!gh)
        return;
    setStatusMessage(archivingText(slug));

    [](QPointer<TolvarStore> self, QString gh, QString slug) -> QCoro::Task<> {
        self->passStarted();
        QStringList arguments;
        arguments << QStringLiteral("repo") << QStringLiteral("archive") << slug << QStringLiteral("--yes");
        QCoro::Task<std::optional<QString>> running =
            runGh(gh, arguments, std::nullopt, kArchiveTimeoutSeconds, kArchiveErrorLength);
        const std::optional<QString> failure = co_await std::move(running);
        if (!self)
            co_return;
        if (failure) {
            self->setStatusMessage(failedText(*failure));
        } else {
            self->setStatusMessage(archivedText(slug));
            self->refreshGitHubInventory(true);
        }
        self->passEnded();
    }(QPointer<TolvarStore>(this), *gh, slug);
}

void TolvarStore::deleteRemote(const QString &slug)
{
    const std::optional<QString> gh = remoteActionTool(*this, slug, invalidSlugText());
    if (!gh)
        return;
    setStatusMessage(deletingText(slug));

    [](QPointer<TolvarStore> self, QString gh, QString slug) -> QCoro::Task<> {
        self->passStarted();
        QStringList arguments;
        arguments << QStringLiteral("repo") << QStringLiteral("delete") << slug << QStringLiteral("--yes");
        QCoro::Task<std::optional<QString>> running =
            runGh(gh, arguments, std::nullopt, kDeleteTimeoutSeconds, kDeleteErrorLength);
        const std::optional<QString> failure = co_await std::move(running);
        if (!self)
            co_return;
        if (failure) {
            QString detail = *failure;
            if (detail.contains(QLatin1String("403")) || detail.contains(QLatin1String("admin rights")))
                detail += deleteScopeHint();
            self->setStatusMessage(failedText(detail));
        } else {
            self->setStatusMessage(deletedText(slug));
            self->refreshGitHubInventory(true);
        }
        self->passEnded();
    }(QPointer<TolvarStore>(this), *gh, slug);
}

} // namespace tolvar
