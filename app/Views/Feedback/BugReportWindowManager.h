#pragma once

#include <QByteArray>
#include <QWidget>
#include <memory>
#include <optional>

namespace tolvar {

class BugReportView;
class SingleWindow;
class VantelKitService;

// The one feedback window, "Feedback": 460 × 380, titled and closable only.
// show() raises a visible window and keeps its form; otherwise it takes a
// screenshot of the window that is active at that moment (else the first
// one) and opens a fresh form with it. Closing forgets the form; a report
// still being sent goes on, and its success closes only the window it was
// sent from.
class BugReportWindowManager
{
public:
    BugReportWindowManager() = delete;

    static void show();
    static void show(VantelKitService &service);
    static void close();
    static bool isOpen();
    static QWidget *window();
    // The form of the stored window; null when none is stored.
    static BugReportView *view();
    // A new window with a fresh form on `snapshot`, not shown and not stored;
    // the form's close closes this window.
    static std::unique_ptr<QWidget> makeWindow(std::optional<QByteArray> snapshot, VantelKitService &service);

    static constexpr int kWidth = 460;
    static constexpr int kHeight = 380;

private:
    static SingleWindow &single();
};

} // namespace tolvar
