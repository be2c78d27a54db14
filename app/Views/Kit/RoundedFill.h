#pragma once

#include <QColor>
#include <QWidget>

namespace tolvar {

// A rounded rectangle filled with one colour behind the widget's children;
// with a radius of half its size it is a filled circle. The fill is kept
// apart from the palette, so children still see the window's own colours
// (a translucent fill must not make a dark theme look light to them).
class RoundedFill : public QWidget
{
    Q_OBJECT
public:
    explicit RoundedFill(qreal radius, QWidget *parent = nullptr);

    QColor fill() const { return m_fill; }
    void setFill(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    QColor m_fill = Qt::transparent;
};

} // namespace tolvar
