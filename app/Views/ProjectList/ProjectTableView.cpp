/*
 * Shows the project rows in a sortable table and carries out what the user does with them. New
 * rows pass through the current sort into the model, then the columns are widened to fit and the
 * note column takes the width left over. Clicks on controls, the row menu and the Space key all
 * end in one dispatcher that knows a row by its id and a control by its name, so an action still
 * finds its row after a reorder. Two flags keep the width corrections from answering their own
 * resize signals.
 */
#include "Views/ProjectList/ProjectTableView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyle>

#include "Services/Store/TolvarStore.h"
#include "Views/Kit/Confirmations.h"
#include "Views/ProjectList/ProjectListTexts.h"
#include "Views/ProjectList/ProjectTableCells.h"
#include "Views/ProjectList/ProjectTableDelegate.h"
#include "Views/ProjectList/ProjectTableHeader.h"
#include "Views/ProjectList/ProjectTableModel.h"
#include "Views/Shell/WindowOpeners.h"

namespace tolvar {

using ProjectTableColumns::Column;
using ProjectTableColumns::Sort;
namespace T = ProjectListTexts;

ProjectTableView::ProjectTableView(TolvarStore &store, QWidget *parent)
    : QTableView(parent), m_store(store), m_model(new ProjectTableModel(store, this))
{
    setObjectName(QStringLiteral("projectTable"));
    // Set before anything below asks for horizontalHeader(), so the widths, modes and connections
    // land on this header and not on the one the table was born with.
    setHorizontalHeader(new ProjectTableHeader(this));
    setModel(m_model);
    m_delegate = new ProjectTableDelegate(
        *m_model, [this](const QString &rowId, const QString &control) { activate(rowId, control); }, this);
    setItemDelegate(m_delegate);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setMouseTracking(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    // Tab leaves the table: it is one stop in the window's focus chain.
    setTabKeyNavigation(false);
    setFocusPolicy(Qt::StrongFocus);

    QHeaderView *header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    // Qt has one minimum for the whole header, so it takes the check box column's; the limits of
    // the single columns are kept by clampSection.
    header->setMinimumSectionSize(ProjectTableColumns::spec(Column::Select).minWidth);
    header->setSortIndicatorShown(false);
    const QList<ProjectTableColumns::Spec> &specs = ProjectTableColumns::all();
    for (int logical = 0; logical < specs.size(); ++logical)
        header->resizeSection(logical, specs.at(logical).width);
    // The enum's value serves as the logical index here and in the methods below, so Column and
    // the list from all() must keep the same order.
    header->setSectionResizeMode(int(Column::Select), QHeaderView::Fixed);
    connect(header, &QHeaderView::sectionClicked, this, &ProjectTableView::headerClicked);
    m_aiNoteWidth = ProjectTableColumns::spec(Column::AiNote).width;
    // The clamp comes first, so the filling works with a permitted width. A resize made by
    // fillWidth itself stops at m_filling: otherwise the filled width would be taken for the one
    // the user chose, and the note column could not shrink again with the window.
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int width) {
        clampSection(logical, width);
        if (m_filling)
            return;
        // Read back from the header instead of taken from the signal, because the clamp above may
        // just have changed it.
        if (logical == int(Column::AiNote))
            m_aiNoteWidth = horizontalHeader()->sectionSize(logical);
        fillWidth();
    });
    fitColumns();
    connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex &index) { openRow(index.row()); });
}

// Compares with the rows as they were delivered, not with the model's, which may stand in sorted
// order. Equal rows still get a repaint, since the cells also show store state that the rows do
// not carry.
void ProjectTableView::setRows(QList<TableRow> rows)
{
    if (rows == m_delivered) {
        viewport()->update();
        return;
    }
    // Kept before the sorting, so the next delivery is compared in the order it arrives in.
    m_delivered = rows;
    if (m_sort)
        rows = ProjectTableColumns::sorted(std::move(rows), *m_sort, m_store.environment().clock->now());
    replaceRows(std::move(rows));
    fitColumns();
}

void ProjectTableView::replaceRows(QList<TableRow> rows)
{
    m_model->reset(std::move(rows));
    applyIndicator();
    // The reset leaves the scroll range to a layout on a later loop turn,
    // which repaints every row once more after the paint the reset asked
    // for: laid out now, the new rows are painted once.
    executeDelayedItemsLayout();
}

// Widens columns that are too narrow and leaves wider ones alone, so a width the user dragged
// larger survives an update: a column at 80 that needs 95 goes to 95, one that needs 60 stays at
// 80.
void ProjectTableView::fitColumns()
{
    QHeaderView *header = horizontalHeader();
    // What the widths below were measured with: the table's and the
    // header's fonts, the one the design sizes scale with, the style and
    // whether the headers leave room for the indicator. Every update
    // measures again only what these have not seen.
    const QString measure = font().key() + QChar(0) + header->font().key() + QChar(0)
                            + QApplication::font().key() + QChar(0)
                            + QString::number(quintptr(style()), 16) + QChar(0)
                            + QString::number(header->isSortIndicatorShown()) + QChar(0)
                            + QString::number(header->minimumSectionSize()) + QChar(0)
                            + QString::number(header->maximumSectionSize());
    if (measure != m_measuredWith) {
        m_measuredWith = measure;
        m_textWidths.clear();
        m_titleWidths.clear();
    }
    // The cache is emptied whole when it outgrows its limit; the cost is only that the texts shown
    // now are measured once more.
    if (m_textWidths.size() > kKeptWidths)
        m_textWidths.clear();
    const int indicator = style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header)
                          + style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // One context serves all rows of this pass; cellAt without one would collect the store's state
    // anew for every cell.
    const ProjectTableCells::Context context = m_model->context();
    const QList<ProjectTableColumns::Spec> &specs = ProjectTableColumns::all();
    // The short columns hold few distinct texts: each is measured once.
    const auto widthOf = [this](const ProjectTableCells::Cell &cell) {
        // The key below holds size, weight and text but no icons, so a cell with icons must not
        // share its width with a plain one and is measured each time.
        if (!cell.icons.isEmpty())
            return ProjectTableDelegate::naturalWidth(cell, font());
        const MeasuredText key{cell.points, int(cell.weight), cell.text};
        auto found = m_textWidths.constFind(key);
        if (found == m_textWidths.constEnd())
            found = m_textWidths.insert(key, ProjectTableDelegate::naturalWidth(cell, font()));
        return *found;
    };
    // Resized without the header's signal: the table answers a resized
    // column with a layout on a later loop turn, which repaints the whole
    // viewport once more after the paint the new rows asked for. What the
    // signal's handlers would do is done here, the layout at once.
    const QList<int> before = sectionSizes();
    const QSignalBlocker quiet(header);
    for (int logical = 0; logical < specs.size(); ++logical) {
        const ProjectTableColumns::Spec &spec = specs.at(logical);
        if (spec.column == Column::Select)
            continue;
        // The header's title with room for the sort indicator it may show.
        auto title = m_titleWidths.constFind(logical);
        if (title == m_titleWidths.constEnd())
            title = m_titleWidths.insert(logical, header->sectionSizeHint(logical));
        // A worked case: title 40 and indicator 12 make 52, the widest value raises that to 70,
        // and a maximum of 64 brings it down to 64. A section at 60 then grows to 64, one at 66
        // stays.
        int need = *title + (spec.sortKey ? indicator : 0);
        // Short values show whole; the long texts (name, commit, note) elide
        // with their tooltip.
        if (spec.column == Column::Score || spec.column == Column::Tier || spec.column == Column::Stale) {
            for (int row = 0; row < m_model->rowCount(); ++row)
                need = std::max(need, widthOf(m_model->cellAt(m_model->index(row, logical), context)));
        }
        if (spec.maxWidth)
            need = std::min(need, *spec.maxWidth);
        if (header->sectionSize(logical) < need) {
            header->resizeSection(logical, need);
            // Called by hand because the blocked header sends no sectionResized; without it a need
            // below the column's minimum width would stand.
            clampSection(logical, header->sectionSize(logical));
            // For the same reason the note column's base width is recorded here, before fillWidth
            // below uses it as the lower bound.
            if (spec.column == Column::AiNote)
                m_aiNoteWidth = header->sectionSize(logical);
        }
    }
    fillWidth();
    // The layout is redone only when a width really differs, so an update that moves no column
    // costs no second pass.
    if (sectionSizes() != before) {
        updateGeometries();
        viewport()->update();
    }
}

QList<int> ProjectTableView::sectionSizes() const
{
    QList<int> sizes;
    const QHeaderView *header = horizontalHeader();
    sizes.reserve(header->count());
    for (int logical = 0; logical < header->count(); ++logical)
        sizes.append(header->sectionSize(logical));
    return sizes;
}

// Gives the note column the space the others leave, but never less than its own width. With 700
// taken by the others and a note width of 200, a viewport of 1000 makes it 300; a viewport of 800
// leaves only 100, so it stays at 200 and the table scrolls sideways.
void ProjectTableView::fillWidth()
{
    if (m_filling)
        return;
    QHeaderView *header = horizontalHeader();
    const int note = int(Column::AiNote);
    // length() counts the note column too, so its present size is taken off.
    const int others = header->length() - header->sectionSize(note);
    const int target = std::max(m_aiNoteWidth, viewport()->width() - others);
    if (target == header->sectionSize(note))
        return;
    // Set around the resize because sectionResized arrives during the call; its handler then
    // clamps but records no new base width.
    m_filling = true;
    header->resizeSection(note, target);
    m_filling = false;
}

void ProjectTableView::paintEvent(QPaintEvent *event)
{
    // Needs its name: an unnamed temporary would end at once, and the cells would be made afresh
    // for each request of the paint.
    const ProjectTableModel::ContextHold hold(*m_model);
    QTableView::paintEvent(event);
}

void ProjectTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // Only the note column answers a new window width; the others keep theirs.
    fillWidth();
}

const QList<TableRow> &ProjectTableView::rows() const
{
    return m_model->rows();
}

// The first click on a column sorts in its preferred direction, each further one flips it, and no
// click leads back to the delivered order. Ties keep the order shown before: sorted by name and
// then by score, local rows with equal scores stay in name order. The columns are not fitted
// again, as the same rows need the same widths.
void ProjectTableView::headerClicked(int logical)
{
    const ProjectTableColumns::Spec &spec = ProjectTableColumns::spec(ProjectTableColumns::columnAt(logical));
    if (!spec.sortKey) {
        // The header may have moved its indicator on its own: put it back.
        applyIndicator();
        return;
    }
    if (m_sort && m_sort->key == *spec.sortKey)
        m_sort->descending = !m_sort->descending;
    else
        m_sort = Sort{*spec.sortKey, spec.firstDescending};
    // Stable over the order shown now.
    replaceRows(ProjectTableColumns::sorted(m_model->rows(), *m_sort, m_store.environment().clock->now()));
}

void ProjectTableView::applyIndicator()
{
    QHeaderView *header = horizontalHeader();
    if (!m_sort) {
        header->setSortIndicatorShown(false);
        return;
    }
    const QList<ProjectTableColumns::Spec> &specs = ProjectTableColumns::all();
    for (int logical = 0; logical < specs.size(); ++logical) {
        // A column without a sort key holds an empty optional, which never equals the key, so it
        // cannot get the indicator.
        if (specs.at(logical).sortKey == m_sort->key) {
            header->setSortIndicatorShown(true);
            header->setSortIndicator(logical, m_sort->descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        }
    }
}

// Brings a column back within its limits: with 60 and 120, a width of 150 becomes 120 and one of
// 40 becomes 60. The maximum is applied last and would win if the two disagreed. The flag stops
// the corrected resize from coming back in here through sectionResized.
void ProjectTableView::clampSection(int logical, int width)
{
    if (m_clamping)
        return;
    const ProjectTableColumns::Spec &spec = ProjectTableColumns::spec(ProjectTableColumns::columnAt(logical));
    int clamped = std::max(width, spec.minWidth);
    if (spec.maxWidth)
        clamped = std::min(clamped, *spec.maxWidth);
    if (clamped == width)
        return;
    m_clamping = true;
    horizontalHeader()->resizeSection(logical, clamped);
    m_clamping = false;
}

// Finds a control by laying out the row's cells just as the painting does, so the answer matches
// what is drawn. The rectangle is in viewport coordinates and may lie outside the visible part.
// The name must not be empty: parts without a control carry an empty one and would match.
std::optional<QRect> ProjectTableView::controlRect(int row, const QString &control) const
{
    if (row < 0 || row >= m_model->rows().size())
        return std::nullopt;
    const ProjectTableCells::Context context = m_model->context();
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const QModelIndex index = m_model->index(row, column);
        const QRect cellRect = visualRect(index);
        const ProjectTableCells::Cell cell = m_model->cellAt(index, context);
        for (const ProjectTableDelegate::Part &part : ProjectTableDelegate::layout(cell, cellRect, font())) {
            if (part.control == control)
                return part.rect;
        }
    }
    return std::nullopt;
}

std::optional<int> ProjectTableView::rowOfControl(const QString &control, int nth) const
{
    int left = nth;
    for (int row = 0; row < m_model->rows().size(); ++row) {
        // `nth` counts from 1, and only rows that have the control count down: with the control in
        // rows 0, 3 and 5, nth 2 gives row 3. Zero or a negative nth finds nothing.
        if (controlRect(row, control) && --left == 0)
            return row;
    }
    return std::nullopt;
}

namespace {

void sendMouse(QWidget *target, QEvent::Type type, const QPoint &at)
{
    // The buttons still held after the event: none once the left one is released, the left one
    // otherwise.
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// Clicks the control through real mouse events, so the way through the view and the delegate is
// the same as for a user. True means that the events were sent, not that the action succeeded.
bool ProjectTableView::clickControl(const QString &control, int nth)
{
    const std::optional<int> row = rowOfControl(control, nth);
    if (!row)
        return false;
    scrollTo(m_model->index(*row, 0));
    // The column may lie outside the viewport: bring the control in first.
    std::optional<QRect> rect = controlRect(*row, control);
    if (rect && !viewport()->rect().contains(rect->center())) {
        // The control's column is the one whose cell contains the centre of its rectangle;
        // scrolling to that cell brings it into view.
        for (int column = 0; column < m_model->columnCount(); ++column) {
            const QRect cellRect = visualRect(m_model->index(*row, column));
            if (cellRect.contains(rect->center())) {
                scrollTo(m_model->index(*row, column));
                break;
            }
        }
        // Scrolling moved the cell, so the earlier rectangle no longer holds.
        rect = controlRect(*row, control);
    }
    if (!rect || !viewport()->rect().contains(rect->center()))
        return false;
    // Both events go to the same point, because the delegate acts on the release only if it falls
    // on the control the press began on.
    sendMouse(viewport(), QEvent::MouseButtonPress, rect->center());
    sendMouse(viewport(), QEvent::MouseButtonRelease, rect->center());
    return true;
}

bool ProjectTableView::doubleClickRow(int row)
{
    if (row < 0 || row >= m_model->rows().size())
        return false;
    const QModelIndex index = m_model->index(row, int(Column::Score));
    scrollTo(index);
    const QPoint at = visualRect(index).center();
    // The full sequence Qt delivers for a double click: the second press arrives as the double
    // click event and has a release of its own.
    sendMouse(viewport(), QEvent::MouseButtonPress, at);
    sendMouse(viewport(), QEvent::MouseButtonRelease, at);
    sendMouse(viewport(), QEvent::MouseButtonDblClick, at);
    sendMouse(viewport(), QEvent::MouseButtonRelease, at);
    return true;
}

// Returns the name of the control under a viewport position, or an empty string for plain text,
// gaps and the area outside the rows. The mouse handlers use it to tell a click on a control from
// one on the row.
QString ProjectTableView::controlAt(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || index.row() >= m_model->rows().size())
        return QString();
    for (const ProjectTableDelegate::Part &part :
         ProjectTableDelegate::layout(m_model->cellAt(index), visualRect(index), font())) {
        if (!part.control.isEmpty() && part.rect.contains(pos))
            return part.control;
    }
    return QString();
}

void ProjectTableView::mousePressEvent(QMouseEvent *event)
{
    // The base class goes first, so the delegate has noted the pressed control before the current
    // row changes. Off the controls it has already done the selecting, and the condition below
    // returns.
    QTableView::mousePressEvent(event);
    // The delegate takes a press on a control, so the view leaves the
    // current row alone; the row pressed becomes the current one all the
    // same (the keys go on from there), where it stands: no scrolling.
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (event->button() != Qt::LeftButton || !index.isValid() || index == currentIndex() || controlAt(pos).isEmpty())
        return;
    const bool scrolls = hasAutoScroll();
    // A change of the current index scrolls to it while auto scroll is on. A partly visible row
    // would then move away from under the pointer and the release would miss its control. The
    // previous setting is put back afterwards.
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    setAutoScroll(scrolls);
}

void ProjectTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on a control is that control's click, and opens
    // nothing else.
    const QPoint pos = event->position().toPoint();
    const QString control = controlAt(pos);
    // Returning before the base class keeps doubleClicked, and with it openRow, from firing, and
    // keeps the delegate from acting on the same event. The release that follows adds nothing,
    // since the delegate forgot its pressed control at the first release. Other buttons are
    // swallowed without an action.
    if (!control.isEmpty()) {
        if (event->button() == Qt::LeftButton)
            activate(m_model->rows().at(indexAt(pos).row()).id(), control);
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void ProjectTableView::mouseMoveEvent(QMouseEvent *event)
{
    const bool onControl = !controlAt(event->position().toPoint()).isEmpty();
    // Works without a button held, because the constructor turned mouse tracking on.
    viewport()->setCursor(onControl ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QTableView::mouseMoveEvent(event);
}

void ProjectTableView::focusInEvent(QFocusEvent *event)
{
    // Arriving by keyboard on a table without a current row: the first row,
    // so Space and Enter have something to act on. Focus that a click gives
    // picks nothing: making a row current scrolls to it before the press is
    // handled, and the press would land on whatever moved under the pointer.
    const Qt::FocusReason reason = event->reason();
    const bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                            || reason == Qt::ShortcutFocusReason;
    // A row that is already current stays so when the focus returns.
    if (byKeyboard && !currentIndex().isValid() && !m_model->rows().isEmpty())
        setCurrentIndex(m_model->index(0, int(Column::Name)));
    QTableView::focusInEvent(event);
}

void ProjectTableView::keyPressEvent(QKeyEvent *event)
{
    // Without a current cell the row is -1, which openRow and the checks below turn away.
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    // Enter on the number pad carries the keypad modifier; masked out, it counts as a plain key.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool menuKey = event->key() == Qt::Key_Menu
                         || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey) {
        if (row >= 0) {
            const QRect cell = visualRect(m_model->index(row, int(Column::Actions)));
            // The menu opens under the action icons, or under the current cell when that column is
            // scrolled out of view.
            const QRect at = cell.intersected(viewport()->rect()).isEmpty() ? visualRect(currentIndex()) : cell;
            showRowMenu(row, viewport()->mapToGlobal(at.bottomLeft()));
        }
        // Accepted even when no row is current, so the key does not travel on to the parent
        // widget.
        event->accept();
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        openRow(row);
        event->accept();
        return;
    }
    if (plain && event->key() == Qt::Key_Space) {
        // Only a local row has a selection box.
        if (row >= 0 && row < m_model->rows().size() && m_model->rows().at(row).project())
            activate(m_model->rows().at(row).id(), QStringLiteral("check"));
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ProjectTableView::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu key can bring both a key press and a context menu event; the menu opened by the
    // first is not replaced by the second.
    if (m_rowMenu && m_rowMenu->isVisible())
        return;
    int row = -1;
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
        if (index.isValid()) {
            // The row under the pointer becomes the current one, so the menu and later key presses
            // concern the same row. Beside the rows, `row` stays -1 and no menu opens.
            setCurrentIndex(index);
            row = index.row();
        }
    } else if (currentIndex().isValid()) {
        row = currentIndex().row();
        at = viewport()->mapToGlobal(visualRect(currentIndex()).bottomLeft());
    }
    if (showRowMenu(row, at))
        event->accept();
}

QMenu *ProjectTableView::showRowMenu(int row, const QPoint &at)
{
    if (row < 0 || row >= m_model->rows().size())
        return nullptr;
    // Deleted later, not at once, as the old menu may still be handling an event.
    if (m_rowMenu)
        m_rowMenu->deleteLater();
    const ProjectTableCells::Cell cell = m_model->cellAt(m_model->index(row, int(Column::Actions)));
    // The id is copied because the rows may be replaced while the menu is open; activate looks it
    // up again and does nothing if the row has gone.
    const QString rowId = m_model->rows().at(row).id();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("projectRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const std::optional<ProjectTableCells::Action> &action : cell.actions) {
        // An empty entry is only a gap between the icons and has no place in a menu.
        if (!action)
            continue;
        QAction *entry = menu->addAction(action->tip);
        entry->setObjectName(action->control);
        // Queued: the menu closes before the action opens a window or asks.
        connect(entry, &QAction::triggered, this, [this, rowId, control = action->control]() {
            QMetaObject::invokeMethod(this, [this, rowId, control]() { activate(rowId, control); },
                                      Qt::QueuedConnection);
        });
    }
    m_rowMenu = menu;
    // popup returns at once, so the caller gets the menu while it is open; the first entry is made
    // active for the arrow keys and Enter.
    menu->popup(at);
    if (!menu->actions().isEmpty())
        menu->setActiveAction(menu->actions().constFirst());
    return menu;
}

// A row outside the list and a GitHub-only row both open nothing, as there is no local project to
// show.
void ProjectTableView::openRow(int row)
{
    if (row < 0 || row >= m_model->rows().size())
        return;
    if (const PriorityProject *project = m_model->rows().at(row).project())
        WindowOpeners::open(WindowOpeners::Window::ReEntry, project->id);
}

// Where the delegate, the double click, the row menu and the Space key meet. The names compared
// here must match those the cells give their controls; an unknown name does nothing.
void ProjectTableView::activate(const QString &rowId, const QString &control)
{
    const TableRow *row = m_model->find(rowId);
    if (!row)
        return;
    const StoreEnvironment &env = m_store.environment();
    if (const PriorityProject *found = row->project()) {
        // Copied: an action may change the rows.
        const PriorityProject project = *found;
        if (control == QLatin1String("check")) {
            m_store.toggleSelection(project.id);
        } else if (control == QLatin1String("name")) {
            WindowOpeners::open(WindowOpeners::Window::ReEntry, project.id);
        } else if (control == QLatin1String("commit")) {
            if (const std::optional<QUrl> url = ProjectTableCells::commitUrl(project))
                env.urlOpener->open(*url);
        } else if (control == QLatin1String("folder")) {
            env.cockpit->openFolder(project.path);
        } else if (control == QLatin1String("terminal")) {
            env.cockpit->openTerminal(project.path);
        } else if (control == QLatin1String("editor")) {
            env.cockpit->openEditor(project.path);
        } else if (control == QLatin1String("github")) {
            if (const std::optional<QUrl> url = ProjectTableCells::webUrl(project.githubUrl.value_or(QString())))
                env.urlOpener->open(*url);
        } else if (control == QLatin1String("retire")) {
            m_store.toggleRetired(project.id);
        }
        // Selection and similar state is read from the store at paint time, so a repaint is enough
        // to show the change.
        viewport()->update();
        return;
    }
    // Reached only by rows without a project, which this line counts on having a repository.
    // Copied as well, since the actions below may change the rows.
    const GitHubRepo repo = *row->repo();
    if (control == QLatin1String("remoteName") || control == QLatin1String("remoteOpen")) {
        if (const std::optional<QUrl> url = ProjectTableCells::webUrl(repo.url))
            env.urlOpener->open(*url);
    } else if (control == QLatin1String("clone")) {
        m_store.cloneRemote(repo.slug);
    } else if (control == QLatin1String("archive")) {
        // Archiving and deleting ask first; cloning above starts directly.
        confirmArchive(repo);
    } else if (control == QLatin1String("delete")) {
        confirmDelete(repo);
    }
}

void ProjectTableView::confirmArchive(const GitHubRepo &repo)
{
    Confirmations::Question question{T::archiveQuestion(repo.slug), T::archiveInformation(),
                                     {T::archiveButton(), T::cancelButton()}, std::nullopt,
                                     Confirmations::Severity::Warning, std::nullopt};
    // The slug travels by value: the rows may be replaced while the
    // question is open.
    QPointer<ProjectTableView> self(this);
    Confirmations::ask(window(), question, [self, slug = repo.slug](Confirmations::Answer answer) {
        // Button 0 is the first in the list above, the one that archives. The guarded pointer is
        // null if the table was destroyed before the answer came.
        if (self && answer.button == 0)
            self->m_store.archiveRemote(slug);
    });
}

void ProjectTableView::confirmDelete(const GitHubRepo &repo)
{
    Confirmations::Question question{T::deleteQuestion(repo.slug), T::deleteInformation(),
                                     {T::deleteButton(), T::cancelButton()}, repo.name,
                                     Confirmations::Severity::Critical, std::nullopt};
    QPointer<ProjectTableView> self(this);
    // Slug and name are both taken when the question is asked, so the typed text is checked
    // against the repository the question named, and that one is deleted, whatever rows the table
    // shows by then.
    Confirmations::ask(window(), question, [self, slug = repo.slug, name = repo.name](Confirmations::Answer answer) {
        // Only the repository's exact name counts: same case, nothing
        // trimmed, not the slug. Anything else closes without a word.
        if (self && answer.button == 0 && answer.text == name)
            self->m_store.deleteRemote(slug);
    });
}

} // namespace tolvar
