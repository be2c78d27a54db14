#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>

namespace tolvar {

// A text a widget draws with its own painter: the whole text, the text as
// drawn (shortened with "…" where it does not fit), the frame it is drawn
// in (the widget's coordinates), its font and its place in that frame. A widget that paints texts
// lists them from the same layout its paintEvent draws, so whoever looks
// at its texts (a layout check, a screen reader's stand-in) sees what the
// user sees.
struct PaintedText {
    QString text;
    QString shown;
    QRectF frame;
    QFont font;
    Qt::Alignment alignment = Qt::AlignCenter;
};

class PaintsText
{
public:
    virtual ~PaintsText() = default;
    virtual QList<PaintedText> paintedTexts() const = 0;
};

} // namespace tolvar
