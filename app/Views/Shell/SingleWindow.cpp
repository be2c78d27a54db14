#include "Views/Shell/SingleWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPixmapCache>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "Services/Core/MemoryTrim.h"

namespace tolvar {

namespace {

// A window manager puts its frame around a window only after the window is
// shown, so the fit made at showing counted no frame. Once the frame is
// known (the first move or resize with a frame), the frame is fitted into
// the screen's free area too, moved or shrunk where it runs out of it.
class FrameFit final : public QObject
{
public:
    explicit FrameFit(QWidget *window) : QObject(window), m_window(window) { window->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::Hide) {
            finish();
        } else if ((type == QEvent::Move || type == QEvent::Resize)
                   && m_window->frameGeometry().size() != m_window->geometry().size()) {
            finish();
            // After the event: the window is being moved or resized now.
            QTimer::singleShot(0, m_window, [window = m_window]() {
                QScreen *screen = window->screen();
                if (screen && window->isVisible() && !screen->availableGeometry().contains(window->frameGeometry()))
                    SingleWindow::centre(window);
            });
        }
        return false;
    }

private:
    void finish()
    {
        m_window->removeEventFilter(this);
        deleteLater();
    }

    QWidget *m_window;
};

// Tells its single window when the stored window has been closed: hidden,
// not minimised (an iconified window still counts as visible), and still
// hidden a loop turn later (a window that changes its flags is hidden and
// shown again within one call).
class HiddenWatch final : public QObject
{
public:
    HiddenWatch(QWidget *window, std::function<void()> closed)
        : QObject(window), m_window(window), m_closed(std::move(closed))
    {
        window->installEventFilter(this);
    }

    // Once its window has been dropped it tells nothing more.
    void disarm() { m_closed = nullptr; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Hide && !m_window->isVisible()) {
            QTimer::singleShot(0, this, [this]() {
                if (m_closed && !m_window->isVisible()) {
                    // Copied: the call drops the window and disarms this.
                    const std::function<void()> closed = m_closed;
                    closed();
                }
            });
        }
        return false;
    }

private:
    QWidget *m_window;
    std::function<void()> m_closed;
};

} // namespace

SingleWindow::~SingleWindow()
{
    // A static helper outlives the application object; its window goes with
    // the process then.
    if (QCoreApplication::instance())
        drop();
}

QWidget *SingleWindow::show(const Factory &factory)
{
    if (isOpen()) {
        bringToFront(m_window);
        return m_window;
    }
    drop();
    std::unique_ptr<QWidget> fresh = factory();
    if (!fresh)
        return nullptr;
    QWidget *window = fresh.release();
    // Closing only hides; the window is deleted when it is dropped.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Closing it never ends the application: the tray keeps it running.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    // A window its factory sized keeps that size: for a height-for-width
    // layout adjustSize() would replace the height with the one the content
    // needs at that width. Only an unsized window is fitted to its content.
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    centre(window);
    m_window = window;
    // A closed window is rebuilt at its next show() anyway: it lets go of
    // its content now instead of holding it while hidden.
    m_watch = new HiddenWatch(window, [this]() { drop(); });
    window->show();
    // Again once shown: only then does the frame around it count.
    centre(window);
    // And once more when the window manager's frame arrives, if it does not
    // fit then.
    if (window->frameGeometry().size() == window->geometry().size())
        new FrameFit(window);
    bringToFront(window);
    return window;
}

void SingleWindow::close()
{
    if (!m_window)
        return;
    m_window->close();
    drop();
}

bool SingleWindow::isOpen() const
{
    return m_window && m_window->isVisible() && !(m_rebuildMinimised && m_window->isMinimized());
}

void SingleWindow::centre(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame's extent beyond the client area; before the window manager
    // has framed the window it is zero and the next call corrects it.
    const QRect inner = window->geometry();
    QRect frame = window->frameGeometry();
    const QSize decoration = frame.size() - inner.size();
    // Never larger than the screen's free area: the content wraps or scrolls
    // inside, the title bar stays reachable.
    const QSize room = (available.size() - decoration).expandedTo(QSize(1, 1));
    const QSize fitted = inner.size().boundedTo(room).expandedTo(window->minimumSize().boundedTo(room));
    if (fitted != inner.size()) {
        if (window->minimumWidth() > room.width() || window->minimumHeight() > room.height())
            window->setMinimumSize(window->minimumSize().boundedTo(room));
        window->resize(fitted);
        frame = window->frameGeometry();
        frame.setSize(fitted + decoration);
    }
    frame.moveCenter(available.center());
    // A frame larger than the area (a minimum the content forces) keeps its
    // top-left corner, and so its title bar, on the screen.
    frame.moveLeft(std::max(frame.left(), available.left()));
    frame.moveTop(std::max(frame.top(), available.top()));
    window->move(frame.topLeft());
}

void SingleWindow::bringToFront(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

void SingleWindow::drop()
{
    if (!m_window)
        return;
    QWidget *old = m_window;
    m_window = nullptr;
    if (m_watch)
        static_cast<HiddenWatch *>(m_watch.data())->disarm();
    old->hide();
    old->deleteLater();
    // The style keeps the faces it drew in the pixmap cache under the
    // palette's serial number, and every window built anew has palettes of
    // its own (a tinted button, a checked segment, the faces sampled to
    // choose their colours): what the closed window left there no paint
    // asks for again, and it would pile up round after round to the cache's
    // limit. What the open windows still draw is drawn again at their next
    // paint, the same.
    QPixmapCache::clear();
    // Once its content is gone, its pages go back to the system.
    MemoryTrim::soon();
}

} // namespace tolvar
