// The project list window for `ui shot projects OUT.png [options]` and
// `ui dump projects [options]`, over the store of the environment, driven
// like a user would. Options and clicks act in the order given:
//   --query T          the search text
//   --folder NAME      the folder filter ("Alle Folder" clears it)
//   --source LABEL     "Lokal", "Nur GitHub" or "Alle"
//   --scanning [NAME]  the store marked scanning, NAME in hand (nothing runs)
//   --click NAME[#N]   presses the N-th enabled control or entry NAME; the
//                      table's controls (check, name, commit, folder,
//                      terminal, editor, github, retire, remoteName,
//                      remoteOpen, clone, archive, delete) count the rows
//                      that have one, top to bottom
//   --key SEQUENCE     real key presses to the focused control ("Tab",
//                      "Down", "space", "Return", "Shift+F10"; several
//                      separated by blanks)
//   --answer accept|cancel  how confirmations are answered (cancel by default)
//   --type TEXT        typed into the next confirmation's field
//   --sort TITLE       a click on that column's header
//   --double N         a double click on the N-th row, on its score cell
//   --resize TITLE W   drags that column to W points
// (and `--now ISO`, taken by the area). Window openers are recorded, not
// opened.
//
// The dump is one object: "title", "size", "toolbar", "funnel", "legend"
// (null unless open), "rows" (as handed to the table), "table" and "store".

#include "Probe.h"
#include "ProbeUiDrive.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextStream>
#include <QToolButton>

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/FunnelBar.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/ProjectList/ProjectListLegend.h"
#include "Views/ProjectList/ProjectListToolbar.h"
#include "Views/ProjectList/ProjectListView.h"
#include "Views/ProjectList/ProjectListWindow.h"
#include "Views/ProjectList/ProjectTableCells.h"
#include "Views/ProjectList/ProjectTableModel.h"
#include "Views/ProjectList/ProjectTableView.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTest>

namespace {

using namespace tolvar;

// `value` is already built when this is called, whatever `shown` says, so everything it reads has
// to be valid for a hidden widget too.
QJsonValue nullable(bool shown, const QJsonValue &value)
{
    return shown ? value : QJsonValue(QJsonValue::Null);
}

// Searches all descendants of `root` for the object name and returns null if none of type T has
// it. The callers below dereference the result directly, so the names here must follow those set
// in the window's code.
template<typename T = QWidget>
T *part(QWidget &root, const char *name)
{
    return root.findChild<T *>(QString::fromLatin1(name));
}

// The logical column whose header shows `title`; -1 for none.
int columnTitled(const QString &title)
{
    // The index into this list is the column's logical index, which stays the same when columns
    // are moved on screen; tableOf() relies on the same rule. Titles must match exactly, including
    // case.
    const QList<ProjectTableColumns::Spec> &specs = ProjectTableColumns::all();
    for (int logical = 0; logical < specs.size(); ++logical) {
        if (specs.at(logical).title == title)
            return logical;
    }
    return -1;
}

// Sends a press and a release to the header's viewport, as a mouse would, so the header's own
// click handling does the sorting.
void clickHeader(QHeaderView *header, int logical)
{
    // The middle of the section keeps clear of its edges, where a press would start a resize
    // instead of a click. A section at x 120 that is 80 wide is clicked at x 160.
    const QPoint at(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, header->height() / 2);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The last button argument is the state after the event: left is down after the press, and
        // nothing is down after the release.
        QMouseEvent event(type, QPointF(at), QPointF(header->viewport()->mapToGlobal(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &event);
    }
}

// Takes the options that applyOptions() does not know itself. `i` is a reference, so the values
// consumed here are also skipped by the caller's loop. True means the option was applied; false
// means a failure text has been set and the run is to stop.
bool tableOption(const QString &word, const QStringList &options, qsizetype &i, ProjectTableView &table,
                 TolvarStore &store)
{
    const bool hasValue = i + 1 < options.size();
    if (word == QLatin1String("--answer") && hasValue) {
        const QString how = options.at(++i);
        if (how != QLatin1String("accept") && how != QLatin1String("cancel")) {
            probe::ui::setFailure(QStringLiteral("unknown answer: ") + how);
            return false;
        }
        // This and `--type` only prepare for a confirmation that comes later, so they have to
        // stand before the click that raises it.
        probe::ui::setAnswer(how == QLatin1String("accept"));
        return true;
    }
    if (word == QLatin1String("--type") && hasValue) {
        probe::ui::typeNext(options.at(++i));
        return true;
    }
    if (word == QLatin1String("--sort") && hasValue) {
        const int logical = columnTitled(options.at(++i));
        if (logical < 0) {
            // `i` already points at the title here, so the message names the column that was asked
            // for.
            probe::ui::setFailure(QStringLiteral("unknown column: ") + options.at(i));
            return false;
        }
        // Sorting, double clicks and resizing first let the changes of earlier options settle, so
        // that they act on the table those options produced, for instance after a `--query` has
        // narrowed the rows.
        probe::ui::settle(store);
        clickHeader(table.horizontalHeader(), logical);
        return true;
    }
    if (word == QLatin1String("--double") && hasValue) {
        bool ok = false;
        const int row = options.at(++i).toInt(&ok);
        probe::ui::settle(store);
        // Rows count from 1 on the command line and from 0 in the table, so `--double 1` hits row
        // 0. If the text is not a number, `ok` is false and the table is not asked at all.
        if (!ok || !table.doubleClickRow(row - 1)) {
            probe::ui::setFailure(QStringLiteral("no row ") + options.at(i));
            return false;
        }
        return true;
    }
    // Needs two values, hence `i + 2`. With `--resize` at index 0, a list of three words is just
    // long enough. With only one value the word falls through to the unknown-option failure below.
    if (word == QLatin1String("--resize") && i + 2 < options.size()) {
        const int logical = columnTitled(options.at(++i));
        bool ok = false;
        const int width = options.at(++i).toInt(&ok);
        if (logical < 0 || !ok) {
            // By now `i` stands on the width, so `i - 1` is the title. The message names the
            // column even when the width was the unreadable part.
            probe::ui::setFailure(QStringLiteral("cannot resize: ") + options.at(i - 1));
            return false;
        }
        probe::ui::settle(store);
        table.horizontalHeader()->resizeSection(logical, width);
        return true;
    }
    // Also reached by a known option that lacks its value, both from here and from applyOptions().
    probe::ui::setFailure(QStringLiteral("unknown option: ") + word);
    return false;
}

// Goes through the options in order and stops at the first failure. Search, folder and source are
// set on the view's state directly and not through the toolbar's widgets; clicks and keys go
// through the window. A word that no branch here accepts is passed to tableOption().
bool applyOptions(ProjectListView &view, TolvarStore &store, QWidget &window)
{
    const QStringList &options = probe::viewOptions();
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString &word = options.at(i);
        const bool hasValue = i + 1 < options.size();
        if (word == QLatin1String("--query") && hasValue) {
            view.state().setSearchText(options.at(++i));
        } else if (word == QLatin1String("--folder") && hasValue) {
            const QString folder = options.at(++i);
            // "Alle Folder" stands for no filter and becomes an empty optional. Any other text is
            // handed on as a folder name without checking that such a folder exists.
            view.state().setFolderFilter(folder == QLatin1String("Alle Folder") ? std::nullopt
                                                                                 : std::optional<QString>(folder));
        } else if (word == QLatin1String("--source") && hasValue) {
            const std::optional<SourceFilter> source = SourceFilters::fromRawValue(options.at(++i));
            if (!source) {
                // An unknown label ends the run instead of leaving the filter as it was, so a
                // misspelt option cannot produce a dump that looks valid.
                probe::ui::setFailure(QStringLiteral("unknown source: ") + options.at(i));
                return false;
            }
            view.state().setSourceFilter(*source);
        } else if (word == QLatin1String("--scanning")) {
            store.setIsScanning(true);
            // A following word that starts with "--" is the next option and not a project name, so
            // it is left for the loop.
            if (hasValue && !options.at(i + 1).startsWith(QLatin1String("--")))
                store.setCurrentScanProject(options.at(++i));
        } else if (word == QLatin1String("--click") && hasValue) {
            ProjectTableView *table = view.table();
            // A control drawn in the table: a real press and release at its
            // middle, after scrolling it into view, so the table takes the
            // focus as it does under the mouse.
            ProjectListToolbar *toolbar = view.toolbar();
            // Handed to probe::ui::click() along with the name. It tries the toolbar's overflowed
            // controls first and the table's rows after that. True means something was pressed,
            // false that nothing matched or that the control could not be brought into view. Both
            // pointers are captured by value, since the lambda is used only within this option.
            const auto inTable = [table, toolbar](const QString &name, int nth) {
                // A toolbar control behind the overflow button, as its menu
                // entry does.
                for (QWidget *control : toolbar->overflowed()) {
                    // The overflowed controls are plain widgets, and some may not be buttons. The
                    // cast gives null for those, and only their menu actions are tried.
                    auto *button = qobject_cast<QAbstractButton *>(control);
                    // Overflowed controls answer only to the first match. A name with `#2` skips
                    // them and is looked up in the table, where the number counts rows.
                    if (nth == 1 && button && button->objectName() == name && button->isEnabled()) {
                        button->click();
                        return true;
                    }
                    // The entries of its menu are the overflow menu's too.
                    for (QAction *action : control->findChildren<QAction *>(name)) {
                        // Actions are found by object name among the control's children, so the
                        // overflow menu does not have to be opened to trigger one.
                        if (nth == 1 && action->isEnabled()) {
                            action->trigger();
                            return true;
                        }
                    }
                }
                // `nth` counts only the rows that have this control, so the row returned can lie
                // further down: if rows 0, 2 and 5 have a `clone` button, `clone#2` is row 2.
                const std::optional<int> row = table->rowOfControl(name, nth);
                if (!row)
                    return false;
                // Scrolling to the row's first column brings the row into view, but it can leave a
                // control in a far column outside on the right. The rectangle is therefore read
                // only after this.
                table->scrollTo(table->model()->index(*row, 0));
                std::optional<QRect> rect = table->controlRect(*row, name);
                // The test is on the centre, because that is where the click will land; a control
                // cut off at its edge is still good enough.
                if (rect && !table->viewport()->rect().contains(rect->center())) {
                    for (int column = 0; column < table->model()->columnCount(); ++column) {
                        // Finds the column the control is drawn in by geometry, since the
                        // control's name does not tell it. With a viewport 1000 wide and a control
                        // centred at x 1300, the column spanning 1250 to 1350 is the one scrolled
                        // to.
                        if (table->visualRect(table->model()->index(*row, column)).contains(rect->center())) {
                            table->scrollTo(table->model()->index(*row, column));
                            break;
                        }
                    }
                    // Scrolling shifts everything in viewport coordinates, so the earlier
                    // rectangle is stale and has to be read again.
                    rect = table->controlRect(*row, name);
                }
                // A control that is still out of view counts as not found. Clicking its position
                // anyway would fall outside the viewport.
                if (!rect || !table->viewport()->rect().contains(rect->center()))
                    return false;
                // Keyboard focus needs an active window. Without this the click could leave the
                // table unfocused, and a following `--key` would not go to it.
                QApplication::setActiveWindow(table->window());
                // The rectangle is in viewport coordinates, so the click goes to the viewport and
                // not to the table widget around it.
                QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect->center());
                return true;
            };
            if (!probe::ui::click(window, options.at(++i), inTable))
                return false;
        } else if (word == QLatin1String("--key") && hasValue) {
            if (!probe::ui::keys(window, options.at(++i)))
                return false;
        } else if (!tableOption(word, options, i, *view.table(), store)) {
            return false;
        }
    }
    return true;
}

// The order matters: the recorders are installed first, then the window is built, shown and
// settled, and only then do the options run. A failed option returns null, which deletes the
// window.
std::unique_ptr<QWidget> projectsWindow(TolvarStore &store)
{
    probe::ui::recordWindowOpeners();
    probe::ui::answerConfirmations();
    std::unique_ptr<QWidget> window = ProjectListWindow::makeWindow(store);
    window->show();
    auto *view = window->findChild<ProjectListView *>();
    probe::ui::settle(store);
    if (!applyOptions(*view, store, *window))
        return nullptr;
    return window;
}

// Describes the toolbar from its widgets, found by object name. Parts that come and go are
// reported as null while hidden, so a reader can tell "not shown" from "shown but empty".
QJsonValue toolbarOf(QWidget &window, ProjectListView &view)
{
    auto *search = part<QLineEdit>(window, "search");
    auto *clear = part<QToolButton>(window, "clearSearch");
    auto *folders = part<QComboBox>(window, "folders");
    QJsonValue folderPicker(QJsonValue::Null);
    // A hidden folder filter gives null for the whole entry, not an empty list of choices.
    if (!folders->isHidden()) {
        QJsonArray choices;
        for (int i = 0; i < folders->count(); ++i)
            choices.append(folders->itemText(i));
        // A combo box without a current entry has index -1. That is reported as null, to keep it
        // apart from an entry whose text is empty.
        folderPicker = QJsonObject{{QStringLiteral("choices"), choices},
                                   {QStringLiteral("selected"), folders->currentIndex() < 0
                                                                    ? QJsonValue(QJsonValue::Null)
                                                                    : QJsonValue(folders->currentText())}};
    }
    auto *source = part(window, "source");
    QJsonArray segments;
    QJsonValue selectedSegment(QJsonValue::Null);
    // All segments share one object name, so they are collected as a group. "selected" stays null
    // if none of them is checked.
    for (QPushButton *segment : source->findChildren<QPushButton *>(QStringLiteral("sourceSegment"))) {
        segments.append(segment->text());
        if (segment->isChecked())
            selectedSegment = segment->text();
    }
    auto *reload = part<QToolButton>(window, "reload");
    auto *spinner = part<ActivitySpinner>(window, "reloadSpinner");
    auto *scan = part<QToolButton>(window, "scan");
    QJsonArray entries;
    for (QAction *action : scan->menu()->actions()) {
        if (action->isSeparator())
            continue;
        // An entry cannot be reached while its button is disabled, so it counts as enabled only if
        // both are: an enabled action under a disabled `scan` button is given as false.
        entries.append(QJsonObject{{QStringLiteral("text"), action->text()},
                                   {QStringLiteral("enabled"), action->isEnabled() && scan->isEnabled()}});
    }
    auto *selection = part<QPushButton>(window, "selection");
    auto *deep = part<QPushButton>(window, "deep");
    auto *progress = part(window, "progress");
    auto *status = part<QLabel>(window, "status");
    QJsonArray deepMenu;
    // Looks for the actions by name under the button itself, so the list is simply empty when it
    // has none.
    for (QAction *action : deep->findChildren<QAction *>(QStringLiteral("deepForce")))
        deepMenu.append(action->text());
    // isHidden() reports whether the widget itself was hidden, regardless of its parents. The
    // texts inside nullable() are read even for hidden parts, so `progressName` has to exist when
    // no scan is in progress.
    return QJsonObject{
        {QStringLiteral("query"), search->text()},
        {QStringLiteral("clearSearch"),
         nullable(!clear->isHidden(), QJsonObject{{QStringLiteral("tip"), clear->toolTip()},
                                                  {QStringLiteral("label"), clear->accessibleName()}})},
        {QStringLiteral("placeholder"), search->placeholderText()},
        {QStringLiteral("folders"), folderPicker},
        {QStringLiteral("source"), QJsonObject{{QStringLiteral("segments"), segments},
                                               {QStringLiteral("selected"), selectedSegment},
                                               {QStringLiteral("tip"), source->toolTip()}}},
        {QStringLiteral("reload"), QJsonObject{{QStringLiteral("enabled"), reload->isEnabled()},
                                               {QStringLiteral("spinner"), !spinner->isHidden()},
                                               {QStringLiteral("tip"), reload->toolTip()},
                                               {QStringLiteral("label"), reload->accessibleName()}}},
        {QStringLiteral("scan"), QJsonObject{{QStringLiteral("text"), scan->text()},
                                             {QStringLiteral("enabled"), scan->isEnabled()},
                                             {QStringLiteral("tip"), scan->toolTip()},
                                             {QStringLiteral("entries"), entries}}},
        {QStringLiteral("selection"), QJsonObject{{QStringLiteral("text"), selection->text()},
                                                  {QStringLiteral("symbol"), selection->property("symbol").toString()},
                                                  {QStringLiteral("tip"), selection->toolTip()}}},
        {QStringLiteral("deep"), QJsonObject{{QStringLiteral("text"), deep->text()},
                                             {QStringLiteral("enabled"), deep->isEnabled()},
                                             {QStringLiteral("tip"), deep->toolTip()},
                                             {QStringLiteral("menu"), deepMenu}}},
        {QStringLiteral("legend"), part<QToolButton>(window, "legend")->toolTip()},
        {QStringLiteral("progress"), nullable(!progress->isHidden(), part<QLabel>(window, "progressName")->text())},
        {QStringLiteral("status"), nullable(!status->isHidden(), status->text())},
        {QStringLiteral("count"), view.countLabel()},
    };
}

// Gives null for a hidden button. The pointer itself must not be null, since it is read before
// nullable() decides.
QJsonValue buttonOf(QAbstractButton *button)
{
    return nullable(!button->isHidden(), QJsonObject{{QStringLiteral("text"), button->text()},
                                                     {QStringLiteral("enabled"), button->isEnabled()},
                                                     {QStringLiteral("tip"), button->toolTip()}});
}

// Gives the counts twice, as numbers from the bar's data and as the label texts on screen, so that
// the two can be compared.
QJsonValue funnelOf(FunnelBar &funnel)
{
    QJsonArray stages;
    const FunnelBar::Counts &counts = funnel.counts();
    stages.append(QJsonArray{counts.discovered, QStringLiteral("Entdeckt")});
    stages.append(QJsonArray{counts.triaged, QStringLiteral("Bewertet")});
    stages.append(QJsonArray{counts.deep, QStringLiteral("Tief")});
    // The stage labels as shown, to catch a label that differs from its count.
    QJsonArray shown;
    // Takes every label under the bar, not only those of the three stages, in the order of the
    // object tree.
    for (QLabel *label : funnel.findChildren<QLabel *>())
        shown.append(label->text());
    auto *candidates = funnel.findChild<QAbstractButton *>(QStringLiteral("candidates"));
    auto *hide = funnel.findChild<QCheckBox *>(QStringLiteral("hideRetired"));
    // The two batch buttons share buttonOf(). `candidates` and `hideRetired` are written out
    // because they also carry an on or checked state, and `candidates` its accessible name.
    return QJsonObject{
        {QStringLiteral("stages"), stages},
        {QStringLiteral("labels"), shown},
        {QStringLiteral("triage"), buttonOf(funnel.findChild<QAbstractButton *>(QStringLiteral("triage")))},
        {QStringLiteral("deepBatch"), buttonOf(funnel.findChild<QAbstractButton *>(QStringLiteral("deepBatch")))},
        {QStringLiteral("candidates"),
         nullable(!candidates->isHidden(), QJsonObject{{QStringLiteral("text"), candidates->text()},
                                                       {QStringLiteral("on"), candidates->isChecked()},
                                                       {QStringLiteral("tip"), candidates->toolTip()},
                                                       {QStringLiteral("name"), candidates->accessibleName()}})},
        {QStringLiteral("hideRetired"),
         nullable(!hide->isHidden(), QJsonObject{{QStringLiteral("text"), hide->text()},
                                                 {QStringLiteral("checked"), hide->isChecked()},
                                                 {QStringLiteral("tip"), hide->toolTip()}})},
    };
}

// The toolbar has no legend object while the legend is closed, and the dump then says null. Each
// row is a triple of section, symbol and text.
QJsonValue legendOf(ProjectListToolbar &toolbar)
{
    ProjectListLegend *legend = toolbar.legend();
    if (!legend)
        return QJsonValue::Null;
    QJsonArray rows;
    for (const ProjectListLegend::Row &row : legend->rows())
        rows.append(QJsonArray{row.section, row.symbol, row.text});
    return QJsonObject{{QStringLiteral("size"), QJsonArray{legend->width(), legend->height()}},
                       {QStringLiteral("lines"), QJsonArray::fromStringList(legend->lines())},
                       {QStringLiteral("rows"), rows}};
}

// The form for cells that are a piece of coloured text. The colour is given by its tint name and
// not as a colour value.
QJsonObject tinted(const ProjectTableCells::Cell &cell)
{
    return QJsonObject{{QStringLiteral("text"), cell.text},
                       {QStringLiteral("colour"), ProjectTableCells::tintName(cell.tint)}};
}

// Combines two sources: the header widget for column order, widths and sort indicator, and the
// model for the cells. Headers and widths follow the order on screen, while the cells are keyed by
// name and so do not depend on it.
QJsonValue tableOf(ProjectTableView &table)
{
    using ProjectTableColumns::Column;
    QHeaderView *header = table.horizontalHeader();
    QJsonArray headers;
    QJsonArray widths;
    for (int visual = 0; visual < header->count(); ++visual) {
        // The column specs are indexed logically, so each screen position is translated first. If
        // logical column 3 has been moved to the front, visual 0 gives 3 and its title is listed
        // first.
        const int logical = header->logicalIndex(visual);
        headers.append(ProjectTableColumns::all().at(logical).title);
        widths.append(header->sectionSize(logical));
    }
    QJsonValue sort(QJsonValue::Null);
    // Without a current sort "sort" stays null. Binding to a const reference is valid even if the
    // getter returns by value, because the temporary then lives as long as the reference.
    if (const auto &current = table.currentSort()) {
        for (const ProjectTableColumns::Spec &spec : ProjectTableColumns::all()) {
            // "column" comes from the table's sort key and "indicator" from the arrow in the
            // header. They are read separately, so the dump shows it if the arrow points at a
            // column other than the sorted one. The indicator section is a logical index, like the
            // list it is looked up in.
            if (spec.sortKey == current->key)
                sort = QJsonObject{{QStringLiteral("column"), spec.title},
                                   {QStringLiteral("descending"), current->descending},
                                   {QStringLiteral("indicator"), header->isSortIndicatorShown()
                                                                     ? QJsonValue(ProjectTableColumns::all()
                                                                                      .at(header->sortIndicatorSection())
                                                                                      .title)
                                                                     : QJsonValue(QJsonValue::Null)}};
        }
    }
    const ProjectTableModel &model = table.tableModel();
    // Fetched once before the loop, so that all rows are described against the same context.
    const ProjectTableCells::Context context = model.context();
    QJsonArray rows;
    for (int row = 0; row < model.rows().size(); ++row) {
        // Builds the cell for one column of this row; the enum's numeric value is used as the
        // model's column. Each call asks the model again, so cells that are needed more than once
        // are kept in variables below.
        const auto at = [&](Column column) { return model.cellAt(model.index(row, int(column)), context); };
        const ProjectTableCells::Cell select = at(Column::Select);
        const ProjectTableCells::Cell name = at(Column::Name);
        const ProjectTableCells::Cell fav = at(Column::Fav);
        const ProjectTableCells::Cell commit = at(Column::Commit);
        QJsonArray icons;
        for (const ProjectTableCells::Icon &icon : name.icons)
            icons.append(QJsonArray{icon.symbol, icon.tip, ProjectTableCells::tintName(icon.tint)});
        QJsonArray actions;
        // An empty slot is written as null and not left out, so every action keeps its position: a
        // row whose middle action is absent gives [first, null, third].
        for (const std::optional<ProjectTableCells::Action> &action : at(Column::Actions).actions) {
            actions.append(action ? QJsonValue(QJsonArray{action->symbol, action->tip,
                                                          ProjectTableCells::tintName(action->tint)})
                                  : QJsonValue(QJsonValue::Null));
        }
        // Starts from the common text-and-colour form and adds to it. "tip" is left out altogether
        // when empty, unlike the commit's tip below, which is then null.
        QJsonObject nameObject = tinted(name);
        nameObject.insert(QStringLiteral("accessible"), name.accessible);
        if (!name.tip.isEmpty())
            nameObject.insert(QStringLiteral("tip"), name.tip);
        // Null in "select" means the row has no checkbox, while false means it has one that is not
        // ticked; "fav" is null in the same way when the cell has no dots. The commit's "link" is
        // true when the cell holds a control that can be pressed.
        rows.append(QJsonObject{
            {QStringLiteral("id"), model.rows().at(row).id()},
            {QStringLiteral("kind"), model.rows().at(row).kindText()},
            {QStringLiteral("select"), select.checkbox ? QJsonValue(*select.checkbox) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("icons"), icons},
            {QStringLiteral("name"), nameObject},
            {QStringLiteral("fav"), fav.dots ? QJsonValue(QJsonObject{{QStringLiteral("filled"), double(*fav.dots)},
                                                                      {QStringLiteral("tip"), fav.tip}})
                                             : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("score"), tinted(at(Column::Score))},
            {QStringLiteral("tier"), tinted(at(Column::Tier))},
            {QStringLiteral("stale"), tinted(at(Column::Stale))},
            {QStringLiteral("commit"), QJsonObject{{QStringLiteral("text"), commit.text},
                                                   {QStringLiteral("link"), !commit.control.isEmpty()},
                                                   {QStringLiteral("tip"), commit.tip.isEmpty()
                                                                               ? QJsonValue(QJsonValue::Null)
                                                                               : QJsonValue(commit.tip)},
                                                   {QStringLiteral("accessible"), commit.accessible}}},
            {QStringLiteral("ainote"), tinted(at(Column::AiNote))},
            {QStringLiteral("actions"), actions},
        });
    }
    return QJsonObject{{QStringLiteral("headers"), headers},
                       {QStringLiteral("widths"), widths},
                       {QStringLiteral("sort"), sort},
                       {QStringLiteral("rows"), rows}};
}

// Lists the rows twice on purpose: "rows" as the view holds them and, inside "table", as the
// table's model holds them. Both carry id and kind, so their order and content can be matched.
QJsonValue describe(QWidget &window)
{
    auto *view = window.findChild<ProjectListView *>();
    QJsonArray rows;
    for (const TableRow &row : view->rows()) {
        rows.append(QJsonObject{{QStringLiteral("id"), row.id()},
                                {QStringLiteral("kind"), row.kindText()},
                                {QStringLiteral("name"), row.name()}});
    }
    // May be null when no store is attached, in which case "store" is null.
    TolvarStore *store = probe::ui::attachedStore();
    return QJsonObject{
        {QStringLiteral("title"), window.windowTitle()},
        {QStringLiteral("size"), QJsonArray{window.width(), window.height()}},
        {QStringLiteral("toolbar"), toolbarOf(window, *view)},
        {QStringLiteral("funnel"), funnelOf(*view->funnelBar())},
        {QStringLiteral("legend"), legendOf(*view->toolbar())},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("table"), tableOf(*view->table())},
        {QStringLiteral("store"), store ? QJsonValue(probe::ui::storeSection(*store)) : QJsonValue(QJsonValue::Null)},
    };
}

// Constructed during static initialisation, both under the name "projects". The shot's function
// makes the window from a store and gives null if an option failed; the dump's function only reads
// the window it receives.
const probe::ShotKind projectsShot("projects", [](TolvarStore &store) { return projectsWindow(store); });
const probe::DumpKind projectsDump("projects", [](QWidget &window) { return describe(window); });

} // namespace
