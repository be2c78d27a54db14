#pragma once

#include <QColor>
#include <QWidget>

namespace tolvar {

// A rounded rectangle filled with one colour behind the widget's children;
// with a radius of half its size it is a filled circle. The fill is the
// palette's Window colour, so fill() reads back what setFill() set.
class RoundedFill : public QWidget
{
    Q_OBJECT
public:
    explicit RoundedFill(qreal radius, QWidget *parent = nullptr);

    QColor fill() const;
    void setFill(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
};

} // namespace tolvar
