/*
 * Chooses one window, renders it and encodes the picture as PNG in memory. Having no window, an
 * empty picture or a failed encoding each gives no value instead of an empty array.
 */
#include "ControlBridge/TolvarScreenshotProvider.h"

#include <QApplication>
#include <QBuffer>
#include <QPixmap>
#include <QWidget>

namespace tolvar {

namespace {

qint64 areaOf(const QWidget *window)
{
    // The frame counts towards the area, so 300 by 200 with frame just reaches the 60000 minimum.
    // Widening before the multiplication avoids int overflow.
    const QRect frame = window->frameGeometry();
    return qint64(frame.width()) * qint64(frame.height());
}

} // namespace

QWidget *TolvarScreenshotProvider::target()
{
    // A large enough active window is taken as it is, shown or not.
    if (QWidget *key = QApplication::activeWindow(); key && areaOf(key) >= kKeyWindowMinArea)
        return key;
    QWidget *best = nullptr;
    qint64 bestArea = 0;
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        if (!candidate->isVisible())
            continue;
        // On equal areas the first one listed stays.
        const qint64 area = areaOf(candidate);
        // The !best test admits the first visible window even when its area is 0.
        if (!best || area > bestArea) {
            best = candidate;
            bestArea = area;
        }
    }
    return best;
}

std::optional<QByteArray> TolvarScreenshotProvider::capture()
{
    QWidget *window = target();
    if (!window)
        return std::nullopt;
    // grab() renders the widget itself, so windows lying over it do not appear.
    const QPixmap picture = window->grab();
    if (picture.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    return png;
}

QCoro::Task<std::optional<QByteArray>> TolvarScreenshotProvider::captureScreenshot()
{
    const std::optional<QByteArray> png = capture();
    co_return png;
}

} // namespace tolvar
