// The portfolio knowledge and resonance on the benchmark's portfolio: 500
// projects with the generated records, each carrying 10 capabilities drawn
// from a few dozen tags. Prints one line per figure; never judges one.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "Models/TolvarConfig.h"
#include "Models/WatchFolder.h"
#include "Services/Agents/AIProvider.h"
#include "Services/Core/Async.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"

#include "Portfolio.h"

namespace {

using namespace tolvar;
using namespace tolvar::bench;

// Builds a throwaway portfolio on disk, saves a config that watches it, and times a headless store
// over it: first the index rebuild, then a search, the tag queries, a question to a stub agent and
// the offline clustering. The stages share one store and run in that order, since the search comes
// after the rebuild that fills the index. Background work is awaited by spinning an event loop,
// and the same loop lets a timer measure how long the main thread was blocked. The environment is
// redirected to a temporary home before anything is saved or loaded.
constexpr int kCapabilitiesPerProject = 10;
// The longest single argument Linux hands to a child (MAX_ARG_STRLEN): the
// one-shot bridges pass the prompt as one.
constexpr qsizetype kLongestArgument = 131072;

// Flushes after each line, so figures already taken are visible even when a later stage hangs or
// crashes and stdout is a pipe.
void line(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Returns at once when nothing is running, because a loop entered after the last idle signal would
// never quit. Otherwise it leaves at the first idle signal without checking again.
void waitUntilIdle(TolvarStore &store)
{
    if (store.isIdle())
        return;
    QEventLoop loop;
    QObject::connect(&store, &TolvarStore::idle, &loop, &QEventLoop::quit);
    loop.exec();
}

// Answers at once; records the length of the last prompt. `fail` makes
// every call fail, so the store falls back to its offline clustering.
class InstantAgent final : public AIProvider
{
public:
    explicit InstantAgent(bool failing) : fail(failing) {}
    bool fail;
    // Overwritten by each call to complete, and still 0 if complete was never called.
    qsizetype lastPromptBytes = 0;

    QCoro::Task<ReEntryReport> analyze(QByteArray, QString, std::optional<QString>, bool) override
    {
        co_return ReEntryReport{};
    }
    QCoro::Task<QString> complete(QString prompt, QString) override
    {
        // Counted in UTF-8 bytes, not QString units, because it is compared with a byte limit: "ö"
        // is one unit but two bytes. It is stored before the throw below, so a failing agent
        // reports its prompt too.
        lastPromptBytes = prompt.toUtf8().size();
        if (fail)
            throw Error(QStringLiteral("offline"));
        co_return QStringLiteral("Antwort");
    }
    QCoro::Task<std::optional<DemandVerdict>> demandVerdict(QString, QString) override { co_return std::nullopt; }
};

QStringList tagPool()
{
    QStringList tags;
    for (const char *tag : {"logging", "auth", "oauth", "sync", "offline", "cache", "export", "pdf", "csv", "import",
                            "search", "ui", "charts", "i18n", "tests", "ci", "release", "docker", "sqlite", "http",
                            "websocket", "notifications", "payments", "crypto", "files", "images", "audio", "video",
                            "maps", "calendar", "email", "markdown", "plugins", "cli", "config", "metrics"})
        tags.append(QString::fromLatin1(tag));
    return tags;
}

// Folders that discovery takes for git projects, with the generated records.
bool writePortfolio(const QString &portfolio)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QStringList tags = tagPool();
    for (int i = 0; i < kProjects; ++i) {
        // Everything drawn for one project comes from this one object, so adding or reordering a
        // draw changes all the text drawn after it.
        Prose p(unsigned(1000 + i));
        Generated g;
        // Padded to three digits, so 7 becomes projekt-007 and the names sort in numeric order.
        g.name = QStringLiteral("projekt-%1").arg(i, 3, 10, QLatin1Char('0'));
        g.commits = int(p.number(3, 8));
        g.lastCommit = now - p.number(0, 400) * kDay;
        const QString repo = portfolio + QLatin1Char('/') + g.name;
        // mkpath also creates the project folder itself, which the record written below needs.
        if (!QDir().mkpath(repo + QStringLiteral("/.git")))
            return false;
        TolvarData data = recordFor(g, repo, p, 4, now);
        QList<Capability> capabilities;
        for (int c = 0; c < kCapabilitiesPerProject; ++c) {
            // The draws are independent, so a capability may carry a tag twice or lack the tag in
            // its name. With 36 tags and 3 suffixes there are only 108 possible names, so many
            // projects share one.
            capabilities.append(Capability{p.pick(tags) + QLatin1Char(' ') + p.pick({QStringLiteral("Modul"),
                                                                                      QStringLiteral("Pipeline"),
                                                                                      QStringLiteral("Adapter")}),
                                           p.sentence(), {p.pick(tags), p.pick(tags), p.pick(tags)}});
        }
        // Replaces whatever capabilities recordFor supplied; the record must already hold a report
        // here.
        data.report->capabilities = capabilities;
        QFile record(repo + QStringLiteral("/.tolvar"));
        const QByteArray bytes = json::encodeBytes(data, QJsonDocument::Indented);
        // A short write counts as a failure and ends the whole run, so no figure is taken over a
        // partial portfolio.
        if (!record.open(QIODevice::WriteOnly) || record.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// Runs `work` while a 5 ms timer watches the main thread; the longest gap.
template<typename Work>
qint64 longestStall(Work work)
{
    qint64 longest = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    // restart returns the time since the previous tick and starts the next gap. With ticks at 5
    // and 10 ms and then a block until 90 ms, the result is 80. An unblocked thread still gives
    // about 5, not 0.
    QObject::connect(&ticker, &QTimer::timeout, [&]() { longest = std::max(longest, sinceTick.restart()); });
    sinceTick.start();
    ticker.start();
    work();
    ticker.stop();
    // The time since the last tick counts too. If the work never enters an event loop, no tick
    // fires and this is its whole duration.
    return std::max(longest, sinceTick.elapsed());
}

int run(const QTemporaryDir &root)
{
    const QString portfolio = root.filePath(QStringLiteral("home/Projekte"));
    QDir(root.path()).mkpath(QStringLiteral("home/Projekte"));
    if (!writePortfolio(portfolio)) {
        line(QStringLiteral("bench knowledge: writing the portfolio failed"));
        return 1;
    }
    TolvarConfig config = TolvarConfig::defaults();
    config.aiProvider = QStringLiteral("jcode");
    config.watchedFolders = {WatchFolder::create(portfolio)};
    // The store below is given only an environment, so the watched folder reaches it through this
    // saved config.
    config.save();
    auto store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    line(QStringLiteral("knowledge portfolio: %1 projects, %2 capabilities")
             .arg(store->cachedFolders().size())
             .arg(store->portfolioCapabilityTotal()));

    QElapsedTimer clock;
    clock.start();
    const qint64 stall = longestStall([&]() {
        store->rebuildCapabilityIndex();
        // The wait belongs inside the measured call: its event loop is what lets the ticker fire
        // while the rebuild runs.
        waitUntilIdle(*store);
    });
    line(QStringLiteral("index rebuild: %1 ms, %2 entries, longest main-thread stall %3 ms (5 ms timer)")
             .arg(clock.elapsed())
             .arg(store->capabilityIndex().size())
             .arg(stall));

    clock.restart();
    const QList<CapabilityHit> hits = store->searchPortfolio(QStringLiteral("Offline-Cache für Kalenderdaten"), 8, 0.25f);
    line(QStringLiteral("search: %1 ms, %2 hits").arg(clock.elapsed()).arg(hits.size()));

    clock.restart();
    const QList<TagStat> histogram = store->tagHistogram(30);
    const TagUniverse universe = store->tagUniverse();
    const QList<ProjectCapability> tagged = store->capabilitiesWithTag(QStringLiteral("logging"));
    line(QStringLiteral("histogram + universe + tag detail: %1 ms (%2 rows, %3 tags, %4 with \"logging\")")
             .arg(clock.elapsed())
             .arg(histogram.size())
             .arg(universe.tags)
             .arg(tagged.size()));

    // The pointer is kept here after the store adopts the agent, so the prompt length can be read
    // afterwards.
    auto instant = std::make_shared<InstantAgent>(false);
    store->adoptProvider(instant);
    clock.restart();
    Async::runToCompletion(store->askPortfolio(QStringLiteral("Wo habe ich Logging gelöst?")));
    line(QStringLiteral("question, local part (instant agent): %1 ms, prompt %2 bytes")
             .arg(clock.elapsed())
             .arg(instant->lastPromptBytes));

    // The agent call fails at once, so the offline clustering runs, after
    // the prompt for the agent has been built.
    auto failing = std::make_shared<InstantAgent>(true);
    // A fresh agent starts its count at 0, so the length printed below cannot be left over from
    // the question above.
    store->adoptProvider(failing);
    clock.restart();
    const qint64 clusteringStall = longestStall([&]() {
        store->computeResonances();
        waitUntilIdle(*store);
    });
    qsizetype largest = 0;
    for (const auto &cluster : store->resonanceClusters())
        largest = std::max(largest, cluster.memberIds.size());
    line(QStringLiteral("offline clustering: %1 ms, %2 clusters, largest %3 members, longest main-thread stall %4 ms")
             .arg(clock.elapsed())
             .arg(store->resonanceClusters().size())
             .arg(largest)
             .arg(clusteringStall));
    line(QStringLiteral("agent clustering prompt: %1 bytes against %2 (the longest single argument); %3")
             .arg(failing->lastPromptBytes)
             .arg(kLongestArgument)
             .arg(failing->lastPromptBytes > kLongestArgument
                      ? QStringLiteral("a one-shot bridge's call fails, the offline clustering runs")
                      : QStringLiteral("fits")));

    // The store goes first, so that whatever it logs while shutting down is still flushed, and so
    // that it ends before the application object and the temporary home.
    store.reset();
    TolvarLogger::flush();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid()) {
        line(QStringLiteral("bench knowledge: no temporary folder"));
        return 1;
    }
    for (const char *dir : {"home", "config", "data"})
        QDir(home.path()).mkpath(QString::fromLatin1(dir));
    // Set before the application and the store exist; otherwise paths could resolve to the user's
    // real home and the config would be saved there.
    qputenv("HOME", home.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tolvar"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tolvar"));
    return run(home);
}
