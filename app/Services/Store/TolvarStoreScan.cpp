// Scan control, the git scan and the staleness filter.

#include "Services/Store/TolvarStore.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <QCoroTimer>

#include <chrono>
#include <functional>

#include "Services/Core/TolvarLogger.h"
#include "Services/Store/HandBackQueue.h"
#include "Services/Store/StoreTexts.h"

namespace tolvar {

namespace {

// Projects of the git scan in flight at once, as for the fingerprints.
constexpr int kGitScans = 8;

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

struct TolvarStore::GitScanWrites {
    int pending = 0;
    std::shared_ptr<Async::Event> drained; // set when the last one is done
};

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

    // One look-up for the whole pass; every child starts git directly.
    const std::optional<QString> git = ProjectScanner::locateGit();
    if (git)
        TolvarLogger::info(QStringLiteral("git scan: ") + QString::number(projects.size())
                           + QStringLiteral(" projects with ") + *git);
    else
        TolvarLogger::warn(QStringLiteral("git scan: no git on the search path"));

    auto writes = std::make_shared<GitScanWrites>();
    std::function<QCoro::Task<std::optional<GitScanOutcome>>(Project)> readFirst = [self, git, job, writes](Project project) {
        return gitScanUnlessCancelled(self, std::move(project), git, job, true, writes);
    };
    std::function<QCoro::Task<std::optional<GitScanOutcome>>(Project)> read = [self, git, job, writes](Project project) {
        return gitScanUnlessCancelled(self, std::move(project), git, job, false, writes);
    };
    std::function<void(Project, std::optional<GitScanOutcome>)> collect =
        [self, job](Project project, std::optional<GitScanOutcome> outcome) {
            if (!outcome || outcome->handedToWriter || !self)
                return;
            self->gitScanProjectDone(job, project, outcome->failure);
        };
    if (!projects.isEmpty()) {
        // The first project runs on its own: a git that cannot be started
        // fails once before eight children start at once, and a scan
        // cancelled during it has touched no other project. Then eight
        // readings at a time, each project counted when its write is done.
        const QList<Project> first = projects.mid(0, 1);
        QCoro::Task<> opening = Async::boundedGroup<Project, std::optional<GitScanOutcome>>(first, 1, readFirst, collect);
        co_await std::move(opening);
        if (!self)
            co_return;
        const QList<Project> rest = projects.mid(1);
        QCoro::Task<> scanning = Async::boundedGroup<Project, std::optional<GitScanOutcome>>(rest, kGitScans, read, collect);
        co_await std::move(scanning);
        if (!self)
            co_return;
        if (writes->pending > 0) {
            writes->drained = std::make_shared<Async::Event>();
            const std::shared_ptr<Async::Event> drained = writes->drained;
            co_await drained->wait();
            if (!self)
                co_return;
        }
    }

    if (isCurrent(job)) {
        setStatusMessage(StoreTexts::gitScanFinished(m_scanCompleted, m_scanTotal));
        setIsScanning(false);
        setCurrentScanProject(std::nullopt);
        setScanTotal(0);
        QCoro::Task<> reloading = reloadCache();
        co_await std::move(reloading);
        if (!self)
            co_return;
        // A pass started during the reload keeps its window.
        if (isCurrent(job))
            m_env.scanProgress->close();
    }
    passEnded();
}

QCoro::Task<std::optional<TolvarStore::GitScanOutcome>>
TolvarStore::gitScanUnlessCancelled(QPointer<TolvarStore> store, Project project, std::optional<QString> git,
                                    ScanHandle job, bool writeHere, std::shared_ptr<GitScanWrites> writes)
{
    // Cancelling stops further projects from starting; those in flight run
    // to their end.
    if (!store || job->isCancelled())
        co_return std::nullopt;
    store->setCurrentScanProject(project.name);
    GitScanOutcome outcome;
    try {
        if (!git)
            throw ProjectScanner::ScanError::gitNotAvailable();
        QCoro::Task<ProjectScanner::GitScanReading> reading = store->m_scanner->readForScan(project.path, *git);
        const ProjectScanner::GitScanReading read = co_await std::move(reading);
        if (!store)
            co_return std::nullopt;
        if (writeHere) {
            QCoro::Task<TolvarData> storing = store->m_scanner->storeScan(project, read);
            co_await std::move(storing);
        } else {
            ++writes->pending;
            storeGitScan(store, project, read, job, writes);
            outcome.handedToWriter = true;
        }
    } catch (const std::exception &error) {
        outcome.failure = errorText(error);
    }
    co_return outcome;
}

QCoro::Task<> TolvarStore::storeGitScan(QPointer<TolvarStore> store, Project project,
                                       ProjectScanner::GitScanReading reading, ScanHandle job,
                                       std::shared_ptr<GitScanWrites> writes)
{
    // The queue outlives the store: a write that ends after the store went
    // still comes back here.
    const std::shared_ptr<HandBackQueue> handBacks = store->m_handBacks;
    std::optional<QString> failure;
    try {
        QCoro::Task<TolvarData> storing = store->m_scanner->storeScan(project, reading);
        co_await std::move(storing);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // Counted in a slice of its own when many writes end at once.
    co_await handBacks->turn();
    if (store)
        store->gitScanProjectDone(job, project, failure);
    if (--writes->pending == 0 && writes->drained)
        writes->drained->set();
}

void TolvarStore::gitScanProjectDone(const ScanHandle &job, const Project &project,
                                     const std::optional<QString> &failure)
{
    // A pass that a newer one has replaced finishes its record writes but
    // no longer touches the shared scan state.
    if (!isCurrent(job))
        return;
    if (failure) {
        setStatusMessage(StoreTexts::projectFailed(project.name, *failure));
        return;
    }
    setScanCompleted(m_scanCompleted + 1);
    // The record came back from its write: no file is read here.
    refreshOne(project);
    setStatusMessage(StoreTexts::gitScanProgress(m_scanCompleted, m_scanTotal));
}

QCoro::Task<QList<TolvarStore::Project>> TolvarStore::staleProjects(QList<Project> projects, ScanTier tier)
{
    if (projects.isEmpty())
        co_return QList<Project>();
    // Stamps not yet read would make every project look stale.
    if (!m_recordsLoaded) {
        QPointer<TolvarStore> self(this);
        QCoro::Task<> waiting = recordsReady();
        co_await std::move(waiting);
        if (!self)
            co_return QList<Project>();
    }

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
