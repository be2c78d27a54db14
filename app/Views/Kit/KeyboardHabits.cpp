#include "Views/Kit/KeyboardHabits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyleOption>
#include <QToolButton>

#include "Views/Kit/DesignKit.h"
#include "Views/Kit/Style.h"

namespace tolvar::KeyboardHabits {

namespace {

bool isReturn(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
           && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Whether Return on `button` should do what Space does. Qt's buttons take
// only Space, except a push button that is a default button or stands in a
// dialog: it clicks on Return itself, and is left to do so.
bool takesReturnAsSpace(const QAbstractButton *button)
{
    if (!button->isEnabled() || qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button))
        return false;
    if (const auto *push = qobject_cast<const QPushButton *>(button))
        return !push->autoDefault() && !push->isDefault();
    return true;
}

// Turns Return and Enter on the focused button into the Space key's press
// and release, so the button goes down and comes up as with Space: a click
// on the release, a menu button's menu on the press, the pressed look in
// between.
class ReturnPressesButtons final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return false;
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (!isReturn(key))
            return false;
        // The application's filter sees the event again at each parent it
        // is passed on to: only the focused widget's own copy counts.
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || button != QApplication::focusWidget())
            return false;
        if (type == QEvent::KeyPress) {
            if (!takesReturnAsSpace(button))
                return false;
            m_pressed = button;
        } else if (m_pressed != button) {
            // The release of a Return pressed elsewhere (a field, a dialog
            // that has closed since) is not this button's.
            return false;
        } else if (!key->isAutoRepeat()) {
            m_pressed = nullptr;
        }
        QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat());
        // May run a menu's own loop until the menu closes.
        QCoreApplication::sendEvent(button, &space);
        return true;
    }

private:
    QPointer<QAbstractButton> m_pressed;
};

// The desktop's style with the kit's focus ring on its buttons: the style's
// own focus frame (a faint outline, a tint of the highlight) changes too
// little of the control to be seen at a glance. Drawn, as the style's own
// frame is, only while the focus came by keyboard.
class FocusRingStyle final : public QProxyStyle
{
public:
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element == CE_PushButton && wantsRing(option, widget))
            ring(painter, option->rect.adjusted(2, 2, -2, -2), option->palette, QPalette::Button, 3);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (control == CC_ToolButton && wantsRing(option, widget))
            ring(painter, option->rect, option->palette, QPalette::Window, 4);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // A check box's and a radio button's frame goes round their label.
        if (element == PE_FrameFocusRect && (qobject_cast<const QCheckBox *>(widget) || qobject_cast<const QRadioButton *>(widget))
            && wantsRing(option, widget)) {
            ring(painter, option->rect.adjusted(-1, -1, 1, 1), option->palette, QPalette::Window, 3);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    // Keyboard focus on a button that draws no ring of its own.
    static bool wantsRing(const QStyleOption *option, const QWidget *widget)
    {
        return (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)
               && qobject_cast<const QAbstractButton *>(widget) && !DesignKit::hasOwnFocusRing(widget);
    }

    static void ring(QPainter *painter, const QRect &rect, const QPalette &palette, QPalette::ColorRole ground,
                     qreal radius)
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The button may stand on the window, a field's base or a card:
        // the ring reads on each.
        QColor ink = DesignKit::focusRingColor(palette, palette.color(ground));
        for (const QPalette::ColorRole other : {QPalette::Window, QPalette::Base, QPalette::Button})
            ink = Style::readableOn(ink, palette.color(other), 4.5);
        painter->setPen(QPen(ink, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(DesignKit::continuousRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), radius));
        painter->restore();
    }
};

QPointer<ReturnPressesButtons> &installed()
{
    static QPointer<ReturnPressesButtons> filter;
    return filter;
}

} // namespace

void install()
{
    if (installed() || !qApp)
        return;
    installed() = new ReturnPressesButtons(qApp);
    qApp->installEventFilter(installed());
    // Over the desktop's own style (the one the platform theme names).
    QApplication::setStyle(new FocusRingStyle);
}

bool isInstalled()
{
    return bool(installed());
}

QShortcut *onEscape(QWidget *scope, std::function<void()> action)
{
    // A window's shortcut, so it holds wherever the focus stands in the
    // window, and only while `scope` is shown there.
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), scope, nullptr, nullptr, Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, scope, [action = std::move(action)]() {
        if (action)
            action();
    });
    return shortcut;
}

} // namespace tolvar::KeyboardHabits
