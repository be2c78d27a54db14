/*
 * Drives the screenshot annotation editor with made-up mouse events and checks what it hands back.
 * Editor wraps one shown view: a test feeds it image bytes, sends strokes to the canvas child in
 * canvas coordinates, clicks the buttons and reads the results gathered by two callbacks. ImageFit
 * converts between canvas and image points, which tells a test where a stroke must land in the
 * output. A fit depends on the canvas's current size, so it has to be taken again after a resize.
 */
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

#include "KitArtefacts.h"
#include "TempHome.h"
#include "UI/VNKScreenshotAnnotationEditor.h"

using namespace vnk;
using namespace tolvar::testing;

namespace {

// A PNG of one grey with a text chunk, so a re-encoding could never give
// the same bytes back.
QByteArray png(QSize size, QColor fill = QColor(200, 200, 200))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(fill);
    image.setText(QStringLiteral("Comment"), QStringLiteral("fixture"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Red, or red blended at an antialiased edge over the grey.
bool isRed(QRgb pixel)
{
    // Pure red, 255, 0, 0, passes; the fixture's grey has no difference between its channels and
    // fails. Red laid over that grey with cover a differs by 255 * a, so an edge pixel counts from
    // about 36 percent cover upwards.
    return qRed(pixel) > 180 && qRed(pixel) - qGreen(pixel) > 90 && qRed(pixel) - qBlue(pixel) > 90;
}

// The callbacks capture this, so an Editor must stay where it was built. canvas is looked up
// inside view and has to be declared after it, because members are initialised in the order of
// their declaration.
struct Editor {
    QByteArray input;
    QList<QByteArray> done;
    int cancels = 0;
    VNKScreenshotAnnotationEditor view;
    QWidget *canvas;

    explicit Editor(QByteArray bytes, QSize window = QSize(560, 480))
        : input(bytes), view(bytes, [this](QByteArray out) { done.append(out); }, [this] { ++cancels; }),
          canvas(view.findChild<QWidget *>(QStringLiteral("canvas")))
    {
        view.resize(window);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
    QPushButton *button(const QString &name) const { return view.findChild<QPushButton *>(name); }
    ImageFit fit(QSize image) const { return ImageFit::of(QSizeF(image), QSizeF(canvas->size())); }

    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        // The event needs the same point relative to the canvas, to the window and to the screen.
        // sendEvent delivers it before returning, so a test can check the outcome on its next
        // line.
        QMouseEvent event(type, at, canvas->mapTo(&view, at), canvas->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
    }
    void press(QPointF at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    // A move has no button of its own while the left one counts as held. On release it is the
    // other way round, as Qt reports a real drag.
    void move(QPointF at) { send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF at) { send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    // Needs at least one point. The last one is sent as a move and again as the release; a single
    // point gives no move and so makes a click.
    void drag(const QList<QPointF> &points)
    {
        press(points.first());
        for (qsizetype i = 1; i < points.size(); ++i)
            move(points.at(i));
        release(points.last());
    }
    // Decodes the latest result, or returns a null image when nothing was handed over. The strokes
    // stay in the view, so a test can go on drawing afterwards.
    QImage use()
    {
        button(QStringLiteral("use"))->click();
        return done.isEmpty() ? QImage() : QImage::fromData(done.last());
    }
};

} // namespace

class TestKitAnnotationEditor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TempHome>(); }
    void fit_data();
    void fit();
    void noStrokesGivesTheInputBack();
    void clicksAndUndo();
    void liveStrokeAndVisibleTopLeft();
    void doubleSizeImageGivesSixPixelLines();
    void resizeBetweenStrokesKeepsBoth();
    void undecodableInputComesBack();

private:
    std::unique_ptr<TempHome> m_home;
};

void TestKitAnnotationEditor::fit_data()
{
    QTest::addColumn<QSizeF>("image");
    QTest::addColumn<QSizeF>("area");
    QTest::addColumn<qreal>("factor");
    QTest::addColumn<QPointF>("offset");
    // clang-format off
    QTest::newRow("wide image, bands above and below") << QSizeF(200, 100) << QSizeF(400, 300) << 2.0  << QPointF(0, 50);
    // The smaller ratio wins: 400 / 100 is 4 and 300 / 200 is 1.5, so the image is drawn 150 wide,
    // which leaves (400 - 150) / 2 = 125 on either side.
    QTest::newRow("tall image, bands left and right") << QSizeF(100, 200) << QSizeF(400, 300) << 1.5  << QPointF(125, 0);
    QTest::newRow("scaled down")                      << QSizeF(800, 600) << QSizeF(400, 300) << 0.5  << QPointF(0, 0);
    QTest::newRow("equal ratios take the width")      << QSizeF(40, 30)   << QSizeF(400, 300) << 10.0 << QPointF(0, 0);
    // An empty area or image falls back to factor 1 and no offset. With a factor of 0 the round
    // trip in fit() could not give the point back.
    QTest::newRow("no area yet")                      << QSizeF(40, 30)   << QSizeF(0, 0)     << 1.0  << QPointF(0, 0);
    QTest::newRow("no image")                         << QSizeF()         << QSizeF(400, 300) << 1.0  << QPointF(0, 0);
    // clang-format on
}

void TestKitAnnotationEditor::fit()
{
    QFETCH(QSizeF, image);
    QFETCH(QSizeF, area);
    QFETCH(qreal, factor);
    QFETCH(QPointF, offset);
    const ImageFit f = ImageFit::of(image, area);
    QCOMPARE(f.factor, factor);
    QCOMPARE(f.offset, offset);
    QCOMPARE(f.toArea(f.toImage(QPointF(17, 23))), QPointF(17, 23));
}

void TestKitAnnotationEditor::noStrokesGivesTheInputBack()
{
    Editor editor(png(QSize(300, 200)));
    editor.button(QStringLiteral("use"))->click();
    QCOMPARE(editor.done.size(), 1);
    QCOMPARE(editor.done.first(), editor.input);
    editor.button(QStringLiteral("cancel"))->click();
    QCOMPARE(editor.cancels, 1);
    // Return is "Use screenshot".
    QTest::keyClick(editor.button(QStringLiteral("undo")), Qt::Key_Return);
    QCOMPARE(editor.done.size(), 2);
}

void TestKitAnnotationEditor::clicksAndUndo()
{
    Editor editor(png(QSize(300, 200)));
    QPushButton *undo = editor.button(QStringLiteral("undo"));
    QVERIFY(!undo->isEnabled());
    // A click, and a wobble under one pixel, draw nothing.
    editor.drag({QPointF(100, 100)});
    editor.drag({QPointF(100, 100), QPointF(100.5, 100.5)});
    QCOMPARE(editor.view.strokes().size(), 0);
    QVERIFY(!undo->isEnabled());
    // One report: a stroke of one point, undoable, painting nothing.
    editor.drag({QPointF(100, 100), QPointF(103, 100)});
    QCOMPARE(editor.view.strokes().size(), 1);
    QCOMPARE(editor.view.strokes().first().size(), 1);
    QVERIFY(undo->isEnabled());
    const QImage plain = editor.use();
    QVERIFY(!plain.isNull());
    // There is a stroke now, so the image is encoded anew and the bytes differ, although the
    // one-point stroke leaves the pixels as they were.
    QVERIFY(editor.done.last() != editor.input);
    // Brought to one format first, since the two PNGs may decode to different ones and the pixels
    // are what counts.
    QCOMPARE(plain.convertToFormat(QImage::Format_RGB32), QImage::fromData(editor.input).convertToFormat(QImage::Format_RGB32));
    editor.drag({QPointF(50, 50), QPointF(80, 80), QPointF(120, 60)});
    QCOMPARE(editor.view.strokes().size(), 2);
    undo->click();
    QVERIFY(undo->isEnabled());
    undo->click();
    QCOMPARE(editor.view.strokes().size(), 0);
    QVERIFY(!undo->isEnabled());
}

void TestKitAnnotationEditor::liveStrokeAndVisibleTopLeft()
{
    const QSize image(200, 100); // wider than the area: bands above and below
    Editor editor(png(image));
    const ImageFit fit = editor.fit(image);
    QVERIFY(fit.offset.y() > 10);
    QCOMPARE(fit.offset.x(), 0.0);
    // Drawn from the visible top-left corner of the image to the right.
    const QPointF corner = fit.offset;
    // The press point is not recorded, so it sits one pixel left of the corner and the move onto
    // the corner becomes the stroke's first point.
    editor.press(corner + QPointF(-1, 0));
    editor.move(corner);
    editor.move(corner + QPointF(60, 0));
    // Live, before the release: red on screen, nothing to undo yet.
    const QImage live = editor.canvas->grab().toImage();
    QVERIFY(isRed(live.pixel((corner + QPointF(30, 0)).toPoint())));
    QVERIFY(!editor.button(QStringLiteral("undo"))->isEnabled());
    editor.release(corner + QPointF(60, 0));
    QVERIFY(editor.button(QStringLiteral("undo"))->isEnabled());
    // And one in the band above the image: outside the composite.
    editor.drag({QPointF(100, fit.offset.y() / 2), QPointF(160, fit.offset.y() / 2)});
    QVERIFY(editor.canvas->grab().save(kitArtefact(QStringLiteral("annotation-marked.png"))));
    QVERIFY(editor.view.grab().save(kitArtefact(QStringLiteral("annotation-editor.png"))));

    const QImage out = editor.use();
    QCOMPARE(out.size(), image);
    QVERIFY(isRed(out.pixel(0, 0)));
    // 60 canvas pixels are 60 / factor image pixels. At a factor of 2.8 that is about 21, so
    // column 20 is still on the line.
    QVERIFY(isRed(out.pixel(20, 0)));
    QVERIFY(!isRed(out.pixel(20, 3)));
    QVERIFY(!isRed(out.pixel(100, 50)));
}

void TestKitAnnotationEditor::doubleSizeImageGivesSixPixelLines()
{
    // Needed for its canvas size alone: big opens in the same default window, and the factor check
    // below confirms that its canvas came out equal.
    Editor editor(png(QSize(10, 10)));
    // An image twice the area's size is shown at half its pixels.
    const QSize image = editor.canvas->size() * 2;
    Editor big(png(image));
    const ImageFit fit = big.fit(image);
    QCOMPARE(fit.factor, 0.5);
    const qreal y = big.canvas->height() / 2.0;
    big.drag({QPointF(20, y), QPointF(60, y), QPointF(100, y)});
    const QImage out = big.use();
    QCOMPARE(out.size(), image);
    int thick = 0;
    for (int row = 0; row < out.height(); ++row)
        thick += isRed(out.pixel(120, row));
    QVERIFY2(thick >= 5 && thick <= 7, qPrintable(QString::number(thick)));
}

void TestKitAnnotationEditor::resizeBetweenStrokesKeepsBoth()
{
    const QSize image(300, 300);
    Editor editor(png(image), QSize(560, 480));
    const ImageFit before = editor.fit(image);
    // Across the image's middle, then the window grows.
    editor.drag({before.toArea(QPointF(50, 150)), before.toArea(QPointF(150, 150)), before.toArea(QPointF(250, 150))});
    editor.view.resize(900, 700);
    // The layout may give the canvas its new size after resize() has returned, and the second fit
    // needs the settled size.
    QTRY_VERIFY(editor.canvas->width() > 700);
    const ImageFit after = editor.fit(image);
    QVERIFY(after.factor != before.factor);
    editor.drag({after.toArea(QPointF(150, 50)), after.toArea(QPointF(150, 100)), after.toArea(QPointF(150, 250))});
    // On screen the first mark moved with the image.
    const QImage shown = editor.canvas->grab().toImage();
    // Image point (200, 150) is on the first stroke, which runs from x 150 to 250, and clear of
    // the second one at x 150.
    QVERIFY(isRed(shown.pixel(after.toArea(QPointF(200, 150)).toPoint())));
    QVERIFY(editor.view.grab().save(kitArtefact(QStringLiteral("annotation-resized.png"))));
    const QImage out = editor.use();
    // The press point starts no stroke: each runs from its first move.
    QVERIFY(!isRed(out.pixel(100, 150)));
    QVERIFY(isRed(out.pixel(175, 150)));
    QVERIFY(isRed(out.pixel(225, 150)));
    QVERIFY(isRed(out.pixel(150, 200)));
    QVERIFY(!isRed(out.pixel(60, 60)));
}

void TestKitAnnotationEditor::undecodableInputComesBack()
{
    Editor editor(QByteArray("no picture at all"));
    // The stroke is recorded even without a decoded image, but there is nothing to paint it on, so
    // the input is handed back as it came.
    editor.drag({QPointF(10, 10), QPointF(80, 80)});
    QCOMPARE(editor.view.strokes().size(), 1);
    editor.button(QStringLiteral("use"))->click();
    QCOMPARE(editor.done, QList<QByteArray>{editor.input});
}

QTEST_MAIN(TestKitAnnotationEditor)
#include "TestKitAnnotationEditor.moc"
