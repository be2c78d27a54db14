#pragma once

#include <QObject>
#include <QString>

namespace tolvar {

// Whether the application's capture hot key is in place, for the texts that
// name it: whoever makes the hot key (the delegate at launch) says whether
// the grab succeeded, and the panel shows the key only then. It starts as
// not in place, so no text promises a key that was never grabbed (no X11,
// or another program holds the combination). Main thread only.
class HotKeyStatus : public QObject
{
    Q_OBJECT
public:
    // The one status of the capture hot key.
    static HotKeyStatus &capture();

    bool isActive() const { return m_active; }
    void setActive(bool active);

    // The capture key as this desktop names it.
    static QString captureLabel();

Q_SIGNALS:
    void activeChanged();

private:
    HotKeyStatus() = default;
    bool m_active = false;
};

} // namespace tolvar
