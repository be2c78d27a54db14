#pragma once

#include <QWidget>
#include <memory>

namespace tolvar {

class SingleWindow;
class TolvarStore;

// The one portfolio knowledge window, "Strobian — Portfolio-Wissen": 760 × 580, titled,
// closable, minimisable and resizable, over the shared store. show()
// raises a visible window with its search, question, answer and tag, or
// builds a fresh one, centred, with all of them empty.
class PortfolioDashboardWindow
{
public:
    PortfolioDashboardWindow() = delete;

    static void show();
    static void show(TolvarStore &store);
    static void close();
    static bool isOpen();
    static QWidget *window();
    // A new window with a fresh view, not shown and not stored.
    static std::unique_ptr<QWidget> makeWindow(TolvarStore &store);

    static constexpr int kWidth = 760;
    static constexpr int kHeight = 580;

private:
    static SingleWindow &single();
};

} // namespace tolvar
