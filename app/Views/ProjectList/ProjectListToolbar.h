#pragma once

#include <QList>
#include <QWidget>
#include <functional>

#include "Services/Store/ComebackRanking.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QResizeEvent;
class QToolButton;

namespace tolvar {

class ActivitySpinner;
class ProjectListLegend;
class ProjectListState;
class TolvarStore;

// The project list's top strip: search, folder and source filters, the
// inventory reload, the scan menu, the selection toggle, the deep analysis
// of the selection, the legend, and, while a scan runs, the project in hand
// and the status line; the count label at its right end. It keeps no state
// of its own: it reads and writes the list's view state and starts the
// store's operations. refresh() updates every control in place; the search
// field while the user types and an open menu or legend are left alone.
class ProjectListToolbar : public QWidget
{
    Q_OBJECT
public:
    // `filtered` gives the list's projects after every filter (for the
    // selection toggle).
    ProjectListToolbar(TolvarStore &store, ProjectListState &state,
                       std::function<QList<PriorityProject>()> filtered, QWidget *parent = nullptr);
    ~ProjectListToolbar() override;

    // `remoteOnly`: how many GitHub-only repositories the store holds.
    void refresh(const QString &countLabel, int remoteOnly);

    // The legend while it is open; null otherwise.
    ProjectListLegend *legend() const;
    QLineEdit *searchField() const { return m_search; }

    // The scan entries, also for the probe and tests.
    void startScan();
    void startGitOnly();
    void startForcedScoring();
    void reloadFromDisk();
    void toggleSelection();

    // The controls that did not fit the toolbar's width, in row order; they
    // are offered in the overflow menu behind the "more" button.
    QList<QWidget *> overflowed() const;
    QMenu *overflowMenu() const { return m_moreMenu; }

    // The toolbar never asks for more width than its search field and the
    // overflow button: what does not fit moves into the overflow menu.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildSearch();
    QWidget *buildSource();
    void syncLegend();
    // Shows the controls that fit, from the left, and hides the rest behind
    // the overflow button.
    void fit();
    void fillOverflowMenu();

    TolvarStore &m_store;
    ProjectListState &m_state;
    std::function<QList<PriorityProject>()> m_filtered;

    QLineEdit *m_search;
    QToolButton *m_clear;
    QComboBox *m_folders;
    QStringList m_folderNames;
    QButtonGroup *m_source;
    QToolButton *m_reload;
    ActivitySpinner *m_reloadSpinner;
    QToolButton *m_scan;
    QMenu *m_scanMenu;
    QList<QAction *> m_scanActions;
    QPushButton *m_selection;
    QPushButton *m_deep;
    QMenu *m_deepMenu;
    QAction *m_deepForce;
    QToolButton *m_legendButton;
    ProjectListLegend *m_legend = nullptr;
    QWidget *m_progress;
    QLabel *m_progressName;
    QLabel *m_status;
    QLabel *m_count;
    QWidget *m_searchBox;
    QWidget *m_sourceBox;
    QToolButton *m_more;
    QMenu *m_moreMenu;
    // The controls that may move into the overflow menu, in row order.
    QList<QWidget *> m_overflowable;
    QList<QWidget *> m_overflowed;
    bool m_wantFolders = false;
};

} // namespace tolvar
