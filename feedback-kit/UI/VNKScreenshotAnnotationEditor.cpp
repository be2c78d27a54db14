/*
 * Lets the user draw on a fitted screenshot and paints the strokes into a full-size copy. The
 * canvas turns mouse positions into image pixels through ImageFit and hands each finished stroke
 * to the editor, which owns the list that undo, display and export share. The fit is computed
 * afresh from the canvas size on each use, so no stored scale can go stale. Export works from the
 * original PNG bytes, not from what is on the screen.
 */
#include "UI/VNKScreenshotAnnotationEditor.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "UI/VNKDefaultButton.h"
#include "UI/VNKStyle.h"

namespace vnk {

using namespace Style;

ImageFit ImageFit::of(QSizeF imageSize, QSizeF areaSize)
{
    ImageFit fit;
    if (areaSize.width() > 0 && areaSize.height() > 0 && imageSize.width() > 0 && imageSize.height() > 0) {
        // The smaller ratio lets the whole image fit. A 1000 x 500 image in a 400 x 400 area gives
        // 0.8 by height and 0.4 by width, so the factor is 0.4, the image is drawn at 400 x 200
        // and the offset is (0, 100).
        const qreal byHeight = areaSize.height() / imageSize.height();
        const qreal byWidth = areaSize.width() / imageSize.width();
        fit.factor = byHeight < byWidth ? byHeight : byWidth;
        fit.offset = QPointF((areaSize.width() - imageSize.width() * fit.factor) * 0.5,
                             (areaSize.height() - imageSize.height() * fit.factor) * 0.5);
    }
    return fit;
}

QPointF ImageFit::toImage(QPointF areaPoint) const
{
    // Exact inverse of toArea(). With factor 0.4 and offset (0, 100), the area point (200, 200)
    // becomes (500, 250). of() yields no zero factor for ordinary sizes, so the division holds.
    return (areaPoint - offset) / factor;
}

QPointF ImageFit::toArea(QPointF imagePoint) const
{
    return imagePoint * factor + offset;
}

namespace {

// Display and export share this pen shape, so the saved marks look like the drawn ones.
QPen strokePen(const QColor &color, qreal width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setMiterLimit(10);
    return pen;
}

// Measured in area pixels; the export divides it by the factor to get image pixels.
constexpr qreal kLineWidth = 3.0;

} // namespace

VNKScreenshotAnnotationEditor::VNKScreenshotAnnotationEditor(QByteArray screenshotPNG, std::function<void(QByteArray)> onDone,
                                                             std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent), m_screenshotPNG(std::move(screenshotPNG)), m_onDone(std::move(onDone)), m_onCancel(std::move(onCancel)),
      m_canvas(nullptr), m_undo(button(tr("Undo"), QStringLiteral("undo"), this))
{
    QImage decoded;
    // If decoding fails, m_image stays empty: the canvas shows no picture, and the export returns
    // the original bytes.
    if (decoded.loadFromData(m_screenshotPNG))
        m_image = decoded;

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(16, 16, 16, 16);
    setMinimumSize(380, 380);

    QLabel *title = label(tr("Circle what's wrong"), Font::Headline, std::nullopt, this);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    m_canvas = new VNKAnnotationCanvas(this);
    layout->addWidget(m_canvas, 1);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(m_undo);
    row->addStretch(1);
    QPushButton *cancel = button(tr("Cancel"), QStringLiteral("cancel"), this);
    QPushButton *use = button(tr("Use screenshot"), QStringLiteral("use"), this);
    row->addWidget(cancel);
    row->addWidget(use);
    layout->addLayout(row);

    VNKDefaultButton::install(this, use);
    connect(m_undo, &QPushButton::clicked, this, &VNKScreenshotAnnotationEditor::undo);
    connect(cancel, &QPushButton::clicked, this, [this] {
        const std::function<void()> cancelled = m_onCancel;
        if (cancelled)
            cancelled();
    });
    connect(use, &QPushButton::clicked, this, [this] {
        // The picture is composed before the callback runs, because the callback may close and
        // delete the editor.
        const QByteArray bytes = composited();
        const std::function<void(QByteArray)> done = m_onDone;
        if (done)
            done(bytes);
    });
    refresh();
}

VNKScreenshotAnnotationEditor::~VNKScreenshotAnnotationEditor() = default;

QList<QList<QPointF>> VNKScreenshotAnnotationEditor::strokes() const
{
    return m_strokes;
}

QSize VNKScreenshotAnnotationEditor::canvasSize() const
{
    return m_canvas->size();
}

void VNKScreenshotAnnotationEditor::commit(QList<QPointF> stroke)
{
    m_strokes.append(std::move(stroke));
    refresh();
}

void VNKScreenshotAnnotationEditor::undo()
{
    if (!m_strokes.isEmpty())
        m_strokes.removeLast();
    refresh();
    // The click happens on the button, so the canvas has to be told to repaint. After a commit the
    // canvas does this itself.
    m_canvas->update();
}

void VNKScreenshotAnnotationEditor::refresh()
{
    m_undo->setEnabled(!m_strokes.isEmpty());
}

QByteArray VNKScreenshotAnnotationEditor::composited() const
{
    // The current factor affects only the line width, since the points are already in image
    // pixels.
    return composite(m_screenshotPNG, m_strokes, m_canvas->fit().factor);
}

QByteArray VNKScreenshotAnnotationEditor::composite(const QByteArray &screenshotPNG, const QList<QList<QPointF>> &strokes, qreal factor)
{
    // Returns the very same bytes, without decoding and encoding them again.
    if (strokes.isEmpty())
        return screenshotPNG;
    QImage decoded;
    if (!decoded.loadFromData(screenshotPNG) || decoded.isNull())
        return screenshotPNG;
    // QPainter can't paint on indexed images, so the strokes go onto an ARGB canvas whatever
    // format the PNG decodes to. The alpha channel keeps transparent areas transparent.
    QImage canvas(decoded.size(), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return screenshotPNG;
    // A new QImage holds uninitialised pixels, which would show through transparent parts of the
    // screenshot.
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the canvas is encoded below.
        QPainter painter(&canvas);
        if (!painter.isActive())
            return screenshotPNG;
        painter.drawImage(QPointF(0, 0), decoded);
        if (factor > 0) {
            painter.setRenderHint(QPainter::Antialiasing);
            // At factor 0.4 the pen is 3 / 0.4 = 7.5 image pixels wide, which looks like 3 pixels
            // at the fitted size.
            painter.setPen(strokePen(QColor(255, 0, 0), kLineWidth / factor));
            painter.setBrush(Qt::NoBrush);
            for (const QList<QPointF> &stroke : strokes) {
                // A single point makes no line. paintEvent() skips it as well, so screen and
                // export agree.
                if (stroke.size() < 2)
                    continue;
                QPainterPath path(stroke.first());
                for (qsizetype i = 1; i < stroke.size(); ++i)
                    path.lineTo(stroke.at(i));
                painter.drawPath(path);
            }
        }
    }
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly) || !canvas.save(&buffer, "PNG") || out.isEmpty())
        return screenshotPNG;
    return out;
}

VNKAnnotationCanvas::VNKAnnotationCanvas(VNKScreenshotAnnotationEditor *editor) : QWidget(editor), m_editor(editor)
{
    setObjectName(QStringLiteral("canvas"));
    setMinimumHeight(260);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
}

ImageFit VNKAnnotationCanvas::fit() const
{
    // Without an image the size is invalid and the fit falls back to factor 1 at the origin.
    const QSizeF image = m_editor->m_image ? QSizeF(m_editor->m_image->size()) : QSizeF();
    return ImageFit::of(image, QSizeF(size()));
}

void VNKAnnotationCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const ImageFit now = fit();
    if (const std::optional<QImage> &image = m_editor->m_image)
        painter.drawImage(QRectF(now.offset, QSizeF(image->size()) * now.factor), *image);
    painter.setPen(strokePen(color(Color::Red, palette()), kLineWidth));
    painter.setBrush(Qt::NoBrush);
    auto draw = [&](const QList<QPointF> &stroke) {
        if (stroke.size() < 2)
            return;
        // Points are mapped one by one instead of scaling the painter, so the pen keeps its width
        // at any fit.
        QPainterPath path(now.toArea(stroke.first()));
        for (qsizetype i = 1; i < stroke.size(); ++i)
            path.lineTo(now.toArea(stroke.at(i)));
        painter.drawPath(path);
    };
    for (const QList<QPointF> &stroke : m_editor->m_strokes)
        draw(stroke);
    if (m_current)
        draw(*m_current);
}

void VNKAnnotationCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A press only notes the position; the stroke begins with the first move that counts as a
    // drag.
    m_pressedAt = event->position();
    m_dragging = false;
}

void VNKAnnotationCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressedAt || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const QPointF at = event->position();
    // A drag reports from one pixel of movement on; a click draws nothing.
    if (!m_dragging && std::hypot(at.x() - m_pressedAt->x(), at.y() - m_pressedAt->y()) < 1.0)
        return;
    // From here on even tiny moves are recorded. After a press at (10, 10), a move to (10.5, 10)
    // is ignored, and one to (12, 10) starts the stroke there.
    m_dragging = true;
    if (!m_current)
        m_current = QList<QPointF>();
    m_current->append(fit().toImage(at));
    update();
}

void VNKAnnotationCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_pressedAt.reset();
    m_dragging = false;
    if (m_current) {
        // The stroke is moved out and m_current emptied before the commit, so drawing() is already
        // false when the editor takes it over.
        QList<QPointF> stroke = std::move(*m_current);
        m_current.reset();
        m_editor->commit(std::move(stroke));
    }
    update();
}

} // namespace vnk
