#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tolvar {

class ProjectContext;

// The two builders of the re-entry prompt from a project's record, given as
// the record's JSON bytes. Both read only "project_path" and, in "git",
// "is_repo", "total_commits", "stale_days" and "last_commit_message"; a key
// that is missing, of another JSON type (a count in quotes included) or
// unreadable because the bytes do not parse takes its default. Neither
// fails; both are pure functions of their inputs.
namespace ReEntryPrompt {

// The deep analysis prompt: `templateText` when present and not empty,
// otherwise the default template, with its five placeholders filled in
// order. Double quotes in the path and in the message become single
// quotes, so they cannot close the quoted values the template asks for.
// Defaults: path "unknown", "kein Repo", 0 commits, 0 days, message "none".
QString build(const QByteArray &record, const std::optional<QString> &templateText = std::nullopt);

// The fast analysis prompt: opening, project path, git line, the context
// combined to at most kFastContextBytes, answer schema. Path and message
// are kept as written; the message defaults to "—".
QString buildFast(const QByteArray &record, const ProjectContext &context);

// The most of the project context that the fast prompt embeds, in UTF-8 bytes.
inline constexpr qsizetype kFastContextBytes = 4000;

// How much of the last commit message either prompt shows, in characters.
inline constexpr qsizetype kMessageCharacters = 80;

} // namespace ReEntryPrompt
} // namespace tolvar
