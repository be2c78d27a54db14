/*
 * Describes the table's columns and sorts its rows. all() is the one table of column data, and
 * spec(), columnAt() and fromIdentifier() look things up in it. sorted() splits the rows into
 * local projects and repositories, orders each group by values taken once per row, and joins them
 * again with the local ones in front. compareText() and the sort keys use the same collator, so
 * they follow the same text rules.
 */
#include "Views/ProjectList/ProjectTableColumns.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <functional>

namespace tolvar::ProjectTableColumns {

namespace {

QCollator textCollator()
{
    QLocale locale;
    // The POSIX locale names no language; its texts follow the root rules
    // rather than raw code points.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as characters, so "app10" comes before "app2".
    collator.setNumericMode(false);
    return collator;
}

// Explicit ranks keep the sort order independent of the enum's own values.
int tierRank(TolvarStore::Tier tier)
{
    switch (tier) {
    case TolvarStore::Tier::Discovered:
        return 0;
    case TolvarStore::Tier::Triaged:
        return 1;
    case TolvarStore::Tier::Deep:
        return 2;
    }
    return 0;
}

const QCollator &sharedCollator()
{
    // Built on first use and then kept, so a later change of the default locale does not reach it.
    static const QCollator collator = textCollator();
    return collator;
}

int three(qint64 x, qint64 y)
{
    // Comparing instead of subtracting avoids overflow and the narrowing from 64 bits to int.
    return x < y ? -1 : (x > y ? 1 : 0);
}

// A row's value under one sort key, taken once per row: a sort then
// compares keys, never texts under the collator or dates under the clock.
struct SortValue {
    qint64 number = 0;
    std::optional<QCollatorSortKey> text;

    int compare(const SortValue &other) const
    {
        // Texts count only when both sides have one; otherwise the numbers decide.
        if (text && other.text) {
            const int result = text->compare(*other.text);
            return result < 0 ? -1 : (result > 0 ? 1 : 0);
        }
        return three(number, other.number);
    }
};

SortValue textValue(const QString &text)
{
    return SortValue{0, sharedCollator().sortKey(text)};
}

// A local row under a key; a key it does not know gives equal values.
SortValue localValue(const PriorityProject &project, const QString &key)
{
    if (key == QLatin1String("name"))
        return textValue(project.name);
    if (key == QLatin1String("gemScore"))
        return SortValue{project.gemScore, std::nullopt};
    // A project without a favourite value sorts level with one whose value is 0.
    if (key == QLatin1String("favorite"))
        return SortValue{project.favorite.value_or(0), std::nullopt};
    if (key == QLatin1String("tier"))
        return SortValue{tierRank(project.tier), std::nullopt};
    if (key == QLatin1String("staleDays"))
        return SortValue{project.staleDays, std::nullopt};
    if (key == QLatin1String("commit"))
        return textValue(project.lastCommitMessage);
    if (key == QLatin1String("ainote"))
        return textValue(project.aiNote.value_or(QString()));
    return SortValue{};
}

// Sorts `rows` stably by the values taken of each.
void sortByValues(QList<TableRow> &rows, const std::function<SortValue(const TableRow &)> &valueOf, int sign)
{
    // The sort moves these entries; `at` remembers the row each belongs to.
    struct Keyed {
        SortValue value;
        qsizetype at;
    };
    QList<Keyed> keyed;
    keyed.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        keyed.append(Keyed{valueOf(rows.at(i)), i});
    // The sign flips the comparison instead of the result being reversed, so equal rows keep their
    // incoming order both ways. Values 5, 7, 5 sorted descending give positions 1, 0, 2.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [sign](const Keyed &a, const Keyed &b) { return sign * a.value.compare(b.value) < 0; });
    QList<TableRow> ordered;
    ordered.reserve(rows.size());
    // Each position occurs once in `keyed`, so no row is moved from twice.
    for (const Keyed &entry : keyed)
        ordered.append(std::move(rows[entry.at]));
    rows = std::move(ordered);
}

} // namespace

const QList<Spec> &all()
{
    // The position matters, as spec() uses the column's enum value as index. The sort keys have to
    // match the strings in localValue() and can differ from the identifiers, as with "score" and
    // "gemScore"; Select and Actions have none.
    static const QList<Spec> specs{
        {Column::Select, QStringLiteral("select"), QStringLiteral("☐"), 30, 30, 30, std::nullopt, false},
        {Column::Name, QStringLiteral("name"), QStringLiteral("Projekt"), 170, 80, std::nullopt, QStringLiteral("name"), false},
        {Column::Score, QStringLiteral("score"), QStringLiteral("Score"), 50, 40, std::nullopt, QStringLiteral("gemScore"), true},
        {Column::Fav, QStringLiteral("fav"), QStringLiteral("🧌"), 46, 40, 60, QStringLiteral("favorite"), true},
        {Column::Tier, QStringLiteral("tier"), QStringLiteral("Stufe"), 72, 60, std::nullopt, QStringLiteral("tier"), true},
        {Column::Stale, QStringLiteral("stale"), QStringLiteral("Stale"), 55, 40, std::nullopt, QStringLiteral("staleDays"), true},
        {Column::Commit, QStringLiteral("commit"), QStringLiteral("Commit"), 160, 80, std::nullopt, QStringLiteral("commit"), false},
        {Column::AiNote, QStringLiteral("ainote"), QStringLiteral("AI-Hinweis"), 150, 80, std::nullopt, QStringLiteral("ainote"), false},
        {Column::Actions, QStringLiteral("actions"), QStringLiteral("Öffnen"), 130, 100, std::nullopt, std::nullopt, false},
    };
    return specs;
}

const Spec &spec(Column column)
{
    return all().at(int(column));
}

Column columnAt(int logical)
{
    // An index out of range is pulled to the nearest end: -1 gives Select, 20 gives Actions.
    return all().at(std::clamp(logical, 0, int(all().size()) - 1)).column;
}

std::optional<Column> fromIdentifier(const QString &identifier)
{
    for (const Spec &each : all()) {
        if (each.identifier == identifier)
            return each.column;
    }
    return std::nullopt;
}

// Brings the collator's result down to -1, 0 or 1.
int compareText(const QString &a, const QString &b)
{
    const int result = sharedCollator().compare(a, b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

QList<TableRow> sorted(QList<TableRow> rows, const Sort &sort, const QDateTime &now)
{
    QList<TableRow> locals;
    QList<TableRow> remotes;
    // Rows are appended in their incoming order, which the stable sorts then keep for ties.
    for (TableRow &row : rows)
        (row.isLocal() ? locals : remotes).append(std::move(row));
    const int sign = sort.descending ? -1 : 1;
    const QString &key = sort.key;
    sortByValues(locals, [&key](const TableRow &row) { return localValue(*row.project(), key); }, sign);
    // Repositories are sorted by name and age alone. Under another key, such as "gemScore", they
    // keep their incoming order.
    if (key == QLatin1String("name")) {
        sortByValues(remotes, [](const TableRow &row) { return textValue(row.repo()->name); }, sign);
    } else if (key == QLatin1String("staleDays")) {
        sortByValues(remotes, [&now](const TableRow &row) { return SortValue{row.repo()->staleDays(now), std::nullopt}; },
                     sign);
    }
    // Appended after sorting, so repositories follow the local projects in descending order too.
    locals.append(remotes);
    return locals;
}

} // namespace tolvar::ProjectTableColumns
