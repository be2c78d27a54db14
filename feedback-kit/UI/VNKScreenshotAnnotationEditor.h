#pragma once

// Marks on a screenshot: the screenshot fitted into the drawing area
// (aspect kept, centred, scaled up or down), freehand red strokes drawn
// with the pointer, "Undo" for the last one, and "Use screenshot", which
// hands back the screenshot with the strokes painted in as PNG. No
// strokes, or any failure, hands back the input bytes unchanged.
//
// Each point is kept in image pixels, mapped through the fit of the moment
// it was drawn, and mapped back through the current fit for display, so
// marks stay where they were drawn when the area changes size.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace vnk {

// How an image of `imageSize` sits in an area of `areaSize`: `factor` area
// pixels per image pixel and `offset` the image's top-left corner in the
// area. Without a usable size: factor 1 at (0, 0).
struct ImageFit {
    qreal factor = 1.0;
    QPointF offset;

    static ImageFit of(QSizeF imageSize, QSizeF areaSize);
    QPointF toImage(QPointF areaPoint) const;
    QPointF toArea(QPointF imagePoint) const;
};

class VNKAnnotationCanvas;

class VNKScreenshotAnnotationEditor : public QWidget
{
    Q_OBJECT
public:
    VNKScreenshotAnnotationEditor(QByteArray screenshotPNG, std::function<void(QByteArray)> onDone, std::function<void()> onCancel,
                                  QWidget *parent = nullptr);
    ~VNKScreenshotAnnotationEditor() override;

    const std::function<void(QByteArray)> &onDone() const { return m_onDone; }
    void setOnDone(std::function<void(QByteArray)> onDone) { m_onDone = std::move(onDone); }
    const std::function<void()> &onCancel() const { return m_onCancel; }
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }

    // The committed strokes in image pixels, oldest first, for tests and the probe.
    QList<QList<QPointF>> strokes() const;
    // The drawing area's size.
    QSize canvasSize() const;

    // The screenshot with `strokes` painted in as opaque red lines of
    // 3 / factor image pixels, round caps and joins, encoded as PNG; the
    // input itself when there are no strokes or anything fails.
    static QByteArray composite(const QByteArray &screenshotPNG, const QList<QList<QPointF>> &strokes, qreal factor);

private:
    friend class VNKAnnotationCanvas;
    void commit(QList<QPointF> stroke);
    void undo();
    void refresh();
    QByteArray composited() const;

    const QByteArray m_screenshotPNG;
    std::function<void(QByteArray)> m_onDone;
    std::function<void()> m_onCancel;
    std::optional<QImage> m_image;
    QList<QList<QPointF>> m_strokes;
    VNKAnnotationCanvas *m_canvas;
    QPushButton *m_undo;
};

// The drawing area: the fitted screenshot, the committed strokes and the
// one being drawn.
class VNKAnnotationCanvas : public QWidget
{
    Q_OBJECT
public:
    explicit VNKAnnotationCanvas(VNKScreenshotAnnotationEditor *editor);
    ImageFit fit() const;
    bool drawing() const { return m_current.has_value(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    VNKScreenshotAnnotationEditor *m_editor;
    std::optional<QPointF> m_pressedAt;
    bool m_dragging = false;
    std::optional<QList<QPointF>> m_current;
};

} // namespace vnk
