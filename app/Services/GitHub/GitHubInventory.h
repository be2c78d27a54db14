#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "Models/Json.h"
#include "Services/Core/ToolLocator.h"

namespace tolvar {

// One repository of the user's GitHub inventory.
struct GitHubRepo {
    QString name;
    QString slug; // "owner/name"
    QString url;  // the repository's web address
    bool isPrivate = false;
    bool isFork = false;
    bool isArchived = false;
    std::optional<QDateTime> pushedAt;
    QString ownerLogin; // first non-empty piece of slug, or empty

    bool operator==(const GitHubRepo &) const = default;

    // Whole days since the last push in the local calendar and time zone;
    // 0 without a push time or for a push time in the future.
    int staleDays() const;
    int staleDays(const QDateTime &now) const;

    // For caches and the probe; keys are the field names.
    static auto jsonFields()
    {
        return std::tuple{json::field("name", &GitHubRepo::name),
                          json::field("slug", &GitHubRepo::slug),
                          json::field("url", &GitHubRepo::url),
                          json::field("isPrivate", &GitHubRepo::isPrivate),
                          json::field("isFork", &GitHubRepo::isFork),
                          json::field("isArchived", &GitHubRepo::isArchived),
                          json::field("pushedAt", &GitHubRepo::pushedAt, json::IsoDate{}),
                          json::field("ownerLogin", &GitHubRepo::ownerLogin)};
    }
};

// Lists the repositories of the user and the user's organisations through
// `gh`, and picks out those that no local project stands for. No state.
namespace GitHubInventory {

// A local project as the inventory sees it.
struct LocalProject {
    QString name;
    std::optional<QString> githubUrl;
    bool operator==(const LocalProject &) const = default;
};

// The JSON members asked of `gh repo list`.
inline const QString kListFields = QStringLiteral("name,nameWithOwner,url,isPrivate,isFork,isArchived,pushedAt");

// Runs `gh repo list OWNER --limit 1000 --json …` for the user name (when
// not empty) and then each organisation, one after another, and returns
// all repositories in owner order and `gh`'s order, neither sorted nor
// de-duplicated. Never fails: a missing `gh` or a failed owner is a "WARN"
// log line. `ghExists` stands in for the file system when locating `gh`.
QCoro::Task<QList<GitHubRepo>> fetch(QString username, QStringList orgs,
                                     ToolLocator::ExistsFn ghExists = ToolLocator::fileExists);

// The repositories of one `gh repo list` output; empty when the text is not
// a JSON array of objects. Entries without a text "name", "nameWithOwner"
// or "url" are skipped.
QList<GitHubRepo> parse(const QString &output);

// The repositories no local project matches (by the slug of its GitHub URL,
// else by name, both ignoring case), sorted by name in the user's locale,
// ignoring case, equal names in input order.
QList<GitHubRepo> remoteOnly(const QList<GitHubRepo> &repos, const QList<LocalProject> &locals);

} // namespace GitHubInventory
} // namespace tolvar
