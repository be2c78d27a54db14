#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace tolvar {

// The rule every single-instance window follows. show(): a visible window
// is raised and activated and keeps its content; otherwise a fresh window
// from `factory` is centred on the screen, stored, shown and activated.
// Closing a window (its title bar, Ctrl+W, hide()) drops it at the next
// loop turn: deleted with its content, which a hidden window would only
// hold until the next show() builds a fresh view. Minimising keeps it.
// Lives on the main thread.
class SingleWindow
{
public:
    using Factory = std::function<std::unique_ptr<QWidget>()>;

    SingleWindow() = default;
    SingleWindow(const SingleWindow &) = delete;
    SingleWindow &operator=(const SingleWindow &) = delete;
    ~SingleWindow();

    QWidget *show(const Factory &factory);
    // Closes the stored window and forgets it; nothing when none is stored.
    void close();

    // The stored window, visible or not; null when none is stored.
    QWidget *window() const { return m_window.data(); }
    // A window is stored and visible (and, with rebuildMinimised, not
    // minimised).
    bool isOpen() const;

    // A minimised window counts as not visible: show() builds a fresh one
    // instead of restoring it. Off unless set.
    void setRebuildMinimised(bool rebuild) { m_rebuildMinimised = rebuild; }

    // Moves `window` to the centre of the screen it is on (else the primary
    // one), first shrinking it to the screen's available area where it is
    // larger, so its frame lies inside that area.
    static void centre(QWidget *window);
    static void bringToFront(QWidget *window);

private:
    // Hands the window to the event loop for deletion: it may be in the
    // middle of one of its own signals (a button that dismisses it).
    void drop();

    QPointer<QWidget> m_window;
    // The watch on m_window's closing.
    QPointer<QObject> m_watch;
    bool m_rebuildMinimised = false;
};

} // namespace tolvar
