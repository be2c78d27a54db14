#include "Views/Cockpit/ReadmePanel.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <utility>

#include "Views/Cockpit/CardFrames.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::Emphasis;
using Style::TextStyle;
using Piece = ReadmeMarkdown::Piece;
using Kind = ReadmeMarkdown::Piece::Kind;

namespace {

constexpr qreal kBlockSpacing = 7;
constexpr qreal kBulletGap = 6;
constexpr qreal kCodePadding = 8;
constexpr qreal kCodeRadius = 6;
constexpr qreal kCodeFillOpacity = 0.4;
constexpr qreal kQuoteIndent = 14;
constexpr int kHintWidth = 400;
// The text of the README's pieces built in one turn of the event loop.
constexpr qsizetype kPartCharacters = 8 * 1024;
// The steps in which a first part that only has to fill the reader's view
// is built, so it stops about where the view ends.
constexpr qsizetype kFillCharacters = 1024;

// What the document keeps on each of its blocks, so the shown text can be
// read back block by block: the number of the README block it belongs to,
// and its kind. A block without them only holds space.
constexpr int kPieceProperty = QTextFormat::UserProperty + 1;
constexpr int kKindProperty = QTextFormat::UserProperty + 2;
// Marks the bullet's dot, which is not part of the item's text.
constexpr int kMarkerProperty = QTextFormat::UserProperty + 3;

const QTextDocument::MarkdownFeatures kMarkdownFeatures(QTextDocument::MarkdownDialectGitHub
                                                        | QTextDocument::MarkdownNoHTML);
// Stands alone between two lines parsed together; two characters of the
// private use area, which no parser gives a meaning.
const QString kSeparatorMark = QStringLiteral("\uE000\uE001");

// Parses single lines; like the view, it never loads what a line names.
class InertDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

bool isLineSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedLine(const QString &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isLineSpace(line.at(begin)))
        ++begin;
    while (end > begin && isLineSpace(line.at(end - 1)))
        --end;
    return line.mid(begin, end - begin);
}

// Whether a trimmed line is a list item ("- ", "* ", "+ ", "1. ", "2) ")
// whose text opens a code fence, as "- ```sh" does: its fence is indented
// below it and closes the block like any other.
bool opensFenceInListItem(const QString &trimmed)
{
    qsizetype marker = 0;
    if (trimmed.startsWith(u'-') || trimmed.startsWith(u'*') || trimmed.startsWith(u'+')) {
        marker = 1;
    } else {
        while (marker < trimmed.size() && marker < 9 && trimmed.at(marker) >= u'0' && trimmed.at(marker) <= u'9')
            ++marker;
        if (marker == 0 || marker >= trimmed.size() || (trimmed.at(marker) != u'.' && trimmed.at(marker) != u')'))
            return false;
        ++marker;
    }
    if (marker >= trimmed.size() || !isLineSpace(trimmed.at(marker)))
        return false;
    return trimmedLine(trimmed.mid(marker)).startsWith(QStringLiteral("```"));
}

QTextCharFormat fontFormat(const QFont &font)
{
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    return format;
}

// Lays the README out block by block into one document.
class DocumentBuilder
{
public:
    explicit DocumentBuilder(QTextDocument &doc) : m_doc(doc), m_cursor(&doc) {}

    // Adds the pieces [from, to) in one edit block, so the layout hears of
    // them once, not per line. Their inline Markdown is parsed in one go.
    void addChunk(const QList<Piece> &pieces, qsizetype from, qsizetype to)
    {
        m_cursor.beginEditBlock();
        const QHash<qsizetype, QList<QTextBlock>> parsed = parseInline(pieces, from, to);
        for (qsizetype i = from; i < to; ++i) {
            const auto found = parsed.constFind(i);
            add(int(i), pieces.at(i), found != parsed.cend() ? &*found : nullptr);
        }
        m_cursor.endEditBlock();
    }

    void finish()
    {
        // The layout leaves out the margin below the document's last block:
        // a code block at the end keeps its padding above an empty line.
        if (m_codeEnd.isValid()) {
            m_cursor.beginEditBlock();
            startBlock(spacer());
            m_cursor.endEditBlock();
        }
    }

private:
    void add(int index, const Piece &piece, const QList<QTextBlock> *parsed)
    {
        switch (piece.kind) {
        case Kind::Heading1:
            heading(index, piece, Style::font(TextStyle::Title2, QFont::Bold), 6);
            break;
        case Kind::Heading2:
            heading(index, piece, Style::font(TextStyle::Title3, QFont::DemiBold), 6);
            break;
        case Kind::Heading3:
            heading(index, piece, Style::font(TextStyle::Headline), 4);
            break;
        case Kind::Bullet:
            bullet(index, piece, parsed);
            break;
        case Kind::Paragraph:
            startBlock(blockFormat(index, piece.kind, 0));
            inlineText(piece, blockFormat(index, piece.kind, 0), parsed);
            break;
        case Kind::Code:
            code(index, piece);
            break;
        }
        m_first = false;
    }

    // Whether a line parses the same inside a larger text, between blank
    // lines, as it does alone: not when it opens a fence that would run on
    // (a bullet's text may start with one, a paragraph with "~~~"), defines
    // a link target (which would then serve every other line), holds a
    // carriage return (a line end to the parser) or the mark that separates
    // the lines.
    static bool parsesAlike(const QString &text)
    {
        qsizetype start = 0;
        while (start < text.size() && (text.at(start) == u' ' || text.at(start) == u'\t'))
            ++start;
        const QStringView rest = QStringView(text).mid(start);
        return !rest.startsWith(u"~~~") && !rest.startsWith(u"```") && !text.contains(QStringLiteral("]:"))
               && !text.contains(u'\r') && !text.contains(kSeparatorMark);
    }

    // The inline Markdown of the bullets and paragraphs among [from, to),
    // parsed as one text: each line its own paragraph, a line of the
    // separator mark between two. The parsed blocks of each line, by its
    // index; a line missing from the answer is parsed alone.
    QHash<qsizetype, QList<QTextBlock>> parseInline(const QList<Piece> &pieces, qsizetype from, qsizetype to)
    {
        QHash<qsizetype, QList<QTextBlock>> result;
        QList<qsizetype> indexes;
        QString joined;
        for (qsizetype i = from; i < to; ++i) {
            const Piece &piece = pieces.at(i);
            if ((piece.kind != Kind::Bullet && piece.kind != Kind::Paragraph) || !parsesAlike(piece.text))
                continue;
            if (!indexes.isEmpty())
                joined += QStringLiteral("\n\n") + kSeparatorMark + QStringLiteral("\n\n");
            joined += piece.text;
            indexes.append(i);
        }
        if (indexes.isEmpty())
            return result;
        m_batch.setMarkdown(joined, kMarkdownFeatures);
        QList<QList<QTextBlock>> groups(1);
        for (QTextBlock block = m_batch.begin(); block.isValid(); block = block.next()) {
            if (block.text() == kSeparatorMark && !block.textList()
                && block.blockFormat().property(QTextFormat::BlockQuoteLevel).toInt() == 0)
                groups.append(QList<QTextBlock>());
            else
                groups.last().append(block);
        }
        // Should the text have parsed otherwise than line by line, every
        // line is parsed alone.
        if (groups.size() != indexes.size())
            return result;
        for (qsizetype i = 0; i < indexes.size(); ++i)
            result.insert(indexes.at(i), groups.at(i));
        return result;
    }

    QTextBlockFormat blockFormat(int index, Kind kind, qreal extraAbove) const
    {
        QTextBlockFormat format;
        format.setTopMargin((m_first ? 0 : kBlockSpacing) + extraAbove);
        format.setBottomMargin(0);
        format.setProperty(kPieceProperty, index);
        format.setProperty(kKindProperty, int(kind));
        return format;
    }

    // The document starts with one empty block: the first block takes its
    // place instead of adding one.
    void startBlock(QTextBlockFormat format, const QTextCharFormat &charFormat = {})
    {
        // The layout keeps the larger of two neighbouring margins, not their
        // sum: the code block's padding below takes the space above the next
        // block as well.
        if (m_codeEnd.isValid()) {
            QTextCursor end(m_codeEnd);
            QTextBlockFormat last = m_codeEnd.blockFormat();
            last.setBottomMargin(kCodePadding + format.topMargin());
            end.setBlockFormat(last);
            format.setTopMargin(0);
            m_codeEnd = QTextBlock();
        }
        if (m_fresh) {
            m_cursor.setBlockFormat(format);
            m_cursor.setBlockCharFormat(charFormat);
        } else {
            m_cursor.insertBlock(format, charFormat);
        }
        m_fresh = false;
    }

    // A block that holds no room: no margins, a line of no height.
    static QTextBlockFormat spacer()
    {
        QTextBlockFormat format;
        format.setTopMargin(0);
        format.setBottomMargin(0);
        format.setLineHeight(0, QTextBlockFormat::FixedHeight);
        return format;
    }

    void heading(int index, const Piece &piece, const QFont &font, qreal extraAbove)
    {
        const QTextCharFormat format = fontFormat(font);
        startBlock(blockFormat(index, piece.kind, extraAbove), format);
        m_cursor.insertText(piece.text, format);
    }

    void bullet(int index, const Piece &piece, const QList<QTextBlock> *parsed)
    {
        QTextCharFormat dot = fontFormat(m_doc.defaultFont());
        dot.setForeground(Style::foreground(Emphasis::Secondary));
        dot.setProperty(kMarkerProperty, true);
        // The item's lines all start where its first line's text starts.
        const qreal indent = QFontMetricsF(m_doc.defaultFont()).horizontalAdvance(QStringLiteral("•")) + kBulletGap;
        QTextBlockFormat format = blockFormat(index, piece.kind, 0);
        format.setLeftMargin(indent);
        format.setTextIndent(-indent);
        format.setTabPositions({QTextOption::Tab(indent, QTextOption::LeftTab)});
        startBlock(format);
        m_cursor.insertText(QStringLiteral("•\t"), dot);
        inlineText(piece, format, parsed);
    }

    // A code block is its lines, indented by the padding on both sides,
    // with the padding above the first and below the last; the view paints
    // the fill under them. Not a text frame: the document rescans all its
    // frames after every edit that adds one, and a long README has
    // thousands of code blocks.
    void code(int index, const Piece &piece)
    {
        QTextBlockFormat lines;
        lines.setProperty(kPieceProperty, index);
        lines.setProperty(kKindProperty, int(Kind::Code));
        lines.setNonBreakableLines(false);
        lines.setLeftMargin(kCodePadding);
        lines.setRightMargin(kCodePadding);
        lines.setTopMargin(0);
        lines.setBottomMargin(0);
        QTextBlockFormat first = lines;
        first.setTopMargin((m_first ? 0 : kBlockSpacing) + kCodePadding);
        const QTextCharFormat mono = fontFormat(Style::monospaced(11));
        // Nor the margin above its first: a code block at the start of the
        // text sits below an empty line.
        if (m_fresh)
            startBlock(spacer());
        bool firstLine = true;
        for (const QString &line : piece.text.split(u'\n')) {
            if (firstLine)
                startBlock(first, mono);
            else
                m_cursor.insertBlock(lines, mono);
            firstLine = false;
            m_cursor.insertText(line, mono);
        }
        QTextBlockFormat last = m_cursor.blockFormat();
        last.setBottomMargin(kCodePadding);
        m_cursor.setBlockFormat(last);
        m_codeEnd = m_cursor.block();
    }

    // The line through the Markdown parser: its inline styles are kept,
    // images become their alternative text, and what the parser sees as a
    // list item or quote inside the line keeps its marker or its indent.
    void inlineText(const Piece &piece, const QTextBlockFormat &format, const QList<QTextBlock> *parsed)
    {
        QList<QTextBlock> alone;
        if (!parsed) {
            m_line.setMarkdown(piece.text, kMarkdownFeatures);
            for (QTextBlock block = m_line.begin(); block.isValid(); block = block.next())
                alone.append(block);
            parsed = &alone;
        }
        bool firstBlock = true;
        for (const QTextBlock &block : *parsed) {
            const QTextBlockFormat parsed = block.blockFormat();
            const bool rule = parsed.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
            if (block.length() <= 1 && !rule)
                continue;
            if (!firstBlock) {
                QTextBlockFormat next = format;
                next.setTopMargin(0);
                m_cursor.insertBlock(next);
            }
            firstBlock = false;
            if (rule) {
                QTextBlockFormat withRule = m_cursor.blockFormat();
                withRule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                                     parsed.property(QTextFormat::BlockTrailingHorizontalRulerWidth));
                m_cursor.setBlockFormat(withRule);
            }
            if (const int level = parsed.property(QTextFormat::BlockQuoteLevel).toInt(); level > 0) {
                QTextBlockFormat quoted = m_cursor.blockFormat();
                quoted.setLeftMargin(quoted.leftMargin() + kQuoteIndent * level);
                m_cursor.setBlockFormat(quoted);
            }
            if (block.textList())
                m_cursor.insertText(listMarker(piece.text) + u' ', QTextCharFormat());
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid())
                    continue;
                const QTextCharFormat charFormat = fragment.charFormat();
                if (charFormat.isImageFormat())
                    m_cursor.insertText(charFormat.property(QTextFormat::ImageAltText).toString(), QTextCharFormat());
                else
                    m_cursor.insertText(fragment.text(), charFormat);
            }
        }
        // A line that shows nothing (a link definition) keeps no room.
        if (firstBlock) {
            QTextBlockFormat empty = m_cursor.blockFormat();
            empty.setTopMargin(0);
            empty.setLineHeight(0, QTextBlockFormat::FixedHeight);
            m_cursor.setBlockFormat(empty);
        }
    }

    // The number or sign that starts a list line, as typed ("3)", "+").
    static QString listMarker(const QString &line)
    {
        qsizetype end = 0;
        while (end < line.size() && !isLineSpace(line.at(end)))
            ++end;
        return line.left(end);
    }

    QTextDocument &m_doc;
    QTextCursor m_cursor;
    InertDocument m_line;
    InertDocument m_batch;
    // The last line of the code block just added, until a block follows.
    QTextBlock m_codeEnd;
    bool m_first = true;
    bool m_fresh = true;
};

} // namespace

// Splits a text into its pieces line by line, only as far as asked: a long
// README's first screen need not wait for the whole text to be read.
class ReadmeMarkdown::Splitter
{
public:
    explicit Splitter(const QString &text) : m_text(text) {}

    // Appends the next piece to `out`; false once the text has none left.
    bool next(QList<Piece> &out)
    {
        const qsizetype before = out.size();
        while (out.size() == before && m_position <= m_text.size())
            readLine(out);
        // An unclosed fence keeps its lines as a code block at the end.
        if (out.size() == before && !m_flushed) {
            m_flushed = true;
            if (m_inCode)
                flushCode(out);
        }
        return out.size() > before;
    }

private:
    void flushCode(QList<Piece> &out)
    {
        if (!m_code.isEmpty())
            out.append({Kind::Code, m_code.join(u'\n')});
        m_code.clear();
    }

    // One line, up to the next line feed or the end of the text.
    void readLine(QList<Piece> &out)
    {
        qsizetype end = m_text.indexOf(u'\n', m_position);
        if (end < 0)
            end = m_text.size();
        QString line = m_text.mid(m_position, end - m_position);
        m_position = end + 1;
        // A Windows line end leaves its carriage return behind, which would
        // make every blank line a paragraph and show as a stray glyph.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = trimmedLine(line);
        if (trimmed.startsWith(QStringLiteral("```")) || (!m_inCode && opensFenceInListItem(trimmed))) {
            if (m_inCode)
                flushCode(out);
            m_inCode = !m_inCode;
            return;
        }
        if (m_inCode) {
            m_code.append(line);
            return;
        }
        if (trimmed.isEmpty())
            return;
        if (trimmed.startsWith(QStringLiteral("### ")))
            out.append({Kind::Heading3, trimmed.mid(4)});
        else if (trimmed.startsWith(QStringLiteral("## ")))
            out.append({Kind::Heading2, trimmed.mid(3)});
        else if (trimmed.startsWith(QStringLiteral("# ")))
            out.append({Kind::Heading1, trimmed.mid(2)});
        else if (trimmed.startsWith(QStringLiteral("- ")) || trimmed.startsWith(QStringLiteral("* ")))
            out.append({Kind::Bullet, trimmed.mid(2)});
        else
            out.append({Kind::Paragraph, trimmed});
    }

    QString m_text;
    // Where the next line starts; past the end once the last line is read.
    qsizetype m_position = 0;
    bool m_inCode = false;
    bool m_flushed = false;
    QStringList m_code;
};

QList<ReadmeMarkdown::Piece> ReadmeMarkdown::split(const QString &text)
{
    QList<Piece> result;
    Splitter splitter(text);
    while (splitter.next(result)) {
    }
    return result;
}

ReadmeMarkdown::ReadmeMarkdown(const QString &text, LinkOpener openLink, QSize firstView, QWidget *parent)
    : QTextBrowser(parent), m_text(text), m_openLink(std::move(openLink))
{
    setObjectName(QStringLiteral("readmeText"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    // Laid out at the width it will show at, the text is laid out once;
    // else at a made-up one, and again once a layout gives it its own.
    setLineWrapColumnOrWidth(firstView.width() > 0 ? firstView.width() : kHintWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The card shows through; only the code blocks get a fill of their own.
    viewport()->setAutoFillBackground(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    setFont(Style::font(TextStyle::Body));
    document()->setDefaultFont(Style::font(TextStyle::Body));
    document()->setDocumentMargin(0);
    document()->setUndoRedoEnabled(false);
    build(firstView);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { activate(url); });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
}

struct ReadmeMarkdown::Building {
    Building(const QString &text, QTextDocument &doc) : splitter(text), builder(doc) {}

    Splitter splitter;
    // The pieces read so far; the part built next starts at `next`.
    QList<Piece> pieces;
    qsizetype next = 0;
    bool done = false;
    DocumentBuilder builder;
    QTimer timer;
};

ReadmeMarkdown::~ReadmeMarkdown() = default;

void ReadmeMarkdown::build(QSize firstView)
{
    auto building = std::make_unique<Building>(m_text, *document());
    // An empty README shows the card's title alone.
    if (!building->splitter.next(building->pieces)) {
        hide();
        return;
    }
    m_building = std::move(building);
    m_building->timer.setSingleShot(true);
    m_building->timer.setInterval(0);
    connect(&m_building->timer, &QTimer::timeout, this, [this]() {
        if (buildPart())
            m_building->timer.start();
    });
    // The first part at once: a short README is whole when the view is made.
    // With the view's size known it is only what the reader sees at first,
    // so it shows as soon as it can; the rest joins below it.
    if (buildPart(firstView.width() > 0 ? firstView.height() : 0))
        m_building->timer.start();
}

bool ReadmeMarkdown::buildPart(qreal fill)
{
    if (!m_building || m_building->done)
        return false;
    Building &building = *m_building;
    // The part starts in the document's last block when that is still
    // empty, else in a new one.
    const QTextBlock last = document()->lastBlock();
    const int firstBlock = last.length() <= 1 ? last.blockNumber() : last.blockNumber() + 1;
    // About as much text per part as the loop can take in one turn; a part
    // that fills the view is added in smaller steps until it does.
    const qsizetype step = fill > 0 ? kFillCharacters : kPartCharacters;
    qsizetype taken = 0;
    bool more = true;
    while (more && taken < kPartCharacters) {
        qsizetype end = building.next;
        qsizetype stepped = 0;
        while (end == building.next || (stepped < step && taken + stepped < kPartCharacters)) {
            if (end == building.pieces.size() && !building.splitter.next(building.pieces))
                break;
            stepped += building.pieces.at(end++).text.size();
        }
        building.builder.addChunk(building.pieces, building.next, end);
        building.next = end;
        taken += stepped;
        more = end < building.pieces.size() || building.splitter.next(building.pieces);
        if (fill > 0 && document()->documentLayout()->documentSize().height() >= fill)
            break;
    }
    if (!more)
        building.builder.finish();
    collectLinks(firstBlock);
    m_heights.clear();
    updateGeometry();
    if (more)
        return true;
    // The builder stays with the view; the pieces are not needed any more.
    building.pieces = {};
    building.done = true;
    Q_EMIT completed();
    return false;
}

bool ReadmeMarkdown::isComplete() const
{
    return !m_building || m_building->done;
}

void ReadmeMarkdown::complete()
{
    while (buildPart()) {
    }
}

void ReadmeMarkdown::collectLinks(int fromBlock)
{
    for (QTextBlock block = document()->findBlockByNumber(fromBlock); block.isValid(); block = block.next()) {
        // One link split over several styled pieces counts once.
        QString previous;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const QString href = format.isAnchor() ? format.anchorHref() : QString();
            if (!href.isEmpty() && href != previous)
                m_links.append(href);
            previous = href;
        }
    }
}

QList<ReadmeMarkdown::ShownBlock> ReadmeMarkdown::shownBlocks() const
{
    QList<ShownBlock> result;
    int current = -1;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        if (!format.hasProperty(kPieceProperty))
            continue;
        const int piece = format.intProperty(kPieceProperty);
        if (piece != current) {
            result.append({Kind(format.intProperty(kKindProperty)), QString(), {}});
            current = piece;
        } else {
            // The next line of a code block or of a split paragraph.
            result.last().text += u'\n';
            if (!result.last().runs.isEmpty())
                result.last().runs.last().first += u'\n';
        }
        ShownBlock &shown = result.last();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.charFormat().hasProperty(kMarkerProperty))
                continue;
            shown.text += fragment.text();
            if (!shown.runs.isEmpty() && shown.runs.last().second == fragment.charFormat())
                shown.runs.last().first += fragment.text();
            else
                shown.runs.append({fragment.text(), fragment.charFormat()});
        }
    }
    return result;
}

void ReadmeMarkdown::layOutAt(int width) const
{
    // The wrap width is the view's own, not its viewport's: a height asked
    // for another width must not be undone by the view at once. Setting it
    // lays the whole document out again, so only a new width is set.
    if (lineWrapColumnOrWidth() != width)
        const_cast<ReadmeMarkdown *>(this)->setLineWrapColumnOrWidth(width);
}

int ReadmeMarkdown::heightForWidth(int width) const
{
    // Layouts ask for the height at their hint width as well as at the real
    // one; each answer is one full layout of the text, so it is kept.
    if (const auto known = m_heights.constFind(width); known != m_heights.cend())
        return *known;
    m_widthGiven = true;
    layOutAt(width);
    const int height = int(std::ceil(document()->documentLayout()->documentSize().height()));
    m_heights.insert(width, height);
    return height;
}

QSize ReadmeMarkdown::sizeHint() const
{
    // Laying the text out at a guessed width costs as much as at the real
    // one; the height follows once a layout hands the view its width.
    const int laidOut = lineWrapColumnOrWidth();
    if (laidOut <= 0 || !m_widthGiven)
        return {kHintWidth, 0};
    return {laidOut, heightForWidth(laidOut)};
}

QSize ReadmeMarkdown::minimumSizeHint() const
{
    return {0, 0};
}

void ReadmeMarkdown::resizeEvent(QResizeEvent *event)
{
    // A layout that sized the view by its hint alone hears its height now.
    if (!std::exchange(m_widthGiven, true))
        updateGeometry();
    layOutAt(viewport()->width());
    // The text is laid out at the new width already (the layout asked for
    // the height there first); the base view would lay it all out once more
    // on a width change, while on a height change it only sets its scroll
    // range, which is all that is left to do.
    const QResizeEvent heightOnly(event->size(), QSize(event->size().width(), event->oldSize().height()));
    QTextBrowser::resizeEvent(const_cast<QResizeEvent *>(&heightOnly));
}

void ReadmeMarkdown::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_heights.clear();
    QTextBrowser::changeEvent(event);
}

void ReadmeMarkdown::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}

QVariant ReadmeMarkdown::loadResource(int, const QUrl &)
{
    return {};
}

void ReadmeMarkdown::paintEvent(QPaintEvent *event)
{
    // A height asked for another width may have left the text laid out at it.
    layOutAt(viewport()->width());
    {
        // The code blocks' rounded fill goes under their lines, the padding
        // around them included.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
        const QColor fill = Style::withOpacity(Style::foreground(Emphasis::Quaternary, palette()), kCodeFillOpacity);
        QAbstractTextDocumentLayout *layout = document()->documentLayout();
        const auto isCode = [](const QTextBlock &block) {
            return block.isValid() && block.blockFormat().hasProperty(kPieceProperty)
                   && block.blockFormat().intProperty(kKindProperty) == int(Kind::Code);
        };
        const auto piece = [](const QTextBlock &block) { return block.blockFormat().intProperty(kPieceProperty); };
        // Only the code blocks in the part being painted: from the block at
        // its top (the one before too, whose padding may reach into it, and
        // back to the first line of a code block) down to the first block
        // below it. A long README has thousands.
        const QRectF exposed = QRectF(event->rect()).translated(horizontalScrollBar()->value(),
                                                                verticalScrollBar()->value());
        QTextBlock block = document()->findBlock(layout->hitTest(exposed.topLeft(), Qt::FuzzyHit));
        if (block.isValid() && block.previous().isValid())
            block = block.previous();
        while (isCode(block) && isCode(block.previous()) && piece(block.previous()) == piece(block))
            block = block.previous();
        const qreal width = document()->textWidth();
        while (block.isValid()) {
            const qreal top = layout->blockBoundingRect(block).top() - kCodePadding;
            if (top > exposed.bottom())
                break;
            if (!isCode(block)) {
                block = block.next();
                continue;
            }
            QTextBlock last = block;
            while (isCode(last.next()) && piece(last.next()) == piece(block))
                last = last.next();
            const QRectF box(0, top, width, layout->blockBoundingRect(last).bottom() + kCodePadding - top);
            if (box.intersects(exposed))
                painter.fillPath(DesignKit::continuousRoundedRect(box, kCodeRadius), fill);
            block = last.next();
        }
    }
    QTextBrowser::paintEvent(event);
}

bool ReadmeMarkdown::isOpenable(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

bool ReadmeMarkdown::activate(const QUrl &url) const
{
    // A README is outside text: its links may name files, other programs'
    // schemes or nothing at all; only web pages are opened.
    if (!isOpenable(url) || !m_openLink)
        return false;
    m_openLink(url);
    return true;
}

bool ReadmeMarkdown::activate(const QString &href) const
{
    return activate(QUrl(href, QUrl::StrictMode));
}

QString ReadmePanel::shortenedText()
{
    return QStringLiteral("Gekürzt: Das README ist größer als 1 MiB, gezeigt wird nur sein Anfang.");
}

ReadmePanel::ReadmePanel(const QString &text, ReadmeMarkdown::LinkOpener openLink, bool shortened, QSize firstView,
                         QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new Panel(this);
    outer->addWidget(panel);

    auto *title = new QWidget(panel);
    auto *row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolLabel(QStringLiteral("doc.text"), 13, Style::foreground(Emphasis::Secondary), title));
    row->addWidget(CardFrames::label(QStringLiteral("README"), Style::font(TextStyle::Headline), QColor(), title));
    row->addStretch(1);
    panel->addWidget(title);
    if (shortened) {
        m_shortNote = CardFrames::label(shortenedText(), Style::font(TextStyle::Caption),
                                        Style::foreground(Emphasis::Secondary, palette()), panel);
        m_shortNote->setObjectName(QStringLiteral("readmeShortened"));
        m_shortNote->setWordWrap(true);
        panel->addWidget(m_shortNote);
    }

    // The text view's share of the card's width: the card's insets off.
    QSize view;
    if (firstView.width() > 0) {
        const QMargins inner = panel->column()->contentsMargins();
        view = QSize(firstView.width() - inner.left() - inner.right(), firstView.height());
    }
    m_markdown = new ReadmeMarkdown(text, std::move(openLink), view, panel);
    panel->addWidget(m_markdown);
}

} // namespace tolvar
