#pragma once

#include <QList>
#include <optional>

#include "Services/Store/TolvarStore.h"

// What the cluster card and the cluster detail read of a member project.
namespace tolvar::ResonanceMembers {

// For each member id in order, the first cached project with that id;
// ids without one are left out. With a `limit`, only the first that many:
// a view shows a few members of a large cluster and counts the rest.
QList<TolvarStore::FolderCache> members(const TolvarStore &store, const ResonanceEngine::ResonanceCluster &cluster,
                                        qsizetype limit = -1);
// How many members `members` gives without a limit.
qsizetype count(const TolvarStore &store, const ResonanceEngine::ResonanceCluster &cluster);
// The scoring's gem score, else the report's, else 0.
int gem(const TolvarStore::FolderCache &member);
// The record's stale days, else 0.
int staleDays(const TolvarStore::FolderCache &member);
// Only a record marked retired is retired.
bool isRetired(const TolvarStore::FolderCache &member);
// The report's vision (also an empty one), else the scoring's note.
std::optional<QString> noteLine(const TolvarStore::FolderCache &member);
// The projects the window compares: a record with a gem score, not retired.
int scoredCount(const TolvarStore &store);

} // namespace tolvar::ResonanceMembers
