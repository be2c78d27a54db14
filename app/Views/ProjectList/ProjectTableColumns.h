#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "Views/ProjectList/TableRow.h"

namespace tolvar {

// The project table's nine columns and its sort.
namespace ProjectTableColumns {

enum class Column { Select, Name, Score, Fav, Tier, Stale, Commit, AiNote, Actions };

struct Spec {
    Column column;
    QString identifier; // "select", "name", …
    QString title;      // the header text
    int width;
    int minWidth;
    std::optional<int> maxWidth;
    std::optional<QString> sortKey; // none: the column does not sort
    bool firstDescending;           // the direction of a first click
};

// In display order; a column's logical index is its place here.
const QList<Spec> &all();
const Spec &spec(Column column);
Column columnAt(int logical);
std::optional<Column> fromIdentifier(const QString &identifier);

// One sort: a key and a direction.
struct Sort {
    QString key;
    bool descending = false;
    bool operator==(const Sort &) const = default;
};

// Orders the rows by the sort: local rows first, then the GitHub-only
// ones; "name" and "staleDays" sort both groups, every other key only the
// local one. Stable: rows that compare equal keep their order. `now` is
// the moment the repositories' rest days count from.
QList<TableRow> sorted(QList<TableRow> rows, const Sort &sort, const QDateTime &now);

// The texts' order: case-insensitive, the user's language (English rules
// under the "C" locale); -1, 0 or 1.
int compareText(const QString &a, const QString &b);

} // namespace ProjectTableColumns

} // namespace tolvar
