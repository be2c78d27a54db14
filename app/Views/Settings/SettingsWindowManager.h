#pragma once

#include <QWidget>
#include <memory>

namespace tolvar {

class SingleWindow;
class TolvarStore;

// The one settings window, "Strobian Einstellungen": 700 × 480, titled,
// closable and minimisable, not resizable, over the shared store. show()
// raises a visible window (a minimised one is restored) or builds a fresh
// one on "Allgemein", centred; closing only hides it, and the next show()
// replaces it, so the selection starts from "Allgemein" again.
class SettingsWindowManager
{
public:
    SettingsWindowManager() = delete;

    static void show();
    // The same over another store; for tests and the probe.
    static void show(TolvarStore &store);
    // Closes the window and forgets it.
    static void close();
    static bool isOpen();
    // The stored window, visible or not; for tests.
    static QWidget *window();
    // A new window with a fresh view, not shown and not stored.
    static std::unique_ptr<QWidget> makeWindow(TolvarStore &store);

    static constexpr int kWidth = 700;
    static constexpr int kHeight = 480;

private:
    static SingleWindow &single();
};

} // namespace tolvar
