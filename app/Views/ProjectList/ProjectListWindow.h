#pragma once

#include <QWidget>
#include <memory>

namespace tolvar {

class SingleWindow;
class TolvarStore;

// The one project list window, "Strobian — Entdeckte Projekte": 820 × 520,
// titled, closable, minimisable and resizable, over the shared store.
// show() raises a visible window (a minimised one is restored with its
// filters) or builds a fresh one, centred; closing only hides it, and the
// next show() replaces it, so search and filters start from their defaults.
class ProjectListWindow
{
public:
    ProjectListWindow() = delete;

    static void show();
    // The same over another store; for tests and the probe.
    static void show(TolvarStore &store);
    static void close();
    static bool isOpen();
    // The stored window, visible or not; for tests.
    static QWidget *window();
    // A new window with a fresh view, not shown and not stored.
    static std::unique_ptr<QWidget> makeWindow(TolvarStore &store);

    static constexpr int kWidth = 820;
    static constexpr int kHeight = 520;

private:
    static SingleWindow &single();
};

} // namespace tolvar
