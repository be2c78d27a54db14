// The README as the technical tab shows it: how lines become blocks, what
// the inline styles do, that nothing in the text reaches HTML or loads a
// file, and that the whole text is one selectable view of its own height.

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QVBoxLayout>

#include "TempHome.h"
#include "Views/Cockpit/ReadmePanel.h"
#include "Views/Kit/Style.h"

using namespace tolvar;
using Piece = ReadmeMarkdown::Piece;
using Kind = ReadmeMarkdown::Piece::Kind;

// The split rows carry their expected pieces in a test data column, and such columns are stored by
// metatype. The macro has to stay at global scope, outside the namespace below.
Q_DECLARE_METATYPE(QList<ReadmeMarkdown::Piece>)

namespace {

// The distance expected between two neighbouring blocks. It places the sample points below the
// code fill and is the one gap allowed between paragraphs of a long text. blockLooks spells the
// same 7 out in its own numbers, so both places have to change together.
constexpr qreal kBlockGap = 7;

// The switch has no default, so a compiler that warns about unhandled enum values points here when
// a kind is added.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Heading1:
        return QStringLiteral("h1");
    case Kind::Heading2:
        return QStringLiteral("h2");
    case Kind::Heading3:
        return QStringLiteral("h3");
    case Kind::Bullet:
        return QStringLiteral("bullet");
    case Kind::Paragraph:
        return QStringLiteral("paragraph");
    case Kind::Code:
        return QStringLiteral("code");
    }
    // Reached only by a value outside the cases above. Its entry would begin with a bare "|",
    // which matches no expected row.
    return {};
}

// "kind|run|run{marks}": what each block of the document shows, with the
// inline styles of its runs.
QStringList shown(const ReadmeMarkdown &markdown)
{
    // For example "**f** `c`" becomes "paragraph|f{bold}| |c{code}": the blank between the two is
    // a run of its own. A block without runs yields its kind alone.
    QStringList out;
    for (const ReadmeMarkdown::ShownBlock &block : markdown.shownBlocks()) {
        QStringList parts{kindName(block.kind)};
        QString joined;
        for (const auto &[text, format] : block.runs) {
            QStringList marks;
            // Headings and code get their weight or fixed font from the kind of block, so marks
            // there would repeat on every run and say nothing about inline styles.
            if (block.kind == Kind::Bullet || block.kind == Kind::Paragraph) {
                // Anything heavier than normal counts, so a demibold run is marked bold as well.
                if (format.fontWeight() > QFont::Normal)
                    marks << QStringLiteral("bold");
                if (format.fontItalic())
                    marks << QStringLiteral("italic");
                if (format.fontFixedPitch())
                    marks << QStringLiteral("code");
                if (format.fontStrikeOut())
                    marks << QStringLiteral("strike");
                if (format.isAnchor())
                    marks << QStringLiteral("link");
            }
            // The marks are appended in the fixed order of the checks above, so an expected string
            // with several marks has to list them in that order.
            parts << (marks.isEmpty() ? text : text + u'{' + marks.join(u',') + u'}');
            joined += text;
        }
        // The runs make up the block's text.
        if (joined != block.text)
            parts << QStringLiteral("!text=") + block.text;
        out << parts.join(u'|');
    }
    return out;
}

// The viewport point of the character at `position`.
QPoint pointAt(ReadmeMarkdown &markdown, int position)
{
    // cursorRect describes the caret in front of the character, in viewport coordinates and for
    // the current layout. Callers therefore give the view its size and show it first, and add to
    // the position when they need a point further inside a word.
    QTextCursor cursor(markdown.document());
    cursor.setPosition(position);
    return markdown.cursorRect(cursor).center();
}

// The plain text has one character for each position in the document, block ends included, so an
// index into it can serve as a cursor position. The first occurrence counts, and the text has to
// be there: otherwise the result is -1, which is no position.
int positionOf(const ReadmeMarkdown &markdown, const QString &text)
{
    return int(markdown.document()->toPlainText().indexOf(text));
}

} // namespace

// The tests work on three levels: split() alone turns text into pieces, ReadmeMarkdown shows them
// as a document, and ReadmePanel wraps that view. Each slot builds its own objects, so none
// depends on another having run. A slot with a _data partner runs once per row, and QFETCH finds
// its values by the column names given there.
class TestReadmePanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void splitsLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<Piece>>("pieces");
        QTest::newRow("two lines with blank") << QStringLiteral("eins\n\nzwei")
                                              << QList<Piece>{{Kind::Paragraph, "eins"}, {Kind::Paragraph, "zwei"}};
        // A Markdown parser would join these two lines into one paragraph. Here the line break
        // alone separates them, and a blank line adds nothing.
        QTest::newRow("two lines never joined") << QStringLiteral("eins\nzwei")
                                                << QList<Piece>{{Kind::Paragraph, "eins"}, {Kind::Paragraph, "zwei"}};
        // One to three hashes followed by a blank make a heading, and blanks around the line are
        // dropped. With four hashes, or no blank after the hash, the line stays a paragraph and
        // keeps its hashes.
        QTest::newRow("headings") << QStringLiteral("# A\n## B\n  ### C  \n#### D\n#Wort")
                                  << QList<Piece>{{Kind::Heading1, "A"}, {Kind::Heading2, "B"}, {Kind::Heading3, "C"},
                                                  {Kind::Paragraph, "#### D"}, {Kind::Paragraph, "#Wort"}};
        QTest::newRow("heading keeps emphasis markers") << QStringLiteral("## *fett*")
                                                        << QList<Piece>{{Kind::Heading2, "*fett*"}};
        // The marker needs a blank behind it, which tells "* b" from the emphasis in "*kursiv*".
        // Indentation is not kept: the nested b is the same kind of piece as a.
        QTest::newRow("bullets") << QStringLiteral("- a\n    * b\n*kursiv*\n1. eins")
                                 << QList<Piece>{{Kind::Bullet, "a"}, {Kind::Bullet, "b"},
                                                 {Kind::Paragraph, "*kursiv*"}, {Kind::Paragraph, "1. eins"}};
        // Inside a fence nothing is trimmed or interpreted. The closing line may carry more text,
        // as "```x mehr" does, and that text is dropped.
        QTest::newRow("code keeps blanks and indentation")
            << QStringLiteral("```sh\n  make\n\n# kein Titel\n```x mehr\nnach")
            << QList<Piece>{{Kind::Code, "  make\n\n# kein Titel"}, {Kind::Paragraph, "nach"}};
        // A fence without lines gives no piece at all, not an empty code piece. The same holds for
        // a fence opened on the last line.
        QTest::newRow("empty fence pair") << QStringLiteral("```\n```") << QList<Piece>{};
        QTest::newRow("fence as last line") << QStringLiteral("Text\n```")
                                            << QList<Piece>{{Kind::Paragraph, "Text"}};
        // Without a closing fence the code runs to the end of the text, so the bullet and the bold
        // markers in it stay as typed.
        QTest::newRow("unclosed fence") << QStringLiteral("```\n- a\n**b**")
                                        << QList<Piece>{{Kind::Code, "- a\n**b**"}};
        // Inside the fence stand the lines "x" and "", which joined give "x\n": the blank line
        // survives while the carriage returns go.
        QTest::newRow("windows line ends") << QStringLiteral("a\r\n\r\n```\r\nx\r\n\r\n```\r\n- b\r\n")
                                           << QList<Piece>{{Kind::Paragraph, "a"}, {Kind::Code, "x\n"},
                                                           {Kind::Bullet, "b"}};
        QTest::newRow("only one carriage return goes") << QStringLiteral("a\r\r\n")
                                                       << QList<Piece>{{Kind::Paragraph, "a\r"}};
        // A no-break space counts as blank too, and so does a last line holding nothing but a
        // carriage return.
        QTest::newRow("blank only") << QStringLiteral(" \n\t\n\u00a0\n\r") << QList<Piece>{};
        // A list item whose text is a fence opens the block; its indented
        // fence closes it, and what follows is prose again.
        QTest::newRow("fence in a bullet")
            << QStringLiteral("Setup:\n- ```sh\n  # Abh\u00e4ngigkeiten\n  npm install\n  ```\n- fertig\n# Titel")
            << QList<Piece>{{Kind::Paragraph, "Setup:"}, {Kind::Code, "  # Abh\u00e4ngigkeiten\n  npm install"},
                            {Kind::Bullet, "fertig"}, {Kind::Heading1, "Titel"}};
        // The list number goes with the fence line, while the code keeps the three blanks it was
        // indented by. Both "1." and "2)" count as list markers.
        QTest::newRow("fence in numbered items")
            << QStringLiteral("1. ```\n   make\n   ```\n2) ```js\n   x()\n   ```\nText")
            << QList<Piece>{{Kind::Code, "   make"}, {Kind::Code, "   x()"}, {Kind::Paragraph, "Text"}};
        QTest::newRow("fence in star, plus and nested items")
            << QStringLiteral("* ```\na\n```\n+   ```\nb\n```\n    - ```py\n      c\n      ```\nd")
            << QList<Piece>{{Kind::Code, "a"}, {Kind::Code, "b"}, {Kind::Code, "      c"}, {Kind::Paragraph, "d"}};
        // Once a fence is open, a list marker in front of another fence makes that line ordinary
        // code. Only the bare fence closes the block.
        QTest::newRow("list fence inside code is code")
            << QStringLiteral("```\n- ```\n1. ```\n```\n- a")
            << QList<Piece>{{Kind::Code, "- ```\n1. ```"}, {Kind::Bullet, "a"}};
        // The near misses: no blank behind the marker, a fence that does not start the item's
        // text, and a number of ten digits, one more than Markdown allows for a list item.
        QTest::newRow("no list item, no fence")
            << QStringLiteral("-```\n1.```\n- Lauf: ```x```\n1234567890. ```\nEnde")
            << QList<Piece>{{Kind::Paragraph, "-```"}, {Kind::Paragraph, "1.```"}, {Kind::Bullet, "Lauf: ```x```"},
                            {Kind::Paragraph, "1234567890. ```"}, {Kind::Paragraph, "Ende"}};
    }
    void splitsLines()
    {
        QFETCH(QString, text);
        QFETCH(QList<Piece>, pieces);
        // Order, kind and text all have to match. split() needs no widget, so a failure here lies
        // in the line rules and not in the rendering.
        QCOMPARE(ReadmeMarkdown::split(text), pieces);
    }

    // What the document shows for small texts: one block per README block,
    // inline styles only on bullets and paragraphs, HTML and images as text.
    void rendersBlocks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("blocks");
        // clang-format off
        QTest::newRow("heading levels")   << "# Eins\n## Zwei\n### Drei"   << QStringList{"h1|Eins", "h2|Zwei", "h3|Drei"};
        QTest::newRow("hash and word")    << "#x"                          << QStringList{"paragraph|#x"};
        QTest::newRow("heading as typed") << "## *fett* `x`"               << QStringList{"h2|*fett* `x`"};
        QTest::newRow("bullets")          << "- eins\n* **zwei**"          << QStringList{"bullet|eins", "bullet|zwei{bold}"};
        QTest::newRow("emphasis line")    << "*wort*"                      << QStringList{"paragraph|wort{italic}"};
        QTest::newRow("inline styles")    << "**f** `c` ~~s~~ [L](https://l.example)"
                                          << QStringList{"paragraph|f{bold}| |c{code}| |s{strike}| |L{link}"};
        QTest::newRow("fence closed")     << "```sh\n  make\n\n# kein\n```\nnach"
                                          << QStringList{"code|  make\n\n# kein", "paragraph|nach"};
        QTest::newRow("fence unclosed")   << "Text\n```\n- a\n**b**"      << QStringList{"paragraph|Text", "code|- a\n**b**"};
        QTest::newRow("fence last")       << "Text\n```"                   << QStringList{"paragraph|Text"};
        // Two fences in direct succession stay two blocks. Merged, they would show as one entry
        // "a\nb".
        QTest::newRow("code first, two")  << "```\na\n```\n```\nb\n```"    << QStringList{"code|a", "code|b"};
        QTest::newRow("windows lines")    << "# T\r\n\r\n- a\r\n```\r\nx\r\n```\r\nz\r\n"
                                          << QStringList{"h1|T", "bullet|a", "code|x", "paragraph|z"};
        // One run without marks: the tags are shown as typed and style nothing.
        QTest::newRow("html as text")     << "<b onclick=x>roh</b> <img src=x.png>"
                                          << QStringList{"paragraph|<b onclick=x>roh</b> <img src=x.png>"};
        // The alternative text joins the words around it in a single run. The path names a device
        // that never runs out of data, so an attempt to read it to the end would not finish.
        QTest::newRow("image alt text")   << "Logo ![Alt](file:///dev/zero) Ende"
                                          << QStringList{"paragraph|Logo Alt Ende"};
        QTest::newRow("numbered line")    << "1. eins\n3) drei"            << QStringList{"paragraph|1. eins", "paragraph|3) drei"};
        // The quote mark goes and its text stays as a plain paragraph, while the numbers in the
        // row above are kept as typed.
        QTest::newRow("quote")            << "> Zitat"                     << QStringList{"paragraph|Zitat"};
        // The definition shows no text but still takes up a block, hence the entry "paragraph"
        // without any run.
        QTest::newRow("link definition")  << "[x]: https://x.example\nText" << QStringList{"paragraph", "paragraph|Text"};
        QTest::newRow("fence in a bullet") << "- ```sh\n  # Kommentar\n  ```\n- **fertig**\n## Weiter"
                                           << QStringList{"code|  # Kommentar", "bullet|fertig{bold}", "h2|Weiter"};
        // clang-format on
    }
    void rendersBlocks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, blocks);
        // The blocks are read straight after construction, with no event loop in between. This
        // works because texts this short are built at once, unlike the one in longReadmeInParts.
        ReadmeMarkdown markdown(text);
        QCOMPARE(shown(markdown), blocks);
        // Nothing in the document is an image, so nothing is ever loaded.
        for (QTextBlock block = markdown.document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                QVERIFY(!it.fragment().charFormat().isImageFormat());
    }

    // The fonts and the space between blocks: 7 between blocks, headings a
    // little more above, code in the small fixed font, its lines inside a
    // padding of 8 on every side.
    void blockLooks()
    {
        ReadmeMarkdown markdown(QStringLiteral("Text\n# Eins\n## Zwei\n### Drei\n- Punkt\n```\ncode\n```\nEnde"));
        QTextDocument *doc = markdown.document();
        QList<QTextBlock> blocks;
        // Blocks without text are left out, so the indices below follow the README lines: 0 Text,
        // 1 Eins, 2 Zwei, 3 Drei, 4 Punkt, 5 code, 6 Ende.
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            if (!block.text().isEmpty())
                blocks << block;
        QCOMPARE(blocks.size(), 7);
        // The first block has nothing above it. Headings add 6, 6 and 4 to the usual 7, and code
        // adds its padding of 8. The block after the code has no top margin of its own, yet the
        // layout check further down still finds 15 above it.
        const QList<qreal> above{0, 13, 13, 11, 7, 7 + 8, 0};
        for (int i = 0; i < blocks.size(); ++i)
            QCOMPARE(blocks.at(i).blockFormat().topMargin(), above.at(i));
        // Reads the first fragment only, which exists because blocks without text were left out.
        // For the bullet that fragment is the dot.
        const auto fontOf = [](const QTextBlock &block) { return block.begin().fragment().charFormat().font(); };
        // Sizes and families are compared with what Style returns, so a change of the style does
        // not break the test.
        QCOMPARE(fontOf(blocks.at(1)).pointSizeF(), Style::font(Style::TextStyle::Title2).pointSizeF());
        QCOMPARE(fontOf(blocks.at(1)).weight(), QFont::Bold);
        QCOMPARE(fontOf(blocks.at(2)).weight(), QFont::DemiBold);
        QCOMPARE(fontOf(blocks.at(3)).pointSizeF(), Style::font(Style::TextStyle::Headline).pointSizeF());
        QCOMPARE(fontOf(blocks.at(5)).family(), Style::monospaced(11).family());
        QCOMPARE(fontOf(blocks.at(5)).pixelSize(), Style::monospaced(11).pixelSize());
        // The dot is secondary and not part of the item's text.
        QCOMPARE(blocks.at(4).text().left(1), QStringLiteral("•"));
        QCOMPARE(blocks.at(4).begin().fragment().charFormat().foreground().color(),
                 Style::foreground(Style::Emphasis::Secondary));

        QCOMPARE(blocks.at(5).blockFormat().leftMargin(), 8.0);
        QCOMPARE(blocks.at(5).blockFormat().rightMargin(), 8.0);

        // The space is laid out as set, also after the code block: its
        // padding and the space between blocks, added.
        QAbstractTextDocumentLayout *layout = doc->documentLayout();
        // The positions below come from the layout, so the document needs a width first. 500
        // leaves each of these short lines unbroken.
        doc->setTextWidth(500);
        const QRectF code = layout->blockBoundingRect(blocks.at(5));
        const auto textTop = [](const QTextBlock &block) { return block.layout()->position().y(); };
        QCOMPARE(textTop(blocks.at(6)) - code.bottom(), 8.0 + 7.0);
        QCOMPARE(code.top() - layout->blockBoundingRect(blocks.at(4)).bottom(), 7.0 + 8.0);
        QCOMPARE(blocks.at(5).layout()->lineAt(0).x(), 8.0);
        QCOMPARE(textTop(blocks.at(1)) - layout->blockBoundingRect(blocks.at(0)).bottom(), 13.0);
    }

    // The view is as tall as its text at the width it gets, never scrolls,
    // and the code block's fill is rounded under its square frame.
    void sizedToContentWithRoundedCode()
    {
        // Without margins the view is exactly as wide as the host, which the comparisons with 600
        // and 200 rely on. The stretch below takes the spare height, so the view isn't pulled
        // taller than its text. The layout hands the view to the host, which deletes it.
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        auto *markdown = new ReadmeMarkdown(
            QStringLiteral("```\nlet a = 1;\nlet b = 2;\n```\nEin Absatz, lang genug, dass er bei schmaler Breite umbricht "
                           "und dann mehrere Zeilen braucht."));
        column->addWidget(markdown);
        column->addStretch(1);
        host.resize(600, 900);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The height settles only after layout events, so it is polled. The document's height may
        // be fractional, and the widget needs the next whole pixel to show all of it.
        QTRY_COMPARE(markdown->height(),
                     int(std::ceil(markdown->document()->documentLayout()->documentSize().height())));
        // A maximum of 0 means there is nothing to scroll to, which is stronger than the bar
        // merely being hidden.
        QCOMPARE(markdown->verticalScrollBar()->maximum(), 0);
        QVERIFY(!markdown->verticalScrollBar()->isVisible());
        const int wide = markdown->height();
        QCOMPARE(markdown->heightForWidth(200) > wide, true);
        host.resize(200, 900);
        QTRY_COMPARE(markdown->height(), markdown->heightForWidth(200));
        QCOMPARE(markdown->verticalScrollBar()->maximum(), 0);

        host.resize(600, 900);
        // Waits for the width and then for the height, so that the picture is taken of the settled
        // wide layout and not of the narrow one.
        QTRY_COMPARE(markdown->width(), 600);
        QTRY_COMPARE(markdown->height(), wide);
        const QImage shot = markdown->grab().toImage();
        // The fill: the code lines and the padding of 8 around them, as
        // wide as the text.
        QAbstractTextDocumentLayout *layout = markdown->document()->documentLayout();
        // Each code line is a text block of its own in the document, although shownBlocks()
        // reports the code as one. The search skips whatever stands before the first line, and
        // first.next() is then the second.
        QTextBlock first = markdown->document()->begin();
        while (first.text() != QLatin1String("let a = 1;"))
            first = first.next();
        const QRectF lines = layout->blockBoundingRect(first).united(layout->blockBoundingRect(first.next()));
        const QRectF box(0, lines.top() - 8, markdown->document()->textWidth(), lines.height() + 16 + kBlockGap);
        QVERIFY(box.width() > 590);
        // Filled inside, the background in the very corners and in the gap
        // below the block.
        const QColor background = shot.pixelColor(QPointF(box.right() - 2, box.bottom() - 3).toPoint());
        // Document coordinates serve directly as image coordinates, which holds because the view
        // isn't scrolled.
        const auto at = [&shot](QPointF p) { return shot.pixelColor(p.toPoint()); };
        QVERIFY(at(box.topLeft() + QPointF(12, box.height() / 2)) != background);
        QVERIFY(at(box.topRight() + QPointF(-12, 12)) != background);
        // The outermost pixel of a corner shows the background because the rounding cuts it off.
        // Square corners would fail here.
        QCOMPARE(at(box.topLeft()), background);
        // The fill ends a gap above the bottom of the box, so its lower right corner is reached by
        // going up 1 + 7. Twelve pixels further in from both edges, the next check is past the
        // rounding and finds the fill.
        QCOMPARE(at(box.bottomRight() - QPointF(1, 1 + kBlockGap)), background);
        QVERIFY(at(box.bottomRight() - QPointF(12, 12 + kBlockGap)) != background);
    }

    // A mouse drag from the first block to the last selects across all of
    // them, code block included.
    void selectsAcrossBlocks()
    {
        ReadmeMarkdown markdown(QStringLiteral("# Anfang\n- Mitte\n```\ncode\n```\nSchluss"));
        // At its full height the view has every block inside the viewport, so both ends of the
        // drag can be hit.
        markdown.resize(500, markdown.heightForWidth(500));
        markdown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&markdown));
        const QPoint from = pointAt(markdown, positionOf(markdown, QStringLiteral("Anfang")));
        // "Schluss" has seven letters, so the drag ends behind the last one and the whole word is
        // selected.
        const QPoint to = pointAt(markdown, positionOf(markdown, QStringLiteral("Schluss")) + 7);
        QTest::mousePress(markdown.viewport(), Qt::LeftButton, {}, from);
        // A move has no button of its own, but the left one must be reported as held, or the text
        // control would not take it as a drag.
        QMouseEvent move(QEvent::MouseMove, to, markdown.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(markdown.viewport(), &move);
        QTest::mouseRelease(markdown.viewport(), Qt::LeftButton, {}, to);
        // Qt puts a paragraph separator, not a line feed, between blocks here. The checks
        // therefore look for the words and not for one joined string.
        const QString selected = markdown.textCursor().selectedText();
        QVERIFY2(selected.startsWith(QStringLiteral("Anfang")), qPrintable(selected));
        QVERIFY2(selected.endsWith(QStringLiteral("Schluss")), qPrintable(selected));
        QVERIFY(selected.contains(QStringLiteral("Mitte")));
        QVERIFY(selected.contains(QStringLiteral("code")));
        QVERIFY(markdown.isReadOnly());
    }

    // A click on a link opens it through the opener only when it is a web
    // address with a host; the view itself never follows a link.
    void clickedLinks_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("opened");
        // clang-format off
        QTest::newRow("https")    << "https://tolvar.example/doc" << true;
        QTest::newRow("http")     << "http://127.0.0.1:8000/x"    << true;
        QTest::newRow("relative") << "docs/setup.md"              << false;
        QTest::newRow("file")     << "file:///etc/passwd"         << false;
        QTest::newRow("no host")  << "https:///pfad"              << false;
        QTest::newRow("other")    << "javascript:alert(1)"        << false;
        // clang-format on
    }
    void clickedLinks()
    {
        QFETCH(QString, href);
        QFETCH(bool, opened);
        QList<QUrl> seen;
        // The opener only records the address, so no browser is started. The list is declared
        // before the view and so outlives the callback that refers to it.
        ReadmeMarkdown markdown(QStringLiteral("Siehe [hier](%1) bitte").arg(href),
                                [&seen](const QUrl &url) { seen.append(url); });
        // With either switch on, the browser widget would act on a click by itself, past the
        // opener.
        QVERIFY(!markdown.openLinks());
        QVERIFY(!markdown.openExternalLinks());
        markdown.resize(400, markdown.heightForWidth(400));
        markdown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&markdown));
        // Two characters into "hier" is the middle of the link, clear of the plain text on both
        // sides.
        const QPoint link = pointAt(markdown, positionOf(markdown, QStringLiteral("hier")) + 2);
        QTest::mouseClick(markdown.viewport(), Qt::LeftButton, {}, link);
        // The list comparison also demands that an allowed link is opened exactly once.
        QCOMPARE(seen, opened ? QList<QUrl>{QUrl(href)} : QList<QUrl>{});
        // The view shows the same text after the click: it went nowhere.
        QCOMPARE(markdown.document()->toPlainText(), QStringLiteral("Siehe hier bitte"));
    }

    void neverLoadsImages()
    {
        testing::TempHome home;
        const QString file = home.path(QStringLiteral("bild.png"));
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::red);
        // The picture has to exist and be readable. Otherwise the search for red further down
        // would pass without proving anything.
        QVERIFY(image.save(file));
        ReadmePanel panel(QStringLiteral("Logo ![Alt](%1) Ende\n- ![Bild *kursiv*](%1)").arg(file));
        panel.resize(400, 300);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Emphasis inside the alternative text loses its markers and its style: "Bild *kursiv*" is
        // one unmarked run.
        QCOMPARE(shown(*panel.markdown()), (QStringList{"paragraph|Logo Alt Ende", "bullet|Bild kursiv"}));
        // No red pixel: the picture was never drawn.
        const QImage shot = panel.grab().toImage();
        // Every second pixel each way is enough: the picture is 40 by 40, so drawn at full size it
        // would cover 400 of the sampled points.
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                QVERIFY(shot.pixelColor(x, y) != QColor(Qt::red));
    }

    // Lines that mean more to the Markdown parser than inline styles:
    // rendered together in one README, each shows as it does alone.
    void linesRenderAsAlone()
    {
        // The order matters, because many lines would affect their neighbours in ordinary
        // Markdown: "---" or "===" can turn the line above into a heading, "|---|---|" makes a
        // table of the row before it, "~~~" swallows what follows, and a definition turns "[ref]"
        // elsewhere into a link. A new line belongs next to one that it could affect.
        const QStringList lines{
            QStringLiteral("**fett** und *kursiv* mit `code` und [Link](https://l.example)"),
            QStringLiteral("1. eins"),
            QStringLiteral("3) drei"),
            QStringLiteral("> Zitat mit **fett**"),
            QStringLiteral("---"),
            QStringLiteral("***"),
            QStringLiteral("- - verschachtelt"),
            QStringLiteral("~~~ Tilden öffnen Code"),
            QStringLiteral("danach wieder Text"),
            // A list item whose text is a fence opens a code block; behind a
            // quote mark the fence stays the line's own.
            QStringLiteral("> ```eingezäunt"),
            QStringLiteral("-   ~~~ eingerückt"),
            QStringLiteral("> ~~~"),
            QStringLiteral("1. ~~~"),
            QStringLiteral("[ref]: https://ref.example"),
            QStringLiteral("Text mit [ref] Verweis"),
            QStringLiteral("[ref]"),
            QStringLiteral("<b>roh</b> <img src=x.png>"),
            QStringLiteral("| a | b |"),
            QStringLiteral("|---|---|"),
            QStringLiteral("- [ ] offen"),
            QStringLiteral("* [x] erledigt"),
            QStringLiteral("#### Vier"),
            QStringLiteral("==="),
            QStringLiteral("Zeile mit Schrägstrich \\"),
            QStringLiteral("**offen"),
            QStringLiteral("`offen"),
            QStringLiteral("-"),
            QStringLiteral("- \uE000\uE001"),
            QStringLiteral("\uE000\uE001"),
            QStringLiteral("Ende"),
        };
        // The expectation is taken from the view itself, one line at a time. The test therefore
        // proves that the lines don't influence each other, not that each looks right; that is the
        // part of rendersBlocks.
        QStringList alone;
        for (const QString &line : lines)
            alone << shown(ReadmeMarkdown(line));
        ReadmeMarkdown together(lines.join(u'\n'));
        QCOMPARE(shown(together), alone);
    }

    // A long README comes in parts: its start at once, the rest turn by
    // turn, the whole as the line rules make it, blocks and spacing across
    // the parts' seams as in one go.
    void longReadmeInParts()
    {
        QStringList lines;
        QList<Piece> expected;
        // The 2500 rounds give 2500 expected blocks from 3000 lines, as each of the 250 code
        // blocks takes three. Paragraphs fall on the remainders 1, 2, 4, 5, 7, 8 and 9, so some
        // stand next to each other, which the gap check needs.
        for (int i = 0; i < 2500; ++i) {
            switch (i % 10) {
            case 0:
                lines << QStringLiteral("## Abschnitt %1").arg(i);
                expected.append({Kind::Heading2, QStringLiteral("Abschnitt %1").arg(i)});
                break;
            case 3:
                lines << QStringLiteral("- Punkt %1").arg(i);
                expected.append({Kind::Bullet, QStringLiteral("Punkt %1").arg(i)});
                break;
            case 6:
                lines << QStringLiteral("```") << QStringLiteral("code %1").arg(i) << QStringLiteral("```");
                expected.append({Kind::Code, QStringLiteral("code %1").arg(i)});
                break;
            default:
                lines << QStringLiteral("Ein Absatz der Zeile %1 mit ein paar Wörtern mehr").arg(i);
                expected.append({Kind::Paragraph, lines.last()});
                break;
            }
        }
        ReadmeMarkdown markdown(lines.join(u'\n'));
        // The text must be too long to be built at once. If the first part ever grew to hold all
        // of it, this check would fail and the rounds would have to be raised.
        QVERIFY(!markdown.isComplete());
        const QList<ReadmeMarkdown::ShownBlock> first = markdown.shownBlocks();
        QVERIFY(!first.isEmpty());
        QVERIFY(first.size() < expected.size());
        QCOMPARE(first.first().text, QStringLiteral("Abschnitt 0"));
        // No events have been handled since construction and the rest is still to come, so the spy
        // is in place before the signal can be sent.
        QSignalSpy done(&markdown, &ReadmeMarkdown::completed);
        QTRY_VERIFY_WITH_TIMEOUT(markdown.isComplete(), 30000);
        // The signal comes once for the whole text, not once for each part.
        QCOMPARE(done.size(), 1);
        const QList<ReadmeMarkdown::ShownBlock> blocks = markdown.shownBlocks();
        // Comparing the sizes first keeps the index below within both lists.
        QCOMPARE(blocks.size(), expected.size());
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            QCOMPARE(blocks.at(i).kind, expected.at(i).kind);
            QCOMPARE(blocks.at(i).text, expected.at(i).text);
        }
        // The same gap between every two blocks, wherever a part ended.
        QSet<int> gaps;
        QTextBlock previous;
        for (QTextBlock block = markdown.document()->begin(); block.isValid(); block = block.next()) {
            // The view marks its blocks with these user properties, the second holding the kind as
            // a number. The offsets have to match those set by the view. Only a paragraph directly
            // after another is measured, since other kinds have margins of their own.
            if (block.blockFormat().hasProperty(QTextFormat::UserProperty + 1)
                && block.blockFormat().intProperty(QTextFormat::UserProperty + 2) == int(Kind::Paragraph)
                && previous.isValid()
                && previous.blockFormat().intProperty(QTextFormat::UserProperty + 2) == int(Kind::Paragraph)) {
                const QRectF above = markdown.document()->documentLayout()->blockBoundingRect(previous);
                const QRectF here = markdown.document()->documentLayout()->blockBoundingRect(block);
                gaps.insert(qRound(here.top() - above.bottom()));
            }
            previous = block;
        }
        // Exactly one value may turn up. An empty set fails as well, so the check can't pass
        // without having measured a pair.
        QCOMPARE(gaps, QSet<int>{int(kBlockGap)});
        QCOMPARE(markdown.links(), QStringList());
        // Built at once on demand.
        ReadmeMarkdown again(lines.join(u'\n'));
        // Builds the remaining parts within the call, so the result is there without the event
        // loop running.
        again.complete();
        QVERIFY(again.isComplete());
        QCOMPARE(again.shownBlocks().size(), expected.size());
    }

    void emptyTextShowsTitleOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        // Lines of blanks, tabs or a lone carriage return give no pieces, so this README counts as
        // empty although it has characters in it.
        QTest::newRow("blank lines") << QStringLiteral("\n  \r\n\t\n");
        QTest::newRow("empty fences") << QStringLiteral("```\n```");
    }
    void emptyTextShowsTitleOnly()
    {
        QFETCH(QString, text);
        ReadmePanel panel(text);
        QVERIFY(panel.markdown()->shownBlocks().isEmpty());
        // The panel is never shown here, so isVisible() would be false in any case. isHidden()
        // tells whether the view itself was hidden.
        QVERIFY(panel.markdown()->isHidden());
        // The counterpart: with some text the view must not be hidden, so hiding it always would
        // not pass.
        ReadmePanel filled(QStringLiteral("Text"));
        QVERIFY(!filled.markdown()->isHidden());
    }
};

// Supplies the application object that the widgets need. The moc file is included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestReadmePanel)
#include "TestReadmePanel.moc"
