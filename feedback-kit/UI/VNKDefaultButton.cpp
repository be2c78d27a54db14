/*
 * Lets Return and Enter click a chosen button by filtering the key events that arrive at a view.
 * The filter is a child of that view, setButton swaps the target together with its default look,
 * and eventFilter judges each key press. A button deleted meanwhile leaves the keys without
 * effect.
 */
#include "UI/VNKDefaultButton.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace vnk {

VNKDefaultButton *VNKDefaultButton::install(QWidget *view, QAbstractButton *button)
{
    return new VNKDefaultButton(view, button);
}

VNKDefaultButton::VNKDefaultButton(QWidget *view, QAbstractButton *button) : QObject(view)
{
    view->installEventFilter(this);
    setButton(button);
}

void VNKDefaultButton::setButton(QAbstractButton *button)
{
    if (auto *old = qobject_cast<QPushButton *>(m_button.data()))
        old->setDefault(false);
    m_button = button;
    // Drawn as the default; a surrounding dialog never sees the key.
    if (auto *push = qobject_cast<QPushButton *>(button)) {
        push->setAutoDefault(false);
        push->setDefault(true);
    }
}

bool VNKDefaultButton::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || watched != parent())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // Enter on the keypad carries KeypadModifier, so that one is masked out; Shift+Return and
    // other combinations pass through untouched.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const auto *view = static_cast<QWidget *>(parent());
    if (m_button && m_button->isEnabled() && m_button->isVisibleTo(view->window()) && !key->isAutoRepeat())
        m_button->click();
    key->accept();
    return true;
}

} // namespace vnk
