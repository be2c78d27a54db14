#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>

class QTextLayout;

namespace tolvar {

// A wrapped text of at most `maxLines` lines; a text that needs more ends
// with "…" on the last one. Its height follows its width. A layout asks
// for the height at a few widths many times over; the text is shaped once
// per text and font, and the lines of the last widths asked for are kept.
class ClampedLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    ClampedLabel(const QString &text, int maxLines, QWidget *parent = nullptr);
    ~ClampedLabel() override;

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    int maxLines() const { return m_maxLines; }
    // The lines as drawn at the current width.
    QStringList shownLines() const { return linesFor(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QStringList linesFor(int width) const;
    QStringList breakLines(int width) const;
    void forgetLines();

    struct Measured {
        int width;
        QStringList lines;
    };

    QString m_text;
    int m_maxLines;
    // The shaped text, made on the first measure; and the lines at the
    // widths measured last, the latest first.
    mutable std::unique_ptr<QTextLayout> m_layout;
    mutable QList<Measured> m_measured;
    // The width of the text on one line, once measured.
    mutable int m_natural = -1;
};

} // namespace tolvar
