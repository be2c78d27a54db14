/*
 * Computes how much each cached project deserves a comeback and derives the ranked list, the top
 * picks and the counts of pending work. row gathers the inputs from a project's cache entry and
 * the settings, and comebackRank turns them into a rank, a reason and an eligibility flag.
 * prioritizedProjects sorts those rows, and topPriorityProjects expects that sorted list.
 * hasComebackCandidate feeds the same rule without building rows. Eligibility and rank are
 * separate results: a project can rank high and still not be eligible.
 */
#include "Services/Store/ComebackRanking.h"

#include <QStringList>

#include <algorithm>

namespace tolvar::ComebackRanking {

namespace {

const QString kNone = QStringLiteral("—");

constexpr double kEligibleScore = 50.0;
constexpr qint64 kEligibleValueAbove = 54;
constexpr qint64 kEngagementFloor = -2;
constexpr qint64 kRestCapDays = 365;

// The score's field, else the same field of the report.
template<typename T>
std::optional<T> scoreOrReport(const TolvarData &data, std::optional<T> TolvarScore::*scoreField,
                               std::optional<T> ReEntryReport::*reportField)
{
    // The fallback works field by field, so the impact may come from the score while the progress
    // comes from the report. A stored 0 counts as present and is not replaced.
    if (const auto &value = data.scoring.*scoreField)
        return value;
    if (data.report)
        return (*data.report).*reportField;
    return std::nullopt;
}

QString restText(qint64 staleDays)
{
    if (staleDays >= 330)
        return QStringLiteral("über 1 Jahr ruht");
    // Whole months, rounded down: 60 days give 2 and 329 days give 10, so the plural wording fits
    // the entire range. Under 30 days there is no text at all.
    if (staleDays >= 60)
        return QString::number(staleDays / 30) + QStringLiteral(" Monate ruht");
    if (staleDays >= 30)
        return QString::number(staleDays) + QStringLiteral("d ruht");
    return QString();
}

// The last component of a folder path; trailing slashes do not count, and
// the root stays "/".
QString lastComponent(const QString &path)
{
    QString trimmed = path;
    // The length check leaves a lone "/" standing. "/home/a//" shrinks to "/home/a" and yields
    // "a"; a path without a slash is returned whole.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QStringLiteral("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isRetired(const TolvarStore::FolderCache &folder)
{
    // A folder without cached data counts as not retired.
    return folder.data && folder.data->retired.value_or(false);
}

} // namespace

ComebackRank comebackRank(std::optional<qint64> impact, std::optional<qint64> progress,
                          std::optional<qint64> effort, qint64 staleDays, qint64 gemScore, qint64 engagement)
{
    // An impact of 0 is still an impact; the gem score steps in only when there is none.
    const qint64 value = impact.value_or(gemScore);

    // A missing effort counts like an effort of 50, since (100 - 50) * 0.25 is 12.5, while missing
    // progress adds nothing. Impact 80, progress 60 and effort 40 give 15 + 18 + 36 = 69.
    const double effortTerm = effort ? (100.0 - double(*effort)) * 0.25 : 12.5;
    const double progressTerm = progress ? double(*progress) * 0.3 : 0.0;
    const double valueTerm = double(value) * 0.45;
    const double score = effortTerm + (progressTerm + valueTerm);

    ComebackRank result;
    // Uses the score before rest time and engagement are applied, so waiting longer never makes a
    // project eligible. The value is a condition of its own: with effort 0, progress 100 and value
    // 54 the score is 79.3, yet the project stays out.
    result.eligible = score >= kEligibleScore && value > kEligibleValueAbove && engagement >= kEngagementFloor;

    double multiplier = 1.0 + 0.15 * double(engagement);
    // Engagement 4 or more reaches the upper limit, -4 or less the lower one; 0 leaves the rank
    // unchanged.
    multiplier = multiplier >= 1.6 ? 1.6 : std::max(multiplier, 0.4);
    const double restDays = double(std::min(staleDays, kRestCapDays));
    // Rest adds up to 1.0 to a base of 0.8, so a project touched today still has a rank. With a
    // score of 69, 73 days of rest and engagement 0 the rank is (0.2 + 0.8) * 69 * 1.0 = 69.
    result.rank = (restDays / double(kRestCapDays) + 0.8) * score * multiplier;

    QStringList parts;
    if (impact && *impact >= 75)
        parts.append(QStringLiteral("starke Idee"));
    if (effort && *effort <= 35)
        parts.append(QStringLiteral("fast fertig"));
    // Progress is mentioned only while there is room, which holds the reason to three parts with
    // the rest text. Impact 80, effort 40, progress 60 and 73 days give "starke Idee · schon weit
    // · 2 Monate ruht".
    if (parts.size() <= 1 && progress && *progress >= 60)
        parts.append(QStringLiteral("schon weit"));
    const QString resting = restText(staleDays);
    if (!resting.isEmpty())
        parts.append(resting);
    result.reason = parts.join(QStringLiteral(" · "));
    return result;
}

QString parentFolder(const QString &projectPath, const QList<WatchFolder> &watchedFolders)
{
    for (const WatchFolder &folder : watchedFolders) {
        // A folder stored with a trailing slash still holds the projects
        // found below it, whose paths carry a single separator.
        QString base = folder.path;
        // The root "/" becomes an empty base here, so the prefix tested below is "/" and matches
        // every absolute path.
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        // The separator after the base keeps "/work/app" from claiming "/work/application".
        if (projectPath == folder.path || projectPath.startsWith(base + QLatin1Char('/')))
            return lastComponent(folder.path);
    }
    return kNone;
}

PriorityProject row(const TolvarStore::FolderCache &folder, const TolvarConfig &config)
{
    PriorityProject out;
    out.id = folder.id;
    out.name = folder.displayName;
    out.path = folder.path;
    out.lastCommitMessage = kNone;
    out.parentFolder = parentFolder(folder.path, config.watchedFolders);
    out.tier = folder.tier();
    out.retireSuggested = folder.retireSuggested();

    std::optional<qint64> impact;
    std::optional<qint64> progress;
    std::optional<qint64> effort;
    // Without data the scores stay empty and the numbers 0. The row is still built, with a rank of
    // 0.8 * 12.5 = 10 at engagement 0, but it cannot be eligible.
    if (const auto &data = folder.data) {
        out.gemScore = folder.gemScore().value_or(0);
        out.staleDays = data->git.staleDays.value_or(0);
        if (data->git.lastCommitMessage)
            out.lastCommitMessage = *data->git.lastCommitMessage;
        out.aiNote = scoreOrReport(*data, &TolvarScore::aiNote, &ReEntryReport::aiNote);
        out.aiSuggestion = scoreOrReport(*data, &TolvarScore::aiSuggestion, &ReEntryReport::aiSuggestion);
        out.githubUrl = data->git.githubUrl;
        out.retired = data->retired.value_or(false);
        if (data->scan && data->scan->git)
            out.headSha = data->scan->git->head;
        out.favorite = data->favorite;
        impact = scoreOrReport(*data, &TolvarScore::impact, &ReEntryReport::impact);
        progress = scoreOrReport(*data, &TolvarScore::progress, &ReEntryReport::progress);
        effort = scoreOrReport(*data, &TolvarScore::effortToComplete, &ReEntryReport::effortToComplete);
    }

    // Has to follow the block above, which fills in the address the owner is read from.
    const std::optional<QString> owner =
        out.githubUrl ? ProjectLifecycle::remoteOwner(*out.githubUrl) : std::optional<QString>();
    out.origin = ProjectLifecycle::classify(owner, config.githubUsername, config.githubOrgs);

    // Engagement is stored by folder path; a project without an entry gets the neutral 0.
    const qint64 engagement = config.nudgeEngagement.value(folder.path, 0);
    const ComebackRank rank = comebackRank(impact, progress, effort, out.staleDays, out.gemScore, engagement);
    out.priority = rank.rank;
    out.comebackReason = rank.reason;
    out.comebackEligible = rank.eligible;
    return out;
}

bool hasComebackCandidate(const QList<TolvarStore::FolderCache> &folders, const TolvarConfig &config)
{
    // The same rank as the row's, without the row's texts and lookups.
    return std::any_of(folders.begin(), folders.end(), [&config](const TolvarStore::FolderCache &folder) {
        if (isRetired(folder))
            return false;
        // These inputs must be gathered as in row, defaults included; otherwise this answer and
        // the top list would disagree.
        std::optional<qint64> impact;
        std::optional<qint64> progress;
        std::optional<qint64> effort;
        qint64 staleDays = 0;
        qint64 gemScore = 0;
        if (const auto &data = folder.data) {
            gemScore = folder.gemScore().value_or(0);
            staleDays = data->git.staleDays.value_or(0);
            impact = scoreOrReport(*data, &TolvarScore::impact, &ReEntryReport::impact);
            progress = scoreOrReport(*data, &TolvarScore::progress, &ReEntryReport::progress);
            effort = scoreOrReport(*data, &TolvarScore::effortToComplete, &ReEntryReport::effortToComplete);
        }
        const qint64 engagement = config.nudgeEngagement.value(folder.path, 0);
        return comebackRank(impact, progress, effort, staleDays, gemScore, engagement).eligible;
    });
}

QList<PriorityProject> prioritizedProjects(const QList<TolvarStore::FolderCache> &folders,
                                           const TolvarConfig &config)
{
    QList<PriorityProject> rows;
    rows.reserve(folders.size());
    for (const TolvarStore::FolderCache &folder : folders)
        rows.append(row(folder, config));
    // Retired and ineligible rows stay in the list; topPriorityProjects is what filters them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const PriorityProject &a, const PriorityProject &b) { return a.priority > b.priority; });
    return rows;
}

QList<PriorityProject> topPriorityProjects(const QList<PriorityProject> &ranked)
{
    constexpr qsizetype kTop = 3;
    QList<PriorityProject> top;
    for (const PriorityProject &candidate : ranked) {
        // Taking the first matches is enough because the input is sorted, and the walk ends once
        // three are found.
        if (top.size() == kTop)
            break;
        if (candidate.comebackEligible && !candidate.retired)
            top.append(candidate);
    }
    return top;
}

int pendingTriageCount(const QList<TolvarStore::FolderCache> &folders)
{
    return int(std::count_if(folders.begin(), folders.end(), [](const TolvarStore::FolderCache &folder) {
        return !isRetired(folder) && folder.tier() == TolvarStore::Tier::Discovered;
    }));
}

int pendingDeepCount(const QList<TolvarStore::FolderCache> &folders, qint64 minGem)
{
    return int(std::count_if(folders.begin(), folders.end(), [minGem](const TolvarStore::FolderCache &folder) {
        if (isRetired(folder) || folder.tier() != TolvarStore::Tier::Triaged)
            return false;
        const auto gem = folder.gemScore();
        // A project without a gem score is not counted, even when minGem is 0 or negative.
        return gem && *gem >= minGem;
    }));
}

} // namespace tolvar::ComebackRanking
