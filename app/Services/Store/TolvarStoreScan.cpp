// Scan control, the git scan and the staleness filter.

#include "Services/Store/TolvarStore.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <QCoroTimer>

#include <chrono>
#include <functional>

#include "Services/Store/StoreTexts.h"

namespace tolvar {

namespace {

struct Freshness {
    QUuid id;
    bool fresh = false;
};

QCoro::Task<Freshness> freshnessOf(TolvarStore::Project project, std::optional<ScanStamp> stamp)
{
    const ProjectScanner::Fingerprint print = co_await ProjectScanner::fingerprint(project.path);
    co_return Freshness{project.id, ProjectScanner::isFresh(stamp, print)};
}

} // namespace

void TolvarStore::gitScanOnly()
{
    if (m_isScanning)
        return;
    setScanMode(ScanMode::Git);
    auto job = Async::Job::make();
    setScanTask(job);
    runGitScan(job);
    m_env.scanProgress->show(*this);
}

void TolvarStore::cancelScan()
{
    if (m_scanTask)
        m_scanTask->cancel();
    setIsScanning(false);
    setScanTotal(0);
    setScanCompleted(0);
    setStatusMessage(StoreTexts::scanCancelled());
}

QCoro::Task<> TolvarStore::runGitScan(ScanHandle job)
{
    passStarted();
    QPointer<TolvarStore> self(this);
    // Like any task the entry point starts, the pass begins on a later turn
    // of the event loop, after the entry point has returned.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;

    setIsScanning(true);
    setScanMode(ScanMode::Git);
    const QList<Project> projects = selectedProjects();
    setScanTotal(int(projects.size()));
    setScanCompleted(0);
    setStatusMessage(StoreTexts::gitScanStarted(m_scanTotal));

    for (const Project &project : projects) {
        if (job->isCancelled())
            break;
        setCurrentScanProject(project.name);
        std::optional<QString> failure;
        try {
            auto analysis = m_scanner->analyzeGit(project.path);
            TolvarData::GitSummary summary = co_await std::move(analysis);
            if (!self)
                co_return;
            auto persisting = m_scanner->persistGit(std::move(summary), project);
            co_await std::move(persisting);
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
        if (!self)
            co_return;
        // A pass that a newer one has replaced finishes its record writes
        // but no longer touches the shared scan state.
        const bool current = isCurrent(job);
        if (failure) {
            if (current)
                setStatusMessage(StoreTexts::projectFailed(project.name, *failure));
            continue;
        }
        try {
            auto stamping = m_scanner->recordTier(ScanTier::Git, project);
            co_await std::move(stamping);
        } catch (const std::exception &) {
            // A missing git stamp only means the next pass looks again.
        }
        if (!self)
            co_return;
        if (!isCurrent(job))
            continue;
        setScanCompleted(m_scanCompleted + 1);
        // Only this project's record changed: re-reading every record after
        // each project made a large portfolio's scan block the main thread
        // for most of its run. The closing steps still reload everything.
        refreshOne(project);
        setStatusMessage(StoreTexts::gitScanProgress(m_scanCompleted, m_scanTotal));
    }

    if (isCurrent(job)) {
        setStatusMessage(StoreTexts::gitScanFinished(m_scanCompleted, m_scanTotal));
        setIsScanning(false);
        setCurrentScanProject(std::nullopt);
        setScanTotal(0);
        refreshCache();
        m_env.scanProgress->close();
    }
    passEnded();
}

QCoro::Task<QList<TolvarStore::Project>> TolvarStore::staleProjects(QList<Project> projects, ScanTier tier)
{
    if (projects.isEmpty())
        co_return QList<Project>();

    QHash<QString, std::optional<ScanStamp>> stamps;
    for (const FolderCache &cached : std::as_const(m_cachedFolders)) {
        if (!stamps.contains(cached.path))
            stamps.insert(cached.path, cached.scanStamp(tier));
    }

    auto staleIds = std::make_shared<QSet<QUuid>>();
    std::function<QCoro::Task<Freshness>(Project)> work = [stamps](Project project) {
        return freshnessOf(project, stamps.value(project.path, std::nullopt));
    };
    std::function<void(Project, Freshness)> collect = [staleIds](Project, Freshness result) {
        if (!result.fresh)
            staleIds->insert(result.id);
    };
    auto group = Async::boundedGroup<Project, Freshness>(projects, 8, work, collect);
    co_await std::move(group);

    QList<Project> stale;
    for (const Project &project : std::as_const(projects)) {
        if (staleIds->contains(project.id))
            stale.append(project);
    }
    co_return stale;
}

} // namespace tolvar
