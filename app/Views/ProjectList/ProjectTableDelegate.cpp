#include "Views/ProjectList/ProjectTableDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "Views/Kit/FontTextKey.h"
#include "Views/Kit/ShapedText.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/ProjectList/ProjectTableModel.h"

namespace tolvar {

using namespace ProjectTableCells;
using Part = ProjectTableDelegate::Part;

namespace {

constexpr qreal kIconPoints = 11;
constexpr qreal kActionPoints = 12;
constexpr int kDots = 5;

// The width of a text in a font. A repaint lays out the same cells again,
// so the widths are kept (GUI thread only; forgotten when many pile up).
qreal advanceOf(const QFont &font, const QString &text)
{
    constexpr qsizetype kKeptWidths = 8192;
    static QHash<FontTextKey, qreal> kept;
    return keptOrMade(kept, kKeptWidths, {font, text}, [&] { return QFontMetricsF(font).horizontalAdvance(text); });
}

// A text too wide for its room, elided at its end. Eliding shapes the whole
// text, and a repaint elides the same long texts (the AI notes) at the same
// widths again, so the results are kept like the widths above.
QString elidedOf(const QFont &font, const QString &text, int width)
{
    constexpr qsizetype kKeptTexts = 2048;
    static QHash<FontTextKey, QString> kept;
    return keptOrMade(kept, kKeptTexts, {font, text, width},
                      [&] { return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width); });
}

// The ink that reads on a ground: the same few tints meet the same two
// grounds in every cell of a paint, and each answer is a search.
QColor readableInk(const QColor &ink, const QColor &ground, qreal minimum)
{
    // Only plain RGB colours are keyed: their 16-bit channels are exact.
    if (ink.spec() != QColor::Rgb || ground.spec() != QColor::Rgb)
        return Style::readableOn(ink, ground, minimum);
    constexpr qsizetype kKeptInks = 1024;
    using Key = std::pair<std::pair<quint64, quint64>, qreal>;
    static QHash<Key, QColor> kept;
    const Key key{{quint64(ink.rgba64()), quint64(ground.rgba64())}, minimum};
    if (const auto found = kept.constFind(key); found != kept.constEnd())
        return *found;
    if (kept.size() >= kKeptInks)
        kept.clear();
    const QColor readable = Style::readableOn(ink, ground, minimum);
    kept.insert(key, readable);
    return readable;
}

QRect centredSquare(int x, const QRect &row, int side)
{
    return QRect(x, row.center().y() - side / 2, side, side);
}

} // namespace

ProjectTableDelegate::ProjectTableDelegate(ProjectTableModel &model, Activate activate, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_activate(std::move(activate))
{
}

QList<Part> ProjectTableDelegate::layout(const Cell &cell, const QRect &rect, const QFont &base)
{
    QList<Part> parts;
    const QRect inner = rect.adjusted(kPadding, 0, -kPadding, 0);
    if (cell.checkbox) {
        QRect box(0, 0, kCheckSide, kCheckSide);
        box.moveCenter(rect.center());
        parts.append({Part::Kind::Checkbox, box, cell.control, cell.tip, {}, cell.tint});
        return parts;
    }
    if (cell.dots) {
        const int width = kDots * kDotSide + (kDots - 1) * kDotSpacing;
        parts.append({Part::Kind::Dots, QRect(inner.left(), rect.center().y() - kDotSide / 2, width, kDotSide), {},
                      cell.tip, {}, cell.tint});
        return parts;
    }
    if (!cell.actions.isEmpty()) {
        int x = inner.left();
        for (const std::optional<Action> &action : cell.actions) {
            if (!action) {
                x += kGapWidth + kActionSpacing;
                continue;
            }
            parts.append({Part::Kind::Action, centredSquare(x, rect, kActionSide), action->control, action->tip,
                          action->symbol, action->tint});
            x += kActionSide + kActionSpacing;
        }
        return parts;
    }
    int x = inner.left();
    for (const Icon &icon : cell.icons) {
        parts.append({Part::Kind::Icon, centredSquare(x, rect, kIconSide), {}, icon.tip, icon.symbol, icon.tint});
        x += kIconSide + kIconSpacing;
    }
    if (!cell.text.isEmpty()) {
        // Rounded up, so a text that fits is never elided by a fraction.
        const QFont font = ProjectTableModel::fontOf(cell, base);
        const QRect room(x, rect.top(), std::max(0, inner.right() - x + 1), rect.height());
        const int natural = int(std::ceil(advanceOf(font, cell.text))) + 1;
        const int width = std::min(natural, room.width());
        int left = room.left();
        if (cell.alignment & Qt::AlignRight)
            left = room.right() - width + 1;
        else if (cell.alignment & Qt::AlignHCenter)
            left = room.left() + (room.width() - width) / 2;
        parts.append({Part::Kind::Text, QRect(left, rect.top(), width, rect.height()), cell.control, cell.tip, {},
                      cell.tint, natural > width});
    }
    return parts;
}

int ProjectTableDelegate::naturalWidth(const Cell &cell, const QFont &base)
{
    int width = 2 * kPadding + int(cell.icons.size()) * (kIconSide + kIconSpacing);
    if (!cell.text.isEmpty())
        width += int(std::ceil(advanceOf(ProjectTableModel::fontOf(cell, base), cell.text))) + 1;
    return width;
}

const Part *ProjectTableDelegate::partAt(const QList<Part> &parts, const QPoint &pos) const
{
    for (const Part &part : parts) {
        if (part.rect.contains(pos))
            return &part;
    }
    return nullptr;
}

void ProjectTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    base.icon = QIcon();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const Cell cell = m_model.cellAt(index);
    const QPalette &palette = option.palette;
    // On the selection colour every tint gives way to the highlighted text
    // colour: a blue name or a red day count on a blue or dark highlight is
    // unreadable in light and dark themes alike.
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active)  ? QPalette::Active
                                                                                : QPalette::Inactive;
    const QColor onSelection = palette.color(group, QPalette::HighlightedText);
    // Elsewhere a tint is measured against the row's own ground (the
    // alternate rows differ, most in dark themes) and moved as far as it
    // takes to read there: text with room to spare, 3:1 for symbols.
    const QColor rowGround = palette.color(
        group, option.features.testFlag(QStyleOptionViewItem::Alternate) ? QPalette::AlternateBase : QPalette::Base);
    const auto ink = [&](Tint tint, qreal minimum) {
        return selected ? onSelection : readableInk(color(tint, palette), rowGround, minimum);
    };
    // Above the guidelines' 4.5: the table's small type is antialiased, its
    // strokes lighter than the ink.
    constexpr qreal kTextMinimum = 5.5;
    constexpr qreal kSymbolMinimum = 3.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    for (const Part &part : layout(cell, option.rect, option.font)) {
        switch (part.kind) {
        case Part::Kind::Checkbox: {
            QStyleOptionButton box;
            box.rect = part.rect;
            box.state = QStyle::State_Enabled | (*cell.checkbox ? QStyle::State_On : QStyle::State_Off);
            box.palette = palette;
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
            break;
        }
        case Part::Kind::Icon:
            Symbols::paint(*painter, part.rect, part.symbol, ink(part.tint, kSymbolMinimum), kIconPoints);
            break;
        case Part::Kind::Action:
            Symbols::paint(*painter, part.rect, part.symbol, ink(part.tint, kSymbolMinimum), kActionPoints);
            break;
        case Part::Kind::Dots:
            for (int i = 0; i < kDots; ++i) {
                const QRectF dot(part.rect.left() + i * (kDotSide + kDotSpacing), part.rect.top(), kDotSide, kDotSide);
                const bool filled = *cell.dots >= i + 1;
                painter->setPen(Qt::NoPen);
                // The empty dots stay faint on purpose; the filled ones read.
                QColor fill = selected ? onSelection
                              : filled ? ink(Tint::Accent, kSymbolMinimum)
                                       : color(Tint::Quaternary, palette);
                if (selected && !filled)
                    fill.setAlphaF(0.35);
                painter->setBrush(fill);
                painter->drawEllipse(dot);
            }
            break;
        case Part::Kind::Text: {
            const QFont font = ProjectTableModel::fontOf(cell, option.font);
            painter->setFont(font);
            painter->setPen(ink(cell.tint, kTextMinimum));
            // A text that got its whole width shows as it is; eliding it
            // would measure it once more to find the same. (U+009C separates
            // length variants, which only the eliding picks from.)
            const bool whole = !part.narrowed && !cell.text.contains(QChar(0x9C));
            const QString shown = whole ? cell.text : elidedOf(font, cell.text, part.rect.width());
            ShapedText::draw(*painter, part.rect, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
            break;
        }
        }
    }
    painter->restore();
}

bool ProjectTableDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                       const QModelIndex &index)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton || index.row() >= m_model.rows().size())
        return false;
    const QString rowId = m_model.rows().at(index.row()).id();
    const QList<Part> parts = layout(m_model.cellAt(index), option.rect, option.font);
    const Part *part = partAt(parts, mouse->position().toPoint());
    const bool onControl = part && !part->control.isEmpty();

    if (type == QEvent::MouseButtonPress) {
        m_pressedRow = onControl ? rowId : QString();
        m_pressedControl = onControl ? part->control : QString();
        return onControl;
    }
    if (type == QEvent::MouseButtonDblClick) {
        m_pressedRow.clear();
        m_pressedControl.clear();
        if (!onControl)
            return false;
        m_activate(rowId, part->control);
        return true;
    }
    const bool same = onControl && m_pressedRow == rowId && m_pressedControl == part->control;
    m_pressedRow.clear();
    m_pressedControl.clear();
    if (same)
        m_activate(rowId, part->control);
    return onControl;
}

bool ProjectTableDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QList<Part> parts = layout(m_model.cellAt(index), option.rect, option.font);
    const Part *part = partAt(parts, event->pos());
    if (part && !part->tip.isEmpty()) {
        QToolTip::showText(event->globalPos(), part->tip, view, part->rect);
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

} // namespace tolvar
