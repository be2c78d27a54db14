/*
 * Measures the widgets of a laid-out window and the pixels it paints, and turns each mismatch into
 * a line of text. The size checks compare a widget's actual geometry with what its text or content
 * needs, while the contrast check samples a picture of the window. Both rely on the same helpers
 * for the text a widget carries and the part of it left after clipping, all in window coordinates.
 * The combined check takes the picture itself; a caller of the contrast check alone has to pass
 * one at the window's own scale. An empty list means that no fault was found.
 */
#include "LayoutCheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QWidget>

#include "PaintedContrast.h"
#include "Views/Kit/ClampedLabel.h"
#include "Views/Kit/OneLineLabel.h"

namespace tolvar::testing {

namespace {

// A text a pixel short of its need still shows whole: a rounding of the
// layout, not a cut.
constexpr int kSlack = 1;

// Keeps a fault on one line and its quoted text to 48 characters: a text of 48 stays whole, one of
// 49 becomes its first 47 and the ellipsis.
QString shortened(QString text)
{
    text.replace(QLatin1Char('\n'), QStringLiteral("⏎"));
    return text.size() > 48 ? text.left(47) + QStringLiteral("…") : text;
}

// Empty for other kinds of widget, which is how cutTexts() and lowContrast() pass over containers
// and the like.
QString textOf(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *clamped = qobject_cast<const ClampedLabel *>(widget))
        return clamped->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    return QString();
}

// Its rectangle in the window's coordinates.
QRect inWindow(const QWidget &window, const QWidget *widget, const QRect &rect)
{
    return rect.translated(widget->mapTo(&window, QPoint(0, 0)));
}

// Shown to the user: visible in the window, not clipped away by a scroll
// area, and inside the window's rectangle.
QRect shownPart(const QWidget &window, const QWidget *widget)
{
    // Asks about visibility relative to the window, so a widget on a hidden tab drops out even
    // though it still has a rectangle.
    if (!widget->isVisibleTo(&window))
        return {};
    // The part its ancestors do not clip away.
    QRect part = inWindow(window, widget, widget->rect());
    // Each ancestor can only shrink the part. A label from y 700 to 740 inside a viewport that
    // ends at 720 keeps its upper 20 pixels; one scrolled out altogether ends up empty.
    for (const QWidget *up = widget->parentWidget(); up && up != &window; up = up->parentWidget())
        part &= inWindow(window, up, up->rect());
    return part & window.rect();
}

bool isShown(const QWidget &window, const QWidget *widget)
{
    return !shownPart(window, widget).isEmpty();
}

// "Save && &Quit" becomes "Save & Quit". The doubled ampersands are parked as \x01 first, or
// removing the single markers would take them away too.
QString withoutMnemonic(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// How wide a button's text and icon are drawn, without the frame.
int buttonContentWidth(const QAbstractButton *button)
{
    int width = button->fontMetrics().horizontalAdvance(withoutMnemonic(button->text()));
    // A 16 px icon beside a 50 px text makes 70: the icon counts with 4 px more than its width.
    if (!button->icon().isNull())
        width += button->iconSize().width() + 4;
    // Check boxes and radio buttons draw an indicator before the text, so its width and the
    // style's spacing belong to the need.
    if (qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button))
        width += button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button)
                 + button->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
    return width;
}

// An ellipsis alone is not enough: without a tooltip to hold the whole text, the label is measured
// like any other.
bool elidesOnPurpose(const QLabel *label)
{
    if (qobject_cast<const OneLineLabel *>(label))
        return true;
    return label->text().endsWith(QStringLiteral("…")) && !label->toolTip().isEmpty();
}

// Whether a text has letters or digits: a label of emoji or symbols only
// is a picture, not text to read.
bool hasWords(const QString &text)
{
    for (const QChar c : text) {
        // Emoji outside the basic plane arrive as two surrogate halves, neither of which counts as
        // a letter or number. A text such as "★ 3" does count, through its digit.
        if (c.isLetterOrNumber())
            return true;
    }
    return false;
}

// A label that shows a pixmap or a movie draws no text to measure.
bool showsText(const QLabel *label)
{
    return !label->text().isEmpty() && label->pixmap().isNull() && !label->movie();
}

// The part of a text widget where its ink is: a label's contents, a push
// button's text beside its icon, inside its frame.
QRect inkArea(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->contentsRect();
    if (const auto *button = qobject_cast<const QPushButton *>(widget)) {
        const QRect inner = button->rect().adjusted(3, 3, -3, -3);
        const int text = button->fontMetrics().horizontalAdvance(withoutMnemonic(button->text()));
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        // Text and icon are centred as one block, and the text begins after the icon. For a button
        // 100 px wide, inner runs from 3 to 96 with its centre at 49; with a text of 40 and an
        // icon share of 20 the start is 49 - 30 + 20 = 39.
        const int start = inner.center().x() - (text + icon) / 2 + icon;
        // A text wider than the button would start left of the frame, so the result is cut back to
        // the inner rectangle.
        return QRect(start, inner.top(), text, inner.height()) & inner;
    }
    if (qobject_cast<const QAbstractButton *>(widget))
        return widget->rect().adjusted(2, 2, -2, -2);
    return widget->rect();
}

} // namespace

// The picture is taken here, after the caller has set up palette, font and size, so the contrast
// is that of the window's present state.
QStringList LayoutCheck::check(QWidget &window, QSize ownSize, const QString &where)
{
    QStringList faults = windowSize(window, ownSize) + widePages(window) + cutTexts(window)
                         + lowContrast(window, picture(window));
    for (QString &fault : faults)
        fault.prepend(where + QStringLiteral(": "));
    return faults;
}

QStringList LayoutCheck::cutTexts(QWidget &window)
{
    QStringList faults;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        // Only visibility is asked here, not isShown(): a collapsed widget has an empty shown part
        // and would be skipped before it could be reported below.
        if (textOf(widget).isEmpty() || !widget->isVisibleTo(&window))
            continue;
        // Shown, but squeezed to nothing: its text is gone altogether.
        if (widget->width() <= 0 || widget->height() <= 0) {
            faults << QStringLiteral("%1 is collapsed to %2×%3 px").arg(describe(widget)).arg(widget->width()).arg(widget->height());
            continue;
        }
        if (!isShown(window, widget))
            continue;
        // A clamped label is judged by the height it asks for at its present width. With the
        // slack, a height of 30 passes for a need of 31 and fails for 32.
        if (const auto *clamped = qobject_cast<ClampedLabel *>(widget)) {
            const int need = clamped->heightForWidth(clamped->width());
            if (clamped->height() + kSlack < need)
                faults << QStringLiteral("%1 is %2 px high, its lines need %3")
                              .arg(describe(widget)).arg(clamped->height()).arg(need);
            continue;
        }
        if (const auto *label = qobject_cast<QLabel *>(widget)) {
            if (!showsText(label) || elidesOnPurpose(label))
                continue;
            // Wrapped text adapts to its width, so only the height can show a cut.
            if (label->wordWrap()) {
                const int need = label->heightForWidth(label->width());
                if (label->height() + kSlack < need)
                    faults << QStringLiteral("%1 is %2 px high at %3 px wide, its wrapped text needs %4")
                                  .arg(describe(widget)).arg(label->height()).arg(label->width()).arg(need);
                continue;
            }
            // The size of the whole text on its lines, as QLabel measures it.
            const QSize need = label->QLabel::sizeHint();
            // Width goes first and height is looked at only when the width suffices, so a label
            // gets one fault at most.
            if (label->width() + kSlack < need.width())
                faults << QStringLiteral("%1 is %2 px wide, its text needs %3")
                              .arg(describe(widget)).arg(label->width()).arg(need.width());
            else if (label->height() + kSlack < need.height())
                faults << QStringLiteral("%1 is %2 px high, its text needs %3")
                              .arg(describe(widget)).arg(label->height()).arg(need.height());
            continue;
        }
        if (const auto *button = qobject_cast<QAbstractButton *>(widget)) {
            // An icon-only tool button may carry a text, but does not draw it.
            if (const auto *tool = qobject_cast<const QToolButton *>(button);
                tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                continue;
            // The need covers text and icon without the frame, so a button is reported only when
            // the content itself cannot fit.
            const int need = buttonContentWidth(button);
            if (button->width() + kSlack < need)
                faults << QStringLiteral("%1 is %2 px wide, its text needs %3")
                              .arg(describe(widget)).arg(button->width()).arg(need);
            else if (button->height() + kSlack < button->fontMetrics().height())
                faults << QStringLiteral("%1 is %2 px high, its text needs %3")
                              .arg(describe(widget)).arg(button->height()).arg(button->fontMetrics().height());
        }
    }
    return faults;
}

QStringList LayoutCheck::widePages(QWidget &window)
{
    QStringList faults;
    for (QScrollArea *area : window.findChildren<QScrollArea *>()) {
        // A scroll area may have no widget set, in which case there is no page to measure.
        QWidget *page = area->widget();
        // A sideways strip scrolls across on purpose.
        if (!page || !isShown(window, area) || area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            continue;
        const int viewport = area->viewport()->width();
        if (page->width() <= viewport)
            continue;
        // The widest shown part inside the page names the cause.
        const QWidget *widest = nullptr;
        // Starts at the viewport's edge, so only a part that reaches beyond it can be named as the
        // cause.
        int widestRight = viewport;
        for (const QWidget *inner : page->findChildren<QWidget *>()) {
            if (!inner->isVisibleTo(page))
                continue;
            const int right = inner->mapTo(page, QPoint(inner->width(), 0)).x();
            // On a tie the deeper widget wins: in a 300 px viewport, a box that ends at 340 gives
            // way to the label inside it that also ends at 340, as the label is nearer to the
            // cause.
            if (right > widestRight || (widest && right == widestRight && widest->isAncestorOf(inner))) {
                widestRight = right;
                widest = inner;
            }
        }
        faults << QStringLiteral("page %1 is %2 px wide in a %3 px viewport%4")
                      .arg(describe(page)).arg(page->width()).arg(viewport)
                      .arg(widest ? QStringLiteral(", widest: ") + describe(widest) : QString());
    }
    return faults;
}

QStringList LayoutCheck::windowSize(QWidget &window, QSize ownSize)
{
    QStringList faults;
    // Takes the larger of the window with its frame and the window alone, in each direction. A
    // size of exactly 1280×800 passes.
    const QSize size = window.frameGeometry().size().expandedTo(window.size());
    if (size.width() > kScreenLimit.width() || size.height() > kScreenLimit.height())
        faults << QStringLiteral("window %1×%2 is larger than the screen's %3×%4")
                      .arg(size.width()).arg(size.height()).arg(kScreenLimit.width()).arg(kScreenLimit.height());
    // A layout squeezed below its least size lays its parts over each other.
    if (QLayout *layout = window.layout()) {
        // The layout's total minimum includes its margins and menu bar, so it can be compared with
        // the window's size directly.
        const QSize least = layout->totalMinimumSize();
        if (least.height() > window.height() || least.width() > window.width())
            faults << QStringLiteral("window %1×%2 is smaller than its content's least %3×%4: parts overlap")
                          .arg(window.width()).arg(window.height()).arg(least.width()).arg(least.height());
    }
    // Only the width is held against ownSize; height is left to the two checks above. The minimum
    // in the message tells whether the content forced the window wider.
    if (window.width() > ownSize.width())
        faults << QStringLiteral("window is %1 px wide, wider than its %2 px (its minimum: %3 px)")
                      .arg(window.width()).arg(ownSize.width()).arg(window.minimumSizeHint().width());
    return faults;
}

QStringList LayoutCheck::lowContrast(QWidget &window, const QImage &picture)
{
    QStringList faults;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        // Disabled widgets are left out, since they are drawn faint as a sign of their state.
        if (!hasWords(textOf(widget)) || !widget->isEnabled())
            continue;
        const auto *label = qobject_cast<QLabel *>(widget);
        if (label && !showsText(label))
            continue;
        if (!label && !qobject_cast<ClampedLabel *>(widget) && !qobject_cast<QAbstractButton *>(widget))
            continue;
        // Three limits at once: where the text is drawn, what clipping leaves of it, and the
        // picture's own bounds, so that no pixel outside the image is sampled.
        const QRect area = inWindow(window, widget, inkArea(widget)) & shownPart(window, widget) & picture.rect();
        // A sliver under 3 px either way, as at the edge of a scroll area, holds too few pixels to
        // tell ink from background.
        if (area.width() < 3 || area.height() < 3)
            continue;
        // The background has to be found first, because the ink is looked for relative to it.
        const QColor background = dominantColor(picture, area);
        const QColor ink = strongestInk(picture, area, background);
        const double ratio = contrastRatio(ink, background);
        // The unrounded ratio decides: 4.497 is a fault although the message prints it as 4.50,
        // and exactly 4.5 passes.
        if (ratio < kTextContrast)
            faults << QStringLiteral("%1 has contrast %2:1 (ink %3 on %4)")
                          .arg(describe(widget)).arg(ratio, 0, 'f', 2).arg(ink.name(), background.name());
    }
    return faults;
}

// Gives one image pixel per window pixel, as lowContrast() uses widget rectangles as image
// coordinates without converting them.
QImage LayoutCheck::picture(QWidget &window)
{
    QPixmap pixmap = window.grab();
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    // At a device pixel ratio of 2, an 800×600 window is grabbed as 1600×1200 and scaled back
    // here. The default fast scaling picks pixels and does not smooth them, so it adds no blended
    // colours.
    if (!qFuzzyCompare(pixmap.devicePixelRatio(), 1.0))
        image = image.scaled(window.size());
    image.setDevicePixelRatio(1.0);
    return image;
}

// Comes from the style and not from the application's current palette, so a palette set by an
// earlier case does not leak in. Needs a running QApplication.
QPalette LayoutCheck::lightPalette()
{
    return QApplication::style()->standardPalette();
}

QString LayoutCheck::describe(const QWidget *widget)
{
    QString out = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        out += QStringLiteral(" '%1'").arg(widget->objectName());
    const QString text = textOf(widget);
    if (!text.isEmpty())
        out += QStringLiteral(" «%1»").arg(shortened(text));
    // The nearest named ancestor says where it is.
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        // Names that begin with "qt_" are given by Qt to its own inner widgets, such as a scroll
        // area's viewport, and would not help to find the place. A result reads: QLabel 'title'
        // «Hello» in 'sidebar'.
        if (!up->objectName().isEmpty() && !up->objectName().startsWith(QLatin1String("qt_"))) {
            out += QStringLiteral(" in '%1'").arg(up->objectName());
            break;
        }
    }
    return out;
}

} // namespace tolvar::testing
