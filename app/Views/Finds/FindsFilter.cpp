/*
 * Decides which finds the window lists. shown() walks the store's list once and keeps a find when
 * passes() accepts it for the segment and matches() finds the query in it; both are plain
 * functions without state. The labels from rawValue() also serve as the keys fromRawValue() looks
 * up.
 */
#include "Views/Finds/FindsFilter.h"

namespace tolvar::FindsFilters {

QList<FindsFilter> allCases()
{
    return {FindsFilter::Open, FindsFilter::Due, FindsFilter::Done, FindsFilter::All};
}

QString rawValue(FindsFilter filter)
{
    switch (filter) {
    case FindsFilter::Open:
        return QStringLiteral("Offen");
    case FindsFilter::Due:
        return QStringLiteral("Wiedervorlage");
    case FindsFilter::Done:
        return QStringLiteral("Erledigt");
    case FindsFilter::All:
        break;
    }
    return QStringLiteral("Alle");
}

// The comparison is case-sensitive, so "offen" gives none.
std::optional<FindsFilter> fromRawValue(const QString &text)
{
    for (const FindsFilter filter : allCases()) {
        if (rawValue(filter) == text)
            return filter;
    }
    return std::nullopt;
}

namespace {

// Done is defined as the opposite of this, so every status falls under exactly one of Open and
// Done.
bool isOpen(const Find &find)
{
    return find.status == Find::Status::New || find.status == Find::Status::Reviewed;
}

bool contains(const std::optional<QString> &text, const QString &query)
{
    return text && text->contains(query, Qt::CaseInsensitive);
}

} // namespace

bool passes(const Find &find, FindsFilter filter, const QDateTime &now)
{
    switch (filter) {
    case FindsFilter::Open:
        return isOpen(find);
    case FindsFilter::Due:
        // Due is a part of Open: a finished find stays out even when isDue() holds for it.
        return isOpen(find) && find.isDue(now);
    case FindsFilter::Done:
        return !isOpen(find);
    case FindsFilter::All:
        break;
    }
    return true;
}

bool matches(const Find &find, const QString &query)
{
    if (contains(find.title, query) || contains(find.summary, query) || contains(find.whatFor, query)
        || find.rawValue.contains(query, Qt::CaseInsensitive))
        return true;
    for (const Find::Related &related : find.related) {
        if (related.project.contains(query, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QList<Find> shown(const QList<Find> &finds, FindsFilter filter, const QString &query, const QDateTime &now)
{
    QList<Find> result;
    for (const Find &find : finds) {
        // An empty query filters nothing and skips the text search.
        if (passes(find, filter, now) && (query.isEmpty() || matches(find, query)))
            result.append(find);
    }
    return result;
}

} // namespace tolvar::FindsFilters
