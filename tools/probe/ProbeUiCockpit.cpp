// The re-entry cockpit for `ui shot cockpit OUT.png [options]` and `ui dump
// cockpit [options]`, over the store of the environment. Options run in
// order:
//   --open NAME|UUID|none   ReEntryWindow::show with that project's id (by
//                           name, else as a raw id), or with none; repeatable
//   --close                 closes the window as its title bar would
//   --tab LABEL             selects a tab ("Überblick", "Technik", …);
//                           repeatable
//   --running SET[,SET…]    puts the project's id into those running sets
//                           (deep, full, potential, implementation,
//                           marketing, setup, demand); nothing is started
//   --progress TEXT         the project's progress line of a running deep
//                           analysis (an empty text counts)
//   --click WHAT            presses a control: back, favorite#N, folder,
//                           terminal, editor, github, full, deepOnly,
//                           potentialOnly, auditOnly, retire, setupCheck,
//                           updateDeps, startProject, archive, delete,
//                           analyze, heroEditor, heroAgent, and the cards'
//                           controls by name (decisionResume,
//                           decisionRetire, setupRerun, deepStart,
//                           analyzePotential, validateDemand, demandRerun,
//                           businessRadar, architectureRate,
//                           implementationAudit, marketingCreate,
//                           copyLaunch, landingSave, landingOpen),
//                           readmeLink#N (the README's N-th link), NAME#N
//                           for the N-th
//   --key SEQUENCE          real key presses to the focused control
//                           ("Tab", "Return", "Shift+Tab"; several
//                           separated by blanks)
//   --full                  (shots) the window as tall as the whole tab page
//   --answer accept|cancel  how questions are answered (cancel by default)
//   --type NAME TEXT        the text of the field NAME (landingField)
//                           replaced as typed
//   --type TEXT             (no such field) typed into the next question's
//                           field
//   --enter NAME            Return in the field NAME; waits like a click
// (and `--now ISO`, taken by the area). Store work a click starts runs to
// its end before the next option; window openers are recorded.
//
// Before the picture or the dump, every landing check has ended.
//
// The dump: "built" (cockpit windows created), "window" (null without one)
// and "store" (the shared store object, with the projects' marks); the
// overview lists its "cards" in reading order, every other tab its
// "elements" ("page").

#include "Probe.h"
#include "ProbeUiCards.h"
#include "ProbeUiCockpitTabs.h"
#include "ProbeUiDrive.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>

#include "Services/Core/UrlOpener.h"
#include "Services/Store/CockpitHooks.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CockpitDashboard.h"
#include "Views/Cockpit/CockpitHeader.h"
#include "Views/Cockpit/CockpitModel.h"
#include "Views/Cockpit/CockpitOverview.h"
#include "Views/Cockpit/HeroSection.h"
#include "Views/Cockpit/ReEntryWindow.h"
#include "Views/Cockpit/TechnikTab.h"
#include "Views/Kit/DesignKit.h"

namespace {

using namespace tolvar;

// Turns the word of `--open` into a project id. A folder's display name wins over an id, and of
// two folders with the same name the first one cached is taken. A word that parses as a UUID is
// returned without being looked up in the store, so the id of a project the store does not hold
// gets through to ReEntryWindow::show() too.
std::optional<QUuid> projectNamed(const TolvarStore &store, const QString &word)
{
    for (const TolvarStore::FolderCache &folder : store.cachedFolders()) {
        if (folder.displayName == word)
            return folder.id;
    }
    const QUuid raw(word);
    // QUuid's string constructor does not fail on a malformed word; it yields the null id, which
    // is why isNull() serves as the test here.
    if (!raw.isNull())
        return raw;
    return std::nullopt;
}

// Null while there is no root view or the root shows no dashboard. It is asked for afresh at each
// use instead of being kept, because an option may close the window or show another project in
// between, and an old pointer would then dangle.
DashboardView *dashboard()
{
    ReEntryRootView *root = ReEntryWindow::root();
    return root ? root->dashboard() : nullptr;
}

// The technical page brings its lower sections in after its first paint;
// the probe reads and clicks the page as a user does who waits for it.
void waitForWholePage()
{
    DashboardView *view = dashboard();
    auto *technik = view ? qobject_cast<TechnikTab *>(view->page()) : nullptr;
    // A page that is already complete has to be caught before the loop starts: if its signal has
    // been sent already, the loop would sit until the time limit.
    if (!technik || technik->isComplete())
        return;
    QEventLoop loop;
    QObject::connect(technik, &TechnikTab::completed, &loop, &QEventLoop::quit);
    // The page can go away while the loop runs, for instance when the view is rebuilt; without
    // this connection the wait would last the full limit.
    QObject::connect(technik, &QObject::destroyed, &loop, &QEventLoop::quit);
    // Ends the wait after 20000 ms at the latest, so a page that does not complete cannot hang the
    // probe. With the loop as its context, the timer does nothing once the loop has gone out of
    // scope.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
}

// The class name without its namespace: "tolvar::HeroSection" gives "HeroSection", and a name
// without "::" stays whole.
QString className(const QObject *object)
{
    return QString::fromLatin1(object->metaObject()->className()).section(QStringLiteral("::"), -1);
}

// Clicks with the mouse only what a user could click, and says whether it did. Null is accepted,
// so callers can pass on a lookup's result unchecked. isVisibleTo() asks whether the button would
// show if its window did, so a button in a hidden part of the window is refused.
bool press(QAbstractButton *button)
{
    if (!button || !button->isEnabled() || !button->isVisibleTo(button->window()))
        return false;
    probe::ui::mouseClick(*button);
    return true;
}

// The counterpart of press() for menu entries: the action is triggered directly, without opening
// its menu. QAction::trigger() gives no word when the action is disabled, so that is tested first
// and reported as false.
bool trigger(QAction *action)
{
    if (!action || !action->isEnabled() || !action->isVisible())
        return false;
    action->trigger();
    return true;
}

// Presses the dashboard controls that are reached through accessors of the header, the view or the
// hero. False means that the name is not known here or that its control cannot be pressed now;
// cockpit() then looks for a control with that object name, and only if this fails too does the
// run fail.
bool click(const QString &what)
{
    DashboardView *view = dashboard();
    if (!view)
        return false;
    CockpitHeader *header = view->header();
    if (what == QLatin1String("back"))
        return press(header->backButton());
    // "favorite#" has nine characters, so "favorite#3" leaves "3" and asks for button 3. Text that
    // is no number becomes 0.
    if (what.startsWith(QLatin1String("favorite#")))
        return press(header->rating()->button(what.mid(9).toInt()));
    // Maps the option's words to the symbol names by which the header finds its icons. Where the
    // two differ, as with "github" and "globe", the symbol has to match the one the header uses,
    // or the lookup finds nothing to press.
    const QHash<QString, QString> icons{{QStringLiteral("folder"), QStringLiteral("folder")},
                                        {QStringLiteral("terminal"), QStringLiteral("terminal")},
                                        {QStringLiteral("editor"), QStringLiteral("chevron.left.forwardslash.chevron.right")},
                                        {QStringLiteral("github"), QStringLiteral("globe")},
                                        {QStringLiteral("full"), QStringLiteral("sparkles")}};
    if (icons.contains(what))
        return press(header->icon(icons.value(what)));
    if (what == QLatin1String("retire"))
        return press(header->retireButton());
    // Words that name a menu entry need no list here: the header resolves them, so a new action
    // can be clicked as soon as the header knows its name.
    if (QAction *action = header->action(what))
        return trigger(action);
    if (what == QLatin1String("analyze"))
        return view->noReport() && press(view->noReport()->button());
    // "readmeLink#" has eleven characters, so "readmeLink#2" passes 2. Counting starts at 1, and
    // clickReadmeLink() turns down a number outside the list, including the 0 that comes from text
    // that is no number.
    if (what.startsWith(QLatin1String("readmeLink#")))
        return view->page() && probe::ui::clickReadmeLink(*view->page(), what.mid(11).toInt());
    // The hero's buttons are told apart by position only: the first is the editor, the second the
    // agent. A hero with a single button therefore has no heroAgent to press, and on a page other
    // than the overview neither name works.
    if (what == QLatin1String("heroEditor") || what == QLatin1String("heroAgent")) {
        auto *overview = qobject_cast<OverviewTab *>(view->page());
        if (!overview || !overview->hero())
            return false;
        const QList<HeroButton *> buttons = overview->hero()->buttons();
        const int at = what == QLatin1String("heroEditor") ? 0 : 1;
        return at < buttons.size() && press(buttons.at(at));
    }
    return false;
}

// Keeps "no text" apart from "empty text" in the dump: a null QString becomes JSON null, while an
// empty but non-null one stays "".
QJsonValue orNull(const QString &text)
{
    return text.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Reads the header's live widgets, so the dump shows what is on screen and not what the store
// holds. Icons become [symbol, tooltip, enabled] and entries of the "more" menu [text, enabled];
// positions in these arrays carry the meaning, so a new value belongs at the end.
QJsonValue describeHeader(CockpitHeader *header)
{
    QJsonArray icons;
    for (ActionIcon *icon : header->icons())
        icons.append(QJsonArray{icon->icon(), icon->toolTip(), icon->isEnabled()});
    QJsonArray fullMenu;
    for (QAction *action : header->fullMenu()->actions())
        fullMenu.append(action->text());
    QJsonArray entries;
    for (QAction *action : header->moreMenu()->actions()) {
        // Separators are actions too, and would otherwise turn up as entries with an empty text.
        if (!action->isSeparator())
            entries.append(QJsonArray{action->text(), action->isEnabled()});
    }
    // No rating is dumped as null, which keeps it apart from a number.
    const std::optional<int> favorite = header->rating()->value();
    return QJsonObject{
        {QStringLiteral("back"), header->backButton()->text()},
        {QStringLiteral("name"), header->name()},
        {QStringLiteral("path"), header->path()},
        {QStringLiteral("favorite"), favorite ? QJsonValue(*favorite) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("stale"), header->staleBadge()->days()},
        {QStringLiteral("icons"), icons},
        {QStringLiteral("retire"),
         QJsonObject{{QStringLiteral("text"), header->retireButton()->text()},
                     {QStringLiteral("symbol"), header->retireButton()->property("symbol").toString()}}},
        {QStringLiteral("fullMenu"), fullMenu},
        {QStringLiteral("more"), QJsonObject{{QStringLiteral("tip"), header->moreButton()->toolTip()},
                                             {QStringLiteral("name"), header->moreButton()->accessibleName()},
                                             {QStringLiteral("entries"), entries}}}};
}

// Describes the overview in two ways: "elements" gives the bare class names in the order of the
// page, "cards" the contents of the cards. The hero is read through its own accessors and gets an
// object of its own.
QJsonValue describeOverview(OverviewTab *overview)
{
    QJsonArray elements;
    QString section;
    for (QWidget *element : overview->elements()) {
        elements.append(className(element));
        // Each section header overwrites the one before, so "section" ends up with the title and
        // role of the last header on the page, and stays empty without one.
        if (auto *header = qobject_cast<SectionHeader *>(element))
            section = header->title() + QStringLiteral(" · ") + header->role();
    }
    HeroSection *hero = overview->hero();
    QJsonArray stats;
    for (HeroStat *stat : hero->stats())
        stats.append(QJsonArray{stat->label(), stat->value()});
    QJsonArray buttons;
    for (HeroButton *button : hero->buttons())
        buttons.append(button->text());
    return QJsonObject{{QStringLiteral("elements"), elements},
                       {QStringLiteral("section"), section},
                       {QStringLiteral("cards"), probe::ui::cardsOf(*overview)},
                       {QStringLiteral("hero"), QJsonObject{{QStringLiteral("caption"), hero->caption()},
                                                            {QStringLiteral("action"), hero->actionLine()},
                                                            {QStringLiteral("why"), hero->reasonLine()},
                                                            {QStringLiteral("chip"), hero->chipText()},
                                                            {QStringLiteral("stats"), stats},
                                                            {QStringLiteral("buttons"), buttons},
                                                            {QStringLiteral("colour"), hero->cardColor().name()}}}};
}

QJsonValue describeWindow()
{
    QWidget *window = ReEntryWindow::window();
    if (!window || !window->isVisible())
        return QJsonValue::Null;
    QJsonObject out{{QStringLiteral("title"), window->windowTitle()},
                    {QStringLiteral("size"), QJsonArray{window->width(), window->height()}}};
    ReEntryRootView *root = ReEntryWindow::root();
    DashboardView *view = root ? root->dashboard() : nullptr;
    const QJsonValue null(QJsonValue::Null);
    // Without a dashboard the root shows a placeholder at most. The keys that belong to a
    // dashboard are then written as null, so a reader of the dump finds them in both cases.
    if (!view) {
        EmptyTabState *placeholder = root ? root->placeholder() : nullptr;
        out.insert(QStringLiteral("placeholder"),
                   placeholder ? QJsonValue(QJsonObject{{QStringLiteral("title"), placeholder->title()},
                                                        {QStringLiteral("symbol"), placeholder->icon()},
                                                        {QStringLiteral("description"), placeholder->subtitle()}})
                               : null);
        for (const char *key : {"recommendation", "tint", "readme", "header", "tabs", "noReport", "overview"})
            out.insert(QString::fromLatin1(key), null);
        return out;
    }
    out.insert(QStringLiteral("placeholder"), null);
    out.insert(QStringLiteral("recommendation"), CockpitModel::recommendationName(view->recommendation()));
    out.insert(QStringLiteral("tint"), orNull(CockpitModel::tintName(view->tint())));
    // "loaded" and "text" are kept apart because a null text alone is ambiguous: with "loaded"
    // false the README has yet to arrive, with "loaded" true there is none to show.
    out.insert(QStringLiteral("readme"), QJsonObject{{QStringLiteral("loaded"), view->readmeLoaded()},
                                                     {QStringLiteral("text"), view->readme()
                                                                                  ? QJsonValue(*view->readme())
                                                                                  : null}});
    out.insert(QStringLiteral("header"), describeHeader(view->header()));
    if (view->showsTabs()) {
        QJsonArray labels;
        for (QAbstractButton *button : view->tabButtons())
            labels.append(button->text());
        out.insert(QStringLiteral("tabs"), QJsonObject{{QStringLiteral("labels"), labels},
                                                       {QStringLiteral("selected"), CockpitModel::label(view->tab())}});
    } else {
        out.insert(QStringLiteral("tabs"), null);
    }
    // While an analysis runs, "text" is null and "spinner" true. The button is tested with
    // isHidden(), which reports the button's own state and not that of the widgets around it.
    if (NoReportState *placeholder = view->noReport()) {
        QPushButton *button = placeholder->button();
        out.insert(QStringLiteral("noReport"),
                   QJsonObject{{QStringLiteral("title"), placeholder->title()},
                               {QStringLiteral("text"), placeholder->isAnalyzing() ? null : QJsonValue(placeholder->text())},
                               {QStringLiteral("button"), button->isHidden()
                                                              ? null
                                                              : QJsonValue(QJsonObject{{QStringLiteral("text"), button->text()},
                                                                                       {QStringLiteral("enabled"), button->isEnabled()}})},
                               {QStringLiteral("spinner"), placeholder->isAnalyzing()}});
    } else {
        out.insert(QStringLiteral("noReport"), null);
    }
    // A page is described once: the overview under "overview" with "page" null, another tab under
    // "page" with "overview" null. Without a page both are null.
    auto *overview = qobject_cast<OverviewTab *>(view->page());
    out.insert(QStringLiteral("overview"), overview ? describeOverview(overview) : null);
    CockpitPage *page = view->page();
    out.insert(QStringLiteral("page"), page && !overview ? QJsonValue(probe::ui::pageElements(*page)) : null);
    return out;
}

// The shared store object, with the projects' retired and favourite marks.
QJsonValue describeStore(TolvarStore &store)
{
    QJsonObject out = probe::ui::storeSection(store);
    QJsonArray projects;
    for (const TolvarStore::FolderCache &folder : store.cachedFolders()) {
        const std::optional<TolvarData> &data = folder.data;
        // A project without data counts as not retired, just like one whose data leaves the mark
        // open; a missing favourite is null.
        projects.append(QJsonObject{
            {QStringLiteral("name"), folder.displayName},
            {QStringLiteral("retired"), data && data->retired.value_or(false)},
            {QStringLiteral("favorite"), data && data->favorite ? QJsonValue(*data->favorite) : QJsonValue(QJsonValue::Null)}});
    }
    out.insert(QStringLiteral("projects"), projects);
    return out;
}

// Runs the options strictly in order against the live window, then returns the widget to be
// pictured. Null means failure, and the options after the failing one do not run. After each
// option the store is settled and the page awaited, so the next one meets a finished view. An
// option that lacks its value matches no branch and ends up as an unknown option.
std::unique_ptr<QWidget> cockpit(TolvarStore &store)
{
    // Both calls come before the first option, because that option may already open another window
    // or ask a question.
    probe::ui::recordWindowOpeners();
    probe::ui::answerConfirmations();
    const QStringList &options = probe::viewOptions();
    // The project that `--running` and `--progress` act on. `--open` sets it and `--open none`
    // clears it; `--close` leaves it alone, so marks can still be set for a project whose window
    // is closed.
    std::optional<QUuid> last;
    bool full = false;
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString &option = options.at(i);
        const bool hasValue = i + 1 < options.size();
        if (option == QLatin1String("--open") && hasValue) {
            const QString word = options.at(++i);
            last = word == QLatin1String("none") ? std::nullopt : projectNamed(store, word);
            ReEntryWindow::show(store, last);
        } else if (option == QLatin1String("--close")) {
            if (QWidget *window = ReEntryWindow::window())
                window->close();
        } else if (option == QLatin1String("--tab") && hasValue) {
            const std::optional<CockpitModel::DetailTab> tab = CockpitModel::tabFromLabel(options.at(++i));
            // The label alone is not enough: a known tab cannot be clicked while the dashboard
            // shows no tabs. After the `++i` above, options.at(i) is the label, which the message
            // names.
            if (!tab || !dashboard() || !dashboard()->showsTabs()) {
                probe::ui::setFailure(QStringLiteral("no such tab: ") + options.at(i));
                return nullptr;
            }
            // The tab is clicked and not set, so the window's own handling of a click runs. The
            // button is found by the tab's index in allTabs(), which relies on tabButtons() having
            // the same order.
            probe::ui::mouseClick(*dashboard()->tabButtons().at(CockpitModel::allTabs().indexOf(*tab)));
        } else if (option == QLatin1String("--running") && hasValue) {
            const QHash<QString, TolvarStore::RunningMark> marks{
                {QStringLiteral("deep"), TolvarStore::RunningMark::Deep},
                {QStringLiteral("full"), TolvarStore::RunningMark::Full},
                {QStringLiteral("potential"), TolvarStore::RunningMark::Potential},
                {QStringLiteral("implementation"), TolvarStore::RunningMark::Implementation},
                {QStringLiteral("marketing"), TolvarStore::RunningMark::Marketing},
                {QStringLiteral("setup"), TolvarStore::RunningMark::SetupCheck},
                {QStringLiteral("demand"), TolvarStore::RunningMark::Demand}};
            // "deep,full" sets two marks. The names are checked one at a time, so with "deep,foo"
            // the first mark is already set when the second fails the run.
            for (const QString &set : options.at(++i).split(QLatin1Char(','))) {
                if (!last || !marks.contains(set)) {
                    probe::ui::setFailure(QStringLiteral("cannot mark running: ") + set);
                    return nullptr;
                }
                store.markRunningForViews(marks.value(set), *last);
            }
        } else if (option == QLatin1String("--progress") && hasValue) {
            if (!last) {
                probe::ui::setFailure(QStringLiteral("--progress needs an open project"));
                return nullptr;
            }
            store.setAcpProgressForViews(*last, options.at(++i));
        } else if (option == QLatin1String("--full")) {
            // Only noted here and applied after the loop, so its place among the options does not
            // matter and the size is taken from the final page.
            full = true;
        } else if (option == QLatin1String("--click") && hasValue) {
            // The previous turn ended with waitForWholePage(), whose event loop may have started
            // more work, so the store is settled again before the press.
            probe::ui::settle(store);
            const QString what = options.at(++i);
            if (!click(what)) {
                // The cards' own controls, by object name.
                QWidget *window = ReEntryWindow::window();
                if (!window || !probe::ui::click(*window, what)) {
                    probe::ui::setFailure(QStringLiteral("not clickable: ") + what);
                    return nullptr;
                }
            }
        } else if (option == QLatin1String("--key") && hasValue) {
            probe::ui::settle(store);
            QWidget *window = ReEntryWindow::window();
            if (!window || !probe::ui::keys(*window, options.at(++i)))
                return nullptr;
        } else if (option == QLatin1String("--type") && hasValue) {
            QWidget *window = ReEntryWindow::window();
            // Tells the two forms apart by looking, not by syntax: only if two more words follow
            // and the first names a visible line edit is it `--type NAME TEXT`. Otherwise a single
            // word is taken as text for the next question, and the word after it is read as an
            // option.
            auto *field = window && i + 2 < options.size() ? window->findChild<QLineEdit *>(options.at(i + 1)) : nullptr;
            if (field && field->isVisibleTo(window)) {
                // As typed: the old text selected and replaced.
                field->setFocus();
                // insert() replaces the selection, so nothing of the old text is left. setText()
                // would not do as a substitute, since QLineEdit does not emit textEdited() for it.
                field->selectAll();
                field->insert(options.at(i + 2));
                // Skips the name and the text; the loop's own step then moves on to the next
                // option. With `--type` at 4, the name is at 5, the text at 6 and the next option
                // at 7.
                i += 2;
            } else {
                probe::ui::typeNext(options.at(++i));
            }
        } else if (option == QLatin1String("--enter") && hasValue) {
            probe::ui::settle(store);
            QWidget *window = ReEntryWindow::window();
            auto *field = window ? window->findChild<QLineEdit *>(options.at(++i)) : nullptr;
            if (!field || !field->isVisibleTo(window) || !field->isEnabled()) {
                probe::ui::setFailure(QStringLiteral("no field to press Return in: ") + options.at(i));
                return nullptr;
            }
            // The events go straight to the field, so it need not have the focus. sendEvent()
            // returns only after delivery, which is why they can live on the stack.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(field, &press);
            QApplication::sendEvent(field, &release);
        } else if (option == QLatin1String("--answer") && hasValue) {
            // Holds for questions asked from here on, so it has to stand before the click that
            // raises the question.
            const QString how = options.at(++i);
            if (how != QLatin1String("accept") && how != QLatin1String("cancel")) {
                probe::ui::setFailure(QStringLiteral("unknown answer: ") + how);
                return nullptr;
            }
            probe::ui::setAnswer(how == QLatin1String("accept"));
        } else {
            probe::ui::setFailure(QStringLiteral("unknown option: ") + option);
            return nullptr;
        }
        probe::ui::settle(store);
        waitForWholePage();
    }
    // The picture is of the cockpit window itself (the probe ends with it);
    // without one a stand-in lets the dump say so.
    QWidget *window = ReEntryWindow::window();
    if (window) {
        // The checks come first and the settling second, so that whatever the end of a check sets
        // off is done before the picture. This also happens for a window that has been closed.
        probe::ui::waitForLandingChecks(*window);
        probe::ui::settle(store);
    }
    if (window && window->isVisible()) {
        DashboardView *view = dashboard();
        if (full && view && view->page()) {
            // Taller by what the scroll area hides of the page.
            QWidget *page = view->page();
            // The page's parent is the visible part of the scroll area. If the page needs 1400 at
            // its width and 900 are visible, 500 are hidden and a window 1000 tall becomes 1500. A
            // page that fits gives zero or less, and the window keeps its size; it is never made
            // smaller.
            const int hidden = page->heightForWidth(page->width()) - page->parentWidget()->height();
            if (hidden > 0)
                window->resize(window->width(), window->height() + hidden);
            probe::ui::settle(store);
        }
        // Ownership passes to the caller: the window is deleted with the returned pointer, so
        // nothing may use it afterwards.
        return std::unique_ptr<QWidget>(window);
    }
    return std::make_unique<QWidget>();
}

QJsonValue describe(QWidget &)
{
    QJsonObject out{{QStringLiteral("built"), ReEntryWindow::windowsBuilt()},
                    {QStringLiteral("window"), describeWindow()},
                    {QStringLiteral("store"), probe::ui::attachedStore() ? describeStore(*probe::ui::attachedStore())
                                                                          : QJsonValue(QJsonValue::Null)}};
    return out;
}

// These two constants are used nowhere else by name; constructing them ties "cockpit" to the
// function that builds the widget and the one that describes it. Both need the same name to serve
// `ui shot` and `ui dump` alike.
const probe::ShotKind cockpitShot("cockpit", [](TolvarStore &store) { return cockpit(store); });
const probe::DumpKind cockpitDump("cockpit", [](QWidget &widget) { return describe(widget); });

} // namespace
