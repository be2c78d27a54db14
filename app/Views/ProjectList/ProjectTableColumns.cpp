#include "Views/ProjectList/ProjectTableColumns.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <algorithm>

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
    collator.setNumericMode(false);
    return collator;
}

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

// -1, 0 or 1 for two local rows under a key; 0 for a key it does not know.
int compareLocal(const PriorityProject &a, const PriorityProject &b, const QString &key)
{
    const auto three = [](qint64 x, qint64 y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (key == QLatin1String("name"))
        return compareText(a.name, b.name);
    if (key == QLatin1String("gemScore"))
        return three(a.gemScore, b.gemScore);
    if (key == QLatin1String("favorite"))
        return three(a.favorite.value_or(0), b.favorite.value_or(0));
    if (key == QLatin1String("tier"))
        return three(tierRank(a.tier), tierRank(b.tier));
    if (key == QLatin1String("staleDays"))
        return three(a.staleDays, b.staleDays);
    if (key == QLatin1String("commit"))
        return compareText(a.lastCommitMessage, b.lastCommitMessage);
    if (key == QLatin1String("ainote"))
        return compareText(a.aiNote.value_or(QString()), b.aiNote.value_or(QString()));
    return 0;
}

} // namespace

const QList<Spec> &all()
{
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

int compareText(const QString &a, const QString &b)
{
    static const QCollator collator = textCollator();
    const int result = collator.compare(a, b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

QList<TableRow> sorted(QList<TableRow> rows, const Sort &sort, const QDateTime &now)
{
    QList<TableRow> locals;
    QList<TableRow> remotes;
    for (TableRow &row : rows)
        (row.isLocal() ? locals : remotes).append(std::move(row));
    const int sign = sort.descending ? -1 : 1;
    std::stable_sort(locals.begin(), locals.end(), [&](const TableRow &a, const TableRow &b) {
        return sign * compareLocal(*a.project(), *b.project(), sort.key) < 0;
    });
    if (sort.key == QLatin1String("name")) {
        std::stable_sort(remotes.begin(), remotes.end(), [&](const TableRow &a, const TableRow &b) {
            return sign * compareText(a.repo()->name, b.repo()->name) < 0;
        });
    } else if (sort.key == QLatin1String("staleDays")) {
        std::stable_sort(remotes.begin(), remotes.end(), [&](const TableRow &a, const TableRow &b) {
            const int da = a.repo()->staleDays(now);
            const int db = b.repo()->staleDays(now);
            return sign * (da < db ? -1 : (da > db ? 1 : 0)) < 0;
        });
    }
    locals.append(remotes);
    return locals;
}

} // namespace tolvar::ProjectTableColumns
