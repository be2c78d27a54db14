#pragma once

class QWidget;

// Which of the app's windows the user was last in, for the feedback
// window's screenshot. The panel (a tray popup or its stand-in window),
// popups, tool tips and windows marked with `exclude` never count; the tray
// icon is no widget window and never counts either.
namespace tolvar::LastActiveWindow {

// Starts following window activations; calling it again changes nothing.
void track();

// Keeps `window` out of the choice (the panel, the feedback window).
void exclude(QWidget *window);

// The active window when it counts, else the most recently active one that
// still counts and is shown; none when there is no such window.
QWidget *window();

} // namespace tolvar::LastActiveWindow
