/*
 * Holds the design kit's widgets to their figures: sizes, gaps, colours, fonts, accessible names,
 * drawn pixels and reported clicks. Tests build a widget, let it lay itself out, and compare it
 * with values computed from Style or with pixels rendered through drawnOn(); inner parts are found
 * by object name with part(). The application font is shared by the whole process, so tests that
 * change it put it back through a scope guard. savesGallery() works differently: it runs the probe
 * and checks the pictures that come out.
 */
#include <QTest>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolTip>
#include <QVBoxLayout>

#include "Views/Check/PaintedContrast.h"
#include "ProbeRunner.h"
#include "TempHome.h"
#include "Views/Kit/ClampedLabel.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/Mascot.h"
#include "Views/Kit/RoundedFill.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Cockpit/CapabilityHeatmap.h"
#include "Views/Cockpit/HealthPanel.h"
#include "UI/VNKStyle.h"

using namespace tolvar;
using Style::Emphasis;
using Style::SystemColor;

// Lets the two types travel through QVariant, which is how QtTest stores the columns of a data
// table.
Q_DECLARE_METATYPE(tolvar::Style::SystemColor)
Q_DECLARE_METATYPE(std::optional<int>)

class TestDesignKit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void stylesFollowTheApplicationFont_data();
    void stylesFollowTheApplicationFont();
    void fixedSizesFollowTheApplicationFont_data();
    void fixedSizesFollowTheApplicationFont();
    void colorFromHex_data();
    void colorFromHex();
    void staleBadge_data();
    void staleBadge();
    void gemBadge_data();
    void gemBadge();
    void favoriteRatingFill_data();
    void favoriteRatingFill();
    void favoriteRatingReportsEveryClick();
    void favoriteRatingDrawsUnfilledFaintAndGrey();
    void unfilledMascotsStandOutOnDarkCards_data();
    void unfilledMascotsStandOutOnDarkCards();
    void actionIcon();
    void disabledActionIconKeepsTooltip();
    void panelStacksChildrenInsideInset();
    void sectionHeaderMetricAndPill();
    void emptyTabState();
    void colorsFollowPalette();
    void savesGallery();
    void actionMenuButtonShowsOnlyItsSymbol();
    void symbolIconsPerColourAndSize();
    void clampedLabelFollowsTextFontAndWidth();

private:
    // Held by the test object rather than by initTestCase(), so it lasts through all the test
    // functions.
    std::unique_ptr<testing::TempHome> m_home;
};

namespace {

// Searches all descendants of root by object name. A missing part ends the whole run with its
// name, because callers use the result without checking it for null.
template<typename T = QLabel>
T *part(QWidget *root, const char *name)
{
    T *found = root->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no part %s", name);
    return found;
}

// Reads the colour the widget's palette gives its text, not a drawn pixel, so it needs neither
// showing nor rendering.
QColor textColor(const QWidget *w)
{
    return w->palette().color(QPalette::WindowText);
}

// Sets the window and text colours for all colour groups and leaves the other roles at the
// application's defaults. Naming both explicitly keeps the expected colours independent of the
// desktop's own scheme.
QPalette lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xec, 0xec, 0xec));
    p.setColor(QPalette::WindowText, Qt::black);
    return p;
}

QPalette darkPalette()
{
    // The same two roles as in lightPalette(), turned round, so a test can switch between the two
    // and see a change in both.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::WindowText, Qt::white);
    return p;
}

// Mean alpha (0…255) and mean saturation (0…1) of the visible pixels.
struct PixelStats {
    qreal alpha = 0;
    qreal saturation = 0;
};

// Reduces a picture to two numbers, so tokens can be compared by opacity and colourfulness without
// comparing pixel by pixel. The image must not be empty, since its area is a divisor.
PixelStats stats(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    PixelStats s;
    int visible = 0;
    qreal alphaSum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            alphaSum += c.alpha();
            // Nearly transparent pixels still count towards the alpha but not towards the
            // saturation, as so little alpha leaves hardly any precision in the colour.
            if (c.alpha() > 10) {
                s.saturation += c.hsvSaturationF();
                ++visible;
            }
        }
    }
    // Averaged over the whole image, transparent pixels included, so it measures coverage and
    // opacity together: a picture half covered at alpha 200 gives 100.
    s.alpha = alphaSum / (image.width() * image.height());
    // A picture with nothing visible gets saturation 0 instead of a division by zero.
    s.saturation = visible ? s.saturation / visible : 0;
    return s;
}

// A widget as drawn on a plain background of `background`.
QImage drawnOn(QWidget *widget, const QColor &background)
{
    // One image pixel per widget unit, so positions taken from the widget's geometry can be used
    // directly as pixel positions.
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(background);
    // DrawChildren alone leaves out the widget's own window background. The given background
    // therefore shows through translucent fills, and a transparent one leaves just what the widget
    // paints.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

namespace {

// A style's size: its points at the default body size of 13, scaled by the
// application font.
qreal designSize(Style::TextStyle style)
{
    // With a 15 pt application font, a style specified at 11 points comes to 11 × 15 / 13, about
    // 12.7. The application font has to be set in points; one set in pixels reports -1 here.
    return Style::spec(style).points * QApplication::font().pointSizeF() / 13;
}

} // namespace

void TestDesignKit::stylesFollowTheApplicationFont_data()
{
    // One size below the design size of 13, the design size itself, and one above: factors of
    // about 0.69, 1 and 1.15.
    QTest::addColumn<qreal>("points");
    QTest::newRow("9 pt") << 9.0;
    QTest::newRow("13 pt") << 13.0;
    QTest::newRow("15 pt") << 15.0;
}

// At any desktop font the body style is the font of the stock controls and
// every other style keeps its ratio to it: text drawn by the kit and by a
// push button grows together.
void TestDesignKit::stylesFollowTheApplicationFont()
{
    QFETCH(qreal, points);
    const QFont before = QApplication::font();
    QFont desktop = before;
    desktop.setPointSizeF(points);
    QApplication::setFont(desktop);
    // A failing check returns from the function at once, so the old font is put back by the guard
    // and not by a last line that might never be reached.
    const auto restore = qScopeGuard([&]() { QApplication::setFont(before); });

    // Gets no font of its own and so shows what the application font gives a stock control.
    QPushButton stock(QStringLiteral("Einstellen"));
    QLabel body(QStringLiteral("Einstellen"));
    body.setFont(Style::font(Style::TextStyle::Body));
    // QFontInfo gives the size the font really resolves to, so fonts requested in different ways
    // can be compared.
    QCOMPARE(QFontInfo(body.font()).pixelSize(), QFontInfo(stock.font()).pixelSize());
    // Equal sizes could still hide another family or weight; equal text widths make that far less
    // likely.
    QCOMPARE(QFontMetrics(body.font()).horizontalAdvance(body.text()), QFontMetrics(stock.font()).horizontalAdvance(stock.text()));
    // The second set of styles, in vnk, has to follow the desktop font in the same way, or texts
    // drawn by the two would drift apart.
    QCOMPARE(QFontInfo(vnk::Style::font(vnk::Style::Font::Body)).pixelSize(), QFontInfo(stock.font()).pixelSize());
    for (const Style::TextStyle style :
         {Style::TextStyle::Caption2, Style::TextStyle::Caption, Style::TextStyle::Subheadline, Style::TextStyle::Title3,
          Style::TextStyle::Title}) {
        // The points are requested sizes and fractional, for example 11 × 9 / 13, about 7.6, for
        // an 11 point style at a 9 pt desktop.
        QCOMPARE(Style::font(style).pointSizeF(), Style::spec(style).points * points / 13);
    }
    QCOMPARE(Style::monospaced(11).pointSizeF(), 11 * points / 13);
    QCOMPARE(vnk::Style::font(vnk::Style::Font::Caption).pointSizeF(), 11 * points / 13);
}

void TestDesignKit::fixedSizesFollowTheApplicationFont_data()
{
    // Shares the rows, so a size added for the text styles is tried on symbols and fixed sizes as
    // well.
    stylesFollowTheApplicationFont_data();
}

// Symbols and the few fonts given in fixed sizes grow with the desktop's
// font like the text styles: a symbol at a style's points is as high as that
// style's text, and is drawn whole inside its label.
void TestDesignKit::fixedSizesFollowTheApplicationFont()
{
    QFETCH(qreal, points);
    const QFont before = QApplication::font();
    QFont desktop = before;
    desktop.setPointSizeF(points);
    QApplication::setFont(desktop);
    const auto restore = qScopeGuard([&]() { QApplication::setFont(before); });

    for (const Style::TextStyle style : {Style::TextStyle::Caption2, Style::TextStyle::Body, Style::TextStyle::Title}) {
        const qreal designPoints = Style::spec(style).points;
        const int textPixels = QFontInfo(Style::font(style)).pixelSize();
        // Symbols::font() takes design points and scales them itself. Passing points already
        // scaled by the application font would apply the factor twice.
        QCOMPARE(QFontInfo(Symbols::font(designPoints)).pixelSize(), textPixels);
        SymbolLabel label(QStringLiteral("checkmark.circle.fill"), designPoints, Qt::black);
        QCOMPARE(label.sizeHint(), QSize(textPixels, textPixels));
        label.resize(label.sizeHint());
        // The glyph fills most of its square and is not cut at its edges.
        const QImage drawn = drawnOn(&label, Qt::white);
        // Starts as a null rectangle; uniting it with single pixels grows it into the bounding box
        // of the ink. Pixels of grey 128 or lighter, such as soft edges, don't count.
        QRect ink;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                if (qGray(drawn.pixel(x, y)) < 128)
                    ink |= QRect(x, y, 1, 1);
            }
        }
        // A symbol beside 20 pixel text must cover at least 12 rows from its topmost to its lowest
        // dark pixel. A glyph drawn at an unscaled size, or not at all, would fall short.
        QVERIFY2(ink.height() >= 0.6 * textPixels, qPrintable(QStringLiteral("%1 of %2").arg(ink.height()).arg(textPixels)));
    }

    // The expected score font is built with setDesignSize() and compared by resolved pixels, so
    // this ties the panel to that function rather than to a formula repeated here.
    QFont expected = QApplication::font();
    Style::setDesignSize(expected, 40);
    // An empty report is enough, since just the font of the score label is examined.
    HealthPanel health(ReEntryReport{});
    auto *score = health.findChild<QLabel *>(QStringLiteral("healthScore"));
    QVERIFY(score);
    QCOMPARE(QFontInfo(score->font()).pixelSize(), QFontInfo(expected).pixelSize());
    // The heatmap's fonts start from the application font passed in and must land on the same
    // scale: 14 points at a 9 pt desktop become about 9.7, and the counts' 10 points at 15 pt
    // about 11.5.
    QCOMPARE(CapabilityHeatmap::tagFont(QApplication::font(), 14).pointSizeF(), 14 * points / 13);
    QCOMPARE(CapabilityHeatmap::countFont(QApplication::font()).pointSizeF(), 10 * points / 13);
}

void TestDesignKit::initTestCase()
{
    // QtTest calls this once before the first test function, so the probe run and the widgets all
    // start with it in place.
    m_home = std::make_unique<testing::TempHome>();
}

// The rows spell out the rule: characters around the text that are neither letters, digits nor
// marks are trimmed away, and what is left must be exactly six ASCII hex digits in either case.
// Anything else gives the system purple.
void TestDesignKit::colorFromHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color"); // invalid: the system purple
    const QColor violet(191, 90, 242);
    // A default QColor is invalid, which marks the fallback rows. The purple itself can't stand in
    // the table because it depends on the palette.
    const QColor purple;
    // clang-format off
    QTest::newRow("hash, lower case")       << "#bf5af2"             << violet;
    QTest::newRow("upper case")             << "#BF5AF2"             << violet;
    QTest::newRow("mixed case, no hash")    << "bF5aF2"              << violet;
    QTest::newRow("blanks and line break")  << "  #bf5af2 \r\n"      << violet;
    QTest::newRow("tab and hashes around")  << "\t##bf5af2##"        << violet;
    QTest::newRow("symbol after is trimmed") << "#bf5af2 🙂"          << violet;
    QTest::newRow("black")                  << "000000"              << QColor(0, 0, 0);
    QTest::newRow("white")                  << "#FFFFFF"             << QColor(255, 255, 255);
    // Three different channel values, so a swap of red, green and blue shows; black and white
    // would not reveal it.
    QTest::newRow("channel order")          << "#123456"             << QColor(0x12, 0x34, 0x56);
    // The three digit short form known from CSS is not expanded.
    QTest::newRow("three digits")           << "#fff"                << purple;
    QTest::newRow("0x prefix")              << "0xbf5af2"            << purple;
    // Two more digits are not read as an alpha value; the whole text is refused.
    QTest::newRow("eight digits")           << "#bf5af2ff"           << purple;
    QTest::newRow("empty")                  << ""                    << purple;
    QTest::newRow("only a hash")            << "#"                   << purple;
    // Six characters remain after trimming, so the length alone would let this pass; the blank
    // among them must make it fail.
    QTest::newRow("blank inside")           << "#bf 5af"             << purple;
    QTest::newRow("letter beyond f")        << "#bf5ag2"             << purple;
    // Unicode counts these as digits, and there are six of them, but they are not ASCII hex
    // digits.
    QTest::newRow("full-width digits")      << "１２３４５６"        << purple;
    QTest::newRow("letter after is kept")   << "#bf5af2é"            << purple;
    // The accent stays on the last digit instead of being trimmed, which leaves seven characters.
    QTest::newRow("combining mark kept")    << "#bf5af2\u0301"       << purple;
    QTest::newRow("five digits")            << "#bf5af"              << purple;
    // clang-format on
}

void TestDesignKit::colorFromHex()
{
    QFETCH(QString, text);
    QFETCH(QColor, color);
    // A readable colour must come out the same on both palettes, while the fallback has to follow
    // the palette it is given.
    for (const QPalette &palette : {lightPalette(), darkPalette()}) {
        const QColor expected = color.isValid() ? color : Style::color(SystemColor::Purple, palette);
        const QColor got = tolvar::colorFromHex(text, palette);
        // Compares the 8-bit channels, so it doesn't matter in which colour model either QColor is
        // kept.
        QCOMPARE(got.rgba(), expected.rgba());
        QCOMPARE(got.alpha(), 255);
    }
}

// The rows stand on both sides of each limit: green up to 13 days, orange from 14 to 59, red from
// 60. A negative count is green and is shown as it is.
void TestDesignKit::staleBadge_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<SystemColor>("color");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("negative") << -3  << SystemColor::Green  << "vor -3 Tagen";
    QTest::newRow("zero")     << 0   << SystemColor::Green  << "vor 0 Tagen";
    QTest::newRow("one")      << 1   << SystemColor::Green  << "vor 1 Tagen";
    QTest::newRow("13")       << 13  << SystemColor::Green  << "vor 13 Tagen";
    QTest::newRow("14")       << 14  << SystemColor::Orange << "vor 14 Tagen";
    QTest::newRow("59")       << 59  << SystemColor::Orange << "vor 59 Tagen";
    QTest::newRow("60")       << 60  << SystemColor::Red    << "vor 60 Tagen";
    QTest::newRow("1000")     << 1000 << SystemColor::Red   << "vor 1000 Tagen";
    // clang-format on
}

void TestDesignKit::staleBadge()
{
    QFETCH(int, days);
    QFETCH(SystemColor, color);
    QFETCH(QString, text);
    StaleBadge badge(days);
    QVERIFY(StaleBadge::staleColor(days) == color);
    QCOMPARE(badge.dotColor(), Style::color(color, badge.palette()));
    QLabel *label = part(&badge, "text");
    QCOMPARE(label->text(), text);
    QCOMPARE(label->font().pointSizeF(), designSize(Style::TextStyle::Caption));
    // The text colour passes through legibleText() for the badge's palette, while the dot above
    // keeps the plain system colour.
    QCOMPARE(textColor(label), Style::legibleText(Style::foreground(Emphasis::Secondary, badge.palette()), badge.palette()));
    auto *dot = part<RoundedFill>(&badge, "dot");
    QCOMPARE(dot->size(), QSize(6, 6));
    // Insets 8 × 3, dot and text 4 apart, both centred vertically.
    const QSize hint = badge.sizeHint();
    // The fixed share is 8 + 6 + 4 + 8 = 26 pixels; the rest is the label's own width, so a longer
    // text widens the badge by just as much.
    QCOMPARE(hint.width(), 8 + 6 + 4 + label->sizeHint().width() + 8);
    QCOMPARE(hint.height(), 3 + label->sizeHint().height() + 3);
    badge.resize(hint);
    badge.show();
    // Retried because the layout places the parts after the badge is shown, not inside show().
    QTRY_COMPARE(label->geometry().left(), 8 + 6 + 4);
    QCOMPARE(dot->geometry().left(), 8);
    // One pixel of play, since the centres of an even and an odd height can't meet exactly on
    // whole pixels.
    QVERIFY(qAbs(dot->geometry().center().y() - label->geometry().center().y()) <= 1);

    // Changing the days recolours the same badge.
    badge.setDays(days + 100);
    // Each row ends at red here: even the smallest, -3, becomes 97.
    QCOMPARE(badge.dotColor(), Style::color(SystemColor::Red, badge.palette()));
}

// Limits at 80 and 60, with the rows just above and just below each of them. Below 60 the score is
// not coloured but drawn in the secondary text colour, and a negative score is still named as
// given.
void TestDesignKit::gemBadge_data()
{
    QTest::addColumn<int>("score");
    QTest::addColumn<QString>("tone"); // orange, blue or secondary
    QTest::addColumn<QString>("accessible");
    // clang-format off
    QTest::newRow("100")      << 100 << "orange"    << "Gem-Score 100 von 100";
    QTest::newRow("80")       << 80  << "orange"    << "Gem-Score 80 von 100";
    QTest::newRow("79")       << 79  << "blue"      << "Gem-Score 79 von 100";
    QTest::newRow("60")       << 60  << "blue"      << "Gem-Score 60 von 100";
    QTest::newRow("59")       << 59  << "secondary" << "Gem-Score 59 von 100";
    QTest::newRow("0")        << 0   << "secondary" << "Gem-Score 0 von 100";
    QTest::newRow("negative") << -5  << "secondary" << "Gem-Score -5 von 100";
    // clang-format on
}

void TestDesignKit::gemBadge()
{
    QFETCH(int, score);
    QFETCH(QString, tone);
    QFETCH(QString, accessible);
    QWidget holder;
    holder.setPalette(lightPalette());
    // Built as a child so that it inherits the holder's light palette; the expected colours are
    // then computed from the badge's own palette.
    auto *badge = new GemBadge(score, &holder);
    const QPalette &palette = badge->palette();
    const QColor expected = tone == QLatin1String("orange") ? Style::color(SystemColor::Orange, palette)
                            : tone == QLatin1String("blue") ? Style::color(SystemColor::Blue, palette)
                                                            : Style::foreground(Emphasis::Secondary, palette);
    QCOMPARE(GemBadge::scoreColor(score, palette), expected);
    QLabel *number = part(badge, "score");
    QLabel *word = part(badge, "word");
    QCOMPARE(number->text(), QString::number(score));
    QCOMPARE(word->text(), QStringLiteral("Gem"));
    // scoreColor() is the raw tone, whereas both words are drawn in its legible version. The two
    // are checked separately since they may differ.
    QCOMPARE(textColor(number), Style::legibleText(expected, palette));
    QCOMPARE(textColor(word), Style::legibleText(expected, palette));
    QCOMPARE(number->font().weight(), QFont::Bold);
    QCOMPARE(number->font().pointSizeF(), designSize(Style::TextStyle::Callout));
    QCOMPARE(word->font().pointSizeF(), designSize(Style::TextStyle::Caption2));
    QCOMPARE(badge->accessibleName(), accessible);
    QCOMPARE(badge->sizeHint().width(), 8 + number->sizeHint().width() + 3 + word->sizeHint().width() + 8);

    // The background is the score colour at 12 % over what lies behind.
    badge->resize(badge->sizeHint());
    const QImage drawn = drawnOn(badge, Qt::white);
    // Taken near the top edge in the middle, away from the words and from the rounded ends, so it
    // shows the plain fill.
    const QColor inside = drawn.pixelColor(drawn.width() / 2, 1);
    // Multiplied by the tone's own alpha, because the secondary colour may itself be translucent.
    // An opaque tone with no red leaves 255 × 0.88, about 224, of the white's red; the tolerance
    // of 3 covers rounding.
    const qreal a = expected.alphaF() * 0.12;
    QVERIFY2(qAbs(inside.red() - (255 * (1 - a) + expected.red() * a)) <= 3, qPrintable(inside.name()));
    QVERIFY2(qAbs(inside.blue() - (255 * (1 - a) + expected.blue() * a)) <= 3, qPrintable(inside.name()));

    // Chosen so that each row changes its tone: orange scores fall to 10 and turn secondary, blue
    // and secondary ones rise to 95 and turn orange.
    badge->setScore(score >= 80 ? 10 : 95);
    QCOMPARE(textColor(number), Style::legibleText(GemBadge::scoreColor(badge->score(), palette), palette));
    QCOMPARE(badge->accessibleName(), QStringLiteral("Gem-Score ") + QString::number(badge->score())
                                          + QStringLiteral(" von 100"));
}

// No rating and a rating of 0 look and read the same. Values outside 0 to 5 fill no token or all
// five, but the accessible name keeps the number as it was given.
void TestDesignKit::favoriteRatingFill_data()
{
    QTest::addColumn<std::optional<int>>("value");
    QTest::addColumn<QString>("filled"); // one mark per button 1…5
    QTest::addColumn<QString>("accessible");
    // clang-format off
    QTest::newRow("none")     << std::optional<int>()   << "....." << "Favoriten-Bewertung 0 von 5 Strobian";
    QTest::newRow("zero")     << std::optional<int>(0)  << "....." << "Favoriten-Bewertung 0 von 5 Strobian";
    QTest::newRow("negative") << std::optional<int>(-2) << "....." << "Favoriten-Bewertung -2 von 5 Strobian";
    QTest::newRow("one")      << std::optional<int>(1)  << "#...." << "Favoriten-Bewertung 1 von 5 Strobian";
    QTest::newRow("three")    << std::optional<int>(3)  << "###.." << "Favoriten-Bewertung 3 von 5 Strobian";
    QTest::newRow("five")     << std::optional<int>(5)  << "#####" << "Favoriten-Bewertung 5 von 5 Strobian";
    QTest::newRow("above")    << std::optional<int>(9)  << "#####" << "Favoriten-Bewertung 9 von 5 Strobian";
    // clang-format on
}

void TestDesignKit::favoriteRatingFill()
{
    QFETCH(std::optional<int>, value);
    QFETCH(QString, filled);
    QFETCH(QString, accessible);
    // Buttons count from 1 and the marks from 0. For "###.." button 3 reads the last # and button
    // 4 the first dot.
    for (int n = 1; n <= 5; ++n)
        QCOMPARE(FavoriteRating::isFilled(n, value), filled.at(n - 1) == QLatin1Char('#'));
    FavoriteRating rating(value, 18, {});
    QCOMPARE(rating.accessibleName(), accessible);
    QCOMPARE(rating.toolTip(), QStringLiteral("Deine persönliche Priorität: 1–5 Strobian"));
    for (int n = 1; n <= 5; ++n)
        QCOMPARE(rating.button(n)->accessibleName(), QString::number(n) + QStringLiteral(" von 5 Strobian vergeben"));
    // Numbers outside 1 to 5 give null instead of the nearest button.
    QVERIFY(!rating.button(0));
    QVERIFY(!rating.button(6));
}

void TestDesignKit::favoriteRatingReportsEveryClick()
{
    QList<int> rated;
    // The callback just collects the numbers and never calls setValue(), which is what lets the
    // test see that a click alone leaves the value at 3.
    FavoriteRating rating(3, 18, [&rated](int n) { rated.append(n); });
    rating.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rating));
    // Five buttons of the mascot's size, 2 points apart, left to right.
    const QSize mascot = Mascot(MascotMood::Waving, 18).sizeHint();
    for (int n = 1; n <= 5; ++n) {
        QCOMPARE(rating.button(n)->size(), mascot);
        // QRect::right() is the last column inside the button, so 1 leads to the first column
        // after it and 2 more are the gap. The first button has no left neighbour to measure from.
        if (n > 1)
            QCOMPARE(rating.button(n)->x(), rating.button(n - 1)->geometry().right() + 1 + 2);
    }
    for (const int n : {3, 1, 5, 3})
        QTest::mouseClick(rating.button(n), Qt::LeftButton);
    // Clicking the current rating reports it again; the value stays the caller's.
    QCOMPARE(rated, (QList<int>{3, 1, 5, 3}));
    QCOMPARE(rating.value(), std::optional<int>(3));
    // Keyboard: Space on a focused mascot.
    rating.button(4)->setFocus();
    QTest::keyClick(rating.button(4), Qt::Key_Space);
    QCOMPARE(rated.last(), 4);
    // The focus policy is a set of flags, so this accepts any policy that includes reaching the
    // token with Tab.
    QVERIFY(rating.button(1)->focusPolicy() & Qt::TabFocus);
    // The caller sets the new value.
    rating.setValue(std::nullopt);
    QCOMPARE(rating.accessibleName(), QStringLiteral("Favoriten-Bewertung 0 von 5 Strobian"));
}

void TestDesignKit::favoriteRatingDrawsUnfilledFaintAndGrey()
{
    // A rating of 3 makes tokens 1 to 3 filled and 4 and 5 unfilled; in the zero-based list below
    // these are 0 to 2 and 3 to 4.
    FavoriteRating rating(3, 32, {});
    rating.resize(rating.sizeHint());
    rating.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rating));
    QList<PixelStats> drawn;
    // On a transparent ground the measured alpha comes from the token alone.
    for (int n = 1; n <= 5; ++n)
        drawn.append(stats(drawnOn(rating.button(n), Qt::transparent)));
    // Filled ones alike and opaque; unfilled ones at a quarter of that
    // opacity and with most of their colour gone.
    for (const int filled : {0, 1, 2}) {
        // Blank pictures would also be alike, so a minimum opacity comes first; it keeps the
        // divisor of the ratio below away from zero as well.
        QVERIFY(drawn.at(filled).alpha > 40);
        QVERIFY(qAbs(drawn.at(filled).alpha - drawn.at(0).alpha) < 1);
    }
    for (const int unfilled : {3, 4}) {
        const qreal ratio = drawn.at(unfilled).alpha / drawn.at(0).alpha;
        // A quarter, with room for rounding and soft edges: a filled mean of 100 allows an
        // unfilled one between 20 and 30.
        QVERIFY2(ratio > 0.2 && ratio < 0.3, qPrintable(QString::number(ratio)));
        // The saturation is averaged over visible pixels, so fading alone doesn't lower it; the
        // colour itself has to be taken out.
        QVERIFY2(drawn.at(unfilled).saturation < 0.3 * drawn.at(0).saturation,
                 qPrintable(QString::number(drawn.at(unfilled).saturation)));
    }
    rating.setValue(5);
    // Token 5 was faint a moment ago. After the new value it must match a filled one, so the
    // tokens have to be redrawn from the current rating and not from the one they were built with.
    QVERIFY(qAbs(stats(drawnOn(rating.button(5), Qt::transparent)).alpha - drawn.at(0).alpha) < 1);
}

void TestDesignKit::unfilledMascotsStandOutOnDarkCards_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<qreal>("size");
    QTest::addColumn<bool>("onPanel"); // on a card's lighter fill, not the bare window
    // Copies the dark scheme and changes just the window colour, so the navy row differs from the
    // black one in its ground alone.
    QPalette navy = uicheck::darkSchemePalette();
    navy.setColor(QPalette::Window, QColor(0x01, 0x0b, 0x2c));
    QTest::newRow("near-black card, the cockpit's 16 pt") << uicheck::darkSchemePalette() << 16.0 << false;
    QTest::newRow("near-black card, 32 pt") << uicheck::darkSchemePalette() << 32.0 << false;
    QTest::newRow("navy card, 16 pt") << navy << 16.0 << false;
    QTest::newRow("panel on qt6ct's dark window, 16 pt") << uicheck::darkSchemePalette() << 16.0 << true;
    QTest::newRow("panel on a dark Fusion window, 16 pt") << uicheck::fusionDarkPalette() << 16.0 << true;
}

// The picture's dark outline carries the faint token's shape on a light
// card; on a dark card the token still has to stand out 3:1, and stay
// fainter than a filled one.
void TestDesignKit::unfilledMascotsStandOutOnDarkCards()
{
    QFETCH(QPalette, palette);
    QFETCH(qreal, size);
    QFETCH(bool, onPanel);
    QWidget card;
    card.setPalette(palette);
    // Makes the card paint its own window colour, the ground against which the contrast is
    // measured.
    card.setAutoFillBackground(true);
    auto *row = new QHBoxLayout(&card);
    auto *panel = onPanel ? new Panel(&card) : nullptr;
    // A rating of 2 leaves tokens 3, 4 and 5 unfilled. It sits either directly on the card or
    // inside the panel, whose fill then becomes its ground.
    auto *rating = new FavoriteRating(2, size, {}, panel ? static_cast<QWidget *>(panel) : &card);
    if (panel) {
        panel->addWidget(rating);
        row->addWidget(panel);
    } else {
        row->addWidget(rating);
    }
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    const QImage drawn = card.grab().toImage();
    const QString folder = QDir::currentPath() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(folder));
    // Saved before the checks, so a row that fails still leaves its picture behind. Blanks in the
    // row's name become dashes: "navy card, 16 pt" gives rating-dark-navy-card,-16-pt.png.
    QVERIFY(drawn.save(folder + QStringLiteral("/rating-dark-%1.png").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    // Finds the token's area on the card, takes the most frequent colour there as the ground and
    // compares it with the ink that stands out most from it. mapTo() is needed because the token
    // may be nested in a panel.
    const auto contrastOf = [&](int number) {
        QAbstractButton *token = rating->button(number);
        const QRect area(token->mapTo(&card, QPoint(0, 0)), token->size());
        const QColor ground = uicheck::dominantColor(drawn, area);
        return uicheck::contrastRatio(uicheck::strongestInk(drawn, area, ground), ground);
    };
    for (const int unfilled : {3, 4, 5}) {
        const qreal ratio = contrastOf(unfilled);
        QVERIFY2(ratio >= 3, qPrintable(QStringLiteral("token %1: %2").arg(unfilled).arg(ratio)));
        // On a card's lighter fill the filled token itself contrasts less,
        // so there the unfilled one is held a little less far below it.
        const qreal fainter = onPanel ? 0.7 : 0.6;
        // Both limits together also bind the filled token. On the bare window it needs more than 3
        // / 0.6 = 5 to 1, and on a panel more than 3 / 0.7, about 4.3 to 1, or no unfilled value
        // could satisfy both.
        QVERIFY2(ratio < fainter * contrastOf(1), qPrintable(QStringLiteral("token %1: %2").arg(unfilled).arg(ratio)));
    }
}

void TestDesignKit::actionIcon()
{
    // Counts for both icons below, so the disabled one must leave it where the enabled one brought
    // it.
    int calls = 0;
    ActionIcon icon(QStringLiteral("doc.text"), QStringLiteral("README öffnen"), false, [&calls] { ++calls; });
    icon.show();
    QVERIFY(QTest::qWaitForWindowExposed(&icon));
    QCOMPARE(icon.size(), QSize(28, 24));
    // Fixed, so a layout with room to spare doesn't stretch the tile.
    QCOMPARE(icon.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(icon.toolTip(), QStringLiteral("README öffnen"));
    QCOMPARE(icon.accessibleName(), QStringLiteral("README öffnen"));
    QTest::mouseClick(&icon, Qt::LeftButton);
    // The tile's transparent corner takes the click too.
    QTest::mouseClick(&icon, Qt::LeftButton, {}, QPoint(0, 0));
    QCOMPARE(calls, 2);
    icon.setFocus();
    QTest::keyClick(&icon, Qt::Key_Space);
    QCOMPARE(calls, 3);

    // The tile: the quaternary colour over what lies behind, the symbol on it.
    const QImage drawn = drawnOn(&icon, Qt::white);
    // At half height near the left edge: inside the tile, yet clear of the symbol in its middle.
    const QColor tile = drawn.pixelColor(3, 12);
    // Black at the quaternary alpha over white. An alpha of 0.2, for instance, would give 255 ×
    // 0.8 = 204.
    const int expected = qRound(255 * (1 - Style::alpha(Emphasis::Quaternary)));
    QVERIFY2(qAbs(tile.red() - expected) <= 3, qPrintable(tile.name()));
    // Two pixels near the centre, either of which may be dark, as a thin stroke can miss one of
    // them. Without the symbol font there is nothing to look for.
    if (Symbols::fontAvailable())
        QVERIFY(drawn.pixelColor(14, 12).red() < 200 || drawn.pixelColor(13, 11).red() < 200);

    // Disabled: no click and no key reaches the action.
    ActionIcon off(QStringLiteral("trash"), QStringLiteral("Löschen"), true, [&calls] { ++calls; });
    off.show();
    QVERIFY(QTest::qWaitForWindowExposed(&off));
    QVERIFY(!off.isEnabled());
    QTest::mouseClick(&off, Qt::LeftButton);
    QTest::keyClick(&off, Qt::Key_Space);
    QCOMPARE(calls, 3);
}

void TestDesignKit::disabledActionIconKeepsTooltip()
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *off = new ActionIcon(QStringLiteral("trash"), QStringLiteral("Löschen"), true, {}, &window);
    column->addWidget(off);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The tooltip request is made by hand, so the test depends neither on a resting pointer nor on
    // the tooltip delay.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), off->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(off, &help);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Löschen"));
    // The tooltip is shared by the application and would otherwise stay up into the next test.
    QToolTip::hideText();
}

void TestDesignKit::panelStacksChildrenInsideInset()
{
    Panel panel;
    auto *text = new QLabel(QStringLiteral("Ein Absatz"), &panel);
    auto *badge = new GemBadge(70, &panel);
    auto *pill = new Pill(QStringLiteral("Qt"), &panel);
    panel.addWidget(text);
    panel.addWidget(badge);
    panel.addWidget(pill);
    const QSize hint = panel.sizeHint();
    // The fixed share is 16 + 12 + 12 + 16 = 56 pixels, and the children add their own heights.
    QCOMPARE(hint.height(), 16 + text->sizeHint().height() + 12 + badge->sizeHint().height() + 12
                                + pill->sizeHint().height() + 16);
    // Wider than the hint requires, so growing and fixed children can be told apart: the text gets
    // 300 - 32 = 268 pixels, the badge keeps its own width.
    panel.resize(300, hint.height());
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // A growing child takes the inner width; fixed ones stand at the leading
    // edge at their own width.
    QCOMPARE(text->geometry(), QRect(16, 16, 300 - 32, text->sizeHint().height()));
    // bottom() is the last row of the text, so 1 leads to the row after it and 12 is the gap.
    QCOMPARE(badge->geometry(), QRect(QPoint(16, text->geometry().bottom() + 1 + 12), badge->sizeHint()));
    QCOMPARE(pill->geometry().topLeft(), QPoint(16, badge->geometry().bottom() + 1 + 12));

    // The card's outline in the quaternary colour runs along its edge; its
    // middle is the translucent fill, not the outline.
    const QImage drawn = drawnOn(&panel, QColor(0xec, 0xec, 0xec));
    // The middle of the top row, far from the rounded corners. The outline must darken the grey
    // ground there.
    const QColor top = drawn.pixelColor(150, 0);
    QVERIFY2(top.red() < 0xec, qPrintable(top.name()));
    // Continuous corners: the very corner lies outside the card.
    QCOMPARE(drawn.pixelColor(1, 1), QColor(0xec, 0xec, 0xec));
}

void TestDesignKit::sectionHeaderMetricAndPill()
{
    SectionHeader header(QStringLiteral("Architektur"), QStringLiteral("Überblick"));
    QLabel *title = part(&header, "title");
    QLabel *role = part(&header, "role");
    QCOMPARE(header.title(), QStringLiteral("Architektur"));
    QCOMPARE(header.role(), QStringLiteral("Überblick"));
    // The dot belongs to the label; role() gives back the bare text.
    QCOMPARE(role->text(), QStringLiteral("· Überblick"));
    QCOMPARE(title->font().pointSizeF(), designSize(Style::TextStyle::Title3));
    QCOMPARE(title->font().weight(), QFont::DemiBold);
    QCOMPARE(role->font().pointSizeF(), title->font().pointSizeF());
    QCOMPARE(textColor(role), Style::legibleText(Style::foreground(Emphasis::Tertiary, header.palette()), header.palette()));
    header.resize(header.sizeHint());
    header.show();
    QVERIFY(QTest::qWaitForWindowExposed(&header));
    QVERIFY(role->geometry().left() > title->geometry().right());
    // Checked again after the layout: at its size hint the header has room for the whole role.
    QCOMPARE(role->text(), QStringLiteral("· Überblick"));

    Metric metric(QStringLiteral("Commits"), QStringLiteral("1204"));
    QLabel *label = part(&metric, "label");
    QLabel *value = part(&metric, "value");
    QCOMPARE(label->text(), QStringLiteral("Commits"));
    QCOMPARE(value->text(), QStringLiteral("1204"));
    QCOMPARE(label->font().pointSizeF(), designSize(Style::TextStyle::Caption2));
    QCOMPARE(value->font().pointSizeF(), designSize(Style::TextStyle::Subheadline));
    QCOMPARE(value->font().weight(), QFont::Medium);
    QCOMPARE(textColor(label), Style::legibleText(Style::foreground(Emphasis::Tertiary, metric.palette()), metric.palette()));
    metric.show();
    QVERIFY(QTest::qWaitForWindowExposed(&metric));
    // 1 for the row after the label's last one, and 1 more for the gap between label and value.
    QCOMPARE(value->geometry().top(), label->geometry().bottom() + 1 + 1);
    QVERIFY(qAbs(label->geometry().center().x() - value->geometry().center().x()) <= 1);

    Pill pill(QStringLiteral("KI-Agent"));
    QLabel *text = part(&pill, "text");
    QCOMPARE(pill.text(), QStringLiteral("KI-Agent"));
    QCOMPARE(text->font().weight(), QFont::Medium);
    QCOMPARE(text->font().pointSizeF(), designSize(Style::TextStyle::Caption));
    // The pill adds 20 pixels to the text's width and 8 to its height.
    QCOMPARE(pill.sizeHint(), text->sizeHint() + QSize(20, 8));
}

void TestDesignKit::emptyTabState()
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    // Without margins the empty state spans the whole window, so its width can be compared with
    // 420.
    column->setContentsMargins(0, 0, 0, 0);
    auto *empty = new EmptyTabState(QStringLiteral("tray"), QStringLiteral("Noch keine Funde"),
                                    QStringLiteral("Kopiere einen Link, um ihn hier zu sammeln."), &window);
    column->addWidget(empty);
    // Takes up the spare height below. Otherwise the empty state might be stretched, and the space
    // under its subtitle would no longer be its own inset.
    column->addStretch(1);
    window.resize(420, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(empty->icon(), QStringLiteral("tray"));
    QCOMPARE(part(empty, "title")->text(), QStringLiteral("Noch keine Funde"));
    QCOMPARE(part(empty, "subtitle")->text(), QStringLiteral("Kopiere einen Link, um ihn hier zu sammeln."));
    QCOMPARE(part<SymbolLabel>(empty, "icon")->symbol(), QStringLiteral("tray"));
    // Full width, 24 points above the symbol and below the description,
    // everything centred; nothing to press.
    QCOMPARE(empty->width(), 420);
    QCOMPARE(part<SymbolLabel>(empty, "icon")->geometry().top(), 24);
    // height() - 1 is the last row of the widget, so the difference counts the free rows under the
    // subtitle.
    QCOMPARE(empty->height() - 1 - part(empty, "subtitle")->geometry().bottom(), 24);
    QVERIFY(qAbs(part<SymbolLabel>(empty, "icon")->geometry().center().x() - 210) <= 1);
    QVERIFY(part(empty, "title")->alignment() & Qt::AlignHCenter);
    QVERIFY(part(empty, "subtitle")->wordWrap());
    QVERIFY(empty->findChildren<QAbstractButton *>().isEmpty());
}

// The badges are built under a light palette that is then replaced on their parent. They must pick
// up the inherited change and recolour their parts without being told.
void TestDesignKit::colorsFollowPalette()
{
    QWidget holder;
    holder.setPalette(lightPalette());
    auto *stale = new StaleBadge(20, &holder);
    auto *gem = new GemBadge(30, &holder);
    auto *header = new SectionHeader(QStringLiteral("A"), QStringLiteral("B"), &holder);
    // Kept as a copy, since the label's palette is about to change.
    const QColor lightText = textColor(part(stale, "text"));
    holder.setPalette(darkPalette());
    // Taken from a badge and not from darkPalette(), so the expected colours rest on what the
    // children really inherited.
    const QPalette dark = stale->palette();
    QVERIFY(textColor(part(stale, "text")) != lightText);
    QCOMPARE(textColor(part(stale, "text")), Style::foreground(Emphasis::Secondary, dark));
    QCOMPARE(stale->dotColor(), Style::color(SystemColor::Orange, dark));
    QCOMPARE(textColor(part(gem, "score")), Style::foreground(Emphasis::Secondary, dark));
    QCOMPARE(textColor(part(header, "role")), Style::foreground(Emphasis::Tertiary, dark));
}

void TestDesignKit::savesGallery()
{
    const QString folder = QDir::currentPath() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(folder));
    for (const char *theme : {"light", "dark"}) {
        const QString file = folder + QStringLiteral("/kit-") + QLatin1String(theme) + QStringLiteral(".png");
        // Removes the picture of an earlier run, which could otherwise pass for a new one.
        QFile::remove(file);
        // Names the theme for the probe through the environment, so it has to be set before each
        // run; it is removed again after the loop.
        qputenv("TOLVAR_PROBE_THEME", theme);
        const auto out = testing::runProbe({QStringLiteral("ui"), QStringLiteral("shot"), QStringLiteral("kit"), file});
        QVERIFY2(out.exitCode == 0, out.err.constData());
        const QImage picture(file);
        QVERIFY(!picture.isNull());
        // Least dimensions, to catch a picture that loads but holds no more than a fragment of the
        // gallery.
        QVERIFY(picture.width() >= 800);
        QVERIFY(picture.height() >= 500);
    }
    qunsetenv("TOLVAR_PROBE_THEME");
}

void TestDesignKit::actionMenuButtonShowsOnlyItsSymbol()
{
    // The menu button draws its symbol and nothing else: the same pixels at
    // the same size as the same button whose arrow a style sheet hides, and
    // as a button with that symbol and no menu at all.
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    auto *menu = new QMenu;
    menu->addAction(QStringLiteral("Öffnen"));
    QToolButton *button = PanelPieces::actionMenuButton(menu, &host);
    // Gives another button the same icon, sizes and drawing mode, so whatever still differs in its
    // picture comes from the menu arrow.
    const auto like = [&](QToolButton *other) {
        other->setAutoRaise(true);
        other->setToolButtonStyle(Qt::ToolButtonIconOnly);
        other->setIcon(button->icon());
        other->setIconSize(button->iconSize());
        other->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return other;
    };
    QToolButton *sheet = like(new QToolButton(&host));
    sheet->setPopupMode(QToolButton::InstantPopup);
    sheet->setMenu(new QMenu(sheet));
    sheet->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    QToolButton *plain = like(new QToolButton(&host));
    for (QToolButton *b : {button, sheet, plain})
        layout->addWidget(b);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(button->sizeHint(), sheet->sizeHint());
    QCOMPARE(button->size(), sheet->size());
    const QImage drawn = drawnOn(button, Qt::white);
    QCOMPARE(drawn, drawnOn(sheet, Qt::white));
    // Brought to the same size by hand, since images of different sizes are never equal and a
    // button without a menu may ask for another size.
    plain->resize(button->size());
    QCOMPARE(drawn, drawnOn(plain, Qt::white));
    // The symbol is drawn: some pixels are darker than the background.
    bool inked = false;
    // Stops at the first dark pixel, as one is enough.
    for (int y = 0; y < drawn.height() && !inked; ++y) {
        for (int x = 0; x < drawn.width() && !inked; ++x)
            inked = drawn.pixelColor(x, y).lightness() < 200;
    }
    QVERIFY(inked || !Symbols::fontAvailable());

    // A click at its centre opens the menu at once.
    bool opened = false;
    // Set before the click, because a tool button's menu runs its own event loop and the click
    // doesn't return until the menu closes. The timer fires inside that loop, notes that the menu
    // is open and closes it.
    QTimer::singleShot(0, menu, [&]() {
        opened = menu->isVisible();
        menu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QTRY_VERIFY(opened);
}

void TestDesignKit::symbolIconsPerColourAndSize()
{
    // Icons are painted once and shared, but never across a colour or a
    // size: each looks like the symbol painted fresh in its own colour.
    const auto fresh = [](const QString &name, qreal points, const QColor &color) {
        // The icon's square is a fifth larger than the symbol and rounded up: a side of 14 gives
        // 16.8, so 17.
        const int side = qCeil(Symbols::side(points) * 1.2);
        // Twice as many pixels at a device ratio of 2, so a 17 unit icon is a 34 pixel image while
        // the painting below stays in units.
        QImage image(QSize(side, side) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        Symbols::paint(painter, QRectF(0, 0, side, side), name, color, points);
        return image;
    };
    // Asks the icon for the same size, ratio and pixel format that fresh() uses; the images can
    // then be compared exactly.
    const auto drawn = [](const QIcon &icon, qreal points) {
        const int side = qCeil(Symbols::side(points) * 1.2);
        return icon.pixmap(QSize(side, side), 2.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QString name = QStringLiteral("ellipsis.circle");
    const QIcon red = PanelPieces::symbolIcon(name, 14, Qt::red);
    const QIcon blue = PanelPieces::symbolIcon(name, 14, Qt::blue);
    // Blue differs from red just in colour, and this one just in size. Icons shared without regard
    // to either would show up in the comparisons below.
    const QIcon small = PanelPieces::symbolIcon(name, 11, Qt::red);
    QCOMPARE(drawn(red, 14), fresh(name, 14, Qt::red));
    QCOMPARE(drawn(blue, 14), fresh(name, 14, Qt::blue));
    QCOMPARE(drawn(small, 11), fresh(name, 11, Qt::red));
    // Shows that the colour really reaches the picture; the comparisons above would also hold if
    // both ways of painting ignored it.
    QVERIFY(drawn(red, 14) != drawn(blue, 14));
    // Asked again, the same icon.
    QCOMPARE(drawn(PanelPieces::symbolIcon(name, 14, Qt::red), 14), drawn(red, 14));
    // The disabled look stays a dimmed copy.
    const QImage disabled = red.pixmap(QSize(17, 17), 2.0, QIcon::Disabled).toImage();
    QVERIFY(disabled != drawn(red, 14) || !Symbols::fontAvailable());

    // A larger application font draws the same symbol larger, not the
    // icon painted before.
    const QFont before = QApplication::font();
    // In place before the font changes, so a failing check can't leave the doubled font to later
    // tests.
    const auto restore = qScopeGuard([&]() { QApplication::setFont(before); });
    QFont larger = before;
    larger.setPointSizeF(before.pointSizeF() * 2);
    QApplication::setFont(larger);
    const QIcon grown = PanelPieces::symbolIcon(name, 14, Qt::red);
    // Makes sure the doubled font did enlarge the symbol; if it hadn't, the checks below would
    // prove nothing.
    QVERIFY(Symbols::side(14) > 14);
    QCOMPARE(drawn(grown, 14), fresh(name, 14, Qt::red));
    // The icon holds a picture in device pixels, twice its side in units: a symbol side of 28
    // gives 33.6, rounded up to 34, so 68 pixels.
    QCOMPARE(grown.availableSizes().value(0).width(), 2 * qCeil(Symbols::side(14) * 1.2));
}

void TestDesignKit::clampedLabelFollowsTextFontAndWidth()
{
    // A label that has measured itself gives, after every change of text,
    // font or width, the lines and height of a label made fresh in that
    // state.
    const QString longText = QStringLiteral("Ein langer Satz über mehrere Zeilen, der am Ende abgeschnitten wird, "
                                            "weil er viel mehr Wörter hat, als drei Zeilen fassen können.");
    const QString shortText = QStringLiteral("Kurz.");
    // One label lives through the whole test and carries along whatever it has remembered; check()
    // sets it against labels that remember nothing.
    ClampedLabel label(longText, 3);
    // Gives text and font to the fresh label alone, so the caller must already have set the same
    // ones on the long-lived label. A failing comparison leaves just this lambda: the failure is
    // recorded and the remaining widths still run.
    const auto check = [&](const QString &text, const QFont &font, int width) {
        ClampedLabel fresh(text, 3);
        fresh.setFont(font);
        fresh.resize(width, 100);
        label.resize(width, 100);
        QCOMPARE(label.shownLines(), fresh.shownLines());
        QCOMPARE(label.heightForWidth(width), fresh.heightForWidth(width));
        QCOMPARE(label.sizeHint(), fresh.sizeHint());
    };
    QFont font = label.font();
    // 120 and 400 come up again after other widths, so lines remembered for the wrong width would
    // be noticed.
    const QList<int> widths{120, 400, 120, 60, 400, 250};
    for (const int width : widths)
        check(longText, font, width);
    // Confirms that the widths really lead to different heights; otherwise equal results would say
    // little.
    QVERIFY(label.heightForWidth(60) > label.heightForWidth(400));
    label.resize(120, 100);
    const QStringList narrow = label.shownLines();
    QCOMPARE(narrow.size(), 3);
    QVERIFY(narrow.last().endsWith(QChar(0x2026)));

    label.setText(shortText);
    for (const int width : widths)
        check(shortText, font, width);
    // The width at which the long text was cut, so lines remembered from that text would appear
    // here.
    label.resize(120, 100);
    QCOMPARE(label.shownLines(), QStringList{shortText});

    label.setText(longText);
    font.setPointSizeF(font.pointSizeF() * 2);
    label.setFont(font);
    for (const int width : widths)
        check(longText, font, width);
    // The larger font wraps into more lines at the same width.
    ClampedLabel normal(longText, 3);
    // Both labels hold the same text at the same width and differ just in font size.
    QVERIFY(label.heightForWidth(400) > normal.heightForWidth(400));
}

QTEST_MAIN(TestDesignKit)
#include "TestDesignKit.moc"
