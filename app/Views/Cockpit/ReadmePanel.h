#pragma once

// The project's own README at the end of the technical tab: a small title
// row over a line-based Markdown rendering of the whole text. Each line
// outside a code fence is its own block; only bullet items and paragraphs
// get inline styles. The text is never treated as HTML and nothing it names
// (images, style sheets) is ever loaded.

#include <QList>
#include <QString>
#include <QTextDocument>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QWidget>
#include <functional>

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

    // Opens a link the reader clicked; only http and https links with a
    // host reach it.
    using LinkOpener = std::function<void(const QUrl &)>;

    explicit ReadmeMarkdown(const QString &text, LinkOpener openLink = {}, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    // Every link target of the rendered text, in reading order.
    const QStringList &links() const { return m_links; }
    // What a click on a link does: opens it when it is an http or https
    // address with a host; false for every other target.
    bool activate(const QString &href) const;
    static bool isOpenable(const QUrl &url);

    // The blocks of `text`, top to bottom, line by line.
    static QList<Piece> split(const QString &text);
    // One line with its inline styles, as rich text for a label; a line the
    // parser cannot take comes back as typed, escaped. `links` gets the
    // line's link targets.
    static QString inlineHtml(const QString &line, QStringList *links = nullptr);
    // The views of `text`'s blocks, each with a new id, parented to `parent`;
    // a link clicked in one goes to `parent`'s activate() when `parent` is
    // a ReadmeMarkdown.
    static QList<Block> blocks(const QString &text, QWidget *parent, QStringList *links = nullptr);

private:
    QString m_text;
    QStringList m_links;
    LinkOpener m_openLink;
};

// The card: "doc.text" and "README" over the rendered text. It grows with
// the text; the tab's scroll area scrolls it.
class ReadmePanel : public QWidget
{
    Q_OBJECT
public:
    explicit ReadmePanel(const QString &text, ReadmeMarkdown::LinkOpener openLink = {}, QWidget *parent = nullptr);

    ReadmeMarkdown *markdown() const { return m_markdown; }

private:
    ReadmeMarkdown *m_markdown;
};

} // namespace tolvar
