// The store's comeback ranking: the pure rules live in ComebackRanking; the
// store keeps their result until config or cachedFolders change.

#include "Services/TolvarStore.h"

#include "Services/ComebackRanking.h"

namespace tolvar {

// Both lists sit behind one pointer, so they are replaced together and top always stems from the
// ranked list beside it.
struct TolvarStore::RankingCache {
    QList<PriorityProject> ranked;
    QList<PriorityProject> top;
};

const QList<PriorityProject> &TolvarStore::prioritizedProjects() const
{
    // A null pointer means not computed yet. The new cache is assigned only once both lists are
    // filled, so an exception on the way leaves no half-built ranking.
    if (!m_ranking) {
        auto cache = std::make_shared<RankingCache>();
        cache->ranked = ComebackRanking::prioritizedProjects(m_cachedFolders, m_config);
        cache->top = ComebackRanking::topPriorityProjects(cache->ranked);
        m_ranking = std::move(cache);
    }
    return m_ranking->ranked;
}

const QList<PriorityProject> &TolvarStore::topPriorityProjects() const
{
    // Called for its side effect: it fills m_ranking, which the next line dereferences.
    prioritizedProjects();
    return m_ranking->top;
}

int TolvarStore::pendingTriageCount() const
{
    // Counted anew on each call, as are the deep ones; only the two lists are cached.
    return ComebackRanking::pendingTriageCount(m_cachedFolders);
}

int TolvarStore::pendingDeepCount(qint64 minGem) const
{
    return ComebackRanking::pendingDeepCount(m_cachedFolders, minGem);
}

TolvarStore::ComebackRank TolvarStore::comebackRank(std::optional<qint64> impact, std::optional<qint64> progress,
                                                    std::optional<qint64> effort, qint64 staleDays, qint64 gemScore,
                                                    qint64 engagement)
{
    return ComebackRanking::comebackRank(impact, progress, effort, staleDays, gemScore, engagement);
}

} // namespace tolvar
