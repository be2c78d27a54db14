/*
 * Checks how a flow layout breaks items into rows, first as plain arithmetic on sizes and then
 * through real widgets. The table-driven cases compare the positions and total size computed from
 * a list of sizes, an optional width and a spacing. The widget cases ask for the height at a given
 * width, apply a geometry and read back where the children landed. The last case leaves the
 * resizing to a scroll area and a column, so the height must travel up through nested layouts and
 * the event loop.
 */
#include <QTest>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Views/Kit/FlowLayout.h"

using namespace tolvar;
using Row = FlowLayout::Row;

// QTest carries column values through Qt's meta-type system, so the types used in the tables are
// declared to it here.
Q_DECLARE_METATYPE(QList<QSizeF>)
Q_DECLARE_METATYPE(std::optional<qreal>)
Q_DECLARE_METATYPE(QList<tolvar::FlowLayout::Row>)

namespace QTest {
// {1, 54, 0, 20} becomes "(1, 54, 0, 20) "; an empty list gives an empty string. The caller owns
// the qstrdup copy and releases it with delete[].
template<>
char *toString(const QList<Row> &rows)
{
    QByteArray text;
    for (const Row &r : rows)
        text += QByteArray("(") + QByteArray::number(r.index) + ", " + QByteArray::number(r.minX) + ", "
                + QByteArray::number(r.minY) + ", " + QByteArray::number(r.maxY) + ") ";
    return qstrdup(text.constData());
}
} // namespace QTest

class TestFlowLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QTest pairs slots by name: the one ending in _data fills a table, and its partner runs once
    // for each row of it.
    void arranges_data();
    void arranges();
    void placesWidgets_data();
    void placesWidgets();
    void hiddenWidgetsTakeNoPlace();
    void marginsAndSpacingChange();
    void wrapsInsideColumnAndScrollArea();
};

namespace {

QList<QSizeF> repeated(int count, QSizeF size)
{
    return QList<QSizeF>(count, size);
}

// A widget of one fixed preferred size.
class Chip : public QWidget
{
public:
    Chip(QSize size, QWidget *parent) : QWidget(parent), m_size(size) {}
    // A plain QWidget without a layout has an invalid size hint, which would give the flow nothing
    // to place by.
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

} // namespace

void TestFlowLayout::arranges_data()
{
    QTest::addColumn<QList<QSizeF>>("sizes");
    QTest::addColumn<std::optional<qreal>>("width");
    QTest::addColumn<qreal>("spacing");
    QTest::addColumn<QList<Row>>("rows");
    QTest::addColumn<QSizeF>("size");
    const QSizeF chip(50, 20);
    // No value means no limit on the width, which is a different case from a width of 0.
    const std::optional<qreal> none;
    // clang-format off
    QTest::newRow("three in 120")        << repeated(3, chip) << std::optional<qreal>(120) << 4.0
        << QList<Row>{{0, 0, 0, 20}, {1, 54, 0, 20}, {2, 0, 24, 44}}  << QSizeF(120, 44);
    // Two chips end at 50 + 4 + 50 = 104. Reaching the width exactly still fits, and no spacing is
    // counted after the last item.
    QTest::newRow("edge at 104 fits")    << repeated(3, chip) << std::optional<qreal>(104) << 4.0
        << QList<Row>{{0, 0, 0, 20}, {1, 54, 0, 20}, {2, 0, 24, 44}}  << QSizeF(104, 44);
    // One unit less and each chip stands alone: 3 × 20 + 2 × 4 = 68.
    QTest::newRow("103 breaks earlier")  << repeated(3, chip) << std::optional<qreal>(103) << 4.0
        << QList<Row>{{0, 0, 0, 20}, {1, 0, 24, 44}, {2, 0, 48, 68}}  << QSizeF(103, 68);
    // The reported width is 0 here, not the 158 the row really takes.
    QTest::newRow("no width: one row")   << repeated(3, chip) << none << 4.0
        << QList<Row>{{0, 0, 0, 20}, {1, 54, 0, 20}, {2, 108, 0, 20}} << QSizeF(0, 20);
    // An item too wide for any line still goes at x 0, with no empty row before it. The reported
    // width stays the offered 120.
    QTest::newRow("first wider than line") << QList<QSizeF>{{200, 20}, chip} << std::optional<qreal>(120) << 4.0
        << QList<Row>{{0, 0, 0, 20}, {1, 0, 24, 44}}                  << QSizeF(120, 44);
    QTest::newRow("wide one mid-row stands alone") << QList<QSizeF>{chip, {200, 20}, chip} << std::optional<qreal>(120) << 4.0
        << QList<Row>{{0, 0, 0, 20}, {1, 0, 24, 44}, {2, 0, 48, 68}}  << QSizeF(120, 68);
    QTest::newRow("empty")               << QList<QSizeF>{} << std::optional<qreal>(120) << 4.0
        << QList<Row>{}                                                << QSizeF(120, 0);
    QTest::newRow("empty, no width")     << QList<QSizeF>{} << none << 4.0 << QList<Row>{} << QSizeF(0, 0);
    QTest::newRow("rows of h + spacing") << repeated(4, QSizeF(30, 10)) << std::optional<qreal>(30) << 6.0
        << QList<Row>{{0, 0, 0, 10}, {1, 0, 16, 26}, {2, 0, 32, 42}, {3, 0, 48, 58}} << QSizeF(30, 58);
    // Even when nothing fits, each row takes one item, so breaking always moves forward.
    QTest::newRow("zero width")          << repeated(2, chip) << std::optional<qreal>(0) << 4.0
        << QList<Row>{{0, 0, 0, 20}, {1, 0, 24, 44}}                  << QSizeF(0, 44);
    QTest::newRow("fractional spacing")  << repeated(3, chip) << std::optional<qreal>(200) << 2.5
        << QList<Row>{{0, 0, 0, 20}, {1, 52.5, 0, 20}, {2, 105, 0, 20}} << QSizeF(200, 20);
    // Rows of mixed heights: the next row starts under the tallest item of
    // the row before, and items of one row share their top edge.
    QTest::newRow("tall item in first row") << QList<QSizeF>{{50, 40}, {50, 20}, {50, 20}} << std::optional<qreal>(120) << 4.0
        << QList<Row>{{0, 0, 0, 40}, {1, 54, 0, 20}, {2, 0, 44, 64}}  << QSizeF(120, 64);
    // The third item's height counts for its own row only: it starts at 20 + 4 = 24 and ends at
    // 64.
    QTest::newRow("tall item opens row") << QList<QSizeF>{{50, 20}, {50, 20}, {50, 40}} << std::optional<qreal>(120) << 4.0
        << QList<Row>{{0, 0, 0, 20}, {1, 54, 0, 20}, {2, 0, 24, 64}}  << QSizeF(120, 64);
    // clang-format on
}

void TestFlowLayout::arranges()
{
    QFETCH(QList<QSizeF>, sizes);
    QFETCH(std::optional<qreal>, width);
    QFETCH(qreal, spacing);
    QFETCH(QList<Row>, rows);
    QFETCH(QSizeF, size);
    // A failed QCOMPARE leaves the function, so the size is compared only once the rows match.
    QCOMPARE(FlowLayout::arrange(sizes, width, spacing), rows);
    QCOMPARE(FlowLayout::sizeThatFits(sizes, width, spacing), size);
}

void TestFlowLayout::placesWidgets_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<QRect>>("geometries");
    QTest::addColumn<int>("height");
    // Chips 50 × 20, 30 × 20, 80 × 20, 50 × 20 at spacing 6.
    // clang-format off
    QTest::newRow("wide")   << 300 << QList<QRect>{{0, 0, 50, 20}, {56, 0, 30, 20}, {92, 0, 80, 20}, {178, 0, 50, 20}} << 20;
    // The third chip ends at 92 + 80 = 172, exactly the width; the fourth drops to y = 20 + 6.
    QTest::newRow("medium") << 172 << QList<QRect>{{0, 0, 50, 20}, {56, 0, 30, 20}, {92, 0, 80, 20}, {0, 26, 50, 20}}  << 46;
    // The 80 wide chip keeps its full width and sticks out past 60. Height: 4 × 20 + 3 × 6 = 98.
    QTest::newRow("narrow") << 60  << QList<QRect>{{0, 0, 50, 20}, {0, 26, 30, 20}, {0, 52, 80, 20}, {0, 78, 50, 20}}  << 98;
    // clang-format on
}

void TestFlowLayout::placesWidgets()
{
    QFETCH(int, width);
    QFETCH(QList<QRect>, geometries);
    QFETCH(int, height);
    QWidget holder;
    auto *flow = new FlowLayout(6, &holder);
    QList<QWidget *> chips;
    for (const QSize size : {QSize(50, 20), QSize(30, 20), QSize(80, 20), QSize(50, 20)}) {
        chips.append(new Chip(size, &holder));
        flow->addWidget(chips.last());
    }
    QVERIFY(flow->hasHeightForWidth());
    QCOMPARE(flow->heightForWidth(width), height);
    // QWidget passes the question on to its layout; a surrounding layout would get its answer this
    // way.
    QCOMPARE(holder.heightForWidth(width), height);
    // Its own preferred width is nothing; its height that of one row.
    QCOMPARE(flow->sizeHint(), QSize(0, 20));
    // The holder is not shown, so the geometry is applied directly instead of waiting for a layout
    // pass.
    flow->setGeometry(QRect(0, 0, width, height));
    for (int i = 0; i < chips.size(); ++i)
        QCOMPARE(chips.at(i)->geometry(), geometries.at(i));
}

void TestFlowLayout::hiddenWidgetsTakeNoPlace()
{
    QWidget holder;
    auto *flow = new FlowLayout(4, &holder);
    auto *a = new Chip(QSize(50, 20), &holder);
    auto *b = new Chip(QSize(50, 20), &holder);
    auto *c = new Chip(QSize(50, 20), &holder);
    for (QWidget *w : {a, b, c})
        flow->addWidget(w);
    holder.resize(104, 100);
    holder.show();
    QCOMPARE(flow->heightForWidth(104), 44);
    b->hide();
    // With b hidden, a and c fill 104 exactly, so the height must be worked out afresh after the
    // answer of 44 above.
    QCOMPARE(flow->heightForWidth(104), 20);
    flow->setGeometry(QRect(0, 0, 104, 20));
    // c moves up to b's old place; no second spacing is left where b was.
    QCOMPARE(c->geometry(), QRect(54, 0, 50, 20));

    // An empty layout is 0 high; taking items out works like a QLayout's.
    QWidget emptyHolder;
    auto *empty = new FlowLayout(4, &emptyHolder);
    QCOMPARE(empty->heightForWidth(200), 0);
    QCOMPARE(empty->count(), 0);
    QVERIFY(!empty->takeAt(0));
    // A hidden widget takes no room but keeps its item and index.
    QCOMPARE(flow->count(), 3);
    // takeAt hands the item to the caller, who deletes it. The widget b stays a child of the
    // holder, and c moves from index 2 to 1.
    delete flow->takeAt(1);
    QCOMPARE(flow->count(), 2);
    QCOMPARE(flow->itemAt(1)->widget(), c);
}

void TestFlowLayout::marginsAndSpacingChange()
{
    QWidget holder;
    auto *flow = new FlowLayout(4, &holder);
    auto *a = new Chip(QSize(50, 20), &holder);
    auto *b = new Chip(QSize(50, 20), &holder);
    flow->addWidget(a);
    flow->addWidget(b);
    QCOMPARE(flow->contentsMargins(), QMargins());
    flow->setContentsMargins(5, 7, 5, 3);
    // 114 wide leaves 104 inside: both fit.
    QCOMPARE(flow->heightForWidth(114), 7 + 20 + 3);
    // 113 − 10 leaves 103 inside, one short of two chips, so there are two rows.
    QCOMPARE(flow->heightForWidth(113), 7 + 44 + 3);
    flow->setGeometry(QRect(0, 0, 114, 30));
    QCOMPARE(a->geometry(), QRect(5, 7, 50, 20));
    QCOMPARE(b->geometry(), QRect(59, 7, 50, 20));
    // One spacing for both directions, also when set through QLayout.
    flow->setSpacing(10);
    QCOMPARE(flow->flowSpacing(), 10.0);
    QCOMPARE(flow->spacing(), 10);
    // With 10 between them the chips need 110 of the 104 inside, so they wrap: 20 + 10 + 20 = 50.
    QCOMPARE(flow->heightForWidth(114), 7 + 50 + 3);
}

void TestFlowLayout::wrapsInsideColumnAndScrollArea()
{
    // Chips in a scroll area: the content follows the viewport's width and
    // its height grows with the rows, so the scroll bar appears only when
    // the rows no longer fit.
    QScrollArea scroll;
    scroll.setFrameShape(QFrame::NoFrame);
    scroll.setWidgetResizable(true);
    // With both bars off and no frame, the viewport is as wide as the scroll area, which the exact
    // widths below rely on.
    scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *tags = new QWidget(content);
    auto *flow = new FlowLayout(4, tags);
    QList<QWidget *> chips;
    for (int i = 0; i < 12; ++i) {
        chips.append(new Chip(QSize(50, 20), tags));
        flow->addWidget(chips.last());
    }
    column->addWidget(tags);
    // The stretch takes any spare height, leaving the tags at the height their rows need.
    column->addStretch(1);
    scroll.setWidget(content);

    scroll.resize(320, 40);
    scroll.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scroll));
    // Resizing reaches the content through events, so these checks poll until the value settles.
    QTRY_COMPARE(content->width(), 320);
    // Six chips a row: the sixth ends at 5 × 54 + 50 = 320, exactly the width.
    QTRY_COMPARE(tags->height(), 2 * 20 + 4);
    QCOMPARE(chips.at(5)->geometry(), QRect(270, 0, 50, 20));
    QCOMPARE(chips.at(6)->geometry(), QRect(0, 24, 50, 20));

    scroll.resize(160, 40);
    QTRY_COMPARE(content->width(), 160);
    // Three a row (3 × 54 − 4 = 158): four rows.
    QTRY_COMPARE(tags->height(), 4 * 20 + 3 * 4);
    QCOMPARE(chips.at(3)->geometry(), QRect(0, 24, 50, 20));
    QVERIFY(content->height() >= tags->height());
    // The bar is kept from view, but its range still tells that 92 of rows exceed the 40 high
    // viewport.
    QVERIFY(scroll.verticalScrollBar()->maximum() > 0);
}

// Supplies main() with the QApplication that widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestFlowLayout)
#include "TestFlowLayout.moc"
