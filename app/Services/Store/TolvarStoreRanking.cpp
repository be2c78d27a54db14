// The store's comeback ranking: the pure rules live in ComebackRanking; the
// store keeps their result until config or cachedFolders change.

#include "Services/Store/TolvarStore.h"

#include "Services/Store/ComebackRanking.h"

#include <QHash>

namespace tolvar {

// Works out the ranking answers on demand and keeps them in one cache object that the const
// queries share. An empty optional means not asked yet, so a stored 0 or false counts as an
// answer. The top list is built from the full ranking, so asking for it fills both. The plain rank
// formula at the end goes straight to the rules and touches no cache.
struct TolvarStore::RankingCache {
    std::optional<QList<PriorityProject>> ranked;
    std::optional<QList<PriorityProject>> top;
    std::optional<bool> anyCandidate;
    std::optional<int> pendingTriage;
    QHash<qint64, int> pendingDeep; // by minimum gem score
};

// A null pointer stands for an empty cache: the next query makes a new one, and with it all the
// earlier answers are gone.
TolvarStore::RankingCache &TolvarStore::rankingCache() const
{
    if (!m_ranking)
        m_ranking = std::make_shared<RankingCache>();
    return *m_ranking;
}

// The returned reference points into the cache, so it must not be held past the moment the cache
// is dropped.
const QList<PriorityProject> &TolvarStore::prioritizedProjects() const
{
    RankingCache &cache = rankingCache();
    if (!cache.ranked)
        cache.ranked = ComebackRanking::prioritizedProjects(m_cachedFolders, m_config);
    return *cache.ranked;
}

const QList<PriorityProject> &TolvarStore::topPriorityProjects() const
{
    RankingCache &cache = rankingCache();
    if (!cache.top)
        cache.top = ComebackRanking::topPriorityProjects(prioritizedProjects());
    return *cache.top;
}

bool TolvarStore::hasComebackCandidate() const
{
    RankingCache &cache = rankingCache();
    // A top list already built settles the question. Without one the rules are asked directly, so
    // a yes or no does not cost a full ranking.
    if (cache.top)
        return !cache.top->isEmpty();
    if (!cache.anyCandidate)
        cache.anyCandidate = ComebackRanking::hasComebackCandidate(m_cachedFolders, m_config);
    return *cache.anyCandidate;
}

int TolvarStore::pendingTriageCount() const
{
    RankingCache &cache = rankingCache();
    if (!cache.pendingTriage)
        cache.pendingTriage = ComebackRanking::pendingTriageCount(m_cachedFolders);
    return *cache.pendingTriage;
}

int TolvarStore::pendingDeepCount(qint64 minGem) const
{
    RankingCache &cache = rankingCache();
    const auto found = cache.pendingDeep.constFind(minGem);
    if (found != cache.pendingDeep.constEnd())
        return *found;
    const int count = ComebackRanking::pendingDeepCount(m_cachedFolders, minGem);
    cache.pendingDeep.insert(minGem, count);
    return count;
}

TolvarStore::ComebackRank TolvarStore::comebackRank(std::optional<qint64> impact, std::optional<qint64> progress,
                                                    std::optional<qint64> effort, qint64 staleDays, qint64 gemScore,
                                                    qint64 engagement)
{
    return ComebackRanking::comebackRank(impact, progress, effort, staleDays, gemScore, engagement);
}

} // namespace tolvar
