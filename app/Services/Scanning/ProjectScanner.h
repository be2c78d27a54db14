#pragma once

#include <QDeadlineTimer>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "Models/AnalysisRecords.h"
#include "Models/Error.h"
#include "Models/ReEntryReport.h"
#include "Models/TolvarData.h"
#include "Models/TolvarScore.h"
#include "Services/Core/Clock.h"
#include "Services/Scanning/RecordVersion.h"

namespace tolvar {

struct ProjectScannerShared;

// The only writer of the per-project record file ".tolvar". Every change is
// one read-modify-write of the whole file, run as one job on one of the
// scanner's serial workers, always the same one for a folder, so two
// changes to the same record never interleave and none loses another's.
// Writes are atomic: a reader sees the old file or the new one; a record
// that would not read back as itself is never written. Git facts and
// fingerprints run outside those queues, one child at a time per call on a
// pool thread, so many projects may be examined at once.
//
// Operations may outlive the scanner object: each keeps the shared state it
// needs alive until it has finished (the clock it was given must live on).
class ProjectScanner
{
public:
    // How the store names a project in every call; the scanner never makes one.
    struct DiscoveredProject {
        QUuid id;
        QString name; // only used in log lines
        QString path; // absolute path of the project folder
        bool operator==(const DiscoveredProject &) const = default;
    };

    // A cheap picture of a project folder's state, compared with a stored
    // scan stamp to tell whether that scan is still current.
    struct Fingerprint {
        std::optional<QString> head;      // abbreviated id of the HEAD commit
        std::optional<double> mtime;      // newest modification time, seconds since 1970
        std::optional<double> lastCommit; // commit time of the last commit, seconds since 1970
        bool operator==(const Fingerprint &) const = default;
    };

    class ScanError : public Error
    {
    public:
        enum class Kind {
            TolvarWriteFailed, // "Failed to write .tolvar: " + the cause
            GitNotAvailable,   // "Git is not available on this system"
            RecordUnreadable,  // an existing record file could not be read: the system's reason, unwrapped
        };
        static ScanError tolvarWriteFailed(const QString &cause);
        static ScanError gitNotAvailable();
        static ScanError recordUnreadable(const QString &cause);
        Kind kind() const { return m_kind; }

    private:
        ScanError(Kind kind, QString message) : Error(std::move(message)), m_kind(kind) {}
        Kind m_kind;
    };

    // The time source decides `last_scanned`, `rekindled_at`, stamps and stale days.
    explicit ProjectScanner(const Clock &clock = Clock::system());
    ~ProjectScanner();
    ProjectScanner(const ProjectScanner &) = delete;
    ProjectScanner &operator=(const ProjectScanner &) = delete;

    // Git facts of the project, then stored with persistGit. A failure of the
    // git reading writes nothing.
    QCoro::Task<TolvarData> scan(DiscoveredProject project);
    // Replaces the git summary, applies the rekindle rule, sets `last_scanned`;
    // returns the record as written.
    QCoro::Task<TolvarData> persistGit(TolvarData::GitSummary git, DiscoveredProject project);
    QCoro::Task<> updateScoring(DiscoveredProject project, TolvarScore score);
    QCoro::Task<> updateReport(DiscoveredProject project, ReEntryReport report, bool preserveDeep);
    QCoro::Task<> setRetired(DiscoveredProject project, bool retired);
    QCoro::Task<> setFavorite(DiscoveredProject project, std::optional<qint64> favorite);
    QCoro::Task<> setLandingUrl(DiscoveredProject project, std::optional<QString> url);
    QCoro::Task<> updateCapabilities(DiscoveredProject project, QList<Capability> capabilities);
    QCoro::Task<> updateDemand(DiscoveredProject project, DemandVerdict verdict);
    QCoro::Task<> updatePotential(DiscoveredProject project, PotentialAssessment assessment);
    QCoro::Task<> updateImplementation(DiscoveredProject project, ImplementationAudit audit);
    QCoro::Task<> updateMarketing(DiscoveredProject project, MarketingStrategy strategy);
    QCoro::Task<> updateSetupCheck(DiscoveredProject project, SetupCheck check);
    // Stamps one scan tier with the folder's current fingerprint.
    QCoro::Task<> recordTier(ScanTier tier, DiscoveredProject project);

    // The git facts of a folder. Throws ScanError (GitNotAvailable) when git is
    // not on the search path, Subprocess::LaunchError when the first two
    // commands cannot be started.
    QCoro::Task<TolvarData::GitSummary> analyzeGit(QString folder);
    // Why git refused the folder at this scanner's last git reading of it:
    // git's first error line when the folder holds its own ".git" (a folder
    // or a file) and git still found no repository there (another owner, a
    // ".git" file pointing to a folder that is gone). None when git read
    // it, or when the folder holds no repository. Kept in memory only, never
    // in the record.
    std::optional<QString> gitRefusal(const QString &folder) const;
    // The web address of the folder's origin remote as git has it now
    // (credentials removed), or none: no remote, no repository, no git.
    // Never fails.
    static QCoro::Task<std::optional<QString>> originWebUrl(QString folder);
    // Never fails; the directory walk runs on the shared pool.
    static QCoro::Task<Fingerprint> fingerprint(QString folder);
    static bool isFresh(const std::optional<ScanStamp> &stamp, const Fingerprint &fingerprint);

    // Reads a record file: nothing when it is missing or undecodable (a bare
    // agents' report is salvaged into a fresh record). Throws ScanError
    // (RecordUnreadable) when an existing entry cannot be read or is no
    // regular file of at most 16 MiB: a symbolic link (never followed), a
    // pipe, a device, a folder. Blocking but quick, also then; changes no
    // file.
    static std::optional<TolvarData> readTolvarFile(const QString &location);
    // The record file of a project folder.
    static QString recordLocation(const QString &folder);
    // Where undecodable record files are kept before a write replaces them.
    static QString corruptFolder();

    // -- portfolio scans ---------------------------------------------------
    // Receives every record this scanner wrote, as written, with the version
    // of the file it became (none when it could not be taken), on the thread
    // that asked for the change: a cache takes it instead of reading the
    // file back. One handler per scanner; an empty one drops it.
    using WrittenHandler = std::function<void(const DiscoveredProject &project, const TolvarData &record,
                                              const std::optional<RecordVersion> &version)>;
    void setWrittenHandler(WrittenHandler handler);
    // The git tool the scans run, found in-process the way the shell finds
    // it: the first executable "git" in the folders of PATH. None: git is
    // not available. Cheap; a portfolio scan looks it up once.
    static std::optional<QString> locateGit();
    // The git scan of one project with `git` located already: the git facts
    // and the fingerprint of the git stamp from one set of children, then
    // one read-modify-write that stores the facts by persistGit's rules and
    // the git stamp. Returns the record as written. Throws like scan(); a
    // failure of the git reading writes nothing.
    QCoro::Task<TolvarData> scanAndStamp(DiscoveredProject project, QString git);
    // Its two halves, so a portfolio scan can read the next projects while
    // earlier ones are written: the reading (children and walk; nothing
    // written; throws Subprocess::LaunchError when the repository test
    // cannot start) and the one write (throws ScanError).
    struct GitScanReading {
        TolvarData::GitSummary summary;
        Fingerprint fingerprint;
    };
    QCoro::Task<GitScanReading> readForScan(QString folder, QString git);
    // Writes nothing when the record already holds these facts and stamp:
    // returns it as stored then.
    QCoro::Task<TolvarData> storeScan(DiscoveredProject project, GitScanReading reading);

    // -- a scoring in one write ----------------------------------------------
    // The record as persistGit would write it with these facts, read on the
    // record's own worker; nothing is written. Throws like persistGit.
    QCoro::Task<TolvarData> previewGit(DiscoveredProject project, TolvarData::GitSummary git);
    // One read-modify-write of everything a scoring stores, by the rules of
    // persistGit, updateScoring and updateReport, with the tier's stamp from
    // the reading's fingerprint. Returns the record as written; throws
    // ScanError.
    QCoro::Task<TolvarData> storeScored(DiscoveredProject project, GitScanReading reading, TolvarScore score,
                                        ReEntryReport report, bool preserveDeep, ScanTier tier);

    // Blocks until every record write queued so far has run, or `deadline`
    // passes; returns whether all had. The quit path's last look before the
    // process ends.
    bool waitForWrites(QDeadlineTimer deadline);

private:
    std::shared_ptr<ProjectScannerShared> m_shared;
};

} // namespace tolvar
