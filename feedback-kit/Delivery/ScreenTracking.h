#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vnk {

namespace ScreenTracking {
// Where screen views go; the kit client sets it when it starts. Until then
// a tracked screen goes nowhere.
using Sink = std::function<void(const QString &name)>;
void setSink(Sink sink);
// Returns at once; the sink gets the name, unchanged, from the event loop.
void trackScreen(const QString &name);
} // namespace ScreenTracking

// Reports `name` every time `widget` is shown by the program (not for the
// window system's own show events, such as de-iconifying).
void vnkScreen(QWidget *widget, const QString &name);

} // namespace vnk
