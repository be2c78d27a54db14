/*
 * Inspects a built window for faults a user would see: cut or collapsed texts, pages wider than
 * their viewport, a window that is too large or off the screen, weak contrast and a chosen segment
 * that looks like its neighbours. Each check walks the child widgets and appends to one list of
 * findings that is handed through. The geometry checks need only the widgets; the colour checks
 * also need a picture of the window at one pixel per unit, because window coordinates are used
 * directly as pixel positions in it. The public methods run either the full set or one group and
 * turn the findings into text lines.
 */
#include "Views/Check/LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QWidget>
#include <QtMath>
#include <algorithm>
#include <cmath>

#include "Views/Check/PaintedContrast.h"
#include "Views/Kit/ClampedLabel.h"
#include "Views/Kit/OneLineLabel.h"
#include "Views/Kit/PaintedText.h"

namespace tolvar::uicheck {

namespace {

// A text a pixel short of its need still shows whole: a rounding of the
// layout, not a cut.
constexpr int kSlack = 1;

// Line breaks become a visible sign so that a finding stays on one line. A text of 48 units stays
// whole; one of 49 becomes its first 47 and the ellipsis, 48 again.
QString shortened(QString text)
{
    text.replace(QLatin1Char('\n'), QStringLiteral("⏎"));
    return text.size() > 48 ? text.left(47) + QStringLiteral("…") : text;
}

// An empty result means the widget has no text of a kind known here, and callers skip it on that.
// A button's text still holds its mnemonic ampersands.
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
    // mapTo requires the window to be the widget itself or one of its ancestors.
    return rect.translated(widget->mapTo(&window, QPoint(0, 0)));
}

// Shown to the user: visible in the window, not clipped away by a scroll
// area, and inside the window's rectangle.
QRect shownPart(const QWidget &window, const QWidget *widget)
{
    // isVisibleTo asks whether the widget would show if the window did, so a window that is not on
    // screen can be checked too.
    if (!widget->isVisibleTo(&window))
        return {};
    // The part its ancestors do not clip away.
    QRect part = inWindow(window, widget, widget->rect());
    // Every ancestor below the window trims the rectangle, so a label scrolled out of its viewport
    // ends up empty even though Qt calls it visible.
    for (const QWidget *up = widget->parentWidget(); up && up != &window; up = up->parentWidget())
        part &= inWindow(window, up, up->rect());
    return part & window.rect();
}

// A single remaining pixel counts as shown; checks that need more to measure set their own least
// size.
bool isShown(const QWidget &window, const QWidget *widget)
{
    return !shownPart(window, widget).isEmpty();
}

QString withoutMnemonic(QString text)
{
    // The doubled ampersand is parked on a control character first, or the removal of single ones
    // would take it as well: "Save && E&xit" becomes "Save & Exit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// How wide a button's text and icon are drawn, without the frame.
int buttonContentWidth(const QAbstractButton *button)
{
    // Text is measured without its mnemonic marks, as those are not drawn. A 60 px text with a 16
    // px icon needs 60 + 16 + 4 = 80 px, the 4 being the gap between them.
    int width = button->fontMetrics().horizontalAdvance(withoutMnemonic(button->text()));
    if (!button->icon().isNull())
        width += button->iconSize().width() + 4;
    // These two kinds draw an indicator beside the text, whose width and spacing depend on the
    // style.
    if (qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button))
        width += button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button)
                 + button->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
    return width;
}

// Tells a deliberate ellipsis from a cut. A OneLineLabel passes by its type alone.
bool elidesOnPurpose(const QLabel *label)
{
    if (qobject_cast<const OneLineLabel *>(label))
        return true;
    // In other labels the ellipsis counts as deliberate only if a tooltip is set; without one the
    // label is measured like any other.
    return label->text().endsWith(QStringLiteral("…")) && !label->toolTip().isEmpty();
}

// Whether a text has letters or digits: a label of emoji or symbols only
// is a picture, not text to read.
bool hasWords(const QString &text)
{
    for (const QChar c : text) {
        if (c.isLetterOrNumber())
            return true;
    }
    return false;
}

// A QLabel with a pixmap or a movie shows that in place of text, so there is no text to measure.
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
        // The 3 px inset keeps the frame's colours out of the contrast measurement.
        const QRect inner = button->rect().adjusted(3, 3, -3, -3);
        const int text = button->fontMetrics().horizontalAdvance(withoutMnemonic(button->text()));
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        // Text and icon are centred as one block and the icon part is skipped, so that its colours
        // are not taken for ink. In a 100 px wide button the centre is at 49; with a 40 px text
        // and a 20 px icon part the text starts at 49 - 30 + 20 = 39.
        const int start = inner.center().x() - (text + icon) / 2 + icon;
        return QRect(start, inner.top(), text, inner.height()) & inner;
    }
    if (qobject_cast<const QAbstractButton *>(widget))
        return widget->rect().adjusted(2, 2, -2, -2);
    return widget->rect();
}


// A finding's text part, as short as a line allows.
Finding found(const QWidget *widget, const QString &rule, const QString &detail, const QString &text = QString())
{
    // A null widget stands for the window itself. With no text given, the widget's own is used, so
    // a caller passes one only for painted texts, cells and choices, or to suppress the widget's
    // own.
    return Finding{widget ? LayoutCheck::describe(widget) : QStringLiteral("window"),
                   text.isEmpty() && widget ? textOf(widget) : text, rule, detail};
}

QStringList lines(const QList<Finding> &findings)
{
    QStringList out;
    for (const Finding &finding : findings)
        out << finding.line();
    return out;
}

// A pop-up choice whose shown choice is wider than its field.
void cutChoices(QWidget &window, QList<Finding> &faults)
{
    for (QComboBox *choice : window.findChildren<QComboBox *>()) {
        // An editable choice is left out: its text sits in a line edit that the user can scroll.
        if (choice->isEditable() || choice->currentText().isEmpty() || !isShown(window, choice))
            continue;
        // The option is filled by hand because QComboBox keeps its own initStyleOption protected.
        // The style needs it to work out the edit field, the room left beside frame and arrow.
        QStyleOptionComboBox option;
        option.initFrom(choice);
        option.editable = false;
        option.currentText = choice->currentText();
        option.currentIcon = choice->itemIcon(choice->currentIndex());
        option.iconSize = choice->iconSize();
        const QRect field = choice->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, choice);
        int need = choice->fontMetrics().horizontalAdvance(choice->currentText());
        if (!option.currentIcon.isNull())
            need += option.iconSize.width() + 4;
        // The slack forgives one pixel: for a need of 100, a field of 99 passes and one of 98 is
        // reported.
        if (field.width() + kSlack < need)
            faults << found(choice, QStringLiteral("cut"),
                            QStringLiteral("shows «%1» in %2 px, it needs %3")
                                .arg(shortened(choice->currentText())).arg(field.width()).arg(need),
                            choice->currentText());
    }
}

// Compares each text widget's size with what its text needs. The kinds are tried in turn and each
// branch ends with continue, so a widget gets at most one finding from this loop.
void cutWidgets(QWidget &window, QList<Finding> &faults)
{
    cutChoices(window, faults);
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        // Only visibility is asked here, not isShown: a widget of zero width has an empty shown
        // part and would be dropped before the collapse test below could report it.
        if (textOf(widget).isEmpty() || !widget->isVisibleTo(&window))
            continue;
        // Shown, but squeezed to nothing: its text is gone altogether.
        if (widget->width() <= 0 || widget->height() <= 0) {
            faults << found(widget, QStringLiteral("collapsed"),
                            QStringLiteral("is collapsed to %1×%2 px").arg(widget->width()).arg(widget->height()));
            continue;
        }
        // From here on, a widget clipped or scrolled away entirely is not judged.
        if (!isShown(window, widget))
            continue;
        if (const auto *clamped = qobject_cast<ClampedLabel *>(widget)) {
            // The label itself says how high its lines are at the present width, so only the
            // height can fall short.
            const int need = clamped->heightForWidth(clamped->width());
            if (clamped->height() + kSlack < need)
                faults << found(widget, QStringLiteral("cut"),
                                QStringLiteral("is %1 px high, its lines need %2").arg(clamped->height()).arg(need));
            continue;
        }
        if (const auto *label = qobject_cast<QLabel *>(widget)) {
            if (!showsText(label) || elidesOnPurpose(label))
                continue;
            // A wrapping label adapts to its width, so the fault shows as missing height: text
            // that needs three lines at this width in a label with room for two.
            if (label->wordWrap()) {
                const int need = label->heightForWidth(label->width());
                if (label->height() + kSlack < need)
                    faults << found(widget, QStringLiteral("cut"),
                                    QStringLiteral("is %1 px high at %2 px wide, its wrapped text needs %3")
                                        .arg(label->height()).arg(label->width()).arg(need));
                continue;
            }
            // The size of the whole text on its lines, as QLabel measures it.
            const QSize need = label->QLabel::sizeHint();
            // Width is tested first and height only if the width is enough, which keeps it to one
            // finding per label.
            if (label->width() + kSlack < need.width())
                faults << found(widget, QStringLiteral("cut"),
                                QStringLiteral("is %1 px wide, its text needs %2").arg(label->width()).arg(need.width()));
            else if (label->height() + kSlack < need.height())
                faults << found(widget, QStringLiteral("cut"),
                                QStringLiteral("is %1 px high, its text needs %2").arg(label->height()).arg(need.height()));
            continue;
        }
        if (const auto *button = qobject_cast<QAbstractButton *>(widget)) {
            // A button that paints its text itself is judged by what it paints.
            if (dynamic_cast<const PaintsText *>(button))
                continue;
            // An icon-only tool button has a text but does not draw it.
            if (const auto *tool = qobject_cast<const QToolButton *>(button);
                tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                continue;
            // The frame is not part of the need, so a button is reported only when its content is
            // wider than the whole button.
            const int need = buttonContentWidth(button);
            if (button->width() + kSlack < need)
                faults << found(widget, QStringLiteral("cut"),
                                QStringLiteral("is %1 px wide, its text needs %2").arg(button->width()).arg(need));
            else if (button->height() + kSlack < button->fontMetrics().height())
                faults << found(widget, QStringLiteral("cut"),
                                QStringLiteral("is %1 px high, its text needs %2")
                                    .arg(button->height()).arg(button->fontMetrics().height()));
        }
    }
}

// Where a painted text's ink is: its line as drawn in its frame.
QRectF inkBox(const PaintedText &painted)
{
    // The result is placed by the alignment and may be larger than the frame; the callers rely on
    // that to detect overflow or cut it back themselves. Qt::TextSingleLine makes a line break
    // count as a space.
    return QFontMetricsF(painted.font).boundingRect(painted.frame, int(painted.alignment) | Qt::TextSingleLine, painted.shown);
}

// The texts widgets paint themselves: shortened only with the whole text
// at hand as the tooltip, as wide as their frame, inside their widget.
void cutPaintedTexts(QWidget &window, QList<Finding> &faults)
{
    // Three tests in order, and the first that fails ends the work on that text, so each painted
    // text yields at most one finding.
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        const auto *painter = dynamic_cast<const PaintsText *>(widget);
        if (!painter || !isShown(window, widget))
            continue;
        const QRectF own(widget->rect());
        for (const PaintedText &painted : painter->paintedTexts()) {
            // Whether there are words is judged by the whole text, not by the shortened form that
            // is drawn.
            if (painted.shown.isEmpty() || !hasWords(painted.text))
                continue;
            // The tooltip may say more than the text, as long as the whole text is somewhere in
            // it.
            if (painted.shown != painted.text && !widget->toolTip().contains(painted.text)) {
                faults << found(widget, QStringLiteral("cut"),
                                QStringLiteral("paints «%1» shortened, without its whole text as tooltip")
                                    .arg(shortened(painted.shown)),
                                painted.text);
                continue;
            }
            // An already shortened text must still fit: what is measured is the form that is
            // drawn.
            const qreal need = QFontMetricsF(painted.font).horizontalAdvance(painted.shown);
            if (painted.frame.width() + kSlack < need) {
                faults << found(widget, QStringLiteral("cut"),
                                QStringLiteral("paints its text in %1 px, it needs %2")
                                    .arg(qRound(painted.frame.width())).arg(qCeil(need)),
                                painted.text);
                continue;
            }
            const QRectF ink = inkBox(painted);
            // The ink is held against the whole widget, not its frame, with one pixel of tolerance
            // on each side. This catches a frame that is wide enough but lies partly outside the
            // widget.
            if (!own.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(ink))
                faults << found(widget, QStringLiteral("cut"),
                                QStringLiteral("paints its text outside its %1×%2 px").arg(widget->width()).arg(widget->height()),
                                painted.text);
        }
    }
}

// Finds scroll areas whose page is wider than the viewport, so that the user would have to scroll
// sideways or lose the right edge.
void widePageFaults(QWidget &window, QList<Finding> &faults)
{
    for (QScrollArea *area : window.findChildren<QScrollArea *>()) {
        QWidget *page = area->widget();
        // A sideways strip scrolls across on purpose.
        if (!page || !isShown(window, area) || area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            continue;
        const int viewport = area->viewport()->width();
        if (page->width() <= viewport)
            continue;
        // The widest shown part inside the page names the cause.
        const QWidget *widest = nullptr;
        // Starting at the viewport's width means that only widgets reaching past it can be named
        // as the cause; if none does, the finding names none.
        int widestRight = viewport;
        for (const QWidget *inner : page->findChildren<QWidget *>()) {
            if (!inner->isVisibleTo(page))
                continue;
            // The right edge is taken in page coordinates, so widgets at different depths can be
            // compared.
            const int right = inner->mapTo(page, QPoint(inner->width(), 0)).x();
            // At an equal right edge the inner widget wins over its own ancestor. If a frame and a
            // label inside it both end at 640 in a 600 px viewport, the label is named.
            if (right > widestRight || (widest && right == widestRight && widest->isAncestorOf(inner))) {
                widestRight = right;
                widest = inner;
            }
        }
        // The single blank counts as a given text, so found does not fall back to the page's own,
        // and Finding::line drops it again because it trims to nothing.
        faults << found(page, QStringLiteral("wide-page"),
                        QStringLiteral("is %1 px wide in a %2 px viewport%3")
                            .arg(page->width()).arg(viewport)
                            .arg(widest ? QStringLiteral(", widest: ") + LayoutCheck::describe(widest) : QString()),
                        QStringLiteral(" "));
    }
}

// Judges the window as a whole: against the screen, against its layout's least size and against
// the width it is meant to have. Its findings carry no widget.
void windowFaults(QWidget &window, QSize ownSize, QList<Finding> &faults)
{
    // The frame includes the title bar, where the platform reports one; expandedTo makes sure the
    // size is never below the window's own.
    const QSize size = window.frameGeometry().size().expandedTo(window.size());
    QSize limit = LayoutCheck::kScreenLimit;
    // The free part of the screen the window is on (a desktop's panels
    // taken off, at its scale).
    const QScreen *screen = window.screen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    // Each dimension takes the smaller value, so a large screen does not raise the fixed limit,
    // while a small one lowers it.
    if (free.isValid())
        limit = limit.boundedTo(free.size());
    // The position is looked at only if the size fits, since a window that is too large would
    // reach off the screen anyway. An embedded widget has no position of its own on the screen and
    // is left out there.
    if (size.width() > limit.width() || size.height() > limit.height())
        faults << found(nullptr, QStringLiteral("window-size"),
                        QStringLiteral("%1×%2 is larger than the screen's %3×%4")
                            .arg(size.width()).arg(size.height()).arg(limit.width()).arg(limit.height()));
    else if (free.isValid() && window.isWindow() && !free.contains(window.frameGeometry()))
        faults << found(nullptr, QStringLiteral("off-screen"),
                        QStringLiteral("at %1,%2 reaches off the screen's free %3×%4 at %5,%6")
                            .arg(window.frameGeometry().x()).arg(window.frameGeometry().y())
                            .arg(free.width()).arg(free.height()).arg(free.x()).arg(free.y()));
    // A layout squeezed below its least size lays its parts over each other.
    if (QLayout *layout = window.layout()) {
        // The total includes the layout's margins and its menu bar, which makes it comparable with
        // the window's full size.
        QSize least = layout->totalMinimumSize();
        // Wrapped texts need more lines at the window's width than their
        // least size says.
        if (layout->hasHeightForWidth())
            least.setHeight(std::max(least.height(), layout->totalMinimumHeightForWidth(window.width())));
        if (least.height() > window.height() || least.width() > window.width())
            faults << found(nullptr, QStringLiteral("overlap"),
                            QStringLiteral("%1×%2 is smaller than its content's least %3×%4: parts overlap")
                                .arg(window.width()).arg(window.height()).arg(least.width()).arg(least.height()));
    }
    // Only the width is compared, and without slack: for an own width of 480, a window of 481 is
    // reported. The height may differ from ownSize freely.
    if (window.width() > ownSize.width())
        faults << found(nullptr, QStringLiteral("window-size"),
                        QStringLiteral("is %1 px wide, wider than its %2 px (its minimum: %3 px)")
                            .arg(window.width()).arg(ownSize.width()).arg(window.minimumSizeHint().width()));
}

// Measures one text in the picture. The rectangle comes in the widget's coordinates and is cut to
// what is shown and to the picture, so no pixel outside it is read.
void contrastOf(QWidget &window, const QImage &picture, const QWidget *widget, const QRect &inWidget,
                const QString &text, QList<Finding> &faults)
{
    const QRect area = inWindow(window, widget, inWidget) & shownPart(window, widget) & picture.rect();
    // A strip at a scroll area's edge holds no line of the text to measure.
    const int line = std::max(3, widget->fontMetrics().ascent() / 2);
    // With an ascent of 12 at least 6 px of height must be visible; a strip of 5 is skipped, as it
    // might hold no ink and give a false low contrast.
    if (area.width() < 3 || area.height() < line)
        return;
    // The background has to be found first, because the ink is searched for in relation to it.
    const QColor background = dominantColor(picture, area);
    const QColor ink = strongestInk(picture, area, background);
    const double ratio = contrastRatio(ink, background);
    // A ratio exactly at the limit passes.
    if (ratio < LayoutCheck::kTextContrast)
        faults << found(widget, QStringLiteral("contrast"),
                        QStringLiteral("has contrast %1:1 (ink %2 on %3)")
                            .arg(ratio, 0, 'f', 2).arg(ink.name(), background.name()),
                        text);
}

// Sends each text to contrastOf with the area where its ink lies. Widgets that paint their own
// texts and item views are handled first and leave the loop, as textOf does not know what they
// show.
void contrastFaults(QWidget &window, const QImage &picture, QList<Finding> &faults)
{
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        // Disabled widgets are dimmed on purpose.
        if (!widget->isEnabled())
            continue;
        if (const auto *painter = dynamic_cast<const PaintsText *>(widget)) {
            for (const PaintedText &painted : painter->paintedTexts()) {
                if (!hasWords(painted.shown))
                    continue;
                // The ink box is cut to the frame, so that an overflowing text is not measured on
                // its neighbours' colours.
                contrastOf(window, picture, widget, inkBox(painted).toAlignedRect() & painted.frame.toAlignedRect(),
                           painted.text, faults);
            }
            continue;
        }
        if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
            QAbstractItemModel *model = view->model();
            if (!model || !isShown(window, view))
                continue;
            QWidget *viewport = view->viewport();
            const QRect seen = viewport->rect();
            // Cells are not widgets, so their texts are read from the model. The loops cover the
            // rows directly under the view's root.
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
                    const QModelIndex index = model->index(row, column, view->rootIndex());
                    const QString text = index.data(Qt::DisplayRole).toString();
                    // visualRect answers in the viewport's coordinates, which is why the viewport
                    // and not the view is passed on below. A cell scrolled out of sight has no
                    // height left here and is skipped.
                    const QRect cell = view->visualRect(index) & seen;
                    if (!hasWords(text) || cell.height() < 3)
                        continue;
                    contrastOf(window, picture, viewport, cell, text, faults);
                }
            }
            continue;
        }
        if (!hasWords(textOf(widget)))
            continue;
        const auto *label = qobject_cast<QLabel *>(widget);
        if (label && !showsText(label))
            continue;
        if (!label && !qobject_cast<ClampedLabel *>(widget) && !qobject_cast<QAbstractButton *>(widget))
            continue;
        // The empty text makes found use the widget's own.
        contrastOf(window, picture, widget, inkArea(widget), QString(), faults);
    }
}

// The least contrast between the face of a picker's chosen segment and the
// others': enough to tell them apart at a glance.
constexpr double kStateContrast = 1.5;
// The least difference in HSV saturation, on a scale of 0 to 1, that tells two faces apart when
// their lightness is alike.
constexpr double kStateSaturation = 0.3;

// A picker of push buttons (an exclusive group) whose chosen segment looks
// like the others.
void checkedStates(QWidget &window, const QImage &picture, QList<Finding> &faults)
{
    for (QPushButton *chosen : window.findChildren<QPushButton *>()) {
        // Buttons of a style sheet of their own draw a look of their own.
        QButtonGroup *group = chosen->group();
        // Only a checked button that belongs to a group is a starting point; the others of its
        // group are compared with it below.
        if (!group || !chosen->isChecked() || !isShown(window, chosen) || !chosen->styleSheet().isEmpty())
            continue;
        // The face is the main colour inside a 3 px inset, which leaves out the border and any
        // focus ring drawn on it.
        const auto faceOf = [&](const QWidget *button) {
            const QRect face = inWindow(window, button, button->rect().adjusted(3, 3, -3, -3)) & picture.rect();
            return dominantColor(picture, face);
        };
        const QColor chosenFace = faceOf(chosen);
        for (QAbstractButton *other : group->buttons()) {
            if (other == chosen || !isShown(window, other))
                continue;
            const QColor otherFace = faceOf(other);
            // Told apart by lightness or, at like lightness, by colour
            // (a blue face among grey ones).
            const double ratio = contrastRatio(chosenFace, otherFace);
            const double colourful = std::abs(chosenFace.hsvSaturationF() - otherFace.hsvSaturationF());
            // Both measures must fall short. Saturations of 0.8 and 0.1 differ by 0.7, so such a
            // pair passes even at a contrast of 1.1:1.
            if (ratio < kStateContrast && colourful < kStateSaturation) {
                faults << found(chosen, QStringLiteral("state"),
                                QStringLiteral("is checked on %1, hardly told from %2's %3 (%4:1)")
                                    .arg(chosenFace.name(), LayoutCheck::describe(other), otherFace.name())
                                    .arg(ratio, 0, 'f', 2));
                // One look-alike neighbour is enough, so a chosen button is reported once and not
                // for each of the others.
                break;
            }
        }
    }
}

} // namespace

QString Finding::line() const
{
    // A painted text or a table cell is not in its widget's name.
    const QString named = shortened(text);
    // The name from describe already holds a widget's own text in the same shortened form, so it
    // is not repeated: "QPushButton «Save»" with the text "Save" is followed directly by the
    // detail. A cell's text is missing there and gets added.
    if (!text.trimmed().isEmpty() && !widget.contains(QStringLiteral("«%1»").arg(named)))
        return QStringLiteral("%1 «%2» %3").arg(widget, named, detail);
    return widget + QLatin1Char(' ') + detail;
}

QList<Finding> LayoutCheck::findings(QWidget &window, QSize ownSize)
{
    QList<Finding> faults;
    windowFaults(window, ownSize, faults);
    widePageFaults(window, faults);
    cutWidgets(window, faults);
    cutPaintedTexts(window, faults);
    // Drawn once and shared, so both colour checks judge the same pixels.
    const QImage drawn = picture(window);
    contrastFaults(window, drawn, faults);
    checkedStates(window, drawn, faults);
    return faults;
}

// The place is put before each line, so that findings from several windows can be told apart in
// one list.
QStringList LayoutCheck::check(QWidget &window, QSize ownSize, const QString &where)
{
    QStringList faults = lines(findings(window, ownSize));
    for (QString &fault : faults)
        fault.prepend(where + QStringLiteral(": "));
    return faults;
}

// Geometry only, so no picture is drawn.
QStringList LayoutCheck::cutTexts(QWidget &window)
{
    QList<Finding> faults;
    cutWidgets(window, faults);
    cutPaintedTexts(window, faults);
    return lines(faults);
}

QStringList LayoutCheck::widePages(QWidget &window)
{
    QList<Finding> faults;
    widePageFaults(window, faults);
    return lines(faults);
}

QStringList LayoutCheck::windowSize(QWidget &window, QSize ownSize)
{
    QList<Finding> faults;
    windowFaults(window, ownSize, faults);
    return lines(faults);
}

// The caller's picture must match the window in size with one pixel per unit, as picture()
// delivers it; otherwise the areas point at the wrong pixels.
QStringList LayoutCheck::lowContrast(QWidget &window, const QImage &picture)
{
    QList<Finding> faults;
    contrastFaults(window, picture, faults);
    return lines(faults);
}

QImage LayoutCheck::picture(QWidget &window)
{
    // grab renders the widget itself and not the screen, so windows lying on top do not get into
    // the picture.
    QPixmap pixmap = window.grab();
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    // On a scaled display the grab has more pixels than the window has units: at 1.5 a 400×300
    // window gives 600×450. It is brought back to 400×300 with Qt's default fast scaling, which
    // picks pixels and does not blend new colours.
    if (!qFuzzyCompare(pixmap.devicePixelRatio(), 1.0))
        image = image.scaled(window.size());
    image.setDevicePixelRatio(1.0);
    return image;
}

// Taken from the style, so a palette set on the application does not change it.
QPalette LayoutCheck::lightPalette()
{
    return QApplication::style()->standardPalette();
}

// Gives a widget a name that can be found again in the code, such as "QLabel 'title' «Hello» in
// 'sidebar'". The pointer must not be null; found tests that beforehand.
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
        // Names starting with "qt_" are Qt's own, such as a scroll area's viewport, and say
        // nothing about the place, so the search goes on upwards.
        if (!up->objectName().isEmpty() && !up->objectName().startsWith(QLatin1String("qt_"))) {
            out += QStringLiteral(" in '%1'").arg(up->objectName());
            break;
        }
    }
    return out;
}

} // namespace tolvar::uicheck
