#include "ProbeUiDrive.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QCheckBox>
#include <QKeySequence>
#include <QMenu>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <algorithm>

#include "Models/Dates.h"
#include "Services/Core/Clipboard.h"
#include "Services/Core/UrlOpener.h"
#include "Services/Store/CockpitHooks.h"
#include "Services/Store/ScanProgressHooks.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Kit/Confirmations.h"
#include "Views/Shell/WindowOpeners.h"

namespace probe::ui {

namespace {

using namespace tolvar;

struct Recorded {
    TolvarStore *store = nullptr;
    QStringList status;
    QJsonArray windows;
    std::optional<QString> failure;
    bool accept = false;
    std::optional<QString> typed;
};

Recorded &recorded()
{
    static Recorded state;
    return state;
}

std::optional<QDateTime> readTime(const QString &text)
{
    if (std::optional<QDateTime> zoned = Dates::parseIso(text))
        return zoned;
    const QDateTime local = QDateTime::fromString(text, Qt::ISODate);
    if (!local.isValid())
        return std::nullopt;
    return local;
}

void processQueued()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Widgets in reading order: top to bottom, then left to right.
bool readsBefore(const QWidget *a, const QWidget *b)
{
    const QPoint pa = a->mapToGlobal(QPoint(0, 0));
    const QPoint pb = b->mapToGlobal(QPoint(0, 0));
    if (pa.y() != pb.y())
        return pa.y() < pb.y();
    return pa.x() < pb.x();
}

bool shownIn(const QWidget *widget)
{
    for (const QWidget *up = widget; up; up = up->parentWidget()) {
        if (up->isHidden())
            return false;
        if (up->isWindow())
            break;
    }
    return widget->window()->isVisible();
}

// An entry of a menu is reachable only when the button that opens the
// menu is shown and enabled.
bool reachable(const QAction *action)
{
    for (const QObject *owner : action->associatedObjects()) {
        const auto *menu = qobject_cast<const QMenu *>(owner);
        if (!menu)
            continue;
        const QWidget *button = menu->parentWidget();
        if (button && !menu->isVisible() && (!button->isEnabled() || !shownIn(button)))
            return false;
    }
    return true;
}

} // namespace

bool takeNow(QStringList &options, std::optional<QDateTime> &now)
{
    const qsizetype at = options.indexOf(QStringLiteral("--now"));
    if (at < 0)
        return true;
    if (at + 1 >= options.size())
        return false;
    now = readTime(options.at(at + 1));
    options.remove(at, 2);
    return now.has_value();
}

void attach(TolvarStore &store)
{
    recorded().store = &store;
    QObject::connect(&store, &TolvarStore::statusMessageChanged, &store,
                     [&store]() { recorded().status.append(store.statusMessage()); });
}

TolvarStore *attachedStore()
{
    return recorded().store;
}

void recordWindowOpeners()
{
    using WindowOpeners::Window;
    for (const Window window : {Window::ProjectList, Window::ReEntry, Window::Settings, Window::PortfolioKnowledge,
                                Window::Resonance, Window::Finds, Window::Feedback, Window::TesterInbox}) {
        WindowOpeners::set(window, [window](std::optional<QUuid> id) {
            recorded().windows.append(QJsonArray{
                WindowOpeners::name(window),
                id ? QJsonValue(id->toString(QUuid::WithoutBraces).toUpper()) : QJsonValue(QJsonValue::Null)});
        });
    }
}

void settle(TolvarStore &store)
{
    processQueued();
    while (!store.isIdle()) {
        QEventLoop loop;
        QObject::connect(&store, &TolvarStore::idle, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        processQueued();
    }
    processQueued();
}

namespace {

// Where a click lands: the middle of the part that takes it (a check box's
// box and label, not the empty rest of its row), else of the whole control.
QPoint clickPoint(QAbstractButton &button)
{
    const bool check = qobject_cast<QCheckBox *>(&button);
    const bool radio = qobject_cast<QRadioButton *>(&button);
    if (!check && !radio)
        return button.rect().center();
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    const QRect area = button.style()->subElementRect(
        check ? QStyle::SE_CheckBoxClickRect : QStyle::SE_RadioButtonClickRect, &option, &button);
    return area.isValid() ? area.center() : button.rect().center();
}

} // namespace

void mouseClick(QAbstractButton &button)
{
    QWidget *window = button.window();
    if (!window->isVisible())
        window->show();
    if (window->windowType() != Qt::Popup && QApplication::activeWindow() != window)
        QApplication::setActiveWindow(window);
    for (QWidget *up = button.parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(up))
            area->ensureWidgetVisible(&button);
    }
    // A press on a button whose menu pops up at once would wait in the
    // menu's own loop: such a button is clicked without its menu, and its
    // entries are pressed by name.
    auto *tool = qobject_cast<QToolButton *>(&button);
    if (tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup) {
        button.click();
        return;
    }
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, clickPoint(button));
}

namespace {

// Where the desktop delivers a key: to a widget that grabs the keyboard,
// else to an open popup (a menu holds the keyboard while it is open, the
// panel as the tray's popup too) and its focused child, else to the control
// with the focus in `window`, else to the window itself.
QWidget *keyTarget(QWidget *window)
{
    if (QWidget *grabber = QWidget::keyboardGrabber())
        return grabber;
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    QWidget *focused = QApplication::focusWidget();
    return focused && focused->window() == window ? focused : window;
}

} // namespace

bool keys(QWidget &root, const QString &sequences)
{
    QWidget *window = root.window();
    if (!window->isVisible())
        window->show();
    if (window->windowType() != Qt::Popup && QApplication::activeWindow() != window)
        QApplication::setActiveWindow(window);
    QList<QKeyCombination> presses;
    for (const QString &word : sequences.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QKeySequence sequence(word, QKeySequence::PortableText);
        if (sequence.isEmpty()) {
            setFailure(QStringLiteral("unknown key: ") + word);
            return false;
        }
        for (int i = 0; i < sequence.count(); ++i)
            presses.append(sequence[i]);
    }

    // The keys go out from the event loop, one by one. A key that opens a
    // menu in the menu's own loop (a tool button's menu) returns only when
    // the menu closes: the next key then goes out from inside that loop, to
    // the menu, as the user's next key would.
    QEventLoop loop;
    QTimer next;
    next.setSingleShot(true);
    next.setInterval(0);
    qsizetype sent = 0;
    int waiting = 0; // keys whose press still runs a menu's loop
    bool leftOpen = false;
    QObject::connect(&next, &QTimer::timeout, &loop, [&]() {
        if (sent == presses.size()) {
            if (waiting > 0) {
                // A menu that runs its own loop cannot stay open past the
                // keys: it is closed, so the caller goes on, and said so.
                leftOpen = true;
                while (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
                    menu->close();
            }
            loop.quit();
            return;
        }
        const QKeyCombination key = presses.at(sent++);
        // Due at once should this key open a menu in its own loop.
        next.start();
        ++waiting;
        QTest::keyClick(keyTarget(window), key.key(), key.keyboardModifiers());
        --waiting;
        if (next.isActive()) {
            // It returned: let its work end before the next key.
            next.stop();
            if (TolvarStore *store = attachedStore())
                settle(*store);
            else
                processQueued();
            next.start();
        }
    });
    next.start();
    loop.exec();
    if (leftOpen) {
        setFailure(QStringLiteral("a menu is still open after the keys: ") + sequences);
        return false;
    }
    if (TolvarStore *store = attachedStore())
        settle(*store);
    return true;
}

bool click(QWidget &root, const QString &spec, const ExtraClicker &extra)
{
    QString name = spec;
    int nth = 1;
    if (const qsizetype hash = spec.lastIndexOf(QLatin1Char('#')); hash > 0) {
        bool ok = false;
        nth = spec.mid(hash + 1).toInt(&ok);
        if (!ok || nth < 1) {
            setFailure(QStringLiteral("not clickable: ") + spec);
            return false;
        }
        name = spec.left(hash);
    }
    if (TolvarStore *store = attachedStore())
        settle(*store);

    // The window and its popups (menus, the legend).
    QList<QWidget *> roots{&root};
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top != &root && top->isVisible() && top->windowType() == Qt::Popup)
            roots.append(top);
    }
    QList<QAbstractButton *> buttons;
    for (QWidget *inside : roots) {
        if (inside->objectName() == name)
            if (auto *self = qobject_cast<QAbstractButton *>(inside))
                buttons.append(self);
        for (QAbstractButton *button : inside->findChildren<QAbstractButton *>(name)) {
            if (button->isEnabled() && shownIn(button))
                buttons.append(button);
        }
    }
    std::stable_sort(buttons.begin(), buttons.end(), readsBefore);
    if (nth <= buttons.size()) {
        mouseClick(*buttons.at(nth - 1));
        return true;
    }
    int left = nth - int(buttons.size());
    // Menu entries, wherever their menu hangs.
    for (QAction *action : root.findChildren<QAction *>(name)) {
        if (!action->isEnabled() || !action->isVisible() || !reachable(action))
            continue;
        if (--left == 0) {
            action->trigger();
            return true;
        }
    }
    if (extra && extra(name, left)) {
        return true;
    }
    setFailure(QStringLiteral("not clickable: ") + spec);
    return false;
}

void answerConfirmations()
{
    Confirmations::setAnswerer([](const Confirmations::Question &) {
        Confirmations::Answer answer;
        answer.button = recorded().accept ? 0 : -1;
        answer.text = recorded().typed.value_or(QString());
        recorded().typed.reset();
        return answer;
    });
}

void setAnswer(bool accept)
{
    recorded().accept = accept;
}

void typeNext(const QString &text)
{
    recorded().typed = text;
}

void setFailure(const QString &text)
{
    recorded().failure = text;
}

std::optional<QString> failureText()
{
    return recorded().failure;
}

QJsonObject storeSection(TolvarStore &store)
{
    const StoreEnvironment &env = store.environment();
    QJsonArray copied;
    if (const auto *clipboard = dynamic_cast<const RecordingClipboard *>(env.clipboard.get()))
        copied = QJsonArray::fromStringList(clipboard->written());
    QJsonArray opened;
    if (const auto *opener = dynamic_cast<const RecordingUrlOpener *>(env.urlOpener.get())) {
        for (const QUrl &url : opener->opened())
            opened.append(url.toString());
    }
    QJsonArray cockpit;
    if (const auto *hooks = dynamic_cast<const RecordingCockpitHooks *>(env.cockpit.get())) {
        for (const auto &call : hooks->calls()) {
            QJsonArray words{call.what};
            for (const QString &word : {call.first, call.second, call.third}) {
                if (!word.isEmpty())
                    words.append(word);
            }
            cockpit.append(words);
        }
    }
    int progress = 0;
    if (const auto *hooks = dynamic_cast<const RecordingScanProgressHooks *>(env.scanProgress.get()))
        progress = hooks->shows();
    QStringList selected;
    for (const auto &project : store.discoveredProjects()) {
        if (store.selectedProjectIds().contains(project.id))
            selected.append(project.name);
    }
    selected.sort();
    QJsonArray asked;
    for (const Confirmations::Question &question : Confirmations::asked()) {
        asked.append(QJsonObject{{QStringLiteral("title"), question.title},
                                 {QStringLiteral("message"), question.message},
                                 {QStringLiteral("buttons"), QJsonArray::fromStringList(question.buttons)},
                                 {QStringLiteral("placeholder"), question.placeholder
                                                                     ? QJsonValue(*question.placeholder)
                                                                     : QJsonValue(QJsonValue::Null)}});
    }
    return QJsonObject{{QStringLiteral("asked"), asked},{QStringLiteral("status"), QJsonArray::fromStringList(recorded().status)},
                       {QStringLiteral("clipboard"), copied},
                       {QStringLiteral("opened"), opened},
                       {QStringLiteral("cockpit"), cockpit},
                       {QStringLiteral("windows"), recorded().windows},
                       {QStringLiteral("progress"), progress},
                       {QStringLiteral("selected"), QJsonArray::fromStringList(selected)}};
}

} // namespace probe::ui
