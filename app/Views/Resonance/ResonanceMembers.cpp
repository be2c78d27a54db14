#include "Views/Resonance/ResonanceMembers.h"

namespace tolvar::ResonanceMembers {

QList<TolvarStore::FolderCache> members(const TolvarStore &store, const ResonanceEngine::ResonanceCluster &cluster)
{
    QList<TolvarStore::FolderCache> result;
    for (const QUuid &id : cluster.memberIds) {
        for (const TolvarStore::FolderCache &folder : store.cachedFolders()) {
            if (folder.id == id) {
                result.append(folder);
                break;
            }
        }
    }
    return result;
}

int gem(const TolvarStore::FolderCache &member)
{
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
