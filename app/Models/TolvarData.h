#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <tuple>

#include "Models/Json.h"
#include "Models/ReEntryReport.h"
#include "Models/TolvarScore.h"

namespace tolvar {

// A time stamp of the project record: ISO 8601 in UTC with whole seconds
// and a trailing Z, read and written in exactly that form (an offset such
// as "+02:00" or a fraction of a second does not read).
struct RecordTime {
    static std::optional<QDateTime> decode(const QJsonValue &v);
    static QJsonValue encode(const QDateTime &when);
};

// When one kind of scan was last recorded, with the project fingerprint of
// that moment, which later tells whether the scan is still current.
struct ScanStamp {
    QDateTime at;
    std::optional<QString> head; // abbreviated HEAD id; absent without a commit
    std::optional<double> mtime; // newest file time, seconds since 1970

    bool operator==(const ScanStamp &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("at", &ScanStamp::at, RecordTime{}), json::field("head", &ScanStamp::head),
                          json::field("mtime", &ScanStamp::mtime)};
    }
};

// The kinds of scan, each naming the ScanStatus stamp of the same name.
enum class ScanTier { Git, Fast, Deep, Capability };

struct ScanStatus {
    std::optional<ScanStamp> git;
    std::optional<ScanStamp> fast;
    std::optional<ScanStamp> deep;
    std::optional<ScanStamp> capability;

    std::optional<ScanStamp> &stamp(ScanTier tier);
    const std::optional<ScanStamp> &stamp(ScanTier tier) const;

    bool operator==(const ScanStatus &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("git", &ScanStatus::git), json::field("fast", &ScanStatus::fast),
                          json::field("deep", &ScanStatus::deep), json::field("capability", &ScanStatus::capability)};
    }
};

// Everything kept about one project: one JSON object in the project's
// record file, and the text handed to the agents, whose prompts read these
// keys. Made memberwise; a new record carries tolvarVersion 1. Keys the
// reader does not know are not kept, so they are gone after the next write.
struct TolvarData {
    struct GitSummary {
        bool isRepo = false;
        std::optional<QDateTime> lastCommitDate;
        std::optional<QString> lastCommitMessage;
        std::optional<QString> lastCommitAuthor;
        std::optional<qint64> totalCommits;
        std::optional<qint64> staleDays;
        bool hasUncommittedChanges = false;
        std::optional<qint64> uncommittedFilesCount;
        std::optional<QString> currentBranch;
        std::optional<QString> githubUrl;

        bool operator==(const GitSummary &) const = default;

        static auto jsonFields()
        {
            using G = GitSummary;
            return std::tuple{json::field("is_repo", &G::isRepo),
                              json::field("last_commit_date", &G::lastCommitDate, RecordTime{}),
                              json::field("last_commit_message", &G::lastCommitMessage),
                              json::field("last_commit_author", &G::lastCommitAuthor),
                              json::field("total_commits", &G::totalCommits),
                              json::field("stale_days", &G::staleDays),
                              json::field("has_uncommitted_changes", &G::hasUncommittedChanges),
                              json::field("uncommitted_files_count", &G::uncommittedFilesCount),
                              json::field("current_branch", &G::currentBranch),
                              json::field("github_url", &G::githubUrl)};
        }
    };

    // Any integer reads; nothing acts on the version yet.
    qint64 tolvarVersion = 1;
    QString projectPath;
    std::optional<QDateTime> lastScanned;
    GitSummary git;
    TolvarScore scoring;
    std::optional<ReEntryReport> report;
    std::optional<bool> retired;
    std::optional<qint64> favorite; // the user's priority, 1 to 5
    std::optional<QString> landingUrl;
    std::optional<QDateTime> rekindledAt;
    std::optional<ScanStatus> scan;

    bool operator==(const TolvarData &) const = default;

    static auto jsonFields()
    {
        using D = TolvarData;
        return std::tuple{json::field("tolvar_version", &D::tolvarVersion),
                          json::field("project_path", &D::projectPath),
                          json::field("last_scanned", &D::lastScanned, RecordTime{}),
                          json::field("git", &D::git),
                          json::field("scoring", &D::scoring),
                          json::field("report", &D::report),
                          json::field("retired", &D::retired),
                          json::field("favorite", &D::favorite),
                          json::field("landing_url", &D::landingUrl),
                          json::field("rekindled_at", &D::rekindledAt, RecordTime{}),
                          json::field("scan", &D::scan)};
    }
};

} // namespace tolvar
