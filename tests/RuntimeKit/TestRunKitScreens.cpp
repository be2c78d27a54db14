/*
 * Shows the release error screens and the boundary around a host view as real widgets, then checks
 * their texts, pixels, animations and reaction to clicks. Configuring the kit affects the whole
 * process, so the slots depend on their order: the first one needs an unconfigured kit and leaves
 * a boundary behind, and the last one configures the kit and expects that early boundary to take
 * part. The tests in between build single screens and draw them at a fixed size, which their pixel
 * positions rely on.
 */
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTest>

#include <cmath>

#include "Core/ErrorObserver.h"
#include "HalvikRunApp.h"
#include "Logging/LogSink.h"
#include "TempHome.h"
#include "UI/ErrorBoundary.h"
#include "UI/Release/ReleaseErrorScreens.h"

using namespace halvik;

namespace {

// Accepts each level and drops the text, so logging stays on without filling the test's output.
class QuietSink final : public LogSink
{
public:
    bool isEnabled(Level) const override { return true; }
    void write(Level, const QString &) override {}
};

// Screenshots stay next to the test's binary for a look by eye.
QString artefact(const QString &name)
{
    // Needs the application object, which the test's main creates first. mkpath also succeeds when
    // the folder is already there.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/artefacts");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

QImage render(QWidget &widget, const QString &name)
{
    // The fixed size comes before show(), so that the layout and the pixel positions checked later
    // are the same in each run.
    widget.resize(480, 640);
    widget.show();
    // Gives the event loop time to handle the show and layout events before the picture is taken.
    QTest::qWait(30);
    const QImage image = widget.grab().toImage();
    image.save(artefact(name));
    return image;
}

// Takes channels from 0 to 1; 0.95 becomes about 242 of 255.
QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// Allows 3 steps of 255 per channel for rounding and for a gradient's first rows. Alpha is not
// compared.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
}

// The first label's text, top to bottom.
QStringList labelTexts(QWidget &widget)
{
    // findChildren follows the object tree, not the position on the screen. The expected lists
    // therefore depend on the order in which a screen creates its labels.
    QStringList out;
    for (QLabel *label : widget.findChildren<QLabel *>())
        out.append(label->text());
    return out;
}

} // namespace

// QtTest runs the slots in the order they are declared, and that order must stay: no test may
// configure the kit before unconfiguredShowsContentAndFriendly().
class TestRunKitScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void unconfiguredShowsContentAndFriendly();
    void designs_data();
    void designs();
    void animationsLoopAndReverse();
    void boundaryPausesAndRetries();

private:
    // Declared first and so destroyed last, after the early boundary below.
    std::unique_ptr<tolvar::testing::TempHome> m_home;
    // A view wrapped before the kit was configured.
    std::unique_ptr<ErrorBoundary> m_early;
    QLabel *m_earlyContent = nullptr;
};

void TestRunKitScreens::initTestCase()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
    LogSink::install(std::make_shared<QuietSink>());
}

void TestRunKitScreens::unconfiguredShowsContentAndFriendly()
{
    // Guards the premise of this test, which would prove nothing with a kit already configured.
    QVERIFY(!HalvikRunApp::shared());
    auto *content = new QLabel(QStringLiteral("host view"));
    ErrorBoundary boundary(content);
    QVERIFY(!boundary.overlay());
    boundary.show();
    // isVisible() is true only if the ancestors are shown too, so this covers the boundary as well
    // as the label.
    QVERIFY(content->isVisible());
    // With no configuration to read a variant from, the screen falls back to the friendly design.
    ReleaseErrorScreen screen(nullptr, []() {});
    QCOMPARE(screen.variant(), ReleaseScreenVariant::friendly);
    QVERIFY(qobject_cast<FriendlyErrorScreen *>(screen.design()));

    m_earlyContent = new QLabel(QStringLiteral("early view"));
    // Held in a member so that it is still alive when boundaryPausesAndRetries() configures the
    // kit.
    m_early = std::make_unique<ErrorBoundary>(m_earlyContent);
    m_early->resize(480, 640);
    m_early->show();
}

void TestRunKitScreens::designs_data()
{
    // The number picks the screen class in designs(): 0 friendly, 1 minimal, 2 illustrated.
    QTest::addColumn<int>("design");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QColor>("top");
    QTest::newRow("friendly") << 0 << QStringList{"Oops!", "Something went wrong.\nDon't worry, we're on it."}
                              << rgb(1.0, 0.95, 0.9);
    // The minimal screen takes its background from the palette, so the expected colour is read
    // from there too.
    QTest::newRow("minimal") << 1 << QStringList{"Something went wrong", "Please try again"}
                             << QApplication::palette().color(QPalette::Window);
    QTest::newRow("illustrated") << 2 << QStringList{"We hit a snag", "Something unexpected happened.\nPlease try again."}
                                 << rgb(0.93, 0.95, 1.0);
}

void TestRunKitScreens::designs()
{
    QFETCH(int, design);
    QFETCH(QStringList, texts);
    QFETCH(QColor, top);
    int retries = 0;
    const auto onRetry = [&retries]() { ++retries; };
    // The three screens are separate classes. Each branch takes the button through the concrete
    // type, then hands the screen to this pointer. The screen owns the button, so the button
    // pointer is valid only as long as the screen.
    std::unique_ptr<QWidget> screen;
    ErrorScreenButton *button = nullptr;
    QString label;
    if (design == 0) {
        auto *friendly = new FriendlyErrorScreen(onRetry);
        button = friendly->button();
        label = QStringLiteral("Try Again");
        screen.reset(friendly);
    } else if (design == 1) {
        auto *minimal = new MinimalErrorScreen(onRetry);
        button = minimal->button();
        label = QStringLiteral("Retry");
        screen.reset(minimal);
    } else {
        auto *illustrated = new IllustratedErrorScreen(onRetry);
        button = illustrated->button();
        label = QStringLiteral("Retry");
        screen.reset(illustrated);
    }
    // Rendering comes before the geometry checks, because the button has no final position until
    // the screen is resized and laid out.
    const QImage image = render(*screen, QStringLiteral("release-%1.png").arg(QTest::currentDataTag()));
    QCOMPARE(labelTexts(*screen), texts);
    QCOMPARE(button->text(), label);
    // The background fills the window; the content sits low, above 60.
    QVERIFY(near(image.pixelColor(2, 1), top));
    // QRect::bottom() is the last row inside the rectangle. With a height of 640 and a margin of
    // 60 the button ends at row 579, and the two checks accept 578 to 580.
    QVERIFY(button->geometry().bottom() <= screen->height() - 60);
    QVERIFY(button->geometry().bottom() >= screen->height() - 62);
    QVERIFY(button->geometry().top() > screen->height() / 2);
    // The button is drawn: its middle is not the background.
    const QPoint middle = button->geometry().center();
    // A third of the width left of the centre keeps clear of the label's middle. The background
    // sample comes from the same row, since its colour may change from top to bottom.
    QVERIFY(!near(image.pixelColor(middle.x() - button->width() / 3, middle.y()), image.pixelColor(2, middle.y())));
    // At a width of 480 the button is 400 wide.
    if (design == 1)
        QCOMPARE(button->width(), screen->width() - 80);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(retries, 1);
    // A second click must count as well: the button stays usable after the first.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(retries, 2);
}

void TestRunKitScreens::animationsLoopAndReverse()
{
    FriendlyErrorScreen friendly([]() {});
    // The animation starts with showing, not with construction; render() below shows the screen.
    QVERIFY(!friendly.bouncing());
    render(friendly, QStringLiteral("friendly-bob.png"));
    QVERIFY(friendly.bouncing());
    QPropertyAnimation *bob = friendly.animation();
    QCOMPARE(bob->state(), QAbstractAnimation::Running);
    // A loop count of -1 means that Qt repeats the animation until it is stopped.
    QCOMPARE(bob->loopCount(), -1);
    QCOMPARE(bob->duration(), 2400); // 1.2 s up, 1.2 s back
    // A running animation would overwrite the values set by hand below.
    bob->pause();
    // The property runs 0 → 1 → 0 over one cycle: up and back.
    friendly.setBounceProgress(1.0);
    QCOMPARE(friendly.iconLift(), 8.0);
    friendly.setBounceProgress(0.5);
    QCOMPARE(friendly.iconLift(), 4.0); // eased: half way at half time
    friendly.setBounceProgress(0.0);
    QCOMPARE(friendly.iconLift(), 0.0);

    IllustratedErrorScreen illustrated([]() {});
    render(illustrated, QStringLiteral("illustrated-phase.png"));
    QPropertyAnimation *phase = illustrated.animation();
    QCOMPARE(phase->state(), QAbstractAnimation::Running);
    QCOMPARE(phase->loopCount(), -1);
    QCOMPARE(phase->duration(), 4000);
    phase->pause();
    // The phase is the progress times π, so 0.5 gives π/2.
    illustrated.setPhaseProgress(1.0);
    QCOMPARE(illustrated.phase(), M_PI);
    illustrated.setPhaseProgress(0.5);
    QCOMPARE(illustrated.phase(), M_PI / 2);
    // The bolt at full yellow when the phase is π/2.
    IllustrationView *picture = illustrated.findChild<IllustrationView *>();
    QVERIFY(picture);
    // The pixel read from the bolt further down fits only a picture of this size.
    QCOMPARE(picture->size(), QSize(200, 160));
    // grab() paints at once, so each image shows the progress set just before it. No wait for a
    // repaint is needed.
    const QImage bright = picture->grab().toImage();
    illustrated.setPhaseProgress(0.0);
    const QImage dim = picture->grab().toImage();
    // A point inside the bolt's upper half (cx = 100, y0 = 94).
    const QColor boltBright = bright.pixelColor(102, 110);
    const QColor boltDim = dim.pixelColor(102, 110);
    // The bolt's strength is in its alpha: fully opaque at π/2 and weaker at phase 0.
    QVERIFY(boltBright.alpha() > boltDim.alpha());
    QCOMPARE(boltBright.alpha(), 255);
}

void TestRunKitScreens::boundaryPausesAndRetries()
{
    HalvikRunAppConfig config;
    config.releaseScreenVariant = ReleaseScreenVariant::illustrated;
    HalvikRunApp &kit = HalvikRunApp::configure(nullptr, config);
    // The start tasks end in the event loop. Waiting for them keeps their work out of the error
    // counts checked below.
    QTRY_VERIFY(kit.startTasksDone().isFinished());
    auto *content = new QLabel(QStringLiteral("host view"));
    ErrorBoundary boundary(content);
    boundary.resize(480, 640);
    boundary.show();
    ErrorOverlayView *overlay = boundary.overlay();
    // A boundary made after configure has its overlay at once, hidden until an error arrives.
    QVERIFY(overlay);
    QVERIFY(!overlay->isVisible());

    // The view wrapped before configure got its overlay with the kit.
    QVERIFY(m_early->overlay());
    QVERIFY(!m_early->overlay()->isVisible());

    kit.report(CaughtError::fromMessage(QStringLiteral("E"), QStringLiteral("one")));
    // The overlay and the pause both follow the report through the event loop, so each is waited
    // for.
    QTRY_VERIFY(overlay->isVisible());
    QTRY_VERIFY(kit.observer().isPaused());
    // One error covers both boundaries, since they listen to the same kit.
    QVERIFY(m_early->overlay()->isShowingScreen());
    QVERIFY(m_early->overlay()->screen()->button()->isVisible());
    QCOMPARE(overlay->screen()->variant(), ReleaseScreenVariant::illustrated);
    boundary.grab().save(artefact(QStringLiteral("boundary.png")));
    QCOMPARE(kit.observer().totalErrorCount(), 1);

    // Frozen while shown.
    kit.report(CaughtError::fromMessage(QStringLiteral("E"), QStringLiteral("two")));
    // Nothing signals a dropped report, so the test gives it 50 ms in which it could have been
    // counted.
    QTest::qWait(50);
    QCOMPARE(kit.observer().totalErrorCount(), 1);

    // Retry undoes the whole state: the overlay hides, the observer resumes and its count returns
    // to 0.
    QTest::mouseClick(overlay->screen()->button(), Qt::LeftButton);
    QTRY_VERIFY(!overlay->isVisible());
    QTRY_VERIFY(!kit.observer().isPaused());
    QCOMPARE(kit.observer().totalErrorCount(), 0);
    QVERIFY(content->isVisible());

    kit.report(CaughtError::fromMessage(QStringLiteral("E"), QStringLiteral("three")));
    QTRY_VERIFY(overlay->isVisible());
    // The count is 1, not 2: the report made during the pause was dropped, not kept for later.
    QCOMPARE(kit.observer().totalErrorCount(), 1);
    QTRY_VERIFY(kit.observer().isPaused());
}

// Widgets need a QApplication, which this macro creates when the Widgets module is in use.
QTEST_MAIN(TestRunKitScreens)
#include "TestRunKitScreens.moc"
