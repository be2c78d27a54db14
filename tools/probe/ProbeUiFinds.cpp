// The finds window for `ui shot finds OUT.png [options]` and `ui dump finds
// [options]`, over the store of the environment with its finds loaded
// first, driven like a user would. Options and clicks act in the order
// given:
//   --query T          the search text
//   --filter LABEL     presses that filter segment
//   --clipboard T      puts T on the recording clipboard (what the user copied)
//   --click NAME[#N]   presses the N-th enabled control or menu entry NAME
//                      (capture, captureEmpty, clearSearch, copy, open,
//                      analyze, snooze, done, delete), cards top to bottom
//   --answer accept|cancel  how confirmations are answered
// (and `--now ISO`, taken by the area). Window openers are recorded.
//
// The dump is one object: "title", "size", "query", "clearSearch",
// "count", "captureTip", "filters", "filter", "empty", "placeholder",
// "cards" and "store".

#include "Probe.h"
#include "ProbeUiDrive.h"

#include <QAbstractButton>
#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "Services/Core/Async.h"
#include "Services/Core/Clipboard.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/HeroSection.h"
#include "Views/Finds/FindCard.h"
#include "Views/Finds/FindsDashboardWindow.h"
#include "Views/Finds/FindsFilter.h"
#include "Views/Finds/FindsView.h"
#include "Views/Kit/ClampedLabel.h"
#include "Views/Kit/DesignKit.h"

namespace {

using namespace tolvar;

// Finds the first descendant of that type with that object name, at any depth, or null when there
// is none. The callers here use the result without a check, so an object name changed in the finds
// views has to change here too.
template<typename T = QWidget>
T *part(QWidget &root, const char *name)
{
    return root.findChild<T *>(QString::fromLatin1(name));
}

// Both arguments are evaluated before the call, so `value` is built even when `shown` is false. A
// caller must therefore be able to build it in either state, which is why the placeholder below
// has its own null test.
QJsonValue nullable(bool shown, const QJsonValue &value)
{
    return shown ? value : QJsonValue(QJsonValue::Null);
}

// Works through the options from left to right and stops at the first one that fails, with the
// failure text set. An option with a value moves `i` on by one more: in "--query abc --click
// copy#2" the words are read at 0 and 2, the values at 1 and 3.
bool applyOptions(QWidget &window, FindsView &view, TolvarStore &store)
{
    const QStringList &options = probe::viewOptions();
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString &word = options.at(i);
        // An option that needs a value but stands last matches no branch and ends as "unknown
        // option".
        const bool hasValue = i + 1 < options.size();
        if (word == QLatin1String("--query") && hasValue) {
            auto *search = part<QLineEdit>(window, "search");
            search->setText(options.at(++i));
            // QLineEdit sends textEdited only for edits by the user, not for setText, so the
            // signal is sent by hand to make the text count as typed.
            Q_EMIT search->textEdited(search->text());
        } else if (word == QLatin1String("--filter") && hasValue) {
            const QString label = options.at(++i);
            // Checked first because the loop below does nothing when no segment carries the label,
            // and a mistyped filter would pass unnoticed.
            if (!FindsFilters::fromRawValue(label)) {
                probe::ui::setFailure(QStringLiteral("unknown filter: ") + label);
                return false;
            }
            for (QPushButton *segment : window.findChildren<QPushButton *>(QStringLiteral("filterSegment"))) {
                if (segment->text() == label)
                    segment->click();
            }
        } else if (word == QLatin1String("--clipboard") && hasValue) {
            auto *clipboard = dynamic_cast<RecordingClipboard *>(store.environment().clipboard.get());
            if (clipboard)
                clipboard->setUserText(options.at(++i));
        } else if (word == QLatin1String("--answer") && hasValue) {
            const QString how = options.at(++i);
            if (how != QLatin1String("accept") && how != QLatin1String("cancel")) {
                probe::ui::setFailure(QStringLiteral("unknown answer: ") + how);
                return false;
            }
            // The answer holds for every later confirmation until the next `--answer`, so it has
            // to come before the click that asks.
            probe::ui::setAnswer(how == QLatin1String("accept"));
        } else if (word == QLatin1String("--click") && hasValue) {
            // On false, click has already set the failure text with the full NAME#N.
            if (!probe::ui::click(window, options.at(++i)))
                return false;
        } else {
            probe::ui::setFailure(QStringLiteral("unknown option: ") + word);
            return false;
        }
        // Settling after each option lets the next one meet the finished result, such as the cards
        // left after a filter or a delete.
        probe::ui::settle(store);
    }
    view.refresh();
    return true;
}

// Builds the window in the state the options describe. A failed option returns null, and the
// half-driven window is destroyed with its unique_ptr.
std::unique_ptr<QWidget> findsWindow(TolvarStore &store)
{
    // Both recorders must be in place before the first option runs, since a click may open another
    // window or ask a confirmation.
    probe::ui::recordWindowOpeners();
    probe::ui::answerConfirmations();
    Async::runToCompletion(store.loadFinds());
    std::unique_ptr<QWidget> window = FindsDashboardWindow::makeWindow(store);
    // Shown before the options act, because click accepts only controls whose window is visible.
    window->show();
    auto *view = window->findChild<FindsView *>();
    probe::ui::settle(store);
    if (!applyOptions(*window, *view, store))
        return nullptr;
    return window;
}

// Looks for a QLabel first, then for a ClampedLabel of the same name. With neither, the result is
// an empty string, not a failure.
QString text(QWidget *root, const char *name)
{
    if (auto *label = root->findChild<QLabel *>(QString::fromLatin1(name)))
        return label->text();
    if (auto *clamped = root->findChild<ClampedLabel *>(QString::fromLatin1(name)))
        return clamped->text();
    return QString();
}

// A card hides the lines its find has not.
bool shows(QWidget *root, const char *name)
{
    // isVisibleTo asks whether the widget would show if `root` did, so only hiding at or below the
    // card counts, not the state of the window around it.
    QWidget *widget = root->findChild<QWidget *>(QString::fromLatin1(name));
    return widget && widget->isVisibleTo(root);
}

// Null means the line is hidden, even if its label still holds text; an empty string means it is
// shown but blank.
QJsonValue optionalText(QWidget *root, const char *name)
{
    return shows(root, name) ? QJsonValue(text(root, name)) : QJsonValue(QJsonValue::Null);
}

QJsonObject cardOf(FindCard &card)
{
    QJsonArray chips;
    for (GlassChip *chip : card.findChildren<GlassChip *>())
        chips.append(chip->text());
    QJsonArray menu;
    // Disabled entries are listed like enabled ones, and a separator becomes a dash, so the dump
    // keeps the menu's order and grouping.
    for (QAction *action : card.menu()->actions())
        menu.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    // The id is written in upper case without braces, the same form recordWindowOpeners uses, so a
    // recorded opening can be matched to its card.
    return QJsonObject{
        {QStringLiteral("id"), card.find().id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("symbol"), FindCard::symbol(card.find().kind)},
        {QStringLiteral("title"), text(&card, "title")},
        {QStringLiteral("due"), shows(&card, "due")},
        {QStringLiteral("summary"), optionalText(&card, "summary")},
        {QStringLiteral("whatFor"), optionalText(&card, "whatFor")},
        {QStringLiteral("chips"), chips},
        {QStringLiteral("date"), text(&card, "date")},
        {QStringLiteral("menu"), menu},
    };
}

// Reads the state from the widgets by object name and type, so it expects a window as findsWindow
// builds it.
QJsonValue describe(QWidget &window)
{
    auto *view = window.findChild<FindsView *>();
    auto *search = part<QLineEdit>(window, "search");
    auto *clear = part<QToolButton>(window, "clearSearch");
    auto *filters = part(window, "filters");
    const bool empty = view->showsEmptyState();
    QJsonArray segments;
    for (QPushButton *segment : filters->findChildren<QPushButton *>(QStringLiteral("filterSegment")))
        segments.append(segment->text());
    auto *emptyButton = part<QPushButton>(window, "captureEmpty");
    QJsonArray cards;
    if (!empty) {
        for (FindCard *card : view->cards())
            cards.append(cardOf(*card));
    }
    // The placeholder is asked for only outside the empty state. In the empty state the dump has
    // null for "filters" and "placeholder" and no cards, while "empty" is filled.
    EmptyTabState *placeholder = empty ? nullptr : view->placeholder();
    TolvarStore *store = probe::ui::attachedStore();
    return QJsonObject{
        {QStringLiteral("title"), window.windowTitle()},
        {QStringLiteral("size"), QJsonArray{window.width(), window.height()}},
        {QStringLiteral("query"), search->text()},
        {QStringLiteral("clearSearch"),
         nullable(!clear->isHidden(), QJsonObject{{QStringLiteral("tip"), clear->toolTip()},
                                                  {QStringLiteral("label"), clear->accessibleName()}})},
        {QStringLiteral("count"), view->countLabel()->text()},
        {QStringLiteral("captureTip"), part<QPushButton>(window, "capture")->toolTip()},
        {QStringLiteral("filters"), nullable(!empty, segments)},
        {QStringLiteral("filter"), FindsFilters::rawValue(view->filter())},
        {QStringLiteral("empty"),
         nullable(empty, QJsonObject{{QStringLiteral("title"), text(&window, "emptyTitle")},
                                     {QStringLiteral("description"), text(&window, "emptyDescription")},
                                     {QStringLiteral("button"), emptyButton->text()}})},
        {QStringLiteral("placeholder"),
         nullable(placeholder != nullptr,
                  placeholder ? QJsonValue(QJsonObject{{QStringLiteral("title"), placeholder->title()},
                                                       {QStringLiteral("subtitle"), placeholder->subtitle()}})
                              : QJsonValue(QJsonValue::Null))},
        {QStringLiteral("cards"), cards},
        {QStringLiteral("store"), store ? QJsonValue(probe::ui::storeSection(*store)) : QJsonValue(QJsonValue::Null)},
    };
}

const probe::ShotKind findsShot("finds", [](TolvarStore &store) { return findsWindow(store); });
const probe::DumpKind findsDump("finds", [](QWidget &window) { return describe(window); });

} // namespace
