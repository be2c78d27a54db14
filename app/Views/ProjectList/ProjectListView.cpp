/*
 * Connects the store and the view state to the toolbar, the funnel bar and the table. Signals only
 * ask m_queue for a refresh(); the three that go through recordsChanged also make that run read
 * the GitHub-only repositories again. A run goes from the indexed projects to the searched ones,
 * the filtered ones and the table rows, and keeps the earlier lists when nothing they depend on
 * differs. The count label and the child widgets are brought up to date in each run.
 */
#include "Views/ProjectList/ProjectListView.h"

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/FunnelBar.h"
#include "Views/ProjectList/ProjectListToolbar.h"
#include "Views/ProjectList/ProjectTableView.h"

namespace tolvar {

ProjectListView::ProjectListView(TolvarStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("projectListView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The callback reads m_filtered when it is called, so the toolbar gets the latest derivation
    // and not the list that is still empty here.
    m_toolbar = new ProjectListToolbar(store, m_state, [this]() { return m_filtered; }, this);
    column->addWidget(m_toolbar);
    m_funnel = new FunnelBar(
        store, FunnelBar::Binding{[this]() { return m_state.hideRetired(); }, [this](bool on) { m_state.setHideRetired(on); }},
        FunnelBar::Binding{[this]() { return m_state.onlyRetireSuggested(); },
                           [this](bool on) { m_state.setOnlyRetireSuggested(on); }},
        this);
    // The bar wraps its row at the list's width: it never widens the window.
    column->addWidget(m_funnel);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    m_table = new ProjectTableView(store, this);
    // The stretch of 1, against 0 for the rows above, gives the table the spare height.
    column->addWidget(m_table, 1);
    // eventFilter() reads m_toolbar and m_table, so the filter is installed after both are set.
    m_toolbar->searchField()->installEventFilter(this);

    const auto queue = [this]() { m_queue.request(); };
    const auto recordsChanged = [this]() {
        m_recordsChanged = true;
        m_queue.request();
    };
    connect(&m_state, &ProjectListState::changed, this, queue);
    connect(&store, &TolvarStore::cachedFoldersChanged, this, recordsChanged);
    connect(&store, &TolvarStore::configChanged, this, recordsChanged);
    connect(&store, &TolvarStore::githubInventoryChanged, this, recordsChanged);
    connect(&store, &TolvarStore::inventoryLoadingChanged, this, queue);
    connect(&store, &TolvarStore::isScanningChanged, this, queue);
    connect(&store, &TolvarStore::currentScanProjectChanged, this, queue);
    connect(&store, &TolvarStore::statusMessageChanged, this, queue);
    connect(&store, &TolvarStore::selectedProjectIdsChanged, this, queue);
    connect(&store, &TolvarStore::deepAnalyzingIdsChanged, this, queue);
    // m_recordsChanged starts true and m_derived false, so this first run takes the whole path and
    // the view is filled before it is shown.
    refresh();
}

bool ProjectListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_toolbar->searchField() && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Qt can report the keypad modifier with an arrow key, so it is masked out; Down with
        // Shift, Ctrl or Alt stays with the search field.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        // The table takes its first row as it takes the focus.
        if (key->key() == Qt::Key_Down && plain && m_table->model()->rowCount() > 0) {
            m_table->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectListView::refresh()
{
    // Until the first derivation this is true, as the inputs may equal a default Inputs and would
    // then look unchanged.
    bool changed = !m_derived;
    if (m_recordsChanged) {
        m_remoteOnly = m_store.remoteOnlyRepos();
        m_recordsChanged = false;
        changed = true;
    }
    // update() stands left of the || because it must run even when `changed` is already true;
    // otherwise the index would keep the old projects.
    changed = m_index.update(m_store.prioritizedProjects()) || changed;
    const Inputs inputs{m_state.searchText(), m_state.folderFilter(), m_state.hideRetired(),
                        m_state.onlyRetireSuggested(), m_state.sourceFilter()};
    if (changed || inputs != m_inputs) {
        m_inputs = inputs;
        m_searched = m_index.searched(m_state);
        m_filtered = ProjectListRows::filtered(m_searched, m_state);
        m_rows = ProjectListRows::rows(m_filtered, m_remoteOnly, m_state);
        m_derived = true;
    }
    const QList<GitHubRepo> &remoteOnly = m_remoteOnly;
    m_countLabel = ProjectListRows::countLabel(int(m_filtered.size()), int(remoteOnly.size()),
                                               int(m_store.selectedProjectIds().size()), m_state.sourceFilter());
    m_toolbar->refresh(m_countLabel, int(remoteOnly.size()));
    m_funnel->setProjects(m_searched);
    m_table->setRows(m_rows);
    // The toolbar's and the funnel's new texts are laid out on a later loop
    // turn, after the paint of the new rows, and painted once more: laid
    // out now, in the order asked, the window paints once.
    if (isVisible())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored; they do not ask for the inventory.
void ProjectListView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The store ignores this while a load runs or the last one is fresh.
    if (!event->spontaneous())
        m_store.refreshGitHubInventory(false);
}

} // namespace tolvar
