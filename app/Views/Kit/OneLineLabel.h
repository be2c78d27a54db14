#pragma once

#include <QLabel>

namespace tolvar {

// A label limited to one line: a text too long for its width is elided at
// its end instead of widening the layout, and line breaks in the text show
// as blanks, so a pasted snippet keeps the label one line high. text()
// keeps the whole text.
class OneLineLabel : public QLabel
{
    Q_OBJECT
public:
    explicit OneLineLabel(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Whether QLabel would measure the text as one line of it in the font,
    // with nothing around it but margins.
    bool plain() const;
};

} // namespace tolvar
