/*
 * Keeps one shared flag, built on first use, and signals its listeners only when the value really
 * changes.
 */
#include "Platform/HotKeyStatus.h"

namespace tolvar {

HotKeyStatus &HotKeyStatus::capture()
{
    static HotKeyStatus status;
    return status;
}

void HotKeyStatus::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
}

QString HotKeyStatus::captureLabel()
{
    return QStringLiteral("Super+⇧M");
}

} // namespace tolvar
