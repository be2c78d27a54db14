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

void set(Window window, Opener opener);
bool isAvailable(Window window);
// Opens the window; one log line when it is not available yet.
void open(Window window, std::optional<QUuid> id = std::nullopt);
// Forgets every opener; for tests.
void reset();

} // namespace tolvar::WindowOpeners
