/*
 * Drives AppDelegate through launch, hot-key press, test drive and termination against a headless
 * store. The tests build a store, hand it to environment() with an optional kit, and construct the
 * delegate from the result. The callbacks in that environment and the window openers set by init()
 * write into members of the test object, which the tests then read. The switches are process
 * environment variables, so they must be set before the launch call and are removed again around
 * each run.
 */
#include <QTest>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <QCoroTimer>

#include "AppDelegate.h"
#include "Platform/GlobalHotKey.h"
#include "Platform/HotKeyStatus.h"
#include "HalvikRunApp.h"
#include "Services/Integration/VantelKitService.h"
#include "Services/Store/ComebackRanking.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"
#include "Views/Shell/WindowOpeners.h"

using namespace tolvar;
using namespace tolvar::testing;

namespace {

// A kit whose session end takes as long as the test says.
class SlowKit final : public VantelKitService
{
public:
    explicit SlowKit(int stopMs) : m_stopMs(stopMs) {}
    QCoro::Task<> start() override
    {
        ++starts;
        co_return;
    }
    QCoro::Task<> shutdown() override
    {
        // Counted before the wait, so a shutdown the caller gives up on still shows as one stop.
        ++stops;
        // Zero skips the timer and the coroutine finishes without suspending. Nothing after the
        // co_await touches a member, so a timer still pending when the test ends needs nothing
        // from the kit.
        if (m_stopMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(m_stopMs));
    }
    int starts = 0;
    int stops = 0;

private:
    int m_stopMs;
};

// One call of a window opener. The id is empty when the caller named no project, and the position
// in m_opened gives the order of opening.
struct Opened {
    WindowOpeners::Window window;
    std::optional<QUuid> id;
};

} // namespace

class TestAppDelegate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void switchesTakeOnlyOne_data();
    void switchesTakeOnlyOne();
    void launchWiresEverything();
    void hotKeyPressCapturesClipboard();
    void refusedHotKeyIsNotOffered();
    void testDriveWithoutProjects();
    void testDriveOpensCockpitOnFirstRanked();
    void terminationWaitsAtMostTheLimit_data();
    void terminationWaitsAtMostTheLimit();

private:
    AppDelegate::Environment environment(TolvarStore &store, VantelKitService *kit);
    // Differs for each run, data rows included, because init() raises m_case first: the third run
    // works in "case3".
    QString root() const { return m_home->path(QStringLiteral("case%1").arg(m_case)); }

    std::unique_ptr<TempHome> m_home;
    QList<Opened> m_opened;
    int m_case = 0;
    int m_delegateInstalls = 0;
    // Empty until a launch asks for the hot key; calling it before that throws
    // std::bad_function_call.
    std::function<void()> m_press;
};

void TestAppDelegate::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

void TestAppDelegate::init()
{
    ++m_case;
    QDir().mkpath(root());
    // Saves a default-constructed configuration before the test builds its store.
    TolvarConfig().save();
    m_opened.clear();
    m_delegateInstalls = 0;
    m_press = nullptr;
    WindowOpeners::reset();
    // Only these two windows are recorded; opening another one leaves m_opened unchanged.
    for (WindowOpeners::Window window : {WindowOpeners::Window::ProjectList, WindowOpeners::Window::ReEntry}) {
        WindowOpeners::set(window, [this, window](std::optional<QUuid> id) { m_opened.append({window, id}); });
    }
    qunsetenv("TOLVAR_TESTDRIVE");
    qunsetenv("TOLVAR_BRIDGE");
}

void TestAppDelegate::cleanup()
{
    WindowOpeners::reset();
    // Qt Test calls cleanup() after a failed test too, so a switch set with qputenv does not reach
    // the next run.
    qunsetenv("TOLVAR_TESTDRIVE");
    qunsetenv("TOLVAR_BRIDGE");
}

// The store and the kit are passed by address and must outlive the delegate. The tests declare
// them before it, so they are destroyed after it. The kit may be null.
AppDelegate::Environment TestAppDelegate::environment(TolvarStore &store, VantelKitService *kit)
{
    AppDelegate::Environment env;
    env.store = &store;
    env.kit = kit;
    env.installNotificationDelegate = [this]() { ++m_delegateInstalls; };
    // No X server here: the press action is kept so the test can press.
    env.makeHotKey = [this](std::function<void()> onPress) -> std::unique_ptr<GlobalHotKey> {
        m_press = std::move(onPress);
        return nullptr;
    };
    // Both delays fit well inside the five seconds QTRY_COMPARE waits by default.
    env.driveListDelay = std::chrono::milliseconds(200);
    env.driveCockpitDelay = std::chrono::milliseconds(200);
    env.terminationWait = std::chrono::milliseconds(300);
    return env;
}

void TestAppDelegate::switchesTakeOnlyOne_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("set");
    QTest::addColumn<bool>("on");
    QTest::newRow("unset") << QByteArray() << false << false;
    QTest::newRow("one") << QByteArray("1") << true << true;
    QTest::newRow("empty") << QByteArray() << true << false;
    QTest::newRow("word") << QByteArray("true") << true << false;
    // Parsing the value as a number or trimming it would turn "01", " 1" and "1\n" into 1; these
    // rows hold the switch to an exact match.
    QTest::newRow("leading zero") << QByteArray("01") << true << false;
    QTest::newRow("leading blank") << QByteArray(" 1") << true << false;
    QTest::newRow("trailing line feed") << QByteArray("1\n") << true << false;
}

void TestAppDelegate::switchesTakeOnlyOne()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, set);
    QFETCH(bool, on);
    if (set)
        qputenv("TOLVAR_BRIDGE", value);
    QCOMPARE(AppDelegate::switchIsOn("TOLVAR_BRIDGE"), on);

    TolvarStore store(StoreEnvironment::headless());
    SlowKit kit(0);
    // The shared instance belongs to the process, so the "one" row may leave it configured for the
    // rows after it. With configuredBefore true, "empty" then expects it to be there still, while
    // "unset", which runs first, expects the state it found.
    const bool configuredBefore = halvik::HalvikRunApp::shared() != nullptr;
    AppDelegate delegate(environment(store, &kit));
    delegate.applicationDidFinishLaunching();
    QCOMPARE(delegate.bridgeStarted(), on);
    QVERIFY(!delegate.testDriveStarted());
    // Only the exact switch configures the runtime-error kit, with the
    // bridge's settings.
    QCOMPARE(halvik::HalvikRunApp::shared() != nullptr, configuredBefore || on);
    if (on) {
        QCOMPARE(halvik::HalvikRunApp::shared()->config().debugServerPort, quint16(9333));
        QCOMPARE(halvik::HalvikRunApp::shared()->config().debugServerName, std::optional<QString>(QStringLiteral("Strobian")));
    }
}

void TestAppDelegate::launchWiresEverything()
{
    TolvarStore store(StoreEnvironment::headless());
    SlowKit kit(0);
    AppDelegate delegate(environment(store, &kit));
    // Checked before the launch too, so the later check shows that the launch created the task.
    QVERIFY(!store.dailyCheckTask());

    delegate.applicationDidFinishLaunching();
    QCOMPARE(m_delegateInstalls, 1);
    QVERIFY(m_press);
    QVERIFY(!delegate.hasHotKey()); // no hot key, and launch went on
    QVERIFY(store.dailyCheckTask());
    // A QCoro task runs as soon as it is called, up to its first suspension, so the count is there
    // without an event loop turn.
    QCOMPARE(kit.starts, 1);
    QVERIFY(!delegate.testDriveStarted());
    QVERIFY(m_opened.isEmpty());
}

void TestAppDelegate::hotKeyPressCapturesClipboard()
{
    TolvarStore store(StoreEnvironment::headless());
    AppDelegate delegate(environment(store, nullptr));
    delegate.applicationDidFinishLaunching();
    // Connected after the launch, so messages from the launch itself are not counted.
    QSignalSpy status(&store, &TolvarStore::statusMessageChanged);

    // The press only queues the capture.
    m_press();
    QCOMPARE(status.count(), 0);
    QTRY_COMPARE(store.statusMessage(), QStringLiteral("📋 Clipboard leer — nichts zu merken"));
}

// Another program holds the combination: the grab is refused, and the
// status the panel reads says so, whatever it said before.
void TestAppDelegate::refusedHotKeyIsNotOffered()
{
    TolvarStore store(StoreEnvironment::headless());
    HotKeyStatus::capture().setActive(true);
    // The status is set active before the spy exists, so the single change counted below is the
    // delegate's switch from active to inactive.
    QSignalSpy changed(&HotKeyStatus::capture(), &HotKeyStatus::activeChanged);
    AppDelegate::Environment env = environment(store, nullptr);
    int asked = 0;
    // Replaces the factory from environment(), so m_press stays empty in this test.
    env.makeHotKey = [&asked](std::function<void()>) -> std::unique_ptr<GlobalHotKey> {
        ++asked;
        return nullptr; // refused
    };
    AppDelegate delegate(std::move(env));
    delegate.applicationDidFinishLaunching();
    QCOMPARE(asked, 1);
    QVERIFY(!delegate.hasHotKey());
    QVERIFY(!HotKeyStatus::capture().isActive());
    QCOMPARE(changed.count(), 1);
}

void TestAppDelegate::testDriveWithoutProjects()
{
    qputenv("TOLVAR_TESTDRIVE", "1");
    TolvarStore store(StoreEnvironment::headless());
    QSignalSpy task(&store, &TolvarStore::scanTaskChanged);
    AppDelegate delegate(environment(store, nullptr));
    delegate.applicationDidFinishLaunching();
    QVERIFY(delegate.testDriveStarted());
    QCOMPARE(task.count(), 1); // the AI scan over the (empty) selection

    QTRY_COMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.at(0).window, WindowOpeners::Window::ProjectList);
    // Twice the 200 ms cockpit delay, so a cockpit opened after the list would have shown up by
    // now.
    QTest::qWait(400);
    QCOMPARE(m_opened.size(), 1); // no cockpit without a project
    QVERIFY(store.deepAnalyzingIds().isEmpty());
}

void TestAppDelegate::testDriveOpensCockpitOnFirstRanked()
{
    const QString repo = makeRepo(root() + QStringLiteral("/first"));
    // The path is spliced into the JSON without escaping, so it must hold no quotes or
    // backslashes.
    writeRecord(repo, R"({"tolvar_version":1,"project_path":")" + repo.toUtf8()
                          + R"(","scoring":{"overall_gem_score":80,"progress":50},)"
                            R"("git":{"is_repo":true,"has_uncommitted_changes":false,"stale_days":40}})");
    // A second project without a record gives the ranking something to choose between.
    makeRepo(root() + QStringLiteral("/second"));
    watch({root()});
    qputenv("TOLVAR_TESTDRIVE", "1");
    TolvarStore store(StoreEnvironment::headless());
    // Read straight after construction, with no event loop turn, so the repositories and the watch
    // list must be in place before the store is built. first() needs a non-empty list.
    const QUuid first = store.prioritizedProjects().first().id;
    QSignalSpy analysing(&store, &TolvarStore::deepAnalyzingIdsChanged);
    AppDelegate delegate(environment(store, nullptr));
    delegate.applicationDidFinishLaunching();

    QTRY_COMPARE(m_opened.size(), 2);
    QCOMPARE(m_opened.at(0).window, WindowOpeners::Window::ProjectList);
    QCOMPARE(m_opened.at(1).window, WindowOpeners::Window::ReEntry);
    QCOMPARE(m_opened.at(1).id, first);
    // Waits for the work to end, so the message checked next is the last one and not an interim
    // one.
    QTRY_VERIFY(store.isIdle());
    // The forced deep analysis was started on that project (no agent here,
    // so it ends at the provider set-up).
    QVERIFY(store.statusMessage().startsWith(QStringLiteral("⚠️")));
}

void TestAppDelegate::terminationWaitsAtMostTheLimit_data()
{
    QTest::addColumn<int>("stopMs");
    QTest::addColumn<bool>("withKit");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("atMostMs");
    QTest::newRow("no kit") << 0 << false << 0 << 100;
    QTest::newRow("quick end") << 0 << true << 0 << 100;
    // The end takes 5000 ms against a limit of 300. At least 250 allows for a timer firing
    // slightly early; at most 1500 leaves room for a slow machine and still rules out waiting for
    // the full end. The other rows must stay under 100, so they cannot sit out the limit.
    QTest::newRow("hanging end") << 5000 << true << 250 << 1500;
}

void TestAppDelegate::terminationWaitsAtMostTheLimit()
{
    QFETCH(int, stopMs);
    QFETCH(bool, withKit);
    QFETCH(int, atLeastMs);
    QFETCH(int, atMostMs);
    TolvarStore store(StoreEnvironment::headless());
    SlowKit kit(stopMs);
    AppDelegate delegate(environment(store, withKit ? &kit : nullptr));
    QElapsedTimer clock;
    clock.start();
    delegate.applicationWillTerminate();
    const qint64 took = clock.elapsed();
    QVERIFY2(took >= atLeastMs && took <= atMostMs, qPrintable(QString::number(took)));
    // The kit exists in every row but is handed over only when withKit is set, so "no kit" expects
    // 0. The hanging row expects 1 although its shutdown has not finished.
    QCOMPARE(kit.stops, withKit ? 1 : 0);
}

// Runs on a QCoreApplication, which supplies the event loop for the timers without needing a
// display.
QTEST_GUILESS_MAIN(TestAppDelegate)
#include "TestAppDelegate.moc"
