/*
 * Checks the store from outside: what it holds once constructed, which writes emit a change
 * signal, and the fixed German texts for tiers, scan modes and status lines. Before each test
 * init() saves a default config, so a new store starts without watched folders unless the test
 * saves its own config first. Signals are counted with spies attached after construction, which
 * keeps the initial load out of the counts. The temporary home lives for the whole run, so tests
 * that create repositories put the case number into the folder name.
 */
#include <QSignalSpy>
#include <QTest>

#include "Models/TolvarConfig.h"
#include "Services/Store/StoreTexts.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;

class TestTolvarStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once, whereas init() below runs again before each test and also before each data row of
    // statusTexts.
    void initTestCase();
    void init();
    void startsEmptyWithoutWatchFolders();
    void initialiserLoadsSettingsAndReadsRecords();
    void comparedWritesNotifyOnlyOnChange();
    void writesWithoutEqualityAlwaysNotify();
    void changesInPlaceAlwaysNotify();
    void enumTexts();
    void sharedInstanceIsCreatedOnce();
    void statusTexts_data();
    void statusTexts();

private:
    std::unique_ptr<TempHome> m_home;
    // Raised by init(), so a folder name such as ws3 is not used twice in the shared home.
    int m_case = 0;
};

void TestTolvarStore::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

void TestTolvarStore::init()
{
    // Overwrites whatever config the previous test saved, its watched folders included.
    TolvarConfig().save();
    ++m_case;
}

void TestTolvarStore::sharedInstanceIsCreatedOnce()
{
    // The shared store is created on first access and then stays for the rest of the process. This
    // test therefore has to be the first to touch it: an earlier shared() call would make
    // setSharedEnvironment refuse. The fixed clock makes it possible to tell that this environment
    // is in use.
    auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    QVERIFY(TolvarStore::setSharedEnvironment(StoreEnvironment::headless(clock)));
    TolvarStore &first = TolvarStore::shared();
    QCOMPARE(&TolvarStore::shared(), &first);
    // The environment handed in before the first access is the one in use;
    // later ones are refused.
    QCOMPARE(first.environment().clock->now(), clock->now());
    QVERIFY(!TolvarStore::setSharedEnvironment(StoreEnvironment::headless()));
}

void TestTolvarStore::startsEmptyWithoutWatchFolders()
{
    TolvarStore store(StoreEnvironment::headless());
    QVERIFY(store.discoveredProjects().isEmpty());
    QVERIFY(store.cachedFolders().isEmpty());
    QCOMPARE(store.statusMessage(), QStringLiteral("Bereit"));
    QCOMPARE(store.scanMode(), TolvarStore::ScanMode::Git);
    QVERIFY(!store.isScanning());
    // The task, the agent status and the current project are empty handles or optionals here,
    // which is different from holding an empty value.
    QVERIFY(!store.scanTask());
    QVERIFY(!store.agentStatus());
    QVERIFY(!store.currentScanProject());
    QVERIFY(store.isIdle());
}

void TestTolvarStore::initialiserLoadsSettingsAndReadsRecords()
{
    const QString root = m_home->path(QStringLiteral("ws%1").arg(m_case));
    // beta is created before alpha, yet alpha is expected first, so the list cannot simply follow
    // the order of creation.
    makeRepo(root + QStringLiteral("/beta"));
    const QString alpha = makeRepo(root + QStringLiteral("/alpha"));
    // The record has a score but no report, which makes alpha Triaged. beta gets no record, so its
    // entry is listed with no data.
    writeRecord(alpha, R"({"tolvar_version":1,"project_path":"/p","git":{"is_repo":true,"has_uncommitted_changes":false},
                           "scoring":{"overall_gem_score":70}})");
    TolvarConfig config;
    config.watchedFolders = {WatchFolder::create(root)};
    config.maxNotificationsPerDay = 4;
    config.save();

    TolvarStore store(StoreEnvironment::headless());
    // Compares all of the config, so the watched folder has to come back from disk equal to the
    // one saved.
    QCOMPARE(store.config(), config);
    QCOMPARE(namesOf(store.cachedFolders()), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    QCOMPARE(store.cachedFolders().at(0).tier(), TolvarStore::Tier::Triaged);
    QVERIFY(!store.cachedFolders().at(1).data);
    QCOMPARE(store.discoveredProjects().size(), 2);
}

void TestTolvarStore::comparedWritesNotifyOnlyOnChange()
{
    TolvarStore store(StoreEnvironment::headless());

    QSignalSpy status(&store, &TolvarStore::statusMessageChanged);
    // "Bereit" is already the initial text, so this write is silent. Of the two equal writes that
    // follow, the first changes the text and the second does not, which leaves one signal.
    store.setStatusMessage(QStringLiteral("Bereit"));
    QCOMPARE(status.count(), 0);
    store.setStatusMessage(QStringLiteral("Scan abgebrochen"));
    store.setStatusMessage(QStringLiteral("Scan abgebrochen"));
    QCOMPARE(status.count(), 1);

    QSignalSpy current(&store, &TolvarStore::currentScanProjectChanged);
    store.setCurrentScanProject(std::nullopt);
    QCOMPARE(current.count(), 0);
    store.setCurrentScanProject(QString());
    QCOMPARE(current.count(), 1); // an empty name is not a missing one

    QSignalSpy scanning(&store, &TolvarStore::isScanningChanged);
    QSignalSpy total(&store, &TolvarStore::scanTotalChanged);
    QSignalSpy mode(&store, &TolvarStore::scanModeChanged);
    // All three repeat the initial values, so the sum of the three counts has to stay 0.
    store.setIsScanning(false);
    store.setScanTotal(0);
    store.setScanMode(TolvarStore::ScanMode::Git);
    QCOMPARE(scanning.count() + total.count() + mode.count(), 0);
    store.setIsScanning(true);
    store.setScanTotal(3);
    store.setScanMode(TolvarStore::ScanMode::Ai);
    QCOMPARE(scanning.count(), 1);
    QCOMPARE(total.count(), 1);
    QCOMPARE(mode.count(), 1);

    // Sets compare without regard to order.
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    QSignalSpy selection(&store, &TolvarStore::selectedProjectIdsChanged);
    // The first write changes the empty selection; the second holds the same two ids in another
    // order and stays silent.
    store.setSelectedProjectIds({a, b});
    store.setSelectedProjectIds({b, a});
    QCOMPARE(selection.count(), 1);

    // Task handles compare by identity.
    QSignalSpy task(&store, &TolvarStore::scanTaskChanged);
    const auto job = Async::Job::make();
    store.setScanTask(job);
    store.setScanTask(job);
    QCOMPARE(task.count(), 1);
    // A second job in the same state is still another job, so it counts as a change.
    store.setScanTask(Async::Job::make());
    QCOMPARE(task.count(), 2);

    // Settings compare field by field.
    QSignalSpy config(&store, &TolvarStore::configChanged);
    TolvarConfig same = store.config();
    store.setConfig(same);
    QCOMPARE(config.count(), 0);
    // Changing one field of the copy is enough to make the whole config unequal.
    same.scanIntervalHours = 12;
    store.setConfig(same);
    QCOMPARE(config.count(), 1);
    QCOMPARE(store.config().scanIntervalHours, 12);
}

void TestTolvarStore::writesWithoutEqualityAlwaysNotify()
{
    const QString root = m_home->path(QStringLiteral("ws%1").arg(m_case));
    makeRepo(root + QStringLiteral("/one"));
    watch({root});
    TolvarStore store(StoreEnvironment::headless());

    // Both spies are attached after the constructor has filled the lists. Two full refreshes give
    // 2 signals for the cached folders and the single refresh brings them to 3, although nothing
    // on disk has changed.
    QSignalSpy cached(&store, &TolvarStore::cachedFoldersChanged);
    QSignalSpy discovered(&store, &TolvarStore::discoveredProjectsChanged);
    store.refreshCache();
    store.refreshCache();
    QCOMPARE(cached.count(), 2);
    store.refreshOne(store.discoveredProjects().first());
    QCOMPARE(cached.count(), 3);
    // The discovered list has an equality: an identical rediscovery is silent.
    store.rediscoverProjects();
    QCOMPARE(discovered.count(), 0);

    QSignalSpy agents(&store, &TolvarStore::agentStatusChanged);
    // Even empty over empty is announced, because this value is not compared before it is written.
    store.setAgentStatus(std::nullopt);
    store.setAgentStatus(std::nullopt);
    QCOMPARE(agents.count(), 2);
}

void TestTolvarStore::changesInPlaceAlwaysNotify()
{
    TolvarStore store(StoreEnvironment::headless());
    const QUuid id = QUuid::createUuid();

    QSignalSpy selection(&store, &TolvarStore::selectedProjectIdsChanged);
    // Adds the id if it is absent and takes it out if it is there, so two calls end where they
    // began and still give two signals.
    store.toggleSelection(id);
    QVERIFY(store.selectedProjectIds().contains(id));
    store.toggleSelection(id);
    QVERIFY(store.selectedProjectIds().isEmpty());
    QCOMPARE(selection.count(), 2);

    QSignalSpy config(&store, &TolvarStore::configChanged);
    // updateConfig hands out the config to be changed in place and announces it without comparing.
    // setConfig with an equal value would have stayed silent.
    store.updateConfig([](TolvarConfig &c) { c.isEnabled = true; }); // already true
    QCOMPARE(config.count(), 1);
}

void TestTolvarStore::enumTexts()
{
    using Tier = TolvarStore::Tier;
    QCOMPARE(TolvarStore::tierText(Tier::Discovered), QStringLiteral("Entdeckt"));
    QCOMPARE(TolvarStore::tierText(Tier::Triaged), QStringLiteral("Bewertet"));
    QCOMPARE(TolvarStore::tierText(Tier::Deep), QStringLiteral("Tief"));
    QCOMPARE(TolvarStore::tierFromText(QStringLiteral("Tief")), std::optional<Tier>(Tier::Deep));
    // The lookup is exact: a text in another case gives an empty optional, not a default tier.
    QCOMPARE(TolvarStore::tierFromText(QStringLiteral("tief")), std::optional<Tier>());
    QCOMPARE(TolvarStore::scanModeText(TolvarStore::ScanMode::Ai), QStringLiteral("ai"));
    QCOMPARE(TolvarStore::scanModeFromText(QStringLiteral("git")),
             std::optional<TolvarStore::ScanMode>(TolvarStore::ScanMode::Git));
    QCOMPARE(TolvarStore::scanModeFromText(QStringLiteral("Git")), std::optional<TolvarStore::ScanMode>());
}

void TestTolvarStore::statusTexts_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("ready")        << StoreTexts::ready()                  << QStringLiteral("Bereit");
    QTest::newRow("cancelled")    << StoreTexts::scanCancelled()          << QStringLiteral("Scan abgebrochen");
    // The rows pin the wording including symbols and dots, since these lines are shown to the user
    // as they are.
    QTest::newRow("git start")    << StoreTexts::gitScanStarted(12)       << QStringLiteral("🔍 Git: 12 lokale Projekte (GitHub-Repos werden nicht gescannt)...");
    QTest::newRow("git progress") << StoreTexts::gitScanProgress(3, 12)   << QStringLiteral("🔍 Git: 3/12 lokal");
    QTest::newRow("git done")     << StoreTexts::gitScanFinished(11, 12)  << QStringLiteral("✅ Git: 11/12");
    QTest::newRow("failed short") << StoreTexts::projectFailed(QStringLiteral("app"), QStringLiteral("kaputt"))
                                  << QStringLiteral("⚠️ app: kaputt");
    // The reason is cut after 40 characters. This one has 42, so "denied" loses its last two
    // letters; the project name and the symbol are not part of the count.
    QTest::newRow("failed cut")   << StoreTexts::projectFailed(QStringLiteral("app"), QStringLiteral("Failed to write .tolvar: Permission denied"))
                                  << QStringLiteral("⚠️ app: Failed to write .tolvar: Permission deni");
    // Each ü takes two bytes in UTF-8. From 45 of them 40 have to remain, whereas a cut at 40
    // bytes would leave 20.
    QTest::newRow("cut counts characters") << StoreTexts::projectFailed(QStringLiteral("x"), QString(45, QChar(0x00FC)))
                                  << QStringLiteral("⚠️ x: ") + QString(40, QChar(0x00FC));
    // clang-format on
}

void TestTolvarStore::statusTexts()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

// Runs without a display, as the store needs just a QCoreApplication here.
QTEST_GUILESS_MAIN(TestTolvarStore)
#include "TestTolvarStore.moc"
