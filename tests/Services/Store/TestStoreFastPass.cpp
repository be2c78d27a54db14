/*
 * Runs a TolvarStore through its fast AI pass against git repositories in a temporary home, with a
 * shell script standing in for the agent. A typical test creates repositories, saves settings and
 * builds the store, in that order, then puts canned answers into the agent folder, starts a scan
 * and turns the event loop until the store is idle. It then compares three traces of the pass: the
 * status lines, the records on disk next to the store's cache, and the log files the script left
 * behind. The script finds its answers by project folder name, so the names a test picks tie
 * repository, answer and log together.
 */
#include <QSignalSpy>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include "FakeProvider.h"
#include "Models/Json.h"
#include "ProbeRunner.h"
#include "Services/Agents/ACPBridge.h"
#include "Services/Agents/JcodeBridge.h"
#include "Services/Agents/KimiBridge.h"
#include "Services/Scanning/ProjectScanner.h"
#include "Services/Store/StoreTexts.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace tolvar;
using namespace tolvar::testing;

namespace {
// The fake agent scripts; defined after the test class.
QByteArray fakeJcode();
QByteArray fakeKimi();
} // namespace

// Qt Test calls init before each test function and each data row, so a row starts with a new
// clock, a new tracker and an empty agent folder. The temporary home is the one thing shared by
// the whole run, which is why leftovers in it have to be removed or sidestepped.
class TestStoreFastPass : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void texts_data();
    void texts();
    void modelAndLabelFollowTheSettings_data();
    void modelAndLabelFollowTheSettings();
    void scoresStaleProjectsAndStoresCards();
    void freshProjectsAreSkippedUnlessForced();
    void passDateIsOnDiskBeforeTheEndAndLaterSettingsWin();
    void failedScoringStoresNothing_data();
    void failedScoringStoresNothing();
    void failedWriteCountsAsFailed();
    void analysesRunInTheFolderTheProjectIsIn();
    void scoresSixAtOnceAndCapsGemReminders();
    void answersArrivingTogetherComeBackOneTurnAtATime();
    void cancelStopsFurtherScorings();
    void providerIsRebuiltWhenTheWordChanges();
    void missingToolLeavesNoProvider();
    void protocolBridgeIsProbed();
    void gitScanIsFollowedByTriage();
    void probeVerbs();

private:
    // The number changes with each init, ws1 for the first case and ws2 for the next, so a watch
    // folder never picks up repositories made by an earlier case.
    QString root() const { return m_home->path(QStringLiteral("ws%1").arg(m_case)); }
    // One fixed path for all cases, because the script learns it from an environment variable that
    // is set only once.
    QString agentDir() const { return m_home->path(QStringLiteral("agent")); }
    // Repositories of these names under one watch folder, settings naming
    // jcode, and a store on them with the manual clock.
    std::unique_ptr<TolvarStore> storeOn(const QStringList &names, int maxNotifications = 2);
    void answer(const QString &name, const QByteArray &stdoutText, int status = 0) const;
    void answerCard(const QString &name, const QJsonObject &card) const;
    QStringList agentLines(const QString &file) const;
    // Turns the event loop while it polls, which the scan needs to get on. A timeout is recorded
    // as a failure but returns from this helper only, so the calling test still goes on to its
    // next line.
    static void waitIdle(TolvarStore &store) { QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 60000); }
    // The cast is unchecked: it holds only as long as the environment the store was built with
    // supplies the recording type. The same goes for the notification backend below.
    static RecordingScanProgressHooks &window(TolvarStore &store)
    {
        return static_cast<RecordingScanProgressHooks &>(*store.environment().scanProgress);
    }
    static const QList<LocalNotification> &posted(TolvarStore &store)
    {
        return static_cast<RecordingNotificationBackend &>(store.notificationManager()).posted();
    }
    // Reads the file in the project folder and not the store's cache, so a test can tell what was
    // stored from what is merely held in memory.
    static std::optional<TolvarData> recordOf(const QString &folder)
    {
        return ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(folder));
    }

    std::unique_ptr<TempHome> m_home;
    // Shared with the store, so a test can move the time while the store is alive.
    std::shared_ptr<ManualClock> m_clock;
    // Handed over by storeOn only; a store built directly on the headless environment does not
    // report here.
    std::shared_ptr<RecordingErrorTracker> m_tracker;
    int m_case = 0;
};

void TestStoreFastPass::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    // Written once and left in place for the whole run, unlike the kimi script, which single tests
    // add and init takes away.
    m_home->writeScript(QStringLiteral("jcode"), fakeJcode());
    // Has to be set before the first agent starts, since a child process gets its copy of the
    // environment at launch.
    qputenv("FAKE_AGENT_DIR", agentDir().toUtf8());
}

void TestStoreFastPass::init()
{
    // Counted up before anything asks for root(), so the whole case sees the same number.
    ++m_case;
    // The script appends to its logs and obeys files such as sleep and status.NAME. Left in place,
    // old lines would be counted in the next case and an old sleep file would slow it down.
    QDir(agentDir()).removeRecursively();
    QDir().mkpath(agentDir());
    // A kimi script from an earlier case would let the test for a missing tool find one.
    QFile::remove(m_home->bin() + QStringLiteral("/kimi"));
    // Saving a new document drops the watch folders, models and scan date of the case before.
    // Tests that build a store without storeOn start from exactly these settings.
    TolvarConfig config;
    config.aiProvider = QStringLiteral("jcode");
    config.save();
    // Time stands still at 09:30 UTC unless a test moves it, so saved dates can be compared for
    // equality instead of within a tolerance.
    m_clock = std::make_shared<ManualClock>(QDateTime(QDate(2025, 3, 14), QTime(9, 30), Qt::UTC));
    m_tracker = std::make_shared<RecordingErrorTracker>();
}

// The order matters: the constructor already discovers projects, so both the repositories and the
// saved watch folder have to exist before the store does.
std::unique_ptr<TolvarStore> TestStoreFastPass::storeOn(const QStringList &names, int maxNotifications)
{
    for (const QString &name : names)
        makeRepo(root() + QLatin1Char('/') + name);
    TolvarConfig config;
    config.aiProvider = QStringLiteral("jcode");
    // This name reaches the script as its third argument and turns up in the calls log, where
    // tests check which model was used.
    config.jcodeModel = QStringLiteral("deepseek-v4-flash");
    config.maxNotificationsPerDay = maxNotifications;
    config.watchedFolders.append(WatchFolder::create(root()));
    config.save();
    StoreEnvironment env = StoreEnvironment::headless(m_clock);
    env.errorTracker = m_tracker;
    auto store = std::make_unique<TolvarStore>(env);
    // A QCOMPARE would need a plain return, which a function with a result does not allow.
    // Stopping the run here also keeps a wrong setup from showing up as a puzzling failure later.
    if (store->discoveredProjects().size() != names.size())
        qFatal("expected %d projects", int(names.size()));
    return store;
}

// The mere existence of answer.NAME makes the script treat a run as a scoring and log it. A status
// file is written only for a non-zero exit code, because the script exits with 0 when it finds
// none.
void TestStoreFastPass::answer(const QString &name, const QByteArray &stdoutText, int status) const
{
    writeText(agentDir() + QStringLiteral("/answer.") + name, stdoutText);
    if (status != 0)
        writeText(agentDir() + QStringLiteral("/status.") + name, QByteArray::number(status));
}

// The card is encoded twice, since the agent's envelope carries it as a string: a score of 51
// becomes {"text":"{\"overall_gem_score\":51}"} and not a nested object.
void TestStoreFastPass::answerCard(const QString &name, const QJsonObject &card) const
{
    const QString text = QString::fromUtf8(QJsonDocument(card).toJson(QJsonDocument::Compact));
    answer(name, QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact));
}

// A log that was never written gives an empty list, so a test can check that no agent ran without
// asking for the file first. Empty parts are skipped, so the newline at the end does not count as
// a line.
QStringList TestStoreFastPass::agentLines(const QString &file) const
{
    QFile f(agentDir() + QLatin1Char('/') + file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The expected strings are spelled out instead of being built from the same functions, so a
// changed wording shows up here by name and not only in the long status comparisons of the scan
// tests.
void TestStoreFastPass::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("kimi ready") << StoreTexts::kimiReady() << QStringLiteral("Kimi bereit ✅");
    QTest::newRow("kimi missing") << StoreTexts::kimiMissing() << QStringLiteral("⚠️ Kimi CLI nicht gefunden");
    QTest::newRow("jcode missing") << StoreTexts::jcodeMissing() << QStringLiteral("⚠️ Jcode nicht gefunden");
    QTest::newRow("kimi acp missing") << StoreTexts::kimiProtocolMissing()
                                      << QStringLiteral("⚠️ Kimi CLI nicht gefunden (ACP) — Settings → KI-Provider");
    QTest::newRow("jcode acp missing") << StoreTexts::jcodeProtocolMissing()
                                       << QStringLiteral("⚠️ Jcode nicht gefunden (ACP) — Settings → KI-Provider");
    QTest::newRow("acp checking") << StoreTexts::protocolChecking(QStringLiteral("Jcode"))
                                  << QStringLiteral("Jcode (ACP) wird geprüft…");
    QTest::newRow("acp ready") << StoreTexts::protocolReady(QStringLiteral("Kimi"))
                               << QStringLiteral("Kimi (ACP) bereit ✅");
    QTest::newRow("acp failed") << StoreTexts::protocolFailed(QStringLiteral("Kimi"), QStringLiteral("weg"))
                                << QStringLiteral("⚠️ Kimi ACP: weg");
    // The arguments are the fresh projects, the total and the number left to scan, here 7 + 3 =
    // 10. The first two form the fraction and the third stands alone.
    QTest::newRow("some fresh") << StoreTexts::fastStartedSomeFresh(7, 10, 3)
                                << QStringLiteral("🤖 7/10 aktuell · scanne 3 geänderte…");
}

void TestStoreFastPass::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// The first three columns are settings, the last three the expected results. The jcode model is
// not a column, because the test sets it to "jm" for all rows.
void TestStoreFastPass::modelAndLabelFollowTheSettings_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("fastModel");
    QTest::addColumn<QString>("deepModel");
    QTest::addColumn<QString>("fast");
    QTest::addColumn<QString>("deep");
    QTest::addColumn<QString>("label");
    // A short name gets the prefix, so "k3" becomes "kimi-code/k3", while an empty name stays
    // empty and does not turn into a bare prefix.
    QTest::newRow("kimi-acp short names") << "kimi-acp" << "" << "k3" << "" << "kimi-code/k3" << "Kimi";
    // A name that already has a slash is passed on as it is, even with another prefix, as
    // "other/x" shows.
    QTest::newRow("kimi slashes kept") << "kimi" << "kimi-code/k3" << "other/x" << "kimi-code/k3" << "other/x"
                                       << "Kimi";
    // From here on both tiers give the jcode model. The Kimi names k3 and k4 are filled in all the
    // same, so that one leaking through would be seen.
    QTest::newRow("jcode") << "jcode" << "k3" << "k4" << "jm" << "jm" << "Jcode";
    QTest::newRow("jcode-acp") << "jcode-acp" << "k3" << "k4" << "jm" << "jm" << "Jcode";
    QTest::newRow("ohmy-pi") << "ohmy-pi" << "k3" << "k4" << "jm" << "jm" << "OhMyPi";
    QTest::newRow("agent") << "agent" << "k3" << "k4" << "jm" << "jm" << "Agent";
    // Matching is case-sensitive: "Kimi" with a capital is not the word "kimi" and is treated like
    // jcode, label included.
    QTest::newRow("unknown word") << "Kimi" << "k3" << "k4" << "jm" << "jm" << "Jcode";
}

void TestStoreFastPass::modelAndLabelFollowTheSettings()
{
    QFETCH(QString, provider);
    QFETCH(QString, fastModel);
    QFETCH(QString, deepModel);
    TolvarStore store(StoreEnvironment::headless(m_clock));
    store.updateConfig([&](TolvarConfig &config) {
        config.aiProvider = provider;
        config.kimiModelFast = fastModel;
        config.kimiModelDeep = deepModel;
        config.jcodeModel = QStringLiteral("jm");
    });
    // QTEST compares with the column of that name in the current row, so the strings here must
    // match those in the data function.
    QTEST(store.modelFor(false), "fast");
    QTEST(store.modelFor(true), "deep");
    QTEST(store.providerDisplayName(), "label");
}

// Follows one complete pass over three projects. The scores 72, 51 and 50 lie on both sides of the
// gem limit, and only alpha has an earlier record, so merging and first writing are both covered.
void TestStoreFastPass::scoresStaleProjectsAndStoresCards()
{
    auto store = storeOn({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
    const QString alpha = root() + QStringLiteral("/alpha");
    // A deep part stored earlier must survive the card.
    writeRecord(alpha, R"({"tolvar_version":1,"project_path":")" + alpha.toUtf8()
                           + R"(","git":{"is_repo":false,"has_uncommitted_changes":false},"scoring":{"overall_gem_score":10},"report":{"vision":"Alt","overall_gem_score":10}})");
    // The record was written after the store had been built, so the cache has to be read again to
    // know about it.
    store->refreshCache();
    answerCard(QStringLiteral("alpha"), {{QStringLiteral("overall_gem_score"), 72},
                                         {QStringLiteral("recency"), 40},
                                         {QStringLiteral("ai_note"), QStringLiteral("Fast fertig")},
                                         {QStringLiteral("ai_suggestion"), QStringLiteral("Tests")}});
    answerCard(QStringLiteral("beta"), {{QStringLiteral("overall_gem_score"), 51}});
    answerCard(QStringLiteral("gamma"), {{QStringLiteral("overall_gem_score"), 50}});
    // Created before the scan starts, because the line about the provider belongs to the pass and
    // would otherwise be missed.
    StatusRecorder status(*store);

    store->aiScan(false);
    // Checked before the event loop turns: the mode and the task are set by the time aiScan
    // returns, and waitIdle relies on the store being busy from then on.
    QCOMPARE(store->scanMode(), TolvarStore::ScanMode::Ai);
    QVERIFY(store->scanTask());
    waitIdle(*store);

    // The counter follows the number of finished scorings and not the projects' order, so this
    // list is the same whichever answer comes first.
    QCOMPARE(status.lines(), (QStringList{QStringLiteral("Jcode bereit ✅"), QStringLiteral("🤖 Schnell-Scan: 0/3…"),
                                          QStringLiteral("🤖 Schnell-Scan: 1/3 lokal"),
                                          QStringLiteral("🤖 Schnell-Scan: 2/3 lokal"),
                                          QStringLiteral("🤖 Schnell-Scan: 3/3 lokal"),
                                          QStringLiteral("✅ 3/3 bewertet, 2 Gems ✨")}));
    QVERIFY(!store->isScanning());
    // Total and count fall back to 0 at the end, so the final numbers can be read from the status
    // line only.
    QCOMPARE(store->scanTotal(), 0);
    QCOMPARE(store->scanCompleted(), 0);
    QVERIFY(!store->currentScanProject());
    QCOMPARE(window(*store).shows(), 1);
    QVERIFY(!window(*store).isOpen());
    // Checked in memory and on disk, because either could be updated without the other. The clock
    // has not moved, so now() is still the time of the pass.
    QCOMPARE(store->config().lastScanDate, std::optional<QDateTime>(m_clock->now()));
    QCOMPARE(TolvarConfig::load().lastScanDate, std::optional<QDateTime>(m_clock->now()));

    // The fast model went to every call; the record handed over already
    // carried the git facts read in the same scoring.
    QStringList calls = agentLines(QStringLiteral("calls"));
    // The scorings overlap, so the order of the lines in the log is up to chance.
    calls.sort();
    QCOMPARE(calls, (QStringList{QStringLiteral("alpha deepseek-v4-flash"), QStringLiteral("beta deepseek-v4-flash"),
                                 QStringLiteral("gamma deepseek-v4-flash")}));
    // value(0) gives an empty string when the line is missing, so the check fails with a message
    // instead of stopping on a bad index.
    QVERIFY2(agentLines(QStringLiteral("git.alpha")).value(0).contains(QStringLiteral(", 1 Commits,")),
             qPrintable(agentLines(QStringLiteral("git.alpha")).value(0)));

    const auto record = recordOf(alpha);
    QVERIFY(record);
    QCOMPARE(record->scoring.overallGemScore, std::optional<qint64>(72));
    QCOMPARE(record->scoring.aiNote, std::optional<QString>(QStringLiteral("Fast fertig")));
    QCOMPARE(record->scoring.aiSuggestion, std::optional<QString>(QStringLiteral("Tests")));
    // The record said this was no repository. The pass has read git anew and corrected it along
    // with the score.
    QVERIFY(record->git.isRepo);
    QVERIFY(record->report);
    // The score is held in the scoring and in the report, and both go from 10 to 72. The vision is
    // not part of the card and keeps its old text.
    QCOMPARE(record->report->overallGemScore, std::optional<qint64>(72));
    QCOMPARE(record->report->vision, std::optional<QString>(QStringLiteral("Alt")));
    QVERIFY(record->scan && record->scan->fast && record->scan->fast->head);
    for (const auto &cached : store->cachedFolders())
        QVERIFY2(cached.scanStamp(ScanTier::Fast), qPrintable(cached.displayName));
    QCOMPARE(store->cachedFolders().at(0).gemScore(), std::optional<qint64>(72));

    // 72 and 51 are gems, 50 is not; the best comes first.
    const auto &reminders = posted(*store);
    QCOMPARE(reminders.size(), 2);
    QCOMPARE(reminders.at(0).title, QStringLiteral("🔮 Strobian hat einen Schatz gefunden!"));
    QCOMPARE(reminders.at(0).subtitle, QStringLiteral("alpha"));
    // The note of the card becomes the text of the reminder. The card of beta has no note, so its
    // reminder falls back to a sentence with the score, 51/100.
    QCOMPARE(reminders.at(0).body, QStringLiteral("Fast fertig"));
    QCOMPARE(reminders.at(0).category, QStringLiteral("tolvar_gem"));
    QCOMPARE(reminders.at(0).userInfo, (QJsonObject{{QStringLiteral("projectPath"), alpha}}));
    QVERIFY(reminders.at(0).identifier.startsWith(QStringLiteral("tolvar-")));
    QCOMPARE(reminders.at(1).subtitle, QStringLiteral("beta"));
    QCOMPARE(reminders.at(1).body, QStringLiteral("Hidden-Gem Score: 51/100 — Zeit, wieder reinzuschauen!"));
    QVERIFY(reminders.at(0).identifier != reminders.at(1).identifier);
    QVERIFY(m_tracker->messages().isEmpty());
}

// Shows that a pass counts as running until its date is stored, and that the store can be used
// meanwhile. It holds the lock of the settings file from a second thread, starts a pass that has
// nothing to score, and changes a setting while the date still waits.
void TestStoreFastPass::passDateIsOnDiskBeforeTheEndAndLaterSettingsWin()
{
    auto store = storeOn({QStringLiteral("alpha"), QStringLiteral("beta")});
    // A first pass makes both projects fresh, so in the second one the only slow step left is
    // saving the date.
    for (const char *name : {"alpha", "beta"})
        answerCard(QString::fromLatin1(name), {{QStringLiteral("overall_gem_score"), 20}});
    store->aiScan(false);
    waitIdle(*store);

    // The settings file held locked by someone else: its save waits.
    auto lock = std::make_unique<QLockFile>(QSettings(QStringLiteral("Tolvar"), QStringLiteral("tolvar")).fileName()
                                            + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);
    QVERIFY(lock->lock());
    // Written by the test and polled by the other thread, hence atomic.
    std::atomic<bool> release{false};
    // Let go once the test says so, and at the latest after a while, so
    // nothing hangs for good if the save blocks the main thread.
    std::thread holder([&lock, &release]() {
        // Looks every 10 ms, so the limit of 30000 comes to 3000 rounds or about 30 seconds.
        for (int waited = 0; !release && waited < 30000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lock->unlock();
    });
    // One hour on, so the second date cannot be mistaken for the first: 09:30 has become 10:30.
    m_clock->setNow(m_clock->now().addSecs(3600));
    const QDateTime passDate = m_clock->now();
    StatusRecorder status(*store);
    store->aiScan(false);
    // The line appears while the lock is still held, so it does not wait for the date to reach the
    // disk.
    QTRY_COMPARE(status.lines(), (QStringList{QStringLiteral("✅ Alle 2 aktuell — nichts zu scannen")}));
    // The loop keeps turning while the date is written, and the pass is
    // not over before the date is stored.
    QTest::qWait(50);
    // Only sampled here and checked after the join. A check failing at this point would return
    // while the thread is still joinable, and its destructor would then end the process.
    const bool idleWhileLocked = store->isIdle();

    // A change of the settings meanwhile is saved after the pass's date,
    // so the stored document holds both.
    const QUuid folder = store->config().watchedFolders.at(0).id;
    // Released before the setting is changed, so that a save which blocks this thread can still
    // finish.
    release = true;
    store->toggleFolder(folder);
    holder.join();
    waitIdle(*store);
    QVERIFY(!idleWhileLocked);
    const TolvarConfig saved = TolvarConfig::load();
    QCOMPARE(saved.lastScanDate, std::optional<QDateTime>(passDate));
    QCOMPARE(saved.watchedFolders.at(0).enabled, false);
    // Compares the whole document, so a setting lost by either of the two saves is noticed as
    // well.
    QCOMPARE(saved, store->config());
}

// Takes one store through four passes: all stale, all fresh, one changed, and forced. The status
// recorder and the calls log keep growing, so later checks skip what earlier passes have left.
void TestStoreFastPass::freshProjectsAreSkippedUnlessForced()
{
    auto store = storeOn({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
    for (const char *name : {"alpha", "beta", "gamma"})
        answerCard(QString::fromLatin1(name), {{QStringLiteral("overall_gem_score"), 20}});
    store->aiScan(false);
    waitIdle(*store);
    QCOMPARE(agentLines(QStringLiteral("calls")).size(), 3);

    // Nothing changed: no agent call, no window, but the date is saved.
    m_clock->setNow(m_clock->now().addSecs(3600));
    StatusRecorder status(*store);
    store->aiScan(false);
    waitIdle(*store);
    QCOMPARE(status.lines(), (QStringList{QStringLiteral("✅ Alle 3 aktuell — nichts zu scannen")}));
    QCOMPARE(agentLines(QStringLiteral("calls")).size(), 3);
    // Still the one showing of the first pass.
    QCOMPARE(window(*store).shows(), 1);
    QCOMPARE(store->config().lastScanDate, std::optional<QDateTime>(m_clock->now()));

    // One project changed: only it is scored.
    const QString beta = root() + QStringLiteral("/beta");
    writeText(beta + QStringLiteral("/more.txt"), "more\n");
    runGit(beta, {QStringLiteral("add"), QStringLiteral("more.txt")});
    // The fast stamp holds the head it was made for, and a commit moves the head, so beta no
    // longer matches its stamp.
    runGit(beta, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("more")});
    store->aiScan(false);
    waitIdle(*store);
    // One line of the pass before is skipped. With two of three fresh, the counter runs to 1 and
    // not to 3, because only projects to be scored count.
    QCOMPARE(status.lines().mid(1), (QStringList{QStringLiteral("🤖 2/3 aktuell · scanne 1 geänderte…"),
                                                 QStringLiteral("🤖 Schnell-Scan: 1/1 lokal"),
                                                 QStringLiteral("✅ 1/1 bewertet, 0 Gems ✨")}));
    // The first pass left three lines, so the fourth is the only new one.
    QCOMPARE(agentLines(QStringLiteral("calls")).mid(3), QStringList{QStringLiteral("beta deepseek-v4-flash")});

    // Forced: every selected project, fresh or not.
    store->toggleSelection(store->discoveredProjects().at(0).id);
    store->toggleSelection(store->discoveredProjects().at(2).id);
    store->aiScan(true);
    waitIdle(*store);
    QCOMPARE(status.lines().mid(4), (QStringList{QStringLiteral("🤖 Schnell-Scan: 0/2…"),
                                                 QStringLiteral("🤖 Schnell-Scan: 1/2 lokal"),
                                                 QStringLiteral("🤖 Schnell-Scan: 2/2 lokal"),
                                                 QStringLiteral("✅ 2/2 bewertet, 0 Gems ✨")}));
    QCOMPARE(agentLines(QStringLiteral("calls")).size(), 6);
}

// The tracker column holds just the start of the message, because what follows may carry details
// of the answer or the tool.
void TestStoreFastPass::failedScoringStoresNothing_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<bool>("scored");
    QTest::addColumn<QString>("trackerPrefix");
    // Output that is no JSON envelope at all; its own text is quoted in the message.
    QTest::newRow("plain text, no report") << QByteArray("Das kann ich so nicht bewerten.") << 0 << false
                                           << QStringLiteral("fast scan delta: answer is not a score card: Das kann");
    QTest::newRow("empty answer") << QByteArray(R"({"text":""})") << 0 << false
                                  << QStringLiteral("fast scan delta: answer is not a score card");
    // No output and exit code 1, which is reported as a failure of the tool and not as a bad
    // answer.
    QTest::newRow("tool failed") << QByteArray() << 1 << false
                                 << QStringLiteral("fast scan delta: jcode execution failed");
    // A card without a score is still a card: the project counts as scored and gets its stamp, but
    // it is no gem.
    QTest::newRow("readable card without score")
        << QByteArray(R"({"text":"{\"recency\":40,\"ai_note\":\"Ruhig\"}"})") << 0 << true << QString();
}

void TestStoreFastPass::failedScoringStoresNothing()
{
    QFETCH(QByteArray, output);
    QFETCH(int, exitStatus);
    QFETCH(bool, scored);
    QFETCH(QString, trackerPrefix);

    auto store = storeOn({QStringLiteral("delta")});
    const QString delta = root() + QStringLiteral("/delta");
    // The old score 42 and the note "Alt" show afterwards whether the scoring was kept or
    // replaced.
    writeRecord(delta, R"({"tolvar_version":1,"project_path":")" + delta.toUtf8()
                           + R"(","git":{"is_repo":false,"has_uncommitted_changes":false},"scoring":{"overall_gem_score":42,"ai_note":"Alt"}})");
    store->refreshCache();
    answer(QStringLiteral("delta"), output, exitStatus);
    store->aiScan(false);
    waitIdle(*store);

    const auto record = recordOf(delta);
    QVERIFY(record);
    QVERIFY(record->git.isRepo); // the git facts of the scoring stay
    if (!scored) {
        // With not one success the line reports errors only. One success among several gives the
        // usual closing line instead, as the test of the failed write shows.
        QCOMPARE(store->statusMessage(), QStringLiteral("❌ 1 Fehler"));
        QCOMPARE(record->scoring.overallGemScore, std::optional<qint64>(42));
        QCOMPARE(record->scoring.aiNote, std::optional<QString>(QStringLiteral("Alt")));
        QVERIFY(!record->report);
        // Without a fast stamp the project stays stale, so a later pass tries it again.
        QVERIFY(!record->scan || !record->scan->fast);
        // Waited for, so the test does not depend on the report having arrived by the time the
        // store is idle.
        QTRY_COMPARE(m_tracker->messages().size(), 1);
        QVERIFY2(m_tracker->messages().at(0).startsWith(trackerPrefix), qPrintable(m_tracker->messages().at(0)));
        QVERIFY(posted(*store).isEmpty());
    } else {
        QCOMPARE(store->statusMessage(), QStringLiteral("✅ 1/1 bewertet, 0 Gems ✨"));
        // The card replaces the scoring as a whole: the 42 is gone although the new card says
        // nothing about a score.
        QVERIFY(!record->scoring.overallGemScore);
        QCOMPARE(record->scoring.aiNote, std::optional<QString>(QStringLiteral("Ruhig")));
        QVERIFY(record->scan && record->scan->fast);
        QVERIFY(m_tracker->messages().isEmpty());
    }
    // Saved either way: the pass got past the provider check.
    QCOMPARE(store->config().lastScanDate, std::optional<QDateTime>(m_clock->now()));
}

// A card whose record cannot be written (here: it would outgrow the record
// size the reader accepts) is a failed scoring, counted when the write has
// failed, while the other project's scoring goes on and is stored.
void TestStoreFastPass::failedWriteCountsAsFailed()
{
    auto store = storeOn({QStringLiteral("delta"), QStringLiteral("echo")});
    const QString delta = root() + QStringLiteral("/delta");
    const QByteArray before = R"({"tolvar_version":1,"project_path":")" + delta.toUtf8()
                              + R"(","git":{"is_repo":false,"has_uncommitted_changes":false},"scoring":{"overall_gem_score":42,"ai_note":"Alt"}})";
    writeRecord(delta, before);
    store->refreshCache();
    // 17 * 1024 * 1024 gives 17825792 characters, each one byte in UTF-8, so the note alone is
    // enough to make the record too large.
    answerCard(QStringLiteral("delta"), {{QStringLiteral("overall_gem_score"), 90},
                                         {QStringLiteral("ai_note"), QString(17 * 1024 * 1024, QLatin1Char('x'))}});
    answerCard(QStringLiteral("echo"), {{QStringLiteral("overall_gem_score"), 70}});
    store->aiScan(true);
    waitIdle(*store);

    // The 90 of delta would be a gem, but its write failed, so it counts neither as scored nor as
    // a gem. The one gem is echo with 70.
    QCOMPARE(store->statusMessage(), QStringLiteral("✅ 1/2 bewertet, 1 Gems ✨"));
    const auto kept = recordOf(delta);
    QVERIFY(kept);
    // The earlier record is still readable and unchanged, so the failed write has not damaged it.
    QCOMPARE(kept->scoring.overallGemScore, std::optional<qint64>(42));
    QVERIFY(!kept->scan || !kept->scan->fast);
    const auto scored = recordOf(root() + QStringLiteral("/echo"));
    QVERIFY(scored);
    QCOMPARE(scored->scoring.overallGemScore, std::optional<qint64>(70));
    QVERIFY(scored->scan && scored->scan->fast);
    QTRY_COMPARE(m_tracker->messages().size(), 1);
    QVERIFY2(m_tracker->messages().at(0).startsWith(QStringLiteral("fast scan delta")),
             qPrintable(m_tracker->messages().at(0)));
    QCOMPARE(posted(*store).size(), 1);
    QCOMPARE(posted(*store).at(0).subtitle, QStringLiteral("echo"));
}

void TestStoreFastPass::analysesRunInTheFolderTheProjectIsIn()
{
    // The folder was moved here with its record, which still names the old
    // place: the agent runs here and is told this place, and the record
    // names it from its next write on.
    auto store = storeOn({QStringLiteral("umzug")});
    const QString folder = root() + QStringLiteral("/umzug");
    // Old and new place end in the same folder name, so the script finds its answer either way.
    // Only the path it logs tells which of the two the prompt has named.
    const QString old = root() + QStringLiteral("/alt/umzug");
    writeRecord(folder, R"({"tolvar_version":1,"project_path":")" + old.toUtf8()
                            + R"(","git":{"is_repo":true,"has_uncommitted_changes":false},"scoring":{"overall_gem_score":30}})");
    store->refreshCache();
    answerCard(QStringLiteral("umzug"), {{QStringLiteral("overall_gem_score"), 64}});
    store->aiScan(false);
    waitIdle(*store);

    QCOMPARE(store->statusMessage(), QStringLiteral("✅ 1/1 bewertet, 1 Gems ✨"));
    QCOMPARE(agentLines(QStringLiteral("project.umzug")), QStringList{folder});
    const auto record = recordOf(folder);
    QVERIFY(record);
    QCOMPARE(record->projectPath, folder);
    QCOMPARE(record->scoring.overallGemScore, std::optional<qint64>(64));
    QCOMPARE(store->cachedFolders().at(0).gemScore(), std::optional<qint64>(64));

    // The deep run works inside the project folder: this one. Moved once
    // more, the record names the old place again until the run writes it.
    const QString again = root() + QStringLiteral("/weiter");
    QVERIFY(QDir().rename(folder, again));
    // First the project list has to learn the new folder, then the cache can read the record in
    // it.
    store->rediscoverProjects();
    store->refreshCache();
    QCOMPARE(recordOf(again)->projectPath, folder);
    // The script looks answers up by the last part of the path, so the renamed folder needs an
    // answer of its own.
    answerCard(QStringLiteral("weiter"), {{QStringLiteral("overall_gem_score"), 70},
                                          {QStringLiteral("roadmap"), QJsonArray{QJsonObject{
                                                                          {QStringLiteral("t"), QStringLiteral("A")},
                                                                          {QStringLiteral("d"), QStringLiteral("B")},
                                                                          {QStringLiteral("next"), true}}}}});
    store->deepAnalyze(store->discoveredProjects().at(0).id, true);
    waitIdle(*store);
    // The script logs its folder with pwd -P, which resolves symbolic links, so the expected path
    // has to be resolved too. The path in the prompt below is compared as it was given.
    QCOMPARE(agentLines(QStringLiteral("cwd.weiter")), QStringList{QFileInfo(again).canonicalFilePath()});
    QCOMPARE(agentLines(QStringLiteral("project.weiter")), QStringList{again});
    QCOMPARE(recordOf(again)->projectPath, again);
    QCOMPARE(recordOf(again)->scoring.overallGemScore, std::optional<qint64>(70));
}

void TestStoreFastPass::scoresSixAtOnceAndCapsGemReminders()
{
    const QStringList names{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3"), QStringLiteral("p4"),
                            QStringLiteral("p5"), QStringLiteral("p6"), QStringLiteral("p7")};
    auto store = storeOn(names, 2);
    // Five of the seven lie above 50: 55, 72, 90, 72 and 60. The two equal scores leave open which
    // of them gets the second reminder.
    const QList<int> scores{55, 72, 90, 30, 72, 60, 10};
    for (int i = 0; i < names.size(); ++i)
        answerCard(names.at(i), {{QStringLiteral("overall_gem_score"), scores.at(i)}});
    // Each run lasts at least a second, which makes the runs overlap long enough to be counted.
    writeText(agentDir() + QStringLiteral("/sleep"), "1");
    store->aiScan(false);
    waitIdle(*store);

    QCOMPARE(agentLines(QStringLiteral("calls")).size(), 7);
    // Each run logs how many were under way when it started, itself included. A peak of exactly 6
    // shows that the places are all used and that the seventh project had to wait.
    int peak = 0;
    for (const QString &line : agentLines(QStringLiteral("inflight")))
        peak = std::max(peak, line.toInt());
    QCOMPARE(peak, 6);
    QCOMPARE(store->statusMessage(), QStringLiteral("✅ 7/7 bewertet, 5 Gems ✨"));

    // Five gems, two reminders: 90 first, then one of the two 72s.
    const auto &reminders = posted(*store);
    QCOMPARE(reminders.size(), 2);
    QCOMPARE(reminders.at(0).subtitle, QStringLiteral("p3"));
    QVERIFY2(reminders.at(1).subtitle == QLatin1String("p2") || reminders.at(1).subtitle == QLatin1String("p5"),
             qPrintable(reminders.at(1).subtitle));

    // Notifications not allowed: the pass ends all the same.
    static_cast<RecordingNotificationBackend &>(store->notificationManager()).setAuthorized(false);
    // The second pass looks at the end only, so its runs need not overlap.
    QFile::remove(agentDir() + QStringLiteral("/sleep"));
    store->aiScan(true);
    waitIdle(*store);
    QCOMPARE(store->statusMessage(), QStringLiteral("✅ 7/7 bewertet, 5 Gems ✨"));
    // These are the two of the first pass; the second has added none.
    QCOMPARE(posted(*store).size(), 2);
}

// Checks that a burst of finished answers does not keep the main thread busy in one stretch. Six
// answers are held and released together, and a counter of event loop turns shows whether the loop
// ran between the scorings they start.
void TestStoreFastPass::answersArrivingTogetherComeBackOneTurnAtATime()
{
    QStringList names;
    // Two digits with a leading zero, p01 to p12.
    for (int i = 1; i <= 12; ++i)
        names.append(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')));
    auto store = storeOn(names);
    auto provider = std::make_shared<FakeProvider>();
    provider->cardOf = [](const QByteArray &) {
        ReEntryReport card;
        card.overallGemScore = 60;
        card.aiNote = QStringLiteral("Zusammen");
        return card;
    };
    provider->holdAnalyses = true;
    // The store takes this provider as it is, which is why no line about a ready provider is
    // expected further down.
    store->adoptProvider(provider);
    StatusRecorder status(*store);

    // A zero timer counts the turns of the event loop.
    int turns = 0;
    QTimer ticker;
    // A timer with interval 0 fires once the pending events are handled, so the counter rises only
    // while the loop really turns.
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, this, [&turns]() { ++turns; });
    // Each scoring that starts costs a few milliseconds of main-thread
    // work here, as a view's update would: more than one slice holds.
    QList<int> turnsAtStart;
    connect(store.get(), &TolvarStore::currentScanProjectChanged, this, [&]() {
        // The signal also comes when no project is current any more, which is not a start.
        if (!store->currentScanProject())
            return;
        turnsAtStart.append(turns);
        // 6000 microseconds, so 6 ms during which the main thread can do nothing else.
        QThread::usleep(6000);
    });
    // Counts the records on disk that have both the score and the fast stamp, which is what a
    // finished scoring leaves.
    const auto stored = [&names, this]() {
        return int(std::count_if(names.begin(), names.end(), [this](const QString &name) {
            const auto record = recordOf(root() + QLatin1Char('/') + name);
            return record && record->scoring.overallGemScore == 60 && record->scan && record->scan->fast;
        }));
    };
    std::optional<int> storedAtIdle;
    std::optional<int> completedAtIdle;
    // Counts inside the signal itself, so a record or cache entry that arrives even slightly after
    // the end is missing from the numbers. The optionals stay empty if the signal never comes.
    connect(store.get(), &TolvarStore::idle, this, [&]() {
        storedAtIdle = stored();
        completedAtIdle = int(std::count_if(store->cachedFolders().begin(), store->cachedFolders().end(),
                                            [](const TolvarStore::FolderCache &cached) {
                                                return cached.gemScore() == std::optional<qint64>(60);
                                            }));
    });
    ticker.start();
    store->aiScan(true);
    // The first six answers are held and then come back in one go.
    QTRY_COMPARE(provider->heldAnalyses(), 6);
    provider->releaseAnalyses();
    waitIdle(*store);
    ticker.stop();

    // Each of those answers starts the next project; the loop turned
    // between any two of them.
    QCOMPARE(turnsAtStart.size(), names.size());
    // Starts 0 to 5 happen before the release and start 6 is the first one after it, so the first
    // pair to compare is 6 and 7. The message counts from 1.
    for (int i = 7; i < int(turnsAtStart.size()); ++i)
        QVERIFY2(turnsAtStart.at(i) > turnsAtStart.at(i - 1),
                 qPrintable(QStringLiteral("start %1 at turn %2, start %3 at turn %4")
                                .arg(i)
                                .arg(turnsAtStart.at(i - 1))
                                .arg(i + 1)
                                .arg(turnsAtStart.at(i))));

    // Paced or not, the pass counts, stores and ends as one that got its
    // answers one by one: the end comes after every record is written and
    // in the cache.
    QStringList expected{QStringLiteral("🤖 Schnell-Scan: 0/12…")};
    for (int done = 1; done <= 12; ++done)
        expected.append(QStringLiteral("🤖 Schnell-Scan: %1/12 lokal").arg(done));
    expected.append(QStringLiteral("✅ 12/12 bewertet, 12 Gems ✨"));
    QCOMPARE(status.lines(), expected);
    QCOMPARE(storedAtIdle, std::optional<int>(12));
    QCOMPARE(completedAtIdle, std::optional<int>(12));
    // All twelve are gems, but storeOn allows two reminders a day unless told otherwise.
    QCOMPARE(posted(*store).size(), 2);
    QVERIFY(!store->isScanning());
    QVERIFY(!window(*store).isOpen());
}

void TestStoreFastPass::cancelStopsFurtherScorings()
{
    QStringList names;
    for (int i = 1; i <= 8; ++i)
        names.append(QStringLiteral("c%1").arg(i));
    auto store = storeOn(names);
    for (const QString &name : names)
        answerCard(name, {{QStringLiteral("overall_gem_score"), 20}});
    // A second per run keeps the first six under way together, so the seventh can start only when
    // one of them has ended.
    writeText(agentDir() + QStringLiteral("/sleep"), "1");
    StatusRecorder status(*store);
    // Cancelled as the seventh scoring starts, when the first of six has
    // its answer: the seventh and the six before it run to their end (the
    // writes included), the eighth never starts.
    connect(store.get(), &TolvarStore::currentScanProjectChanged, this, [&]() {
        if (store->currentScanProject() == QStringLiteral("c7"))
            store->cancelScan();
    });
    store->aiScan(false);
    // Kept from the start, so that the cancelled state can be asked of this very task after the
    // pass.
    const auto job = store->scanTask();
    waitIdle(*store);

    QVERIFY2(job->isCancelled(), qPrintable(status.lines().join(QLatin1Char('|'))));
    QCOMPARE(agentLines(QStringLiteral("calls")).size(), 7);
    const qsizetype cancelAt = status.lines().indexOf(QStringLiteral("Scan abgebrochen"));
    QVERIFY(cancelAt > 0);
    QCOMPARE(status.lines().mid(cancelAt + 1),
             (QStringList{QStringLiteral("🤖 Schnell-Scan: 1/0 lokal"), QStringLiteral("🤖 Schnell-Scan: 2/0 lokal"),
                          QStringLiteral("🤖 Schnell-Scan: 3/0 lokal"), QStringLiteral("🤖 Schnell-Scan: 4/0 lokal"),
                          QStringLiteral("🤖 Schnell-Scan: 5/0 lokal"), QStringLiteral("🤖 Schnell-Scan: 6/0 lokal"),
                          QStringLiteral("🤖 Schnell-Scan: 7/0 lokal"), QStringLiteral("✅ 7/0 bewertet, 0 Gems ✨")}));
    // Of eight projects exactly one lacks the stamp, so the seven results that came after the
    // cancel were stored too.
    int unstamped = 0;
    for (const auto &cached : store->cachedFolders())
        unstamped += cached.scanStamp(ScanTier::Fast) ? 0 : 1;
    QCOMPARE(unstamped, 1);
    QVERIFY(!store->isScanning());
    QVERIFY(!window(*store).isOpen());
    // A cancelled pass saves its date like a complete one.
    QCOMPARE(store->config().lastScanDate, std::optional<QDateTime>(m_clock->now()));
}

void TestStoreFastPass::providerIsRebuiltWhenTheWordChanges()
{
    m_home->writeScript(QStringLiteral("kimi"), fakeKimi());
    auto store = storeOn({QStringLiteral("alpha")});
    answerCard(QStringLiteral("alpha"), {{QStringLiteral("overall_gem_score"), 33}});
    // Changed after storeOn, which always writes jcode into the settings.
    store->updateConfig([](TolvarConfig &config) { config.aiProvider = QStringLiteral("kimi"); });
    StatusRecorder status(*store);
    Async::runToCompletion(store->setupProvider());
    // The concrete type tells which bridge was built; the label alone would not, since it follows
    // the settings and not the bridge.
    QVERIFY(dynamic_cast<KimiBridge *>(store->aiProvider().get()));
    const auto kimi = store->aiProvider();

    // The same word again: nothing happens.
    QSignalSpy changes(store.get(), &TolvarStore::aiProviderChanged);
    Async::runToCompletion(store->setupProvider());
    QCOMPARE(store->aiProvider(), kimi);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(status.lines(), QStringList{QStringLiteral("Kimi bereit ✅")});

    // Another word: the label follows at once, the bridge at the next use,
    // so the jcode model never reaches kimi.
    store->updateConfig([](TolvarConfig &config) { config.aiProvider = QStringLiteral("jcode"); });
    QCOMPARE(store->providerDisplayName(), QStringLiteral("Jcode"));
    QCOMPARE(store->aiProvider(), kimi);
    store->aiScan(false);
    waitIdle(*store);
    QVERIFY(dynamic_cast<JcodeBridge *>(store->aiProvider().get()));
    QCOMPARE(status.lines().mid(1), (QStringList{QStringLiteral("Jcode bereit ✅"), QStringLiteral("🤖 Schnell-Scan: 0/1…"),
                                                 QStringLiteral("🤖 Schnell-Scan: 1/1 lokal"),
                                                 QStringLiteral("✅ 1/1 bewertet, 0 Gems ✨")}));
    QCOMPARE(agentLines(QStringLiteral("calls")), QStringList{QStringLiteral("alpha deepseek-v4-flash")});
    QVERIFY(agentLines(QStringLiteral("kimi-calls")).isEmpty());

    // Words that build the same bridge keep it.
    const auto jcode = store->aiProvider();
    store->updateConfig([](TolvarConfig &config) { config.aiProvider = QStringLiteral("ohmy-pi"); });
    Async::runToCompletion(store->setupProvider());
    QCOMPARE(store->aiProvider(), jcode);
}

// Relies on init having removed the kimi script, while the settings ask for it. The jcode script
// is present and has an answer ready, so the empty calls log also shows that the store does not
// turn to another tool.
void TestStoreFastPass::missingToolLeavesNoProvider()
{
    auto store = storeOn({QStringLiteral("alpha")});
    answerCard(QStringLiteral("alpha"), {{QStringLiteral("overall_gem_score"), 33}});
    store->updateConfig([](TolvarConfig &config) { config.aiProvider = QStringLiteral("kimi"); });
    StatusRecorder status(*store);
    store->aiScan(false);
    waitIdle(*store);
    QVERIFY(!store->aiProvider());
    QCOMPARE(status.lines(),
             (QStringList{QStringLiteral("⚠️ Kimi CLI nicht gefunden"), QStringLiteral("⚠️ Kein AI-Provider")}));
    // The pass ends at the provider check, before a date is saved or a window is shown.
    QVERIFY(!store->config().lastScanDate);
    QVERIFY(!store->isScanning());
    QCOMPARE(window(*store).shows(), 0);
    QVERIFY(agentLines(QStringLiteral("calls")).isEmpty());

    // Each later use looks again.
    Async::runToCompletion(store->setupProvider());
    QCOMPARE(status.lines().last(), QStringLiteral("⚠️ Kimi CLI nicht gefunden"));
    // Two lines from the pass and one from this setup: the failure is not remembered but found and
    // reported again.
    QCOMPARE(status.lines().size(), 3);
}

void TestStoreFastPass::protocolBridgeIsProbed()
{
    m_home->writeScript(QStringLiteral("kimi"), fakeKimi());
    TolvarStore store(StoreEnvironment::headless(m_clock));
    store.updateConfig([](TolvarConfig &config) { config.aiProvider = QStringLiteral("kimi-acp"); });
    StatusRecorder status(store);
    Async::runToCompletion(store.setupProvider());
    // A plain pointer for comparing identity at the end; the store goes on owning the bridge.
    const auto *bridge = dynamic_cast<ACPBridge *>(store.aiProvider().get());
    QVERIFY(bridge);
    QCOMPARE(bridge->arguments(), QStringList{QStringLiteral("acp")});
    // The setup is finished while the probe is still running, so at this point only the first of
    // the two lines is there.
    QCOMPARE(status.lines(), QStringList{QStringLiteral("Kimi (ACP) wird geprüft…")});
    // The fake agent quits before the handshake: the probe reports it and
    // the bridge stays.
    QTRY_COMPARE_WITH_TIMEOUT(status.lines().size(), 2, 30000);
    QVERIFY2(status.lines().at(1).startsWith(QStringLiteral("⚠️ Kimi ACP: ")), qPrintable(status.lines().at(1)));
    // Longer than the bare prefix, so the message gives some reason. Its wording is left open.
    QVERIFY(status.lines().at(1).size() > QStringLiteral("⚠️ Kimi ACP: ").size());
    QCOMPARE(store.aiProvider().get(), bridge);
}

void TestStoreFastPass::gitScanIsFollowedByTriage()
{
    // The settings saved by init have no watch folder, so there is nothing to triage: no task is
    // created and the store stays idle.
    TolvarStore empty(StoreEnvironment::headless(m_clock));
    empty.autoTriageUnscored();
    QVERIFY(!empty.scanTask());
    QVERIFY(empty.isIdle());

    auto store = storeOn({QStringLiteral("alpha"), QStringLiteral("beta")});
    answerCard(QStringLiteral("alpha"), {{QStringLiteral("overall_gem_score"), 80}});
    answerCard(QStringLiteral("beta"), {{QStringLiteral("overall_gem_score"), 20}});
    StatusRecorder status(*store);
    store->gitScan();
    QCOMPARE(store->scanMode(), TolvarStore::ScanMode::Git);
    QVERIFY(window(*store).isOpen());
    waitIdle(*store);
    // Four lines of the git scan, then five of the fast pass, which starts without a further call
    // from here. waitIdle returns only after both, so the store is not idle in between.
    QCOMPARE(status.lines(),
             (QStringList{QStringLiteral("🔍 Git: 2 lokale Projekte (GitHub-Repos werden nicht gescannt)..."),
                          QStringLiteral("🔍 Git: 1/2 lokal"), QStringLiteral("🔍 Git: 2/2 lokal"),
                          QStringLiteral("✅ Git: 2/2"), QStringLiteral("Jcode bereit ✅"),
                          QStringLiteral("🤖 Schnell-Scan: 0/2…"), QStringLiteral("🤖 Schnell-Scan: 1/2 lokal"),
                          QStringLiteral("🤖 Schnell-Scan: 2/2 lokal"), QStringLiteral("✅ 2/2 bewertet, 1 Gems ✨")}));
    QCOMPARE(store->scanMode(), TolvarStore::ScanMode::Ai);
    // One showing for the git scan and one for the pass after it.
    QCOMPARE(window(*store).shows(), 2);
    QVERIFY(!window(*store).isOpen());
    QCOMPARE(posted(*store).size(), 1);

    // Again: the git scan leaves the fast stamps fresh, so the triage has
    // nothing to do.
    store->gitScan();
    waitIdle(*store);
    QCOMPARE(status.lines().last(), QStringLiteral("✅ Alle 2 aktuell — nichts zu scannen"));
    QCOMPARE(agentLines(QStringLiteral("calls")).size(), 2);

    // A cancelled git scan still hands over to the triage, which is a new,
    // uncancelled pass and scores both changed projects.
    for (const char *name : {"alpha", "beta"}) {
        const QString folder = root() + QLatin1Char('/') + QString::fromLatin1(name);
        writeText(folder + QStringLiteral("/next.txt"), "next\n");
        runGit(folder, {QStringLiteral("add"), QStringLiteral("next.txt")});
        runGit(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("next")});
    }
    // Beta becomes the current project twice, in the git scan and again in the triage. The flag
    // limits the cancel to the first time, so the triage can run to its end.
    bool cancelled = false;
    connect(store.get(), &TolvarStore::currentScanProjectChanged, this, [&]() {
        if (!cancelled && store->currentScanProject() == QStringLiteral("beta")) {
            cancelled = true;
            store->cancelScan();
        }
    });
    const qsizetype before = status.lines().size();
    store->gitScan();
    // Fetched at once, because the triage puts its own task in this place.
    const auto gitJob = store->scanTask();
    waitIdle(*store);
    QVERIFY(gitJob->isCancelled());
    QVERIFY(store->scanTask() != gitJob);
    QVERIFY(!store->scanTask()->isCancelled());
    const QStringList lines = status.lines().mid(before);
    QVERIFY2(lines.contains(QStringLiteral("Scan abgebrochen")), qPrintable(lines.join(QLatin1Char('|'))));
    QCOMPARE(lines.last(), QStringLiteral("✅ 2/2 bewertet, 1 Gems ✨"));
    // Two calls from the first triage, none from the second and two from this one.
    QCOMPARE(agentLines(QStringLiteral("calls")).size(), 4);
}

// Runs the same passes through the probe's command line. The runs build on each other by way of
// the settings and the records on disk, so their order matters.
void TestStoreFastPass::probeVerbs()
{
    makeRepo(root() + QStringLiteral("/one"));
    makeRepo(root() + QStringLiteral("/two"));
    TolvarConfig config;
    config.aiProvider = QStringLiteral("jcode");
    config.watchedFolders.append(WatchFolder::create(root()));
    config.save();
    answerCard(QStringLiteral("one"), {{QStringLiteral("overall_gem_score"), 77},
                                       {QStringLiteral("ai_note"), QStringLiteral("Glänzt")}});
    answerCard(QStringLiteral("two"), {{QStringLiteral("overall_gem_score"), 12}});

    const auto run = runProbe({QStringLiteral("store"), QStringLiteral("aiscan"), QStringLiteral("--select"),
                               QStringLiteral("one")});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject out = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(out.value(QStringLiteral("status")).toArray(),
             QJsonArray({QStringLiteral("Jcode bereit ✅"), QStringLiteral("🤖 Schnell-Scan: 0/1…"),
                         QStringLiteral("🤖 Schnell-Scan: 1/1 lokal"), QStringLiteral("✅ 1/1 bewertet, 1 Gems ✨")}));
    // Compared as a whole object, so an additional field in the output would fail the test too.
    const QJsonObject reminder{{QStringLiteral("title"), QStringLiteral("🔮 Strobian hat einen Schatz gefunden!")},
                               {QStringLiteral("subtitle"), QStringLiteral("one")},
                               {QStringLiteral("body"), QStringLiteral("Glänzt")},
                               {QStringLiteral("category"), QStringLiteral("tolvar_gem")},
                               {QStringLiteral("actions"), QJsonArray{QStringLiteral("OPEN_PROJECT")}},
                               {QStringLiteral("userInfo"),
                                QJsonObject{{QStringLiteral("projectPath"), root() + QStringLiteral("/one")}}}};
    QCOMPARE(out.value(QStringLiteral("notifications")).toArray(), QJsonArray{reminder});
    const QJsonArray projects = out.value(QStringLiteral("state")).toObject().value(QStringLiteral("projects")).toArray();
    QCOMPARE(projects.size(), 2);
    QCOMPARE(projects.at(0).toObject().value(QStringLiteral("score")), QJsonValue(77));
    // The project that was not selected is listed all the same, with null in place of a score.
    QCOMPARE(projects.at(1).toObject().value(QStringLiteral("score")), QJsonValue(QJsonValue::Null));

    // The triage scores what is left; forced, the selection is scored again.
    const auto triage = runProbe({QStringLiteral("store"), QStringLiteral("triage")});
    QCOMPARE(triage.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(triage.out).object().value(QStringLiteral("status")).toArray().last(),
             QJsonValue(QStringLiteral("✅ 1/1 bewertet, 0 Gems ✨")));
    const auto forced = runProbe({QStringLiteral("store"), QStringLiteral("aiscan"), QStringLiteral("--force"),
                                  QStringLiteral("--select"), QStringLiteral("one"), QStringLiteral("two")});
    QCOMPARE(QJsonDocument::fromJson(forced.out).object().value(QStringLiteral("status")).toArray().last(),
             QJsonValue(QStringLiteral("✅ 2/2 bewertet, 1 Gems ✨")));
    const auto git = runProbe({QStringLiteral("store"), QStringLiteral("gitscan")});
    const QJsonArray gitStatus = QJsonDocument::fromJson(git.out).object().value(QStringLiteral("status")).toArray();
    // The fourth line, after the opening one and the counts 1/2 and 2/2. The last line comes from
    // the triage that follows the scan.
    QCOMPARE(gitStatus.at(3), QJsonValue(QStringLiteral("✅ Git: 2/2")));
    QCOMPARE(gitStatus.last(), QJsonValue(QStringLiteral("✅ Alle 2 aktuell — nichts zu scannen")));

    // Exit code 2 stands for wrong use: --select without a name here, and a name that matches no
    // project below.
    QCOMPARE(runProbe({QStringLiteral("store"), QStringLiteral("aiscan"), QStringLiteral("--select")}).exitCode, 2);
    QCOMPARE(runProbe({QStringLiteral("store"), QStringLiteral("aiscan"), QStringLiteral("--select"),
                       QStringLiteral("nope")}).exitCode, 2);
}

namespace {

// Stands in for jcode. A run whose prompt names a project ("Projekt: PATH")
// with a canned answer file answer.NAME records itself, counts the runs of
// that kind in flight, waits `sleep` seconds when that file exists, prints
// the answer and exits with status.NAME (0 without one). Every other run
// (the warm-up) prints an empty envelope.
QByteArray fakeJcode()
{
    // The empty loop leaves the last argument in prompt, and the third one is logged as the model.
    // The name is the last part of the path, so /x/ws1/alpha reads answer.alpha. A marker file
    // with the process number is made before the markers are counted, so a run counts itself, and
    // it goes once the answer is printed: with five others under way, a run logs 6. A deep prompt
    // names its path on a different line and in quotes, which the second search covers.
    return R"sh(#!/bin/sh
dir="$FAKE_AGENT_DIR"
for prompt; do :; done
path=$(printf '%s\n' "$prompt" | sed -n 's/^Projekt: //p' | head -n 1)
[ -n "$path" ] || path=$(printf '%s\n' "$prompt" | sed -n 's/^Projekt-Pfad: //p' | head -n 1 | tr -d "'")
name=${path##*/}
if [ -z "$name" ] || [ ! -f "$dir/answer.$name" ]; then
  printf '{"text":""}'
  exit 0
fi
printf '%s %s\n' "$name" "$3" >> "$dir/calls"
printf '%s\n' "$prompt" | grep '^Git: ' > "$dir/git.$name"
printf '%s\n' "$path" > "$dir/project.$name"
pwd -P > "$dir/cwd.$name"
touch "$dir/run.$name.$$"
ls "$dir" | grep -c '^run\.' >> "$dir/inflight"
if [ -f "$dir/sleep" ]; then sleep "$(cat "$dir/sleep")"; fi
cat "$dir/answer.$name"
rm -f "$dir/run.$name.$$"
if [ -f "$dir/status.$name" ]; then exit "$(cat "$dir/status.$name")"; fi
exit 0
)sh";
}

// Stands in for kimi: records that it ran and exits at once, which also
// ends a protocol session before its handshake.
QByteArray fakeKimi()
{
    // Nothing goes to standard output, so a protocol session gets no reply. The log lets a test
    // show that kimi was not started at all.
    return R"sh(#!/bin/sh
printf 'kimi %s\n' "$*" >> "$FAKE_AGENT_DIR/kimi-calls"
exit 3
)sh";
}

} // namespace

// Gives the tests an event loop without a graphical interface. The moc file has to be included
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestStoreFastPass)
#include "TestStoreFastPass.moc"
