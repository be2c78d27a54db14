// The kit's buttons: the icon tile and the mascot rating.

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>
#include <utility>

#include "Views/Kit/DesignKit.h"
#include "Views/Kit/Mascot.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

namespace {

// How the platform dims a disabled control, and a pressed plain button.
constexpr qreal kDisabledOpacity = 0.4;
constexpr qreal kPressedOpacity = 0.6;

using DesignKit::isKeyboardFocus;
using DesignKit::focusRingColor;
using DesignKit::paintFocusRing;

} // namespace

bool DesignKit::isKeyboardFocus(const QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

void DesignKit::paintFocusRing(QPainter &painter, const QWidget &widget, qreal radius)
{
    const QPalette &palette = widget.palette();
    QPen pen(DesignKit::focusRingColor(palette, palette.color(QPalette::Window)), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(DesignKit::continuousRoundedRect(QRectF(widget.rect()).adjusted(1, 1, -1, -1), radius));
}

QColor DesignKit::focusRingColor(const QPalette &palette, const QColor &ground)
{
    // Well above the 3:1 a focus indicator needs, so it holds on the
    // style's gradients and at the ring's antialiased edges.
    return Style::readableOn(palette.color(QPalette::Highlight), ground, 4.5);
}

namespace {

// The ring over a style-drawn control: a child as large as the control,
// above its face, transparent to the mouse, shown only while the control
// has the focus from the keyboard.
class FocusRingOverlay final : public QWidget
{
public:
    // The ring over `control` follows the focus of `focusOf` (the control
    // itself unless told), only keyboard focus unless `anyFocus`.
    FocusRingOverlay(QWidget *control, qreal radius, std::function<QColor()> ink, qreal inset,
                     QWidget *focusOf = nullptr, bool anyFocus = false)
        : QWidget(control), m_radius(radius), m_ink(std::move(ink)), m_inset(inset),
          m_focusOf(focusOf ? focusOf : control), m_anyFocus(anyFocus)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
        control->installEventFilter(this);
        if (m_focusOf != control)
            m_focusOf->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *control = parentWidget();
        if (watched == m_focusOf && event->type() == QEvent::FocusIn) {
            if (m_anyFocus || isKeyboardFocus(static_cast<QFocusEvent *>(event))) {
                setGeometry(control->rect());
                raise();
                show();
            }
        } else if (watched == m_focusOf && event->type() == QEvent::FocusOut) {
            hide();
        } else if (watched == control && event->type() == QEvent::Resize) {
            setGeometry(control->rect());
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = m_ink ? m_ink() : focusRingColor(palette(), palette().color(QPalette::Window));
        painter.setPen(QPen(ink, 2));
        painter.setBrush(Qt::NoBrush);
        const qreal edge = 1 + m_inset;
        painter.drawPath(DesignKit::continuousRoundedRect(QRectF(rect()).adjusted(edge, edge, -edge, -edge),
                                                          std::max<qreal>(0, m_radius - m_inset)));
    }

private:
    qreal m_radius;
    std::function<QColor()> m_ink;
    qreal m_inset;
    QWidget *m_focusOf;
    bool m_anyFocus;
};

} // namespace

void DesignKit::addFocusRing(QWidget *control, qreal radius, std::function<QColor()> ink, qreal inset)
{
    if (hasOwnFocusRing(control))
        return;
    new FocusRingOverlay(control, radius, std::move(ink), inset);
}

bool DesignKit::hasOwnFocusRing(const QWidget *control)
{
    // By name: the overlay has no meta-object of its own to be told apart by.
    return control && control->findChild<QWidget *>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
}

void DesignKit::addFieldFocusRing(QWidget *box, QWidget *field, qreal radius)
{
    new FocusRingOverlay(box, radius, {}, 0, field, true);
}

// -- ActionIcon -----------------------------------------------------------------

ActionIcon::ActionIcon(const QString &icon, const QString &tip, bool disabled, std::function<void()> action,
                       QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_action(std::move(action))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    // Reachable with Tab like every control; a click does not move focus.
    setFocusPolicy(Qt::TabFocus);
    setToolTip(tip);
    setAccessibleName(tip);
    setEnabled(!disabled);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void ActionIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    else if (isDown())
        painter.setOpacity(kPressedOpacity);
    // The active colours, dimmed as a whole: the disabled group's grey on
    // top of the dimming would all but erase the symbol.
    QPalette colors = palette();
    colors.setCurrentColorGroup(QPalette::Active);
    const QRectF tile(QPointF(0, 0), QSizeF(tileSize()));
    painter.fillPath(DesignKit::continuousRoundedRect(tile, cornerRadius()),
                     Style::foreground(Style::Emphasis::Quaternary, colors));
    Symbols::paint(painter, tile, m_icon, Style::foreground(Style::Emphasis::Primary, colors), symbolPoints());
    if (m_showsFocus && hasFocus()) {
        painter.setOpacity(1);
        paintFocusRing(painter, *this, cornerRadius());
    }
}

void ActionIcon::focusInEvent(QFocusEvent *event)
{
    m_showsFocus = isKeyboardFocus(event);
    QAbstractButton::focusInEvent(event);
}

void ActionIcon::focusOutEvent(QFocusEvent *event)
{
    m_showsFocus = false;
    QAbstractButton::focusOutEvent(event);
}

// -- FavoriteRating -------------------------------------------------------------

namespace {

constexpr int kRatingCount = 5;
constexpr qreal kUnfilledDesaturation = 0.85;
constexpr qreal kUnfilledOpacity = 0.25;

// `image` moved `amount` (0…1) of the way towards its own luminance.
QImage desaturated(const QImage &source, qreal amount)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const qreal gray = 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p);
            auto mix = [&](int c) { return std::clamp(qRound(c + amount * (gray - c)), 0, qAlpha(p)); };
            line[x] = qRgba(mix(qRed(p)), mix(qGreen(p)), mix(qBlue(p)), qAlpha(p));
        }
    }
    return image;
}

// How opaque an unfilled token is drawn on `palette`'s grounds:
// faint on a light card, where the picture's dark outline keeps its shape.
// On a dark card that outline sinks into the card, so the token is made as
// opaque as it takes for its lightest parts to stand out 3:1 there.
// `image` is the token as the device shows it.
qreal unfilledOpacity(const QImage &image, const QPalette &palette)
{
    if (!Style::isDark(palette))
        return kUnfilledOpacity;
    // The lightest ground it stands on: a card's fill over the window (the
    // cockpit's rows), which a token reaching 3:1 on the bare window misses.
    const QColor card = DesignKit::cardGround(palette);
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto reaches = [&](qreal opacity) {
        for (int y = 0; y < pixels.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
            for (int x = 0; x < pixels.width(); ++x) {
                const QRgb p = line[x];
                if (qAlpha(p) == 0)
                    continue;
                const qreal keep = 1 - opacity * qAlpha(p) / 255.0;
                const QColor drawn = QColor::fromRgbF(float(opacity * qRed(p) / 255.0 + keep * card.redF()),
                                                      float(opacity * qGreen(p) / 255.0 + keep * card.greenF()),
                                                      float(opacity * qBlue(p) / 255.0 + keep * card.blueF()));
                // A little above 3: the drawn pixels are rounded to 8 bits.
                if (Style::contrastRatio(drawn, card) >= 3.1)
                    return true;
            }
        }
        return false;
    };
    if (reaches(kUnfilledOpacity))
        return kUnfilledOpacity;
    if (!reaches(1.0))
        return 1.0;
    qreal low = kUnfilledOpacity;
    qreal high = 1.0;
    for (int i = 0; i < 10; ++i) {
        const qreal mid = (low + high) / 2;
        (reaches(mid) ? high : low) = mid;
    }
    return high;
}

// One mascot token of the rating.
class RatingButton : public QAbstractButton
{
public:
    RatingButton(qreal size, QWidget *parent) : QAbstractButton(parent), m_size(size)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::TabFocus);
        const QSizeF shown = Mascot::image(MascotMood::Waving, m_size).deviceIndependentSize();
        m_hint = QSize(std::max(1, int(std::ceil(shown.width()))), std::max(1, int(std::ceil(shown.height()))));
    }

    bool isFilled() const { return m_filled; }
    void setFilled(bool filled)
    {
        if (filled == m_filled)
            return;
        m_filled = filled;
        update();
    }

    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_hint; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Re-rendered on every drawing, like the mascot itself.
        QImage image = Mascot::image(MascotMood::Waving, m_size);
        qreal opacity = 1.0;
        if (!m_filled) {
            image = desaturated(image, kUnfilledDesaturation);
            const qreal ratio = painter.device()->devicePixelRatioF();
            const QSize shown = (image.deviceIndependentSize() * ratio).toSize();
            // Worked out once per card colour and device size.
            const auto key = std::make_pair(palette().color(QPalette::Window).rgba(), shown);
            if (key != m_opacityKey) {
                m_opacityKey = key;
                m_unfilledOpacity =
                    unfilledOpacity(image.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation), palette());
            }
            opacity = m_unfilledOpacity;
        }
        if (isDown())
            opacity *= kPressedOpacity;
        painter.setOpacity(opacity);
        const QSizeF logical = image.deviceIndependentSize();
        painter.drawImage(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), image);
        if (m_showsFocus && hasFocus()) {
            painter.setOpacity(1);
            painter.setRenderHint(QPainter::Antialiasing);
            paintFocusRing(painter, *this, 4);
        }
    }

    void focusInEvent(QFocusEvent *event) override
    {
        m_showsFocus = isKeyboardFocus(event);
        QAbstractButton::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        m_showsFocus = false;
        QAbstractButton::focusOutEvent(event);
    }

private:
    qreal m_size;
    bool m_filled = false;
    bool m_showsFocus = false;
    QSize m_hint;
    std::pair<QRgb, QSize> m_opacityKey{0, QSize()};
    qreal m_unfilledOpacity = kUnfilledOpacity;
};

} // namespace

FavoriteRating::FavoriteRating(std::optional<int> value, qreal size, std::function<void(int)> onRate, QWidget *parent)
    : QWidget(parent), m_value(value), m_size(size), m_onRate(std::move(onRate))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(DesignKitTexts::ratingTip());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (int number = 1; number <= kRatingCount; ++number) {
        auto *button = new RatingButton(size, this);
        button->setObjectName(QStringLiteral("rating%1").arg(number));
        button->setAccessibleName(DesignKitTexts::ratingButton(number));
        connect(button, &QAbstractButton::clicked, this, [this, number] {
            if (m_onRate)
                m_onRate(number);
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
        m_buttons.append(button);
    }
    applyValue();
}

void FavoriteRating::setValue(std::optional<int> value)
{
    if (value == m_value)
        return;
    m_value = value;
    applyValue();
}

bool FavoriteRating::isFilled(int number, std::optional<int> value)
{
    return value.has_value() && number <= *value;
}

QAbstractButton *FavoriteRating::button(int number) const
{
    return number >= 1 && number <= m_buttons.size() ? m_buttons.at(number - 1) : nullptr;
}

void FavoriteRating::applyValue()
{
    setAccessibleName(DesignKitTexts::ratingLabel(m_value.value_or(0)));
    for (int i = 0; i < m_buttons.size(); ++i)
        static_cast<RatingButton *>(m_buttons.at(i))->setFilled(isFilled(i + 1, m_value));
}

namespace {

// A little above the guidelines' 4.5: a style shades a button's face.
constexpr double kSegmentContrast = 4.7;

// Keeps a checked segment's colours when the palette around it changes.
class SegmentColours : public QObject
{
public:
    explicit SegmentColours(QAbstractButton *segment) : QObject(segment), m_segment(segment)
    {
        segment->installEventFilter(this);
        QObject::connect(segment, &QAbstractButton::toggled, this, [this]() { apply(); });
        apply();
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        // The application's palette reaches the segment as a change of its
        // own; what was set here stays set, so it is made again from the
        // parent's.
        if (event->type() == QEvent::ParentChange || event->type() == QEvent::ApplicationPaletteChange)
            apply();
        return false;
    }

private:
    // Whether `ink` reads on every colour of the checked face the style
    // draws with `palette`, from top to foot.
    bool faceReads(const QColor &ink, const QPalette &palette) const
    {
        QStyleOptionButton option;
        option.initFrom(m_segment);
        option.palette = palette;
        option.rect = QRect(QPoint(0, 0), m_segment->size().expandedTo(QSize(64, 28)));
        option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Sunken);
        option.state |= QStyle::State_Enabled | QStyle::State_On;
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(palette.color(QPalette::Window));
        {
            QPainter painter(&image);
            m_segment->style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, m_segment);
        }
        const int x = image.width() / 2;
        for (int y = 4; y < image.height() - 4; ++y) {
            if (Style::inkContrast(ink, image.pixelColor(x, y)) < kSegmentContrast)
                return false;
        }
        return true;
    }

    void apply()
    {
        const QWidget *parent = m_segment->parentWidget();
        QPalette palette = parent ? parent->palette() : QApplication::palette();
        if (m_segment->isChecked()) {
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                // Deepened where the highlighted text would not read on the
                // face the style draws from it (Fusion's own blues carry
                // white at 3.5:1, and its checked face is lighter still).
                const QColor ink = palette.color(group, QPalette::HighlightedText);
                QColor fill = Style::over(palette.color(group, QPalette::Highlight), palette.color(group, QPalette::Window));
                palette.setColor(group, QPalette::ButtonText, ink);
                for (int step = 0; step < 24; ++step) {
                    palette.setColor(group, QPalette::Button, fill);
                    if (faceReads(ink, palette))
                        break;
                    fill = fill.darker(108);
                }
            }
        }
        m_segment->setPalette(palette);
    }

    QAbstractButton *m_segment;
};

} // namespace

void DesignKit::markCheckedSegment(QAbstractButton *segment)
{
    new SegmentColours(segment);
}

} // namespace tolvar
