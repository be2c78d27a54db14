#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>

#include "Views/ProjectList/TableRow.h"

namespace tolvar {

class TolvarStore;

// The project list's view state: what the user typed and chose. It lives
// as long as the window's view and is never saved; toolbar, funnel bar and
// table share this one object. Every setter notifies only on change.
class ProjectListState : public QObject
{
    Q_OBJECT
public:
    explicit ProjectListState(QObject *parent = nullptr) : QObject(parent) {}

    const QString &searchText() const { return m_searchText; }
    bool showInfoPopover() const { return m_showInfoPopover; }
    bool hideRetired() const { return m_hideRetired; }
    const std::optional<QString> &folderFilter() const { return m_folderFilter; }
    bool onlyRetireSuggested() const { return m_onlyRetireSuggested; }
    SourceFilter sourceFilter() const { return m_sourceFilter; }

    void setSearchText(const QString &text);
    void setShowInfoPopover(bool open);
    void setHideRetired(bool hide);
    void setFolderFilter(const std::optional<QString> &folder);
    void setOnlyRetireSuggested(bool only);
    void setSourceFilter(SourceFilter filter);

Q_SIGNALS:
    void changed();

private:
    template<typename T>
    void write(T &slot, const T &value)
    {
        if (slot == value)
            return;
        slot = value;
        Q_EMIT changed();
    }

    QString m_searchText;
    bool m_showInfoPopover = false;
    bool m_hideRetired = true;
    std::optional<QString> m_folderFilter;
    bool m_onlyRetireSuggested = false;
    SourceFilter m_sourceFilter = SourceFilter::Local;
};

// The list's derived values: pure functions of the store's lists and the
// view state, recomputed at each refresh and never kept.
namespace ProjectListRows {

// Whether `field` contains `search`, ignoring case under the user's locale.
// The search is taken as typed (not trimmed) and never read as a pattern.
bool matches(const QString &field, const QString &search);

// The ranked projects of the folder filter that match the search text.
QList<PriorityProject> searched(const QList<PriorityProject> &ranked, const ProjectListState &state);

// The same over the ranked projects' searched texts lower-cased once, so a
// keystroke folds only what was typed. Kept by the list's view.
class SearchIndex
{
public:
    // Takes the ranked list; the texts are folded again only when it is
    // another list than the last one (the store's ranking was rebuilt).
    // Whether it was.
    bool update(const QList<PriorityProject> &ranked);
    QList<PriorityProject> searched(const ProjectListState &state) const;

private:
    QList<PriorityProject> m_ranked;
    QList<std::array<QString, 4>> m_folded; // name, AI note, last commit, path
    // Per text: whether its lower-cased form is also its case folding, char
    // by char. Then, for a search of which the same holds, the plain case
    // folding can find nothing the lower-cased texts did not.
    QList<std::array<bool, 4>> m_foldsAsLowered;
};
// Of those, the ones the two retire filters let through.
QList<PriorityProject> filtered(const QList<PriorityProject> &searched, const ProjectListState &state);
// The table's rows: local ones first, then the GitHub-only repositories
// that match the search and the archive filter, as the source filter says.
QList<TableRow> rows(const QList<PriorityProject> &filtered, const QList<GitHubRepo> &remoteOnly,
                     const ProjectListState &state);
// "12 lokal · 5 GitHub · 3 gewählt", without the parts that do not apply.
QString countLabel(int filteredCount, int remoteOnlyCount, int selectedCount, SourceFilter source);

// The selection toggle: when every id of `visible` is selected already (and
// there is one), nothing stays selected; otherwise exactly `visible`.
QSet<QUuid> toggledSelection(const QList<PriorityProject> &visible, const QSet<QUuid> &selected);

} // namespace ProjectListRows

} // namespace tolvar
