/*
 * Holds what the user typed and chose for the project list and turns it, with the store's lists,
 * into table rows. Projects pass through searched(), then filtered(), then rows(), which adds the
 * GitHub repositories and applies the search and the archive check to them itself. SearchIndex is
 * the step with a memory: its update() has to run with the current ranking before its searched(),
 * which works on the texts stored then.
 */
#include "Views/ProjectList/ProjectListState.h"

#include <QLocale>
#include <QStringList>

#include "Models/Uuids.h"
#include "Views/ProjectList/ProjectListTexts.h"

namespace tolvar {

// -- SourceFilter and TableRow ---------------------------------------------------

namespace SourceFilters {

const QList<SourceFilter> &allCases()
{
    static const QList<SourceFilter> cases{SourceFilter::Local, SourceFilter::GitHub, SourceFilter::All};
    return cases;
}

QString rawValue(SourceFilter filter)
{
    // Without a default, compilers can warn about a new enumerator. It also needs a place in
    // allCases(), or fromRawValue() will not find it.
    switch (filter) {
    case SourceFilter::Local:
        return QStringLiteral("Lokal");
    case SourceFilter::GitHub:
        return QStringLiteral("Nur GitHub");
    case SourceFilter::All:
        return QStringLiteral("Alle");
    }
    return QString();
}

std::optional<SourceFilter> fromRawValue(const QString &text)
{
    for (const SourceFilter filter : allCases()) {
        // The comparison is exact: "Lokal" gives Local, "lokal" gives no value.
        if (rawValue(filter) == text)
            return filter;
    }
    return std::nullopt;
}

} // namespace SourceFilters

QString TableRow::id() const
{
    if (const PriorityProject *local = project())
        return Uuids::toUpperText(local->id);
    // A row without a project has to hold a repository. The prefix keeps the two kinds of id
    // apart, as a UUID's text has no letter g.
    return QStringLiteral("gh-") + repo()->slug;
}

QString TableRow::name() const
{
    if (const PriorityProject *local = project())
        return local->name;
    return repo()->name;
}

// -- view state -----------------------------------------------------------------

void ProjectListState::setSearchText(const QString &text)
{
    write(m_searchText, text);
}

void ProjectListState::setShowInfoPopover(bool open)
{
    write(m_showInfoPopover, open);
}

void ProjectListState::setHideRetired(bool hide)
{
    write(m_hideRetired, hide);
}

void ProjectListState::setFolderFilter(const std::optional<QString> &folder)
{
    // No value and an empty string differ: the first lifts the filter, the second keeps only
    // projects whose parentFolder is empty.
    write(m_folderFilter, folder);
}

void ProjectListState::setOnlyRetireSuggested(bool only)
{
    write(m_onlyRetireSuggested, only);
}

void ProjectListState::setSourceFilter(SourceFilter filter)
{
    write(m_sourceFilter, filter);
}

// -- derived values -------------------------------------------------------------

namespace ProjectListRows {

bool matches(const QString &field, const QString &search)
{
    // Lower-casing under the user's locale covers language rules plain case
    // folding does not know; the folded comparison catches the rest.
    const QLocale locale;
    return locale.toLower(field).contains(locale.toLower(search)) || field.contains(search, Qt::CaseInsensitive);
}

QList<PriorityProject> searched(const QList<PriorityProject> &ranked, const ProjectListState &state)
{
    // A throwaway index gives the same result as a kept one, at the price of lower-casing every
    // text on each call.
    SearchIndex index;
    index.update(ranked);
    return index.searched(state);
}

namespace {

std::array<QString, 4> searchedTexts(const PriorityProject &project)
{
    return {project.name, project.aiNote.value_or(QString()), project.lastCommitMessage, project.path};
}

// Whether `lowered` (the text lower-cased under the locale) holds, at each
// place, the text's case folding, which is also its simple lower case. The
// case-insensitive comparison folds char by char, so for two such texts it
// finds exactly what a plain comparison of the lowered ones finds.
bool foldsAsLowered(const QString &text, const QString &lowered)
{
    // False only costs a second comparison, while a wrong true would lose hits, so a doubtful text
    // gives false.
    if (text.size() != lowered.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSurrogate())
            return false;
        const QChar folded = c.toCaseFolded();
        if (folded != c.toLower() || lowered.at(i) != folded)
            return false;
    }
    return true;
}

} // namespace

bool SearchIndex::update(const QList<PriorityProject> &ranked)
{
    // The store hands out its one cached ranking until it builds a new one.
    if (ranked.size() == m_ranked.size() && ranked.constData() == m_ranked.constData())
        return false;
    // This shares the list's buffer and keeps it alive, so no later list can turn up at the same
    // address, and a write by the other holder detaches into a new buffer. The pointer comparison
    // above relies on both.
    m_ranked = ranked;
    m_folded.clear();
    m_folded.reserve(ranked.size());
    m_foldsAsLowered.clear();
    m_foldsAsLowered.reserve(ranked.size());
    const QLocale locale;
    for (const PriorityProject &project : ranked) {
        const std::array<QString, 4> texts = searchedTexts(project);
        std::array<QString, 4> lowered;
        std::array<bool, 4> same{};
        for (size_t i = 0; i < texts.size(); ++i) {
            lowered[i] = locale.toLower(texts[i]);
            same[i] = foldsAsLowered(texts[i], lowered[i]);
        }
        m_folded.append(std::move(lowered));
        m_foldsAsLowered.append(same);
    }
    return true;
}

QList<PriorityProject> SearchIndex::searched(const ProjectListState &state) const
{
    const QString &search = state.searchText();
    const QString foldedSearch = QLocale().toLower(search);
    const bool searchFoldsAsLowered = foldsAsLowered(search, foldedSearch);
    const std::optional<QString> &folder = state.folderFilter();
    QList<PriorityProject> kept;
    for (qsizetype i = 0; i < m_ranked.size(); ++i) {
        const PriorityProject &project = m_ranked.at(i);
        if (folder && project.parentFolder != *folder)
            continue;
        if (!search.isEmpty()) {
            // As matches(): the folded texts first, plain case folding after.
            const std::array<QString, 4> &folded = m_folded.at(i);
            bool found = false;
            for (const QString &text : folded)
                found = found || text.contains(foldedSearch);
            if (!found) {
                // Only where the two ways can differ.
                const std::array<bool, 4> &same = m_foldsAsLowered.at(i);
                // Under Turkish rules the name "ISTANBUL" is stored as "ıstanbul", which the
                // search "istanbul" does not hit. Its flag is false, so the original text is
                // compared again by case folding and found. Where both flags are true, this
                // comparison is skipped.
                const std::array<QString, 4> texts = searchedTexts(project);
                for (size_t t = 0; t < texts.size() && !found; ++t)
                    found = !(searchFoldsAsLowered && same[t]) && texts[t].contains(search, Qt::CaseInsensitive);
            }
            if (!found)
                continue;
        }
        kept.append(project);
    }
    return kept;
}

QList<PriorityProject> filtered(const QList<PriorityProject> &searched, const ProjectListState &state)
{
    QList<PriorityProject> kept;
    for (const PriorityProject &project : searched) {
        if (state.hideRetired() && project.retired)
            continue;
        if (state.onlyRetireSuggested() && !project.retireSuggested)
            continue;
        kept.append(project);
    }
    return kept;
}

QList<TableRow> rows(const QList<PriorityProject> &filtered, const QList<GitHubRepo> &remoteOnly,
                     const ProjectListState &state)
{
    QList<TableRow> out;
    if (state.sourceFilter() != SourceFilter::GitHub) {
        for (const PriorityProject &project : filtered)
            out.append(TableRow::local(project));
    }
    if (state.sourceFilter() != SourceFilter::Local) {
        const QString &search = state.searchText();
        // Repositories did not pass through searched() or filtered(), so the search is applied
        // here, to name and slug. The folder filter and onlyRetireSuggested do not touch them, and
        // isArchived stands in for retired.
        for (const GitHubRepo &repo : remoteOnly) {
            if (!search.isEmpty() && !matches(repo.name, search) && !matches(repo.slug, search))
                continue;
            if (state.hideRetired() && repo.isArchived)
                continue;
            out.append(TableRow::remote(repo));
        }
    }
    return out;
}

QString countLabel(int filteredCount, int remoteOnlyCount, int selectedCount, SourceFilter source)
{
    QStringList parts;
    if (source != SourceFilter::GitHub)
        parts.append(ProjectListTexts::localCount(filteredCount));
    // A GitHub count of zero is left out, whereas a local count of zero is shown. With 12, 0, 3
    // and All the label has two parts, local and selected.
    if (source != SourceFilter::Local && remoteOnlyCount > 0)
        parts.append(ProjectListTexts::githubCount(remoteOnlyCount));
    if (selectedCount > 0)
        parts.append(ProjectListTexts::selectedCount(selectedCount));
    return parts.join(ProjectListTexts::countSeparator());
}

QSet<QUuid> toggledSelection(const QList<PriorityProject> &visible, const QSet<QUuid> &selected)
{
    QSet<QUuid> ids;
    for (const PriorityProject &project : visible)
        ids.insert(project.id);
    // With {A, B} visible, a selection of {A, B, C} gives the empty set, so the hidden C is
    // dropped too; a selection of {A, C} gives {A, B}.
    if (!ids.isEmpty() && selected.contains(ids))
        return {};
    return ids;
}

} // namespace ProjectListRows

} // namespace tolvar
