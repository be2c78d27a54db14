/*
 * Keeps a list of activated windows, fed by an event filter on the application, and answers
 * window() from it. counts() is asked when an activation is recorded and again at lookup, since a
 * window may have been hidden or excluded in between.
 */
#include "Views/Shell/LastActiveWindow.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace tolvar::LastActiveWindow {

namespace {

const char *const kExcluded = "tolvarNotCaptured";

bool counts(const QWidget *window)
{
    if (!window || !window->isWindow() || !window->isVisible() || window->property(kExcluded).toBool())
        return false;
    const Qt::WindowType type = window->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

// Most recent first.
QList<QPointer<QWidget>> &recent()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

class Follower : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow() && counts(widget)) {
                QList<QPointer<QWidget>> &list = recent();
                // Drops the old entry and cleared pointers first, so a window is listed once:
                // activating A, B, A leaves A, B.
                list.removeIf([widget](const QPointer<QWidget> &kept) { return !kept || kept == widget; });
                list.prepend(widget);
            }
        }
        // The filter only watches; false lets the event go on to its receiver.
        return false;
    }
};

} // namespace

void track()
{
    static QPointer<Follower> follower;
    // The follower is a child of qApp, so the pointer clears with the application and a later one
    // can be followed anew.
    if (follower || !qApp)
        return;
    follower = new Follower(qApp);
    qApp->installEventFilter(follower);
}

void exclude(QWidget *window)
{
    if (window)
        window->setProperty(kExcluded, true);
}

QWidget *window()
{
    if (QWidget *active = QApplication::activeWindow(); counts(active))
        return active;
    for (const QPointer<QWidget> &kept : recent()) {
        if (counts(kept))
            return kept;
    }
    return nullptr;
}

} // namespace tolvar::LastActiveWindow
