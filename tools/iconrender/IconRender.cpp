// tolvar-iconrender SVG OUTPUT SIZE: renders SVG into a SIZE×SIZE PNG with
// a transparent background, the drawing centred and scaled to fit.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

int main(int argc, char *argv[])
{
    // No display is needed at build time.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 4) {
        err << "usage: tolvar-iconrender SVG OUTPUT SIZE\n";
        return 2;
    }
    bool sized = false;
    // Text that is not a whole number, such as "64px", leaves sized false and is refused like 0 or
    // 4097.
    const int size = QByteArray(argv[3]).toInt(&sized);
    if (!sized || size <= 0 || size > 4096) {
        err << "bad size " << argv[3] << '\n';
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        err << "cannot read " << argv[1] << '\n';
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is saved, so all drawing is finished
        // by then.
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QSizeF drawn = svg.viewBoxF().size();
        // An empty view box has no proportions to keep, so the default size stands in for it.
        if (drawn.isEmpty())
            drawn = QSizeF(svg.defaultSize());
        // A 200×100 drawing at SIZE 64 becomes 64×32 and is placed at (0, 16).
        drawn.scale(size, size, Qt::KeepAspectRatio);
        const QRectF target(QPointF((size - drawn.width()) / 2, (size - drawn.height()) / 2), drawn);
        svg.render(&painter, target);
    }
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        err << "cannot write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
