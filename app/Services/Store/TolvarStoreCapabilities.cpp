// The knowledge scan: the agent names each project's reusable
// capabilities, they go into the record with the capability stamp, and the
// capability index is built anew at the end. One of the scan passes.

#include "Services/Store/TolvarStore.h"

#include <QPointer>

#include <QCoroTimer>

#include <chrono>
#include <functional>

#include "Services/Agents/AIProvider.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Store/StoreTexts.h"

namespace tolvar {

namespace {

// Projects asked at once.
constexpr int kCapabilityScans = 4;

// A group item whose pass was cancelled before its turn came, or whose
// store is gone.
QCoro::Task<bool> notStarted()
{
    co_return false;
}

} // namespace

void TolvarStore::capabilityScan(bool force)
{
    if (m_isScanning)
        return;
    setScanMode(ScanMode::Ai);
    auto job = Async::Job::make();
    setScanTask(job);
    // Marked at once: a second start before the task's first turn would
    // otherwise run a second scan beside this one.
    setIsScanning(true);
    runCapabilityScan(force, job);
}

QCoro::Task<> TolvarStore::runCapabilityScan(bool force, ScanHandle job)
{
    passStarted();
    QPointer<TolvarStore> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    // The projects as they are when the task runs.
    const QList<Project> projects = m_discoveredProjects;

    // A pass that a newer one has replaced finishes its record writes but
    // leaves the shared scan state to the newer pass.
    if (isCurrent(job))
        setIsScanning(true);

    QCoro::Task<> setup = setupProvider();
    co_await std::move(setup);
    if (!self)
        co_return;
    const std::shared_ptr<AIProvider> provider = m_aiProvider;
    if (!provider) {
        if (isCurrent(job))
            setStatusMessage(StoreTexts::noProvider());
        closeCapabilityScan(job);
        passEnded();
        co_return;
    }

    QList<Project> chosen = projects;
    if (!force) {
        QCoro::Task<QList<Project>> filtering = staleProjects(projects, ScanTier::Capability);
        chosen = co_await std::move(filtering);
        if (!self)
            co_return;
    }
    const int count = int(chosen.size());
    const int total = int(projects.size());
    const int fresh = total - count;
    if (count == 0) {
        if (isCurrent(job))
            setStatusMessage(StoreTexts::knowledgeNothingToScan());
        closeCapabilityScan(job);
        passEnded();
        co_return;
    }

    if (isCurrent(job)) {
        m_env.scanProgress->show(*this);
        setScanTotal(count);
        setScanCompleted(0);
        setStatusMessage(force || fresh < 1 ? StoreTexts::knowledgeScanStarted(count)
                                            : StoreTexts::knowledgeScanStartedSomeFresh(fresh, total, count));
    }
    const QString model = modelFor(false);
    TolvarLogger::info(QStringLiteral("Capability scan: ") + QString::number(count) + QLatin1Char('/')
                       + QString::number(total) + QStringLiteral(" to scan, model=") + model);

    auto done = std::make_shared<int>(0);
    std::function<QCoro::Task<bool>(Project)> work = [self, provider, model, job](Project project) {
        // Cancelling stops further projects from starting; those in flight
        // run to their end.
        if (!self || job->isCancelled())
            return notStarted();
        return self->scanOneCapability(std::move(project), provider, model, job);
    };
    std::function<void(Project, bool)> counted = [self, done, job, count](Project, bool started) {
        if (!self || !started)
            return;
        // Failed projects count as completed too.
        ++*done;
        if (self->isCurrent(job)) {
            self->setScanCompleted(self->m_scanCompleted + 1);
            self->setStatusMessage(StoreTexts::knowledgeScanProgress(self->m_scanCompleted, count));
        }
    };
    QCoro::Task<> group = Async::boundedGroup<Project, bool>(chosen, kCapabilityScans, work, counted);
    co_await std::move(group);
    if (!self)
        co_return;

    if (isCurrent(job))
        setStatusMessage(StoreTexts::knowledgeScanFinished(m_scanCompleted, count));
    TolvarLogger::info(QStringLiteral("Capability scan done: ") + QString::number(*done) + QLatin1Char('/')
                       + QString::number(count));
    closeCapabilityScan(job);
    passEnded();
}

QCoro::Task<bool> TolvarStore::scanOneCapability(Project project, std::shared_ptr<AIProvider> provider, QString model,
                                             ScanHandle job)
{
    QPointer<TolvarStore> self(this);
    if (isCurrent(job))
        setCurrentScanProject(project.name);

    std::optional<QString> failure;
    try {
        QCoro::Task<QList<Capability>> asking = provider->capabilities(project.path, model);
        const QList<Capability> found = co_await std::move(asking);
        if (!self)
            co_return false;
        // An empty answer keeps what the record holds.
        if (!found.isEmpty()) {
            QCoro::Task<> storing = m_scanner->updateCapabilities(project, found);
            co_await std::move(storing);
            if (!self)
                co_return false;
        }
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return false;
    if (failure) {
        // No stamp and no reload: the project stays as it was.
        TolvarLogger::error(QStringLiteral("capability scan ") + project.name + QStringLiteral(": ") + *failure);
        co_return true;
    }
    try {
        QCoro::Task<> stamping = m_scanner->recordTier(ScanTier::Capability, project);
        co_await std::move(stamping);
    } catch (const std::exception &) {
        // Without the stamp the next scan simply looks again.
    }
    if (!self)
        co_return false;
    refreshOne(project);
    co_return true;
}

void TolvarStore::closeCapabilityScan(const ScanHandle &job)
{
    if (isCurrent(job)) {
        setIsScanning(false);
        setCurrentScanProject(std::nullopt);
        setScanTotal(0);
        setScanCompleted(0);
    }
    // Also for a replaced pass: its record writes have landed.
    rebuildCapabilityIndex();
    if (isCurrent(job))
        m_env.scanProgress->close();
}

} // namespace tolvar
