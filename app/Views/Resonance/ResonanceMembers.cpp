/*
 * Resolves a cluster's member ids to the store's cached projects and reads single values from
 * their records. Both lookups go through a hash index built anew per call, so they cost one pass
 * over the cache plus one hash lookup per member id. The readers replace a missing value with a
 * fallback, so a view can draw a project that has no record.
 */
#include "Views/Resonance/ResonanceMembers.h"

#include <QHash>

namespace tolvar::ResonanceMembers {

namespace {

// Each cached project by its id, the first of an id kept: one pass over the
// cache instead of one per member.
QHash<QUuid, const TolvarStore::FolderCache *> byId(const TolvarStore &store)
{
    QHash<QUuid, const TolvarStore::FolderCache *> index;
    index.reserve(store.cachedFolders().size());
    for (const TolvarStore::FolderCache &folder : store.cachedFolders()) {
        // The index points into the store's list instead of copying records, so it must not
        // outlive a change to that list; its callers drop it on return.
        if (!index.contains(folder.id))
            index.insert(folder.id, &folder);
    }
    return index;
}

} // namespace

QList<TolvarStore::FolderCache> members(const TolvarStore &store, const ResonanceEngine::ResonanceCluster &cluster,
                                        qsizetype limit)
{
    QList<TolvarStore::FolderCache> result;
    // A negative limit never meets the test in the loop, so it means no limit.
    if (limit == 0)
        return result;
    const QHash<QUuid, const TolvarStore::FolderCache *> index = byId(store);
    for (const QUuid &id : cluster.memberIds) {
        if (const TolvarStore::FolderCache *folder = index.value(id)) {
            // A record is large: only the members asked for are copied.
            result.append(*folder);
            if (limit > 0 && result.size() == limit)
                break;
        }
    }
    return result;
}

qsizetype count(const TolvarStore &store, const ResonanceEngine::ResonanceCluster &cluster)
{
    const QHash<QUuid, const TolvarStore::FolderCache *> index = byId(store);
    qsizetype found = 0;
    // An id listed twice counts twice, just as members() appends its project twice: ids a, b, a
    // with b not cached give 2.
    for (const QUuid &id : cluster.memberIds)
        found += index.contains(id) ? 1 : 0;
    return found;
}

int gem(const TolvarStore::FolderCache &member)
{
    // A missing score and a score of 0 look the same here, so scoredCount() asks gemScore()
    // itself.
    return int(member.gemScore().value_or(0));
}

int staleDays(const TolvarStore::FolderCache &member)
{
    return member.data ? int(member.data->git.staleDays.value_or(0)) : 0;
}

bool isRetired(const TolvarStore::FolderCache &member)
{
    return member.data && member.data->retired.value_or(false);
}

std::optional<QString> noteLine(const TolvarStore::FolderCache &member)
{
    if (!member.data)
        return std::nullopt;
    if (member.data->report && member.data->report->vision)
        return member.data->report->vision;
    return member.data->scoring.aiNote;
}

int scoredCount(const TolvarStore &store)
{
    int count = 0;
    for (const TolvarStore::FolderCache &folder : store.cachedFolders()) {
        if (folder.data && folder.gemScore() && !isRetired(folder))
            ++count;
    }
    return count;
}

} // namespace tolvar::ResonanceMembers
