/*
 * Draws a widget window into PNG bytes in memory, picking a window when the caller names none.
 * Failure is reported as an empty result.
 */
#include "Delivery/Screenshot.h"

#include <QApplication>
#include <QBuffer>
#include <QPixmap>
#include <QWidget>

namespace vnk::Screenshot {

QWidget *windowToCapture()
{
    // The cast also fails for an application object without widget support, not just for a missing
    // one.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && w->isWindow() && type != Qt::Popup && type != Qt::ToolTip)
            return w;
    }
    return nullptr;
}

std::optional<QByteArray> capturePNG()
{
    return capturePNG(windowToCapture());
}

std::optional<QByteArray> capturePNG(QWidget *window)
{
    if (!window)
        return std::nullopt;
    const QPixmap pixmap = window->grab();
    if (pixmap.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer writes straight into png, which is returned only if encoding succeeded.
    if (!buffer.open(QIODevice::WriteOnly) || !pixmap.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

} // namespace vnk::Screenshot
