/*
 * Checks the bridge against stores built over folders of their own. init() gives each row a fresh
 * folder and swaps the window openers for recorders that write to m_opened. Tests that need
 * projects write the records first and make the store afterwards, then ask a provider and compare
 * its answer, the recorded windows and the store's state. Store work runs on after a call returns,
 * so settle() has to come before a check of its result. Most tests are tables, with the rows in
 * the slot ending in _data.
 */
#include <QTest>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include "ControlBridge/TolvarActionProvider.h"
#include "ControlBridge/TolvarBridge.h"
#include "ControlBridge/TolvarNavigationProvider.h"
#include "ControlBridge/TolvarScreenshotProvider.h"
#include "ControlBridge/TolvarStateProvider.h"
#include "Models/TolvarConfig.h"
#include "Models/WatchFolder.h"
#include "Services/Core/Async.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"
#include "Views/Shell/WindowOpeners.h"

using namespace tolvar;
using namespace tolvar::testing;

// The control bridge's settings and its providers on fixture stores: what
// each provider answers, which window it opens, what it changes.
class TestTolvarBridge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds these slots by name: initTestCase() runs once, init() and cleanup() run around
    // each row, and a _data slot fills the table for the test it is named after.
    void initTestCase();
    void init();
    void cleanup();
    void portOverride_data();
    void portOverride();
    void settingsAreTheBridgesOwn();
    void clusterIndex_data();
    void clusterIndex();
    void stateLines_data();
    void stateLines();
    void emptyStoreState();
    void routes_data();
    void routes();
    void actionAnswers_data();
    void actionAnswers();
    void retireAndReactivateOnlyChangeTheirWay();
    void triageWhileScanningStartsNothing();
    void screenshotTarget_data();
    void screenshotTarget();

private:
    // Depends on the running row, so it has to be asked for again in each one.
    QString root() const { return m_home->path(QStringLiteral("case%1").arg(m_case)); }
    void project(const QString &name, const QByteArray &fields) const;
    std::unique_ptr<TolvarStore> store() const;
    // Two projects that the offline grouping puts into one cluster.
    std::unique_ptr<TolvarStore> clusteredStore() const;
    static void settle(TolvarStore &store);
    static std::optional<bool> retiredMark(TolvarStore &store, const QString &name);

    // One recorded opening. A plain opener fills `id`, the indexed one `index`; the other member
    // stays empty.
    struct Opening {
        QString window;
        std::optional<QUuid> id;
        std::optional<int> index;
    };
    // Made once and shared by the rows, which keep apart through their numbered folders.
    std::unique_ptr<TempHome> m_home;
    int m_case = 0;
    QList<Opening> m_opened;
};

void TestTolvarBridge::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

void TestTolvarBridge::init()
{
    // Counted up before root() is used, so the first row works in case1 and finds no records or
    // database left by another.
    ++m_case;
    QDir().mkpath(root());
    m_opened.clear();
    using WindowOpeners::Window;
    // Each recorder notes the window's name and the id it was given, and opens nothing.
    for (const Window window : {Window::ProjectList, Window::ReEntry, Window::Settings, Window::Feedback,
                                Window::TesterInbox}) {
        WindowOpeners::set(window, [this, window](std::optional<QUuid> id) {
            m_opened.append({WindowOpeners::name(window), id, std::nullopt});
        });
    }
    // This opener takes a cluster index instead of an id, so a row can tell no index from index 0.
    WindowOpeners::setIndexed(Window::Resonance, [this](std::optional<int> index) {
        m_opened.append({WindowOpeners::name(Window::Resonance), std::nullopt, index});
    });
}

void TestTolvarBridge::cleanup()
{
    // The recorders hold `this`, so they are taken out after each row.
    WindowOpeners::reset();
}

// `fields` is raw JSON placed between the path and the closing brace: one or more members, with no
// comma at either end. It must not be empty, or the comma after the path would be left dangling.
void TestTolvarBridge::project(const QString &name, const QByteArray &fields) const
{
    const QString path = root() + QLatin1Char('/') + name;
    QDir().mkpath(path + QStringLiteral("/.git"));
    writeRecord(path, R"({"tolvar_version":1,"project_path":")" + path.toUtf8() + R"(",)" + fields + "}");
}

std::unique_ptr<TolvarStore> TestTolvarBridge::store() const
{
    TolvarConfig config;
    config.aiProvider = QStringLiteral("jcode"); // no such tool here: offline grouping
    config.watchedFolders.append(WatchFolder::create(root()));
    // The store is handed only the environment, not this config, so the config has to be on disk
    // before the store is made.
    config.save();
    StoreEnvironment env = StoreEnvironment::headless();
    // The finds database sits in the row's folder too, so nothing found in one row shows up in the
    // next.
    env.findsDatabase = root() + QStringLiteral("/finds.db");
    return std::make_unique<TolvarStore>(env);
}

std::unique_ptr<TolvarStore> TestTolvarBridge::clusteredStore() const
{
    // The two notes share four of their five words and differ in the last, woche and monat.
    // routes() checks that this gives exactly one cluster, so a change to the words can break the
    // index rows.
    project(QStringLiteral("Alpha"),
            R"("git":{"is_repo":true,"has_uncommitted_changes":false,"stale_days":3},)"
            R"("scoring":{"overall_gem_score":70,"ai_note":"kalender termine planung familie woche"})");
    project(QStringLiteral("Beta"),
            R"("git":{"is_repo":true,"has_uncommitted_changes":false,"stale_days":9},)"
            R"("scoring":{"overall_gem_score":60,"ai_note":"kalender termine planung familie monat"})");
    // Both records are on disk before the store is made. The grouping is awaited here, so callers
    // get a store whose clusters are ready.
    auto s = store();
    s->computeResonances();
    settle(*s);
    return s;
}

void TestTolvarBridge::settle(TolvarStore &store)
{
    // Keeps the event loop turning while it waits, up to 20 seconds. A timeout marks the test as
    // failed but returns only from this function, so the caller carries on.
    QTRY_VERIFY_WITH_TIMEOUT(store.isIdle() && !store.computingResonances(), 20000);
    // Delivers what was queued by the time the store came to rest.
    QCoreApplication::processEvents();
}

// Empty when the project or its data is not there; a record without the mark counts as false. A
// result of false therefore also shows that the project was found.
std::optional<bool> TestTolvarBridge::retiredMark(TolvarStore &store, const QString &name)
{
    const std::optional<TolvarStore::FolderCache> folder = TolvarBridge::project(store, name);
    if (!folder || !folder->data)
        return std::nullopt;
    return folder->data->retired.value_or(false);
}

void TestTolvarBridge::portOverride_data()
{
    QTest::addColumn<QString>("text");
    // -1 can stand for no override because a port is unsigned and never negative.
    QTest::addColumn<int>("port"); // -1: no override
    // clang-format off
    QTest::newRow("highest")         << "65535"  << 65535;
    // 65535 is the highest 16-bit value; 65536 has to be refused, not wrapped round to 0.
    QTest::newRow("one too many")    << "65536"  << -1;
    QTest::newRow("plus sign")       << "+8080"  << 8080;
    QTest::newRow("zero")            << "0"      << 0;
    // A minus sign is accepted as long as the value still fits, which only zero does.
    QTest::newRow("minus zero")      << "-0"     << 0;
    QTest::newRow("minus zeros")     << "-000"   << 0;
    QTest::newRow("minus one")       << "-1"     << -1;
    QTest::newRow("letter")          << "80a"    << -1;
    // Blanks are not trimmed: the whole text has to be the number.
    QTest::newRow("leading blank")   << " 8080"  << -1;
    QTest::newRow("trailing blank")  << "8080 "  << -1;
    QTest::newRow("empty")           << ""       << -1;
    QTest::newRow("lone plus")       << "+"      << -1;
    QTest::newRow("lone minus")      << "-"      << -1;
    QTest::newRow("two signs")       << "+-1"    << -1;
    QTest::newRow("decimal point")   << "80.5"   << -1;
    // Too big even for 64 bits, so this covers overflow while parsing, not just the range of a
    // port.
    QTest::newRow("huge")            << "99999999999999999999" << -1;
    // clang-format on
}

void TestTolvarBridge::portOverride()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    const std::optional<quint16> parsed = TolvarBridge::portOverride(text);
    QCOMPARE(parsed ? int(*parsed) : -1, port);
    // Text that gives no port falls back to 9333. Zero is an override like the others: "0" gives
    // port 0, not 9333.
    QCOMPARE(int(TolvarBridge::config(text).debugServerPort), port < 0 ? 9333 : port);
}

void TestTolvarBridge::settingsAreTheBridgesOwn()
{
    // No override text at all, so these are the values the bridge sets by itself.
    const halvik::HalvikRunAppConfig config = TolvarBridge::config(std::nullopt);
    QCOMPARE(config.debugServerPort, quint16(9333));
    QCOMPARE(config.debugServerName, std::optional<QString>(QStringLiteral("Strobian")));
    QVERIFY(config.debugServerEnabled);
    QCOMPARE(config.maxLoggedErrors, 50);
    QCOMPARE(config.burstThreshold, 5);
    QCOMPARE(config.deduplicationWindow, 2.0);
    QVERIFY(!config.logToFile);
    QVERIFY(!config.bugReportingEnabled);
    QVERIFY(config.telegramDisableNotification);
    // No sink at all: the kit builds no bug-report service.
    QVERIFY(!config.hasBugReportingSink());
    QVERIFY(!config.logFilePath && !config.bugReportAPIKey && !config.sentryDSN && !config.bugReportForwarder);
}

void TestTolvarBridge::clusterIndex_data()
{
    QTest::addColumn<QString>("text");
    // Tells a missing parameter from an empty one, which the text alone cannot; both are read as
    // 0.
    QTest::addColumn<bool>("given");
    QTest::addColumn<qint64>("index");
    // clang-format off
    QTest::newRow("missing")      << ""      << false << 0LL;
    QTest::newRow("two")          << "2"     << true  << 2LL;
    QTest::newRow("plus")         << "+2"    << true  << 2LL;
    // Negative numbers pass through unchanged; it is the providers that refuse them as out of
    // range.
    QTest::newRow("minus one")    << "-1"    << true  << -1LL;
    // The leading digit is not picked out: text that is not a whole number gives 0, not 2.
    QTest::newRow("2x")           << "2x"    << true  << 0LL;
    QTest::newRow("empty")        << ""      << true  << 0LL;
    QTest::newRow("blank")        << " 1"    << true  << 0LL;
    // One above the highest 64-bit value, so it counts as unreadable and gives 0. The next row is
    // exactly the lowest value and is still read.
    QTest::newRow("overflow")     << "9223372036854775808" << true << 0LL;
    QTest::newRow("lowest")       << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
    // clang-format on
}

void TestTolvarBridge::clusterIndex()
{
    QFETCH(QString, text);
    QFETCH(bool, given);
    QFETCH(qint64, index);
    halvik::StringMap parameters;
    if (given)
        parameters.insert(QStringLiteral("index"), text);
    QCOMPARE(TolvarBridge::clusterIndex(parameters), index);
}

void TestTolvarBridge::stateLines_data()
{
    QTest::addColumn<QByteArray>("fields"); // none: no record at all
    QTest::addColumn<QString>("line");
    // Three ages in days. With 200 days and a score of 12 retirement is suggested; a score of 30
    // at the same age, or a score of 10 at 120 days, is not enough.
    const QByteArray git14 = R"("git":{"is_repo":true,"has_uncommitted_changes":false,"stale_days":14})";
    const QByteArray git200 = R"("git":{"is_repo":true,"has_uncommitted_changes":false,"stale_days":200})";
    const QByteArray git120 = R"("git":{"is_repo":true,"has_uncommitted_changes":false,"stale_days":120})";
    // clang-format off
    QTest::newRow("no record")   << QByteArray()
        << "score=- tier=Entdeckt stale=- retired=false suggestRetire=false";
    QTest::newRow("scored")      << git14 + R"(,"scoring":{"overall_gem_score":72})"
        << "score=72 tier=Bewertet stale=14 retired=false suggestRetire=false";
    // The scoring part is there but has no score, so the one from the report is used.
    QTest::newRow("report score, old") << git200 + R"(,"scoring":{},"report":{"overall_gem_score":12})"
        << "score=12 tier=Bewertet stale=200 retired=false suggestRetire=true";
    // The same numbers as the row before, but a project already retired gets no suggestion.
    QTest::newRow("retired")     << git200 + R"(,"scoring":{},"report":{"overall_gem_score":12},"retired":true)"
        << "score=12 tier=Bewertet stale=200 retired=true suggestRetire=false";
    QTest::newRow("score 30")    << git200 + R"(,"scoring":{"overall_gem_score":30})"
        << "score=30 tier=Bewertet stale=200 retired=false suggestRetire=false";
    QTest::newRow("120 days")    << git120 + R"(,"scoring":{"overall_gem_score":10})"
        << "score=10 tier=Bewertet stale=120 retired=false suggestRetire=false";
    // A negative score is shown as it is; only a missing one becomes a lone dash.
    QTest::newRow("negative")    << git14 + R"(,"scoring":{"overall_gem_score":-5})"
        << "score=-5 tier=Bewertet stale=14 retired=false suggestRetire=false";
    // clang-format on
}

void TestTolvarBridge::stateLines()
{
    QFETCH(QByteArray, fields);
    QFETCH(QString, line);
    const QString path = root() + QStringLiteral("/Projekt");
    // The folder is made in each row, so the project without a record still exists on disk and has
    // to be counted.
    QDir().mkpath(path + QStringLiteral("/.git"));
    // Tests for null, not empty: a default QByteArray is null, which is how the first row asks for
    // no record.
    if (!fields.isNull())
        project(QStringLiteral("Projekt"), fields);
    auto s = store();
    const halvik::StringMap state = Async::runToCompletion(TolvarStateProvider(s.get()).captureState());
    QCOMPARE(state.value(QStringLiteral("project.Projekt")), line);
    QCOMPARE(state.value(QStringLiteral("projects")), QStringLiteral("1"));
    // Four general entries, the ones listed in emptyStoreState(), plus one line for the project.
    QCOMPARE(state.size(), 5);
}

void TestTolvarBridge::emptyStoreState()
{
    auto s = store();
    s->setStatusMessage(QStringLiteral("✅ Bereit"));
    const halvik::StringMap state = TolvarStateProvider::stateOf(*s);
    // The whole map is compared, so an extra entry, such as a line for a project, would fail here.
    const halvik::StringMap expected{{QStringLiteral("projects"), QStringLiteral("0")},
                                     {QStringLiteral("scanning"), QStringLiteral("false")},
                                     {QStringLiteral("resonances"), QStringLiteral("0")},
                                     {QStringLiteral("status"), QStringLiteral("✅ Bereit")}};
    QCOMPARE(state, expected);
    // The state is read from the store at each call, so the flag shows at once without a scan
    // being run.
    s->setIsScanning(true);
    QCOMPARE(TolvarStateProvider::stateOf(*s).value(QStringLiteral("scanning")), QStringLiteral("true"));
}

void TestTolvarBridge::routes_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QStringList>("parameters"); // KEY=VALUE
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("window"); // empty: none opened
    QTest::addColumn<QString>("project"); // the id the window got, by name
    QTest::addColumn<int>("index");       // -1: none
    // clang-format off
    QTest::newRow("list")              << "list" << QStringList() << true << "opened project list" << "project list" << "" << -1;
    QTest::newRow("cockpit")           << "cockpit" << QStringList{"project=Beta"} << true << "opened cockpit: Beta" << "re-entry cockpit" << "Beta" << -1;
    // Project names are matched with their case. A name that is not found is no failure: the route
    // falls back to the project list.
    QTest::newRow("cockpit case")      << "cockpit" << QStringList{"project=beta"} << true << "opened project list (cockpit grid removed)" << "project list" << "" << -1;
    QTest::newRow("cockpit none")      << "cockpit" << QStringList() << true << "opened project list (cockpit grid removed)" << "project list" << "" << -1;
    QTest::newRow("settings")          << "settings" << QStringList() << true << "opened settings" << "settings" << "" << -1;
    QTest::newRow("inbox")             << "inbox" << QStringList() << true << "opened tester inbox" << "tester inbox" << "" << -1;
    QTest::newRow("feedback")          << "feedback" << QStringList() << true << "opened feedback window" << "feedback" << "" << -1;
    QTest::newRow("resonanzen")        << "resonanzen" << QStringList() << true << "opened resonances" << "resonance" << "" << -1;
    // No index means cluster 0, and the window is told so. The plain resonanzen route above opens
    // the same window without an index.
    QTest::newRow("cluster default")   << "resonanzCluster" << QStringList() << true << "opened resonance cluster 0" << "resonance" << "" << 0;
    QTest::newRow("cluster 2x")        << "resonanzCluster" << QStringList{"index=2x"} << true << "opened resonance cluster 0" << "resonance" << "" << 0;
    // The store has one cluster, at index 0, so 1 is just outside. The unreadable 2x in the row
    // before becomes 0 and succeeds.
    QTest::newRow("cluster outside")   << "resonanzCluster" << QStringList{"index=1"} << false << "no cluster at index 1" << "" << "" << -1;
    QTest::newRow("cluster negative")  << "resonanzCluster" << QStringList{"index=-1"} << false << "no cluster at index -1" << "" << "" << -1;
    // Route names are matched with their case as well, so this is not the list route.
    QTest::newRow("unknown")           << "List" << QStringList() << false << "unknown route: List" << "" << "" << -1;
    // clang-format on
}

void TestTolvarBridge::routes()
{
    QFETCH(QString, route);
    QFETCH(QStringList, parameters);
    QFETCH(bool, success);
    QFETCH(QString, message);
    QFETCH(QString, window);
    QFETCH(QString, project);
    QFETCH(int, index);
    auto s = clusteredStore();
    // The index rows rest on there being exactly one cluster, so this is checked before anything
    // else.
    QCOMPARE(s->resonanceClusters().size(), 1);
    halvik::StringMap given;
    // Splits at the first equals sign only: a=b=c gives the key a and the value b=c.
    for (const QString &pair : parameters)
        given.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));

    TolvarNavigationProvider provider(s.get());
    const halvik::NavigationResult result = Async::runToCompletion(provider.navigate(route, given));
    QCOMPARE(result.success, success);
    QCOMPARE(result.message, message);
    // A refused route must open no window and must leave the store's focus unset.
    if (window.isEmpty()) {
        QVERIFY(m_opened.isEmpty());
        QVERIFY(!s->resonanceFocus());
        return;
    }
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().window, window);
    // The table can only name the project, so its id is looked up in this row's store.
    QCOMPARE(m_opened.first().id, project.isEmpty() ? std::nullopt : TolvarBridge::projectId(*s, project));
    QCOMPARE(m_opened.first().index, index < 0 ? std::nullopt : std::optional<int>(index));
    // A cluster route points the window at the cluster first.
    QCOMPARE(s->resonanceFocus(), index < 0 ? std::nullopt : std::optional<QUuid>(s->resonanceClusters().at(index).id));
    // The cluster route works in navigate() but is not among the routes listed.
    QCOMPARE(Async::runToCompletion(provider.availableRoutes()),
             (QStringList{"list", "cockpit", "settings", "inbox", "feedback", "resonanzen"}));
}

void TestTolvarBridge::actionAnswers_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");
    // clang-format off
    QTest::newRow("no project")         << "deepAnalyze" << QStringList() << false << "project not found";
    QTest::newRow("unknown project")    << "potential" << QStringList{"project=Gamma"} << false << "project not found";
    QTest::newRow("editor by case")     << "openEditor" << QStringList{"project=alpha"} << false << "project not found";
    // The project exists in this row, so the refusal comes from the action's name, which is
    // matched with its case.
    QTest::newRow("unknown action")     << "Triage" << QStringList{"project=Alpha"} << false << "unknown action: Triage";
    // The answer names the index asked for and how many clusters there are; a negative index is
    // treated the same way.
    QTest::newRow("verdict outside")    << "resonanceVerdict" << QStringList{"index=5"} << false << "no cluster at index 5 (have 1)";
    QTest::newRow("verdict negative")   << "resonanceVerdict" << QStringList{"index=-1"} << false << "no cluster at index -1 (have 1)";
    QTest::newRow("retire")             << "retire" << QStringList{"project=Alpha"} << true << "retire: Alpha";
    // The project is active already, yet the answer is a success. What happens to the mark is
    // checked in the next test.
    QTest::newRow("reactivate")         << "reactivate" << QStringList{"project=Alpha"} << true << "reactivate: Alpha";
    // clang-format on
}

void TestTolvarBridge::actionAnswers()
{
    QFETCH(QString, action);
    QFETCH(QStringList, parameters);
    QFETCH(bool, success);
    QFETCH(QString, message);
    auto s = clusteredStore();
    halvik::StringMap given;
    for (const QString &pair : parameters)
        given.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    const halvik::ActionResult result = Async::runToCompletion(TolvarActionProvider(s.get()).execute(action, given));
    QCOMPARE(result.success, success);
    QCOMPARE(result.message, message);
    QVERIFY(result.output.isEmpty());
    // Accepted actions may have started work in the store; it is let finish before the store is
    // destroyed.
    settle(*s);
    // A refused action must not have put a project into either analysis.
    if (!success)
        QVERIFY(s->deepAnalyzingIds().isEmpty() && s->analyzingPotentialIds().isEmpty());
}

void TestTolvarBridge::retireAndReactivateOnlyChangeTheirWay()
{
    auto s = clusteredStore();
    const halvik::StringMap alpha{{QStringLiteral("project"), QStringLiteral("Alpha")}};
    // Runs one action on Alpha and waits, so the mark is read only after the change has landed. A
    // failed check in here leaves the lambda, not the test.
    const auto run = [&](const char *action) {
        const halvik::ActionResult result = TolvarActionProvider::executeNow(*s, QString::fromLatin1(action), alpha);
        QVERIFY(result.success);
        settle(*s);
    };
    // The record carries no mark, so the project starts as active; the steps below build on this.
    QCOMPARE(retiredMark(*s, QStringLiteral("Alpha")), std::optional<bool>(false));
    // "reactivate" on an active project leaves it active.
    run("reactivate");
    QCOMPARE(retiredMark(*s, QStringLiteral("Alpha")), std::optional<bool>(false));
    run("retire");
    QCOMPARE(retiredMark(*s, QStringLiteral("Alpha")), std::optional<bool>(true));
    // A second "retire" keeps it retired.
    run("retire");
    QCOMPARE(retiredMark(*s, QStringLiteral("Alpha")), std::optional<bool>(true));
    run("reactivate");
    QCOMPARE(retiredMark(*s, QStringLiteral("Alpha")), std::optional<bool>(false));
    // All the actions named Alpha, so Beta must be untouched.
    QCOMPARE(retiredMark(*s, QStringLiteral("Beta")), std::optional<bool>(false));
}

void TestTolvarBridge::triageWhileScanningStartsNothing()
{
    auto s = clusteredStore();
    // Only the flag is set and no scan runs, which is why the store can still report itself idle
    // further down.
    s->setIsScanning(true);
    // The answer reads the same whether or not a scan was started, so the handle and the mode are
    // compared before and after.
    const TolvarStore::ScanHandle before = s->scanTask();
    const TolvarStore::ScanMode mode = s->scanMode();
    const halvik::ActionResult result = TolvarActionProvider::executeNow(*s, QStringLiteral("triage"), {});
    QVERIFY(result.success);
    QCOMPARE(result.message, QStringLiteral("triage (fast pass) started"));
    QCOMPARE(s->scanTask(), before);
    QCOMPARE(s->scanMode(), mode);
    QVERIFY(s->isIdle());
    s->setIsScanning(false);
    // The provider is made without a store here: listing its actions does not need one.
    QCOMPARE(Async::runToCompletion(TolvarActionProvider().availableActions()).size(), 14);
}

void TestTolvarBridge::screenshotTarget_data()
{
    // Sizes include the platform's frame; the captured picture does not, which the last check
    // makes up for.
    QTest::addColumn<QList<QSize>>("windows"); // frame sizes
    QTest::addColumn<int>("key");              // -1: no active window
    QTest::addColumn<QSize>("picture");        // the frame pictured; empty: no picture
    // clang-format off
    QTest::newRow("key exactly 60000")   << QList<QSize>{{250, 250}, {200, 300}} << 1 << QSize(200, 300);
    QTest::newRow("key one column less") << QList<QSize>{{250, 250}, {199, 300}} << 1 << QSize(250, 250);
    // With no active window the largest area decides: 30000 against 10000 and 14400.
    QTest::newRow("largest, no key")     << QList<QSize>{{100, 100}, {300, 100}, {120, 120}} << -1 << QSize(300, 100);
    // topLevelWidgets() keeps no creation order: the first one it lists wins.
    QTest::newRow("equal areas: first")  << QList<QSize>{{100, 200}, {200, 100}} << -1 << QSize(0, 0);
    // A default QSize is invalid, unlike 0 by 0, and stands for no picture.
    QTest::newRow("no window")           << QList<QSize>{} << -1 << QSize();
    // clang-format on
}

void TestTolvarBridge::screenshotTarget()
{
    QFETCH(QList<QSize>, windows);
    QFETCH(int, key);
    QFETCH(QSize, picture);
    // Keeps the windows alive and on screen until the test ends.
    std::vector<std::unique_ptr<QWidget>> shown;
    // Holds the frame of the last window made and is used for whichever one is pictured, so it
    // counts on equal frames.
    QSize margins;
    for (const QSize &frame : windows) {
        auto window = std::make_unique<QWidget>();
        window->resize(frame);
        // Shown before measuring, because the frame's size is known only once the platform has
        // placed the window.
        window->show();
        // The platform may add a frame around the content: size the
        // window so that its frame has the row's size.
        margins = window->frameGeometry().size() - window->size();
        window->resize(frame - margins);
        QTRY_COMPARE(window->frameGeometry().size(), frame);
        shown.push_back(std::move(window));
    }
    if (key >= 0) {
        shown.at(key)->activateWindow();
        QApplication::setActiveWindow(shown.at(key).get());
        // Activation may take a moment, and the provider must not be asked before it has happened.
        QTRY_COMPARE(QApplication::activeWindow(), shown.at(key).get());
    } else {
        QApplication::setActiveWindow(nullptr);
    }
    const std::optional<QByteArray> png = Async::runToCompletion(TolvarScreenshotProvider().captureScreenshot());
    if (!picture.isValid()) {
        QVERIFY(!png);
        return;
    }
    QVERIFY(png);
    // The first four bytes of the PNG signature.
    QVERIFY(png->startsWith("\x89PNG"));
    if (picture == QSize(0, 0)) {
        // Takes the first visible window in the list's present order, the same rule as the row
        // states.
        for (QWidget *listed : QApplication::topLevelWidgets()) {
            if (listed->isVisible()) {
                picture = listed->frameGeometry().size();
                break;
            }
        }
    }
    // The picture is the content of that window.
    QCOMPARE(QImage::fromData(*png, "PNG").size(), picture - margins);
}

// Supplies a main() with a QApplication, which the widgets in the screenshot test need.
QTEST_MAIN(TestTolvarBridge)
#include "TestTolvarBridge.moc"
