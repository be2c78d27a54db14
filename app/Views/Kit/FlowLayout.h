#pragma once

#include <QLayout>
#include <QList>
#include <QSizeF>
#include <optional>

namespace tolvar {

// The kit's wrapping layout for rows of chips and tags: items stand side by
// side from the left at their preferred size (sizeHint), `spacing` apart,
// and the next item that would end beyond the available width opens a new
// row below, `spacing` under the row before. The first item of a row never
// breaks it, so an item wider than the line stands alone and reaches beyond
// it, neither clipped nor shrunk. Items in a row share their top edge.
//
// It has a height for width, so it works in columns and scroll areas. Its
// preferred width is 0 (the content's width plays no part): give it the
// width to wrap in, as a column or a stretch factor does. Hidden widgets take
// no place. The layout's contents margins start at 0.
class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    // One entry per item, in item order: its left edge and its top and
    // bottom edges, relative to the layout's top-left corner.
    struct Row {
        int index;
        qreal minX;
        qreal minY;
        qreal maxY;
        friend bool operator==(const Row &, const Row &) = default;
    };

    explicit FlowLayout(qreal spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    qreal flowSpacing() const { return m_spacing; }
    void setFlowSpacing(qreal spacing);

    // The arrangement of items of the given preferred sizes in `width`
    // (none: one row without limit). Entry i belongs to size i.
    static QList<Row> arrange(const QList<QSizeF> &sizes, std::optional<qreal> width, qreal spacing);
    // The size the items take in `width`: that width (0 when none) and the
    // lowest bottom edge (0 without items).
    static QSizeF sizeThatFits(const QList<QSizeF> &sizes, std::optional<qreal> width, qreal spacing);

    // QLayout
    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    // One value for both directions; int for QLayout's sake.
    void setSpacing(int spacing) override { setFlowSpacing(spacing); }
    int spacing() const override { return qRound(m_spacing); }

private:
    // The preferred sizes of the items that take a place, and their item
    // indexes.
    QList<QSizeF> shownSizes(QList<int> *itemIndexes = nullptr) const;
    int contentHeight(std::optional<qreal> width) const;

    QList<QLayoutItem *> m_items;
    qreal m_spacing;
};

} // namespace tolvar
