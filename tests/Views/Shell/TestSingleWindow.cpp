#include "Views/Shell/SingleWindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPixmapCache>
#include <QPushButton>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QVBoxLayout>

#include "XvfbServer.h"

using namespace tolvar;
using tolvar::testing::XvfbServer;

// The opening size of a single-instance window: the size its factory gave
// it, a height-for-width layout included, and never larger than the screen.
class TestSingleWindow : public QObject
{
    Q_OBJECT

private:
    static std::unique_ptr<QWidget> wrappedWindow(QSize size)
    {
        auto window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        auto *text = new QLabel(QStringLiteral("Ein langer Satz, der umbricht. ").repeated(40));
        text->setWordWrap(true);
        layout->addWidget(text);
        layout->addStretch();
        if (size.isValid())
            window->resize(size);
        return window;
    }

    // A window with buttons on palettes of their own, as tinted buttons
    // and checked segments have: the style keeps their drawn faces in the
    // pixmap cache under each palette's serial number.
    static std::unique_ptr<QWidget> tintedWindow(const QColor &tint)
    {
        auto window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        for (int i = 0; i < 3; ++i) {
            auto *button = new QPushButton(QStringLiteral("Weitermachen %1").arg(i));
            QPalette palette = button->palette();
            palette.setColor(QPalette::Button, tint.darker(100 + 20 * i));
            button->setPalette(palette);
            layout->addWidget(button);
        }
        window->resize(260, 160);
        return window;
    }

private Q_SLOTS:
    void opensAtTheFactorysSize_data()
    {
        QTest::addColumn<QSize>("size");
        // clang-format off
        QTest::newRow("wide and tall")  << QSize(620, 520);
        QTest::newRow("narrow and low") << QSize(300, 240);
        // clang-format on
    }
    void opensAtTheFactorysSize()
    {
        QFETCH(QSize, size);
        SingleWindow single;
        QWidget *window = single.show([size]() { return wrappedWindow(size); });
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), size);
        single.close();
    }

    void anUnsizedWindowFitsItsContent()
    {
        SingleWindow single;
        QWidget *window = single.show([]() {
            auto w = std::make_unique<QWidget>();
            auto *layout = new QVBoxLayout(w.get());
            layout->addWidget(new QLabel(QStringLiteral("Kurz")));
            return w;
        });
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), window->sizeHint());
        single.close();
    }

    void neverLargerThanTheScreen_data()
    {
        QTest::addColumn<int>("extraWidth");
        QTest::addColumn<int>("extraHeight");
        QTest::addColumn<bool>("minimum");
        // clang-format off
        QTest::newRow("wider")                 << 300 << 0   << false;
        QTest::newRow("taller")                << 0   << 250 << false;
        QTest::newRow("both")                  << 200 << 200 << false;
        QTest::newRow("minimum beyond screen") << 200 << 200 << true;
        // clang-format on
    }
    void neverLargerThanTheScreen()
    {
        QFETCH(int, extraWidth);
        QFETCH(int, extraHeight);
        QFETCH(bool, minimum);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize size = available.size() + QSize(extraWidth, extraHeight);
        SingleWindow single;
        QWidget *window = single.show([size, minimum]() {
            auto w = wrappedWindow(size);
            if (minimum)
                w->setMinimumSize(size);
            return w;
        });
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY2(available.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("frame %1,%2 %3×%4 outside %5×%6")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
        single.close();
    }

    void frameFitsOnARealDesktop();

    // What a closed window left in the pixmap cache is not kept for the
    // next one: each window has palettes of its own, so no later paint
    // would ask for it, and round after round it piled up to the cache's
    // limit.
    void closingDropsWhatItsWindowLeftInThePixmapCache()
    {
        SingleWindow single;
        QPointer<QWidget> window = single.show([]() { return tintedWindow(QColor(0x2e, 0x7d, 0x32)); });
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->grab();
        const QString kept = QStringLiteral("tolvar-test-kept-face");
        QPixmap face(32, 32);
        face.fill(Qt::red);
        QVERIFY(QPixmapCache::insert(kept, face));
        QPixmap found;
        QVERIFY(QPixmapCache::find(kept, &found));
        window->close();
        QTRY_VERIFY(window.isNull());
        QVERIFY(!QPixmapCache::find(kept, &found));
    }

    // The windows still open, and a window opened anew, draw the same
    // pixels as before the cache was emptied.
    void windowsDrawTheSameAfterAnotherOneCloses()
    {
        SingleWindow stays;
        SingleWindow closes;
        QPointer<QWidget> open = stays.show([]() { return tintedWindow(QColor(0x15, 0x65, 0xc0)); });
        QPointer<QWidget> closing = closes.show([]() { return tintedWindow(QColor(0xc6, 0x28, 0x28)); });
        QVERIFY(QTest::qWaitForWindowExposed(open));
        QVERIFY(QTest::qWaitForWindowExposed(closing));
        const QImage openBefore = open->grab().toImage();
        const QImage closingBefore = closing->grab().toImage();
        closing->close();
        QTRY_VERIFY(closing.isNull());
        QCOMPARE(open->grab().toImage(), openBefore);
        QPointer<QWidget> again = closes.show([]() { return tintedWindow(QColor(0xc6, 0x28, 0x28)); });
        QVERIFY(QTest::qWaitForWindowExposed(again));
        QCOMPARE(again->grab().toImage(), closingBefore);
        closes.close();
        stays.close();
        QTRY_VERIFY(again.isNull() && open.isNull());
    }

    void closingReleasesTheWindow_data()
    {
        QTest::addColumn<bool>("byHide");
        // clang-format off
        QTest::newRow("closed, as the title bar does") << false;
        QTest::newRow("hidden by the program")         << true;
        // clang-format on
    }
    // Its content goes at once, not when the next show() replaces it; the
    // next show() builds a fresh window.
    void closingReleasesTheWindow()
    {
        QFETCH(bool, byHide);
        SingleWindow single;
        QPointer<QWidget> window = single.show([]() { return wrappedWindow(QSize(400, 300)); });
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QPointer<QLabel> text = window->findChild<QLabel *>();
        QVERIFY(text);
        if (byHide)
            window->hide();
        else
            window->close();
        QTRY_VERIFY(window.isNull());
        QVERIFY(text.isNull());
        QCOMPARE(single.window(), nullptr);
        QVERIFY(!single.isOpen());
        QWidget *fresh = single.show([]() { return wrappedWindow(QSize(400, 300)); });
        QVERIFY(fresh && fresh->isVisible());
        QCOMPARE(single.window(), fresh);
        single.close();
    }

    // Minimised, or hidden and shown again in one go (as a change of its
    // window flags does), the window stays with its content.
    void onlyAClosedWindowIsReleased_data()
    {
        QTest::addColumn<bool>("minimise");
        // clang-format off
        QTest::newRow("minimised")                << true;
        QTest::newRow("hidden and shown at once") << false;
        // clang-format on
    }
    void onlyAClosedWindowIsReleased()
    {
        QFETCH(bool, minimise);
        SingleWindow single;
        QPointer<QWidget> window = single.show([]() { return wrappedWindow(QSize(400, 300)); });
        QVERIFY(QTest::qWaitForWindowExposed(window));
        if (minimise) {
            window->showMinimized();
        } else {
            window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
            window->show();
        }
        // Every queued call and deferred delete has run.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QVERIFY(!window.isNull());
        QCOMPARE(single.window(), window.data());
        // And it is still the window show() brings back.
        QCOMPARE(single.show([]() { return wrappedWindow(QSize(400, 300)); }), window.data());
        single.close();
        QTRY_VERIFY(window.isNull());
    }
};

namespace {

// Helper mode, on a real X display with a window manager: opens a window
// taller than the screen, waits for its frame to settle and prints the
// frame, the free area and whether a frame came at all.
int framedWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    SingleWindow single;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget *window = single.show([&available]() {
        auto w = std::make_unique<QWidget>();
        w->setWindowTitle(QStringLiteral("Gerahmt"));
        w->resize(available.width() - 100, available.height() + 200);
        return w;
    });
    QDeadlineTimer deadline(8000);
    const auto framed = [window]() { return window->frameGeometry().size() != window->geometry().size(); };
    while (!deadline.hasExpired() && !(framed() && available.contains(window->frameGeometry())))
        QTest::qWait(50);
    // Room for a late move of the window manager's.
    QTest::qWait(300);
    const QRect frame = window->frameGeometry();
    QTextStream(stdout) << frame.x() << ' ' << frame.y() << ' ' << frame.width() << ' ' << frame.height() << ' '
                        << available.x() << ' ' << available.y() << ' ' << available.width() << ' '
                        << available.height() << ' ' << (framed() ? 1 : 0) << Qt::endl;
    single.close();
    return 0;
}

} // namespace

// On a real desktop the window manager frames a window after it is shown;
// the frame, title bar included, still ends inside the screen's free area.
void TestSingleWindow::frameFitsOnARealDesktop()
{
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        QSKIP("openbox is not installed");
    QTemporaryDir runtime;
    XvfbServer x11(runtime.path());
    if (!x11.isRunning())
        QSKIP(qPrintable(x11.skipReason()));
    const QProcessEnvironment environment = x11.clientEnvironment();
    QProcess manager;
    manager.setProcessEnvironment(environment);
    manager.start(QStringLiteral("openbox"), {});
    QVERIFY(manager.waitForStarted(5000));
    const auto stopManager = qScopeGuard([&manager]() {
        manager.terminate();
        if (!manager.waitForFinished(5000))
            manager.kill();
        manager.waitForFinished(5000);
    });
    // The manager is up once it has named itself on the root window.
    QDeadlineTimer ready(15000);
    bool managed = false;
    while (!managed && !ready.hasExpired()) {
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        managed = probe.waitForFinished(5000) && probe.readAllStandardOutput().contains("window id");
        if (!managed)
            QTest::qWait(100);
    }
    QVERIFY(managed);

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--framed-window")});
    QVERIFY(child.waitForFinished(30000));
    const QStringList numbers = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    QCOMPARE(numbers.size(), 9);
    const QRect frame(numbers.at(0).toInt(), numbers.at(1).toInt(), numbers.at(2).toInt(), numbers.at(3).toInt());
    const QRect available(numbers.at(4).toInt(), numbers.at(5).toInt(), numbers.at(6).toInt(), numbers.at(7).toInt());
    QCOMPARE(numbers.at(8), QStringLiteral("1"));
    QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("frame %1,%2 %3×%4 outside %5×%6")
                                                       .arg(frame.x())
                                                       .arg(frame.y())
                                                       .arg(frame.width())
                                                       .arg(frame.height())
                                                       .arg(available.width())
                                                       .arg(available.height())));
}

int main(int argc, char **argv)
{
    if (argc >= 2 && qstrcmp(argv[1], "--framed-window") == 0)
        return framedWindow(argc, argv);
    QApplication app(argc, argv);
    TestSingleWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "TestSingleWindow.moc"
