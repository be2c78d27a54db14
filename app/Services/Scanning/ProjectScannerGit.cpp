// The scanner's git facts, fingerprints and scan stamps. The git tool is
// asked through /usr/bin/env, so it is found on the search path; a command
// that fails inside git prints nothing, which reads as "no value".

#include "Services/Scanning/ProjectScanner.h"

#include "Models/Dates.h"
#include "Models/Text.h"
#include "Services/Core/Async.h"
#include "Services/Core/Subprocess.h"
#include "Services/Scanning/GitFacts.h"
#include "Services/Scanning/ProjectScannerShared.h"

namespace tolvar {

namespace {

constexpr int kWalkDepth = 3;
// Tolerance of both time comparisons of the freshness test.
constexpr double kFreshSlackSeconds = 1.0;

// Standard output of one child, trimmed; exit status and standard error do
// not matter. Only a child that cannot be started fails.
QCoro::Task<QString> runProcess(QStringList arguments)
{
    const QString env = QStringLiteral("/usr/bin/env");
    const Subprocess::Result result = co_await Subprocess::run(env, arguments);
    co_return Text::trimmed(result.stdout);
}

// The same, with a start failure read as "no output known".
QCoro::Task<std::optional<QString>> tryRun(QStringList arguments)
{
    std::optional<QString> output;
    try {
        output = co_await runProcess(arguments);
    } catch (const Subprocess::LaunchError &) {
        output.reset();
    }
    co_return output;
}

QStringList gitIn(const QString &folder, QStringList command)
{
    QStringList arguments{QStringLiteral("git"), QStringLiteral("-C"), folder};
    arguments += command;
    return arguments;
}

std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

QCoro::Task<TolvarData::GitSummary> analyzeGitWith(std::shared_ptr<ProjectScannerShared> shared, QString folder)
{
    const QStringList whichArguments{QStringLiteral("which"), QStringLiteral("git")};
    const QString gitPath = co_await runProcess(whichArguments);
    if (gitPath.isEmpty())
        throw ProjectScanner::ScanError::gitNotAvailable();

    TolvarData::GitSummary summary;
    const QStringList repoTest = gitIn(folder, {QStringLiteral("rev-parse"), QStringLiteral("--git-dir")});
    const QString gitDir = co_await runProcess(repoTest);
    if (gitDir.isEmpty())
        co_return summary;
    summary.isRepo = true;

    const QStringList logArguments = gitIn(folder, {QStringLiteral("log"), QStringLiteral("-1"),
                                                    QStringLiteral("--format=%ct|%s|%an")});
    const std::optional<QString> logLine = co_await tryRun(logArguments);
    const GitFacts::LastCommit last = GitFacts::readLastCommit(logLine.value_or(QString()));
    summary.lastCommitDate = last.date;
    summary.lastCommitMessage = last.message;
    summary.lastCommitAuthor = last.author;

    const QStringList countArguments = gitIn(folder, {QStringLiteral("rev-list"), QStringLiteral("--count"),
                                                      QStringLiteral("HEAD")});
    const std::optional<QString> count = co_await tryRun(countArguments);
    summary.totalCommits = count ? GitFacts::readInteger(*count) : std::nullopt;

    if (summary.lastCommitDate)
        summary.staleDays = GitFacts::wholeDaysBetween(*summary.lastCommitDate, shared->clock->now());

    const QStringList statusArguments = gitIn(folder, {QStringLiteral("status"), QStringLiteral("--porcelain")});
    const std::optional<QString> status = co_await tryRun(statusArguments);
    summary.hasUncommittedChanges = status && !status->isEmpty();
    summary.uncommittedFilesCount = status ? GitFacts::countLines(*status) : 0;

    const QStringList branchArguments = gitIn(folder, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"),
                                                       QStringLiteral("HEAD")});
    summary.currentBranch = nonEmpty(co_await tryRun(branchArguments));

    const QStringList remoteArguments = gitIn(folder, {QStringLiteral("remote"), QStringLiteral("get-url"),
                                                       QStringLiteral("origin")});
    const std::optional<QString> remote = nonEmpty(co_await tryRun(remoteArguments));
    if (remote)
        summary.githubUrl = GitFacts::webUrlForRemote(*remote);
    co_return summary;
}

} // namespace

QCoro::Task<TolvarData::GitSummary> ProjectScanner::analyzeGit(QString folder)
{
    return analyzeGitWith(m_shared, std::move(folder));
}

QCoro::Task<TolvarData> ProjectScanner::scan(DiscoveredProject project)
{
    std::shared_ptr<ProjectScannerShared> shared = m_shared;
    const TolvarData::GitSummary git = co_await analyzeGitWith(shared, project.path);
    const TolvarData written = co_await persistGitWith(shared, git, project);
    co_return written;
}

QCoro::Task<std::optional<QString>> ProjectScanner::originWebUrl(QString folder)
{
    const QStringList remoteArguments = gitIn(folder, {QStringLiteral("remote"), QStringLiteral("get-url"),
                                                       QStringLiteral("origin")});
    const std::optional<QString> remote = nonEmpty(co_await tryRun(remoteArguments));
    if (!remote)
        co_return std::nullopt;
    co_return GitFacts::webUrlForRemote(*remote);
}

QCoro::Task<ProjectScanner::Fingerprint> ProjectScanner::fingerprint(QString folder)
{
    Fingerprint result;
    const QStringList headArguments = gitIn(folder, {QStringLiteral("rev-parse"), QStringLiteral("--short"),
                                                     QStringLiteral("HEAD")});
    result.head = nonEmpty(co_await tryRun(headArguments));

    const QStringList timeArguments = gitIn(folder, {QStringLiteral("log"), QStringLiteral("-1"),
                                                     QStringLiteral("--format=%ct")});
    const std::optional<QString> commitTime = co_await tryRun(timeArguments);
    result.lastCommit = commitTime ? GitFacts::readReal(*commitTime) : std::nullopt;

    auto walk = Async::inBackground([folder]() { return GitFacts::newestMtime(folder, kWalkDepth); });
    const std::optional<double> newest = co_await walk;
    result.mtime = newest;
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
