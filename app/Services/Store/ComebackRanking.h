#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "Models/TolvarConfig.h"
#include "Services/GitHub/ProjectLifecycle.h"
#include "Services/Store/TolvarStore.h"

namespace tolvar {

// The verdict of the comeback rule on one project.
struct ComebackRank {
    QString reason; // short German parts joined with " · "; may be empty
    bool eligible = false;
    double rank = 0.0;

    bool operator==(const ComebackRank &) const = default;
};

// One ranked row per cached project: what the project list, the table, the
// panel's recommendations and the nudge show and pick from. A plain value,
// identified by `id`; rebuilt from the cache on every ranking.
struct PriorityProject {
    QUuid id;
    QString name;
    QString path;
    qint64 gemScore = 0;
    qint64 staleDays = 0;
    double priority = 0.0;
    QString lastCommitMessage;
    std::optional<QString> aiNote;
    std::optional<QString> aiSuggestion;
    std::optional<QString> githubUrl;
    QString parentFolder;
    TolvarStore::Tier tier = TolvarStore::Tier::Discovered;
    bool retired = false;
    bool retireSuggested = false;
    ProjectLifecycle::RepoOrigin origin = ProjectLifecycle::RepoOrigin::local;
    std::optional<QString> headSha;
    std::optional<qint64> favorite;
    QString comebackReason;
    bool comebackEligible = false;

    bool operator==(const PriorityProject &) const = default;
};

// Ranking projects for a comeback. Pure functions of the cache and the
// settings: they read no clock and no file, so the store may call them on
// every change of `config` or `cachedFolders` and keep the results.
namespace ComebackRanking {

// The rule itself. Value is the impact, falling back to the gem score; a
// project is worth a comeback when the weighted score reaches 50, the value
// is above 54 and the user has not pushed its nudges away (engagement -2 or
// more). The rank grows with the rest time (up to a year) and with the
// user's engagement (factor 0.4 to 1.6).
ComebackRank comebackRank(std::optional<qint64> impact, std::optional<qint64> progress,
                          std::optional<qint64> effort, qint64 staleDays, qint64 gemScore, qint64 engagement);

// The name of the first watch folder (settings order, enabled or not) that
// is the project's folder or holds it; "—" when none does.
QString parentFolder(const QString &projectPath, const QList<WatchFolder> &watchedFolders);

// The row of one cached project, its rank included.
PriorityProject row(const TolvarStore::FolderCache &folder, const TolvarConfig &config);

// One row per cached project, highest priority first; rows of equal priority
// keep the order of `folders`.
QList<PriorityProject> prioritizedProjects(const QList<TolvarStore::FolderCache> &folders,
                                           const TolvarConfig &config);

// Whether any project not retired is eligible: whether the top list has a
// row, without ranking the portfolio.
bool hasComebackCandidate(const QList<TolvarStore::FolderCache> &folders, const TolvarConfig &config);

// The first three eligible rows that are not retired, from a ranked list.
QList<PriorityProject> topPriorityProjects(const QList<PriorityProject> &ranked);

// Projects not retired that carry neither a gem score nor deep content.
int pendingTriageCount(const QList<TolvarStore::FolderCache> &folders);

// Projects not retired, scored but not analysed in depth, whose gem score is
// at least `minGem`.
int pendingDeepCount(const QList<TolvarStore::FolderCache> &folders, qint64 minGem);

} // namespace ComebackRanking

} // namespace tolvar
