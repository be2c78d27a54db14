// `ui shot|dump overlay|dashboard|voice|my-bugs|notifications|retests|tasks|
// session-details`: the feedback kit's floating button over a plain content
// window, the voice input in its sheet over a small host window, and the
// dashboard and the tester's lists each in a window of their own.

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

#include "ProbeUiDrive.h"
#include "ProbeUiKitViews.h"
#include "UI/VNKFloatingFeedbackButton.h"
#include "UI/VNKSheet.h"
#include "UI/VNKTesterDashboardView.h"
#include "UI/VNKTesterViews.h"
#include "UI/VNKVoiceBugInput.h"

namespace probe::kitviews {
namespace {

double rounded(double value)
{
    return std::round(value * 100.0) / 100.0;
}

QJsonArray pointJson(QPointF p)
{
    return QJsonArray{rounded(p.x()), rounded(p.y())};
}

// "NAME#N": the name and N (1 without "#").
std::optional<std::pair<QString, int>> nthOf(const QString &spec)
{
    // The last "#" splits the text, so "verify#2" gives ("verify", 2). A "#" in first place counts
    // as part of the name, and "verify#0" or "verify#x" gives nullopt.
    const qsizetype hash = spec.lastIndexOf(QLatin1Char('#'));
    if (hash <= 0)
        return std::make_pair(spec, 1);
    bool ok = false;
    const int n = spec.mid(hash + 1).toInt(&ok);
    if (!ok || n < 1)
        return std::nullopt;
    return std::make_pair(spec.left(hash), n);
}

// A screen in a window of its own, inside a plain frame so that the screen
// itself can be hidden, shown again or deleted.
Built ownWindow(QWidget *view, const QString &title, QSize size)
{
    Built built;
    built.window = std::make_unique<QWidget>();
    built.window->setObjectName(QStringLiteral("window"));
    built.window->setWindowTitle(title);
    auto *layout = new QVBoxLayout(built.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the view to the layout makes it a child of the window, which then owns it.
    // `built.view` is a plain pointer that must not be used to free it a second time.
    layout->addWidget(view);
    built.window->resize(size);
    built.view = view;
    return built;
}

// ---- the lists ----

QJsonObject rowJson(QWidget *row)
{
    // Describes one row by what a user would see. Hidden labels, empty labels and hidden buttons
    // are left out, and the rest is put in reading order, since findChildren follows the object
    // tree and not the layout.
    QJsonObject out;
    out.insert(QStringLiteral("id"), row->property("rowId").toString());
    QList<QWidget *> labels;
    for (QLabel *l : row->findChildren<QLabel *>())
        if (l->isVisibleTo(row) && !l->text().isEmpty())
            labels.append(l);
    QJsonArray texts;
    for (QWidget *w : inReadingOrder(labels, row))
        texts.append(static_cast<QLabel *>(w)->text());
    out.insert(QStringLiteral("texts"), texts);
    // The key appears just for rows that carry the property, so a missing "bold" differs from a
    // false one.
    if (row->property("bold").isValid())
        out.insert(QStringLiteral("bold"), row->property("bold").toBool());
    QList<QWidget *> pushButtons;
    for (QPushButton *b : row->findChildren<QPushButton *>())
        if (b->isVisibleTo(row))
            pushButtons.append(b);
    QJsonArray buttons;
    for (QWidget *w : inReadingOrder(pushButtons, row)) {
        auto *b = static_cast<QPushButton *>(w);
        buttons.append(QJsonObject{{QStringLiteral("name"), b->objectName()}, {QStringLiteral("text"), b->text()}, {QStringLiteral("enabled"), b->isEnabled()}});
    }
    out.insert(QStringLiteral("buttons"), buttons);
    return out;
}

// Adds the keys that fit the view's type. A null view or one of another type fails both casts and
// adds nothing, so callers needn't check first.
void listExtras(QJsonObject &state, QWidget *view)
{
    if (auto *list = qobject_cast<vnk::VNKTesterList *>(view)) {
        QJsonArray rows;
        for (QWidget *row : list->rowWidgets())
            rows.append(rowJson(row));
        state.insert(QStringLiteral("rows"), rows);
        const std::optional<QString> empty = list->emptyText();
        // Null says that the list has no empty text at present, which stays distinct from an empty
        // string.
        state.insert(QStringLiteral("empty"), empty ? QJsonValue(*empty) : QJsonValue(QJsonValue::Null));
        // Other lists get no "header" key at all; for the task panel a null means that it has no
        // header just now.
        if (qobject_cast<vnk::VNKTaskTrackingPanel *>(list)) {
            const std::optional<QString> header = list->headerText();
            state.insert(QStringLiteral("header"), header ? QJsonValue(*header) : QJsonValue(QJsonValue::Null));
        }
        return;
    }
    if (auto *details = qobject_cast<vnk::VNKSessionDetailsView *>(view)) {
        QJsonArray sections;
        for (const vnk::VNKSessionDetailsView::Section &section : details->sections()) {
            QJsonArray rows;
            for (const auto &[label, value] : section.rows)
                rows.append(QJsonArray{label, value});
            sections.append(QJsonObject{{QStringLiteral("title"), section.title}, {QStringLiteral("rows"), rows}});
        }
        state.insert(QStringLiteral("sections"), sections);
    }
}

// `--click NAME#N` on a row's button picks the N-th row, enabled or not:
// a disabled one is "not clickable".
std::optional<bool> clickRowButton(const QString &option, const QString &value, QWidget *view)
{
    // The result has three meanings: nullopt leaves the option to the general handler, false means
    // the click was refused with the failure text set, and true means it was done. Names outside
    // this list, or with a bad "#N", therefore pass on to the general click.
    static const QStringList rowButtons{QStringLiteral("verify"), QStringLiteral("reopen"), QStringLiteral("task-start"), QStringLiteral("task-done")};
    if (option != QLatin1String("--click"))
        return std::nullopt;
    const auto spec = nthOf(value);
    if (!spec || !rowButtons.contains(spec->first))
        return std::nullopt;
    auto *list = qobject_cast<vnk::VNKTesterList *>(view);
    const QList<QWidget *> rows = list ? list->rowWidgets() : QList<QWidget *>();
    // "reopen#2" looks for the button in rows.at(1). With too few rows, or with a view that is no
    // tester list, the button stays null, and the test below stops before it indexes the rows.
    QPushButton *b = spec->second <= rows.size() ? rows.at(spec->second - 1)->findChild<QPushButton *>(spec->first) : nullptr;
    if (!b || !b->isEnabled() || !b->isVisibleTo(rows.at(spec->second - 1))) {
        ui::setFailure(QStringLiteral("not clickable: ") + value);
        return false;
    }
    b->click();
    return true;
}

// Builds any of the list screens, which differ by type and title alone. `--size` wins over the
// default of 440 by 420.
template<typename View>
std::optional<Built> list(Driver &d, const QString &title)
{
    auto *view = new View;
    Built built = ownWindow(view, title, d.setup().size.value_or(QSize(440, 420)));
    d.extra = listExtras;
    // `--destroy` can delete the view while the driver still holds this action. The guarded
    // pointer then turns null, and a row click is reported as not clickable instead of reaching a
    // dead object.
    QPointer<QWidget> guard(view);
    d.action = [guard](const QString &option, const QString &value) { return clickRowButton(option, value, guard); };
    return built;
}

// ---- the dashboard ----

std::optional<Built> dashboard(Driver &d)
{
    // The close callback is only recorded and the window stays open, so the dump can show both the
    // call and the screen after it.
    auto *view = new vnk::VNKTesterDashboardView([&d] { d.record(QStringLiteral("onClose")); });
    Built built = ownWindow(view, QStringLiteral("My testing"), d.setup().size.value_or(QSize(460, 560)));
    d.extra = [](QJsonObject &state, QWidget *shown) {
        auto *dash = qobject_cast<vnk::VNKTesterDashboardView *>(shown);
        state.insert(QStringLiteral("page"), dash ? QJsonValue(dash->pageName()) : QJsonValue(QJsonValue::Null));
        // The open page's rows or sections land beside "page" in the same object, so a list reads
        // the same here as in a window of its own.
        if (dash && dash->openPage())
            listExtras(state, dash->openPage());
    };
    QPointer<vnk::VNKTesterDashboardView> guard(view);
    d.action = [guard](const QString &option, const QString &value) -> std::optional<bool> {
        // Row clicks go to the page open at that moment, which is asked for anew at each step.
        // Once the dashboard is deleted, the option passes to the general handler.
        return guard ? clickRowButton(option, value, guard->openPage()) : std::nullopt;
    };
    return built;
}

// ---- the overlay ----

QJsonArray openSheets(vnk::VNKFeedbackOverlay *overlay)
{
    // Reads the bindings and not the dialogs, so a name means that the sheet is asked for. The
    // names keep the order of the table below, and a deleted overlay gives an empty array.
    QJsonArray names;
    if (!overlay)
        return names;
    const QList<QPair<vnk::SheetBinding *, QString>> sheets{{overlay->bugReportBinding(), QStringLiteral("bug-report")},
                                                             {overlay->feedbackBinding(), QStringLiteral("feedback")},
                                                             {overlay->dashboardBinding(), QStringLiteral("dashboard")},
                                                             {overlay->sessionEndBinding(), QStringLiteral("session-end")}};
    for (const auto &[binding, name] : sheets)
        if (binding->value())
            names.append(name);
    return names;
}

// `--drag menuButton X,Y;…`: points in the button's coordinates as it lay
// at the press, so the last point minus the first is the drag.
std::optional<bool> dragButton(const QString &value, vnk::VNKFeedbackOverlay *overlay)
{
    // For "menuButton 10,10;40,25" the space is at 10, the name is what stands before it, and the
    // drag is 30 right and 15 down. Another name gives nullopt, so the general drag takes it.
    const qsizetype space = value.indexOf(QLatin1Char(' '));
    if (space <= 0 || value.left(space) != QLatin1String("menuButton") || !overlay)
        return std::nullopt;
    QList<QPointF> points;
    for (const QString &pair : value.mid(space + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList xy = pair.split(QLatin1Char(','));
        bool okX = false, okY = false;
        if (xy.size() == 2)
            points.append(QPointF(xy.at(0).trimmed().toDouble(&okX), xy.at(1).trimmed().toDouble(&okY)));
        // Both flags start false and are set only when the pair has two parts, so this one test
        // also catches "5" and "1,2,3".
        if (!okX || !okY) {
            ui::setFailure(QStringLiteral("--drag NAME X,Y;X,Y;…"));
            return false;
        }
    }
    if (points.isEmpty()) {
        ui::setFailure(QStringLiteral("--drag NAME X,Y;X,Y;…"));
        return false;
    }
    QWidget *button = overlay->mainButton();
    // Taken once, before the press, because the button may move under the pointer. Each point is
    // fixed on the screen from here and then mapped back into the button's current place: after it
    // has moved 30 right, the point 40,10 reaches it as 10,10.
    const QPointF origin = button->mapToGlobal(QPointF(0, 0));
    auto send = [button, origin](QEvent::Type type, QPointF at, Qt::MouseButton which, Qt::MouseButtons held) {
        const QPointF global = origin + at;
        QMouseEvent event(type, button->mapFromGlobal(global), button->window()->mapFromGlobal(global), global, which, held, Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    };
    // With a single point the loop below sends nothing, so press and release fall on the same
    // spot.
    send(QEvent::MouseButtonPress, points.first(), Qt::LeftButton, Qt::LeftButton);
    for (qsizetype i = 1; i < points.size(); ++i)
        send(QEvent::MouseMove, points.at(i), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, points.last(), Qt::LeftButton, Qt::NoButton);
    return true;
}

std::optional<Built> overlay(Driver &d)
{
    Built built;
    built.window = std::make_unique<QWidget>();
    QWidget *content = built.window.get();
    content->setObjectName(QStringLiteral("content"));
    content->setWindowTitle(QStringLiteral("Content"));
    content->resize(d.setup().size.value_or(QSize(560, 440)));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    auto *text = new QLabel(QStringLiteral("Inhalt der Anwendung"), content);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    // The overlay is made on the content window, so the layout and label must be in place as the
    // thing it floats over.
    vnk::VNKFeedbackOverlay *shown = vnk::vnkFeedbackOverlay(content);
    built.view = shown;
    QPointer<vnk::VNKFeedbackOverlay> guard(shown);
    // Uses the guarded overlay instead of the view it is handed, so the four keys are written in
    // each state. After the overlay is deleted, three are null and "sheets" is an empty array.
    d.extra = [guard](QJsonObject &state, QWidget *) {
        state.insert(QStringLiteral("position"), guard ? QJsonValue(pointJson(guard->position())) : QJsonValue(QJsonValue::Null));
        state.insert(QStringLiteral("button"), guard ? QJsonValue(pointJson(guard->buttonCentre())) : QJsonValue(QJsonValue::Null));
        state.insert(QStringLiteral("expanded"), guard ? QJsonValue(guard->isExpanded()) : QJsonValue(QJsonValue::Null));
        state.insert(QStringLiteral("sheets"), openSheets(guard));
    };
    // Only `--drag` on the menu button is special here; clicks and the rest go to the general
    // handler.
    d.action = [guard](const QString &option, const QString &value) -> std::optional<bool> {
        if (option == QLatin1String("--drag"))
            return dragButton(value, guard);
        return std::nullopt;
    };
    return built;
}

// ---- the voice input ----

// Records nothing: once stopped, the recording file holds the given bytes.
class FakeRecorder : public vnk::VoiceRecorder
{
public:
    FakeRecorder(QByteArray bytes, std::shared_ptr<QJsonArray> calls) : m_bytes(std::move(bytes)), m_calls(std::move(calls)) {}

    void record(const QString &filePath) override
    {
        // Notes the call and keeps the path without touching the file, which is written in stop().
        m_calls->append(QStringLiteral("record"));
        m_path = filePath;
        m_recording = true;
    }
    void stop() override
    {
        m_calls->append(QStringLiteral("stop"));
        // A stop without a running recording is still logged, but it writes nothing and emits no
        // signal.
        if (!m_recording)
            return;
        m_recording = false;
        bool ok = false;
        // There is no O_CREAT, so the file must already exist at the path given to record().
        // O_NOFOLLOW also refuses a symbolic link there. Either case leaves `ok` false, and the
        // signal below reports it.
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            // A short write counts as a failure too, since the file would then hold only part of
            // the bytes.
            ok = ::write(fd, m_bytes.constData(), size_t(m_bytes.size())) == m_bytes.size();
            ::close(fd);
        }
        // The signal comes from the event loop, after stop() has returned, so the caller isn't
        // entered again in the middle of its own call. With `this` as context, the timer is
        // dropped if the recorder is deleted first.
        QTimer::singleShot(0, this, [this, ok] { Q_EMIT stopped(ok); });
    }
    bool isRecording() const override { return m_recording; }
    // Writes where it was asked to, as Qt's recorder does for a path whose
    // suffix names the container it records in.
    QString actualLocation() const override { return m_path; }

private:
    QByteArray m_bytes;
    // Shared with the driver's state callback, so the log can still be read after the recorder is
    // gone. If the factory is asked more than once, the recorders add to the same log.
    std::shared_ptr<QJsonArray> m_calls;
    QString m_path;
    bool m_recording = false;
};

std::optional<Built> voice(Driver &d)
{
    auto calls = std::make_shared<QJsonArray>();
    const std::optional<QString> recorder = d.setup().recorder;
    if (recorder) {
        if (!recorder->startsWith(QLatin1String("fake:"))) {
            ui::setFailure(QStringLiteral("--recorder fake:FILE"));
            return std::nullopt;
        }
        // Drops the five characters of "fake:", so "fake:clip.m4a" opens clip.m4a.
        QFile file(recorder->mid(5));
        if (!file.open(QIODevice::ReadOnly)) {
            ui::setFailure(QStringLiteral("unreadable: ") + file.fileName());
            return std::nullopt;
        }
        const QByteArray bytes = file.readAll();
        // Set before the sheet is made, so that the view finds it whenever it asks for a recorder.
        // The bytes are copied into the lambda, and the file is not read again.
        vnk::VNKVoiceBugInputView::setRecorderFactory([bytes, calls] { return std::make_unique<FakeRecorder>(bytes, calls); });
    }
    Built built;
    built.sheet = d.makeSheetHost();
    built.sheet.presenter = vnk::vnkVoiceBugSheet(built.sheet.host.get(), built.sheet.binding);
    // The presenter makes the view, so there is nothing to hook into until it reports one as
    // presented.
    QObject::connect(built.sheet.presenter, &vnk::SheetPresenter::presented, built.sheet.presenter, [&d](QWidget *shown) {
        auto *view = qobject_cast<vnk::VNKVoiceBugInputView *>(shown);
        if (!view)
            return;
        // The old callback has to be fetched before it is replaced: looked up inside the new
        // lambda, it would be that lambda, calling itself without end. It still runs after the
        // recording, so the sheet reacts to closing as before.
        const std::function<void()> original = view->onClose();
        view->setOnClose([&d, original] {
            d.record(QStringLiteral("onClose"));
            if (original)
                original();
        });
    });
    const bool fake = recorder.has_value();
    d.extra = [calls, fake](QJsonObject &state, QWidget *view) {
        auto *shown = qobject_cast<vnk::VNKVoiceBugInputView *>(view);
        state.insert(QStringLiteral("phase"), shown ? QJsonValue(vnk::VNKVoiceBugInputView::phaseName(shown->phase())) : QJsonValue(QJsonValue::Null));
        // An array, even an empty one, means that the fake recorder is in use; null means that no
        // `--recorder` was given.
        state.insert(QStringLiteral("recorder"), fake ? QJsonValue(*calls) : QJsonValue(QJsonValue::Null));
    };
    return built;
}

// These file-level objects register the kinds while the program's statics are set up, so adding a
// screen takes one more line here and a builder.
const Kind overlayKind("overlay", overlay);
const Kind dashboardKind("dashboard", dashboard);
const Kind voiceKind("voice", voice);
const Kind myBugs("my-bugs", [](Driver &d) { return list<vnk::VNKMyBugsView>(d, QStringLiteral("My bug reports")); });
const Kind notifications("notifications", [](Driver &d) { return list<vnk::VNKNotificationsView>(d, QStringLiteral("Notifications")); });
const Kind retests("retests", [](Driver &d) { return list<vnk::VNKRetestQueueView>(d, QStringLiteral("Retest requests")); });
const Kind tasks("tasks", [](Driver &d) { return list<vnk::VNKTaskTrackingPanel>(d, QStringLiteral("My tasks")); });
// Built without the list template because a row click needs a tester list, which this view is not;
// `listExtras` reports its sections instead.
const Kind sessionDetails("session-details", [](Driver &d) {
    auto *view = new vnk::VNKSessionDetailsView;
    Built built = ownWindow(view, QStringLiteral("Session details"), d.setup().size.value_or(QSize(420, 420)));
    d.extra = listExtras;
    return std::optional<Built>(std::move(built));
});

} // namespace
} // namespace probe::kitviews
