// The README as the technical tab shows it: how lines become blocks, what
// the inline styles do, and that nothing in the text reaches HTML or loads
// a file.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTest>

#include "TempHome.h"
#include "Views/Cockpit/ReadmePanel.h"

using namespace tolvar;
using Piece = ReadmeMarkdown::Piece;
using Kind = ReadmeMarkdown::Piece::Kind;

Q_DECLARE_METATYPE(QList<ReadmeMarkdown::Piece>)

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
        QTest::newRow("two lines never joined") << QStringLiteral("eins\nzwei")
                                                << QList<Piece>{{Kind::Paragraph, "eins"}, {Kind::Paragraph, "zwei"}};
        QTest::newRow("headings") << QStringLiteral("# A\n## B\n  ### C  \n#### D\n#Wort")
                                  << QList<Piece>{{Kind::Heading1, "A"}, {Kind::Heading2, "B"}, {Kind::Heading3, "C"},
                                                  {Kind::Paragraph, "#### D"}, {Kind::Paragraph, "#Wort"}};
        QTest::newRow("heading keeps emphasis markers") << QStringLiteral("## *fett*")
                                                        << QList<Piece>{{Kind::Heading2, "*fett*"}};
        QTest::newRow("bullets") << QStringLiteral("- a\n    * b\n*kursiv*\n1. eins")
                                 << QList<Piece>{{Kind::Bullet, "a"}, {Kind::Bullet, "b"},
                                                 {Kind::Paragraph, "*kursiv*"}, {Kind::Paragraph, "1. eins"}};
        QTest::newRow("code keeps blanks and indentation")
            << QStringLiteral("```sh\n  make\n\n# kein Titel\n```x mehr\nnach")
            << QList<Piece>{{Kind::Code, "  make\n\n# kein Titel"}, {Kind::Paragraph, "nach"}};
        QTest::newRow("empty fence pair") << QStringLiteral("```\n```") << QList<Piece>{};
        QTest::newRow("fence as last line") << QStringLiteral("Text\n```")
                                            << QList<Piece>{{Kind::Paragraph, "Text"}};
        QTest::newRow("unclosed fence") << QStringLiteral("```\n- a\n**b**")
                                        << QList<Piece>{{Kind::Code, "- a\n**b**"}};
        QTest::newRow("carriage return stays in code, trims outside")
            << QStringLiteral("a\r\n```\r\nx\r\n```\r\n")
            << QList<Piece>{{Kind::Paragraph, "a\r"}, {Kind::Code, "x\r"}};
        QTest::newRow("blank only") << QStringLiteral(" \n\t\n\u00a0") << QList<Piece>{};
    }
    void splitsLines()
    {
        QFETCH(QString, text);
        QFETCH(QList<Piece>, pieces);
        QCOMPARE(ReadmeMarkdown::split(text), pieces);
    }

    void inlineStylesButNoHtml()
    {
        const QString styled = ReadmeMarkdown::inlineHtml(QStringLiteral("**fett** und `code`"));
        QVERIFY(styled.contains(QStringLiteral("font-weight")));
        QVERIFY(styled.contains(QStringLiteral("fett")));
        const QString raw = ReadmeMarkdown::inlineHtml(QStringLiteral("<b onclick=x>roh</b>"));
        QVERIFY(!raw.contains(QStringLiteral("<b onclick")));
        QVERIFY(raw.contains(QStringLiteral("&lt;b")));
    }

    void neverLoadsImages()
    {
        testing::TempHome home;
        const QString file = home.path(QStringLiteral("bild.png"));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(file));
        const QString html = ReadmeMarkdown::inlineHtml(QStringLiteral("Logo ![Alt](%1) Ende").arg(file));
        QVERIFY(!html.contains(QStringLiteral("<img")));
        QVERIFY(html.contains(QStringLiteral("Ende")));
    }

    void panelShowsBlocksInOrder()
    {
        ReadmePanel panel(QStringLiteral("# Titel\n- Punkt\n```\ncode\n```"));
        const auto labels = panel.markdown()->findChildren<QLabel *>();
        QStringList texts;
        for (QLabel *label : labels)
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("Titel")));
        QVERIFY(texts.contains(QStringLiteral("code")));
        QCOMPARE(ReadmeMarkdown::blocks(panel.markdown()->text(), nullptr).size(), 3);
        ReadmePanel empty(QString{});
        QCOMPARE(empty.markdown()->findChildren<QLabel *>().size(), 0);
    }
};

QTEST_MAIN(TestReadmePanel)
#include "TestReadmePanel.moc"
