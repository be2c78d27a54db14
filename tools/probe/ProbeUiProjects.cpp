// The project list window for `ui shot projects OUT.png [options]` and
// `ui dump projects [options]`, over the store of the environment, driven
// like a user would. Options and clicks act in the order given:
//   --query T          the search text
//   --folder NAME      the folder filter ("Alle Folder" clears it)
//   --source LABEL     "Lokal", "Nur GitHub" or "Alle"
//   --scanning [NAME]  the store marked scanning, NAME in hand (nothing runs)
//   --click NAME[#N]   presses the N-th enabled control or entry NAME
// (and `--now ISO`, taken by the area). Window openers are recorded, not
// opened.
//
// The dump is one object: "title", "size", "toolbar", "funnel", "legend"
// (null unless open), "rows" (as handed to the table) and "store".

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

namespace {

using namespace tolvar;

QJsonValue nullable(bool shown, const QJsonValue &value)
{
    return shown ? value : QJsonValue(QJsonValue::Null);
}

template<typename T = QWidget>
T *part(QWidget &root, const char *name)
{
    return root.findChild<T *>(QString::fromLatin1(name));
}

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
            view.state().setFolderFilter(folder == QLatin1String("Alle Folder") ? std::nullopt
                                                                                 : std::optional<QString>(folder));
        } else if (word == QLatin1String("--source") && hasValue) {
            const std::optional<SourceFilter> source = SourceFilters::fromRawValue(options.at(++i));
            if (!source) {
                probe::ui::setFailure(QStringLiteral("unknown source: ") + options.at(i));
                return false;
            }
            view.state().setSourceFilter(*source);
        } else if (word == QLatin1String("--scanning")) {
            store.setIsScanning(true);
            if (hasValue && !options.at(i + 1).startsWith(QLatin1String("--")))
                store.setCurrentScanProject(options.at(++i));
        } else if (word == QLatin1String("--click") && hasValue) {
            if (!probe::ui::click(window, options.at(++i)))
                return false;
        } else {
            probe::ui::setFailure(QStringLiteral("unknown option: ") + word);
            return false;
        }
    }
    return true;
}

std::unique_ptr<QWidget> projectsWindow(TolvarStore &store)
{
    probe::ui::recordWindowOpeners();
    std::unique_ptr<QWidget> window = ProjectListWindow::makeWindow(store);
    window->show();
    auto *view = window->findChild<ProjectListView *>();
    probe::ui::settle(store);
    if (!applyOptions(*view, store, *window))
        return nullptr;
    return window;
}

QJsonValue toolbarOf(QWidget &window, ProjectListView &view)
{
    auto *search = part<QLineEdit>(window, "search");
    auto *clear = part<QToolButton>(window, "clearSearch");
    auto *folders = part<QComboBox>(window, "folders");
    QJsonValue folderPicker(QJsonValue::Null);
    if (!folders->isHidden()) {
        QJsonArray choices;
        for (int i = 0; i < folders->count(); ++i)
            choices.append(folders->itemText(i));
        folderPicker = QJsonObject{{QStringLiteral("choices"), choices},
                                   {QStringLiteral("selected"), folders->currentIndex() < 0
                                                                    ? QJsonValue(QJsonValue::Null)
                                                                    : QJsonValue(folders->currentText())}};
    }
    auto *source = part(window, "source");
    QJsonArray segments;
    QJsonValue selectedSegment(QJsonValue::Null);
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
        entries.append(QJsonObject{{QStringLiteral("text"), action->text()},
                                   {QStringLiteral("enabled"), action->isEnabled() && scan->isEnabled()}});
    }
    auto *selection = part<QPushButton>(window, "selection");
    auto *deep = part<QPushButton>(window, "deep");
    auto *progress = part(window, "progress");
    auto *status = part<QLabel>(window, "status");
    QJsonArray deepMenu;
    for (QAction *action : deep->findChildren<QAction *>(QStringLiteral("deepForce")))
        deepMenu.append(action->text());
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

QJsonValue buttonOf(QAbstractButton *button)
{
    return nullable(!button->isHidden(), QJsonObject{{QStringLiteral("text"), button->text()},
                                                     {QStringLiteral("enabled"), button->isEnabled()},
                                                     {QStringLiteral("tip"), button->toolTip()}});
}

QJsonValue funnelOf(FunnelBar &funnel)
{
    QJsonArray stages;
    const FunnelBar::Counts &counts = funnel.counts();
    stages.append(QJsonArray{counts.discovered, QStringLiteral("Entdeckt")});
    stages.append(QJsonArray{counts.triaged, QStringLiteral("Bewertet")});
    stages.append(QJsonArray{counts.deep, QStringLiteral("Tief")});
    // The stage labels as shown, to catch a label that differs from its count.
    QJsonArray shown;
    for (QLabel *label : funnel.findChildren<QLabel *>())
        shown.append(label->text());
    auto *candidates = funnel.findChild<QAbstractButton *>(QStringLiteral("candidates"));
    auto *hide = funnel.findChild<QCheckBox *>(QStringLiteral("hideRetired"));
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

QJsonValue describe(QWidget &window)
{
    auto *view = window.findChild<ProjectListView *>();
    QJsonArray rows;
    for (const TableRow &row : view->rows()) {
        rows.append(QJsonObject{{QStringLiteral("id"), row.id()},
                                {QStringLiteral("kind"), row.kindText()},
                                {QStringLiteral("name"), row.name()}});
    }
    TolvarStore *store = probe::ui::attachedStore();
    return QJsonObject{
        {QStringLiteral("title"), window.windowTitle()},
        {QStringLiteral("size"), QJsonArray{window.width(), window.height()}},
        {QStringLiteral("toolbar"), toolbarOf(window, *view)},
        {QStringLiteral("funnel"), funnelOf(*view->funnelBar())},
        {QStringLiteral("legend"), legendOf(*view->toolbar())},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("store"), store ? QJsonValue(probe::ui::storeSection(*store)) : QJsonValue(QJsonValue::Null)},
    };
}

const probe::ShotKind projectsShot("projects", [](TolvarStore &store) { return projectsWindow(store); });
const probe::DumpKind projectsDump("projects", [](QWidget &window) { return describe(window); });

} // namespace
