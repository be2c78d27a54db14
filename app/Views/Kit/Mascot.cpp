/*
 * Draws a small figure in one of four moods, as a widget, a single image or an icon. A mood's raw
 * value is the name under which a MascotAssets function looks up an SVG renderer; when it returns
 * null, a symbol is painted instead. Widget, image and icon all size and rasterize a found picture
 * through rendered(), which relies on renderedPixelSize() and pointSize(). The widget's size hint
 * repeats that arithmetic without drawing, so the two must change together.
 */
#include "Views/Kit/Mascot.h"

#include <QFile>
#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

#include "Views/Kit/Symbols.h"

// The pictures live in the widgets library, a static one: its resources
// are registered by hand before the first look-up.
static void registerMascotResources()
{
    // Has to stay outside the namespace: the macro declares the resource's init function at the
    // place of use, and inside tolvar it would name a function that doesn't exist.
    Q_INIT_RESOURCE(mascot);
}

namespace tolvar {

// -- MascotMood ---------------------------------------------------------------

QList<MascotMood> MascotMood::allCases()
{
    return {Sleeping, Waving, Idea, Thumbsup};
}

QString MascotMood::rawValue() const
{
    switch (m_value) {
    case Sleeping:
        return QStringLiteral("kobold-sleeping");
    case Waving:
        return QStringLiteral("kobold-waving");
    case Idea:
        return QStringLiteral("kobold-idea");
    case Thumbsup:
        return QStringLiteral("kobold-thumbsup");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

std::optional<MascotMood> MascotMood::fromRaw(const QString &raw)
{
    for (const MascotMood mood : allCases()) {
        if (mood.rawValue() == raw)
            return mood;
    }
    return std::nullopt;
}

QString MascotMood::fallbackSymbol() const
{
    switch (m_value) {
    case Sleeping:
        return QStringLiteral("moon.zzz.fill");
    case Waving:
        return QStringLiteral("hand.wave.fill");
    case Idea:
        return QStringLiteral("lightbulb.fill");
    case Thumbsup:
        return QStringLiteral("hand.thumbsup.fill");
    }
    return {};
}

Style::SystemColor MascotMood::symbolColor() const
{
    return m_value == Idea ? Style::SystemColor::Yellow : Style::SystemColor::Orange;
}

size_t qHash(MascotMood mood, size_t seed)
{
    // Equal moods give equal strings and so equal hashes, as QHash requires.
    return qHash(mood.rawValue(), seed);
}

// -- Mascot ---------------------------------------------------------------------

Mascot::Mascot(MascotMood mood, qreal size, QWidget *parent) : Mascot(mood, size, bundledAssets(), parent) {}

Mascot::Mascot(MascotMood mood, qreal size, MascotAssets assets, QWidget *parent)
    : QWidget(parent), m_mood(mood), m_size(size), m_assets(std::move(assets))
{
    // Layouts then give the widget its sizeHint(), which is why both setters below call
    // updateGeometry() as well as update().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void Mascot::setMood(MascotMood mood)
{
    if (mood == m_mood)
        return;
    m_mood = mood;
    // Pictures may differ in aspect ratio, so a new mood can change the hint even at the same
    // size.
    updateGeometry();
    update();
}

void Mascot::setSize(qreal size)
{
    if (size == m_size)
        return;
    m_size = size;
    updateGeometry();
    update();
}

MascotAssets Mascot::bundledAssets()
{
    return [](const QString &name) -> std::shared_ptr<QSvgRenderer> {
        // Parsed once per name; the bitmaps are made anew on every drawing.
        static QHash<QString, std::shared_ptr<QSvgRenderer>> parsed;
        // A static's initializer runs once, on the first call, and so ahead of the first
        // QFile::exists() on a resource path.
        static const bool registered = (registerMascotResources(), true);
        Q_UNUSED(registered);
        const auto it = parsed.constFind(name);
        if (it != parsed.constEnd())
            return *it;
        std::shared_ptr<QSvgRenderer> renderer;
        const QString path = QStringLiteral(":/mascot/") + name + QStringLiteral(".svg");
        if (QFile::exists(path)) {
            renderer = std::make_shared<QSvgRenderer>(path);
            // An unreadable picture is treated like a missing one, so callers need only test for
            // null.
            if (!renderer->isValid())
                renderer.reset();
        }
        // Null results are kept too, so a missing name is looked up only once. The table is shared
        // by every copy of this function, and so are the renderers it hands out.
        parsed.insert(name, renderer);
        return renderer;
    };
}

// The height sets the scale and the width follows from the aspect ratio: a 100 × 200 picture at
// height 45 gives 90 pixels of height and 45 of width. A picture height of 1 or less divides as 1,
// which avoids a division by zero. The range test is written negated so that NaN fails it as well.
std::optional<QSize> Mascot::renderedPixelSize(QSizeF pointSize, qreal height)
{
    if (!std::isfinite(height))
        return std::nullopt;
    const qreal pixelHeight = 2.0 * height;
    const qreal aspect = pointSize.width() / (pointSize.height() <= 1.0 ? 1.0 : pointSize.height());
    const qreal pixelWidth = pixelHeight * aspect;
    // Truncated toward zero; anything beyond the integer range is no bitmap.
    if (!(pixelWidth >= 1.0 && pixelHeight >= 1.0 && pixelWidth < 1e6 && pixelHeight < 1e6))
        return std::nullopt;
    return QSize(static_cast<int>(std::trunc(pixelWidth)), static_cast<int>(std::trunc(pixelHeight)));
}

// The view box gives the size; the renderer's default size serves only when that box is empty.
QSizeF Mascot::pointSize(QSvgRenderer &picture)
{
    const QSizeF box = picture.viewBoxF().size();
    return box.isEmpty() ? QSizeF(picture.defaultSize()) : box;
}

QImage Mascot::rendered(QSvgRenderer &picture, qreal height)
{
    const QSizeF own = pointSize(picture);
    const std::optional<QSize> pixels = renderedPixelSize(own, height);
    QSize bitmap;
    qreal ratio = 1.0;
    if (pixels) {
        bitmap = *pixels;
        ratio = 2.0;
    } else {
        bitmap = QSize(std::max(1, static_cast<int>(std::ceil(own.width()))),
                       std::max(1, static_cast<int>(std::ceil(own.height()))));
    }
    QImage image(bitmap, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    {
        // The painter works in raw pixels while the image's ratio is still 1, and the block ends
        // it before the ratio is set.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        picture.render(&painter, QRectF(QPointF(0, 0), QSizeF(bitmap)));
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

QImage Mascot::image(MascotMood mood, qreal size, const MascotAssets &assets)
{
    if (const auto picture = assets ? assets(mood.rawValue()) : nullptr)
        return rendered(*picture, size);
    // Rounded up and at least 1, so the image is never empty: size 40 gives 27.2, hence a side of
    // 28 points and 56 pixels. With the ratio set before the painter starts, the symbol is placed
    // in points.
    const int side = std::max(1, static_cast<int>(std::ceil(0.68 * size)));
    QImage image(QSize(side, side) * 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(2.0);
    QPainter painter(&image);
    // A stand-in for the picture: at the picture's size, not the text's.
    Symbols::paint(painter, QRectF(0, 0, side, side), mood.fallbackSymbol(), Style::color(mood.symbolColor()),
                   Symbols::pointsForSide(0.68 * size));
    return image;
}

namespace {

class MascotIconEngine : public QIconEngine
{
public:
    explicit MascotIconEngine(MascotMood mood) : m_mood(mood) {}

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        QPixmap out(size);
        out.fill(Qt::transparent);
        if (size.isEmpty())
            return out;
        // Two pixels per point: `height / 2` points fill the height; a
        // picture wider than tall is fitted to the width instead.
        QImage picture = Mascot::image(m_mood, size.height() / 2.0);
        if (picture.width() > size.width())
            picture = Mascot::image(m_mood, size.height() / 2.0 * size.width() / picture.width());
        // Back to ratio 1, so that one picture pixel covers one pixel of the result. For a 64 × 64
        // request, a 2:1 picture first comes out 128 wide, is rendered again at 16 points as 64 ×
        // 32, and is then centred 16 pixels down.
        picture.setDevicePixelRatio(1.0);
        QPainter painter(&out);
        if (mode == QIcon::Disabled)
            painter.setOpacity(0.4);
        painter.drawImage(QPoint((size.width() - picture.width()) / 2, (size.height() - picture.height()) / 2),
                          picture);
        return out;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The pixmap is made in device pixels and then tagged with the ratio, so it covers the
        // rectangle at full sharpness: 22 × 22 at ratio 2 is drawn from 44 × 44 pixels.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), drawn);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }

    // The hicolor theme's sizes, for hosts that pick from a list.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
            sizes.append(QSize(side, side));
        return sizes;
    }

    QIconEngine *clone() const override { return new MascotIconEngine(m_mood); }
    QString key() const override { return QStringLiteral("tolvar-mascot"); }

private:
    MascotMood m_mood;
};

} // namespace

QIcon Mascot::icon(MascotMood mood)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new MascotIconEngine(mood));
}

std::shared_ptr<QSvgRenderer> Mascot::picture() const
{
    // Calling an empty std::function would throw, so having no asset function counts as having no
    // picture.
    return m_assets ? m_assets(m_mood.rawValue()) : nullptr;
}

bool Mascot::showsFallback() const
{
    return picture() == nullptr;
}

QColor Mascot::fallbackColor() const
{
    return Style::color(m_mood.symbolColor(), palette());
}

// Follows the same branches as rendered(): 45 × 90 pixels show as 22.5 × 45 points, which
// sizeHint() rounds up to 23 × 45.
QSizeF Mascot::shownSize() const
{
    if (const auto p = picture()) {
        const QSizeF own = pointSize(*p);
        if (const auto pixels = renderedPixelSize(own, m_size))
            return QSizeF(*pixels) / 2.0;
        return QSizeF(std::ceil(own.width()), std::ceil(own.height()));
    }
    const qreal side = std::ceil(fallbackPoints());
    return {side, side};
}

QSize Mascot::sizeHint() const
{
    const QSizeF s = shownSize();
    return {std::max(1, static_cast<int>(std::ceil(s.width()))), std::max(1, static_cast<int>(std::ceil(s.height())))};
}

void Mascot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (const auto p = picture()) {
        const QImage image = rendered(*p, m_size);
        const QSizeF logical = image.deviceIndependentSize();
        // Centres the image, taking up the fraction that the hint rounded away as well as any
        // extra room.
        const QPointF origin((width() - logical.width()) / 2.0, (height() - logical.height()) / 2.0);
        painter.drawImage(origin, image);
        return;
    }
    Symbols::paint(painter, rect(), m_mood.fallbackSymbol(), fallbackColor(), Symbols::pointsForSide(fallbackPoints()));
}

} // namespace tolvar
