/*
 * Qt Test cases that check a panel host against a headless store: the mood it derives from stored
 * projects, the window it opens without a tray, the tray icon at several sizes and the
 * placeholder's texts. One temporary home is made up front, and each case then gets its own folder
 * in it and a freshly saved default config. The cases build their own store and host, apart from
 * the last, which runs the probe program and measures the picture it writes.
 */
#include <QTest>

#include <QDir>
#include <QLabel>
#include <QPushButton>

#include "ProbeRunner.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"
#include "Views/Shell/PanelHost.h"

using namespace tolvar;
using namespace tolvar::testing;

// Where the panel lives and what it shows until the real panel arrives.
class TestPanelHost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void moodFollowsTheStore();
    void fallbackWindowWithoutTray();
    void trayIconAtTheTraysSize_data();
    void trayIconAtTheTraysSize();
    void placeholderShowsStatusAndQuit();
    void probeShot();

private:
    // Valid only once initTestCase() has created m_home. The path follows m_case, so the first
    // case works in "case1", the second in "case2".
    QString root() const { return m_home->path(QStringLiteral("case%1").arg(m_case)); }
    void scored(const QString &name, int gem, int progress) const;
    std::unique_ptr<TempHome> m_home;
    int m_case = 0;
};

void TestPanelHost::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

void TestPanelHost::init()
{
    // Qt Test calls init() before each data row too, so the four icon rows use up four numbers.
    // Counting first gives root() a new folder before it is created.
    ++m_case;
    QDir().mkpath(root());
    TolvarConfig().save();
}

// Writes a record for a new repo under root(). Both projects of the mood test share the clean tree
// and the 40 stale days, so only gem and progress tell 20/0 from 85/60.
void TestPanelHost::scored(const QString &name, int gem, int progress) const
{
    const QString repo = makeRepo(root() + QLatin1Char('/') + name);
    writeRecord(repo, QStringLiteral(R"({"tolvar_version":1,"project_path":"%1","scoring":{"overall_gem_score":%2,)"
                                     R"("progress":%3},"git":{"is_repo":true,"has_uncommitted_changes":false,)"
                                     R"("stale_days":40}})")
                          .arg(repo)
                          .arg(gem)
                          .arg(progress)
                          .toUtf8());
}

void TestPanelHost::moodFollowsTheStore()
{
    // No watch folder: asleep.
    TolvarStore store(StoreEnvironment::headless());
    PanelHost host(store);
    QCOMPARE(host.currentMood(), MascotMood(MascotMood::Sleeping));

    // A project that is no comeback candidate: waving.
    scored(QStringLiteral("weak"), 20, 0);
    watch({root()});
    // The store was built before the folder was watched, so it has to be handed the reloaded
    // config before it looks for projects.
    store.setConfig(TolvarConfig::load());
    store.rediscoverProjects();
    store.refreshCache();
    QCOMPARE(host.currentMood(), MascotMood(MascotMood::Waving));

    // A candidate appears without anyone asking: the idea.
    scored(QStringLiteral("strong"), 85, 60);
    store.rediscoverProjects();
    store.refreshCache();
    QCOMPARE(host.currentMood(), MascotMood(MascotMood::Idea));
}

void TestPanelHost::fallbackWindowWithoutTray()
{
    TolvarStore store(StoreEnvironment::headless());
    PanelHost host(store);
    // Tray use is passed in as an argument, so both branches can be tested whether or not the
    // desktop has a tray.
    host.start(false);
    QVERIFY(!host.usesTray());
    QWidget &panel = host.panel();
    QVERIFY(panel.isVisible());
    QCOMPARE(panel.windowType(), Qt::Window);
    QCOMPARE(panel.windowTitle(), QStringLiteral("Strobian"));
    QCOMPARE(panel.size(), QSize(PanelHost::kWidth, PanelHost::kHeight));
    // One panel over the one store, however often it is asked for.
    QCOMPARE(&host.panel(), &panel);
}

void TestPanelHost::trayIconAtTheTraysSize_data()
{
    QTest::addColumn<int>("side");
    QTest::newRow("16") << 16;
    QTest::newRow("22") << 22;
    QTest::newRow("48") << 48;
    QTest::newRow("128") << 128;
}

// Whatever size the tray asks for, the mascot is drawn for it: the picture
// fills that height, it is no smaller bitmap handed back as it is.
void TestPanelHost::trayIconAtTheTraysSize()
{
    QFETCH(int, side);
    TolvarStore store(StoreEnvironment::headless());
    PanelHost host(store);
    host.start(true);
    QVERIFY(host.usesTray());
    const QPixmap drawn = host.trayIcon().pixmap(QSize(side, side));
    // QIcon may return a pixmap smaller than requested, so a size mismatch already fails here.
    QCOMPARE(drawn.size(), QSize(side, side));
    const QImage picture = drawn.toImage();
    // Start values for an empty range: a fully transparent picture leaves bottom - top + 1 at
    // -side, which fails the height check below.
    int top = side, bottom = -1;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (qAlpha(picture.pixel(x, y)) > 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // The picture keeps a little air of its own above and below.
    QVERIFY2(bottom - top + 1 >= side * 0.85, qPrintable(QStringLiteral("%1..%2").arg(top).arg(bottom)));
}

void TestPanelHost::placeholderShowsStatusAndQuit()
{
    TolvarStore store(StoreEnvironment::headless());
    PanelPlaceholder placeholder(store);
    const auto texts = [&placeholder]() {
        QStringList out;
        for (const QLabel *label : placeholder.findChildren<QLabel *>()) {
            // The placeholder is never shown, so isVisible() would be false for every label.
            // isVisibleTo() asks whether the label would appear if its parent did.
            if (label->isVisibleTo(&placeholder))
                out << label->text();
        }
        return out;
    };
    QVERIFY(texts().contains(QStringLiteral("Strobian")));
    QVERIFY(texts().contains(QStringLiteral("Dein kleiner Kobold")));
    QVERIFY(texts().contains(QStringLiteral("Bereit")));

    store.setStatusMessage(QStringLiteral("🔍 Git-Scan: 1/3"));
    // The lambda collects the labels anew on each retry, so an update that arrives through the
    // event loop is still seen.
    QTRY_VERIFY(texts().contains(QStringLiteral("🔍 Git-Scan: 1/3")));
    store.setStatusMessage(QString());
    QTRY_VERIFY(!texts().contains(QStringLiteral("🔍 Git-Scan: 1/3")));

    const auto buttons = placeholder.findChildren<QPushButton *>();
    // A failed QCOMPARE leaves the test function, so first() is not reached on an empty list.
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->text(), QStringLiteral("Strobian beenden"));
}

void TestPanelHost::probeShot()
{
    QDir().mkpath(QStringLiteral("artifacts"));
    const QString out = QDir::current().absoluteFilePath(QStringLiteral("artifacts/panel-host.png"));
    const ProbeOutput run = runProbe({QStringLiteral("ui"), QStringLiteral("shot"), QStringLiteral("panel-host"), out});
    QCOMPARE(run.exitCode, 0);
    QImage picture(out);
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size() / picture.devicePixelRatio(), QSize(PanelHost::kWidth, PanelHost::kHeight));
}

QTEST_MAIN(TestPanelHost)
#include "TestPanelHost.moc"
