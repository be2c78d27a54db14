#pragma once

#include <QFont>
#include <QHash>
#include <QLabel>
#include <QMargins>
#include <QSize>

namespace tolvar {

// A plain-text label whose wrapped lines also break inside a word that is
// wider than the label (an agent's long compound or module name), so such a
// word never sets the width of its card or page. Texts whose words fit are
// laid out and drawn exactly as QLabel does. No Q_OBJECT: to the rest of the
// code it is a QLabel.
class WrappingLabel : public QLabel
{
public:
    explicit WrappingLabel(QWidget *parent = nullptr) : QLabel(parent) {}

    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Everything a label's wrapped height follows besides the width.
    struct Measure {
        QString text;
        QFont font;
        Qt::TextFormat format = Qt::AutoText;
        Qt::Alignment alignment;
        bool wordWrap = false;
        int margin = 0;
        int indent = 0;
        int frameWidth = 0;
        QMargins contents;
        QSize minimum;
        QSize maximum;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        const QWidget *buddy = nullptr;
        bool operator==(const Measure &) const = default;
    };

    // Whether the text at this width needs a break inside a word.
    bool breaksWords(int width) const;
    // The height of the text laid out in `width`, breaking inside words
    // where they do not fit; draws it there when a painter is given.
    int layOut(int width, QPainter *painter = nullptr, QPoint origin = {}) const;
    // The advance of the text's widest word in the label's font.
    int longestWord() const;
    // Drops what was measured once the label no longer reads as it did.
    void checkMeasure() const;

    mutable Measure m_measure;
    mutable bool m_measured = false;
    mutable int m_longestWord = 0;
    // The height at each width asked for since the label last changed.
    mutable QHash<int, int> m_heights;
};

} // namespace tolvar
