#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

#include "Services/Core/ToolLocator.h"

// Ending a project's active life (archive, delete) and the small GitHub
// helpers several parts share: the slug of a remote URL, its owner, the
// owner's origin and where `gh` lives. No state.
namespace tolvar::ProjectLifecycle {

enum class RepoOrigin { ownPersonal, ownOrg, foreign, local };

// The raw value is the case name ("ownPersonal", ...).
QString rawValue(RepoOrigin origin);
std::optional<RepoOrigin> repoOrigin(const QString &raw);
inline size_t qHash(RepoOrigin origin, size_t seed = 0)
{
    return ::qHash(rawValue(origin), seed);
}

struct Outcome {
    bool success = false; // exactly when the folder step succeeded
    QString message;      // for the user
    bool operator==(const Outcome &) const = default;
};

// "owner/name" out of an HTTPS ("https://github.com/o/r(.git)"), SSH
// ("ssh://git@github.com/o/r.git") or scp-form ("git@github.com:o/r.git")
// remote whose host is exactly github.com (any letter case, optional
// "www.", user info and port ignored); letter case of the slug kept. None
// for every other host, whatever its path or query holds, and for
// addresses with a query, a fragment, or fewer or more than two path pieces.
std::optional<QString> repoSlug(const QString &url);
std::optional<QString> remoteOwner(const QString &url);

// No owner: local; the user name (ignoring case, when not empty):
// ownPersonal; one of the organisations (ignoring case): ownOrg; else foreign.
RepoOrigin classify(const std::optional<QString> &owner, const QString &username, const QStringList &orgs);

// GitHub's naming rules. Checked before a name reaches `gh`, so outside text
// can never turn into an option ("-x") or a path trick ("..").
// Owner: ASCII letters, digits and single inner hyphens, 1 to 39 characters.
bool isValidOwner(const QString &owner);
// Repository: ASCII letters, digits, '.', '-', '_', 1 to 100 characters,
// neither "." nor "..".
bool isValidRepoName(const QString &name);
// "owner/name" with both parts valid.
bool isValidSlug(const QString &slug);

// The fixed places "/opt/homebrew/bin/gh" and "/usr/local/bin/gh" (asked
// through `exists`), then PATH, /usr/bin and /usr/local/bin.
std::optional<QString> ghPath(const ToolLocator::ExistsFn &exists = ToolLocator::fileExists);

// Archives the GitHub repository (when `githubUrl` has a slug) and moves the
// folder into "_Archive" beside it, named after the project (with a
// "-yyyyMMdd" suffix when that name is taken). Never fails: problems are
// text in the outcome's message. `ghExists` stands in for the file system
// when locating `gh`.
QCoro::Task<Outcome> archive(QString projectPath, QString projectName, std::optional<QString> githubUrl,
                             ToolLocator::ExistsFn ghExists = ToolLocator::fileExists);

// Deletes the GitHub repository (when `githubUrl` has a slug) and removes
// the folder for good. Never fails, as archive().
QCoro::Task<Outcome> deleteProject(QString projectPath, std::optional<QString> githubUrl,
                                   ToolLocator::ExistsFn ghExists = ToolLocator::fileExists);

// The folder steps on their own; each gives the platform's description of
// the failure, or none on success.
//
// Moves `from` to `to`, which must not exist yet (never replaces anything,
// not even an empty folder); across file systems it copies (links as links)
// and then removes the source.
std::optional<QString> moveFolder(const QString &from, const QString &to);
// Removes a folder and everything in it, never following a symbolic link:
// a link inside is removed as a link, and a top-level link to a folder is
// unlinked while its target stays. Refuses an empty or relative path, "/",
// the home folder and any folder that holds it, and anything that is not a
// folder.
std::optional<QString> removeFolder(const QString &path);

// The text appended to a failed delete's detail when the token lacks the
// delete scope.
QString deleteScopeHint();

} // namespace tolvar::ProjectLifecycle
