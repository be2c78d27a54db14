#pragma once

#include <QLabel>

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
    void paintEvent(QPaintEvent *event) override;

private:
    // Whether the text at this width needs a break inside a word.
    bool breaksWords(int width) const;
    // The height of the text laid out in `width`, breaking inside words
    // where they do not fit; draws it there when a painter is given.
    int layOut(int width, QPainter *painter = nullptr, QPoint origin = {}) const;
    // The advance of the text's widest word in the label's font.
    int longestWord() const;

    mutable QString m_measuredText;
    mutable QFont m_measuredFont;
    mutable int m_longestWord = 0;
};

} // namespace tolvar
