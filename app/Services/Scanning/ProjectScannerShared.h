#pragma once

// Internal to the project scanner's two source files: the state its
// operations share and the one read-modify-write frame every update uses.

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "Services/Core/Async.h"
#include "Services/Scanning/ProjectScanner.h"

namespace tolvar {

struct ProjectScannerShared {
    // Serial workers for the read-modify-writes. A record always goes to
    // the same one (chosen by its folder's real path), so two changes of it
    // never interleave, while different records are written side by side.
    std::array<Async::SerialExecutor, 4> executors;
    Async::SerialExecutor &executorFor(const QString &folder);
    const Clock *clock = nullptr;
    ProjectScanner::WrittenHandler onWritten; // called on the main thread

    // gitRefusal()'s memory, by folder path.
    mutable QMutex refusalsLock;
    QHash<QString, QString> refusals;
    void noteRefusal(const QString &folder, const std::optional<QString> &refusal);
};

// Changes the record in place; `stored` is what the read found (nothing for
// a missing or undecodable file), `now` the current time in whole seconds.
using RecordChange =
    std::function<void(TolvarData &record, const std::optional<TolvarData> &stored, const QDateTime &now)>;

// Whether the stored record may stay as it is instead of the changed one.
using KeepStored = std::function<bool(const TolvarData &stored, const TolvarData &changed)>;

// Values only: work on the serial worker hands back, it does not throw
// across threads.
struct UpdateOutcome {
    std::optional<TolvarData> written; // as written, or as kept when `unwritten`
    bool unwritten = false;
    // Whether the record read before the change held a score. Only this of
    // it travels back: the record itself is let go on the worker, where a
    // full one takes its time to free, not on the main thread.
    bool storedScored = false;
    std::optional<ProjectScanner::ScanError> error;
    std::optional<RecordVersion> version; // of the file written
};

QDateTime wholeSecondNow(const Clock &clock);

// Read, change and write the project's record as one job on the serial worker.
QCoro::Task<UpdateOutcome> runUpdate(std::shared_ptr<ProjectScannerShared> shared,
                                     ProjectScanner::DiscoveredProject project, RecordChange change,
                                     KeepStored keep = {});
// The record as the change would make it, read on the record's worker;
// nothing is written. Throws like the update.
QCoro::Task<TolvarData> previewWith(std::shared_ptr<ProjectScannerShared> shared,
                                    ProjectScanner::DiscoveredProject project, RecordChange change);
// The same, rethrowing the outcome's error.
QCoro::Task<> runUpdateOrThrow(std::shared_ptr<ProjectScannerShared> shared, ProjectScanner::DiscoveredProject project,
                               RecordChange change);

// The change persistGit makes: the git summary stored with the rekindle
// rule and the scan time.
RecordChange gitSummaryChange(TolvarData::GitSummary git, QString name);
// updateScoring's and updateReport's changes.
RecordChange scoringChange(TolvarScore score);
RecordChange reportChange(ReEntryReport report, bool preserveDeep);
// persistGit's debug lines about what the write kept.
void logPreserved(const UpdateOutcome &outcome, const QString &name);

// The git summary stored with the rekindle rule; the record as written.
QCoro::Task<TolvarData> persistGitWith(std::shared_ptr<ProjectScannerShared> shared, TolvarData::GitSummary git,
                                       ProjectScanner::DiscoveredProject project);

} // namespace tolvar
