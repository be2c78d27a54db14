// The portfolio knowledge window for `ui shot portfolio OUT.png [options]`
// and `ui dump portfolio [options]`, over the store of the environment,
// driven like a user would. Options and clicks act in the order given:
//   --query T          the search text
//   --tag TAG          picks that tile of the tag map
//   --ask T            types the question, presses Return, waits for the answer
//   --scanning [NAME]  the store marked scanning, NAME in hand (nothing runs)
//   --click NAME[#N]   presses the N-th enabled control or menu entry NAME
//                      (clearSearch, scanChanged, scanForce, scanEmpty, send,
//                      back, finder, editor)
//   --answer accept|cancel  how confirmations are answered
// (and `--now ISO`, taken by the area). Window openers are recorded.
//
// The dump is one object: "title", "size", "query", "status", "scanMenu",
// "empty", "chat", "section", "results", "tagMap", "tagDetail", "store".

#include "Probe.h"
#include "ProbeUiDrive.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QKeyEvent>
#include <QToolButton>

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CapabilityHeatmap.h"
#include "Views/Cockpit/HeroSection.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Knowledge/HitRow.h"
#include "Views/Knowledge/PortfolioDashboardWindow.h"
#include "Views/Knowledge/PortfolioView.h"

namespace {

using namespace tolvar;

// Looks a widget up by object name at any depth under `root`. The result is null when no child has
// both that name and type T, and callers use it unchecked, so a renamed widget has to be renamed
// here too.
template<typename T = QWidget>
T *part(QWidget &root, const char *name)
{
    return root.findChild<T *>(QString::fromLatin1(name));
}

// Both arguments are evaluated before the call, so `value` is built even when `shown` is false.
// Widgets read inside it must therefore exist while they are hidden, as `scanEmpty` must in
// describe() when the list is not empty.
QJsonValue nullable(bool shown, const QJsonValue &value)
{
    return shown ? value : QJsonValue(QJsonValue::Null);
}

// Runs the event loop until the view stops asking or 120 seconds have passed. It returns at once
// when no question is pending, so it can follow any click. A timeout is not reported here; it
// shows in the dump as "asking" still being true.
void waitForAnswer(PortfolioView &view)
{
    QDeadlineTimer deadline(120000);
    while (view.isAsking() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

// Applies the options strictly from left to right, since a later one may depend on what an earlier
// one changed. Each branch takes its value with `++i`, so the loop next sees a following option
// and not that value. False ends the run at the first option that fails, and portfolioWindow()
// then gives no window.
bool applyOptions(QWidget &window, PortfolioView &view, TolvarStore &store)
{
    const QStringList &options = probe::viewOptions();
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString &word = options.at(i);
        // Only says that another word follows, not that it is a value: `--query --tag` searches
        // for the text "--tag". An option given last without its value falls through to the
        // unknown-option branch.
        const bool hasValue = i + 1 < options.size();
        if (word == QLatin1String("--query") && hasValue) {
            auto *search = part<QLineEdit>(window, "search");
            search->setText(options.at(++i));
            // QLineEdit emits textEdited for a user's typing but not for setText(), so the signal
            // is sent by hand to reach whatever listens for edits.
            Q_EMIT search->textEdited(search->text());
        } else if (word == QLatin1String("--tag") && hasValue) {
            view.selectTag(options.at(++i));
        } else if (word == QLatin1String("--ask") && hasValue) {
            auto *question = part<QLineEdit>(window, "question");
            question->setText(options.at(++i));
            // Press and release go straight to the field, so it needs no keyboard focus. The
            // answer is awaited here because the options after it, and the dump, are to see the
            // finished chat.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(question, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(question, &release);
            waitForAnswer(view);
        } else if (word == QLatin1String("--scanning")) {
            store.setIsScanning(true);
            // The name is optional: the next word is taken only if it does not start with "--".
            // `--scanning Foo` sets Foo as the project in hand, while `--scanning --click send`
            // leaves the project alone and lets the loop handle `--click`.
            if (hasValue && !options.at(i + 1).startsWith(QLatin1String("--")))
                store.setCurrentScanProject(options.at(++i));
        } else if (word == QLatin1String("--answer") && hasValue) {
            const QString how = options.at(++i);
            if (how != QLatin1String("accept") && how != QLatin1String("cancel")) {
                probe::ui::setFailure(QStringLiteral("unknown answer: ") + how);
                return false;
            }
            // Has to stand before the `--click` whose confirmation it is meant for, because
            // options act in order.
            probe::ui::setAnswer(how == QLatin1String("accept"));
        } else if (word == QLatin1String("--click") && hasValue) {
            if (!probe::ui::click(window, options.at(++i)))
                return false;
            // The click may have been on `send`, which starts a question; for other controls this
            // returns immediately.
            waitForAnswer(view);
        } else {
            probe::ui::setFailure(QStringLiteral("unknown option: ") + word);
            return false;
        }
        // Settling after each option lets the next one act on the window as the previous one left
        // it.
        probe::ui::settle(store);
    }
    view.refresh();
    return true;
}

// The recorders for window openers and confirmations are installed before the window exists, so
// they are in place for every click in the options. The window is shown and settled before the
// first option runs. When an option fails, the null result also destroys the window, which is
// still owned here.
std::unique_ptr<QWidget> portfolioWindow(TolvarStore &store)
{
    probe::ui::recordWindowOpeners();
    probe::ui::answerConfirmations();
    std::unique_ptr<QWidget> window = PortfolioDashboardWindow::makeWindow(store);
    window->show();
    auto *view = window->findChild<PortfolioView *>();
    probe::ui::settle(store);
    if (!applyOptions(*window, *view, store))
        return nullptr;
    return window;
}

// A missing label gives a null string, which JSON stores as "". In the dump it therefore looks the
// same as a label that is there but empty.
QString text(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// Shared by the results and the tag detail, which both list HitRow widgets. "detail" is null when
// the row has no label of that name, but its text comes from the capability and not from the
// label. "relevance" is the reverse: the row's value decides whether it is given, and the label
// supplies the text as shown.
QJsonArray rowsOf(QWidget *section)
{
    QJsonArray rows;
    for (HitRow *row : section->findChildren<HitRow *>()) {
        QJsonArray tags;
        for (GlassChip *chip : row->findChildren<GlassChip *>())
            tags.append(chip->text());
        rows.append(QJsonObject{
            {QStringLiteral("name"), row->capability().name},
            {QStringLiteral("detail"), nullable(row->findChild<QLabel *>(QStringLiteral("detail")) != nullptr,
                                                row->capability().detail)},
            {QStringLiteral("tags"), tags},
            {QStringLiteral("project"), row->project()},
            {QStringLiteral("relevance"),
             row->relevance() ? QJsonValue(text(row, "relevance")) : QJsonValue(QJsonValue::Null)},
        });
    }
    return rows;
}

// Reads the state from the live widgets and the view. At most one of "results", "tagMap" and
// "tagDetail" is filled, and "section" names it; the others stay null.
QJsonValue describe(QWidget &window)
{
    auto *view = window.findChild<PortfolioView *>();
    auto *status = part(window, "scanStatus");
    auto *scanMenu = part<QToolButton>(window, "scanMenu");
    QJsonArray entries;
    for (QAction *action : scanMenu->menu()->actions())
        entries.append(action->text());
    const bool empty = view->showsEmptyState();
    QWidget *section = view->sectionWidget();
    // The empty state overrides the view's own section. While it shows, no branch below runs, so
    // `section` is not touched and "section" comes out null.
    const PortfolioView::Section which = empty ? PortfolioView::Section::None : view->section();
    QJsonValue results(QJsonValue::Null), tagMap(QJsonValue::Null), tagDetail(QJsonValue::Null);
    QString sectionName;
    if (which == PortfolioView::Section::Results) {
        sectionName = QStringLiteral("results");
        results = QJsonObject{{QStringLiteral("countLine"), text(section, "countLine")},
                              {QStringLiteral("hits"), rowsOf(section)}};
    } else if (which == PortfolioView::Section::TagMap) {
        sectionName = QStringLiteral("tagMap");
        auto *map = section->findChild<CapabilityHeatmap *>();
        QJsonArray tiles;
        for (const CapabilityHeatmap::Tile &tile : map->tiles())
            tiles.append(QJsonObject{{QStringLiteral("tag"), tile.stat.tag},
                                     {QStringLiteral("count"), tile.stat.count},
                                     {QStringLiteral("projectCount"), tile.stat.projectCount},
                                     {QStringLiteral("labelled"), tile.labelled},
                                     {QStringLiteral("tip"), tile.tip}});
        // The size is the map widget's own, not the window's. The three legend texts are always in
        // the order size, rare, many.
        tagMap = QJsonObject{{QStringLiteral("header"), text(section, "mapHeader")},
                             {QStringLiteral("summary"), text(section, "mapSummary")},
                             {QStringLiteral("size"), QJsonArray{map->width(), map->height()}},
                             {QStringLiteral("tiles"), tiles},
                             {QStringLiteral("legend"), QJsonArray{text(section, "legendSize"),
                                                                   text(section, "legendRare"),
                                                                   text(section, "legendMany")}}};
    } else if (which == PortfolioView::Section::TagDetail) {
        sectionName = QStringLiteral("tagDetail");
        tagDetail = QJsonObject{{QStringLiteral("title"), text(section, "tagTitle")},
                                {QStringLiteral("summary"), text(section, "tagSummary")},
                                {QStringLiteral("rows"), rowsOf(section)}};
    }
    auto *send = part<QPushButton>(window, "send");
    const QString answer = view->renderedAnswer();
    TolvarStore *store = probe::ui::attachedStore();
    // Uses isHidden(), which tells whether the widget itself was hidden and does not depend on its
    // parents being on screen. One widget, `scanStatus`, decides both status fields: when hidden,
    // the text is the count and "spinner" is false; otherwise it is the scanned name and "spinner"
    // is true. QJsonObject sorts its keys, so the order written here does not reach the output.
    return QJsonObject{
        {QStringLiteral("title"), window.windowTitle()},
        {QStringLiteral("size"), QJsonArray{window.width(), window.height()}},
        {QStringLiteral("query"), view->query()},
        {QStringLiteral("status"),
         QJsonObject{{QStringLiteral("text"), status->isHidden() ? text(&window, "count") : text(&window, "scanName")},
                     {QStringLiteral("spinner"), !status->isHidden()}}},
        {QStringLiteral("scanMenu"), QJsonObject{{QStringLiteral("text"), scanMenu->text()},
                                                 {QStringLiteral("enabled"), scanMenu->isEnabled()},
                                                 {QStringLiteral("tip"), scanMenu->toolTip()},
                                                 {QStringLiteral("entries"), entries}}},
        {QStringLiteral("empty"),
         nullable(empty, QJsonObject{{QStringLiteral("title"), text(&window, "emptyTitle")},
                                     {QStringLiteral("description"), text(&window, "emptyDescription")},
                                     {QStringLiteral("button"), part<QPushButton>(window, "scanEmpty")->text()},
                                     {QStringLiteral("enabled"), part<QPushButton>(window, "scanEmpty")->isEnabled()}})},
        {QStringLiteral("chat"),
         nullable(!empty, QJsonObject{{QStringLiteral("question"), view->chatQuestion()},
                                      {QStringLiteral("sendEnabled"), send->isEnabled()},
                                      {QStringLiteral("asking"), view->isAsking()},
                                      {QStringLiteral("answer"), nullable(!answer.isEmpty(), answer)}})},
        {QStringLiteral("section"), nullable(!sectionName.isEmpty(), sectionName)},
        {QStringLiteral("results"), results},
        {QStringLiteral("tagMap"), tagMap},
        {QStringLiteral("tagDetail"), tagDetail},
        {QStringLiteral("store"), store ? QJsonValue(probe::ui::storeSection(*store)) : QJsonValue(QJsonValue::Null)},
    };
}

// Both objects are constructed during static initialisation and carry the same name. The shot's
// function builds a window from the store, with the options applied; the dump's function is handed
// a window and only reads it.
const probe::ShotKind portfolioShot("portfolio", [](TolvarStore &store) { return portfolioWindow(store); });
const probe::DumpKind portfolioDump("portfolio", [](QWidget &window) { return describe(window); });

} // namespace
