#include "Views/Kit/PanelButton.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFocusEvent>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QSet>
#include <QStyleOptionMenuItem>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <algorithm>

#include "Views/Kit/DesignKit.h"
#include "Views/Kit/Symbols.h"
#include "Views/Kit/WrappingLabel.h"

namespace tolvar {

PanelButton::PanelButton(bool vertical, QWidget *parent)
    : QAbstractButton(parent),
      m_content(new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this))
{
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void PanelButton::paintEvent(QPaintEvent *)
{
    const bool ring = m_showsFocus && hasFocus();
    if (!isDown() && !ring)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(-0.5, 0, 0.5, 0), 4, 4);
        painter.fillPath(shape, Style::foreground(Style::Emphasis::Quaternary, palette()));
    }
    if (ring)
        DesignKit::paintFocusRing(painter, *this, 4);
}

void PanelButton::focusInEvent(QFocusEvent *event)
{
    m_showsFocus = DesignKit::isKeyboardFocus(event);
    QAbstractButton::focusInEvent(event);
}

void PanelButton::focusOutEvent(QFocusEvent *event)
{
    m_showsFocus = false;
    QAbstractButton::focusOutEvent(event);
}

namespace PanelPieces {

namespace {

// Paints the menu items whose text it knows in the destructive colour,
// highlighted ones white on that colour.
class DestructiveItems final : public QProxyStyle
{
public:
    void add(const QString &text) { m_texts.insert(text); }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element != CE_MenuItem || !item || !m_texts.contains(item->text)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionMenuItem changed(*item);
        const QColor red = Style::color(Style::SystemColor::Red, item->palette);
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
            changed.palette.setColor(role, red);
        changed.palette.setColor(QPalette::Highlight, red);
        changed.palette.setColor(QPalette::HighlightedText, Qt::white);
        QProxyStyle::drawControl(element, &changed, painter, widget);
    }

private:
    QSet<QString> m_texts;
};

} // namespace

QString unavailableTip()
{
    return QStringLiteral("Noch nicht verfügbar");
}

namespace {

// QLabel measures a wrapped text at the width the layout offers, also when
// the label can never be that wide (a fixed or maximum width inside a
// wider column): the layout then gives it the height of fewer lines than
// it draws, and its last line is cut off. Measured at the width it will
// get, every line fits. No Q_OBJECT: to the rest of the code it is a QLabel.
// Wrapped, it also breaks inside a word wider than the panel (a project
// named with one long compound), so no name sets the panel's width.
class WrapSafeLabel final : public WrappingLabel
{
public:
    WrapSafeLabel(const QString &text, QWidget *parent) : WrappingLabel(parent) { setText(text); }
    int heightForWidth(int width) const override
    {
        return WrappingLabel::heightForWidth(std::clamp(width, minimumWidth(), maximumWidth()));
    }
};

} // namespace

QLabel *label(const QString &text, Style::TextStyle style, QWidget *parent, const QColor &color, QFont::Weight weight)
{
    auto *out = new WrapSafeLabel(text, parent);
    out->setTextFormat(Qt::PlainText);
    out->setFont(Style::font(style, weight == QFont::Normal ? Style::spec(style).weight : weight));
    if (color.isValid())
        Style::setTextColor(out, color);
    out->setAttribute(Qt::WA_TransparentForMouseEvents);
    return out;
}

QIcon symbolIcon(const QString &name, qreal points, const QColor &color)
{
    // Every card of a list asks for the same few icons: each is painted
    // once per symbol, size (in points and, as the application font sets
    // it, in pixels) and colour and then shared (a QIcon is an implicitly
    // shared handle, and the pixmaps never change).
    static QHash<QString, QIcon> painted;
    const int pixels = Symbols::side(points);
    const QString key = name + QLatin1Char('|') + QString::number(points) + QLatin1Char('|')
                        + QString::number(pixels) + QLatin1Char('|') + QString::number(color.rgba64(), 16)
                        + QLatin1Char('|') + QString::number(Symbols::fontAvailable());
    if (const auto found = painted.constFind(key); found != painted.cend())
        return *found;
    const qreal ratio = 2.0;
    const int side = qCeil(pixels * 1.2);
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    Symbols::paint(painter, QRectF(0, 0, side, side), name, color, points);
    painter.end();
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    // A dimmed copy for disabled buttons.
    QPixmap dimmed(pixmap.size());
    dimmed.setDevicePixelRatio(ratio);
    dimmed.fill(Qt::transparent);
    QPainter dim(&dimmed);
    dim.setOpacity(0.35);
    dim.drawPixmap(0, 0, pixmap);
    dim.end();
    icon.addPixmap(dimmed, QIcon::Disabled);
    painted.insert(key, icon);
    return icon;
}

namespace {

// The tool button without the arrow the style draws beside the symbol of a
// button with a menu: the symbol is the whole label. Drawn without the
// menu feature instead of through a style sheet, which would give every
// such button a style of its own to build and polish. No Q_OBJECT: to the
// rest of the code it is a QToolButton.
class MenuSymbolButton final : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.features &= ~QStyleOptionToolButton::HasMenu;
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
};

} // namespace

QToolButton *actionMenuButton(QMenu *menu, QWidget *parent)
{
    auto *button = new MenuSymbolButton(parent);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(symbolIcon(QStringLiteral("ellipsis.circle"), 14, Style::foreground(Style::Emphasis::Secondary)));
    button->setIconSize(QSize(17, 17));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setAccessibleName(QStringLiteral("Aktionen"));
    menu->setParent(button, menu->windowFlags());
    button->setMenu(menu);
    return button;
}

void markDestructive(QMenu *menu, QAction *action)
{
    auto *style = menu->findChild<DestructiveItems *>(QString(), Qt::FindDirectChildrenOnly);
    if (!style) {
        style = new DestructiveItems;
        style->setParent(menu);
        menu->setStyle(style);
    }
    style->add(action->text());
}

bool isInUse(const QWidget *widget)
{
    const QWidget *focus = QApplication::focusWidget();
    if (focus && (focus == widget || widget->isAncestorOf(focus)))
        return true;
    for (const QMenu *menu : widget->findChildren<QMenu *>()) {
        if (menu->isVisible())
            return true;
    }
    return false;
}

} // namespace PanelPieces

} // namespace tolvar

namespace tolvar::PanelPieces {

QStringList visibleTexts(const QWidget *root)
{
    struct Shown {
        QPoint at;
        QString text;
    };
    QList<Shown> shown;
    for (const QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root) || qobject_cast<const QMenu *>(widget))
            continue;
        const QString text = widget->property("text").toString();
        if (text.isEmpty())
            continue;
        shown.append({widget->mapTo(root, QPoint(0, 0)), text});
    }
    std::stable_sort(shown.begin(), shown.end(), [](const Shown &a, const Shown &b) { return a.at.y() < b.at.y(); });
    // Texts whose tops lie a few points apart stand on one line (a symbol's
    // title beside a smaller hint): left to right there.
    constexpr int kSameLine = 4;
    QStringList texts;
    for (qsizetype start = 0; start < shown.size();) {
        qsizetype end = start + 1;
        while (end < shown.size() && shown.at(end).at.y() - shown.at(start).at.y() <= kSameLine)
            ++end;
        std::stable_sort(shown.begin() + start, shown.begin() + end,
                         [](const Shown &a, const Shown &b) { return a.at.x() < b.at.x(); });
        for (qsizetype i = start; i < end; ++i)
            texts.append(shown.at(i).text);
        start = end;
    }
    return texts;
}

} // namespace tolvar::PanelPieces
