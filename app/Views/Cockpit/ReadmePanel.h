#pragma once

// The project's own README at the end of the technical tab: a small title
// row over a line-based Markdown rendering of the whole text. Each line
// outside a code fence is its own block; only bullet items and paragraphs
// get inline styles. The text is never treated as HTML and nothing it names
// (images, style sheets) is ever loaded.

#include <QList>
#include <QString>
#include <QTextDocument>
#include <QUuid>
#include <QWidget>

class QVBoxLayout;

namespace tolvar {

class ReadmeMarkdown : public QWidget
{
    Q_OBJECT
public:
    // What one block of the README is, before it becomes a view.
    struct Piece {
        enum class Kind { Heading1, Heading2, Heading3, Bullet, Paragraph, Code };
        Kind kind;
        QString text;
        bool operator==(const Piece &) const = default;
    };

    struct Block {
        QUuid id;
        QWidget *view;
    };

    explicit ReadmeMarkdown(const QString &text, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }

    // The blocks of `text`, top to bottom, line by line.
    static QList<Piece> split(const QString &text);
    // One line with its inline styles, as rich text for a label; a line the
    // parser cannot take comes back as typed, escaped.
    static QString inlineHtml(const QString &line);
    // The views of `text`'s blocks, each with a new id, parented to `parent`.
    static QList<Block> blocks(const QString &text, QWidget *parent);

private:
    QString m_text;
};

// The card: "doc.text" and "README" over the rendered text. It grows with
// the text; the tab's scroll area scrolls it.
class ReadmePanel : public QWidget
{
    Q_OBJECT
public:
    explicit ReadmePanel(const QString &text, QWidget *parent = nullptr);

    ReadmeMarkdown *markdown() const { return m_markdown; }

private:
    ReadmeMarkdown *m_markdown;
};

} // namespace tolvar
