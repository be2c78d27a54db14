#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "Models/Find.h"

namespace tolvar {

// The review states the finds window lists, in the order of its segments.
enum class FindsFilter { Open, Due, Done, All };

namespace FindsFilters {

QList<FindsFilter> allCases();
// The segment label: "Offen", "Wiedervorlage", "Erledigt", "Alle".
QString rawValue(FindsFilter filter);
// Exactly one of the four labels; none for any other text.
std::optional<FindsFilter> fromRawValue(const QString &text);

bool passes(const Find &find, FindsFilter filter, const QDateTime &now);
// The query as typed (not trimmed), case-insensitive, in the title,
// summary, what-for text, raw value or a related project's name; never in
// a related project's reason.
bool matches(const Find &find, const QString &query);
// The finds shown, in the store's order; `now` taken once for the pass.
QList<Find> shown(const QList<Find> &finds, FindsFilter filter, const QString &query, const QDateTime &now);

} // namespace FindsFilters

} // namespace tolvar
