// The deep analysis: the agent's full re-entry report (vision, architecture,
// roadmap, open threads and the scores) for one project, and the batches
// that run it over many projects, three at a time.

#include "Services/Store/TolvarStore.h"

#include <QCoreApplication>
#include <QPointer>

#include <QCoroTimer>

#include <chrono>
#include <functional>

#include "Models/Json.h"
#include "Models/ReportOperations.h"
#include "Services/Agents/ACPBridge.h"
#include "Services/Agents/AIProvider.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Store/StoreTexts.h"

namespace tolvar {

namespace {

// Deep analyses of one batch in flight at once.
constexpr int kDeepAnalyses = 3;

template<typename List>
bool hasItems(const std::optional<List> &list)
{
    return list && !list->isEmpty();
}

// An answer that carries none of what a deep analysis is asked for. A
// present but empty list still counts as an answer.
bool isEmptyReport(const ReEntryReport &report)
{
    return !report.overallGemScore && !report.vision && !report.roadmap && !report.architecture && !report.threads
           && !report.dimensions;
}

// What makes an analysis deep rather than a score card: a roadmap, an
// architecture or open threads with at least one entry.
bool hasDeepFields(const ReEntryReport &report)
{
    return hasItems(report.roadmap) || hasItems(report.architecture) || hasItems(report.threads);
}

// A batch item whose store is gone.
QCoro::Task<bool> notAnalysed()
{
    co_return false;
}

} // namespace

// -- running marks and live lines ---------------------------------------------

void TolvarStore::insertDeepAnalyzing(const QUuid &id)
{
    m_deepAnalyzingIds.insert(id);
    Q_EMIT deepAnalyzingIdsChanged();
}

void TolvarStore::removeDeepAnalyzing(const QUuid &id)
{
    m_deepAnalyzingIds.remove(id);
    Q_EMIT deepAnalyzingIdsChanged();
}

void TolvarStore::setAcpProgress(const QUuid &id, std::optional<QString> line)
{
    if (line)
        m_acpProgress.insert(id, *line);
    else
        m_acpProgress.remove(id);
    Q_EMIT acpProgressChanged();
}

// -- one project ----------------------------------------------------------------

void TolvarStore::deepAnalyze(const QUuid &projectId, bool force)
{
    if (m_deepAnalyzingIds.contains(projectId))
        return;
    runDeepAnalyze(projectId, force);
}

QCoro::Task<bool> TolvarStore::runDeepAnalyze(QUuid projectId, bool force)
{
    passStarted();
    QPointer<TolvarStore> self(this);
    // The analysis begins on a later turn, after its entry point returned.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return false;

    std::optional<Project> found;
    for (const Project &candidate : std::as_const(m_discoveredProjects)) {
        if (candidate.id == projectId) {
            found = candidate;
            break;
        }
    }
    if (!found) {
        passEnded();
        co_return false;
    }
    const Project project = *found;

    if (!force) {
        const QList<Project> single{project};
        QCoro::Task<QList<Project>> filtering = staleProjects(single, ScanTier::Deep);
        const QList<Project> stale = co_await std::move(filtering);
        if (!self)
            co_return false;
        if (stale.isEmpty()) {
            setStatusMessage(StoreTexts::deepUpToDate(project.name));
            passEnded();
            co_return false;
        }
    }

    QCoro::Task<> setup = setupProvider();
    co_await std::move(setup);
    if (!self)
        co_return false;
    const std::shared_ptr<AIProvider> provider = m_aiProvider;
    if (!provider) {
        setStatusMessage(StoreTexts::noProvider());
        passEnded();
        co_return false;
    }

    setStatusMessage(StoreTexts::deepStarted(project.name));
    QCoro::Task<bool> analysing = deepOne(project, provider);
    const bool complete = co_await std::move(analysing);
    if (!self)
        co_return false;
    setStatusMessage(complete ? StoreTexts::deepComplete(project.name) : StoreTexts::deepIncomplete(project.name));
    passEnded();
    co_return complete;
}

QCoro::Task<bool> TolvarStore::deepOne(Project project, std::shared_ptr<AIProvider> provider)
{
    QPointer<TolvarStore> self(this);
    insertDeepAnalyzing(project.id);

    // A protocol bridge reports what its agent is doing. Each analysis hands
    // the bridge a hook of its own, so analyses running side by side on the
    // one bridge each show their own lines. Every line is set on a later
    // turn; a line that comes in after the analysis ended is dropped, so no
    // entry outlives its analysis.
    const std::shared_ptr<ACPBridge> bridge = std::dynamic_pointer_cast<ACPBridge>(provider);
    const auto running = std::make_shared<bool>(true);
    ACPBridge::ProgressHandler progress;
    if (bridge) {
        const QUuid id = project.id;
        progress = [self, running, id](QString line) {
            TolvarStore *store = self.data();
            if (!store)
                return;
            QMetaObject::invokeMethod(
                store,
                [self, running, id, line]() {
                    if (self && *running)
                        self->setAcpProgress(id, line);
                },
                Qt::QueuedConnection);
        };
    }

    bool complete = false;
    std::optional<QString> failure;
    try {
        QCoro::Task<TolvarData> refreshing = freshGitRecord(project);
        const TolvarData record = co_await std::move(refreshing);
        if (!self)
            co_return false;

        const QByteArray recordJson = json::encodeBytes(record);
        const QString model = modelFor(true);
        const std::optional<QString> promptTemplate = m_config.reentryPromptTemplate;
        QCoro::Task<ReEntryReport> asking = bridge
                                                ? bridge->analyze(recordJson, model, promptTemplate, true, progress)
                                                : provider->analyze(recordJson, model, promptTemplate, true);
        const ReEntryReport report = co_await std::move(asking);
        if (!self)
            co_return false;

        if (isEmptyReport(report)) {
            // Nothing to store: the stored analysis stays as it was.
            TolvarLogger::error(QStringLiteral("❌ deep ") + project.name
                                + QStringLiteral(": empty report from provider — existing analysis kept"));
        } else {
            // The new report replaces the stored one.
            QCoro::Task<> storing = storeScoreAndReport(project, report, false);
            co_await std::move(storing);
            if (!self)
                co_return false;
            complete = hasDeepFields(report);
            if (complete) {
                try {
                    QCoro::Task<> stamping = m_scanner->recordTier(ScanTier::Deep, project);
                    co_await std::move(stamping);
                } catch (const std::exception &) {
                }
                if (!self)
                    co_return false;
            }
            // Without deep content the deep stamp stays missing, so the
            // next unforced run asks again.
            TolvarLogger::info((complete ? QStringLiteral("✅") : QStringLiteral("⚠️")) + QStringLiteral(" deep ")
                               + project.name + QStringLiteral(": score=")
                               + QString::number(report.overallGemScore.value_or(0))
                               + QStringLiteral(" deepFields=")
                               + (complete ? QStringLiteral("true") : QStringLiteral("false")));
        }
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return false;

    if (failure) {
        complete = false;
        TolvarLogger::error(QStringLiteral("❌ deep ") + project.name + QStringLiteral(": ") + *failure);
        reportFailure(QStringLiteral("deep scan ") + project.name + QStringLiteral(": ") + *failure);
    }

    *running = false;
    removeDeepAnalyzing(project.id);
    setAcpProgress(project.id, std::nullopt);
    refreshOne(project);
    co_return complete;
}

// -- batches ----------------------------------------------------------------------

void TolvarStore::deepAnalyzeSelected(bool force)
{
    if (m_selectedProjectIds.isEmpty())
        return;
    QList<Project> projects;
    for (const Project &project : std::as_const(m_discoveredProjects)) {
        if (m_selectedProjectIds.contains(project.id))
            projects.append(project);
    }
    runDeepBatch(projects, force);
}

void TolvarStore::deepAnalyzeAboveThreshold(qint64 minGem, bool force)
{
    if (m_isScanning)
        return;
    QSet<QUuid> worthIt;
    for (const FolderCache &cached : std::as_const(m_cachedFolders)) {
        const std::optional<TolvarData> &data = cached.data;
        if (data && data->retired.value_or(false))
            continue;
        if (data && data->report && hasDeepFields(*data->report))
            continue;
        const std::optional<qint64> gem = cached.gemScore();
        if (gem ? *gem < minGem : minGem > 0)
            continue;
        worthIt.insert(cached.id);
    }
    QList<Project> projects;
    for (const Project &project : std::as_const(m_discoveredProjects)) {
        if (worthIt.contains(project.id))
            projects.append(project);
    }
    if (projects.isEmpty()) {
        setStatusMessage(StoreTexts::deepThresholdNothingLeft(minGem));
        return;
    }
    runDeepBatch(projects, force);
}

QCoro::Task<> TolvarStore::runDeepBatch(QList<Project> projects, bool force)
{
    // Not a scan pass: no scan state, no progress window, no cancelling.
    passStarted();
    QPointer<TolvarStore> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;

    QCoro::Task<> setup = setupProvider();
    co_await std::move(setup);
    if (!self)
        co_return;
    const std::shared_ptr<AIProvider> provider = m_aiProvider;
    if (!provider) {
        setStatusMessage(StoreTexts::noProvider());
        passEnded();
        co_return;
    }

    const int total = int(projects.size());
    QList<Project> chosen = projects;
    if (!force) {
        QCoro::Task<QList<Project>> filtering = staleProjects(projects, ScanTier::Deep);
        chosen = co_await std::move(filtering);
        if (!self)
            co_return;
    }
    const int count = int(chosen.size());
    if (count == 0) {
        setStatusMessage(StoreTexts::deepBatchAllFresh(total));
        passEnded();
        co_return;
    }
    const int fresh = total - count;
    setStatusMessage(fresh < 1 ? StoreTexts::deepBatchStarted(count)
                               : StoreTexts::deepBatchStartedSomeFresh(fresh, total, count));

    auto done = std::make_shared<int>(0);
    std::function<QCoro::Task<bool>(Project)> work = [self, provider](Project project) {
        if (!self)
            return notAnalysed();
        return self->deepOne(std::move(project), provider);
    };
    // Counted in finishing order, whatever the outcome.
    std::function<void(Project, bool)> counted = [self, done, count](Project, bool) {
        if (!self)
            return;
        ++*done;
        self->setStatusMessage(StoreTexts::deepBatchProgress(*done, count));
    };
    QCoro::Task<> group = Async::boundedGroup<Project, bool>(chosen, kDeepAnalyses, work, counted);
    co_await std::move(group);
    if (!self)
        co_return;
    setStatusMessage(StoreTexts::deepBatchFinished(count));
    passEnded();
}

} // namespace tolvar
