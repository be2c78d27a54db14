/*
 * Paints three error designs with QPainter and shows the one the kit's settings name.
 * ReleaseErrorScreen reads the variant when it is made and again when it is shown, and swaps its
 * child design if the two differ. A click runs from ErrorScreenButton through the design's
 * callback to the one handed to ReleaseErrorScreen. The two animated designs let a
 * QPropertyAnimation write a plain 0 to 1 to 0 progress into a property of their own; the setter
 * eases it and hands the result to a child widget, which repaints. A design calls column() first,
 * adds its elements, then calls endColumn().
 */
#include "UI/Release/ReleaseErrorScreens.h"

#include <QApplication>
#include <QEasingCurve>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

#include "UI/ScreenKit.h"

namespace halvik {

namespace {

// The platform's named colours, as the kit's screens use them.
const QColor orange(255, 149, 0);
const QColor red(255, 59, 48);
const QColor yellow(255, 204, 0);
const QColor blue(0, 122, 255);

// Components run from 0 to 1 here, not from 0 to 255 as in the constants above.
QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// An absolute size in points; only the family comes from the application, unlike the styles below,
// which scale with its font.
QFont systemFont(qreal points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// The text styles, relative to the application's body font.
QFont bodyFont(QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setWeight(weight);
    return font;
}
QFont headlineFont()
{
    return bodyFont(QFont::DemiBold);
}
QFont subheadlineFont()
{
    QFont font = QApplication::font();
    // With a 13 point application font this gives about 12.1 points, and title3Font() about 20.
    font.setPointSizeF(font.pointSizeF() * 0.93);
    return font;
}
QFont title3Font()
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 1.54);
    font.setWeight(QFont::Medium);
    return font;
}

QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    // The palette is copied, changed in one role and set again, so the label's other colours stay
    // as they were. WindowText is the role a QLabel draws its text with.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The column: a flexible spacer above, the elements, 60 below.
QVBoxLayout *column(QWidget *screen, int spacing, int sideMargin)
{
    // The constructor installs the layout on `screen`, which then owns it; a widget takes one
    // layout, so call this once for each screen. The stretch is the only flexible item and pushes
    // the elements towards the bottom.
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(sideMargin, 0, sideMargin, 0);
    layout->setSpacing(spacing);
    layout->addStretch(1);
    return layout;
}

// Call after the last element. With a spacing of 24 the button still ends 60 above the bottom
// edge, not 84.
void endColumn(QVBoxLayout *layout)
{
    // A box layout puts no spacing next to a spacer item.
    layout->addSpacing(60);
}

void paintVerticalGradient(QWidget *widget, const QColor &top, const QColor &bottom)
{
    QPainter painter(widget);
    // Built anew at each paint from the current height, so the bottom colour stays at the bottom
    // edge after a resize.
    QLinearGradient gradient(0, 0, 0, widget->height());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(widget->rect(), gradient);
}

// Eased, reversing: progress 0 → 1 → 0 over one loop gives a value that
// moves out and back with ease-in-out on each half.
qreal easedHalf(qreal progress)
{
    // The curve is symmetric: 0 gives 0, 0.5 gives 0.5 and 1 gives 1, with slow ends. The clamp
    // keeps the input inside the range the curve is defined for.
    static const QEasingCurve curve(QEasingCurve::InOutSine);
    return curve.valueForProgress(std::clamp<qreal>(progress, 0, 1));
}

// Returns a stopped animation owned by `target`; the screens start it when they are first shown.
// The values change linearly, since the easing is left to easedHalf(). `property` has to match a
// Q_PROPERTY of the target, because Qt looks it up by name at run time.
QPropertyAnimation *loopingAnimation(QObject *target, const QByteArray &property, int halfCycleMs)
{
    auto *animation = new QPropertyAnimation(target, property, target);
    animation->setDuration(halfCycleMs * 2);
    animation->setStartValue(0.0);
    animation->setKeyValueAt(0.5, 1.0);
    animation->setEndValue(0.0);
    animation->setLoopCount(-1);
    return animation;
}

void drawArrowClockwise(QPainter &painter, const QRectF &box, const QColor &colour)
{
    // All measures are shares of the box's width, so the box should be square. The circle's inset
    // of 0.14 is more than half the pen's 0.12, which keeps the stroke inside the box.
    const qreal s = box.width();
    QPen pen(colour, s * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF circle = box.adjusted(s * 0.14, s * 0.14, -s * 0.14, -s * 0.14);
    // From the top, clockwise almost all the way round.
    painter.drawArc(circle, 60 * 16, 300 * 16);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc thus covers 60° to 360°, and the gap lies between three o'clock and the arrowhead at
    // 60°. For a box of 20 the radius is 7.2 and the tip lies 3.6 right of and about 6.2 above the
    // centre; the sine is subtracted because y grows downwards.
    const qreal r = circle.width() / 2;
    const QPointF centre = circle.center();
    const double angle = 60.0 * M_PI / 180.0;
    const QPointF tip(centre.x() + r * std::cos(angle), centre.y() - r * std::sin(angle));
    QPainterPath head;
    head.moveTo(tip + QPointF(-s * 0.26, -s * 0.05));
    head.lineTo(tip + QPointF(s * 0.05, -s * 0.02));
    head.lineTo(tip + QPointF(-s * 0.02, s * 0.28));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(head);
}

} // namespace

// ---- symbols --------------------------------------------------------------------

SymbolView::SymbolView(ErrorSymbol symbol, int size, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_size(size), m_top(Qt::black), m_bottom(Qt::black)
{
    // The background is left unpainted, so the screen's own colours show round the symbol. The
    // layout may widen the view but not change its height; paintEvent() centres the symbol in
    // whatever width it gets.
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Only the triangle blends both colours; the two line-drawn symbols use `top` alone.
void SymbolView::setFill(QColor top, QColor bottom)
{
    m_top = top;
    m_bottom = bottom;
    update();
}

// A negative offset moves the symbol up. Only a repaint is asked for, so the layout stays still
// while the icon bobs.
void SymbolView::setOffset(qreal offset)
{
    m_offset = offset;
    update();
}

QSize SymbolView::sizeHint() const
{
    // The room lies above the symbol: a size of 64 with a room of 8 asks for a height of 72.
    return {m_size, m_size + m_room};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = m_size;
    // In a view 300 wide, a symbol of 64 starts at x 118. Everything below is measured from this
    // box, so the offset moves the whole symbol.
    const QRectF box((width() - s) / 2.0, m_room + m_offset, s, s);
    switch (m_symbol) {
    case ErrorSymbol::exclamationTriangleFill: {
        QPainterPath triangle;
        triangle.moveTo(box.center().x(), box.top() + s * 0.06);
        triangle.lineTo(box.right() - s * 0.02, box.bottom() - s * 0.08);
        triangle.lineTo(box.left() + s * 0.02, box.bottom() - s * 0.08);
        triangle.closeSubpath();
        // Rounds the corners: a stroke along the outline, with round joins, is merged into the
        // triangle. It adds half its width outside, about 2.6 for a symbol of 64.
        QPainterPathStroker rounder;
        rounder.setWidth(s * 0.08);
        rounder.setJoinStyle(Qt::RoundJoin);
        QPainterPath body = triangle.united(rounder.createStroke(triangle)).simplified();
        // The exclamation mark is cut out of the body further down rather than painted on it, so
        // the background shows through.
        QPainterPath mark;
        mark.addRoundedRect(QRectF(box.center().x() - s * 0.045, box.top() + s * 0.34, s * 0.09, s * 0.30), s * 0.045,
                            s * 0.045);
        mark.addEllipse(QPointF(box.center().x(), box.top() + s * 0.74), s * 0.055, s * 0.055);
        QLinearGradient gradient(box.topLeft(), box.bottomLeft());
        gradient.setColorAt(0, m_top);
        gradient.setColorAt(1, m_bottom);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawPath(body.subtracted(mark));
        break;
    }
    case ErrorSymbol::xmarkCircle: {
        // The ring is inset by 0.08 and its pen reaches 0.035 outwards, so it stays inside the
        // box.
        QPen pen(m_top, s * 0.07, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08));
        const qreal d = s * 0.17;
        const QPointF c = box.center();
        painter.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
        painter.drawLine(c + QPointF(d, -d), c + QPointF(-d, d));
        break;
    }
    case ErrorSymbol::arrowClockwise:
        drawArrowClockwise(painter, box, m_top);
        break;
    }
}

// ---- the button ------------------------------------------------------------------

ErrorScreenButton::ErrorScreenButton(const QString &text, bool withSymbol, Look look, QColor leading, QColor trailing,
                                     QFont font, QWidget *parent)
    : QAbstractButton(parent), m_withSymbol(withSymbol), m_look(look), m_leading(leading), m_trailing(trailing)
{
    setText(text);
    // The font is set on the widget because sizeHint() and paintEvent() both measure with font().
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The prominent look fills the width its layout gives; the capsule keeps the width from
    // sizeHint().
    setSizePolicy(look == Look::prominent ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ErrorScreenButton::sizeHint() const
{
    // Leaves 32 at each side and 14 above and below. For text 70 wide and 17 high with a symbol:
    // 70 + 17 + 8 + 64 = 159 wide and 45 high.
    const QFontMetrics metrics(font());
    const int textHeight = metrics.height();
    int width = metrics.horizontalAdvance(text());
    if (m_withSymbol)
        width += textHeight + 8;
    return {width + 64, textHeight + 28};
}

void ErrorScreenButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    QPainterPath shape;
    // A radius of half the height turns the short sides into half circles.
    if (m_look == Look::capsule)
        shape.addRoundedRect(area, area.height() / 2, area.height() / 2);
    else
        shape.addRoundedRect(area, 10, 10);
    QLinearGradient gradient(area.topLeft(), area.topRight());
    gradient.setColorAt(0, m_leading);
    gradient.setColorAt(1, m_trailing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(shape);
    // The pressed state is a thin black layer over the gradient, so it works with whatever colours
    // the button was given.
    if (isDown()) {
        painter.setBrush(QColor(0, 0, 0, 40));
        painter.drawPath(shape);
    }
    // This button draws no platform style, so keyboard focus has to be drawn here to be seen.
    if (hasFocus()) {
        painter.setPen(QPen(QColor(255, 255, 255, 160), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }

    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const int symbol = m_withSymbol ? metrics.height() : 0;
    // The same sum as in sizeHint(), without the padding; change both together. Symbol and text
    // are centred as one group: 95 wide in a button of 159, they start at x 32.
    const int total = textWidth + (m_withSymbol ? symbol + 8 : 0);
    qreal x = (area.width() - total) / 2.0;
    if (m_withSymbol) {
        drawArrowClockwise(painter, QRectF(x, (area.height() - symbol) / 2.0, symbol, symbol), Qt::white);
        x += symbol + 8;
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    // The extra 1 leaves slack for rounding, so that the last glyph is not cut.
    painter.drawText(QRectF(x, 0, textWidth + 1, area.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- friendly ----------------------------------------------------------------------

FriendlyErrorScreen::FriendlyErrorScreen(std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent), m_onRetry(std::move(onRetry))
{
    QVBoxLayout *layout = column(this, 24, 32);
    m_icon = new SymbolView(ErrorSymbol::exclamationTriangleFill, 64, this);
    // Matches the greatest lift in iconLift(): at the top the box starts at 8 - 8 = 0, so a higher
    // lift needs more room or is clipped. It is set before the icon joins the layout, which reads
    // it through sizeHint().
    m_icon->m_room = 8; // room to rise into
    m_icon->setFill(orange, red);
    layout->addWidget(m_icon);
    QFont title = systemFont(32, QFont::Bold);
    layout->addWidget(textLabel(tr("Oops!"), title, rgb(0.3, 0.2, 0.15), this));
    layout->addWidget(textLabel(tr("Something went wrong.\nDon't worry, we're on it."), bodyFont(), rgb(0.5, 0.4, 0.35), this));
    m_button = new ErrorScreenButton(tr("Try Again"), true, ErrorScreenButton::Look::capsule, orange, rgb(1.0, 0.4, 0.3),
                                     headlineFont(), this);
    // The check is needed because calling an empty std::function throws. With `this` as context
    // the connection ends with the screen.
    connect(m_button, &QAbstractButton::clicked, this, [this]() {
        if (m_onRetry)
            m_onRetry();
    });
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    endColumn(layout);
    // The loop lasts 2400 ms, 1200 up and 1200 down. It is only made here; showEvent() starts it.
    m_animation = loopingAnimation(this, "bounceProgress", 1200);
}

void FriendlyErrorScreen::setBounceProgress(qreal progress)
{
    m_bounceProgress = progress;
    // The lift counts upwards while widget coordinates count downwards, hence the minus.
    m_icon->setOffset(-iconLift());
}

qreal FriendlyErrorScreen::iconLift() const
{
    // 600 ms into a loop the progress is 0.5 and the lift 4; at 1200 ms it is the full 8. Before
    // the first show the icon rests at 0.
    return m_bouncing ? 8.0 * easedHalf(m_bounceProgress) : 0.0;
}

void FriendlyErrorScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag is set before start(), which writes the first value at once and so reaches
    // iconLift(). It stays set, so a later show does not start the loop again.
    if (!m_bouncing) {
        m_bouncing = true;
        m_animation->start();
    }
}

void FriendlyErrorScreen::paintEvent(QPaintEvent *)
{
    paintVerticalGradient(this, rgb(1.0, 0.95, 0.9), rgb(1.0, 0.88, 0.82));
}

// ---- minimal -----------------------------------------------------------------------

MinimalErrorScreen::MinimalErrorScreen(std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent), m_onRetry(std::move(onRetry))
{
    QVBoxLayout *layout = column(this, 20, 0);
    // Read once, when the screen is made; the icon and labels keep these colours, while
    // paintEvent() asks for the window colour at each paint.
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    auto *icon = new SymbolView(ErrorSymbol::xmarkCircle, 48, this);
    icon->setFill(secondary, secondary);
    layout->addWidget(icon);
    layout->addWidget(textLabel(tr("Something went wrong"), title3Font(), primary, this));
    layout->addWidget(textLabel(tr("Please try again"), subheadlineFont(), secondary, this));
    // The same blue at both ends makes the button's gradient a flat fill.
    m_button = new ErrorScreenButton(tr("Retry"), false, ErrorScreenButton::Look::prominent, blue, blue,
                                     bodyFont(QFont::Medium), this);
    connect(m_button, &QAbstractButton::clicked, this, [this]() {
        if (m_onRetry)
            m_onRetry();
    });
    // The column has no side margins here, so the row brings its own: on a screen 320 wide the
    // button gets 240.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(40, 0, 40, 0);
    row->addWidget(m_button);
    layout->addLayout(row);
    endColumn(layout);
}

void MinimalErrorScreen::paintEvent(QPaintEvent *)
{
    // A plain child widget does not fill its background by itself, so the window colour is painted
    // here.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}

// ---- illustrated ---------------------------------------------------------------------

IllustrationView::IllustrationView(QWidget *parent) : QWidget(parent)
{
    // The drawing uses fixed distances, so the size is fixed too: the centre below is always x
    // 100, y 64.
    setFixedSize(200, 160);
    setAttribute(Qt::WA_TranslucentBackground);
}

void IllustrationView::setPhase(double phase)
{
    m_phase = phase;
    update();
}

void IllustrationView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const double cx = w * 0.5;
    const double cy = h * 0.4;
    painter.setPen(Qt::NoPen);
    QColor cloud = QColor::fromRgbF(0.7f, 0.7f, 0.7f, 0.5f);
    painter.setBrush(cloud);
    // Three half-transparent ellipses drawn one by one, so the cloud looks denser where they
    // overlap.
    painter.drawEllipse(QRectF(cx - 60, cy - 30, 120, 60));
    painter.drawEllipse(QRectF(cx - 70, cy - 15, 50, 50));
    painter.drawEllipse(QRectF(cx + 20, cy - 20, 55, 55));
    // The bolt starts at the lower edge of the middle ellipse, y 94, and ends at y 139, inside the
    // height of 160.
    const double y0 = cy + 30;
    QPainterPath bolt;
    bolt.setFillRule(Qt::WindingFill);
    bolt.moveTo(cx - 5, y0);
    bolt.lineTo(cx + 8, y0 + 20);
    bolt.lineTo(cx, y0 + 20);
    bolt.lineTo(cx + 5, y0 + 45);
    bolt.lineTo(cx - 8, y0 + 22);
    bolt.lineTo(cx, y0 + 22);
    bolt.closeSubpath();
    QColor boltColour = yellow;
    // The opacity is 0.6 at phase 0, 1.0 at π/2 and 0.6 again at π. The clamp keeps rounding from
    // leaving the range setAlphaF() accepts.
    boltColour.setAlphaF(float(std::clamp(0.6 + 0.4 * std::sin(m_phase), 0.0, 1.0)));
    painter.setBrush(boltColour);
    painter.drawPath(bolt);
}

IllustratedErrorScreen::IllustratedErrorScreen(std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent), m_onRetry(std::move(onRetry))
{
    QVBoxLayout *layout = column(this, 28, 32);
    m_picture = new IllustrationView(this);
    layout->addWidget(m_picture, 0, Qt::AlignHCenter);
    layout->addWidget(textLabel(tr("We hit a snag"), systemFont(24, QFont::DemiBold), rgb(0.3, 0.35, 0.5), this));
    layout->addWidget(textLabel(tr("Something unexpected happened.\nPlease try again."), subheadlineFont(),
                                rgb(0.5, 0.55, 0.65), this));
    m_button = new ErrorScreenButton(tr("Retry"), true, ErrorScreenButton::Look::capsule, rgb(0.4, 0.5, 0.85),
                                     rgb(0.5, 0.4, 0.8), bodyFont(QFont::Medium), this);
    connect(m_button, &QAbstractButton::clicked, this, [this]() {
        if (m_onRetry)
            m_onRetry();
    });
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    endColumn(layout);
    // Half a loop takes 2000 ms, so a full one takes 4000.
    m_animation = loopingAnimation(this, "phaseProgress", 2000);
}

void IllustratedErrorScreen::setPhaseProgress(qreal progress)
{
    m_phaseProgress = progress;
    m_picture->setPhase(phase());
}

double IllustratedErrorScreen::phase() const
{
    // At 1000 ms the progress is 0.5 and the phase π/2, the bolt's brightest; at 2000 ms the phase
    // is π and the bolt is dim again. The way back repeats this, so one loop holds two pulses.
    return M_PI * easedHalf(m_phaseProgress);
}

void IllustratedErrorScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Starts the loop on the first show; a later show leaves a running one where it is.
    if (m_animation->state() != QAbstractAnimation::Running)
        m_animation->start();
}

void IllustratedErrorScreen::paintEvent(QPaintEvent *)
{
    paintVerticalGradient(this, rgb(0.93, 0.95, 1.0), rgb(0.88, 0.91, 0.98));
}

// ---- the choice ------------------------------------------------------------------------

ReleaseErrorScreen::ReleaseErrorScreen(ErrorObserver *observer, std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent), m_observer(observer), m_onRetry(std::move(onRetry))
{
    // The layout has to exist before build() adds to it. Building here gives design() and button()
    // a value before the first show.
    m_layout = new QStackedLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    build(currentVariant());
}

ReleaseScreenVariant ReleaseErrorScreen::currentVariant()
{
    // The pointer is used at once and not kept, since uninstall() empties what it points to.
    const ScreenKit::Link *kit = ScreenKit::current();
    return kit ? kit->variant : ReleaseScreenVariant::friendly;
}

void ReleaseErrorScreen::build(ReleaseScreenVariant variant)
{
    // Empty on the first call. An old design leaves the layout now but is deleted from the event
    // loop, so its own handlers can still finish if one of them led here.
    if (m_design) {
        m_layout->removeWidget(m_design);
        m_design->deleteLater();
    }
    m_variant = variant;
    // Looks up the callback at the time of the click. Capturing `this` holds because the design is
    // a child and does not outlive this screen.
    std::function<void()> retry = [this]() {
        if (m_onRetry)
            m_onRetry();
    };
    switch (variant) {
    case ReleaseScreenVariant::friendly:
        m_design = new FriendlyErrorScreen(retry, this);
        break;
    case ReleaseScreenVariant::minimal:
        m_design = new MinimalErrorScreen(retry, this);
        break;
    case ReleaseScreenVariant::illustrated:
        m_design = new IllustratedErrorScreen(retry, this);
        break;
    }
    m_layout->addWidget(m_design);
    m_layout->setCurrentWidget(m_design);
}

void ReleaseErrorScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A screen made before the kit is friendly; if the kit then brings minimal, the next show
    // rebuilds it. With the same variant the design stays, and its animation with it.
    const ReleaseScreenVariant variant = currentVariant();
    if (variant != m_variant)
        build(variant);
}

ErrorScreenButton *ReleaseErrorScreen::button() const
{
    // The designs share no base class with a button, so each type is tried in turn. A new design
    // needs a branch here and a case in build().
    if (auto *friendly = qobject_cast<FriendlyErrorScreen *>(m_design))
        return friendly->button();
    if (auto *minimal = qobject_cast<MinimalErrorScreen *>(m_design))
        return minimal->button();
    if (auto *illustrated = qobject_cast<IllustratedErrorScreen *>(m_design))
        return illustrated->button();
    return nullptr;
}

} // namespace halvik
