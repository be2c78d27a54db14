#pragma once

#include <QHash>
#include <QStringList>
#include <QWidget>

namespace tolvar {

// A wrapped text of at most `maxLines` lines; a text that needs more ends
// with "…" on the last one. Its height follows its width.
class ClampedLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    ClampedLabel(const QString &text, int maxLines, QWidget *parent = nullptr);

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
    QStringList wrapped(int width) const;

    QString m_text;
    int m_maxLines;
    // The lines at each width asked for since the text or font changed: a
    // layout asks for the height at several widths, each one a shaping of
    // the whole text, and again at every pass.
    mutable QHash<int, QStringList> m_lines;
};

} // namespace tolvar
