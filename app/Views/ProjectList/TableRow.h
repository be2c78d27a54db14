#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <variant>

#include "Services/GitHub/GitHubInventory.h"
#include "Services/Store/ComebackRanking.h"

namespace tolvar {

// Which kinds of rows the project list shows. The raw value is the text of
// the kind's segment in the source picker.
enum class SourceFilter { Local, GitHub, All };

namespace SourceFilters {
const QList<SourceFilter> &allCases(); // Local, GitHub, All
QString rawValue(SourceFilter filter); // "Lokal", "Nur GitHub", "Alle"
// The case whose raw value is exactly `text`; none for any other text.
std::optional<SourceFilter> fromRawValue(const QString &text);
} // namespace SourceFilters

// One row of the project table: a discovered local project as the store
// ranks it, or a repository of the GitHub inventory without a local clone.
// A value: rows compare by their whole content.
struct TableRow {
    std::variant<PriorityProject, GitHubRepo> value;

    static TableRow local(PriorityProject project) { return {std::move(project)}; }
    static TableRow remote(GitHubRepo repo) { return {std::move(repo)}; }

    bool isLocal() const { return std::holds_alternative<PriorityProject>(value); }
    const PriorityProject *project() const { return std::get_if<PriorityProject>(&value); }
    const GitHubRepo *repo() const { return std::get_if<GitHubRepo>(&value); }
    // The row's identity: the project id upper-case (8-4-4-4-12), or "gh-"
    // and the repository's slug. The two forms cannot collide.
    QString id() const;
    // "local" or "remote".
    QString kindText() const { return isLocal() ? QStringLiteral("local") : QStringLiteral("remote"); }
    QString name() const;

    bool operator==(const TableRow &) const = default;
};

} // namespace tolvar
