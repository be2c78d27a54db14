// The user's own actions on one project: rating, retiring, archiving,
// deleting and its landing page. The marks go into the record through the
// scanner; archive and delete are ProjectLifecycle's. Afterwards the store
// reloads what changed.

#include "Services/Store/TolvarStore.h"

#include <QPointer>

#include <QCoroTimer>

#include <algorithm>
#include <chrono>

#include "Services/Core/TolvarLogger.h"
#include "Services/GitHub/ProjectLifecycle.h"

namespace tolvar {

namespace {

// Record writes that fail are not reported: the views show the record as it
// is read back from disk.
QCoro::Task<> ignoringFailure(QCoro::Task<> write)
{
    try {
        co_await std::move(write);
    } catch (const std::exception &) {
    }
}

// The status lines; the pieces follow each other with nothing between them.
QString archivingText(const QString &name)
{
    return QStringLiteral("📦 Archiviere ") + name + QStringLiteral("…");
}

QString deletingText(const QString &name)
{
    return QStringLiteral("🗑 Lösche ") + name + QStringLiteral("…");
}

QString doneText(const QString &name, bool deleting, const QString &message)
{
    return deleting ? QStringLiteral("🗑 ") + name + QStringLiteral(" gelöscht — ") + message
                    : QStringLiteral("📦 ") + name + QStringLiteral(" archiviert — ") + message;
}

QString failedText(const QString &message)
{
    return QStringLiteral("⚠️ ") + message;
}

// Put before the outcome's own lines when the origin belongs to someone else.
QString foreignRepositoryText(const QString &slug, bool deleting)
{
    return QStringLiteral("⚠️ GitHub-Repo ") + slug + QStringLiteral(" gehört nicht zu deinem Konto — nicht ")
           + (deleting ? QStringLiteral("gelöscht") : QStringLiteral("archiviert"));
}

} // namespace

const TolvarStore::Project *TolvarStore::discovered(const QUuid &id) const
{
    const auto found = std::find_if(m_discoveredProjects.cbegin(), m_discoveredProjects.cend(),
                                    [&id](const Project &project) { return project.id == id; });
    return found == m_discoveredProjects.cend() ? nullptr : &*found;
}

const TolvarStore::FolderCache *TolvarStore::cached(const QUuid &id) const
{
    const auto found = std::find_if(m_cachedFolders.cbegin(), m_cachedFolders.cend(),
                                    [&id](const FolderCache &entry) { return entry.id == id; });
    return found == m_cachedFolders.cend() ? nullptr : &*found;
}

QCoro::Task<> TolvarStore::reloadAfter(Project project, QCoro::Task<> write)
{
    passStarted();
    QPointer<TolvarStore> self(this);
    co_await ignoringFailure(std::move(write));
    if (!self)
        co_return;
    refreshOne(project);
    passEnded();
}

void TolvarStore::setFavorite(const QUuid &id, qint64 value)
{
    const Project *project = discovered(id);
    if (!project)
        return;
    std::optional<qint64> rating = value;
    const FolderCache *entry = cached(id);
    if (entry && entry->data && entry->data->favorite == value)
        rating.reset();
    reloadAfter(*project, m_scanner->setFavorite(*project, rating));
}

void TolvarStore::toggleRetired(const QUuid &id)
{
    const Project *project = discovered(id);
    if (!project)
        return;
    const FolderCache *entry = cached(id);
    const bool retired = !(entry && entry->data && entry->data->retired.value_or(false));
    reloadAfter(*project, m_scanner->setRetired(*project, retired));
}

void TolvarStore::setLandingUrl(const QUuid &id, const QString &url)
{
    const Project *project = discovered(id);
    if (!project)
        return;
    // Handed on as given, without any check of the address.
    const std::optional<QString> stored = url.isEmpty() ? std::nullopt : std::optional<QString>(url);
    reloadAfter(*project, m_scanner->setLandingUrl(*project, stored));
}

void TolvarStore::archiveProject(const QUuid &id)
{
    const Project *project = discovered(id);
    if (!project)
        return;
    setStatusMessage(archivingText(project->name));
    runArchive(*project, false);
}

void TolvarStore::deleteProject(const QUuid &id)
{
    const Project *project = discovered(id);
    if (!project)
        return;
    setStatusMessage(deletingText(project->name));
    runArchive(*project, true);
}

QCoro::Task<> TolvarStore::runArchive(Project project, bool deleting)
{
    passStarted();
    QPointer<TolvarStore> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;

    // Marked first, so a project whose folder cannot be moved stays in
    // place, retired.
    if (!deleting) {
        co_await ignoringFailure(m_scanner->setRetired(project, true));
        if (!self)
            co_return;
    }

    // The remote step acts on the repository that git names as origin right
    // now, never on an address stored in the record (a cloned repository can
    // carry any record), and only on a repository of the user's own account
    // or organisations.
    const std::optional<QString> origin = co_await ProjectScanner::originWebUrl(project.path);
    if (!self)
        co_return;
    std::optional<QString> remote;
    std::optional<QString> refusal;
    if (origin) {
        if (const std::optional<QString> slug = ProjectLifecycle::repoSlug(*origin)) {
            const ProjectLifecycle::RepoOrigin kind = ProjectLifecycle::classify(
                ProjectLifecycle::remoteOwner(*origin), m_config.githubUsername, m_config.githubOrgs);
            if (kind == ProjectLifecycle::RepoOrigin::ownPersonal || kind == ProjectLifecycle::RepoOrigin::ownOrg)
                remote = origin;
            else
                refusal = foreignRepositoryText(*slug, deleting);
        } else if (origin->contains(QLatin1String("github.com"), Qt::CaseInsensitive)) {
            // Another host that only names GitHub in its path or query: not
            // a GitHub repository at all, so nothing is done there.
            refusal = foreignRepositoryText(*origin, deleting);
        }
    }

    ProjectLifecycle::Outcome outcome;
    if (deleting) {
        QCoro::Task<ProjectLifecycle::Outcome> removing = ProjectLifecycle::deleteProject(project.path, remote);
        outcome = co_await std::move(removing);
    } else {
        QCoro::Task<ProjectLifecycle::Outcome> moving = ProjectLifecycle::archive(project.path, project.name, remote);
        outcome = co_await std::move(moving);
    }
    if (!self)
        co_return;
    if (refusal)
        outcome.message = *refusal + QStringLiteral(" · ") + outcome.message;

    const QString verb = deleting ? QStringLiteral("delete") : QStringLiteral("archive");
    if (outcome.success) {
        setStatusMessage(doneText(project.name, deleting, outcome.message));
        TolvarLogger::info((deleting ? QStringLiteral("deleted ") : QStringLiteral("archived ")) + project.name
                           + QStringLiteral(": ") + outcome.message);
    } else {
        setStatusMessage(failedText(outcome.message));
        TolvarLogger::error(verb + QLatin1Char(' ') + project.name + QStringLiteral(": ") + outcome.message);
    }
    rediscoverProjects();
    refreshCache();
    passEnded();
}

} // namespace tolvar
