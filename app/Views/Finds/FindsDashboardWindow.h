#pragma once

#include <QWidget>
#include <memory>

namespace tolvar {

class SingleWindow;
class TolvarStore;

// The one finds window, "Strobian — Fundstücke": 720 × 580, titled,
// closable, minimisable and resizable, over the shared store. show()
// raises a visible window with its search and filter, or builds a fresh
// one, centred, with an empty search and the filter "Offen".
class FindsDashboardWindow
{
public:
    FindsDashboardWindow() = delete;

    static void show();
    static void show(TolvarStore &store);
    static void close();
    static bool isOpen();
    static QWidget *window();
    // A new window with a fresh view, not shown and not stored.
    static std::unique_ptr<QWidget> makeWindow(TolvarStore &store);

    static constexpr int kWidth = 720;
    static constexpr int kHeight = 580;

private:
    static SingleWindow &single();
};

} // namespace tolvar
