#pragma once

// What every `ui` kind shares when it drives a window like a user: the
// store's clock (`--now ISO`), clicks on named controls (`--click
// NAME[#N]`), waiting until the store is idle and deferred work has run,
// window openers that are recorded instead of opened, and the `store`
// object of a dump (status lines, clipboard, opened addresses, cockpit
// calls, window openings, progress window shows, selected projects).

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QAbstractButton;
class QWidget;
class QDateTime;
namespace tolvar {
class TolvarStore;
}

namespace probe::ui {

// Takes "--now ISO" out of `options`; false when the time is unreadable.
bool takeNow(QStringList &options, std::optional<QDateTime> &now);

// Called by the area once the kind's store exists: records its status
// lines from now on.
void attach(tolvar::TolvarStore &store);
tolvar::TolvarStore *attachedStore();

// Registers a recorder for every window opener.
void recordWindowOpeners();

// Runs the event loop until the store is idle and nothing is queued.
void settle(tolvar::TolvarStore &store);

// A kind's own clickables besides widgets and menu actions (controls drawn
// inside a table): presses the `nth` (1-based) one named `name`; false when
// there is none or it cannot be pressed.
using ExtraClicker = std::function<bool(const QString &name, int nth)>;

// Presses the N-th enabled, shown control or menu action named NAME (in
// reading order) inside `root` and its popups, after settling; false, with
// the failure text set, when there is none.
bool click(QWidget &root, const QString &spec, const ExtraClicker &extra = {});

// A click as the mouse makes it: the control's window shown and active, the
// control scrolled into view, a press and a release at its middle, so the
// focus moves as it does for a user.
void mouseClick(QAbstractButton &button);

// `--key SEQUENCE…`: key presses (Qt's portable names, "Tab", "Shift+F10",
// "Return", several separated by blanks) sent one by one to the control
// that has the focus in `root`'s window, settling after each.
bool keys(QWidget &root, const QString &sequences);

// Confirmations are answered instead of asked: `--answer accept|cancel`
// (cancel until told otherwise) and `--type TEXT`, typed into the next
// question's field.
void answerConfirmations();
void setAnswer(bool accept);
void typeNext(const QString &text);

// A failure text a kind's builder sets before returning nothing; the area
// prints it instead of its generic one.
void setFailure(const QString &text);
std::optional<QString> failureText();

// The dump's "store" object.
QJsonObject storeSection(tolvar::TolvarStore &store);

} // namespace probe::ui
