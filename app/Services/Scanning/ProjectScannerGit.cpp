// The scanner's git facts, fingerprints and scan stamps. The git tool is
// found once on the search path and started directly; a command that fails
// inside git prints nothing, which reads as "no value".

#include "Services/Scanning/ProjectScanner.h"

#include <QFile>

#include <sys/stat.h>

#include "Models/Dates.h"
#include "Models/Text.h"
#include "Services/Core/Async.h"
#include "Services/Core/Subprocess.h"
#include "Services/Core/ToolLocator.h"
#include "Services/Scanning/GitCommand.h"
#include "Services/Scanning/GitFacts.h"
#include "Services/Scanning/ProjectScannerShared.h"

namespace tolvar {

namespace {

constexpr int kWalkDepth = 3;
// Tolerance of both time comparisons of the freshness test.
constexpr double kFreshSlackSeconds = 1.0;

// Standard output of one git read, as git printed it; exit status and
// standard error do not matter. A child that cannot be started gives
// nothing known. Blocking: for a pool thread, where one project's children
// run one after another.
std::optional<QString> tryRead(const QString &git, const QString &folder, const QStringList &command)
{
    try {
        return GitCommand::read(git, folder, command).stdout;
    } catch (const Subprocess::LaunchError &) {
        return std::nullopt;
    }
}

// The same, trimmed, for answers of one word or number.
std::optional<QString> tryReadTrimmed(const QString &git, const QString &folder, const QStringList &command)
{
    std::optional<QString> output = tryRead(git, folder, command);
    if (output)
        *output = Text::trimmed(*output);
    return output;
}

std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

GitFacts::LastCommit readLastCommit(const QString &git, const QString &folder)
{
    const std::optional<QString> output =
        tryRead(git, folder, {QStringLiteral("log"), QStringLiteral("-1"), GitFacts::lastCommitFormat()});
    return GitFacts::readLastCommit(output.value_or(QString()));
}

// The commit count the folder's record holds, when it was counted at
// `head`: the git stamp names that HEAD, and the facts were last written
// together with that stamp (the record's scan time is the stamp's time).
// Any later write of the facts (a scoring, an analysis) may have counted
// at another HEAD, so then there is none.
std::optional<qint64> countKeptAt(const QString &folder, const std::optional<QString> &head)
{
    if (!head)
        return std::nullopt;
    std::optional<TolvarData> stored;
    try {
        stored = ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(folder));
    } catch (const Error &) {
        return std::nullopt;
    }
    if (!stored || !stored->scan || !stored->scan->git)
        return std::nullopt;
    const ScanStamp &stamp = *stored->scan->git;
    if (stamp.head != head || stored->lastScanned != stamp.at)
        return std::nullopt;
    return stored->git.totalCommits;
}

// What one git reading of a folder gives: the summary and the parts of its
// fingerprint. Values only: it comes back from a pool thread.
struct GitReading {
    TolvarData::GitSummary summary;
    std::optional<QString> head;
    std::optional<double> lastCommit;
    std::optional<double> mtime;               // only when the walk was asked for
    std::optional<QString> launchFailure;      // the repository test could not start
    std::optional<QString> refusal;            // see ProjectScanner::gitRefusal
};

// Whether the folder itself holds a ".git" entry of any kind (a link is
// not followed): then an empty repository test is git refusing it.
bool holdsOwnGit(const QString &folder)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(folder + QStringLiteral("/.git")).constData(), &info) == 0;
}

// The fewest children that give every fact: the repository test and the
// branch in one rev-parse, the last commit with HEAD's id in one log, then
// the commit count, the status and the origin. Other folders cost one.
// Blocking; never throws.
GitReading readGit(const QString &git, const QString &folder, const QDateTime &now, bool walk)
{
    GitReading reading;
    if (walk)
        reading.mtime = GitFacts::newestMtime(folder, kWalkDepth);
    Subprocess::Result test;
    try {
        test = GitCommand::read(git, folder, {QStringLiteral("rev-parse"), QStringLiteral("--git-dir"),
                                              QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")});
    } catch (const Subprocess::LaunchError &error) {
        reading.launchFailure = error.message();
        return reading;
    }
    const QString repository = Text::trimmed(test.stdout);
    if (repository.isEmpty()) {
        // Nothing else is read then: every fact would be as empty, and the
        // reason says why.
        if (holdsOwnGit(folder))
            reading.refusal = nonEmpty(GitCommand::firstErrorLine(test.stderr));
        return reading;
    }
    reading.summary.isRepo = true;
    // The git folder first, the branch on the last line; a branch name
    // holds no line feed, a folder path might.
    const qsizetype lineFeed = repository.lastIndexOf(QLatin1Char('\n'));
    if (lineFeed >= 0)
        reading.summary.currentBranch = nonEmpty(Text::trimmed(repository.mid(lineFeed + 1)));
    // "HEAD" is what rev-parse says both for a detached HEAD and for a
    // branch without commits yet; only the latter is a symbolic reference.
    if (reading.summary.currentBranch == QStringLiteral("HEAD")) {
        if (const std::optional<QString> branch = nonEmpty(tryReadTrimmed(
                git, folder, {QStringLiteral("symbolic-ref"), QStringLiteral("--short"), QStringLiteral("-q"), QStringLiteral("HEAD")})))
            reading.summary.currentBranch = branch;
    }

    const GitFacts::LastCommit last = readLastCommit(git, folder);
    reading.head = last.head;
    reading.lastCommit = last.commitTime;
    reading.summary.lastCommitDate = last.date;
    reading.summary.lastCommitMessage = last.message;
    reading.summary.lastCommitAuthor = last.author;

    // Counting walks the whole history, most of a scan's time in a large
    // one: while HEAD stands where the record's count was taken, it stays.
    reading.summary.totalCommits = countKeptAt(folder, reading.head);
    if (!reading.summary.totalCommits) {
        const std::optional<QString> count =
            tryReadTrimmed(git, folder, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")});
        reading.summary.totalCommits = count ? GitFacts::readInteger(*count) : std::nullopt;
    }

    if (reading.summary.lastCommitDate)
        reading.summary.staleDays = GitFacts::staleDays(*reading.summary.lastCommitDate, now);

    // The record this app keeps in the folder is no change of the user's;
    // left out in the same child, every other line counts.
    const std::optional<QString> status = tryReadTrimmed(
        git, folder, {QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--"),
                      QStringLiteral(":(exclude).tolvar")});
    reading.summary.hasUncommittedChanges = status && !status->isEmpty();
    reading.summary.uncommittedFilesCount = status ? GitFacts::countLines(*status) : 0;

    const std::optional<QString> remote = nonEmpty(
        tryReadTrimmed(git, folder, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}));
    if (remote)
        reading.summary.githubUrl = GitFacts::webUrlForRemote(*remote);
    return reading;
}

// The reading on the shared pool; a repository test that could not start
// is rethrown here, as the runner's own error.
QCoro::Task<GitReading> readGitInBackground(QString git, QString folder, QDateTime now, bool walk)
{
    auto reading = Async::inBackground([git, folder, now, walk]() { return readGit(git, folder, now, walk); });
    GitReading result = co_await reading;
    if (result.launchFailure)
        throw Subprocess::LaunchError(*result.launchFailure);
    co_return result;
}

QCoro::Task<TolvarData::GitSummary> analyzeGitWith(std::shared_ptr<ProjectScannerShared> shared, QString folder)
{
    const std::optional<QString> git = ProjectScanner::locateGit();
    if (!git)
        throw ProjectScanner::ScanError::gitNotAvailable();
    const GitReading reading = co_await readGitInBackground(*git, folder, shared->clock->now(), false);
    shared->noteRefusal(folder, reading.refusal);
    co_return reading.summary;
}

} // namespace

QCoro::Task<TolvarData::GitSummary> ProjectScanner::analyzeGit(QString folder)
{
    return analyzeGitWith(m_shared, std::move(folder));
}

std::optional<QString> ProjectScanner::gitRefusal(const QString &folder) const
{
    const QMutexLocker lock(&m_shared->refusalsLock);
    const auto found = m_shared->refusals.constFind(folder);
    if (found == m_shared->refusals.constEnd())
        return std::nullopt;
    return *found;
}

void ProjectScannerShared::noteRefusal(const QString &folder, const std::optional<QString> &refusal)
{
    const QMutexLocker lock(&refusalsLock);
    if (refusal)
        refusals.insert(folder, *refusal);
    else
        refusals.remove(folder);
}

QCoro::Task<TolvarData> ProjectScanner::scan(DiscoveredProject project)
{
    std::shared_ptr<ProjectScannerShared> shared = m_shared;
    const TolvarData::GitSummary git = co_await analyzeGitWith(shared, project.path);
    const TolvarData written = co_await persistGitWith(shared, git, project);
    co_return written;
}

std::optional<QString> ProjectScanner::locateGit()
{
    return ToolLocator::onSearchPath(QStringLiteral("git"));
}

QCoro::Task<ProjectScanner::GitScanReading> ProjectScanner::readForScan(QString folder, QString git)
{
    std::shared_ptr<ProjectScannerShared> shared = m_shared;
    // The walk of the stamp runs before the write, unlike a separate stamp
    // after it: it skips the record file, so the stamp comes out the same.
    const GitReading reading = co_await readGitInBackground(git, folder, shared->clock->now(), true);
    shared->noteRefusal(folder, reading.refusal);
    GitScanReading result;
    result.summary = reading.summary;
    result.fingerprint = Fingerprint{reading.head, reading.mtime, reading.lastCommit};
    co_return result;
}

namespace {

// Stores a scan tier's stamp from a fingerprint already taken.
void stamp(TolvarData &record, ScanTier tier, const ProjectScanner::Fingerprint &taken, const QDateTime &now)
{
    ScanStatus status = record.scan.value_or(ScanStatus{});
    status.stamp(tier) = ScanStamp{now, taken.head, taken.mtime};
    record.scan = status;
}

bool hasCapabilities(const TolvarData &record)
{
    return record.report && record.report->capabilities && !record.report->capabilities->isEmpty();
}

bool hasDeepParts(const TolvarData &record)
{
    if (!record.report)
        return false;
    const ReEntryReport &report = *record.report;
    return (report.roadmap && !report.roadmap->isEmpty()) || (report.architecture && !report.architecture->isEmpty())
           || (report.threads && !report.threads->isEmpty());
}

// The last scan time stands in for the stamp of a tier whose result a
// record holds without a stamp (records from before the stamps): then a
// newer scan time must be stored.
bool scanTimeStandsIn(const TolvarData &record)
{
    const std::optional<ScanStatus> &scan = record.scan;
    const bool scored = record.scoring.overallGemScore || (record.report && record.report->overallGemScore);
    return (scored && !(scan && scan->fast)) || (hasDeepParts(record) && !(scan && scan->deep))
           || (hasCapabilities(record) && !(scan && scan->capability));
}

// Writes down, as the tier's own stamp, the scan time that stands in for a
// missing one: the same stamp is read as before, and the next scan that
// finds nothing new has nothing to write.
void keepStandIns(TolvarData &record, const QDateTime &now)
{
    if (!scanTimeStandsIn(record))
        return;
    ScanStatus status = record.scan.value_or(ScanStatus{});
    const bool scored = record.scoring.overallGemScore || (record.report && record.report->overallGemScore);
    const ScanStamp standIn{now, std::nullopt, std::nullopt};
    if (scored && !status.fast)
        status.fast = standIn;
    if (hasDeepParts(record) && !status.deep)
        status.deep = standIn;
    if (hasCapabilities(record) && !status.capability)
        status.capability = standIn;
    record.scan = status;
}

// A git scan that found what the record already holds: the same facts,
// rekindle mark and folder, the same HEAD and newest time in its stamp.
// Only the scan time would change, and nothing reads it then.
bool sameGitScan(const TolvarData &stored, const TolvarData &changed)
{
    if (!stored.scan || !stored.scan->git || scanTimeStandsIn(stored))
        return false;
    TolvarData timeless = changed;
    timeless.lastScanned = stored.lastScanned;
    timeless.scan->git->at = stored.scan->git->at;
    return timeless == stored;
}

} // namespace

QCoro::Task<TolvarData> ProjectScanner::storeScan(DiscoveredProject project, GitScanReading reading)
{
    std::shared_ptr<ProjectScannerShared> shared = m_shared;
    const QString name = project.name;
    RecordChange facts = gitSummaryChange(reading.summary, name);
    const Fingerprint taken = reading.fingerprint;
    RecordChange change = [facts, taken](TolvarData &record, const std::optional<TolvarData> &stored,
                                         const QDateTime &now) {
        facts(record, stored, now);
        stamp(record, ScanTier::Git, taken, now);
        keepStandIns(record, now);
    };
    // Most scans of a portfolio find nothing new: those records stay as
    // they are instead of being rewritten for a new scan time alone.
    const UpdateOutcome outcome = co_await runUpdate(shared, project, std::move(change), sameGitScan);
    if (outcome.error)
        throw *outcome.error;
    if (!outcome.unwritten)
        logPreserved(outcome, name);
    co_return *outcome.written;
}

QCoro::Task<TolvarData> ProjectScanner::previewGit(DiscoveredProject project, TolvarData::GitSummary git)
{
    const QString name = project.name;
    return previewWith(m_shared, std::move(project), gitSummaryChange(std::move(git), name));
}

QCoro::Task<TolvarData> ProjectScanner::storeScored(DiscoveredProject project, GitScanReading reading,
                                                    TolvarScore score, ReEntryReport report, bool preserveDeep,
                                                    ScanTier tier)
{
    std::shared_ptr<ProjectScannerShared> shared = m_shared;
    const QString name = project.name;
    RecordChange facts = gitSummaryChange(reading.summary, name);
    RecordChange scoring = scoringChange(std::move(score));
    RecordChange reporting = reportChange(std::move(report), preserveDeep);
    const Fingerprint taken = reading.fingerprint;
    RecordChange change = [facts, scoring, reporting, taken, tier](TolvarData &record,
                                                                   const std::optional<TolvarData> &stored,
                                                                   const QDateTime &now) {
        facts(record, stored, now);
        scoring(record, stored, now);
        reporting(record, stored, now);
        stamp(record, tier, taken, now);
    };
    const UpdateOutcome outcome = co_await runUpdate(shared, project, std::move(change));
    if (outcome.error)
        throw *outcome.error;
    logPreserved(outcome, name);
    co_return *outcome.written;
}

QCoro::Task<TolvarData> ProjectScanner::scanAndStamp(DiscoveredProject project, QString git)
{
    QCoro::Task<GitScanReading> reading = readForScan(project.path, std::move(git));
    const GitScanReading read = co_await std::move(reading);
    QCoro::Task<TolvarData> storing = storeScan(std::move(project), read);
    const TolvarData written = co_await std::move(storing);
    co_return written;
}

QCoro::Task<std::optional<QString>> ProjectScanner::originWebUrl(QString folder)
{
    const std::optional<QString> git = locateGit();
    if (!git)
        co_return std::nullopt;
    const QString tool = *git;
    auto reading = Async::inBackground([tool, folder]() -> std::optional<QString> {
        const std::optional<QString> remote = nonEmpty(
            tryReadTrimmed(tool, folder, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}));
        if (!remote)
            return std::nullopt;
        return GitFacts::webUrlForRemote(*remote);
    });
    const std::optional<QString> url = co_await reading;
    co_return url;
}

QCoro::Task<ProjectScanner::Fingerprint> ProjectScanner::fingerprint(QString folder)
{
    const std::optional<QString> git = locateGit();
    auto taking = Async::inBackground([git, folder]() {
        Fingerprint result;
        if (git) {
            const GitFacts::LastCommit last = readLastCommit(*git, folder);
            result.head = last.head;
            result.lastCommit = last.commitTime;
        }
        result.mtime = GitFacts::newestMtime(folder, kWalkDepth);
        return result;
    });
    const Fingerprint result = co_await taking;
    co_return result;
}

bool ProjectScanner::isFresh(const std::optional<ScanStamp> &stamp, const Fingerprint &fingerprint)
{
    if (!stamp)
        return false;
    std::optional<double> stampTime = stamp->mtime;
    if (!stampTime && stamp->at.isValid())
        stampTime = Dates::toUnixSeconds(stamp->at);
    if (stamp->head && fingerprint.head) {
        if (*stamp->head != *fingerprint.head)
            return false;
    } else if (stampTime && fingerprint.lastCommit && *fingerprint.lastCommit > *stampTime + kFreshSlackSeconds) {
        return false;
    }
    if (stampTime && fingerprint.mtime && *fingerprint.mtime > *stampTime + kFreshSlackSeconds)
        return false;
    return true;
}

QCoro::Task<> ProjectScanner::recordTier(ScanTier tier, DiscoveredProject project)
{
    std::shared_ptr<ProjectScannerShared> shared = m_shared;
    const Fingerprint taken = co_await fingerprint(project.path);
    RecordChange change = [tier, taken](TolvarData &record, const std::optional<TolvarData> &, const QDateTime &now) {
        ScanStatus status = record.scan.value_or(ScanStatus{});
        status.stamp(tier) = ScanStamp{now, taken.head, taken.mtime};
        record.scan = status;
    };
    co_await runUpdateOrThrow(shared, project, std::move(change));
}

} // namespace tolvar
