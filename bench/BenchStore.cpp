// The store on a portfolio of the size a heavy user keeps: 500 git
// repositories, each with a full project record of 20 to 50 KB, in one watch
// folder under a throw-away home. Prints one line per figure (wall time and
// the step's peak memory); it never judges a figure, and exits 0 when it ran.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "Models/TolvarConfig.h"
#include "Models/TolvarData.h"
#include "Models/WatchFolder.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Store/ComebackRanking.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"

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

// Every git command the store's scan runs for one project: the git facts,
// then the fingerprint behind the git stamp.
const char *const kShellLoop = R"(for d in "$1"/*/; do
  which git
  git -C "$d" rev-parse --git-dir
  git -C "$d" log -1 --format='%ct|%s|%an'
  git -C "$d" rev-list --count HEAD
  git -C "$d" status --porcelain
  git -C "$d" rev-parse --abbrev-ref HEAD
  git -C "$d" remote get-url origin
  git -C "$d" rev-parse --short HEAD
  git -C "$d" log -1 --format=%ct
done >/dev/null 2>&1
exit 0)";

int run(const QTemporaryDir &root)
{
    const QString portfolio = root.filePath(QStringLiteral("home/Projekte"));
    const QString streams = root.filePath(QStringLiteral("streams"));
    for (const QString &dir : {QStringLiteral("home/Projekte"), QStringLiteral("streams")})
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
    config.save();
    line(QStringLiteral("generation: %1 ms (%2 repositories, records %3–%4 KB, %5 MB in all)")
             .arg(clock.elapsed())
             .arg(kProjects)
             .arg(sizes->smallest / 1024)
             .arg(sizes->largest / 1024)
             .arg(double(sizes->total) / (1024.0 * 1024.0), 0, 'f', 1));

    const bool perStep = resetPeak();
    if (!perStep)
        line(QStringLiteral("note: peaks accumulate over the steps (peak reset not available)"));

    clock.restart();
    auto store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    const qsizetype withRecord =
        std::count_if(store->cachedFolders().begin(), store->cachedFolders().end(),
                      [](const TolvarStore::FolderCache &cached) { return cached.data.has_value(); });
    line(figure(QStringLiteral("discovery+cache"), clock.elapsed(),
                QStringLiteral("%1 projects, %2 with a record").arg(store->cachedFolders().size()).arg(withRecord)));

    resetPeak();
    clock.restart();
    store->refreshCache();
    line(figure(QStringLiteral("refreshCache"), clock.elapsed()));

    resetPeak();
    clock.restart();
    const QList<PriorityProject> ranked = ComebackRanking::prioritizedProjects(store->cachedFolders(), store->config());
    const QList<PriorityProject> top = ComebackRanking::topPriorityProjects(ranked);
    line(figure(QStringLiteral("ranking"), clock.elapsed(),
                QStringLiteral("%1 ranked, %2 on top").arg(ranked.size()).arg(top.size())));

    resetPeak();
    qint64 longestStall = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&]() { longestStall = std::max(longestStall, sinceTick.restart()); });
    clock.restart();
    sinceTick.start();
    ticker.start();
    store->gitScanOnly();
    waitUntilIdle(*store);
    ticker.stop();
    longestStall = std::max(longestStall, sinceTick.elapsed());
    const qint64 storeMs = clock.elapsed();
    line(figure(QStringLiteral("git scan"), storeMs,
                QStringLiteral("%1 projects; last status \"%2\"").arg(store->scanCompleted()).arg(store->statusMessage())));

    clock.restart();
    const bool shellRan = runShell(QString::fromLatin1(kShellLoop), {portfolio});
    const qint64 shellMs = clock.elapsed();
    if (shellRan) {
        line(QStringLiteral("shell loop, same git commands: %1 ms").arg(shellMs));
        line(QStringLiteral("git scan store/shell: %1").arg(double(storeMs) / double(std::max<qint64>(1, shellMs)), 0, 'f', 2));
    } else {
        line(QStringLiteral("shell loop, same git commands: failed to run"));
    }
    line(QStringLiteral("longest main-thread stall during git scan: %1 ms (5 ms timer)").arg(longestStall));

    store.reset();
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

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tolvar"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tolvar"));
    return run(home);
}
