#pragma once

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

// The doors into the single-instance windows, in one place. Each window
// registers its `show` when it exists; callers (panel, delegate, cockpit
// seam) open windows only through here, so an item whose window is not
// built yet can be shown disabled instead of doing nothing.
namespace tolvar::WindowOpeners {

enum class Window {
    ProjectList,
    ReEntry, // takes a project id; none opens the project list
    Settings,
    PortfolioKnowledge,
    Resonance,
    Finds,
    Feedback,
    TesterInbox,
};

// The window's name for log lines.
QString name(Window window);

using Opener = std::function<void(std::optional<QUuid> id)>;
// A window that opens on a position of a list (the resonance window on one
// of the store's clusters); none opens it on no entry.
using IndexOpener = std::function<void(std::optional<int> index)>;

void set(Window window, Opener opener);
void setIndexed(Window window, IndexOpener opener);
// Whether either kind of opener is registered.
bool isAvailable(Window window);
// Opens the window; one log line when it is not available yet. A window
// with only an index opener opens on no entry.
void open(Window window, std::optional<QUuid> id = std::nullopt);
// Opens the window on `index` through its index opener; a window with only
// a plain opener opens as open(window) does.
void openAt(Window window, std::optional<int> index);
// Runs before every open (the tray's popup closes itself there, so the
// window it opens or raises gets the keyboard); an empty hook removes it.
void setBeforeOpen(std::function<void()> hook);
// Forgets every opener and the hook; for tests.
void reset();

} // namespace tolvar::WindowOpeners
