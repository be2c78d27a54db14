#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "Views/Kit/Style.h"

class QIcon;
class QSvgRenderer;

namespace tolvar {

// The mascot's four moods. The raw value is also the name of the mood's
// picture; two moods are equal exactly when their raw values are.
class MascotMood
{
public:
    enum Value { Sleeping, Waving, Idea, Thumbsup };

    constexpr MascotMood(Value value) : m_value(value) {}
    constexpr Value value() const { return m_value; }

    // In declaration order.
    static QList<MascotMood> allCases();
    // "kobold-sleeping", "kobold-waving", "kobold-idea", "kobold-thumbsup".
    QString rawValue() const;
    // Exact, case-sensitive match of a raw value; none otherwise.
    static std::optional<MascotMood> fromRaw(const QString &raw);
    // The symbol drawn when the picture is missing, and its colour.
    QString fallbackSymbol() const;
    Style::SystemColor symbolColor() const;

    friend constexpr bool operator==(MascotMood a, MascotMood b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};

size_t qHash(MascotMood mood, size_t seed = 0);

// Where the mascot finds its pictures: the picture named by a raw value,
// or null when there is none.
using MascotAssets = std::function<std::shared_ptr<QSvgRenderer>(const QString &name)>;

// The mascot in one mood at a height of `size` points. The picture is
// re-rendered on every drawing as a bitmap of two pixels per point and
// shown at that bitmap's natural size, in its own colours; a missing
// picture shows the mood's symbol at 0.68 × size. No state, no actions.
class Mascot : public QWidget
{
    Q_OBJECT
public:
    Mascot(MascotMood mood, qreal size, QWidget *parent = nullptr);
    Mascot(MascotMood mood, qreal size, MascotAssets assets, QWidget *parent = nullptr);

    MascotMood mood() const { return m_mood; }
    void setMood(MascotMood mood);
    qreal size() const { return m_size; }
    void setSize(qreal size);

    // The pictures bundled with the application (":/mascot/NAME.svg").
    static MascotAssets bundledAssets();

    // The bitmap size in pixels for a picture of `pointSize` drawn `height`
    // points high; none when it would be less than one pixel either way,
    // and the picture is then shown unchanged at its own size.
    static std::optional<QSize> renderedPixelSize(QSizeF pointSize, qreal height);
    // The picture's own size in points.
    static QSizeF pointSize(QSvgRenderer &picture);
    // The picture re-rendered for `height` points (device pixel ratio 2, so
    // its logical size is half its pixels), or unchanged at its own size.
    static QImage rendered(QSvgRenderer &picture, qreal height);
    // What the view shows, as one image: the re-rendered picture, else the
    // fallback symbol on a transparent square. For icons (the tray).
    static QImage image(MascotMood mood, qreal size, const MascotAssets &assets = bundledAssets());
    // The mascot as an icon that renders the picture afresh at whatever
    // size it is asked for (the tray's, the title bar's), never scaling one
    // bitmap.
    static QIcon icon(MascotMood mood);

    // Whether the picture is missing and the symbol stands in.
    bool showsFallback() const;
    QString fallbackSymbol() const { return m_mood.fallbackSymbol(); }
    QColor fallbackColor() const;
    qreal fallbackPoints() const { return 0.68 * m_size; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<QSvgRenderer> picture() const;
    // The logical size of what is shown.
    QSizeF shownSize() const;

    MascotMood m_mood;
    qreal m_size;
    MascotAssets m_assets;
};

} // namespace tolvar
