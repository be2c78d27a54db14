#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <optional>

// The fixed policy under which the agent's own requests are answered: text
// files are served from the session's folder only, and permissions are
// granted for tool kinds the session allows, never for a rejecting option.
namespace tolvar::ACPPolicy {

// What a session lets the agent do through permission requests.
enum class ToolAccess {
    ReadOnly, // reading, searching and fetching
    Execute,  // also running commands: for checks the user starts on purpose
};

// Whether a session's agent may read files through "fs/read_text_file":
// from the session's folder, or not at all (a session whose prompt already
// carries everything the agent needs).
enum class FileAccess {
    SessionFolder,
    None,
};

// The tool kinds a permission may be granted for under `access`.
QSet<QString> grantedKinds(ToolAccess access);

// The text of a regular file inside `root` (a canonical folder path): the
// path is taken relative to `root` when not absolute, is opened below
// `root` with no symbolic link followed in any component and no ".."
// leading out, and the file must be at most `maxBytes` long and valid
// UTF-8. Nothing inside a git folder is read, where remote addresses keep
// their tokens: no path with a ".git" component, and nothing in the folder
// that the root's ".git" file or link leads to. Anything else gives no
// result.
std::optional<QString> readTextFile(const QString &root, const QString &path, qint64 maxBytes);

// Whether an option of a permission request reads as a refusal: its "name",
// "kind" and "optionId" texts, joined and lower-cased, contain "reject",
// "deny" or "ablehn".
bool looksReject(const QJsonObject &option);

// The "kind" text of the request's "toolCall" object, or the empty text.
QString toolKind(const QJsonObject &params);

// The option a permission request is answered with (its "optionId" is then
// present); none means the request is rejected. Nothing is granted unless
// the request's tool kind is in `kinds`. The first option that is not a
// refusal decides; when it is an "allow_always" one, a later "allow_once"
// option is taken instead, so a grant never outlives the call.
std::optional<QJsonObject> choosePermission(const QJsonObject &params, const QSet<QString> &kinds);

// The reply members ("result" or "error") for the agent's requests. A
// session that is unknown has the empty `root`, and nothing is read for it.
QJsonObject fileReadReply(const QString &root, const QJsonObject &params, qint64 maxBytes);
QJsonObject permissionReply(const QJsonObject &params, ToolAccess access);
QJsonObject refusalReply(); // every other method

// The textual form of a JSON value in messages and log lines: a string is
// itself, anything else its compact JSON.
QString jsonText(const QJsonValue &value);

} // namespace tolvar::ACPPolicy
