#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QString>

#include "Views/Kit/Style.h"

class QBoxLayout;
class QLabel;
class QMenu;
class QToolButton;

namespace tolvar {

// A plain button for the panel's rows: it shows only the label the caller
// lays out in it (symbols, texts in columns), without border or
// background; pressing it dims the label's area a little. Its size follows
// its layout, wrapped texts included.
class PanelButton : public QAbstractButton
{
    Q_OBJECT
public:
    // `vertical` picks a column, otherwise a row.
    explicit PanelButton(bool vertical, QWidget *parent = nullptr);

    QBoxLayout *content() const { return m_content; }

protected:
    // Pressed, the label's area dims a little; with the focus from the
    // keyboard, the kit's focus ring goes round it.
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    QBoxLayout *m_content;
    bool m_showsFocus = false;
};

// Small building blocks shared by the panel and its rows.
namespace PanelPieces {

// The tooltip of an item whose window is not built yet.
QString unavailableTip();

// A plain-text label in a named style and colour (an invalid colour keeps
// the palette's text colour).
QLabel *label(const QString &text, Style::TextStyle style, QWidget *parent, const QColor &color = QColor(),
              QFont::Weight weight = QFont::Normal);

// A symbol as an icon, for push buttons and menus.
QIcon symbolIcon(const QString &name, qreal points, const QColor &color);

// The borderless "ellipsis.circle" menu button at its natural size; the
// menu pops up on press.
QToolButton *actionMenuButton(QMenu *menu, QWidget *parent);

// Draws the action's text in the destructive colour inside its menu.
void markDestructive(QMenu *menu, QAction *action);

// Whether the user is inside `widget` right now: it or a child has the
// keyboard focus, or one of its menus is open. Such a widget is not
// rebuilt under the user's hands.
bool isInUse(const QWidget *widget);

} // namespace PanelPieces

} // namespace tolvar

namespace tolvar::PanelPieces {

// The texts a user sees in `root`, top to bottom and left to right: the
// non-empty `text` of every widget shown inside it (labels, buttons, wrapped
// texts), also those scrolled out of view.
QStringList visibleTexts(const QWidget *root);

} // namespace tolvar::PanelPieces
