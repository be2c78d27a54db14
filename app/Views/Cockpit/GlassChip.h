#pragma once

#include <QWidget>

class QLabel;

namespace tolvar {

// A small chip: the text (caption, medium, white) on a capsule of frosted
// glass, insets 10 × 4. Qt has no glass material: a translucent slate fill
// with a light rim keeps the white text readable on light cards and on
// coloured backgrounds alike. The text is shown as plain text.
class GlassChip : public QWidget
{
    Q_OBJECT
public:
    explicit GlassChip(const QString &text, QWidget *parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_text;
};

} // namespace tolvar
