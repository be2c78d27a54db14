#pragma once

#include <QByteArray>

#include <optional>

class QWidget;

namespace vnk::Screenshot {

// The active window, else the first visible top-level window that is no
// popup or tool tip; none without a widgets application or window.
QWidget *windowToCapture();
// That window drawn to PNG at its size times the device pixel ratio.
// Main thread only.
std::optional<QByteArray> capturePNG();
// `window` drawn the same way; none for no window.
std::optional<QByteArray> capturePNG(QWidget *window);

} // namespace vnk::Screenshot
