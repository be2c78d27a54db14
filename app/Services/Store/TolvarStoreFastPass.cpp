// The fast scoring pass and the entry points that start it: the agent's
// quick score card for every project that changed since its last scoring,
// stored in the record, then reminders of the best hidden gems.

#include "Services/Store/TolvarStore.h"

#include <QCoreApplication>
#include <QPointer>

#include <QCoroTimer>

#include <algorithm>
#include <chrono>
#include <functional>

#include "Models/Json.h"
#include "Models/ReportOperations.h"
#include "Models/Text.h"
#include "Services/Agents/AIProvider.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Store/GemReminder.h"
#include "Services/Store/HandBackQueue.h"
#include "Services/Store/StoreTexts.h"

namespace tolvar {

namespace {

// A score above this makes a project a gem.
constexpr qint64 kGemThreshold = 50;
// Scorings in flight at once.
constexpr int kFastScorings = 6;
// How much of an unreadable answer the failure text keeps.
constexpr int kAnswerExcerpt = 80;

// The fast pass's failures that no other service reports.
class FastPassError : public Error
{
public:
    static FastPassError unreadableAnswer(const QString &answer)
    {
        QString message = QStringLiteral("answer is not a score card");
        if (!answer.isEmpty())
            message += QStringLiteral(": ") + Text::graphemePrefix(answer, kAnswerExcerpt);
        return FastPassError(std::move(message));
    }

private:
    explicit FastPassError(QString message) : Error(std::move(message)) {}
};

// The bridges hand back an answer they could not read as a card holding
// only the raw text as its note, and an empty answer as an empty card.
// Storing either would erase the stored score and stamp the project fresh,
// so both are failed scorings. A card that is readable but merely lacks a
// score is neither.
bool isUnreadableAnswer(const ReEntryReport &card)
{
    ReEntryReport rest = card;
    rest.aiNote.reset();
    return rest == ReEntryReport{};
}

} // namespace

struct TolvarStore::FastWrites {
    int pending = 0;
    std::shared_ptr<Async::Event> drained; // set when the last one is done
    std::function<void(Project, std::optional<FastResult>)> done;
};

// -- entry points -------------------------------------------------------------

void TolvarStore::gitScan()
{
    if (m_isScanning)
        return;
    setScanMode(ScanMode::Git);
    auto job = Async::Job::make();
    setScanTask(job);
    runGitScanThenTriage(job);
    m_env.scanProgress->show(*this);
}

QCoro::Task<> TolvarStore::runGitScanThenTriage(ScanHandle job)
{
    passStarted();
    QPointer<TolvarStore> self(this);
    QCoro::Task<> scanning = runGitScan(job);
    co_await std::move(scanning);
    if (!self)
        co_return;
    // Also after a cancelled git scan: the triage is a pass of its own.
    autoTriageUnscored();
    passEnded();
}

void TolvarStore::aiScan(bool force)
{
    if (m_isScanning)
        return;
    setScanMode(ScanMode::Ai);
    auto job = Async::Job::make();
    setScanTask(job);
    runFastPass(selectedProjects(), force, true, job);
}

void TolvarStore::autoTriageUnscored()
{
    if (m_isScanning || m_discoveredProjects.isEmpty())
        return;
    setScanMode(ScanMode::Ai);
    auto job = Async::Job::make();
    setScanTask(job);
    runTriage(job);
}

QCoro::Task<> TolvarStore::runTriage(ScanHandle job)
{
    passStarted();
    QPointer<TolvarStore> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    // The projects as they are when the task runs, not when it was started.
    const QList<Project> projects = m_discoveredProjects;
    QCoro::Task<> pass = runFastPass(projects, false, true, job);
    co_await std::move(pass);
    if (!self)
        co_return;
    passEnded();
}

// -- the pass -------------------------------------------------------------------

QCoro::Task<> TolvarStore::runFastPass(QList<Project> projects, bool force, bool showProgress, ScanHandle job)
{
    passStarted();
    QPointer<TolvarStore> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;

    // A pass that a newer one has replaced finishes its scorings and record
    // writes but leaves the shared scan state to the newer pass.
    if (isCurrent(job)) {
        setIsScanning(true);
        setScanMode(ScanMode::Ai);
    }

    QCoro::Task<> setup = setupProvider();
    co_await std::move(setup);
    if (!self)
        co_return;
    const std::shared_ptr<AIProvider> provider = m_aiProvider;
    if (!provider) {
        if (isCurrent(job))
            setStatusMessage(StoreTexts::noProvider());
        QCoro::Task<> closing = closeFastPass(job);
        co_await std::move(closing);
        if (!self)
            co_return;
        passEnded();
        co_return;
    }

    QList<Project> stale = projects;
    if (!force) {
        QCoro::Task<QList<Project>> filtering = staleProjects(projects, ScanTier::Fast);
        stale = co_await std::move(filtering);
        if (!self)
            co_return;
    }
    const int total = int(projects.size());
    const int staleCount = int(stale.size());

    if (stale.isEmpty()) {
        if (isCurrent(job))
            setStatusMessage(StoreTexts::fastNothingStale(total));
        TolvarLogger::info(QStringLiteral("Fast scan: all ") + QString::number(total)
                           + QStringLiteral(" up-to-date, skipped"));
        QCoro::Task<> saving = saveLastScanDate();
        co_await std::move(saving);
        if (!self)
            co_return;
        QCoro::Task<> closing = closeFastPass(job);
        co_await std::move(closing);
        if (!self)
            co_return;
        passEnded();
        co_return;
    }

    if (isCurrent(job)) {
        if (showProgress)
            m_env.scanProgress->show(*this);
        setScanTotal(staleCount);
        setScanCompleted(0);
    }
    const QString model = modelFor(false);
    TolvarLogger::info(QStringLiteral("Fast AI scan: ") + QString::number(staleCount) + QLatin1Char('/')
                       + QString::number(total) + QStringLiteral(" stale, model=") + model
                       + QStringLiteral(", provider=") + m_config.aiProvider);
    const int fresh = total - staleCount;
    if (isCurrent(job)) {
        setStatusMessage(fresh < 1 ? StoreTexts::fastStartedAllStale(staleCount)
                                   : StoreTexts::fastStartedSomeFresh(fresh, total, staleCount));
    }

    struct Tally {
        int completed = 0;
        int scored = 0;
        int failed = 0;
        QList<FastResult> gems; // in finishing order
    };
    auto tally = std::make_shared<Tally>();

    // One look-up for the whole pass; every child starts git directly.
    const std::optional<QString> git = ProjectScanner::locateGit();
    auto writes = std::make_shared<FastWrites>();
    writes->done = [self, job, tally](Project project, std::optional<FastResult> result) {
        if (!result || result->handedToWriter || !self)
            return;
        ++tally->completed;
        if (result->ok) {
            ++tally->scored;
            if (result->score && *result->score > kGemThreshold)
                tally->gems.append(*result);
        } else {
            ++tally->failed;
        }
        if (self->isCurrent(job)) {
            self->setScanCompleted(self->m_scanCompleted + 1);
            self->setStatusMessage(StoreTexts::fastProgress(self->m_scanCompleted, self->m_scanTotal));
        }
        // The views show each new score as soon as it is stored; only this
        // project's record changed, and its writes handed it over.
        self->refreshOne(project);
    };
    std::function<QCoro::Task<std::optional<FastResult>>(Project)> work = [self, provider, model, git, job,
                                                                            writes](Project project) {
        return scoreUnlessCancelled(self, std::move(project), provider, model, git, job, writes);
    };
    std::function<void(Project, std::optional<FastResult>)> collect = writes->done;
    QCoro::Task<> group = Async::boundedGroup<Project, std::optional<FastResult>>(stale, kFastScorings, work, collect);
    co_await std::move(group);
    if (!self)
        co_return;
    if (writes->pending > 0) {
        writes->drained = std::make_shared<Async::Event>();
        const std::shared_ptr<Async::Event> drained = writes->drained;
        co_await drained->wait();
        if (!self)
            co_return;
    }

    QCoro::Task<> saving = saveLastScanDate();
    co_await std::move(saving);
    if (!self)
        co_return;
    const int completed = isCurrent(job) ? m_scanCompleted : tally->completed;
    TolvarLogger::info(QStringLiteral("Fast AI scan done: ") + QString::number(completed) + QLatin1Char('/')
                       + QString::number(tally->scored) + QStringLiteral(" scored/") + QString::number(tally->failed)
                       + QStringLiteral(" failed, ") + QString::number(tally->gems.size()) + QStringLiteral(" gems"));

    QCoro::Task<> reminding = postGemReminders(tally->gems);
    co_await std::move(reminding);
    if (!self)
        co_return;

    if (isCurrent(job)) {
        setStatusMessage(tally->scored < 1
                             ? StoreTexts::fastAllFailed(tally->failed)
                             : StoreTexts::fastFinished(tally->scored, m_scanTotal, int(tally->gems.size())));
    }
    QCoro::Task<> closing = closeFastPass(job);
    co_await std::move(closing);
    if (!self)
        co_return;
    passEnded();
}

QCoro::Task<std::optional<TolvarStore::FastResult>>
TolvarStore::scoreUnlessCancelled(QPointer<TolvarStore> store, Project project, std::shared_ptr<AIProvider> provider,
                                  QString model, std::optional<QString> git, ScanHandle job,
                                  std::shared_ptr<FastWrites> writes)
{
    // Cancelling stops further scorings from starting; those in flight
    // run to their end, their writes included.
    if (!store || job->isCancelled())
        co_return std::nullopt;
    QCoro::Task<FastResult> scoring = store->scanOneFast(std::move(project), std::move(provider), std::move(model),
                                                         std::move(git), job, std::move(writes));
    FastResult result = co_await std::move(scoring);
    co_return result;
}

QCoro::Task<TolvarStore::FastResult> TolvarStore::scanOneFast(Project project, std::shared_ptr<AIProvider> provider,
                                                              QString model, std::optional<QString> git,
                                                              ScanHandle job, std::shared_ptr<FastWrites> writes)
{
    QPointer<TolvarStore> self(this);
    // Each step below comes back from the pool or the agent; with six
    // scorings in flight their returns bunch up, so each waits its turn in
    // the queue, and one turn of the event loop runs only a few of them.
    // The queue outlives the store: a return after the store went still
    // comes back here.
    const std::shared_ptr<HandBackQueue> handBacks = m_handBacks;
    FastResult failed{project.name, std::nullopt, std::nullopt, project.path, false};
    if (isCurrent(job))
        setCurrentScanProject(project.name);

    // The git facts and the fingerprint of the stamp come from one set of
    // children. The record is written once: facts, score, card and stamp
    // together after the answer, or the facts alone when the scoring failed
    // after they were read. A change made while the agent runs is newer than
    // the stamp, so the next pass scores the project again.
    std::optional<ProjectScanner::GitScanReading> read;
    std::optional<QString> failure;
    try {
        if (!git)
            throw ProjectScanner::ScanError::gitNotAvailable();
        QCoro::Task<ProjectScanner::GitScanReading> reading = m_scanner->readForScan(project.path, *git);
        read = co_await std::move(reading);
        co_await handBacks->turn();
        if (!self)
            co_return failed;
        QCoro::Task<TolvarData> previewing = m_scanner->previewGit(project, read->summary);
        TolvarData record = co_await std::move(previewing);
        co_await handBacks->turn();
        if (!self)
            co_return failed;

        // A full record encodes in a millisecond or more; on the pool, where
        // the record is also let go, six scorings starting together do not
        // hold up the main thread.
        QFuture<QByteArray> encoding =
            Async::inBackground([record = std::move(record)]() { return json::encodeBytes(record); });
        const QByteArray recordJson = co_await encoding;
        co_await handBacks->turn();
        if (!self)
            co_return failed;
        const std::optional<QString> promptTemplate = m_config.reentryPromptTemplate;
        QCoro::Task<ReEntryReport> asking = provider->analyze(recordJson, model, promptTemplate, false);
        const ReEntryReport card = co_await std::move(asking);
        co_await handBacks->turn();
        if (!self)
            co_return failed;
        if (isUnreadableAnswer(card))
            throw FastPassError::unreadableAnswer(card.aiNote.value_or(QString()));

        // From here on a failure is the write's own, and the write runs
        // while the next project is scored.
        ++writes->pending;
        storeFastScore(self, project, *read, card, writes);
        FastResult handed = failed;
        handed.handedToWriter = true;
        co_return handed;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // A failure thrown on the way back from the pool or the agent is a
    // return like any other.
    co_await handBacks->turn();
    if (!self)
        co_return failed;
    if (read) {
        // The facts read for the failed scoring are still the newest.
        try {
            QCoro::Task<TolvarData> persisting = m_scanner->persistGit(read->summary, project);
            co_await std::move(persisting);
        } catch (const std::exception &) {
        }
        co_await handBacks->turn();
        if (!self)
            co_return failed;
    }
    TolvarLogger::error(QStringLiteral("❌ fast ") + project.name + QStringLiteral(": ") + *failure);
    reportFailure(QStringLiteral("fast scan ") + project.name + QStringLiteral(": ") + *failure);
    co_return failed;
}

QCoro::Task<> TolvarStore::storeFastScore(QPointer<TolvarStore> store, Project project,
                                         ProjectScanner::GitScanReading facts, ReEntryReport card,
                                         std::shared_ptr<FastWrites> writes)
{
    const std::shared_ptr<HandBackQueue> handBacks = store->m_handBacks;
    std::optional<FastResult> result;
    std::optional<QString> failure;
    try {
        QCoro::Task<TolvarData> storing =
            store->m_scanner->storeScored(project, facts, scoreOf(card), card, true, ScanTier::Fast);
        co_await std::move(storing);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    co_await handBacks->turn();
    if (store) {
        if (failure) {
            TolvarLogger::error(QStringLiteral("❌ fast ") + project.name + QStringLiteral(": ") + *failure);
            store->reportFailure(QStringLiteral("fast scan ") + project.name + QStringLiteral(": ") + *failure);
            result = FastResult{project.name, std::nullopt, std::nullopt, project.path, false};
        } else {
            TolvarLogger::info(QStringLiteral("✅ fast ") + project.name + QStringLiteral(": score=")
                               + QString::number(card.overallGemScore.value_or(0)));
            result = FastResult{project.name, card.overallGemScore, card.aiNote, project.path, true};
        }
        writes->done(project, result);
    }
    if (--writes->pending == 0 && writes->drained)
        writes->drained->set();
}

void TolvarStore::reportFailure(const QString &message)
{
    // Best effort and never in the pass's way: handed over on a later turn.
    std::shared_ptr<ErrorTracker> tracker = m_env.errorTracker;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [tracker, message]() { tracker->trackError(message, std::nullopt); },
        Qt::QueuedConnection);
}

QCoro::Task<> TolvarStore::postGemReminders(QList<FastResult> gems)
{
    // Stable: equal scores keep the order in which their scorings finished.
    std::stable_sort(gems.begin(), gems.end(),
                     [](const FastResult &a, const FastResult &b) { return a.score.value_or(0) > b.score.value_or(0); });
    // The cap is per pass; a hand-edited negative one posts nothing.
    const qsizetype cap = std::clamp<qint64>(m_config.maxNotificationsPerDay, 0, gems.size());
    std::shared_ptr<NotificationBackend> backend = m_env.notifications;
    for (qsizetype i = 0; i < cap; ++i) {
        const FastResult &gem = gems.at(i);
        try {
            QCoro::Task<> posting = backend->post(gemReminder(gem.name, gem.path, gem.score, gem.note));
            co_await std::move(posting);
        } catch (const std::exception &) {
            // Not allowed or refused: try the next one.
        }
    }
}

QCoro::Task<> TolvarStore::saveLastScanDate()
{
    const QDateTime now = m_env.clock->now();
    updateConfig([&now](TolvarConfig &config) { config.lastScanDate = now; });
    // Saving syncs the settings file to disk, which takes from a few to a
    // hundred milliseconds on a busy disk: on the settings writer, awaited,
    // so the pass still ends with its date stored.
    const TolvarConfig document = m_config;
    QFuture<void> saving = m_configWriter->run([document]() { document.save(); });
    co_await saving;
}

QCoro::Task<> TolvarStore::closeFastPass(ScanHandle job)
{
    QPointer<TolvarStore> self(this);
    if (!isCurrent(job)) {
        QCoro::Task<> reloading = reloadCache();
        co_await std::move(reloading);
        co_return;
    }
    setIsScanning(false);
    setCurrentScanProject(std::nullopt);
    setScanTotal(0);
    setScanCompleted(0);
    setAgentStatus(std::nullopt);
    QCoro::Task<> reloading = reloadCache();
    co_await std::move(reloading);
    if (!self)
        co_return;
    // Closed also when this pass did not open it, unless a pass started
    // during the reload has opened it since.
    if (isCurrent(job))
        m_env.scanProgress->close();
}

// -- shared by the fast and the deep analysis ----------------------------------

QCoro::Task<TolvarData> TolvarStore::freshGitRecord(Project project)
{
    QPointer<TolvarStore> self(this);
    QCoro::Task<TolvarData::GitSummary> analysis = m_scanner->analyzeGit(project.path);
    TolvarData::GitSummary summary = co_await std::move(analysis);
    if (!self)
        throw StoreGoneError();
    QCoro::Task<TolvarData> persisting = m_scanner->persistGit(std::move(summary), project);
    TolvarData record = co_await std::move(persisting);
    co_return record;
}

QCoro::Task<> TolvarStore::storeScoreAndReport(Project project, ReEntryReport report, bool preserveDeep)
{
    QPointer<TolvarStore> self(this);
    QCoro::Task<> scoring = m_scanner->updateScoring(project, scoreOf(report));
    co_await std::move(scoring);
    if (!self)
        throw StoreGoneError();
    QCoro::Task<> reporting = m_scanner->updateReport(project, report, preserveDeep);
    co_await std::move(reporting);
    if (!self)
        throw StoreGoneError();
    try {
        // Written last: a project whose score or report did not make it
        // stays stale and is analysed again by the next pass. Without the
        // stamp the next pass simply looks at it again.
        QCoro::Task<> stamping = m_scanner->recordTier(ScanTier::Fast, project);
        co_await std::move(stamping);
    } catch (const std::exception &) {
    }
}

} // namespace tolvar
