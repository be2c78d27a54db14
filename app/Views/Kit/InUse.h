#pragma once

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace tolvar {

// Whether a part that a view would rebuild is under the user's hands: one
// of its menus is open, or the user is typing in one of its fields. A
// button that merely keeps the focus after a click does not count, or the
// click's own outcome would never be drawn.
inline bool isUnderTheUsersHands(const QWidget *widget)
{
    for (const QMenu *menu : widget->findChildren<QMenu *>()) {
        if (menu->isVisible())
            return true;
    }
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !(focus == widget || widget->isAncestorOf(focus)))
        return false;
    return qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus)
           || qobject_cast<QPlainTextEdit *>(focus) || qobject_cast<QAbstractSpinBox *>(focus);
}

} // namespace tolvar
