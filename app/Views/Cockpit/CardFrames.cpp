#include "Views/Cockpit/CardFrames.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "Views/Kit/DesignKit.h"
#include "Views/Kit/OneLineLabel.h"
#include "Views/Kit/Symbols.h"
#include "Views/Kit/WrappingLabel.h"

namespace tolvar {

TintedFrame::TintedFrame(qreal radius, qreal fillOpacity, qreal strokeOpacity, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_fillOpacity(fillOpacity), m_strokeOpacity(strokeOpacity)
{
}

void TintedFrame::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

void TintedFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline stays inside the widget, where nothing clips it.
    const QPainterPath shape = DesignKit::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius);
    painter.fillPath(shape, Style::withOpacity(m_tint, m_fillOpacity));
    if (m_strokeOpacity > 0)
        painter.strokePath(shape, QPen(Style::withOpacity(m_tint, m_strokeOpacity), 1));
}

Chip::Chip(const QString &text, const QFont &font, QMargins insets, qreal radius, QColor fill, QWidget *parent)
    : QWidget(parent), m_label(new OneLineLabel(this)), m_radius(radius), m_fill(fill)
{
    // As wide as the text where there is room, else elided: a long name
    // never runs out of its chip. The tooltip holds the whole of it.
    m_label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_label->setToolTip(text);
    m_label->setText(text);
    m_label->setFont(font);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(insets);
    layout->addWidget(m_label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Chip::sizeHint() const
{
    QSize size = QWidget::sizeHint();
    if (const QWidget *card = parentWidget())
        size.setWidth(std::min(size.width(), std::max(0, card->contentsRect().width())));
    return size;
}

QString Chip::text() const
{
    return m_label->text();
}

void Chip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(DesignKit::continuousRoundedRect(QRectF(rect()), m_radius), m_fill);
}

namespace CardFrames {

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    // Wrapped, it breaks an agent's word longer than its card.
    auto *l = new WrappingLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    if (color.isValid())
        Style::setTextColor(l, color);
    return l;
}

QIcon symbolIcon(const QString &name, const QColor &color, qreal points)
{
    QIcon icon;
    const int side = Symbols::side(points);
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(qCeil(side * scale), qCeil(side * scale)));
        pixmap.fill(Qt::transparent);
        pixmap.setDevicePixelRatio(scale);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(painter, QRectF(0, 0, side, side), name, color, points);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

namespace {

// White text on a filled button: a little above the guidelines' 4.5:1, as
// the drawn pixels are rounded and antialiased.
constexpr double kFillContrast = 4.7;

// The face of `button` as its style draws it, from top to foot (the face
// may be a gradient), over the window colour.
QList<QColor> faceColors(QPushButton *button, const QPalette &palette)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.palette = palette;
    option.rect = QRect(QPoint(0, 0), button->sizeHint().expandedTo(QSize(64, std::max(32, button->minimumHeight()))));
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Sunken);
    option.state |= QStyle::State_Enabled | QStyle::State_Raised;
    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(palette.color(QPalette::Window));
    {
        QPainter painter(&image);
        button->style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, button);
    }
    QList<QColor> colors;
    const int x = image.width() / 2;
    for (int y = 4; y < image.height() - 4; ++y) {
        if (const QColor c = image.pixelColor(x, y); !colors.contains(c))
            colors.append(c);
    }
    return colors;
}

} // namespace

QColor tintButton(QPushButton *button, const QColor &tint, bool prominent)
{
    QPalette palette = button->palette();
    QColor ink = Qt::white;
    if (prominent) {
        // White text on the tint: a light tint is deepened until it reads
        // on the face as drawn (a style may lighten a dark fill).
        QColor fill = Style::deepenedFor(tint, Qt::white, kFillContrast, palette.color(QPalette::Window));
        palette.setColor(QPalette::Button, fill);
        const auto reads = [&]() {
            for (const QColor &face : faceColors(button, palette)) {
                if (Style::inkContrast(Qt::white, face) < kFillContrast)
                    return false;
            }
            return true;
        };
        for (int step = 0; step < 24 && !reads(); ++step) {
            fill = fill.darker(108);
            palette.setColor(QPalette::Button, fill);
        }
        // The style's focus frame is drawn in the highlight colour, which is
        // all but lost on a tinted fill: a ring in the white of the text,
        // inside the fill, reads as well as the text does.
        DesignKit::addFocusRing(
            button, 4, [button]() { return button->palette().color(QPalette::ButtonText); }, 2);
    } else {
        // The tint as the text's colour on the button's own face, moved as
        // far as it takes to read there: the secondary grey or a deep accent
        // on a dark button would otherwise look disabled.
        ink = tint;
        for (const QColor &face : faceColors(button, palette))
            ink = Style::readableOn(ink, face);
    }
    palette.setColor(QPalette::ButtonText, ink);
    button->setPalette(palette);
    button->setProperty("tintColor", tint.name(QColor::HexRgb));
    return ink;
}

} // namespace CardFrames

} // namespace tolvar
