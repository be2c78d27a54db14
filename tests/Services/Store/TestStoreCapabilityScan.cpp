/*
 * Runs capability scans of a store over temporary repositories and compares what it announces,
 * what it writes to the projects' records and what its scan state holds afterwards. storeOn saves
 * the settings and then builds the store; a test starts a scan and waits for the idle store before
 * it reads results. Answers come from one of two sources: a jcode shell script that returns an
 * empty text, or a FakeProvider handed to the store when a test needs contents, delays or
 * failures. The tests share one temporary home, and a case number gives each its own workspace.
 */
#include <QSignalSpy>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "FakeProvider.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Scanning/ProjectScanner.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;

class TestStoreCapabilityScan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void allStaleWithJcode();
    void someFreshKeepsStoredCapabilities();
    void nothingToScan();
    void noProvider();
    void fourInFlightAndFailures();
    void cancelStopsNewStarts();

private:
    // m_case is raised before each test, so the first one works in ws1 and the next in ws2;
    // records left by one test cannot make another's projects look fresh.
    QString root() const { return m_home->path(QStringLiteral("ws%1").arg(m_case)); }
    QString folder(const QString &name) const { return root() + QLatin1Char('/') + name; }
    std::unique_ptr<TolvarStore> storeOn(const QStringList &names, const QString &provider = QStringLiteral("jcode"));
    // Polling keeps the event loop turning, which the asynchronous scan needs to advance. The 60
    // seconds are a ceiling; the wait ends as soon as the store is idle.
    static void waitIdle(TolvarStore &store) { QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 60000); }
    // Reads the record file itself and not the store's cache, so it proves what was persisted.
    // Without a record it yields nullopt, which the tests use to show that nothing was written.
    std::optional<TolvarData> recordOf(const QString &name) const
    {
        return ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(folder(name)));
    }
    // The cast is to a reference, so an environment with other hooks throws std::bad_cast here
    // instead of yielding a null pointer.
    static RecordingScanProgressHooks &window(TolvarStore &store)
    {
        return dynamic_cast<RecordingScanProgressHooks &>(*store.environment().scanProgress);
    }
    // Runs `scan` on a fake provider that names one capability per project.
    void scanWithCapabilities(TolvarStore &store, const QStringList &names);
    QString logSince(qint64 mark) const;

    std::unique_ptr<TempHome> m_home;
    int m_case = 0;
};

namespace {

// Stands in for jcode: every run (only the warm-up is expected) is noted.
const QByteArray kFakeJcode = R"sh(#!/bin/sh
printf 'run\n' >> "$FAKE_JCODE_DIR/runs"
printf '{"text":""}'
)sh";

// The result depends on the folder name alone, so a test can compute it again for a comparison: a
// folder ending in "/a" gives "Fähigkeit a".
QList<Capability> oneCapability(const QString &path)
{
    return {Capability{QStringLiteral("Fähigkeit ") + QFileInfo(path).fileName(), QStringLiteral("So gelöst."),
                       {QStringLiteral("tag")}}};
}

} // namespace

void TestStoreCapabilityScan::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    // Child processes inherit this variable; the script needs it to find the place for its runs
    // file.
    qputenv("FAKE_JCODE_DIR", m_home->root().toUtf8());
}

void TestStoreCapabilityScan::init()
{
    ++m_case;
    // Written again for each test because noProvider deletes the script.
    m_home->writeScript(QStringLiteral("jcode"), kFakeJcode);
}

std::unique_ptr<TolvarStore> TestStoreCapabilityScan::storeOn(const QStringList &names, const QString &provider)
{
    QDir().mkpath(root());
    for (const QString &name : names) {
        // someFreshKeepsStoredCapabilities calls this twice on the same folders. Existing
        // repositories are left alone, so that the second store meets the records of the first.
        if (!QFileInfo::exists(folder(name)))
            makeRepo(folder(name));
    }
    TolvarConfig config;
    config.aiProvider = provider;
    config.jcodeModel = QStringLiteral("fastmodel");
    config.watchedFolders.append(WatchFolder::create(root()));
    config.save();
    return std::make_unique<TolvarStore>(StoreEnvironment::headless());
}

void TestStoreCapabilityScan::scanWithCapabilities(TolvarStore &store, const QStringList &names)
{
    auto provider = std::make_shared<FakeProvider>();
    // The list is copied into the callback, so it does not depend on the argument after this
    // method returns. A project not listed answers with an empty list.
    provider->capabilitiesOf = [names](const QString &path) {
        return names.contains(QFileInfo(path).fileName()) ? oneCapability(path) : QList<Capability>();
    };
    store.adoptProvider(provider);
    store.capabilityScan(true);
    waitIdle(store);
}

QString TestStoreCapabilityScan::logSince(qint64 mark) const
{
    // Lines still waiting in the logger must reach the file before it is read. mark is a byte
    // offset, taken earlier from the file's size.
    TolvarLogger::flush();
    QFile f(TolvarLogger::filePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    f.seek(mark);
    return QString::fromUtf8(f.readAll());
}

void TestStoreCapabilityScan::allStaleWithJcode()
{
    auto store = storeOn({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    StatusRecorder status(*store);
    QSignalSpy rebuilt(store.get(), &TolvarStore::capabilityIndexChanged);
    store->capabilityScan(false);
    QVERIFY(store->scanTask());
    waitIdle(*store);

    QCOMPARE(status.lines(), (QStringList{QStringLiteral("Jcode bereit ✅"), QStringLiteral("🧠 Wissen-Scan: 0/3…"),
                                          QStringLiteral("🧠 Wissen-Scan: 1/3"), QStringLiteral("🧠 Wissen-Scan: 2/3"),
                                          QStringLiteral("🧠 Wissen-Scan: 3/3"),
                                          QStringLiteral("✅ Wissen-Scan fertig: 3/3")}));
    QCOMPARE(window(*store).shows(), 1);
    QVERIFY(!window(*store).isOpen());
    QVERIFY(!store->isScanning());
    QCOMPARE(store->scanTotal(), 0);
    QCOMPARE(store->currentScanProject(), std::nullopt);
    QCOMPARE(store->scanMode(), TolvarStore::ScanMode::Ai);
    // One rebuild for the whole pass, not one per project.
    QCOMPARE(rebuilt.size(), 1);
    // Every project stamped; the bridge answers without running the agent.
    for (const char *name : {"a", "b", "c"}) {
        const auto record = recordOf(QString::fromLatin1(name));
        QVERIFY(record && record->scan && record->scan->capability);
    }
    QFile runs(m_home->root() + QStringLiteral("/runs"));
    QVERIFY(runs.open(QIODevice::ReadOnly));
    // Each run appends one line. The file lives in the shared home and init does not clear it, so
    // the count of 1 also depends on this test being the first to use the script.
    QCOMPARE(runs.readAll().count('\n'), 1); // the warm-up only
}

void TestStoreCapabilityScan::someFreshKeepsStoredCapabilities()
{
    const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    auto store = storeOn(names);
    // a and b get capabilities and their stamp; c answers nothing.
    scanWithCapabilities(*store, {QStringLiteral("a"), QStringLiteral("b")});
    QCOMPARE(recordOf(QStringLiteral("a"))->report->capabilities, oneCapability(folder(QStringLiteral("a"))));
    QCOMPARE(store->capabilityIndex().size(), 2);

    // Fresh: a and b. c has no capabilities, so it never counts as fresh.
    auto again = storeOn(names);
    StatusRecorder status(*again);
    again->capabilityScan(false);
    waitIdle(*again);
    // Three projects less two fresh ones leave one, and the counter then runs over that remainder:
    // 1/1, not 3/3.
    QCOMPARE(status.lines(), (QStringList{QStringLiteral("Jcode bereit ✅"),
                                          QStringLiteral("🧠 2/3 aktuell · scanne 1…"),
                                          QStringLiteral("🧠 Wissen-Scan: 1/1"),
                                          QStringLiteral("✅ Wissen-Scan fertig: 1/1")}));

    // Forced with the empty answers of jcode: everything scanned, stamps
    // renewed, the stored capabilities untouched.
    const auto stampBefore = recordOf(QStringLiteral("a"))->scan->capability;
    StatusRecorder forced(*again);
    again->capabilityScan(true);
    waitIdle(*again);
    // This recorder starts with the forced pass. Its first line is the counter and not the jcode
    // greeting, because the store already has its provider.
    QCOMPARE(forced.lines().first(), QStringLiteral("🧠 Wissen-Scan: 0/3…"));
    QCOMPARE(forced.lines().last(), QStringLiteral("✅ Wissen-Scan fertig: 3/3"));
    QCOMPARE(recordOf(QStringLiteral("a"))->report->capabilities, oneCapability(folder(QStringLiteral("a"))));
    QVERIFY(recordOf(QStringLiteral("a"))->scan->capability);
    QVERIFY(stampBefore);
    QCOMPARE(again->capabilityIndex().size(), 2);
}

void TestStoreCapabilityScan::nothingToScan()
{
    auto store = storeOn({});
    StatusRecorder status(*store);
    QSignalSpy rebuilt(store.get(), &TolvarStore::capabilityIndexChanged);
    store->capabilityScan(false);
    waitIdle(*store);
    QCOMPARE(status.lines(),
             (QStringList{QStringLiteral("Jcode bereit ✅"), QStringLiteral("✅ Wissen aktuell — nichts zu scannen")}));
    QCOMPARE(window(*store).shows(), 0);
    // Even with no project to scan the index is rebuilt once, while the progress window stays
    // shut.
    QCOMPARE(rebuilt.size(), 1);
    QVERIFY(!store->isScanning());
}

void TestStoreCapabilityScan::noProvider()
{
    // Removed before the store is built, so the set-up cannot find the tool. The forced scan rules
    // out freshness as the reason for the missing record.
    QFile::remove(m_home->bin() + QStringLiteral("/jcode"));
    auto store = storeOn({QStringLiteral("a")});
    StatusRecorder status(*store);
    store->capabilityScan(true);
    waitIdle(*store);
    QCOMPARE(status.lines(),
             (QStringList{QStringLiteral("⚠️ Jcode nicht gefunden"), QStringLiteral("⚠️ Kein AI-Provider")}));
    QVERIFY(!store->isScanning());
    QCOMPARE(window(*store).shows(), 0);
    QVERIFY(!recordOf(QStringLiteral("a")));
}

void TestStoreCapabilityScan::fourInFlightAndFailures()
{
    QStringList names;
    for (int i = 1; i <= 6; ++i)
        names.append(QStringLiteral("p%1").arg(i));
    auto store = storeOn(names);
    auto provider = std::make_shared<FakeProvider>();
    // The delay makes the calls overlap, so that the peak can show the limit of four.
    provider->delayMs = 150;
    provider->capabilitiesOf = [](const QString &path) -> QList<Capability> {
        if (path.endsWith(QLatin1String("/p2")))
            throw FakeProviderError(QStringLiteral("Agent weg"));
        return oneCapability(path);
    };
    store->adoptProvider(provider);
    QList<int> completed;
    // A reset to 0 is left out, so the list holds the counting steps alone.
    connect(store.get(), &TolvarStore::scanCompletedChanged, this, [&]() {
        if (store->scanCompleted() > 0)
            completed.append(store->scanCompleted());
    });
    TolvarLogger::flush();
    const qint64 mark = QFileInfo(TolvarLogger::filePath()).size();

    store->capabilityScan(true);
    store->capabilityScan(true); // ignored while the first runs
    waitIdle(*store);

    QCOMPARE(provider->peakInFlight, 4);
    QCOMPARE(provider->capabilityPaths.size(), 6);
    // The fast model; every project counted, the failed one too.
    QCOMPARE(provider->models, QStringList(6, QStringLiteral("fastmodel")));
    QCOMPARE(completed, (QList<int>{1, 2, 3, 4, 5, 6}));
    QCOMPARE(store->statusMessage(), QStringLiteral("✅ Wissen-Scan fertig: 6/6"));
    QVERIFY(logSince(mark).contains(QStringLiteral("ERROR capability scan p2: Agent weg")));
    QVERIFY(!recordOf(QStringLiteral("p2")));
    QCOMPARE(recordOf(QStringLiteral("p5"))->report->capabilities, oneCapability(folder(QStringLiteral("p5"))));
    QVERIFY(recordOf(QStringLiteral("p5"))->scan->capability);
    QCOMPARE(store->capabilityIndex().size(), 5);
}

void TestStoreCapabilityScan::cancelStopsNewStarts()
{
    QStringList names;
    for (int i = 1; i <= 6; ++i)
        names.append(QStringLiteral("p%1").arg(i));
    auto store = storeOn(names);
    auto provider = std::make_shared<FakeProvider>();
    provider->delayMs = 400;
    provider->capabilitiesOf = oneCapability;
    store->adoptProvider(provider);

    store->capabilityScan(true);
    // The cancel must fall while four calls are running; at 400 ms each they leave room for it
    // after this poll.
    QTRY_COMPARE_WITH_TIMEOUT(provider->inFlight, 4, 10000);
    store->cancelScan();
    QVERIFY(!store->isScanning());
    waitIdle(*store);
    // The four in flight finished and were written; no fifth started.
    QCOMPARE(provider->capabilityPaths.size(), 4);
    // The total stays at the planned six, so the line shows that two projects were left out.
    QCOMPARE(store->statusMessage(), QStringLiteral("✅ Wissen-Scan fertig: 4/6"));
    QVERIFY(!window(*store).isOpen());
    QCOMPARE(store->capabilityIndex().size(), 4);

    // A scan started while the cancelled one still waits takes over the
    // scan state; the old one only finishes its writes.
    provider->capabilityPaths.clear();
    store->capabilityScan(true);
    QTRY_COMPARE_WITH_TIMEOUT(provider->inFlight, 4, 10000);
    const auto firstJob = store->scanTask();
    store->cancelScan();
    StatusRecorder status(*store);
    store->capabilityScan(true);
    QVERIFY(store->scanTask() != firstJob);
    waitIdle(*store);
    // Just one closing line appears: the cancelled job adds none of its own.
    QCOMPARE(status.lines().filter(QStringLiteral("fertig")), QStringList{QStringLiteral("✅ Wissen-Scan fertig: 6/6")});
    QVERIFY(!store->isScanning());
    QCOMPARE(store->scanTotal(), 0);
    QVERIFY(!window(*store).isOpen());
}

QTEST_GUILESS_MAIN(TestStoreCapabilityScan)
#include "TestStoreCapabilityScan.moc"
