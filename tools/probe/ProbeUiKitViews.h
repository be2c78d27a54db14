#pragma once

// What every `ui shot|dump` kind of the feedback kit's screens shares. A
// kind builds its screen, either in a sheet over a small host window or in
// a window of its own, and the driver here does the rest:
//
// set-up, before the screen is built: `--kit URL` (a kit started as `kit
// client` starts it, against that server, its start-up awaited),
// `--session` (then startSession()), `--config JSON` (fields of the kit's
// configuration), `--png FILE` (input bytes for the kind), `--out FILE`
// (where the kind's result bytes go), `--size W,H` (the screen's window);
//
// actions, in the order given: `--click NAME[#N]`, `--type NAME=TEXT`,
// `--key Return|Enter|Escape`, `--drag NAME X,Y;X,Y;…`, `--resize W,H`,
// `--close`, `--wait MS`, `--snap`, `--reshow` (the screen hidden and shown
// again, so what it loads on show runs again), `--destroy` (the screen
// deleted); set-up `--recorder fake:FILE` is read by the kinds that record.
//
// A dump is the state after the last action: "ms", "presented", "texts",
// "controls", "callbacks", "snaps" and what the kind adds.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "UI/VNKSheet.h"

namespace probe::kitviews {

// The set-up options as given.
struct Setup {
    std::optional<QString> kitUrl;
    bool session = false;
    std::optional<QString> config;
    std::optional<QString> png;
    std::optional<QString> out;
    std::optional<QSize> size;
    std::optional<QString> recorder;
};

class Driver
{
public:
    const Setup &setup() const { return m_setup; }
    // The bytes of --png, or nothing when none was given or it is unreadable.
    std::optional<QByteArray> inputBytes() const;

    // Records one call of a screen's callback; `arg` is left out when
    // undefined. Callbacks are recorded as the screen calls them.
    void record(const QString &name, const QJsonValue &arg = QJsonValue(QJsonValue::Undefined));
    // Records `onDone` with its bytes and writes them to --out.
    void recordBytes(const QString &name, const QByteArray &bytes);
    qint64 elapsedMs() const;

    // A screen in a sheet over a small host window: the host, its binding
    // (true) and the presenter the kind attached. The kind wraps each new
    // screen's callback through `presented`.
    struct Sheet {
        std::unique_ptr<QWidget> host;
        QPointer<vnk::SheetBinding> binding;
        QPointer<vnk::SheetPresenter> presenter;
    };
    Sheet makeSheetHost();

    // What the kind adds to a dump, given its screen (null when none is shown).
    std::function<void(QJsonObject &state, QWidget *view)> extra;
    // A kind's own way with an action, tried first: nothing leaves it to
    // the driver, true or false is the action's outcome.
    std::function<std::optional<bool>(const QString &option, const QString &value)> action;

    // The screen on show: the sheet's, or the one in its own window.
    QWidget *view() const;
    // The window the screen sits in: the sheet's dialog or the own window.
    QWidget *viewWindow() const;
    QJsonObject state() const;

private:
    friend struct DriverAccess;
    Setup m_setup;
    QPointer<QWidget> m_window;
    QPointer<vnk::SheetPresenter> m_presenter;
    QPointer<vnk::SheetBinding> m_binding;
    QPointer<QWidget> m_ownView;
    QJsonArray m_callbacks;
    QJsonArray m_snaps;
    qint64 m_shownAt = -1;
};

// A kind builds its screen: either `sheet` (from makeSheetHost, with the
// presenter attached) or `window` with the screen as `view` inside it.
struct Built {
    Driver::Sheet sheet;
    std::unique_ptr<QWidget> window;
    QPointer<QWidget> view;
};
using Build = std::function<std::optional<Built>(Driver &driver)>;

// Registers `ui shot NAME OUT.png` and `ui dump NAME` for one screen.
struct Kind {
    Kind(const char *name, Build build);
};

// Widgets of `root` in reading order (top to bottom, a row left to right).
QList<QWidget *> inReadingOrder(QList<QWidget *> widgets, const QWidget *root);

} // namespace probe::kitviews
