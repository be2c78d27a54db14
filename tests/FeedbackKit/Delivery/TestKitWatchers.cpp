/*
 * Drives the kit's observers with inputs under the tests' control: scripted path states, a
 * counting clock, widgets that are shown and hidden, and application properties. Connectivity and
 * capture are stepped by hand and then compared by count or content. The widget tests need the
 * event loop to run before a change can be seen, and a QApplication, which QTEST_MAIN creates. The
 * screen sink, the application properties and the environment are shared by the whole process, so
 * the test that sets one also clears it again.
 */
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <QtTest>

#include "Delivery/ConnectivityMonitor.h"
#include "Core/KitJson.h"
#include "LiveProbe.h"
#include "Delivery/NetworkCaptureService.h"
#include "Delivery/ScreenTracking.h"
#include "Delivery/Screenshot.h"
#include "Core/SnapshotProvider.h"
#include "TempHome.h"
#include "Core/BlockingWait.h"

using namespace vnk;

// What the kit watches: the network path, the host's requests, the screens
// shown, and the device, app and window it runs in.
class TestKitWatchers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<tolvar::testing::TempHome>(); }
    // A call is due only when a satisfied state follows one that was not. "ss" gives 0, because
    // the first state is just the starting point, and "uss" gives 1, because the second s changes
    // nothing.
    void reconnects_data();
    void reconnects();
    void captureKeepsTheNewest();
    void captureRules();
    void captureEntryCoding();
    void screenViews();
    void snapshotKeys();
    void screenshotOfAWindow();
    void screenshotScalesWithThePixelRatio();

private:
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

void TestKitWatchers::reconnects_data()
{
    QTest::addColumn<QString>("script"); // s: satisfied, u: unsatisfied, r: requires connection, x: stop
    QTest::addColumn<int>("calls");
    // clang-format off
    QTest::newRow("on, on")             << "ss"   << 0;
    QTest::newRow("off, on")            << "us"   << 1;
    QTest::newRow("off, on, off, on")   << "usus" << 2;
    QTest::newRow("off, on, on")        << "uss"  << 1;
    QTest::newRow("requires connection")<< "rs"   << 1;
    // The stop falls between the two states, so the s that would have counted comes too late.
    QTest::newRow("nothing after stop") << "uxs"  << 0;
    // clang-format on
}

void TestKitWatchers::reconnects()
{
    QFETCH(QString, script);
    QFETCH(int, calls);
    // An x adds no state, so the list can be shorter than the script: "uxs" gives two states, with
    // the stop carried out between them in the second loop.
    QList<PathStatus> statuses;
    for (QChar c : script) {
        if (c == QLatin1Char('s'))
            statuses.append(PathStatus::Satisfied);
        else if (c == QLatin1Char('u'))
            statuses.append(PathStatus::Unsatisfied);
        else if (c == QLatin1Char('r'))
            statuses.append(PathStatus::RequiresConnection);
    }
    auto source = std::make_unique<ScriptedPathSource>(statuses);
    // The monitor takes over the source below, so this pointer is kept to drive it and must not be
    // used after the monitor is gone.
    ScriptedPathSource *steps = source.get();
    int count = 0;
    ConnectivityMonitor monitor([&count] { ++count; }, std::move(source));
    monitor.start();
    // A step has to succeed even after a stop, because the source still has a state to give. It is
    // the monitor that no longer reacts.
    for (QChar c : script) {
        if (c == QLatin1Char('x'))
            monitor.stop();
        else
            QVERIFY(steps->step());
    }
    QCOMPARE(count, calls);
}

void TestKitWatchers::captureKeepsTheNewest()
{
    int tick = 0;
    // Each reading of the clock moves it on by one second, so the timestamps show how often it was
    // read.
    NetworkCaptureService service([&tick] { return QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(tick++); });
    // Capture is off until it is enabled, and a refused record leaves no entry.
    QVERIFY(!service.record(QStringLiteral("GET"), QStringLiteral("https://a.example/1"), 200, 5));
    QVERIFY(service.entries().isEmpty());
    service.setEnabled(true);
    // One more than the 100 entries that are kept, so number 1 drops out and 2 to 101 remain.
    for (int i = 1; i <= 101; ++i)
        QVERIFY(service.record(QStringLiteral("GET"), QStringLiteral("https://a.example/%1").arg(i), 200, i));
    const auto entries = service.entries();
    QCOMPARE(entries.size(), 100);
    QCOMPARE(entries.first().url, QStringLiteral("https://a.example/2"));
    QCOMPARE(entries.last().url, QStringLiteral("https://a.example/101"));
    // Entry 1 took second 0 and entry 2 took second 1. Had the refused record read the clock as
    // well, this would be second 2.
    QCOMPARE(entries.first().timestamp, QStringLiteral("2026-01-01T00:00:01Z"));
}

void TestKitWatchers::captureRules()
{
    NetworkCaptureService service;
    service.setEnabled(true);
    // Case is ignored on both sides: this mixed spelling matches the lower-case host and the
    // partly upper-case one below.
    service.addIgnoredHost(QStringLiteral("Telemetry.Example.COM"));
    QVERIFY(!service.record(QStringLiteral("POST"), QStringLiteral("https://telemetry.example.com/v1"), 204, 3));
    QVERIFY(!service.record(QStringLiteral("POST"), QStringLiteral("https://TELEMETRY.example.com/v1"), 204, 3));
    // Text without a host cannot match an ignored one, so it is recorded, here even without a
    // status code.
    QVERIFY(service.record(QStringLiteral("GET"), QStringLiteral("not a url at all"), std::nullopt, 1));
    QVERIFY(service.record(QStringLiteral("GET"), QStringLiteral("/relative/path"), 200, 1));
    QCOMPARE(service.entries().size(), 2);
    service.setEnabled(false);
    QVERIFY(!service.record(QStringLiteral("GET"), QStringLiteral("https://x.example"), 200, 1));
}

void TestKitWatchers::captureEntryCoding()
{
    // The status code is the empty third value. Its key is left out of the encoded object, and
    // decoding has to bring back the empty optional.
    const NetworkCaptureEntry entry{QStringLiteral("GET"), QStringLiteral("https://x"), std::nullopt, 12, QStringLiteral("2026-01-01T00:00:00Z")};
    const QJsonValue encoded = entry.encode();
    QVERIFY(!encoded.toObject().contains(QStringLiteral("statusCode")));
    QCOMPARE(NetworkCaptureEntry::decode(encoded), entry);
    // A missing status code is allowed, as shown above. This object also lacks the fourth value,
    // 12 in the entry above, and that is an error.
    QVERIFY_THROWS_EXCEPTION(DecodeError, NetworkCaptureEntry::decode(json::parse(R"({"method":"GET","url":"u","timestamp":"t"})")));
}

void TestKitWatchers::screenViews()
{
    QStringList seen;
    // The sink holds a reference to the local list, so it must be cleared before this function
    // ends.
    ScreenTracking::setSink([&seen](const QString &name) { seen.append(name); });
    QWidget screen;
    vnkScreen(&screen, QStringLiteral(" Einstellungen & mehr "));
    screen.show();
    // Lets the show be handled before the hide follows, so that the two later shows are seen
    // apart.
    QCoreApplication::processEvents();
    screen.hide();
    QCoreApplication::processEvents();
    screen.show();
    // Two shows give two entries and the hide adds none. The name arrives unchanged, with its
    // outer spaces and the ampersand.
    QTRY_COMPARE(seen.size(), 2);
    QCOMPARE(seen.first(), QStringLiteral(" Einstellungen & mehr "));

    // From here on a shown screen has nowhere to report to, so the count must stay at 2.
    ScreenTracking::setSink(nullptr);
    QWidget other;
    vnkScreen(&other, QString());
    other.show();
    QCoreApplication::processEvents();
    QCOMPARE(seen.size(), 2);
}

void TestKitWatchers::snapshotKeys()
{
    qApp->setApplicationVersion(QStringLiteral("1.2.3"));
    qApp->setProperty("buildNumber", QStringLiteral("42"));
    QGuiApplication::setDesktopFileName(QStringLiteral("dev.tolvar.Tolvar"));
    const Snapshot device = blockingWait(DefaultSnapshotProvider().deviceSnapshot());
    // The whole key list is compared, so an extra key fails the test just as a missing one does.
    QCOMPARE(device.keys(), (QStringList{QStringLiteral("model"), QStringLiteral("osVersion"), QStringLiteral("platform")}));
    QCOMPARE(device.value(QStringLiteral("platform")), QStringLiteral("linux"));
    QVERIFY(!device.value(QStringLiteral("model")).isEmpty());
    const Snapshot app = blockingWait(DefaultSnapshotProvider().appSnapshot());
    QCOMPARE(app.value(QStringLiteral("buildMode")), QStringLiteral("release"));
    QCOMPARE(app.value(QStringLiteral("bundleId")), QStringLiteral("dev.tolvar.Tolvar"));
    QCOMPARE(app.value(QStringLiteral("version")), QStringLiteral("1.2.3"));
    QCOMPARE(app.value(QStringLiteral("buildNumber")), QStringLiteral("42"));

    // An empty version, an empty desktop file name and a build number that is an integer instead
    // of a string each leave their key out, so only buildMode remains.
    qApp->setApplicationVersion(QString());
    qApp->setProperty("buildNumber", 42);
    QGuiApplication::setDesktopFileName(QString());
    const Snapshot bare = DefaultSnapshotProvider::app();
    QCOMPARE(bare.keys(), QStringList{QStringLiteral("buildMode")});

    StaticSnapshotProvider fixed({{QStringLiteral("a"), QStringLiteral("b")}}, {});
    QCOMPARE(blockingWait(fixed.deviceSnapshot()).value(QStringLiteral("a")), QStringLiteral("b"));
    QVERIFY(blockingWait(fixed.appSnapshot()).isEmpty());
}

void TestKitWatchers::screenshotOfAWindow()
{
    // With no window shown there is nothing to capture, and the result is empty rather than a
    // blank image.
    QVERIFY(!Screenshot::capturePNG().has_value());
    QWidget window;
    window.setFixedSize(400, 300);
    window.show();
    QCoreApplication::processEvents();
    const auto png = Screenshot::capturePNG();
    QVERIFY(png.has_value());
    const QImage image = QImage::fromData(*png, "PNG");
    const qreal ratio = window.devicePixelRatioF();
    // The image is measured in device pixels. At a ratio of 1.5, a window of 400 by 300 gives 600
    // by 450.
    QCOMPARE(image.size(), QSize(qRound(400 * ratio), qRound(300 * ratio)));
    // The window still exists after this, but a hidden one is not captured.
    window.hide();
    QCoreApplication::processEvents();
    QVERIFY(!Screenshot::capturePNG().has_value());
}

void TestKitWatchers::screenshotScalesWithThePixelRatio()
{
    // A child process with a pixel ratio of 2, through the probe.
    qputenv("QT_SCALE_FACTOR", "2");
    const QString out = m_home->path(QStringLiteral("shot.png"));
    // The child inherits the variable set above and Qt reads it at startup, so this process keeps
    // its own ratio.
    const auto shot = tolvar::testing::runProbeLive({QStringLiteral("kit"), QStringLiteral("screenshot"), out, QStringLiteral("--window"),
                                                     QStringLiteral("400"), QStringLiteral("300")});
    // Removed before the checks, because a failing check returns at once and would leave the
    // variable set for later children.
    qunsetenv("QT_SCALE_FACTOR");
    QCOMPARE(shot.exitCode, 0);
    // 400 by 300 at a ratio of 2 gives 800 by 600, and the saved file must agree with the printed
    // size.
    QCOMPARE(shot.out.trimmed(), QByteArray("{\"height\":600,\"width\":800}"));
    QCOMPARE(QImage(out).size(), QSize(800, 600));

    const QString none = m_home->path(QStringLiteral("none.png"));
    // Without the window option there is nothing to capture, so the probe fails and leaves no file
    // behind.
    const auto missing = tolvar::testing::runProbeLive({QStringLiteral("kit"), QStringLiteral("screenshot"), none});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY(!QFileInfo::exists(none));
}

QTEST_MAIN(TestKitWatchers)
#include "TestKitWatchers.moc"
