#pragma once

#include <QLabel>

namespace tolvar {

// A plain-text label of one line, measured and drawn as QLabel measures
// and draws it, but once per text, font and screen: the chips a list puts
// on its reused cards show the same few texts again and again, and a text
// with an emoji costs a font fallback at every measure and paint. Anything
// QLabel would lay out otherwise (rich text, word wrap, margins, indents,
// a frame, a buddy, other alignments, a minimum size, a disabled label)
// is QLabel's own. No Q_OBJECT: to the rest of the code it is a QLabel.
class ShapedLabel : public QLabel
{
public:
    explicit ShapedLabel(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // What QLabel answers for the text in the font: its size hint and its
    // minimum size hint.
    struct Measure {
        QSize hint;
        QSize least;
    };

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Whether the label's measure and drawing follow from its text and
    // font alone.
    bool plain() const;
    Measure measure() const;
};

} // namespace tolvar
