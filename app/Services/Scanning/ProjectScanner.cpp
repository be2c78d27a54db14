#include "Services/Scanning/ProjectScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimeZone>

#include "Models/Json.h"
#include "Models/Text.h"
#include "Services/Core/BoundedFile.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Scanning/ProjectScannerShared.h"

namespace tolvar {

namespace {

const QString kRecordFileName = QStringLiteral(".tolvar");

// What the read step found: the record (stored or salvaged), and for an
// undecodable file its bytes, which are kept aside before they are replaced.
struct Loaded {
    std::optional<TolvarData> record;
    std::optional<QByteArray> undecodable;
    bool salvaged = false; // the file holds a bare report, not this record
};

TolvarData freshRecord(const QString &projectPath)
{
    TolvarData record;
    record.tolvarVersion = 1;
    record.projectPath = projectPath;
    return record;
}

// Names the first field of the record that does not decode, so the log says
// what is wrong with a file the user may want to repair by hand.
QString decodeFailure(const QByteArray &bytes)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("not valid JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
    if (!document.isObject())
        return QStringLiteral("not a JSON object");
    const QJsonObject object = document.object();
    QString failure;
    std::apply(
        [&](const auto &...fields) {
            (([&](const auto &field) {
                 TolvarData scratch;
                 if (json::detail::decodeField(object, field, scratch))
                     return false;
                 const QJsonValue value = object.value(QLatin1String(field.key));
                 failure = json::isAbsent(value) ? QStringLiteral("key \"%1\" is missing").arg(QLatin1String(field.key))
                                                 : QStringLiteral("key \"%1\" has a value that does not decode")
                                                       .arg(QLatin1String(field.key));
                 return true;
             }(fields)) ||
             ...);
        },
        TolvarData::jsonFields());
    return failure.isEmpty() ? QStringLiteral("not a project record") : failure;
}

Loaded load(const QString &location)
{
    // Never followed, never blocking, never larger than a record can be: a
    // link (to /dev/zero, to a file outside), a pipe or a folder in the
    // record's place is unreadable, so no update replaces it.
    const BoundedFile::Result file = BoundedFile::read(location, BoundedFile::kMaxRecordBytes);
    if (file.status == BoundedFile::Status::Missing)
        return {};
    if (!file.isRead()) {
        TolvarLogger::warn(QStringLiteral("readTolvarFile: %1 %2 \u2014 not read").arg(location, file.reason));
        throw ProjectScanner::ScanError::recordUnreadable(location + QLatin1Char(' ') + file.reason);
    }
    const QByteArray &bytes = file.bytes;
    const QFileInfo info(location);

    if (auto record = json::decodeBytes<TolvarData>(bytes))
        return Loaded{std::move(record), std::nullopt};
    if (const auto report = json::decodeBytes<ReEntryReport>(bytes);
        report && (report->overallGemScore || report->aiNote || report->vision)) {
        TolvarLogger::warn(QStringLiteral("readTolvarFile: bare report JSON salvaged at %1").arg(location));
        TolvarData salvaged = freshRecord(info.path());
        salvaged.report = *report;
        return Loaded{std::move(salvaged), std::nullopt, true};
    }
    TolvarLogger::warn(QStringLiteral("readTolvarFile: undecodable %1 \u2014 treating as missing (%2)")
                           .arg(location, decodeFailure(bytes)));
    return Loaded{std::nullopt, bytes};
}

// Writes the bytes to a temporary file beside `path` and renames it over
// `path`; on failure the old file stays and the cause is returned. Unbuffered,
// so a short write (a full disk, a size limit) shows in the count written: a
// buffered QSaveFile can commit a truncated file.
std::optional<QString> writeAtomically(const QString &path, const QByteArray &bytes,
                                       std::optional<RecordVersion> *version = nullptr)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    qint64 done = 0;
    while (done < bytes.size()) {
        // Writing on after a short write brings out the system's reason.
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += n;
    }
    if (done != bytes.size()) {
        const QString cause = file.errorString();
        file.cancelWriting();
        return cause;
    }
    // The renaming commit keeps the file's time, size and inode: taken
    // here, the version is the written file's own, whatever comes after.
    if (version)
        *version = RecordVersion::ofOpenFile(file.handle());
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

// Temporary files of a write that was killed before its rename; one that is
// a minute old belongs to no write still running.
void removeLeftoverTemporaries(const QString &location)
{
    const QFileInfo record(location);
    const QDir folder = record.dir();
    const QStringList names = folder.entryList(QStringList{record.fileName() + QStringLiteral(".??????")},
                                               QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QString &name : names) {
        const QFileInfo leftover(folder.filePath(name));
        if (!leftover.isSymLink() && leftover.isFile() && leftover.lastModified().toUTC() < before
            && QFile::remove(leftover.filePath()))
            TolvarLogger::debug(QStringLiteral("ProjectScanner: removed leftover %1").arg(leftover.filePath()));
    }
}

std::optional<ProjectScanner::ScanError> write(const TolvarData &record, const QString &location,
                                               std::optional<RecordVersion> *version)
{
    using ScanError = ProjectScanner::ScanError;
    const QByteArray bytes = json::encodeBytes(record, QJsonDocument::Indented);
    // A record that would not read back as itself must not replace the
    // file: the next read would find it undecodable and start over from a
    // bare record, losing everything the file held.
    if (bytes.size() > BoundedFile::kMaxRecordBytes || json::decodeBytes<TolvarData>(bytes) != record) {
        TolvarLogger::error(QStringLiteral("ProjectScanner: record for %1 would not read back \u2014 not written")
                                .arg(location));
        return ScanError::tolvarWriteFailed(QStringLiteral("the record would not read back"));
    }
    removeLeftoverTemporaries(location);
    // QSaveFile writes through a link to its target; replace the link instead.
    if (QFileInfo(location).isSymLink() && !QFile::remove(location))
        return ScanError::tolvarWriteFailed(QStringLiteral("cannot remove the symbolic link %1").arg(location));
    if (const auto cause = writeAtomically(location, bytes, version))
        return ScanError::tolvarWriteFailed(*cause);
    return std::nullopt;
}

// A file name part made from the project's display name: no folder
// separators, no leading dot, never empty.
QString safeNamePart(const QString &name)
{
    QString part = name;
    for (QChar &c : part) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    }
    while (part.startsWith(QLatin1Char('.')))
        part.remove(0, 1);
    return part.isEmpty() ? QStringLiteral("project") : part.left(120);
}

// Keeps the bytes of an undecodable record in the app's data folder, so a
// record the reader no longer understands is never simply lost.
std::optional<QString> keepCorruptCopy(const QByteArray &bytes, const QString &projectName, const QDateTime &now)
{
    const QString folder = ProjectScanner::corruptFolder();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create %1").arg(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString base = folder + QLatin1Char('/') + safeNamePart(projectName) + QLatin1Char('-') +
                         now.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base + kRecordFileName;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = base + QStringLiteral("-%1").arg(n) + kRecordFileName;
    if (const auto cause = writeAtomically(target, bytes))
        return QStringLiteral("cannot keep a copy in %1: %2").arg(target, *cause);
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TolvarLogger::warn(QStringLiteral("ProjectScanner: undecodable record of %1 kept in %2").arg(projectName, target));
    return std::nullopt;
}

// The read and the change of one update, nothing written yet.
struct Changed {
    Loaded loaded;
    TolvarData record;
};

Changed readAndChange(const ProjectScanner::DiscoveredProject &project, const RecordChange &change,
                      const QDateTime &now)
{
    Changed changed;
    changed.loaded = load(ProjectScanner::recordLocation(project.path));
    changed.record = changed.loaded.record ? *changed.loaded.record : freshRecord(project.path);
    change(changed.record, changed.loaded.record, now);
    // A folder that was moved or copied takes its record along: the record
    // names the folder it is in now, which is where its analyses run.
    if (QDir::cleanPath(changed.record.projectPath) != QDir::cleanPath(project.path))
        changed.record.projectPath = project.path;
    return changed;
}

// One read-modify-write; runs on the scanner's serial worker with no wait
// between the read and the write. With `keep`, a stored record that `keep`
// finds as good as the changed one stays as it is, unwritten.
UpdateOutcome applyUpdate(const ProjectScanner::DiscoveredProject &project, const RecordChange &change,
                          const QDateTime &now, const KeepStored &keep)
{
    UpdateOutcome outcome;
    const QString location = ProjectScanner::recordLocation(project.path);
    Changed changed;
    try {
        changed = readAndChange(project, change, now);
    } catch (const ProjectScanner::ScanError &e) {
        outcome.error = e;
        return outcome;
    }
    Loaded &loaded = changed.loaded;
    TolvarData &record = changed.record;
    if (keep && loaded.record && !loaded.salvaged && keep(*loaded.record, record)) {
        outcome.version = RecordVersion::of(location);
        outcome.storedScored = loaded.record->scoring.overallGemScore.has_value();
        outcome.written = std::move(loaded.record);
        outcome.unwritten = true;
        return outcome;
    }
    if (loaded.undecodable) {
        if (const auto failure = keepCorruptCopy(*loaded.undecodable, project.name, now)) {
            // Replacing the file without its copy would lose it for good.
            outcome.error = ProjectScanner::ScanError::tolvarWriteFailed(*failure);
            return outcome;
        }
    }
    if (auto failure = write(record, location, &outcome.version)) {
        outcome.error = std::move(*failure);
        return outcome;
    }
    outcome.storedScored = loaded.record && loaded.record->scoring.overallGemScore;
    outcome.written = std::move(record);
    return outcome;
}

} // namespace

Async::SerialExecutor &ProjectScannerShared::executorFor(const QString &folder)
{
    // The real path: one folder reached through two names is one record.
    const QString real = QFileInfo(folder).canonicalFilePath();
    const size_t at = qHash(real.isEmpty() ? QDir::cleanPath(folder) : real) % executors.size();
    return executors[at];
}

QDateTime wholeSecondNow(const Clock &clock)
{
    return QDateTime::fromSecsSinceEpoch(clock.now().toSecsSinceEpoch(), QTimeZone::utc());
}

QCoro::Task<UpdateOutcome> runUpdate(std::shared_ptr<ProjectScannerShared> shared,
                                     ProjectScanner::DiscoveredProject project, RecordChange change, KeepStored keep)
{
    const Clock *clock = shared->clock;
    auto future = shared->executorFor(project.path).run(
        [clock, project, change, keep]() { return applyUpdate(project, change, wholeSecondNow(*clock), keep); });
    UpdateOutcome outcome = co_await future;
    if (outcome.written && shared->onWritten)
        shared->onWritten(project, *outcome.written, outcome.version);
    co_return outcome;
}

QCoro::Task<> runUpdateOrThrow(std::shared_ptr<ProjectScannerShared> shared, ProjectScanner::DiscoveredProject project,
                               RecordChange change)
{
    const UpdateOutcome outcome = co_await runUpdate(std::move(shared), std::move(project), std::move(change));
    if (outcome.error)
        throw *outcome.error;
}

ProjectScanner::ScanError ProjectScanner::ScanError::tolvarWriteFailed(const QString &cause)
{
    return ScanError(Kind::TolvarWriteFailed, QStringLiteral("Failed to write .tolvar: ") + cause);
}

ProjectScanner::ScanError ProjectScanner::ScanError::gitNotAvailable()
{
    return ScanError(Kind::GitNotAvailable, QStringLiteral("Git is not available on this system"));
}

ProjectScanner::ScanError ProjectScanner::ScanError::recordUnreadable(const QString &cause)
{
    return ScanError(Kind::RecordUnreadable, cause);
}

ProjectScanner::ProjectScanner(const Clock &clock) : m_shared(std::make_shared<ProjectScannerShared>())
{
    m_shared->clock = &clock;
}

ProjectScanner::~ProjectScanner() = default;

void ProjectScanner::setWrittenHandler(WrittenHandler handler)
{
    m_shared->onWritten = std::move(handler);
}

bool ProjectScanner::waitForWrites(QDeadlineTimer deadline)
{
    bool all = true;
    for (Async::SerialExecutor &executor : m_shared->executors)
        all = executor.waitForIdle(deadline) && all;
    return all;
}

QString ProjectScanner::recordLocation(const QString &folder)
{
    return QDir::cleanPath(folder) + QLatin1Char('/') + kRecordFileName;
}

QString ProjectScanner::corruptFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tolvar/corrupt");
}

std::optional<TolvarData> ProjectScanner::readTolvarFile(const QString &location)
{
    return load(location).record;
}

QCoro::Task<TolvarData> previewWith(std::shared_ptr<ProjectScannerShared> shared,
                                    ProjectScanner::DiscoveredProject project, RecordChange change)
{
    const Clock *clock = shared->clock;
    // On the record's own worker, so it sees every write asked for before.
    auto future = shared->executorFor(project.path).run([clock, project, change]() -> UpdateOutcome {
        UpdateOutcome outcome;
        try {
            outcome.written = readAndChange(project, change, wholeSecondNow(*clock)).record;
        } catch (const ProjectScanner::ScanError &e) {
            outcome.error = e;
        }
        return outcome;
    });
    const UpdateOutcome outcome = co_await future;
    if (outcome.error)
        throw *outcome.error;
    co_return *outcome.written;
}

QCoro::Task<TolvarData> ProjectScanner::persistGit(TolvarData::GitSummary git, DiscoveredProject project)
{
    return persistGitWith(m_shared, std::move(git), std::move(project));
}

RecordChange gitSummaryChange(TolvarData::GitSummary git, QString name)
{
    return [git, name](TolvarData &record, const std::optional<TolvarData> &stored, const QDateTime &now) {
        const bool wasStale = stored && stored->git.staleDays && *stored->git.staleDays > 30;
        if (!git.staleDays) {
            record.rekindledAt.reset();
        } else if (wasStale && *git.staleDays < 15 && !record.rekindledAt) {
            record.rekindledAt = now;
            TolvarLogger::info(QStringLiteral("\U0001F525 rekindled: ") + name);
        } else if (*git.staleDays >= 15) {
            record.rekindledAt.reset();
        }
        record.lastScanned = now;
        record.git = git;
    };
}

void logPreserved(const UpdateOutcome &outcome, const QString &name)
{
    if (outcome.storedScored)
        TolvarLogger::debug(QStringLiteral("scan preserved existing score for ") + name);
    if (outcome.written && outcome.written->report)
        TolvarLogger::debug(QStringLiteral("scan preserved existing report for ") + name);
}

QCoro::Task<TolvarData> persistGitWith(std::shared_ptr<ProjectScannerShared> shared, TolvarData::GitSummary git,
                                       ProjectScanner::DiscoveredProject project)
{
    const QString name = project.name;
    RecordChange change = gitSummaryChange(std::move(git), name);
    const UpdateOutcome outcome = co_await runUpdate(std::move(shared), project, std::move(change));
    if (outcome.error)
        throw *outcome.error;
    logPreserved(outcome, name);
    co_return *outcome.written;
}

QCoro::Task<> ProjectScanner::updateScoring(DiscoveredProject project, TolvarScore score)
{
    return runUpdateOrThrow(m_shared, std::move(project), scoringChange(std::move(score)));
}

QCoro::Task<> ProjectScanner::updateReport(DiscoveredProject project, ReEntryReport report, bool preserveDeep)
{
    return runUpdateOrThrow(m_shared, std::move(project), reportChange(std::move(report), preserveDeep));
}

RecordChange scoringChange(TolvarScore score)
{
    return [score](TolvarData &record, const std::optional<TolvarData> &, const QDateTime &now) {
        record.scoring = score;
        record.lastScanned = now;
    };
}

RecordChange reportChange(ReEntryReport report, bool preserveDeep)
{
    return [report, preserveDeep](TolvarData &record, const std::optional<TolvarData> &, const QDateTime &) {
            if (preserveDeep && record.report) {
                record.report = record.report->merged(report);
                return;
            }
            ReEntryReport next = report;
            if (record.report) {
                // The single analyses are asked for on their own; a new
                // full report that lacks one keeps the stored answer.
                const ReEntryReport &stored = *record.report;
                if (!next.demand)
                    next.demand = stored.demand;
                if (!next.potential)
                    next.potential = stored.potential;
                if (!next.implementation)
                    next.implementation = stored.implementation;
                if (!next.marketing)
                    next.marketing = stored.marketing;
                if (!next.setupCheck)
                    next.setupCheck = stored.setupCheck;
            }
            record.report = std::move(next);
        };
}

QCoro::Task<> ProjectScanner::setRetired(DiscoveredProject project, bool retired)
{
    return runUpdateOrThrow(m_shared, std::move(project),
                            [retired](TolvarData &record, const std::optional<TolvarData> &, const QDateTime &) {
                                record.retired = retired;
                            });
}

QCoro::Task<> ProjectScanner::setFavorite(DiscoveredProject project, std::optional<qint64> favorite)
{
    return runUpdateOrThrow(m_shared, std::move(project),
                            [favorite](TolvarData &record, const std::optional<TolvarData> &, const QDateTime &) {
                                record.favorite = favorite;
                            });
}

QCoro::Task<> ProjectScanner::setLandingUrl(DiscoveredProject project, std::optional<QString> url)
{
    const std::optional<QString> trimmed =
        url && !Text::isBlank(*url) ? std::optional<QString>(Text::trimmed(*url)) : std::nullopt;
    return runUpdateOrThrow(m_shared, std::move(project),
                            [trimmed](TolvarData &record, const std::optional<TolvarData> &, const QDateTime &) {
                                record.landingUrl = trimmed;
                            });
}

namespace {

// A change that sets one field of the report, starting from the empty
// report when the record has none.
template<typename Value>
RecordChange reportField(std::optional<Value> ReEntryReport::*member, Value value)
{
    return [member, value](TolvarData &record, const std::optional<TolvarData> &, const QDateTime &) {
        ReEntryReport report = record.report.value_or(ReEntryReport{});
        report.*member = value;
        record.report = std::move(report);
    };
}

} // namespace

QCoro::Task<> ProjectScanner::updateCapabilities(DiscoveredProject project, QList<Capability> capabilities)
{
    return runUpdateOrThrow(m_shared, std::move(project), reportField(&ReEntryReport::capabilities, capabilities));
}

QCoro::Task<> ProjectScanner::updateDemand(DiscoveredProject project, DemandVerdict verdict)
{
    return runUpdateOrThrow(m_shared, std::move(project), reportField(&ReEntryReport::demand, verdict));
}

QCoro::Task<> ProjectScanner::updatePotential(DiscoveredProject project, PotentialAssessment assessment)
{
    return runUpdateOrThrow(m_shared, std::move(project), reportField(&ReEntryReport::potential, assessment));
}

QCoro::Task<> ProjectScanner::updateImplementation(DiscoveredProject project, ImplementationAudit audit)
{
    return runUpdateOrThrow(m_shared, std::move(project), reportField(&ReEntryReport::implementation, audit));
}

QCoro::Task<> ProjectScanner::updateMarketing(DiscoveredProject project, MarketingStrategy strategy)
{
    return runUpdateOrThrow(m_shared, std::move(project), reportField(&ReEntryReport::marketing, strategy));
}

QCoro::Task<> ProjectScanner::updateSetupCheck(DiscoveredProject project, SetupCheck check)
{
    return runUpdateOrThrow(m_shared, std::move(project), reportField(&ReEntryReport::setupCheck, check));
}

} // namespace tolvar
