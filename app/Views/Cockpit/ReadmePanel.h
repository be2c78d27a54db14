#pragma once

// The project's own README at the end of the technical tab: a small title
// row over a line-based Markdown rendering of the whole text, all in one
// read-only text view so a selection can run across blocks. Each line
// outside a code fence is its own block; only bullet items and paragraphs
// get inline styles. The text is never treated as HTML and nothing it names
// (images, style sheets) is ever loaded.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QTextBlock;
class QTextCursor;

namespace tolvar {

class ReadmeMarkdown : public QTextBrowser
{
    Q_OBJECT
public:
    // What one block of the README is, before it is laid out.
    struct Piece {
        enum class Kind { Heading1, Heading2, Heading3, Bullet, Paragraph, Code };
        Kind kind;
        QString text;
        bool operator==(const Piece &) const = default;
    };

    // One block as the document shows it: its kind, its text (a bullet's
    // without the dot) and its styled runs in order.
    struct ShownBlock {
        Piece::Kind kind;
        QString text;
        QList<QPair<QString, QTextCharFormat>> runs;
    };

    // Opens a link the reader clicked; only http and https links with a
    // host reach it.
    using LinkOpener = std::function<void(const QUrl &)>;

    // `firstView`, when given, is the width the view will be shown at and
    // the height the reader sees of it: the text is laid out at that width
    // from the start, and the first part holds what fills that height.
    explicit ReadmeMarkdown(const QString &text, LinkOpener openLink = {}, QSize firstView = {},
                            QWidget *parent = nullptr);
    ~ReadmeMarkdown() override;

    const QString &text() const { return m_text; }
    // A long README is built in parts: the first at once, the rest a part
    // per turn of the event loop, so the view shows its start at once and
    // never holds the loop up long. Whether all of it is in the document.
    bool isComplete() const;
    // Builds what is left at once.
    void complete();
    // Every link target of the rendered text, in reading order.
    const QStringList &links() const { return m_links; }
    // What a click on a link does: opens it when it is an http or https
    // address with a host; false for every other target.
    bool activate(const QString &href) const;
    bool activate(const QUrl &url) const;
    static bool isOpenable(const QUrl &url);

    // The blocks of `text`, top to bottom, line by line.
    static QList<Piece> split(const QString &text);
    // The document's blocks, read back from what it holds.
    QList<ShownBlock> shownBlocks() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // A README may point at any file or address; none of it is read.
    QVariant loadResource(int type, const QUrl &name) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    // The view never scrolls itself: the wheel goes to the tab around it.
    void wheelEvent(QWheelEvent *event) override;

Q_SIGNALS:
    // The last part is in the document.
    void completed();

private:
    struct Building;
    class Splitter;

    void build(QSize firstView);
    // Adds the next part; false once everything is in. A part with a
    // `fill` height ends early once the laid out text is that tall.
    bool buildPart(qreal fill = 0);
    void collectLinks(int fromBlock);
    void layOutAt(int width) const;

    QString m_text;
    std::unique_ptr<Building> m_building;
    QStringList m_links;
    LinkOpener m_openLink;
    mutable QHash<int, int> m_heights;
    // Whether a layout has asked for a height or handed the view a size:
    // until then its hint lays nothing out.
    mutable bool m_widthGiven = false;
};

// The card: "doc.text" and "README" over the rendered text; a README that
// was cut to what may be read of it says so in one secondary line under
// the title. It grows with the text; the tab's scroll area scrolls it.
class ReadmePanel : public QWidget
{
    Q_OBJECT
public:
    // `firstView`: the card's width on the page and the height the reader
    // sees of it, as for the text view.
    explicit ReadmePanel(const QString &text, ReadmeMarkdown::LinkOpener openLink = {}, bool shortened = false,
                         QSize firstView = {}, QWidget *parent = nullptr);

    ReadmeMarkdown *markdown() const { return m_markdown; }
    bool isShortened() const { return m_shortNote != nullptr; }
    // The line that says the README was shortened; null when it was not.
    QLabel *shortNote() const { return m_shortNote; }
    static QString shortenedText();

private:
    ReadmeMarkdown *m_markdown;
    QLabel *m_shortNote = nullptr;
};

} // namespace tolvar
