/*
 * Decides when a find is due, classifies captured text, and maps kinds and statuses to their
 * stored strings. Reading a string back searches the lists of cases through the same text
 * functions that write it, so both directions share one spelling.
 */
#include "Models/Find.h"

#include "Models/Text.h"

namespace tolvar {

namespace {
// Three days: how long a find without a review date waits before it comes up.
constexpr qint64 kReviewAfterMs = 259200LL * 1000;
} // namespace

bool Find::isDue(const QDateTime &now) const
{
    if (isFinished(status))
        return false;
    // Captured on 1 March at 10:00 UTC, it is due from 4 March at 10:00 UTC, that moment included.
    if (!reviewAt)
        return capturedAt.msecsTo(now) >= kReviewAfterMs;
    return *reviewAt <= now;
}

Find::Kind Find::detectKind(const QString &text)
{
    const QString folded = Text::trimmed(text).toLower();
    if (folded.contains(QLatin1String("github.com/")))
        return Kind::GithubRepo;
    if (folded.startsWith(QLatin1String("http://")) || folded.startsWith(QLatin1String("https://")))
        return Kind::Url;
    return Kind::Text;
}

QList<Find::Kind> Find::allKinds()
{
    return {Kind::Url, Kind::GithubRepo, Kind::Text};
}

QList<Find::Status> Find::allStatuses()
{
    return {Status::New, Status::Reviewed, Status::Used, Status::Archived};
}

QString Find::text(Kind kind)
{
    switch (kind) {
    case Kind::Url:
        return QStringLiteral("url");
    case Kind::GithubRepo:
        return QStringLiteral("github_repo");
    case Kind::Text:
        // Leaves the switch for the shared last return, which also serves a value outside the
        // enum.
        break;
    }
    return QStringLiteral("text");
}

QString Find::text(Status status)
{
    switch (status) {
    case Status::New:
        break;
    case Status::Reviewed:
        return QStringLiteral("reviewed");
    case Status::Used:
        return QStringLiteral("used");
    case Status::Archived:
        return QStringLiteral("archived");
    }
    return QStringLiteral("new");
}

std::optional<Find::Kind> Find::kindFromText(const QString &value)
{
    // A kind missing from allKinds() could be written but not read back. The match is
    // case-sensitive, so "URL" finds nothing.
    for (Kind kind : allKinds()) {
        if (text(kind) == value)
            return kind;
    }
    return std::nullopt;
}

std::optional<Find::Status> Find::statusFromText(const QString &value)
{
    for (Status status : allStatuses()) {
        if (text(status) == value)
            return status;
    }
    return std::nullopt;
}

} // namespace tolvar
