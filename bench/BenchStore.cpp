// The store on a portfolio of the size a heavy user keeps: 500 git
// repositories, each with a full project record of 20 to 50 KB, in one watch
// folder under a throw-away home. Prints one line per figure (wall time and
// the step's peak memory); it never judges a figure, and exits 0 when it ran.
// Widgets draw offscreen unless QT_QPA_PLATFORM names another platform.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <utility>

#include "Models/TolvarConfig.h"
#include "Models/TolvarData.h"
#include "Models/WatchFolder.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Store/ComebackRanking.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "Services/Finds/FindStore.h"
#include "Views/Panel/MenuBarPanel.h"
#include "Views/Shell/DesktopScanProgress.h"
#include "Views/Shell/PanelHost.h"

#include "Portfolio.h"

namespace {

using namespace tolvar;
using namespace tolvar::bench;

void line(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// -- memory ------------------------------------------------------------------

// Resets the kernel's peak-RSS mark so the next reading covers one step
// only; false where the kernel does not allow it (then peaks accumulate).
bool resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write("5") == 1;
}

// VmHWM in MB, or -1 when it cannot be read.
qint64 peakMegabytes()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &row : file.readAll().split('\n')) {
        if (!row.startsWith("VmHWM:"))
            continue;
        const QByteArray kb = row.mid(6).trimmed().split(' ').value(0);
        return kb.toLongLong() / 1024;
    }
    return -1;
}

QString figure(const QString &label, qint64 ms, const QString &extra = QString())
{
    QString text = label + QStringLiteral(": %1 ms, peak %2 MB").arg(ms).arg(peakMegabytes());
    if (!extra.isEmpty())
        text += QStringLiteral(" (") + extra + QLatin1Char(')');
    return text;
}

// -- measuring -----------------------------------------------------------------

void waitUntilIdle(TolvarStore &store)
{
    if (store.isIdle())
        return;
    QEventLoop loop;
    QObject::connect(&store, &TolvarStore::idle, &loop, &QEventLoop::quit);
    loop.exec();
}

// The git commands the store's scan runs for one project ("$d"): the git
// facts and the fingerprint behind the git stamp; git itself is looked up
// once per scan, as the shell does.
const char *const kRepoCommands = R"(git --no-optional-locks -C "$d" rev-parse --git-dir --abbrev-ref HEAD
git --no-optional-locks -C "$d" log -1 --format='%h%x00%ct%x00%an%x00%s'
git --no-optional-locks -C "$d" rev-list --count HEAD
git --no-optional-locks -C "$d" status --porcelain -- ':(exclude).tolvar'
git --no-optional-locks -C "$d" remote get-url origin)";

// One repository after another in one shell.
QString sequentialLoop()
{
    return QStringLiteral("for d in \"$1\"/*/; do\n") + QString::fromLatin1(kRepoCommands)
           + QStringLiteral("\ndone >/dev/null 2>&1\nexit 0");
}

// The same commands, eight repositories at a time, one shell per repository.
QString parallelLoop()
{
    return QStringLiteral("printf '%s\\0' \"$1\"/*/ | xargs -0 -n1 -P8 sh -c 'd=\"$1\"\n")
           + QString::fromLatin1(kRepoCommands).replace(QLatin1Char('\''), QStringLiteral("'\\''"))
           + QStringLiteral("' sh >/dev/null 2>&1\nexit 0");
}

// The plain way of a fast pass over the folders given: the stand-in agent
// run in each folder, six at a time; with `git`, the five git commands of
// the scan beside it, as a shell script would do the same work.
QString agentLoop(bool git)
{
    QString item = QStringLiteral("cd \"$d\" && \"$AGENT\" -p x >/dev/null");
    if (git)
        item += QLatin1Char('\n') + QString::fromLatin1(kRepoCommands);
    return QStringLiteral("printf '%s\\0' \"$@\" | xargs -0 -n1 -P6 sh -c 'd=\"$1\"\n")
           + item.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QStringLiteral("' sh >/dev/null 2>&1\nexit 0");
}

// Stands in for jcode: every scoring gets the same small card at once.
const char *const kFakeAgent = R"(#!/bin/sh
printf '%s' '{"text":"{\"overall_gem_score\":64,\"recency\":50,\"progress\":40,\"impact\":70,\"effort_to_complete\":30,\"ai_note\":\"Bench\"}"}'
exit 0
)";

// Whether any widget of one window has been painted yet.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *top) : m_top(top) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    bool painted() const { return m_painted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_painted && event->type() == QEvent::Paint) {
            auto *widget = qobject_cast<QWidget *>(watched);
            m_painted = widget && widget->window() == m_top;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_top;
    bool m_painted = false;
};

bool waitFor(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// CPU time the calling thread has used, in milliseconds.
qint64 threadCpuMs()
{
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return qint64(spent.tv_sec) * 1000 + spent.tv_nsec / 1000000;
}

// CPU time the calling thread has used, in microseconds.
qint64 threadCpuUs()
{
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return qint64(spent.tv_sec) * 1000000 + spent.tv_nsec / 1000;
}

// The application object, timing each event it delivers on the main thread:
// names the slowest one of a step, for the stall figures. Beside the wall
// time it takes the thread's CPU time per event: on a machine shared with
// other work an event can take long only because the thread waited for a
// processor, and the CPU time tells that from the work the event does.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        // Only the main thread's events are timed: the figures are its own,
        // and other threads would race on them.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (m_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuBefore = threadCpuUs();
        const int type = event->type();
        // Taken before delivery: a deferred delete ends the receiver.
        const char *const className = receiver->metaObject()->className();
        const auto *const asTimer = qobject_cast<const QTimer *>(receiver);
        const int interval = asTimer ? asTimer->interval() : -1;
        const QString name = QString::fromLatin1(className);
        const bool handled = QApplication::notify(receiver, event);
        const qint64 spent = timer.nsecsElapsed() / 1000;
        const qint64 cpu = threadCpuUs() - cpuBefore;
        --m_depth;
        if (spent > 16000)
            ++m_slowEvents;
        if (cpu > 16000)
            ++m_busyEvents;
        if (spent > m_slowestUs) {
            m_slowestUs = spent;
            m_slowest = QStringLiteral("%1 µs (CPU %4 µs), event %2 to %3").arg(spent).arg(type).arg(name).arg(cpu);
        }
        if (cpu > m_busiestUs) {
            m_busiestUs = cpu;
            m_busiest = QStringLiteral("CPU %1 µs, event %2 to %3").arg(cpu).arg(type).arg(name);
        }
        if (m_deliveries.size() < kKeptDeliveries)
            m_deliveries.append(Delivery{spent, cpu, type, className, interval});
        return handled;
    }
    // One event delivered on the main thread at the top level.
    struct Delivery {
        qint64 wallUs = 0;
        qint64 cpuUs = 0;
        int type = 0;
        const char *receiver = nullptr;
        int timerInterval = -1; // for a QTimer, its interval in ms
    };
    // The events delivered since the last call.
    QList<Delivery> takeDeliveries() { return std::exchange(m_deliveries, {}); }
    void resetSlowest()
    {
        m_slowestUs = 0;
        m_slowEvents = 0;
        m_slowest.clear();
        m_busiestUs = 0;
        m_busyEvents = 0;
        m_busiest.clear();
    }
    QString slowest() const { return m_slowest; }
    // Events of the main thread that took longer than one frame (16 ms).
    int slowEvents() const { return m_slowEvents; }
    // The event that used the most CPU time, and how many used over 16 ms.
    QString busiest() const { return m_busiest; }
    int busyEvents() const { return m_busyEvents; }

private:
    static constexpr qsizetype kKeptDeliveries = 256;
    QList<Delivery> m_deliveries;
    int m_depth = 0;
    qint64 m_slowestUs = 0;
    int m_slowEvents = 0;
    QString m_slowest;
    qint64 m_busiestUs = 0;
    int m_busyEvents = 0;
    QString m_busiest;
};

TimedApplication *timedApp()
{
    return static_cast<TimedApplication *>(QCoreApplication::instance());
}

// The longest gap between two turns of a 5 ms timer while it runs: how long
// the main thread was kept from its event loop. It also keeps the three
// longest gaps with what ran in each, event by event, so a stall made of
// several hand-backs in one turn shows as such.
class StallMeter
{
public:
    StallMeter()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(5);
        QObject::connect(&m_ticker, &QTimer::timeout, [this]() { endGap(); });
    }
    void start()
    {
        m_gaps.clear();
        m_busiestGapUs = 0;
        timedApp()->takeDeliveries();
        m_cpuAtTick = threadCpuUs();
        m_run.start();
        m_since.start();
        m_ticker.start();
    }
    // The longest gap, in whole milliseconds.
    qint64 stop()
    {
        m_ticker.stop();
        endGap();
        return m_gaps.isEmpty() ? 0 : m_gaps.first().us / 1000;
    }
    // The most main-thread CPU time spent between two ticks: the longest
    // gap the app's own work makes, whatever the processor's load.
    qint64 busiestGapUs() const { return m_busiestGapUs; }
    // What ran in the longest gaps, longest first: each top-level event of
    // 300 µs or more with its wall and CPU time, and how much of the gap no
    // event accounts for (the loop itself, or waiting for a processor).
    QString worstGaps() const
    {
        QStringList gaps;
        for (const Gap &gap : m_gaps) {
            qint64 wall = 0;
            QStringList parts;
            for (const TimedApplication::Delivery &event : gap.events) {
                wall += event.wallUs;
                if (event.wallUs < 300)
                    continue;
                parts.append(QStringLiteral("%1 µs (CPU %2) %3 to %4%5")
                                 .arg(event.wallUs)
                                 .arg(event.cpuUs)
                                 .arg(event.type)
                                 .arg(QString::fromLatin1(event.receiver))
                                 .arg(event.timerInterval < 0 ? QString()
                                                              : QStringLiteral(" (%1 ms)").arg(event.timerInterval)));
            }
            gaps.append(QStringLiteral("[%1 µs (CPU %2) ending %3 ms in: %4 events, %5 µs outside events; %6]")
                            .arg(gap.us)
                            .arg(gap.cpuUs)
                            .arg(gap.endedAtMs)
                            .arg(gap.events.size())
                            .arg(std::max<qint64>(0, gap.us - wall))
                            .arg(parts.join(QStringLiteral("; "))));
        }
        return gaps.join(QLatin1Char(' '));
    }

private:
    struct Gap {
        qint64 us = 0;
        qint64 cpuUs = 0;
        qint64 endedAtMs = 0;
        QList<TimedApplication::Delivery> events;
    };
    static constexpr qsizetype kKeptGaps = 3;

    void endGap()
    {
        Gap gap;
        gap.us = m_since.nsecsElapsed() / 1000;
        m_since.restart();
        const qint64 cpu = threadCpuUs();
        gap.cpuUs = cpu - m_cpuAtTick;
        m_cpuAtTick = cpu;
        m_busiestGapUs = std::max(m_busiestGapUs, gap.cpuUs);
        gap.endedAtMs = m_run.elapsed();
        gap.events = timedApp()->takeDeliveries();
        if (m_gaps.size() == kKeptGaps && gap.us <= m_gaps.last().us)
            return;
        const auto at = std::find_if(m_gaps.begin(), m_gaps.end(), [&gap](const Gap &kept) { return kept.us < gap.us; });
        m_gaps.insert(at, std::move(gap));
        if (m_gaps.size() > kKeptGaps)
            m_gaps.removeLast();
    }

    QTimer m_ticker;
    QElapsedTimer m_since;
    QElapsedTimer m_run;
    qint64 m_cpuAtTick = 0;
    qint64 m_busiestGapUs = 0;
    QList<Gap> m_gaps;
};

// A heavy user's finds: 5,000, a third of them due for review.
constexpr int kFinds = 5000;

void insertFinds(FindStore &finds)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kFinds; ++i) {
        Find find;
        find.id = QUuid::createUuid();
        find.capturedAt = now.addSecs(-120 * i);
        find.source = QStringLiteral("clipboard");
        find.rawValue = QStringLiteral("https://example.org/fund/%1").arg(i);
        find.kind = Find::Kind::Url;
        find.status = i % 3 == 0 ? Find::Status::New : Find::Status::Reviewed;
        find.title = QStringLiteral("Fundstück %1").arg(i);
        Async::runToCompletion(finds.insert(find));
    }
}

qint64 g_runPeak = 0;

void notePeak()
{
    g_runPeak = std::max(g_runPeak, peakMegabytes());
}

int run(const QTemporaryDir &root)
{
    const QString portfolio = root.filePath(QStringLiteral("home/Projekte"));
    const QString streams = root.filePath(QStringLiteral("streams"));
    for (const QString &dir : {QStringLiteral("home/Projekte"), QStringLiteral("streams"), QStringLiteral("bin")})
        QDir(root.path()).mkpath(dir);

    QElapsedTimer clock;
    clock.start();
    const std::optional<RecordSizes> sizes = generatePortfolio(portfolio, streams);
    if (!sizes) {
        line(QStringLiteral("bench store: generating the portfolio failed"));
        return 1;
    }
    QDir(streams).removeRecursively();
    TolvarConfig config = TolvarConfig::defaults();
    config.watchedFolders = {WatchFolder::create(portfolio)};
    config.aiProvider = QStringLiteral("jcode");
    config.maxNotificationsPerDay = 0;
    config.save();
    line(QStringLiteral("generation: %1 ms (%2 repositories, records %3–%4 KB, %5 MB in all)")
             .arg(clock.elapsed())
             .arg(kProjects)
             .arg(sizes->smallest / 1024)
             .arg(sizes->largest / 1024)
             .arg(double(sizes->total) / (1024.0 * 1024.0), 0, 'f', 1));

    // A real start finds records written long before; the cache reads a
    // file changed less than 100 ms ago once more at the next reload.
    QThread::msleep(250);

    const bool perStep = resetPeak();
    if (!perStep)
        line(QStringLiteral("note: peaks accumulate over the steps (peak reset not available)"));

    // The start as the application makes it: the store, then the panel in
    // its window (the fallback host without a tray shows it at once).
    clock.restart();
    StoreEnvironment startEnvironment = StoreEnvironment::headless();
    startEnvironment.backgroundRecordLoad = true;
    // The real scan progress window, as the application has it.
    startEnvironment.scanProgress = std::make_shared<DesktopScanProgress>();
    auto store = std::make_unique<TolvarStore>(startEnvironment);
    const qint64 storeMs = clock.elapsed();
    auto host = std::make_unique<PanelHost>(*store);
    host->setContentFactory(
        [](TolvarStore &panelStore, QWidget *parent) -> QWidget * { return new MenuBarPanel(panelStore, parent); });
    PaintWatch paints(&host->panel());
    host->start(false);
    const bool painted = waitFor([&paints]() { return paints.painted(); }, 10000);
    const qint64 paintedMs = clock.elapsed();
    const auto withRecord = [&store]() {
        return std::count_if(store->cachedFolders().begin(), store->cachedFolders().end(),
                             [](const TolvarStore::FolderCache &cached) { return cached.data.has_value(); });
    };
    waitFor([&]() { return withRecord() == kProjects; }, 60000);
    const qint64 recordsMs = clock.elapsed();
    notePeak();
    line(figure(QStringLiteral("start until the panel is painted"), paintedMs,
                QStringLiteral("store built in %1 ms%2").arg(storeMs).arg(painted ? QString() : QStringLiteral(", no paint seen"))));
    line(QStringLiteral("start until the records are in place: %1 ms (%2 projects, %3 with a record)")
             .arg(recordsMs)
             .arg(store->cachedFolders().size())
             .arg(withRecord()));
    // The panel stays in the process, closed, as in the tray.
    host->panel().hide();

    resetPeak();
    quint64 reads = store->recordReads();
    clock.restart();
    store->refreshCache();
    notePeak();
    line(figure(QStringLiteral("refreshCache, nothing changed"), clock.elapsed(),
                QStringLiteral("%1 records read").arg(store->recordReads() - reads)));

    // One record changed behind the store's back, as an editor or another
    // tool would leave it.
    const QString changed = store->cachedFolders().at(kProjects / 2).path + QStringLiteral("/.tolvar");
    {
        std::optional<TolvarData> record = store->cachedFolders().at(kProjects / 2).data;
        record->favorite = 3;
        QFile file(changed);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(json::encodeBytes(*record, QJsonDocument::Indented));
    }
    resetPeak();
    reads = store->recordReads();
    clock.restart();
    store->refreshCache();
    notePeak();
    line(figure(QStringLiteral("reload after one record changed"), clock.elapsed(),
                QStringLiteral("favourite seen: %1, %2 records read")
                    .arg(store->cachedFolders().at(kProjects / 2).data->favorite == 3 ? QStringLiteral("yes") : QStringLiteral("no"))
                    .arg(store->recordReads() - reads)));
    {
        std::optional<TolvarData> record = store->cachedFolders().at(kProjects / 2).data;
        record->favorite = 2;
        QFile file(changed);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(json::encodeBytes(*record, QJsonDocument::Indented));
    }
    reads = store->recordReads();
    StallMeter reloadStall;
    clock.restart();
    reloadStall.start();
    Async::runToCompletion(store->reloadCache());
    const qint64 reloadStallMs = reloadStall.stop();
    line(figure(QStringLiteral("background reload after one record changed, until published"), clock.elapsed(),
                QStringLiteral("%1 records read, longest stall %2 ms").arg(store->recordReads() - reads).arg(reloadStallMs)));

    resetPeak();
    clock.restart();
    const QList<PriorityProject> ranked = ComebackRanking::prioritizedProjects(store->cachedFolders(), store->config());
    const QList<PriorityProject> top = ComebackRanking::topPriorityProjects(ranked);
    notePeak();
    line(figure(QStringLiteral("ranking"), clock.elapsed(),
                QStringLiteral("%1 ranked, %2 on top").arg(ranked.size()).arg(top.size())));

    // Two rounds of the store's scan and the xargs run taken in turn, so a
    // neighbour's load on a shared machine hits both alike; the best of each
    // goes into the ratio. The sequential loop runs once.
    resetPeak();
    StallMeter stalls;
    qint64 scanMs = std::numeric_limits<qint64>::max();
    qint64 parallelMs = std::numeric_limits<qint64>::max();
    qint64 gitStall = 0;
    int gitSlowEvents = 0;
    qint64 gitCpu = 0;
    QString gitSlowest;
    QString gitBusiest;
    QString gitGap;
    qint64 gitGapCpu = 0;
    int gitBusyEvents = 0;
    bool parallelRan = true;
    for (int round = 1; round <= 2; ++round) {
        clock.restart();
        const qint64 cpuBefore = threadCpuMs();
        stalls.start();
        timedApp()->resetSlowest();
        store->gitScanOnly();
        waitUntilIdle(*store);
        const qint64 stall = stalls.stop();
        const qint64 roundMs = clock.elapsed();
        gitGapCpu = std::max(gitGapCpu, stalls.busiestGapUs());
        gitSlowEvents = std::max(gitSlowEvents, timedApp()->slowEvents());
        gitBusyEvents = std::max(gitBusyEvents, timedApp()->busyEvents());
        if (stall >= gitStall) {
            gitStall = stall;
            gitSlowest = timedApp()->slowest();
            gitBusiest = timedApp()->busiest();
            gitGap = stalls.worstGaps();
        }
        gitCpu = std::max(gitCpu, threadCpuMs() - cpuBefore);
        notePeak();
        line(figure(QStringLiteral("git scan, round %1").arg(round), roundMs,
                    QStringLiteral("%1 projects; last status \"%2\"").arg(store->scanCompleted()).arg(store->statusMessage())));
        clock.restart();
        parallelRan = runShell(parallelLoop(), {portfolio}) && parallelRan;
        const qint64 xargsMs = clock.elapsed();
        line(QStringLiteral("shell loop, same git commands, xargs -P8, round %1: %2 ms").arg(round).arg(xargsMs));
        scanMs = std::min(scanMs, roundMs);
        parallelMs = std::min(parallelMs, xargsMs);
    }
    clock.restart();
    const bool sequentialRan = runShell(sequentialLoop(), {portfolio});
    const qint64 sequentialMs = clock.elapsed();
    const auto ratio = [](qint64 a, qint64 b) { return QString::number(double(a) / double(std::max<qint64>(1, b)), 'f', 2); };
    line(sequentialRan ? QStringLiteral("shell loop, same git commands, one repository at a time: %1 ms").arg(sequentialMs)
                       : QStringLiteral("shell loop, one repository at a time: failed to run"));
    if (!parallelRan)
        line(QStringLiteral("shell loop, xargs -P8: failed to run"));
    line(QStringLiteral("git scan (best of 2) %1 ms; store/sequential shell: %2, store/xargs -P8 (best of 2): %3")
             .arg(scanMs)
             .arg(ratio(scanMs, sequentialMs), ratio(scanMs, parallelMs)));
    line(QStringLiteral("longest main-thread stall during git scan: %1 ms (5 ms timer); main-thread CPU %2 ms")
             .arg(gitStall)
             .arg(gitCpu));
    line(QStringLiteral("slowest event during git scan: ") + gitSlowest);
    line(QStringLiteral("events over 16 ms during git scan (worst round): %1").arg(gitSlowEvents));
    line(QStringLiteral("busiest event during git scan: %1; events over 16 ms CPU (worst round): %2")
             .arg(gitBusiest)
             .arg(gitBusyEvents));
    line(QStringLiteral("most main-thread CPU between two ticks during git scan: %1 µs").arg(gitGapCpu));
    line(QStringLiteral("longest gaps during git scan: ") + gitGap);

    // A fast pass with an agent that answers at once, over a slice of the
    // portfolio: what is left is the store's own work between scorings. In
    // turn with the plain way (the agent runs alone, and with the scan's
    // five git commands per project, six at a time), best of two each.
    constexpr int kFastProjects = 40;
    QSet<QUuid> slice;
    QStringList sliceFolders;
    for (int i = 0; i < kFastProjects; ++i) {
        const TolvarStore::Project &project = store->discoveredProjects().at(i * (kProjects / kFastProjects));
        slice.insert(project.id);
        sliceFolders.append(project.path);
    }
    store->setSelectedProjectIds(slice);
    qint64 fastMs = std::numeric_limits<qint64>::max();
    qint64 bareMs = std::numeric_limits<qint64>::max();
    qint64 plainMs = std::numeric_limits<qint64>::max();
    qint64 fastStall = 0;
    int fastSlowEvents = 0;
    QString fastSlowest;
    QString fastBusiest;
    QString fastGap;
    qint64 fastGapCpu = 0;
    int fastBusyEvents = 0;
    qint64 fastCpu = 0;
    bool plainRan = true;
    for (int round = 1; round <= 2; ++round) {
        resetPeak();
        clock.restart();
        const qint64 cpuBefore = threadCpuMs();
        stalls.start();
        timedApp()->resetSlowest();
        store->aiScan(true);
        waitUntilIdle(*store);
        const qint64 roundMs = clock.elapsed();
        const qint64 stall = stalls.stop();
        fastGapCpu = std::max(fastGapCpu, stalls.busiestGapUs());
        fastCpu = std::max(fastCpu, threadCpuMs() - cpuBefore);
        fastSlowEvents = std::max(fastSlowEvents, timedApp()->slowEvents());
        fastBusyEvents = std::max(fastBusyEvents, timedApp()->busyEvents());
        if (stall >= fastStall) {
            fastStall = stall;
            fastSlowest = timedApp()->slowest();
            fastBusiest = timedApp()->busiest();
            fastGap = stalls.worstGaps();
        }
        notePeak();
        line(figure(QStringLiteral("fast pass, fake agent, round %1").arg(round), roundMs,
                    QStringLiteral("%1 projects; last status \"%2\"; longest stall %3 ms")
                        .arg(kFastProjects)
                        .arg(store->statusMessage())
                        .arg(stall)));
        clock.restart();
        plainRan = runShell(agentLoop(false), sliceFolders) && plainRan;
        const qint64 bare = clock.elapsed();
        clock.restart();
        plainRan = runShell(agentLoop(true), sliceFolders) && plainRan;
        const qint64 plain = clock.elapsed();
        line(QStringLiteral("plain way, round %1: bare agent runs %2 ms, agent runs and 5 git commands %3 ms (xargs -P6)")
                 .arg(round)
                 .arg(bare)
                 .arg(plain));
        fastMs = std::min(fastMs, roundMs);
        bareMs = std::min(bareMs, bare);
        plainMs = std::min(plainMs, plain);
    }
    if (!plainRan)
        line(QStringLiteral("plain way of the fast pass: failed to run"));
    line(QStringLiteral("fast pass (best of 2) %1 ms; store/plain way: %2, store/bare agent runs: %3")
             .arg(fastMs)
             .arg(ratio(fastMs, plainMs), ratio(fastMs, bareMs)));
    line(QStringLiteral("longest main-thread stall during the fast pass: %1 ms (5 ms timer); main-thread CPU %2 ms")
             .arg(fastStall)
             .arg(fastCpu));
    line(QStringLiteral("slowest event during the fast pass: ") + fastSlowest);
    line(QStringLiteral("events over 16 ms during the fast pass (worst round): %1").arg(fastSlowEvents));
    line(QStringLiteral("busiest event during the fast pass: %1; events over 16 ms CPU (worst round): %2")
             .arg(fastBusiest)
             .arg(fastBusyEvents));
    line(QStringLiteral("most main-thread CPU between two ticks during the fast pass: %1 µs").arg(fastGapCpu));
    line(QStringLiteral("longest gaps during the fast pass: ") + fastGap);

    // The same passes with a heavy user's finds in the store, against the
    // figures above.
    {
        clock.restart();
        insertFinds(store->findStore());
        Async::runToCompletion(store->loadFinds());
        line(QStringLiteral("finds stored: %1 in %2 ms").arg(store->cachedFinds().size()).arg(clock.elapsed()));
        qint64 withGit = std::numeric_limits<qint64>::max();
        qint64 withFast = std::numeric_limits<qint64>::max();
        qint64 withGitStall = 0;
        qint64 withFastStall = 0;
        qint64 withFastGapCpu = 0;
        qint64 withGitGapCpu = 0;
        int withGitSlow = 0;
        int withFastSlow = 0;
        int withGitBusy = 0;
        int withFastBusy = 0;
        QString withSlowest;
        QString withFastSlowest;
        for (int round = 1; round <= 2; ++round) {
            store->setSelectedProjectIds({});
            clock.restart();
            stalls.start();
            timedApp()->resetSlowest();
            store->gitScanOnly();
            waitUntilIdle(*store);
            withGitStall = std::max(withGitStall, stalls.stop());
            withGitGapCpu = std::max(withGitGapCpu, stalls.busiestGapUs());
            withGit = std::min(withGit, clock.elapsed());
            withGitSlow = std::max(withGitSlow, timedApp()->slowEvents());
            withGitBusy = std::max(withGitBusy, timedApp()->busyEvents());
            withSlowest = timedApp()->slowest();
            store->setSelectedProjectIds(slice);
            clock.restart();
            stalls.start();
            timedApp()->resetSlowest();
            store->aiScan(true);
            waitUntilIdle(*store);
            withFastStall = std::max(withFastStall, stalls.stop());
            withFastGapCpu = std::max(withFastGapCpu, stalls.busiestGapUs());
            withFast = std::min(withFast, clock.elapsed());
            withFastSlow = std::max(withFastSlow, timedApp()->slowEvents());
            withFastBusy = std::max(withFastBusy, timedApp()->busyEvents());
            withFastSlowest = timedApp()->slowest();
        }
        notePeak();
        line(QStringLiteral("with %1 finds: git scan (best of 2) %2 ms, with/without finds %3; longest stall %4 ms, "
                            "%5 events over 16 ms (%7 over 16 ms CPU); slowest event: %6")
                 .arg(kFinds)
                 .arg(withGit)
                 .arg(ratio(withGit, scanMs))
                 .arg(withGitStall)
                 .arg(withGitSlow)
                 .arg(withSlowest)
                 .arg(withGitBusy));
        line(QStringLiteral("with %1 finds: most main-thread CPU between two ticks: git scan %2 µs, fast pass %3 µs")
                 .arg(kFinds)
                 .arg(withGitGapCpu)
                 .arg(withFastGapCpu));
        line(QStringLiteral("with %1 finds: fast pass (best of 2) %2 ms, with/without finds %3; longest stall %4 ms, "
                            "%5 events over 16 ms (%7 over 16 ms CPU); slowest event: %6")
                 .arg(kFinds)
                 .arg(withFast)
                 .arg(ratio(withFast, fastMs))
                 .arg(withFastStall)
                 .arg(withFastSlow)
                 .arg(withFastSlowest)
                 .arg(withFastBusy));
    }

    // The offline clustering of related projects, as when the agent's
    // clustering fails: how long the main thread is kept from its loop.
    {
        qint64 scored = 0;
        for (const TolvarStore::FolderCache &cached : store->cachedFolders())
            scored += cached.gemScore() ? 1 : 0;
        clock.restart();
        stalls.start();
        timedApp()->resetSlowest();
        store->computeResonances();
        waitFor([&store]() { return !store->computingResonances(); }, 300000);
        const qint64 stall = stalls.stop();
        line(QStringLiteral("resonance clusters without the agent's: %1 ms, longest main-thread stall %2 ms "
                            "(%3 scored projects, %4 clusters)")
                 .arg(clock.elapsed())
                 .arg(stall)
                 .arg(scored)
                 .arg(store->resonanceClusters().size()));
        line(QStringLiteral("slowest event during the clustering: ") + timedApp()->slowest());
    }
    line(QStringLiteral("peak memory over the run: %1 MB%2").arg(g_runPeak).arg(perStep ? QString() : QStringLiteral(" (accumulated)")));

    // The start again, now with the finds stored: how long the main thread
    // is kept from its loop until records and finds are in.
    host.reset();
    store.reset();
    {
        StallMeter startStalls;
        clock.restart();
        startStalls.start();
        timedApp()->resetSlowest();
        // As the application starts: the start-up task brings the finds in.
        StoreEnvironment againEnvironment = startEnvironment;
        againEnvironment.startUpTask = true;
        auto again = std::make_unique<TolvarStore>(againEnvironment);
        auto againHost = std::make_unique<PanelHost>(*again);
        againHost->setContentFactory(
            [](TolvarStore &panelStore, QWidget *parent) -> QWidget * { return new MenuBarPanel(panelStore, parent); });
        againHost->start(false);
        waitFor([&again]() {
            return again->cachedFinds().size() == kFinds
                   && std::count_if(again->cachedFolders().begin(), again->cachedFolders().end(),
                                    [](const TolvarStore::FolderCache &cached) { return cached.data.has_value(); })
                          == kProjects;
        }, 60000);
        const qint64 startMs = clock.elapsed();
        line(QStringLiteral("start with %1 finds until records and finds are in: %2 ms, longest stall %3 ms, "
                            "%4 events over 16 ms; slowest event: %5")
                 .arg(kFinds)
                 .arg(startMs)
                 .arg(startStalls.stop())
                 .arg(timedApp()->slowEvents())
                 .arg(timedApp()->slowest()));
        againHost.reset();
        again.reset();
    }
    TolvarLogger::flush();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The throw-away home must be in place before anything reads a path.
    QTemporaryDir home;
    if (!home.isValid()) {
        line(QStringLiteral("bench store: no temporary folder"));
        return 1;
    }
    for (const char *dir : {"home", "config", "data"})
        QDir(home.path()).mkpath(QString::fromLatin1(dir));
    qputenv("HOME", home.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    // The stand-in agent comes first on the search path.
    QDir(home.path()).mkpath(QStringLiteral("bin"));
    const QString agent = home.filePath(QStringLiteral("bin/jcode"));
    {
        QFile file(agent);
        if (!file.open(QIODevice::WriteOnly) || file.write(kFakeAgent) < 0)
            return 1;
    }
    QFile::setPermissions(agent, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("PATH", home.filePath(QStringLiteral("bin")).toUtf8() + ':' + qgetenv("PATH"));
    qputenv("AGENT", agent.toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    TimedApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tolvar"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tolvar"));
    return run(home);
}
