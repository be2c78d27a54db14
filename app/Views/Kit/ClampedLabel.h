#pragma once

#include <QHash>
#include <QStringList>
#include <QWidget>
#include <memory>

class QTextLayout;

namespace tolvar {

// A wrapped text of at most `maxLines` lines; a text that needs more ends
// with "…" on the last one. Its height follows its width.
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
    QStringList wrapped(int width) const;
    // How many lines the text takes at `width`, at most maxLines: what the
    // height needs, without cutting the last line as drawing does.
    int lineCount(int width) const;
    QTextLayout &shaped() const;
    void forgetMeasures();

    QString m_text;
    int m_maxLines;
    // The lines at each width asked for since the text or font changed: a
    // layout asks for the height at several widths, each one a shaping of
    // the whole text, and again at every pass.
    mutable QHash<int, QStringList> m_lines;
    // The line counts asked for by the layouts, at each width.
    mutable QHash<int, int> m_counts;
    // The whole text's advance on one line, -1 until asked for.
    mutable int m_natural = -1;
    // The text shaped once for all those widths, dropped with them.
    mutable std::unique_ptr<QTextLayout> m_shaped;
};

} // namespace tolvar
