/*
 * Asks `gh` for the repositories of a user and their organisations, turns its JSON into GitHubRepo
 * values and filters out those that local projects already stand for. fetch() runs one `gh`
 * process per owner and passes its standard output to parse(); the combined list can then go to
 * remoteOnly() together with the local projects. Slugs tie the steps together: parse() derives the
 * owner from them and remoteOnly() matches and excludes by them. Nothing is kept between calls,
 * and failures end as log lines or missing entries, not as errors to the caller.
 */
#include "Services/GitHub/GitHubInventory.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

#include "Models/Dates.h"
#include "Models/Text.h"
#include "Services/Core/Clock.h"
#include "Services/Core/Subprocess.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/GitHub/ProjectLifecycle.h"

namespace tolvar {

int GitHubRepo::staleDays() const
{
    return staleDays(Clock::system().now());
}

int GitHubRepo::staleDays(const QDateTime &now) const
{
    if (!pushedAt || !pushedAt->isValid() || !now.isValid())
        return 0;
    // Whole calendar days in local time: the largest n for which the push
    // time, n days later at the same wall-clock time, is not after now.
    const QDateTime pushed = pushedAt->toLocalTime();
    const QDateTime current = now.toLocalTime();
    // Counting dates alone can be one too many. Pushed Monday 18:00, now Wednesday 09:00: daysTo
    // gives 2, but Monday plus 2 days is Wednesday 18:00, still ahead, so the result is 1.
    qint64 days = pushed.date().daysTo(current.date());
    if (days > 0 && pushed.addDays(days) > current)
        --days;
    if (days <= 0)
        return 0;
    // Clamped while still 64 bits wide, so the narrowing to int cannot overflow.
    return static_cast<int>(std::min<qint64>(days, std::numeric_limits<int>::max()));
}

namespace GitHubInventory {

namespace {

constexpr int kListTimeoutSeconds = 60;
constexpr qsizetype kErrorDetailLength = 120;

// A missing member reads as an undefined value, which is no bool, so absent and wrongly typed
// flags both become false.
bool boolOrFalse(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() && value.toBool();
}

void warnFailed(const QString &owner, const QString &detail)
{
    TolvarLogger::warn(QStringLiteral("GitHubInventory: repo list failed for ") + owner + QStringLiteral(": ") + detail);
}

} // namespace

QList<GitHubRepo> parse(const QString &output)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(output.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    const QJsonArray entries = document.array();
    // All entries are checked before any is converted, so one non-object empties the whole result
    // instead of leaving a partial list.
    for (const QJsonValue &entry : entries) {
        if (!entry.isObject())
            return {};
    }

    QList<GitHubRepo> repos;
    for (const QJsonValue &entry : entries) {
        const QJsonObject object = entry.toObject();
        const QJsonValue name = object.value(QLatin1String("name"));
        const QJsonValue slug = object.value(QLatin1String("nameWithOwner"));
        const QJsonValue url = object.value(QLatin1String("url"));
        if (!name.isString() || !slug.isString() || !url.isString())
            continue;
        GitHubRepo repo;
        repo.name = name.toString();
        repo.slug = slug.toString();
        repo.url = url.toString();
        repo.isPrivate = boolOrFalse(object, "isPrivate");
        repo.isFork = boolOrFalse(object, "isFork");
        repo.isArchived = boolOrFalse(object, "isArchived");
        const QJsonValue pushed = object.value(QLatin1String("pushedAt"));
        if (pushed.isString())
            repo.pushedAt = Dates::parseIso(pushed.toString());
        // Taken from the slug, not from the owner that was asked for: "alice/tools" gives "alice".
        // Skipping empty parts leaves no piece for a slug such as "/", hence the empty check.
        const QStringList pieces = repo.slug.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        repo.ownerLogin = pieces.isEmpty() ? QString() : pieces.first();
        repos << repo;
    }
    return repos;
}

// The parameters are taken by value because the coroutine still uses them after suspending, when a
// caller's temporaries may be gone.
QCoro::Task<QList<GitHubRepo>> fetch(QString username, QStringList orgs, ToolLocator::ExistsFn ghExists)
{
    const std::optional<QString> gh = ProjectLifecycle::ghPath(ghExists);
    if (!gh) {
        TolvarLogger::warn(QStringLiteral("GitHubInventory: gh CLI not found"));
        co_return QList<GitHubRepo>{};
    }
    QStringList owners;
    if (!username.isEmpty())
        owners << username;
    owners << orgs;

    QList<GitHubRepo> repos;
    // Each run is awaited before the next starts, which keeps the results in owner order. A failed
    // owner is skipped and the rest still run.
    for (const QString &owner : owners) {
        // An owner that breaks GitHub's naming rules never reaches gh, so a
        // setting like "--help" cannot become an option.
        if (!ProjectLifecycle::isValidOwner(owner)) {
            warnFailed(owner, QStringLiteral("invalid owner name"));
            continue;
        }
        QStringList arguments;
        arguments << QStringLiteral("repo") << QStringLiteral("list") << owner << QStringLiteral("--limit")
                  << QStringLiteral("1000") << QStringLiteral("--json") << kListFields;
        Subprocess::Result result;
        try {
            result = co_await Subprocess::run(*gh, arguments, std::nullopt, kListTimeoutSeconds);
        } catch (const Subprocess::LaunchError &) {
            // A process that never started has no status or error output, so "?" stands in for the
            // detail.
            warnFailed(owner, QStringLiteral("?"));
            continue;
        }
        if (result.status != 0) {
            warnFailed(owner, Text::graphemePrefix(result.stderr, kErrorDetailLength));
            continue;
        }
        repos << parse(result.stdout);
    }
    co_return repos;
}

QList<GitHubRepo> remoteOnly(const QList<GitHubRepo> &repos, const QList<LocalProject> &locals)
{
    QSet<QString> matched;
    for (const LocalProject &local : locals) {
        // Points into `repos`, which stays unchanged here, so the pointer remains valid.
        const GitHubRepo *match = nullptr;
        if (local.githubUrl) {
            if (const std::optional<QString> slug = ProjectLifecycle::repoSlug(*local.githubUrl)) {
                const QString wanted = slug->toLower();
                const auto it = std::find_if(repos.cbegin(), repos.cend(),
                                             [&](const GitHubRepo &r) { return r.slug.toLower() == wanted; });
                if (it != repos.cend())
                    match = &*it;
            }
        }
        // Also reached when the project has a GitHub URL but its slug is not in the list. The
        // first repository of that name wins: with "alice/tools" before "acme/tools", a local
        // "Tools" hides only the former.
        if (!match) {
            const QString wanted = local.name.toLower();
            const auto it = std::find_if(repos.cbegin(), repos.cend(),
                                         [&](const GitHubRepo &r) { return r.name.toLower() == wanted; });
            if (it != repos.cend())
                match = &*it;
        }
        // Stores the slug as the repository spells it, not the lowered form, so the exact lookup
        // below finds it.
        if (match)
            matched.insert(match->slug);
    }

    QList<GitHubRepo> kept;
    for (const GitHubRepo &repo : repos) {
        if (!matched.contains(repo.slug))
            kept << repo;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so same-named repositories of different owners keep their input order.
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const GitHubRepo &a, const GitHubRepo &b) { return collator.compare(a.name, b.name) < 0; });
    return kept;
}

} // namespace GitHubInventory
} // namespace tolvar
