#include "Views/Shell/SingleWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace tolvar {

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
    window->adjustSize();
    centre(window);
    m_window = window;
    window->show();
    // Again once shown: only then does the frame around it count.
    centre(window);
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
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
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
    old->hide();
    old->deleteLater();
}

} // namespace tolvar
