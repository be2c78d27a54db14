/*
 * Plays a scripted session on one kit screen and reports what it shows. The words after the view
 * name are parsed into a setup and a list of steps; then the kit is started if asked for, the
 * kind's builder makes the screen, and the steps run in order. One static driver holds the setup,
 * callbacks and snapshots, and the dump reads its state from there, so it depends on the shot
 * having run first in the same process. A step that can't be done sets a failure text and ends the
 * run without a widget.
 */
#include "ProbeUiKitViews.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "Core/BlockingWait.h"
#include "Probe.h"
#include "ProbeKitClient.h"
#include "ProbeUiDrive.h"
#include "Core/SnapshotProvider.h"
#include "Delivery/Transport.h"
#include "UI/VNKSheet.h"
#include "UI/VNKSymbols.h"
#include "Client/VantelKit.h"

namespace probe::kitviews {

// Keeps the writes that run() makes to the driver's members in one place, while the screen
// builders read the setup through Driver::setup().
struct DriverAccess {
    static Setup &setup(Driver &d) { return d.m_setup; }
    static void shown(Driver &d, QWidget *window, vnk::SheetPresenter *presenter, vnk::SheetBinding *binding, QWidget *ownView)
    {
        d.m_window = window;
        d.m_presenter = presenter;
        d.m_binding = binding;
        d.m_ownView = ownView;
    }
    static void startClock(Driver &d);
    static void snap(Driver &d)
    {
        QJsonObject moment = d.state();
        // The state lists the earlier snapshots as well. Left in, each new one would hold copies
        // of those before it, and the output would about double with each `--snap`.
        moment.remove(QStringLiteral("snaps"));
        d.m_snaps.append(moment);
    }
};

namespace {

// Stays invalid until startClock(), which elapsedMs() reads as zero.
QElapsedTimer &clock()
{
    static QElapsedTimer timer;
    return timer;
}

// Lives until the process ends, so callbacks that hold a reference to it stay valid for as long as
// the window does.
Driver &driver()
{
    static Driver d;
    return d;
}

void processQueued()
{
    // Handling one event often posts another, such as a layout request after a show, so a single
    // pass could stop halfway. Five passes are a fixed limit, each capped at 20 ms, and no promise
    // that the queue is empty.
    for (int i = 0; i < 5; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void waitMs(int ms)
{
    // Runs an event loop instead of sleeping, so timers and animations go on during the wait. The
    // last call then handles what they queued.
    QEventLoop loop;
    QTimer::singleShot(std::max(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
    processQueued();
}

// "480, 640" gives 480 by 640, as blanks around the numbers are trimmed. "480", "480,x" and
// "0,640" give nullopt.
std::optional<QSize> sizeOf(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool okW = false, okH = false;
    const int w = parts.at(0).trimmed().toInt(&okW);
    const int h = parts.at(1).trimmed().toInt(&okH);
    if (!okW || !okH || w <= 0 || h <= 0)
        return std::nullopt;
    return QSize(w, h);
}

// Empty parts are skipped, so "1,2;3,4;" gives two points. One bad pair rejects the whole text,
// and so does a text without points, which means that callers can use first() and last() freely.
std::optional<QList<QPointF>> pointsOf(const QString &text)
{
    QList<QPointF> points;
    for (const QString &pair : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList xy = pair.split(QLatin1Char(','));
        bool okX = false, okY = false;
        if (xy.size() != 2)
            return std::nullopt;
        const double x = xy.at(0).trimmed().toDouble(&okX);
        const double y = xy.at(1).trimmed().toDouble(&okY);
        if (!okX || !okY)
            return std::nullopt;
        points.append(QPointF(x, y));
    }
    if (points.isEmpty())
        return std::nullopt;
    return points;
}

// isVisibleTo() looks only at the widgets between the two and ignores whether the root itself is
// shown, hence the second test.
bool shownIn(const QWidget *widget, const QWidget *root)
{
    return widget->isVisibleTo(root) && root->isVisible();
}

// Several widgets may share a name, for example on a hidden page, so the first visible one is
// taken. The root itself is never a match, as findChildren looks only below it.
QWidget *named(QWidget *root, const QString &name)
{
    if (!root)
        return nullptr;
    for (QWidget *w : root->findChildren<QWidget *>(name))
        if (shownIn(w, root))
            return w;
    return nullptr;
}

// A plain text editor keeps its content under another property name, so it is asked directly. A
// widget without a "text" property gives an empty string, which state() skips.
QJsonValue textOf(const QWidget *w)
{
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(w))
        return edit->toPlainText();
    return w->property("text").toString();
}

// Optional keys are written only where they mean something: "checked" for checkable buttons,
// "symbol" and "accessibleName" when not empty. A widget of another type gives an empty object.
QJsonObject describe(QWidget *w)
{
    QJsonObject out;
    const QString symbol = vnk::Symbols::tagOf(w);
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        out.insert(QStringLiteral("text"), button->text());
        out.insert(QStringLiteral("enabled"), button->isEnabled());
        if (button->isCheckable())
            out.insert(QStringLiteral("checked"), button->isChecked());
        if (!symbol.isEmpty())
            out.insert(QStringLiteral("symbol"), symbol);
        if (!button->accessibleName().isEmpty())
            out.insert(QStringLiteral("accessibleName"), button->accessibleName());
    } else if (auto *field = qobject_cast<QLineEdit *>(w)) {
        out.insert(QStringLiteral("text"), field->text());
        out.insert(QStringLiteral("placeholder"), field->placeholderText());
    } else if (auto *editor = qobject_cast<QPlainTextEdit *>(w)) {
        out.insert(QStringLiteral("text"), editor->toPlainText());
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        out.insert(QStringLiteral("text"), label->text());
        if (!symbol.isEmpty())
            out.insert(QStringLiteral("symbol"), symbol);
    }
    return out;
}

// Limits the output to widgets that carry text or take input. Without it, containers with an
// object name would fill the list with empty entries.
bool isControl(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w)
           || qobject_cast<const QLabel *>(w);
}

// Whose key the screen gets: the focused widget inside the screen's
// window, else the window's own focus, else the screen itself.
QWidget *keyTarget(QWidget *window, QWidget *view)
{
    // The application has no focus widget while none of its windows is active. The window still
    // remembers which child would get the focus, so that one comes next.
    QWidget *focus = QApplication::focusWidget();
    if (focus && window && (focus == window || window->isAncestorOf(focus)))
        return focus;
    if (window && window->focusWidget())
        return window->focusWidget();
    return view ? view : window;
}

// Returns false so that a caller can set the text and give up in one statement.
bool fail(const QString &text)
{
    ui::setFailure(text);
    return false;
}

bool sendKey(const QString &name)
{
    Driver &d = driver();
    int key = 0;
    if (name == QLatin1String("Return"))
        key = Qt::Key_Return;
    else if (name == QLatin1String("Enter"))
        key = Qt::Key_Enter;
    else if (name == QLatin1String("Escape"))
        key = Qt::Key_Escape;
    else
        return fail(QStringLiteral("--key Return|Enter|Escape"));
    QWidget *target = keyTarget(d.viewWindow(), d.view());
    if (!target)
        return fail(QStringLiteral("no window for --key"));
    // Qt marks the Enter key of the number pad with the keypad modifier, and a handler may tell it
    // from Return by that. Both carry a carriage return as their text.
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    const QString text = key == Qt::Key_Escape ? QStringLiteral("\x1b") : QStringLiteral("\r");
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    // The target is looked up again because the press may have closed the sheet or moved the
    // focus. If no widget is left, the release is dropped.
    if (QWidget *still = keyTarget(d.viewWindow(), d.view())) {
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(still, &release);
    }
    return true;
}

bool typeInto(const QString &spec)
{
    // The first "=" splits the text, so "title=a=b" types "a=b" into "title". A missing name is
    // refused, while "title=" is valid and empties the field.
    const qsizetype eq = spec.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return fail(QStringLiteral("--type NAME=TEXT"));
    const QString name = spec.left(eq);
    const QString text = spec.mid(eq + 1);
    QWidget *w = named(driver().viewWindow(), name);
    if (auto *field = qobject_cast<QLineEdit *>(w)) {
        field->setFocus(Qt::OtherFocusReason);
        // Selecting the old text first makes the insertion replace it instead of adding to it.
        field->selectAll();
        field->insert(text);
        return true;
    }
    if (auto *editor = qobject_cast<QPlainTextEdit *>(w)) {
        editor->setFocus(Qt::OtherFocusReason);
        editor->selectAll();
        editor->insertPlainText(text);
        return true;
    }
    return fail(QStringLiteral("not typeable: ") + name);
}

bool drag(const QString &name, const QString &pointsText)
{
    QWidget *w = named(driver().viewWindow(), name);
    if (!w)
        return fail(QStringLiteral("not draggable: ") + name);
    const std::optional<QList<QPointF>> points = pointsOf(pointsText);
    if (!points)
        return fail(QStringLiteral("--drag NAME X,Y;X,Y;…"));
    auto send = [w](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        // The points are in the widget's own coordinates, mapped anew for each event. If the
        // widget moves during the drag, the same point lands elsewhere on the screen.
        QMouseEvent event(type, at, w->mapTo(w->window(), at), w->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    };
    send(QEvent::MouseButtonPress, points->first(), Qt::LeftButton, Qt::LeftButton);
    for (qsizetype i = 1; i < points->size(); ++i) {
        send(QEvent::MouseMove, points->at(i), Qt::NoButton, Qt::LeftButton);
        // Lets the widget react and repaint between two moves, as it would under a real pointer.
        processQueued();
    }
    send(QEvent::MouseButtonRelease, points->last(), Qt::LeftButton, Qt::NoButton);
    return true;
}

// One action; false with the failure text set when it cannot be done.
bool act(const QString &option, const QString &value)
{
    Driver &d = driver();
    // The kind's own action is asked first and may claim an option the general code also knows.
    // Only nullopt goes on to the cases below; a false ends the step as failed.
    if (d.action)
        if (const std::optional<bool> done = d.action(option, value))
            return *done;
    if (option == QLatin1String("--click")) {
        QWidget *window = d.viewWindow();
        if (!window)
            return fail(QStringLiteral("not clickable: ") + value);
        return ui::click(*window, value);
    }
    if (option == QLatin1String("--type"))
        return typeInto(value);
    if (option == QLatin1String("--key"))
        return sendKey(value);
    if (option == QLatin1String("--drag")) {
        // parse() joined name and points with a blank, so the first blank separates them again. A
        // blank further on belongs to the points.
        const qsizetype space = value.indexOf(QLatin1Char(' '));
        return space > 0 ? drag(value.left(space), value.mid(space + 1)) : fail(QStringLiteral("--drag NAME X,Y;X,Y;…"));
    }
    if (option == QLatin1String("--resize")) {
        const std::optional<QSize> size = sizeOf(value);
        if (!size)
            return fail(QStringLiteral("--resize W,H"));
        // Without a window, the resize does nothing and still counts as done.
        if (QWidget *window = d.viewWindow())
            window->resize(*size);
        return true;
    }
    if (option == QLatin1String("--wait")) {
        bool ok = false;
        const int ms = value.toInt(&ok);
        if (!ok || ms < 0)
            return fail(QStringLiteral("--wait MS"));
        waitMs(ms);
        return true;
    }
    return fail(QStringLiteral("unknown option ") + option);
}

// One action as it will be played. Flags such as `--snap` have an empty value, and the two words
// of `--drag` are joined into one.
struct Step {
    QString option;
    QString value;
};

// Splits the words into set-up options and actions; false on bad words.
bool parse(const QStringList &words, Setup &setup, QList<Step> &steps)
{
    // These actions keep their value unread until the step runs, so a bad `--wait` only fails at
    // its turn, after the steps before it have been played. `--size`, by contrast, is checked
    // while parsing.
    const QStringList withValue{QStringLiteral("--click"), QStringLiteral("--type"), QStringLiteral("--key"),
                                QStringLiteral("--resize"), QStringLiteral("--wait")};
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &w = words.at(i);
        auto next = [&](QString &out) {
            if (i + 1 >= words.size())
                return fail(w + QStringLiteral(" needs a value"));
            // Moves the loop's own index on, so the value isn't read as an option in the next
            // round.
            out = words.at(++i);
            return true;
        };
        QString value;
        if (w == QLatin1String("--session")) {
            // Takes effect only together with `--kit`, since the session is started in startKit().
            setup.session = true;
        } else if (w == QLatin1String("--close") || w == QLatin1String("--snap") || w == QLatin1String("--reshow")
                   || w == QLatin1String("--destroy")) {
            steps.append({w, QString()});
        } else if (w == QLatin1String("--drag")) {
            // Needs two more words after the option. "--drag canvas 1,1;5,5" is stored as "canvas
            // 1,1;5,5", and the index then skips both.
            if (i + 2 >= words.size())
                return fail(QStringLiteral("--drag NAME X,Y;X,Y;…"));
            steps.append({w, words.at(i + 1) + QLatin1Char(' ') + words.at(i + 2)});
            i += 2;
        } else if (withValue.contains(w)) {
            if (!next(value))
                return false;
            steps.append({w, value});
        } else if (w == QLatin1String("--kit")) {
            if (!next(value))
                return false;
            setup.kitUrl = value;
        } else if (w == QLatin1String("--config")) {
            if (!next(value))
                return false;
            setup.config = value;
        } else if (w == QLatin1String("--png")) {
            if (!next(value))
                return false;
            setup.png = value;
        } else if (w == QLatin1String("--out")) {
            if (!next(value))
                return false;
            setup.out = value;
        } else if (w == QLatin1String("--recorder")) {
            if (!next(value))
                return false;
            setup.recorder = value;
        } else if (w == QLatin1String("--size")) {
            if (!next(value))
                return false;
            setup.size = sizeOf(value);
            if (!setup.size)
                return fail(QStringLiteral("--size W,H"));
        } else {
            return fail(QStringLiteral("unknown option ") + w);
        }
    }
    return true;
}

// Needs `kitUrl` to be set, which run() checks before the call.
bool startKit(const Setup &setup)
{
    QStringList words{QStringLiteral("--server"), *setup.kitUrl};
    if (setup.config)
        words << QStringLiteral("--config") << *setup.config;
    QString problem;
    const std::optional<vnk::VantelKitConfig> config = probe::kit::configFrom(words, &problem);
    if (!config)
        return fail(problem);
    try {
        // Each wait blocks until its step is done: the bootstrap follows the initialization, and
        // the session follows the bootstrap. The screen is built only afterwards and so meets a
        // kit that is ready. An exception from one of them becomes the failure text.
        auto kit = vnk::blockingWait(vnk::VantelKit::initialize(*config, std::make_shared<vnk::URLSessionTransport>(),
                                                                std::make_shared<vnk::DefaultSnapshotProvider>()));
        vnk::blockingWait(kit->awaitBootstrap());
        if (setup.session)
            vnk::blockingWait(kit->startSession());
    } catch (const std::exception &e) {
        return fail(QStringLiteral("kit: ") + QString::fromUtf8(e.what()));
    }
    return true;
}

std::unique_ptr<QWidget> run(const Build &build)
{
    Driver &d = driver();
    QList<Step> steps;
    // Bad words end the run here, before a kit is started or a window is made.
    if (!parse(viewOptions(), DriverAccess::setup(d), steps))
        return nullptr;
    if (d.setup().kitUrl && !startKit(d.setup()))
        return nullptr;
    std::optional<Built> built = build(d);
    if (!built)
        return nullptr;
    // A builder fills either the sheet's host or a window of its own, and the host wins if it is
    // there. Ownership moves to the caller through the return value, while the driver keeps plain
    // access to it.
    std::unique_ptr<QWidget> window = built->sheet.host ? std::move(built->sheet.host) : std::move(built->window);
    if (!window)
        return nullptr;
    // Has to come before the steps and the sheet's resizing, because view() and viewWindow()
    // answer from what is stored here.
    DriverAccess::shown(d, window.get(), built->sheet.presenter, built->sheet.binding, built->view);
    // `--size` means the screen itself. A window of its own is sized before it is shown; a sheet
    // is sized further down, once the host is visible and queued events have run, and the host
    // keeps its size.
    if (!built->sheet.host && d.setup().size)
        window->resize(*d.setup().size);
    window->show();
    processQueued();
    if (built->sheet.presenter && d.setup().size)
        if (QWidget *sheet = d.viewWindow())
            sheet->resize(*d.setup().size);
    processQueued();
    // Started after the first layout has settled, so the times leave out the building. A callback
    // from before this point is recorded with 0 ms.
    DriverAccess::startClock(d);
    for (const Step &step : steps) {
        if (step.option == QLatin1String("--snap")) {
            processQueued();
            DriverAccess::snap(d);
            continue;
        }
        if (step.option == QLatin1String("--close")) {
            // Once the window is gone, a further `--close` does nothing and isn't a failure.
            if (QWidget *w = d.viewWindow())
                w->close();
        } else if (step.option == QLatin1String("--reshow")) {
            // The screen itself, or its window when it is the window.
            QWidget *shown = d.view();
            if (shown && shown->isWindow())
                shown = d.viewWindow();
            if (shown) {
                shown->hide();
                processQueued();
                shown->show();
            }
        } else if (step.option == QLatin1String("--destroy")) {
            // Deletes a screen that lies inside a window and leaves that window in place for the
            // picture and the dump. A screen that is itself the window is skipped, since the
            // caller owns it.
            if (QWidget *shown = d.view(); shown && !shown->isWindow())
                delete shown;
        } else if (!act(step.option, step.value)) {
            // The first failing step ends the run, and the local owner destroys the window on the
            // way out.
            return nullptr;
        }
        // Settles the effects of this step, so the next one finds the new widgets and focus.
        processQueued();
    }
    return window;
}

} // namespace

void DriverAccess::startClock(Driver &d)
{
    clock().start();
    // A value of zero or more marks the clock as started; elapsedMs() gives 0 while it is
    // negative.
    d.m_shownAt = 0;
}

// Gives nullopt both when no `--png` was named and when its file can't be opened, so callers see
// no difference.
std::optional<QByteArray> Driver::inputBytes() const
{
    if (!m_setup.png)
        return std::nullopt;
    QFile file(*m_setup.png);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

qint64 Driver::elapsedMs() const
{
    return m_shownAt < 0 || !clock().isValid() ? 0 : clock().elapsed();
}

void Driver::record(const QString &name, const QJsonValue &arg)
{
    QJsonObject call{{QStringLiteral("name"), name}, {QStringLiteral("ms"), elapsedMs()}};
    // Only an undefined argument leaves the key out; a null one is still written as null.
    if (!arg.isUndefined())
        call.insert(QStringLiteral("arg"), arg);
    m_callbacks.append(call);
}

void Driver::recordBytes(const QString &name, const QByteArray &bytes)
{
    QJsonObject call{{QStringLiteral("name"), name}, {QStringLiteral("ms"), elapsedMs()}, {QStringLiteral("bytes"), bytes.size()}};
    // Compares the bytes with the `--png` input to show whether the screen handed them back
    // untouched. Without a readable input the key is missing rather than false.
    if (const std::optional<QByteArray> input = inputBytes())
        call.insert(QStringLiteral("unchanged"), *input == bytes);
    m_callbacks.append(call);
    if (m_setup.out) {
        QFile file(*m_setup.out);
        // Each call empties the file first, so `--out` ends up with the bytes of the last
        // callback.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }
}

Driver::Sheet Driver::makeSheetHost()
{
    Sheet sheet;
    sheet.host = std::make_unique<QWidget>();
    sheet.host->setObjectName(QStringLiteral("host"));
    sheet.host->setWindowTitle(QStringLiteral("Host"));
    sheet.host->resize(560, 440);
    // A shade darker than the sheet, so the sheet stands out in a shot.
    QPalette shade = sheet.host->palette();
    shade.setColor(QPalette::Window, shade.color(QPalette::Window).darker(112));
    sheet.host->setPalette(shade);
    sheet.host->setAutoFillBackground(true);
    // Starts as true, so the sheet is asked for from the beginning. The host is its parent and
    // deletes it, so the pointer must not be used after the host is gone.
    sheet.binding = new vnk::SheetBinding(true, sheet.host.get());
    return sheet;
}

// For a sheet the view is looked up in the dialog at each call, because the dialog comes and goes
// with the presentation. It is null while no dialog exists.
QWidget *Driver::view() const
{
    if (m_presenter)
        return m_presenter->dialog() ? m_presenter->dialog()->view() : nullptr;
    return m_ownView;
}

QWidget *Driver::viewWindow() const
{
    if (m_presenter)
        return m_presenter->dialog();
    // A hidden window counts as none, so after `--close` a click fails and the state lists no
    // controls.
    return m_window && m_window->isVisible() ? m_window.data() : nullptr;
}

// The root must be an ancestor of each widget, as mapTo() requires. The first sort goes by top
// edge, and the loop then cuts the result into rows and orders each from left to right.
QList<QWidget *> inReadingOrder(QList<QWidget *> widgets, const QWidget *root)
{
    auto top = [root](const QWidget *w) { return w->mapTo(root, QPoint(0, 0)).y(); };
    auto middle = [root](const QWidget *w) { return w->mapTo(root, QPoint(0, w->height() / 2)).y(); };
    std::stable_sort(widgets.begin(), widgets.end(), [&](const QWidget *a, const QWidget *b) { return top(a) < top(b); });
    // Widgets whose middles lie within the first one's height stand in one
    // row (a label beside taller buttons): left to right there.
    QList<QWidget *> out;
    for (qsizetype start = 0; start < widgets.size();) {
        const QWidget *first = widgets.at(start);
        const int from = top(first);
        // A widget without height still spans one pixel, so the range is never empty.
        const int to = from + std::max(1, first->height());
        qsizetype end = start + 1;
        // A button at y 4 with height 28 spans 4 to 32. A label at y 10 with height 16 has its
        // middle at 18 and joins that row; it then comes first if it lies further left, although
        // its top is lower.
        while (end < widgets.size() && middle(widgets.at(end)) < to && middle(widgets.at(end)) >= from)
            ++end;
        std::stable_sort(widgets.begin() + start, widgets.begin() + end,
                         [root](const QWidget *a, const QWidget *b) { return a->mapTo(root, QPoint(0, 0)).x() < b->mapTo(root, QPoint(0, 0)).x(); });
        for (qsizetype i = start; i < end; ++i)
            out.append(widgets.at(i));
        // The end lies at least one past the start, so the loop moves on in each round.
        start = end;
    }
    return out;
}

QJsonObject Driver::state() const
{
    QJsonObject state;
    state.insert(QStringLiteral("ms"), elapsedMs());
    // Null means that the screen isn't a sheet at all; false means a sheet whose binding has been
    // switched off.
    state.insert(QStringLiteral("presented"), m_presenter || m_binding ? QJsonValue(m_binding && m_binding->value()) : QJsonValue(QJsonValue::Null));
    QJsonArray texts;
    QJsonObject controls;
    QWidget *window = viewWindow();
    QWidget *screen = view();
    // Without a visible window or a living screen, the texts and controls stay empty, while the
    // callbacks and snapshots are still reported.
    if (window && screen) {
        QList<QWidget *> shown;
        for (QWidget *w : screen->findChildren<QWidget *>())
            if (shownIn(w, window))
                shown.append(w);
        for (QWidget *w : inReadingOrder(shown, window)) {
            const QString text = textOf(w).toString();
            if (!text.isEmpty() && isControl(w))
                texts.append(text);
            // Names that start with "qt_" belong to helper widgets inside Qt's own controls. The
            // object name is the key, so with two visible widgets of one name the later in reading
            // order replaces the earlier; their texts are both kept.
            if (!w->objectName().isEmpty() && isControl(w) && !w->objectName().startsWith(QLatin1String("qt_")))
                controls.insert(w->objectName(), describe(w));
        }
    }
    // Sheets a screen opened over its own window belong to what it shows.
    if (window && screen && !qobject_cast<vnk::SheetDialog *>(window)) {
        // Skipped when the window is a sheet itself. The texts of these sheets follow those of the
        // screen, and a control of the same name replaces the screen's entry.
        for (vnk::SheetDialog *sheet : window->findChildren<vnk::SheetDialog *>()) {
            if (!sheet->isVisible() || !sheet->view())
                continue;
            QList<QWidget *> shown;
            for (QWidget *w : sheet->view()->findChildren<QWidget *>())
                if (shownIn(w, sheet))
                    shown.append(w);
            for (QWidget *w : inReadingOrder(shown, sheet)) {
                const QString text = textOf(w).toString();
                if (!text.isEmpty() && isControl(w))
                    texts.append(text);
                if (!w->objectName().isEmpty() && isControl(w) && !w->objectName().startsWith(QLatin1String("qt_")))
                    controls.insert(w->objectName(), describe(w));
            }
        }
    }
    state.insert(QStringLiteral("texts"), texts);
    state.insert(QStringLiteral("controls"), controls);
    state.insert(QStringLiteral("callbacks"), m_callbacks);
    state.insert(QStringLiteral("snaps"), m_snaps);
    // Runs last, so a kind can add its keys or overwrite a general one. It is handed null once the
    // window is gone and has to cope with that.
    if (extra)
        extra(state, window ? screen : nullptr);
    return state;
}

Kind::Kind(const char *name, Build build)
{
    // The shot callback holds its own share of the builder, which therefore outlives this
    // constructor.
    auto shared = std::make_shared<Build>(std::move(build));
    ShotKind(name, [shared](tolvar::TolvarStore &) { return run(*shared); });
    // Ignores the widget it is given: the driver knows more than the window, such as the callbacks
    // and the sheet.
    DumpKind(name, [](QWidget &) -> QJsonValue { return driver().state(); });
}

} // namespace probe::kitviews
