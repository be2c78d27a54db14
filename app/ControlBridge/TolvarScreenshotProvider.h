#pragma once

#include "Bridge/DebugProviders.h"

class QWidget;

namespace tolvar {

// A PNG of the active window when it is at least 60 000 square pixels,
// else of the largest visible top-level window; nothing without one.
class TolvarScreenshotProvider final : public halvik::ScreenshotProvider
{
public:
    QCoro::Task<std::optional<QByteArray>> captureScreenshot() override;

    // The window the picture is taken of, or none.
    static QWidget *target();
    static std::optional<QByteArray> capture();

    static constexpr qint64 kKeyWindowMinArea = 60000;
};

} // namespace tolvar
