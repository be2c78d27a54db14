// The background check loop and the nudge: every hour a due fast pass or
// straight the nudge, which invites the user back to one project of the
// comeback ranking at most once per 20 hours, in the daytime. Also the
// answers to a nudge and to a gem reminder.

#include "Services/Store/TolvarStore.h"

#include <QPointer>

#include <chrono>

#include "Services/Core/TolvarLogger.h"
#include "Services/Store/ComebackRanking.h"
#include "Services/Store/NudgeNotification.h"

namespace tolvar {

namespace {

using namespace std::chrono_literals;

// The first nudge attempt after the loop starts, and the loop's period.
constexpr std::chrono::milliseconds kFirstWait = 20s;
constexpr std::chrono::milliseconds kPeriod = 3600s;
// Least time between two nudges: 20 hours.
constexpr qint64 kNudgeGapMs = 72000LL * 1000;
// The local hours in which a nudge may go out: 08:00 to 18:59.
constexpr int kFirstNudgeHour = 8;
constexpr int kLastNudgeHour = 18;
// How long a snoozed project is left alone: 14 days.
constexpr qint64 kSnoozeSeconds = 1209600;

QString snoozedLine()
{
    return QStringLiteral("👍 Ok — frühestens in 2 Wochen wieder.");
}

} // namespace

// -- the loop -------------------------------------------------------------------

void TolvarStore::scheduleDailyCheck()
{
    if (m_dailyCheckTask)
        m_dailyCheckTask->cancel();
    auto loop = Async::Job::make();
    writeCompared(m_dailyCheckTask, loop, &TolvarStore::dailyCheckTaskChanged);
    runDailyCheck(QPointer<TolvarStore>(this), loop);
}

QCoro::Task<> TolvarStore::runDailyCheck(QPointer<TolvarStore> store, ScanHandle loop)
{
    // Taken once: the waits go on even when the store is gone, so the loop
    // can notice that at its next step and end.
    const std::shared_ptr<LoopClock> clock = store->m_env.loopClock;

    QCoro::Task<> first = clock->sleep(kFirstWait, loop);
    co_await std::move(first);
    if (loop->isCancelled())
        co_return;
    if (store) {
        QCoro::Task<> nudging = store->maybeNudge();
        co_await std::move(nudging);
        if (loop->isCancelled())
            co_return;
    }

    for (;;) {
        QCoro::Task<> waiting = clock->sleep(kPeriod, loop);
        co_await std::move(waiting);
        if (!store || loop->isCancelled())
            co_return;

        // A pass the user started keeps the scan state to itself: the loop
        // then only tries the nudge, which stands back while scanning anyway.
        if (store->shouldScan() && !store->isScanning()) {
            // Marked at once, so no user pass can slip in before the pass
            // takes the scan state itself.
            auto pass = Async::Job::make();
            store->setScanMode(ScanMode::Ai);
            store->setScanTask(pass);
            store->setIsScanning(true);
            const Async::Job::HandlerId forward = loop->onCancel([pass]() { pass->cancel(); });
            const QList<Project> projects = store->m_discoveredProjects;
            QCoro::Task<> scoring = store->runFastPass(projects, false, false, pass);
            co_await std::move(scoring);
            loop->removeCancelHandler(forward);
            if (!store)
                co_return;
        }

        QCoro::Task<> nudging = store->maybeNudge();
        co_await std::move(nudging);
        if (loop->isCancelled())
            co_return;
    }
}

bool TolvarStore::shouldScan() const
{
    if (!m_config.isEnabled || m_config.watchedFolders.isEmpty())
        return false;
    if (!m_config.lastScanDate)
        return true;
    // Whole hours, cut toward zero as a calendar counts them; a last scan
    // in the future is a negative count and never due.
    const qint64 hours = m_config.lastScanDate->msecsTo(m_env.clock->now()) / (3600LL * 1000);
    return hours >= m_config.scanIntervalHours;
}

// -- the nudge ------------------------------------------------------------------

QCoro::Task<> TolvarStore::maybeNudge()
{
    if (!m_config.nudgesEnabled || m_isScanning)
        co_return;
    const QDateTime now = m_env.clock->now();
    // A last nudge in the future also waits: the gap is negative then.
    if (m_config.lastNudgeDate && m_config.lastNudgeDate->msecsTo(now) < kNudgeGapMs)
        co_return;
    const int hour = now.toLocalTime().time().hour();
    if (hour < kFirstNudgeHour || hour > kLastNudgeHour)
        co_return;

    const std::optional<PriorityProject> row =
        pickNudge(prioritizedProjects(), m_config.lastNudgedPath, m_config.nudgeSnoozedPaths, now);
    if (!row)
        co_return;

    // Taken now: the store may change while the notification is posted.
    QString action;
    std::optional<QString> effort;
    const std::optional<ReEntryReport> *report = nullptr;
    for (const FolderCache &folder : m_cachedFolders) {
        if (folder.path == row->path) {
            if (folder.data)
                report = &folder.data->report;
            break;
        }
    }
    if (report && *report && (*report)->reEntryAction)
        action = *(*report)->reEntryAction;
    else if (report && *report && (*report)->aiSuggestion)
        action = *(*report)->aiSuggestion;
    else
        action = row->aiSuggestion.value_or(QString());
    if (report && *report)
        effort = (*report)->reEntryEffort;
    const LocalNotification notification =
        nudgeNotification(row->name, row->comebackReason, action, effort, row->path);

    QPointer<TolvarStore> self(this);
    const std::shared_ptr<NotificationBackend> backend = m_env.notifications;
    try {
        // Asked every time: the user may have allowed notifications since.
        QCoro::Task<bool> asking = backend->requestAuthorization();
        co_await std::move(asking);
    } catch (const std::exception &) {
        // The post below tells whether notifications may be shown.
    }
    std::optional<QString> failure;
    try {
        QCoro::Task<> posting = backend->post(notification);
        co_await std::move(posting);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure) {
        // Nothing remembered: the next hourly check tries again.
        TolvarLogger::debug(QStringLiteral("Morgengruß übersprungen: ") + *failure);
        co_return;
    }
    if (!self)
        co_return;
    const QString path = row->path;
    updateConfig([&now, &path](TolvarConfig &config) {
        config.lastNudgeDate = now;
        config.lastNudgedPath = path;
    });
    saveConfig();
    TolvarLogger::info(QStringLiteral("🧞 Morgengruß: ") + row->name);
}

std::optional<PriorityProject> TolvarStore::pickNudge(const QList<PriorityProject> &rows,
                                                      const std::optional<QString> &lastPath,
                                                      const QMap<QString, QDateTime> &snoozed, const QDateTime &now)
{
    const PriorityProject *first = nullptr;
    for (const PriorityProject &row : rows) {
        if (!row.comebackEligible || row.retired)
            continue;
        const auto until = snoozed.constFind(row.path);
        if (until != snoozed.constEnd() && *until > now)
            continue;
        if (!lastPath || row.path != *lastPath)
            return row;
        if (!first)
            first = &row;
    }
    // Only the project nudged last time is left: it may come again.
    if (first)
        return *first;
    return std::nullopt;
}

// -- answers ----------------------------------------------------------------------

void TolvarStore::bumpEngagement(const QString &path, qint64 change)
{
    updateConfig([&path, change](TolvarConfig &config) {
        config.nudgeEngagement.insert(path, config.nudgeEngagement.value(path, 0) + change);
    });
    saveConfig();
}

void TolvarStore::startNudge(const QString &path)
{
    bumpEngagement(path, 1);
    QString action;
    for (const FolderCache &folder : m_cachedFolders) {
        if (folder.path != path)
            continue;
        if (folder.data && folder.data->report) {
            const ReEntryReport &report = *folder.data->report;
            action = report.reEntryAction.value_or(report.aiSuggestion.value_or(QString()));
        }
        break;
    }
    if (!action.isEmpty())
        m_env.cockpit->startAgent(path, action, agentTool());
    else
        m_env.cockpit->openEditor(path);
}

void TolvarStore::snoozeNudge(const QString &path)
{
    const QDateTime until = m_env.clock->now().addSecs(kSnoozeSeconds);
    updateConfig([&path, &until](TolvarConfig &config) { config.nudgeSnoozedPaths.insert(path, until); });
    // Its save stores the snooze too.
    bumpEngagement(path, -1);
    setStatusMessage(snoozedLine());
}

void TolvarStore::openNudgeCockpit(const QString &path)
{
    bumpEngagement(path, 1);
    std::optional<QUuid> id;
    for (const Project &project : m_discoveredProjects) {
        if (project.path == path) {
            id = project.id;
            break;
        }
    }
    // Without a discovered project the cockpit shows its project list.
    m_env.cockpit->showReEntry(id);
}

void TolvarStore::openProject(const QString &path)
{
    for (const Project &project : m_discoveredProjects) {
        if (project.path == path) {
            m_env.cockpit->showReEntry(project.id);
            return;
        }
    }
    m_env.cockpit->openFolder(path);
}

} // namespace tolvar
