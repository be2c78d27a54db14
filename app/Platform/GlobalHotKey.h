#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

namespace tolvar {

// One system-wide keyboard shortcut: the action runs once per press,
// whichever application is in front.
//
// Callers name the shortcut in the desktop-neutral form the application has
// always used: a virtual key code of the ANSI keyboard (46 is M) and a
// modifier mask (256 Command, 512 Shift, 2048 Option, 4096 Control). On X11
// the key code becomes its letter's keysym and Command becomes Super (Mod4),
// Option Alt (Mod1); see `x11Combination` in the source for the table.
//
// On X11 the key is grabbed on every root window of Qt's own connection
// (the root gets the events, whichever window has the focus), once plainly
// and once with each of NumLock and CapsLock held, so the
// shortcut works whatever state those locks are in. Presses reach the
// object through a native event filter on the application; the action is
// then queued on the main thread, so it may destroy the hot key itself.
// Held keys fire once. Without XKB's detectable auto-repeat (the usual
// case) the server repeats a held key as release/press pairs that carry
// one server time: a press stamped with the time of the release before it
// is a repeat. With detectable auto-repeat switched on for the connection,
// repeats are presses with no release between them: a press while the key
// is still down is a repeat too.
//
// Creation, use and destruction belong on the main thread, after the
// QGuiApplication exists and before it goes away.
class GlobalHotKey
{
public:
    // The shortcut set up, or nullptr when it cannot be: no X11 display (one
    // log line per process), a key code or modifier bit outside the table,
    // the key missing from the keyboard map, or the combination (in any of
    // its lock variants) already grabbed by another client (one warning
    // line). A failed
    // creation leaves no grab and no filter behind.
    static std::unique_ptr<GlobalHotKey> create(quint32 keyCode, quint32 modifiers, std::function<void()> onPress);

    // Releases every grab and removes the filter; a press already queued is
    // dropped.
    ~GlobalHotKey();

    GlobalHotKey(const GlobalHotKey &) = delete;
    GlobalHotKey &operator=(const GlobalHotKey &) = delete;

    struct Impl;

private:
    explicit GlobalHotKey(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace tolvar
