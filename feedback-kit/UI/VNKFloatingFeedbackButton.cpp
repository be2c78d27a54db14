/*
 * Puts a round draggable button over a content widget, with a menu whose entries open the kit's
 * sheets. The main button tells drags from clicks and reports a drag as its offset from the press;
 * the overlay adds that to its position, and on a click folds or unfolds the items and the gaps
 * between them. Choosing an item folds the menu and sets its binding to true, for which the
 * constructor made a sheet presenter on the content. place must run after each change of size or
 * offset, because the overlay is positioned by its centre.
 */
#include "UI/VNKFloatingFeedbackButton.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cmath>

#include "UI/VNKBugReportView.h"
#include "UI/VNKGeneralFeedbackDialog.h"
#include "UI/VNKSessionEndDialog.h"
#include "UI/VNKSheet.h"
#include "UI/VNKStyle.h"
#include "UI/VNKSymbols.h"
#include "UI/VNKTesterDashboardView.h"

namespace vnk {

using namespace Style;

namespace {

constexpr int kCircle = 44;
// Room around the button and the items for their shadows.
constexpr int kButtonShade = 4;
constexpr int kItemShade = 2;
constexpr int kSpacing = 8;
constexpr qreal kDragDistance = 10.0;

// A soft black shadow of `radius` around `shape`, at 0.33 opacity at its
// edge, fading out.
void paintShadow(QPainter &p, const QPainterPath &shape, int radius)
{
    p.save();
    p.setBrush(Qt::NoBrush);
    // The widest and faintest stroke comes first and narrower ones add up towards the edge. With
    // radius 4 the alpha goes from 0.33 * 0.2 / 1.6, about 0.04, at pen width 8 to 0.165 at width
    // 2. The width is twice i because half of a stroke falls inside the shape.
    for (int i = radius; i >= 1; --i) {
        QColor shade(0, 0, 0);
        shade.setAlphaF(0.33 * (1.0 - qreal(i) / (radius + 1)) / 1.6);
        p.setPen(QPen(shade, i * 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(shape);
    }
    p.restore();
}

} // namespace

// ---- main button ----

VNKFeedbackMainButton::VNKFeedbackMainButton(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("menuButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setExpanded(false);
}

QSize VNKFeedbackMainButton::sizeHint() const
{
    return QSize(kCircle + 2 * kButtonShade, kCircle + 2 * kButtonShade);
}

void VNKFeedbackMainButton::setExpanded(bool expanded)
{
    m_expanded = expanded;
    const QString symbol = expanded ? QStringLiteral("xmark") : QStringLiteral("megaphone.fill");
    // The tag is where the symbol is kept: paintEvent reads it back through tagOf, so it has to be
    // set before update.
    Symbols::tag(this, symbol);
    setAccessibleName(expanded ? tr("Close VantelKit menu") : tr("Open VantelKit menu"));
    update();
}

void VNKFeedbackMainButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(kButtonShade, kButtonShade, kCircle, kCircle);
    QPainterPath shape;
    shape.addEllipse(circle);
    paintShadow(p, shape, kButtonShade);
    QColor fill = color(Color::Accent, palette());
    if (isDown())
        fill = fill.darker(115);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(shape);
    if (hasFocus()) {
        p.setPen(QPen(QColor(255, 255, 255, 160), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(3, 3, -3, -3));
    }
    // The glyph at the 18 px semibold size of the face.
    Symbols::paint(p, circle, Symbols::tagOf(this), Qt::white, 20);
}

void VNKFeedbackMainButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_dragging = false;
        // Global coordinates, because the overlay moves along with the pointer during a drag and
        // local ones would shift under it.
        m_pressedAt = event->globalPosition();
    }
    QAbstractButton::mousePressEvent(event);
}

void VNKFeedbackMainButton::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed) {
        const QPointF translation = event->globalPosition() - m_pressedAt;
        // A move of (6, 8) has length 10 and starts a drag. From then on it stays a drag, even if
        // the pointer returns to where it was pressed.
        if (!m_dragging && std::hypot(translation.x(), translation.y()) >= kDragDistance)
            m_dragging = true;
        if (m_dragging) {
            Q_EMIT dragMoved(translation);
            event->accept();
            return;
        }
    }
    QAbstractButton::mouseMoveEvent(event);
}

void VNKFeedbackMainButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        const QPointF translation = event->globalPosition() - m_pressedAt;
        // The distance is tested again because the release may arrive far from the press with no
        // move event in between.
        if (m_dragging || std::hypot(translation.x(), translation.y()) >= kDragDistance) {
            m_dragging = false;
            // The base handler is skipped so that a drag emits no clicked; the pressed state it
            // would have cleared is cleared here.
            setDown(false);
            Q_EMIT dragEnded(translation);
            event->accept();
            return;
        }
    }
    QAbstractButton::mouseReleaseEvent(event);
}

// ---- menu item ----

VNKFeedbackMenuItem::VNKFeedbackMenuItem(const QString &symbol, const QString &text, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setText(text);
    setAccessibleName(text);
    setFont(Style::font(Font::Caption));
    setCursor(Qt::PointingHandCursor);
    Symbols::tag(this, symbol);
}

QSize VNKFeedbackMenuItem::sizeHint() const
{
    const QFontMetrics fm(font());
    const int glyph = 14;
    // With a font height of 16 and a text 80 wide, h is 16 + 14 = 30 and w is 14 + 6 + 80 + 20 =
    // 120; the shadow margins make it 124 by 34.
    const int h = std::max(fm.height(), glyph) + 2 * 7;
    const int w = glyph + 6 + fm.horizontalAdvance(text()) + 2 * 10;
    return QSize(w + 2 * kItemShade, h + 2 * kItemShade);
}

void VNKFeedbackMenuItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(kItemShade, kItemShade, -kItemShade, -kItemShade);
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    paintShadow(p, shape, kItemShade);
    // The thin material: the window's colour, mostly opaque.
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(isDown() ? 0.98 : 0.92);
    p.setPen(QPen(color(Color::Quaternary, palette()), 1));
    p.setBrush(material);
    p.drawPath(shape);
    const QColor ink = palette().color(QPalette::WindowText);
    const QFontMetrics fm(font());
    const int glyph = 14;
    // The insets of 10 and 14 here and the 6 before the text are the ones sizeHint adds up. Change
    // them together, or the text no longer fits its capsule.
    const QRectF symbolRect(capsule.left() + 10, capsule.center().y() - glyph / 2.0, glyph, glyph);
    Symbols::paint(p, symbolRect, m_symbol, ink, glyph);
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(symbolRect.right() + 6, capsule.top(), fm.horizontalAdvance(text()) + 2, capsule.height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}

// ---- overlay ----

VNKFeedbackOverlay::VNKFeedbackOverlay(QWidget *content)
    : QWidget(content), m_content(content), m_showBugReport(new SheetBinding(false, this)), m_showFeedback(new SheetBinding(false, this)),
      m_showDashboard(new SheetBinding(false, this)), m_showSessionEnd(new SheetBinding(false, this)), m_main(new VNKFeedbackMainButton(this))
{
    setObjectName(QStringLiteral("vnkFeedbackOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Ties the overlay's size to the layout's hint, so it shrinks when the items are hidden.
    stack->setSizeConstraint(QLayout::SetFixedSize);
    // Shown verbatim, as the labels of the kit's own menu.
    m_items = {
        actionButton(QStringLiteral("ladybug"), QStringLiteral("Report a bug"), QStringLiteral("item-bug"), m_showBugReport),
        actionButton(QStringLiteral("bubble.left"), QStringLiteral("Share feedback"), QStringLiteral("item-feedback"), m_showFeedback),
        actionButton(QStringLiteral("chart.bar"), QStringLiteral("My dashboard"), QStringLiteral("item-dashboard"), m_showDashboard),
        actionButton(QStringLiteral("stop.circle"), QStringLiteral("End session"), QStringLiteral("item-end"), m_showSessionEnd),
    };
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        stack->addWidget(m_items.at(i), 0, Qt::AlignHCenter);
        // The visible gap between two shapes, whatever their shadows take.
        const int gap = kSpacing - kItemShade - (i + 1 < m_items.size() ? kItemShade : kButtonShade);
        // Between two items this is 8 - 2 - 2 = 4, and above the main button 8 - 2 - 4 = 2. The
        // spacers are remembered so that setExpanded can collapse them.
        m_gaps.append(new QSpacerItem(0, gap, QSizePolicy::Minimum, QSizePolicy::Fixed));
        stack->addSpacerItem(m_gaps.last());
    }
    stack->addWidget(m_main, 0, Qt::AlignHCenter);

    connect(m_main, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
    connect(m_main, &VNKFeedbackMainButton::dragMoved, this, [this](QPointF translation) {
        // Replaced, not added, since each translation counts from the press. From (100, 100),
        // moves of (10, 0) and (25, 5) followed by a release at (25, 5) end at (125, 105).
        m_dragOffset = translation;
        place();
    });
    connect(m_main, &VNKFeedbackMainButton::dragEnded, this, [this](QPointF translation) {
        // No clamping: the button may rest partly or wholly off the content.
        m_position += translation;
        // Cleared once it is part of m_position; otherwise place would count the drag twice.
        m_dragOffset = QPointF();
        place();
    });

    m_presenters = {vnkBugReportSheet(content, m_showBugReport), vnkGeneralFeedbackSheet(content, m_showFeedback),
                    vnkSessionEndSheet(content, m_showSessionEnd), vnkTesterDashboardSheet(content, m_showDashboard)};
    content->installEventFilter(this);
    setExpanded(false);
    show();
}

VNKFeedbackOverlay::~VNKFeedbackOverlay()
{
    if (m_content)
        m_content->removeEventFilter(this);
}

QList<SheetPresenter *> VNKFeedbackOverlay::presenters() const
{
    QList<SheetPresenter *> out;
    // A presenter that has been destroyed leaves a null pointer in the list, and it is left out.
    for (const QPointer<SheetPresenter> &p : m_presenters)
        if (p)
            out.append(p);
    return out;
}

VNKFeedbackMenuItem *VNKFeedbackOverlay::actionButton(const QString &symbol, const QString &text, const QString &name, SheetBinding *opens)
{
    auto *item = new VNKFeedbackMenuItem(symbol, text, this);
    item->setObjectName(name);
    QPointer<SheetBinding> binding(opens);
    connect(item, &QAbstractButton::clicked, this, [this, binding] {
        setExpanded(false);
        if (binding)
            binding->set(true);
    });
    return item;
}

void VNKFeedbackOverlay::setExpanded(bool expanded)
{
    m_expanded = expanded;
    for (VNKFeedbackMenuItem *item : std::as_const(m_items))
        item->setVisible(expanded);
    // Hidden widgets take no room in a layout, but spacers do. Left alone, the four gaps would
    // keep 4 + 4 + 4 + 2 = 14 px above the button of a folded menu. The formula has to match the
    // constructor's.
    for (qsizetype i = 0; i < m_gaps.size(); ++i) {
        const int gap = kSpacing - kItemShade - (i + 1 < m_gaps.size() ? kItemShade : kButtonShade);
        m_gaps.at(i)->changeSize(0, expanded ? gap : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    // changeSize does not tell the layout; without this it would go on using its cached sizes.
    if (layout())
        layout()->invalidate();
    m_main->setExpanded(expanded);
    place();
}

QPointF VNKFeedbackOverlay::buttonCentre() const
{
    // The overlay's position plus the button's place inside it, so in the content's coordinates.
    // This differs from the overlay's own centre while the menu is open, as the button sits at the
    // bottom of the stack.
    return QPointF(pos()) + QRectF(m_main->geometry()).center();
}

void VNKFeedbackOverlay::place()
{
    // Makes the layout work out pending changes now, so that adjustSize and the width and height
    // below are the new ones.
    if (QLayout *l = layout())
        l->activate();
    adjustSize();
    const QPointF centre = m_position + m_dragOffset;
    // Folded, the overlay is 44 + 2 * 4 = 52 px square, so a centre of (100, 100) puts its corner
    // at (74, 74). Unfolding keeps the centre, which moves the main button down by half the added
    // height.
    move(int(std::lround(centre.x() - width() / 2.0)), int(std::lround(centre.y() - height() / 2.0)));
    raise();
}

// ChildAdded arrives while the new child may still be under construction, so the raise is queued
// until control is back in the event loop. The event itself is passed on, not consumed.
bool VNKFeedbackOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // Stays above whatever the content adds later.
    if (watched == m_content && event->type() == QEvent::ChildAdded)
        QMetaObject::invokeMethod(this, [this] { raise(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// The content becomes the overlay's parent and deletes it; the caller need not keep the pointer.
VNKFeedbackOverlay *vnkFeedbackOverlay(QWidget *content)
{
    return new VNKFeedbackOverlay(content);
}

SheetPresenter *vnkTesterDashboardSheet(QWidget *host, SheetBinding *isPresented)
{
    return vnkClosingSheet<VNKTesterDashboardView>(host, isPresented);
}

} // namespace vnk
