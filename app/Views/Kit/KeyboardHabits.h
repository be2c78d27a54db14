#pragma once

#include <functional>

class QShortcut;
class QWidget;

// The desktop's keyboard habits that every window of the application
// shares, in one place instead of per window.
namespace tolvar::KeyboardHabits {

// Installs, once per application (later calls do nothing), the habits that
// hold for every widget:
// - Return and the keypad's Enter press the focused button as Space does:
//   push buttons, tool buttons (one with a menu opens it) and the kit's own
//   buttons, in any window. A push button that already answers Return
//   itself (a dialog's default or auto-default button) keeps its own
//   handling, and check boxes and radio buttons keep Space only, so Return
//   there still reaches a dialog's default button.
// - The focus that came by keyboard shows on every button as the kit's
//   focus ring (DesignKit::paintFocusRing), drawn by the application's
//   style over the desktop's own: push and tool buttons, check boxes and
//   radio buttons.
// Needs the QApplication; the application shell and the probe install it
// before their first window.
void install();
bool isInstalled();

// Escape inside `scope` (the widget or any child holding the focus) runs
// `action`: leaving a detail, closing a window. An open menu or an open
// question takes its own Escape first.
QShortcut *onEscape(QWidget *scope, std::function<void()> action);

} // namespace tolvar::KeyboardHabits
