// The portfolio knowledge: the capability index with its search by
// meaning, the tag statistics of the knowledge window's tag map, and the
// free question to the whole portfolio.

#include "Services/Store/TolvarStore.h"

#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <sys/resource.h>

#include "Services/Agents/AIProvider.h"
#include "Services/Finds/Embedder.h"
#include "Services/Store/PortfolioPrompts.h"
#include "Services/Store/StoreTexts.h"

namespace tolvar {

namespace {

// The question's search: as many hits, at least this close.
constexpr int kQuestionHits = 8;
constexpr float kQuestionMinScore = 0.25f;
// The niceness of the embedding thread: behind anything the user waits for.
constexpr int kEmbeddingNiceness = 10;

// The rebuild's own pool: its threads run with a lowered priority, which a
// thread of the shared pool must not keep (an unprivileged process cannot
// raise it again).
QThreadPool &embeddingPool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

void lowerThisThread()
{
    // On Linux the nice value belongs to the calling thread.
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && now < kEmbeddingNiceness)
        setpriority(PRIO_PROCESS, 0, kEmbeddingNiceness);
}

std::optional<QList<float>> embedWith(const std::shared_ptr<Embedder::Engine> &engine, const QString &text)
{
    return engine ? engine->embed(text) : Embedder::embed(text);
}

} // namespace

// -- the index --------------------------------------------------------------------

void TolvarStore::setCapabilityIndex(QList<IndexedCapability> index)
{
    // No equality: every write notifies.
    m_capabilityIndex = std::move(index);
    Q_EMIT capabilityIndexChanged();
}

QList<ProjectCapability> TolvarStore::portfolioCapabilities() const
{
    QList<ProjectCapability> all;
    for (const FolderCache &folder : m_cachedFolders) {
        if (!folder.data || !folder.data->report || !folder.data->report->capabilities)
            continue;
        for (const Capability &capability : *folder.data->report->capabilities)
            all.append(ProjectCapability{folder.displayName, folder.path, capability});
    }
    return all;
}

bool TolvarStore::waitForRebuilds(QDeadlineTimer deadline)
{
    return embeddingPool().waitForDone(int(std::min<qint64>(deadline.remainingTime(), INT_MAX)));
}

void TolvarStore::rebuildCapabilityIndex()
{
    // A rebuild started now would outlive the objects it embeds with.
    if (isQuitting())
        return;
    // Taken now: later changes of the cache are not this rebuild's.
    QList<ProjectCapability> taken = portfolioCapabilities();
    m_indexedCapabilities = taken;
    if (taken.isEmpty()) {
        setCapabilityIndex({});
        return;
    }
    runRebuild(std::move(taken));
}

void TolvarStore::followCapabilities()
{
    // Before the first rebuild there is no index to keep up to date: the
    // start-up task builds it.
    if (!m_indexedCapabilities)
        return;
    if (portfolioCapabilities() != *m_indexedCapabilities)
        rebuildCapabilityIndex();
}

QCoro::Task<> TolvarStore::runRebuild(QList<ProjectCapability> capabilities)
{
    passStarted();
    QPointer<TolvarStore> self(this);
    const std::shared_ptr<Embedder::Engine> engine = m_env.embedder;
    const std::shared_ptr<Async::Job> quitting = m_quitting;
    // The embedding touches no store state: it works on its own copy. Once
    // the application quits, the entries left get no vector, so the quit
    // path's wait for this thread is short.
    QFuture<QList<IndexedCapability>> embedding =
        QtConcurrent::run(&embeddingPool(), [engine, capabilities, quitting]() {
            lowerThisThread();
            return CapabilityIndex::build(capabilities, [&engine, &quitting](const QString &text) {
                return quitting->isCancelled() ? std::nullopt : embedWith(engine, text);
            });
        });
    QList<IndexedCapability> index = co_await embedding;
    if (!self)
        co_return;
    if (quitting->isCancelled()) {
        // Cut short: not the portfolio's index.
        passEnded();
        co_return;
    }
    // No generation check: whichever rebuild finishes last wins.
    setCapabilityIndex(std::move(index));
    passEnded();
}

QList<CapabilityHit> TolvarStore::searchPortfolio(const QString &query, int top, float minScore) const
{
    const std::optional<QList<float>> vector = embedWith(m_env.embedder, query);
    if (!vector || vector->isEmpty())
        return {};
    return CapabilityIndex::search(m_capabilityIndex, *vector, top, minScore);
}

int TolvarStore::portfolioCapabilityTotal() const
{
    int total = 0;
    for (const FolderCache &folder : m_cachedFolders) {
        if (folder.data && folder.data->report && folder.data->report->capabilities)
            total += int(folder.data->report->capabilities->size());
    }
    return total;
}

QList<TolvarStore::TagStat> TolvarStore::tagHistogram(int top) const
{
    return CapabilityIndex::histogram(portfolioCapabilities(), top);
}

TagUniverse TolvarStore::tagUniverse() const
{
    return CapabilityIndex::universe(portfolioCapabilities());
}

QList<ProjectCapability> TolvarStore::capabilitiesWithTag(const QString &tag) const
{
    return CapabilityIndex::withTag(portfolioCapabilities(), tag);
}

// -- the question --------------------------------------------------------------------

QCoro::Task<QString> TolvarStore::askPortfolio(QString question)
{
    QPointer<TolvarStore> self(this);
    QCoro::Task<> setup = setupProvider();
    co_await std::move(setup);
    if (!self)
        co_return StoreTexts::questionFailed();
    const std::shared_ptr<AIProvider> provider = m_aiProvider;
    if (!provider)
        co_return StoreTexts::questionNoProvider();

    const QList<CapabilityHit> hits = searchPortfolio(question, kQuestionHits, kQuestionMinScore);
    QString context;
    if (hits.isEmpty()) {
        context = portfolioBrief();
    } else {
        QStringList lines;
        for (const CapabilityHit &hit : hits) {
            lines.append(QStringLiteral("- ") + hit.project + QStringLiteral(": ") + hit.capability.name
                         + QStringLiteral(" — ") + hit.capability.detail);
        }
        context = lines.join(QLatin1Char('\n'));
    }
    const QString prompt = PortfolioPrompts::question(question, context);
    const QString model = modelFor(true);
    try {
        QCoro::Task<QString> asking = provider->complete(prompt, model);
        QString answer = co_await std::move(asking);
        co_return answer;
    } catch (const std::exception &) {
    }
    co_return StoreTexts::questionFailed();
}

void TolvarStore::adoptProvider(std::shared_ptr<AIProvider> provider)
{
    m_providerWord = m_config.aiProvider;
    setAiProvider(std::move(provider));
}

} // namespace tolvar
