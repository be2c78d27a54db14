/*
 * Lays items out from left to right at their hinted sizes and wraps them into rows when the width
 * runs out. Measuring and placing both go through the same arrangement of plain sizes, so the
 * height reported for a width fits the rows later placed in it. Empty items, such as hidden
 * widgets, are left out of both and take no gap.
 */
#include "Views/Kit/FlowLayout.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvar {

FlowLayout::FlowLayout(qreal spacing, QWidget *parent) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and takeAt() ends the loop by returning null once the list is empty.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::setFlowSpacing(qreal spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    invalidate();
}

// Without a width everything stays in one row. With widths 40, 50, 30, spacing 8 and limit 100,
// the second item starts at 48 and ends at 98, so it fits; the third would start at 106 and wraps
// to x 0.
QList<FlowLayout::Row> FlowLayout::arrange(const QList<QSizeF> &sizes, std::optional<qreal> width, qreal spacing)
{
    const qreal limit = width.value_or(std::numeric_limits<qreal>::infinity());
    QList<Row> rows;
    rows.reserve(sizes.size());
    qreal x = 0;
    qreal y = 0;
    // The tallest item of the row in hand: the next row starts below it, so
    // rows of mixed heights never overlap.
    qreal rowHeight = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        const qreal w = sizes.at(i).width();
        const qreal h = sizes.at(i).height();
        // An item wider than the limit stays where it is when it already starts a row; wrapping it
        // would only add a gap above.
        if (x + w > limit && x > 0) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        rows.append({i, x, y, y + h});
        rowHeight = std::max(rowHeight, h);
        x += w + spacing;
    }
    return rows;
}

QSizeF FlowLayout::sizeThatFits(const QList<QSizeF> &sizes, std::optional<qreal> width, qreal spacing)
{
    qreal height = 0;
    // The maximum over all items, since the last one need not be the tallest of its row. No items
    // give height 0.
    for (const Row &row : arrange(sizes, width, spacing))
        height = std::max(height, row.maxY);
    return {width.value_or(0), height};
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

// Ownership passes to the caller, who must delete the item.
QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

// Positions in the result differ from those in m_items once something is skipped: with item 1 of
// three hidden, `itemIndexes` receives 0 and 2.
QList<QSizeF> FlowLayout::shownSizes(QList<int> *itemIndexes) const
{
    QList<QSizeF> sizes;
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i)->isEmpty())
            continue;
        sizes.append(QSizeF(m_items.at(i)->sizeHint()));
        if (itemIndexes)
            itemIndexes->append(i);
    }
    return sizes;
}

int FlowLayout::contentHeight(std::optional<qreal> width) const
{
    // Rounded up, so a fractional height such as 20.5 becomes 21 and the last row is not cut.
    return int(std::ceil(sizeThatFits(shownSizes(), width, m_spacing).height()));
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int inner = std::max(0, width - m.left() - m.right());
    return contentHeight(qreal(inner)) + m.top() + m.bottom();
}

// Asks for the height of a single row but no width beyond the margins; the real height comes from
// heightForWidth().
QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), contentHeight(std::nullopt) + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const
{
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    QList<int> itemIndexes;
    const QList<QSizeF> sizes = shownSizes(&itemIndexes);
    const QList<Row> rows = arrange(sizes, qreal(std::max(0, inner.width())), m_spacing);
    for (const Row &row : rows) {
        // `row.index` counts shown items only, so it is mapped back to the full list.
        QLayoutItem *item = m_items.at(itemIndexes.at(row.index));
        const QPoint origin(inner.left() + qRound(row.minX), inner.top() + qRound(row.minY));
        item->setGeometry(QRect(origin, item->sizeHint()));
    }
}

} // namespace tolvar
