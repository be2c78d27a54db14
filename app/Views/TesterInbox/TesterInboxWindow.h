#pragma once

#include <QWidget>
#include <memory>

namespace tolvar {

class SingleWindow;
class TesterInboxView;

// The one tester inbox window, "Meine Reports & Hinweise": 480 × 460,
// titled, closable, minimisable and resizable. show() raises a visible
// window and keeps its tab; otherwise it opens a fresh one on the first tab.
class TesterInboxWindow
{
public:
    TesterInboxWindow() = delete;

    static void show();
    static void close();
    static bool isOpen();
    static QWidget *window();
    static TesterInboxView *view();
    // A new window with fresh views, not shown and not stored.
    static std::unique_ptr<QWidget> makeWindow();

    static constexpr int kWidth = 480;
    static constexpr int kHeight = 460;

private:
    static SingleWindow &single();
};

} // namespace tolvar
