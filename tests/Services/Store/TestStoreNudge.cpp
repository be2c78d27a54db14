/*
 * Drives the store's nudges, its background check loop and its answers to a nudge on two small
 * repositories in a temporary home. Manual clocks, a counting notification backend, recording
 * cockpit hooks and a fake agent script take the place of the outside world. The home and the
 * repositories are made once; records, clocks and recorders are renewed before every test run,
 * data rows included. Settings reach a store through the config file, so a test sets up records,
 * clock and settings before it builds the store. Results are then read from what was posted, what
 * the config file holds and how often the script noted a run. Some tests skip the store and call
 * the notification builder, the candidate choice, the cancellable job or the boot clock directly.
 */
#include <QSignalSpy>
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTimer>

#include "Services/Core/BootLoopClock.h"
#include "Services/Core/ManualLoopClock.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Store/ComebackRanking.h"
#include "Services/Store/NudgeNotification.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;
using namespace std::chrono_literals;

namespace {

// Defined at the end, in a second block of the same unnamed namespace; initTestCase needs the
// declaration up here.
QByteArray fakeJcode();

// Counts the authorisation requests and keeps what was posted; refuses
// every post while `allow` is false, as the desktop does without consent.
class CountingBackend final : public NotificationBackend
{
public:
    // Counts before it answers, so a test can tell "not asked" (0) from "asked and refused" (1).
    QCoro::Task<bool> requestAuthorization() override
    {
        ++requests;
        co_return allow;
    }
    bool isAuthorized() const override { return allow; }
    QCoro::Task<> post(LocalNotification notification) override
    {
        // Throws before the append, so a refused post leaves `posted` as it was. The exception
        // reaches whoever awaits the task.
        if (!allow)
            throw NotAuthorized();
        posted.append(std::move(notification));
        co_return;
    }

    // Public on purpose for the tests, which read the counters and flip `allow` between two checks
    // on the same store.
    int requests = 0;
    bool allow = true;
    QList<LocalNotification> posted;
};

// Scoring fields that make a project worth a comeback. alpha ranks above
// beta; both are eligible.
const QByteArray kAlphaScoring = R"({"overall_gem_score":85,"impact":90,"progress":60,"effort_to_complete":30})";
// Differs from alpha in the gem score and the impact (70 and 70 against 85 and 90); progress and
// effort are equal and cannot decide the order.
const QByteArray kBetaScoring = R"({"overall_gem_score":70,"impact":70,"progress":60,"effort_to_complete":30})";

} // namespace

// The fixture behind all tests here. A test adjusts records and clock first, then calls
// makeStore(), then acts on the store and reads the shared backend, loop clock and cockpit
// recorder, which the store holds through its environment.
class TestStoreNudge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // QtTest calls this before each test function and again before each data row, so rows do not
    // see each other's posts or recorded calls.
    void init();
    // QtTest pairs a slot with the `_data` slot of the same name and runs it once for each row; a
    // renamed test needs both names changed.
    void notificationText_data();
    void notificationText();
    void pickNudgeChoosesACandidate_data();
    void pickNudgeChoosesACandidate();
    void nudgeTiming_data();
    void nudgeTiming();
    void nudgeTakesTheNextStepFromTheRecord_data();
    void nudgeTakesTheNextStepFromTheRecord();
    void nudgeThatCannotGoOutChangesNothing_data();
    void nudgeThatCannotGoOutChangesNothing();
    void shouldScan_data();
    void shouldScan();
    void loopRunsNudgesAndDuePasses();
    void cancellingTheLoopCancelsItsPass();
    void answersChangeEngagementAndSnooze();
    void threeSnoozesMakeAProjectIneligible();
    void startNudgeRunsTheAgentOrTheEditor_data();
    void startNudgeRunsTheAgentOrTheEditor();
    void openActionsFindTheProject();
    void jobRunsCancelHandlersOnce();
    void bootClockWaitsAndEndsOnCancel();

private:
    // The one watched folder. Both projects lie directly in it, and their full paths also serve as
    // keys for engagement and snoozes in the config.
    QString root() const { return m_home->path(QStringLiteral("ws")); }
    QString alpha() const { return root() + QStringLiteral("/alpha"); }
    QString beta() const { return root() + QStringLiteral("/beta"); }
    // `extra` is pasted in right behind the scoring object, so it must bring its own leading
    // comma, as in `,"retired":true`. Left empty it adds nothing.
    void writeProject(const QString &folder, const QByteArray &scoring, const QByteArray &extra = {}) const;
    // A store on the two projects with the manual clocks and the counting
    // backend; `change` adjusts the stored settings first.
    template<typename Change>
    std::unique_ptr<TolvarStore> makeStore(Change change);
    std::unique_ptr<TolvarStore> makeStore()
    {
        return makeStore([](TolvarConfig &) {});
    }
    const QList<RecordingCockpitHooks::Call> &cockpitCalls() const { return m_cockpit->calls(); }
    QByteArray logContent() const;
    // Counts the scoring runs of the fake agent since init(), which empties the agent's folder.
    // Warm-up runs leave no trace there and are not counted.
    int agentRuns() const;
    // The nudges among the posted notifications (a pass also posts gems).
    QList<LocalNotification> nudges() const
    {
        QList<LocalNotification> out;
        for (const LocalNotification &n : m_backend->posted) {
            if (n.category == QLatin1String("tolvar_nudge"))
                out.append(n);
        }
        return out;
    }

    // Made once in initTestCase() and kept for the whole run; the members below are replaced in
    // init().
    std::unique_ptr<TempHome> m_home;
    // Shared with the store through its environment, so moving this clock moves the store's idea
    // of now.
    std::shared_ptr<ManualClock> m_clock;
    // Records each wait the loop asks for and ends one when a test calls finishNext(), so no test
    // sits through the 20 seconds or the hour.
    std::shared_ptr<ManualLoopClock> m_loopClock;
    std::shared_ptr<CountingBackend> m_backend;
    std::shared_ptr<RecordingCockpitHooks> m_cockpit;
};

void TestStoreNudge::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    m_home->writeScript(QStringLiteral("jcode"), fakeJcode());
    // The script learns its folder from this variable, which child processes inherit. Unset,
    // `$dir/calls` would become `/calls` and agentRuns() would stay 0.
    qputenv("FAKE_AGENT_DIR", m_home->path(QStringLiteral("agent")).toUtf8());
    // The repositories are made once and stay; the records in them are written afresh in init().
    makeRepo(alpha());
    makeRepo(beta());
}

void TestStoreNudge::init()
{
    // Clears the run count and also a `sleep` file that a test left behind because a failed check
    // made it return early.
    QDir(m_home->path(QStringLiteral("agent"))).removeRecursively();
    // The script appends to `calls` but does not create its folder.
    QDir().mkpath(m_home->path(QStringLiteral("agent")));
    // Some tests replace these records with their own, so both are put back to the plain state
    // here.
    writeProject(alpha(), kAlphaScoring);
    writeProject(beta(), kBetaScoring);
    // A Friday morning in Berlin.
    m_clock = std::make_shared<ManualClock>(QDateTime(QDate(2025, 3, 14), QTime(9, 30)));
    m_loopClock = std::make_shared<ManualLoopClock>(m_clock);
    m_backend = std::make_shared<CountingBackend>();
    m_cockpit = std::make_shared<RecordingCockpitHooks>();
}

void TestStoreNudge::writeProject(const QString &folder, const QByteArray &scoring, const QByteArray &extra) const
{
    // The path goes into the JSON text unescaped, so a folder name must not contain quotes or
    // backslashes.
    writeRecord(folder, R"({"tolvar_version":1,"project_path":")" + folder.toUtf8()
                            + R"(","git":{"is_repo":true,"has_uncommitted_changes":false},"scoring":)" + scoring
                            + extra + "}");
}

template<typename Change>
std::unique_ptr<TolvarStore> TestStoreNudge::makeStore(Change change)
{
    // Starts from default settings, not from the stored ones, so nothing an earlier test saved
    // carries over into this store.
    TolvarConfig config;
    config.aiProvider = QStringLiteral("jcode");
    config.watchedFolders.append(WatchFolder::create(root()));
    change(config);
    // The store is not handed this config; the saved file is how the settings get to it. Saving
    // after the constructor would leave `change` without effect.
    config.save();
    // Supplies the rest of the environment; the four assignments around it put in the fixture's
    // own objects so that the tests can see and steer them.
    StoreEnvironment env = StoreEnvironment::headless(m_clock);
    env.loopClock = m_loopClock;
    env.notifications = m_backend;
    env.cockpit = m_cockpit;
    auto store = std::make_unique<TolvarStore>(env);
    // Every test that calls this counts on exactly alpha and beta. qFatal ends the whole run,
    // since by default QVERIFY leaves with a plain `return;`, which does not compile in a function
    // that returns a value.
    if (store->cachedFolders().size() != 2)
        qFatal("expected the two projects");
    return store;
}

QByteArray TestStoreNudge::logContent() const
{
    // Lines the logger still holds would be missing from the file, so they are written out before
    // it is read.
    TolvarLogger::flush();
    QFile f(TolvarLogger::filePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

int TestStoreNudge::agentRuns() const
{
    // The script creates this file with its first scoring run, so a file that cannot be opened
    // counts as no runs.
    QFile f(m_home->path(QStringLiteral("agent/calls")));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Each scoring run appends one line, `run`, so the line ends are the count.
    return int(f.readAll().count('\n'));
}

// -- the notification ------------------------------------------------------------

void TestStoreNudge::notificationText_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("action");
    QTest::addColumn<std::optional<QString>>("effort");
    QTest::addColumn<QString>("body");
    const std::optional<QString> none;
    QTest::newRow("reason, step and effort")
        << "starke Idee · 3 Monate ruht" << "Tests schreiben" << std::optional<QString>(QStringLiteral("2h"))
        << "starke Idee · 3 Monate ruht\nNächster Schritt: Tests schreiben (2h)";
    QTest::newRow("no reason") << "" << "Tests schreiben" << none
                               << "Vielleicht heute mal wieder reinschauen?\nNächster Schritt: Tests schreiben";
    // The optional is set but holds an empty string. It must count as no effort, or the body would
    // end in an empty pair of brackets.
    QTest::newRow("empty effort") << "fast fertig" << "Aufräumen" << std::optional<QString>(QString())
                                  << "fast fertig\nNächster Schritt: Aufräumen";
    // The effort belongs to the step. With no step the whole second line goes, and the 1h with it.
    QTest::newRow("effort without a step") << "fast fertig" << "" << std::optional<QString>(QStringLiteral("1h"))
                                           << "fast fertig";
    QTest::newRow("nothing at all") << "" << "" << none << "Vielleicht heute mal wieder reinschauen?";
}

void TestStoreNudge::notificationText()
{
    QFETCH(QString, reason);
    QFETCH(QString, action);
    QFETCH(std::optional<QString>, effort);
    const LocalNotification first = nudgeNotification(QStringLiteral("alpha"), reason, action, effort,
                                                      QStringLiteral("/p/alpha"));
    QTEST(first.body, "body");
    QCOMPARE(first.title, QStringLiteral("Strobian hat eine Idee 💡"));
    QCOMPARE(first.subtitle, QStringLiteral("alpha"));
    QCOMPARE(first.category, QStringLiteral("tolvar_nudge"));
    QCOMPARE(first.actions, (QStringList{QStringLiteral("NUDGE_OPEN"), QStringLiteral("NUDGE_START"),
                                         QStringLiteral("NUDGE_SKIP")}));
    // Compared as a whole object, so an additional key fails the test as much as a wrong path
    // does.
    QCOMPARE(first.userInfo, (QJsonObject{{QStringLiteral("nudgePath"), QStringLiteral("/p/alpha")}}));
    QVERIFY(first.timeSensitive);
    const QString prefix = QStringLiteral("tolvar-nudge-");
    QVERIFY2(first.identifier.startsWith(prefix), qPrintable(first.identifier));
    // QUuid::fromString gives the null id for malformed text, so this proves that a well-formed id
    // follows the prefix.
    QVERIFY(QUuid::fromString(first.identifier.mid(prefix.size())) != QUuid());
    // A new identifier each time: no nudge replaces another.
    QVERIFY(nudgeNotification(QStringLiteral("alpha"), reason, action, effort, QStringLiteral("/p/alpha")).identifier
            != first.identifier);
}

// -- choosing and timing -----------------------------------------------------------

void TestStoreNudge::pickNudgeChoosesACandidate_data()
{
    QTest::addColumn<QStringList>("rows"); // path:flags, e for eligible, r for retired
    QTest::addColumn<std::optional<QString>>("lastPath");
    QTest::addColumn<QStringList>("snoozedSeconds"); // path=offset from now
    QTest::addColumn<QString>("expected");           // "" for none
    const std::optional<QString> none;
    const auto path = [](const char *p) { return std::optional<QString>(QString::fromLatin1(p)); };
    QTest::newRow("first candidate") << QStringList{"/a:e", "/b:e"} << none << QStringList{} << "/a";
    // /b is not eligible, so /a comes again although it was the last one nudged.
    QTest::newRow("only the last one: again") << QStringList{"/a:e", "/b:"} << path("/a") << QStringList{} << "/a";
    // /a stands first, but it was nudged last and another candidate is there, so the lower ranked
    // /b wins.
    QTest::newRow("two: the other, though lower") << QStringList{"/a:e", "/b:e"} << path("/a") << QStringList{}
                                                  << "/b";
    QTest::newRow("retired and ineligible skipped") << QStringList{"/a:er", "/b:", "/c:e"} << none << QStringList{}
                                                    << "/c";
    // Together with the next row this fixes the border: a snooze that ends exactly now no longer
    // holds, one that ends a second later still does.
    QTest::newRow("snoozed until now counts as free") << QStringList{"/a:e", "/b:e"} << none
                                                      << QStringList{"/a=0"} << "/a";
    QTest::newRow("snoozed one second more") << QStringList{"/a:e", "/b:e"} << none << QStringList{"/a=1"} << "/b";
    QTest::newRow("none left") << QStringList{"/a:er", "/b:"} << none << QStringList{} << "";
}

void TestStoreNudge::pickNudgeChoosesACandidate()
{
    QFETCH(QStringList, rows);
    QFETCH(std::optional<QString>, lastPath);
    QFETCH(QStringList, snoozedSeconds);
    QFETCH(QString, expected);
    const QDateTime now(QDate(2025, 3, 14), QTime(10, 0));
    // The rows go in as they stand in the table; their order is the ranking that pickNudge works
    // on.
    QList<PriorityProject> ranked;
    for (const QString &spec : rows) {
        // For example, "/a:er" gives the path /a with both flags set, and "/b:" gives /b with
        // neither.
        PriorityProject row;
        row.path = spec.section(QLatin1Char(':'), 0, 0);
        row.comebackEligible = spec.section(QLatin1Char(':'), 1).contains(QLatin1Char('e'));
        row.retired = spec.section(QLatin1Char(':'), 1).contains(QLatin1Char('r'));
        ranked.append(row);
    }
    QMap<QString, QDateTime> snoozed;
    for (const QString &spec : snoozedSeconds) {
        // "/a=1" snoozes /a until 10:00:01, one second past `now`; "/a=0" snoozes it until `now`
        // itself.
        const qint64 offset = spec.section(QLatin1Char('='), 1).toLongLong();
        snoozed.insert(spec.section(QLatin1Char('='), 0, 0), now.addSecs(offset));
    }
    const auto picked = TolvarStore::pickNudge(ranked, lastPath, snoozed, now);
    // No pick becomes a null QString, which compares equal to the "" in the table.
    QCOMPARE(picked ? picked->path : QString(), expected);
}

void TestStoreNudge::nudgeTiming_data()
{
    QTest::addColumn<QTime>("localTime");
    QTest::addColumn<qint64>("lastNudgeAgo"); // seconds; -1 for no last nudge
    QTest::addColumn<qint64>("alphaSnoozedFor"); // seconds from now; -1 for no snooze
    QTest::addColumn<QString>("nudged");         // "" for none
    // The first four rows fix the window for nudges: from 08:00 on, and before 19:00. 07:59:59 and
    // 18:59:59 are the last seconds on either side of the two borders.
    QTest::newRow("07:59") << QTime(7, 59, 59) << qint64(-1) << qint64(-1) << "";
    QTest::newRow("08:00") << QTime(8, 0) << qint64(-1) << qint64(-1) << "alpha";
    QTest::newRow("18:59") << QTime(18, 59, 59) << qint64(-1) << qint64(-1) << "alpha";
    QTest::newRow("19:00") << QTime(19, 0) << qint64(-1) << qint64(-1) << "";
    // The wait between nudges is 72000 s, which is 20 hours. At 71999 s it is one second short; at
    // 72000 s it is over.
    QTest::newRow("71999 s after the last") << QTime(12, 0) << qint64(71999) << qint64(-1) << "";
    QTest::newRow("72000 s after the last") << QTime(12, 0) << qint64(72000) << qint64(-1) << "alpha";
    // Minus 3600 seconds ago is an hour ahead, 13:00 on a clock that shows 12:00. The time passed
    // is then negative, and no nudge goes out.
    QTest::newRow("last one in the future") << QTime(12, 0) << qint64(-3600) << qint64(-1) << "";
    QTest::newRow("snoozed until now") << QTime(12, 0) << qint64(-1) << qint64(0) << "alpha";
    QTest::newRow("snoozed one second more") << QTime(12, 0) << qint64(-1) << qint64(1) << "beta";
}

void TestStoreNudge::nudgeTiming()
{
    QFETCH(QTime, localTime);
    QFETCH(qint64, lastNudgeAgo);
    QFETCH(qint64, alphaSnoozedFor);
    QFETCH(QString, nudged);
    const QDateTime now(QDate(2025, 3, 14), localTime);
    // Set before the store is built, so that the store does not see the 09:30 from init() at any
    // point.
    m_clock->setNow(now);
    auto store = makeStore([&](TolvarConfig &config) {
        // Minus one marks "none", so an offset of exactly one second into the future cannot be
        // written as a row.
        if (lastNudgeAgo != -1) {
            config.lastNudgeDate = now.addSecs(-lastNudgeAgo);
            // A path that is neither project. With alpha here, the rule against nudging the same
            // project twice in a row would choose beta and blur what the row tests.
            config.lastNudgedPath = QStringLiteral("/elsewhere");
        }
        // Zero is a real value here, a snooze that ends at this very moment, so only minus one
        // leaves the entry out.
        if (alphaSnoozedFor != -1)
            config.nudgeSnoozedPaths.insert(alpha(), now.addSecs(alphaSnoozedFor));
    });
    // Read back from the file, so that the later comparison sets one loaded config against
    // another.
    const TolvarConfig before = TolvarConfig::load();
    Async::runToCompletion(store->maybeNudge());

    if (nudged.isEmpty()) {
        QVERIFY(m_backend->posted.isEmpty());
        // The timing is decided before the user is asked for consent: a nudge that is not due must
        // not bring up a request.
        QCOMPARE(m_backend->requests, 0);
        QCOMPARE(TolvarConfig::load(), before);
        return;
    }
    QCOMPARE(m_backend->requests, 1);
    QCOMPARE(m_backend->posted.size(), 1);
    QCOMPARE(m_backend->posted.at(0).subtitle, nudged);
    const QString path = root() + QLatin1Char('/') + nudged;
    QCOMPARE(m_backend->posted.at(0).userInfo, (QJsonObject{{QStringLiteral("nudgePath"), path}}));
    const TolvarConfig saved = TolvarConfig::load();
    QCOMPARE(saved.lastNudgeDate, std::optional<QDateTime>(now));
    QCOMPARE(saved.lastNudgedPath, std::optional<QString>(path));
    // The store's own copy and the file must agree, or a later save could bring back the old date.
    QCOMPARE(store->config(), saved);
    QVERIFY(logContent().contains("INFO 🧞 Morgengruß: " + nudged.toUtf8() + "\n"));

    // The same moment again: the last nudge is 0 s old.
    Async::runToCompletion(store->maybeNudge());
    QCOMPARE(m_backend->posted.size(), 1);
}

void TestStoreNudge::nudgeTakesTheNextStepFromTheRecord_data()
{
    QTest::addColumn<QByteArray>("scoring");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QString>("body");
    const QByteArray withSuggestion =
        R"({"overall_gem_score":85,"impact":90,"progress":60,"effort_to_complete":30,"ai_suggestion":"Score-Tipp"})";
    // The rows go down the order of the sources: the report's action, the report's suggestion, the
    // scoring's suggestion, nothing. Here all three are filled, so "Nein" and "Score-Tipp" must
    // both lose.
    QTest::newRow("report action and effort")
        << withSuggestion
        << QByteArray(R"(,"report":{"re_entry_action":"Tests schreiben","re_entry_effort":"2h",)"
                      R"("ai_suggestion":"Nein"})")
        << "starke Idee · fast fertig\nNächster Schritt: Tests schreiben (2h)";
    QTest::newRow("report suggestion") << withSuggestion << QByteArray(R"(,"report":{"ai_suggestion":"Doku"})")
                                       << "starke Idee · fast fertig\nNächster Schritt: Doku";
    QTest::newRow("the row's suggestion") << withSuggestion << QByteArray()
                                          << "starke Idee · fast fertig\nNächster Schritt: Score-Tipp";
    QTest::newRow("no step") << kAlphaScoring << QByteArray() << "starke Idee · fast fertig";
}

void TestStoreNudge::nudgeTakesTheNextStepFromTheRecord()
{
    QFETCH(QByteArray, scoring);
    QFETCH(QByteArray, extra);
    // Replaces the record from init(), and has to come before makeStore(), which takes in the
    // folders as it builds the store.
    writeProject(alpha(), scoring, extra);
    auto store = makeStore();
    Async::runToCompletion(store->maybeNudge());
    QCOMPARE(m_backend->posted.size(), 1);
    QCOMPARE(m_backend->posted.at(0).subtitle, QStringLiteral("alpha"));
    QTEST(m_backend->posted.at(0).body, "body");
}

void TestStoreNudge::nudgeThatCannotGoOutChangesNothing_data()
{
    QTest::addColumn<QString>("why");
    QTest::addColumn<int>("requests");
    QTest::newRow("nudges disabled") << "disabled" << 0;
    QTest::newRow("a scan runs") << "scanning" << 0;
    QTest::newRow("no candidate") << "no candidate" << 0;
    // The one row that gets as far as asking for consent; in the other three the nudge is dropped
    // before that.
    QTest::newRow("post refused") << "refused" << 1;
}

void TestStoreNudge::nudgeThatCannotGoOutChangesNothing()
{
    QFETCH(QString, why);
    // Both projects have to drop out, each for its own reason, because a single one left over
    // would be nudged.
    if (why == QLatin1String("no candidate")) {
        // alpha pushed away by its user (engagement below -2), beta retired.
        writeProject(alpha(), kAlphaScoring);
        writeProject(beta(), kBetaScoring, R"(,"retired":true)");
    }
    auto store = makeStore([&](TolvarConfig &config) {
        config.nudgesEnabled = why != QLatin1String("disabled");
        if (why == QLatin1String("no candidate"))
            config.nudgeEngagement.insert(alpha(), -3);
    });
    // Sets the scan state by hand, without a pass running behind it.
    store->setIsScanning(why == QLatin1String("scanning"));
    m_backend->allow = why != QLatin1String("refused");
    // Taken after all preparations, so any difference later on comes from maybeNudge().
    const TolvarConfig before = TolvarConfig::load();
    Async::runToCompletion(store->maybeNudge());

    QTEST(m_backend->requests, "requests");
    QVERIFY(m_backend->posted.isEmpty());
    QCOMPARE(TolvarConfig::load(), before);
    // The date must stay unset, because a saved date would hold back the next try for 20 hours.
    QVERIFY(!store->config().lastNudgeDate);
    if (why == QLatin1String("refused")) {
        QVERIFY(logContent().contains("DEBUG Morgengruß übersprungen: User notification authorization denied\n"));
        // Tried again, asking again, at the next check.
        m_backend->allow = true;
        Async::runToCompletion(store->maybeNudge());
        // The refusal was not remembered: the second check asks again, which makes two requests in
        // all, and this time it posts.
        QCOMPARE(m_backend->requests, 2);
        QCOMPARE(m_backend->posted.size(), 1);
    }
}

void TestStoreNudge::shouldScan_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("folders"); // 0 none, 1 one enabled, 2 one disabled
    QTest::addColumn<qint64>("lastScanAgo"); // seconds; -1 for none
    QTest::addColumn<bool>("due");
    QTest::newRow("scanning disabled") << false << 1 << qint64(-1) << false;
    QTest::newRow("no watch folder") << true << 0 << qint64(-1) << false;
    // The row expects true: a folder in the list is enough to make a scan due, even when it is
    // switched off.
    QTest::newRow("one disabled folder, never scanned") << true << 2 << qint64(-1) << true;
    // 23 * 3600 + 59 * 60 is 86340 s, one minute short of the 86400 s in the 24 hour interval set
    // by the test.
    QTest::newRow("23 h 59 min ago") << true << 1 << qint64(23 * 3600 + 59 * 60) << false;
    QTest::newRow("24 h ago") << true << 1 << qint64(24 * 3600) << true;
    // Minus 7200 puts the last scan two hours ahead of the clock; that counts as not due.
    QTest::newRow("last scan in the future") << true << 1 << qint64(-7200) << false;
}

void TestStoreNudge::shouldScan()
{
    QFETCH(bool, enabled);
    QFETCH(int, folders);
    QFETCH(qint64, lastScanAgo);
    // Built without makeStore(), because shouldScan() is asked about settings alone and one row
    // has no folder at all.
    TolvarStore store(StoreEnvironment::headless(m_clock));
    store.updateConfig([&](TolvarConfig &config) {
        config.isEnabled = enabled;
        // Fixed here so that the 24 hours in the rows do not hang on the default setting.
        config.scanIntervalHours = 24;
        config.watchedFolders.clear();
        if (folders > 0) {
            WatchFolder folder = WatchFolder::create(root());
            folder.enabled = folders == 1;
            config.watchedFolders.append(folder);
        }
        if (lastScanAgo != -1)
            config.lastScanDate = m_clock->now().addSecs(-lastScanAgo);
    });
    QTEST(store.shouldScan(), "due");
}

// -- the loop ----------------------------------------------------------------------

void TestStoreNudge::loopRunsNudgesAndDuePasses()
{
    auto store = makeStore();
    StatusRecorder status(*store);
    // Clears the date alone. The path of the last nudge stays, which is why the rounds below go
    // from alpha to beta.
    const auto allowNextNudge = [&]() { store->updateConfig([](TolvarConfig &c) { c.lastNudgeDate.reset(); }); };

    store->scheduleDailyCheck();
    const auto loop = store->dailyCheckTask();
    QVERIFY(loop);
    // No event loop turn lies between scheduling and this check, so the loop must enter its first
    // wait within scheduleDailyCheck().
    QCOMPARE(m_loopClock->sleeps(), QList<std::chrono::milliseconds>{20s});
    QCOMPARE(m_backend->requests, 0);

    // After 20 s: the first nudge, then the hourly wait.
    QVERIFY(m_loopClock->finishNext());
    // The next wait marks the end of a round. Once it is recorded, all that the round did can be
    // checked without a race.
    QTRY_COMPARE(m_loopClock->sleeps().size(), 2);
    QCOMPARE(m_loopClock->sleeps().at(1), std::chrono::milliseconds(3600s));
    QCOMPARE(nudges().size(), 1);
    QCOMPARE(nudges().at(0).subtitle, QStringLiteral("alpha"));
    QCOMPARE(store->config().lastNudgeDate, std::optional<QDateTime>(m_clock->now()));
    // A scan has been due since the start, yet the first round leaves it alone and only nudges.
    QCOMPARE(agentRuns(), 0);

    // An hour later a scan is due (never scanned): the pass takes the scan
    // state, so a pass the user asks for meanwhile is refused.
    m_home->writeFile(QStringLiteral("agent/sleep"), "1");
    // The `sleep` file makes each scoring last a second, which leaves time to catch the store in
    // its scanning state.
    QVERIFY(m_loopClock->finishNext());
    QTRY_VERIFY(store->isScanning());
    const auto pass = store->scanTask();
    // The pass has a job of its own, so it can be told apart from the loop and from any later
    // pass.
    QVERIFY(pass && pass != loop);
    QCOMPARE(store->scanMode(), TolvarStore::ScanMode::Ai);
    store->aiScan(true);
    // The same job as before: the call to aiScan() neither started a second pass nor replaced the
    // running one.
    QCOMPARE(store->scanTask(), pass);
    // Real processes run here, each held up by a second, so the default time limit of QTRY_COMPARE
    // could be too tight.
    QTRY_COMPARE_WITH_TIMEOUT(m_loopClock->sleeps().size(), 3, 30000);
    QFile::remove(m_home->path(QStringLiteral("agent/sleep")));
    // One run for each project. The call with the forced scan added none.
    QCOMPARE(agentRuns(), 2);
    QVERIFY(!store->isScanning());
    QVERIFY2(status.lines().contains(QStringLiteral("✅ 2/2 bewertet, 2 Gems ✨")),
             qPrintable(status.lines().join(QLatin1Char('|'))));
    QCOMPARE(store->config().lastScanDate, std::optional<QDateTime>(m_clock->now()));
    QCOMPARE(m_backend->posted.size() - nudges().size(), 2); // the gem reminders
    // No progress window for the loop's pass; the nudge after it waits for
    // its 20 hours.
    QCOMPARE(static_cast<RecordingScanProgressHooks &>(*store->environment().scanProgress).shows(), 0);
    // Still the one request from the first round, although two gem reminders have gone out since.
    QCOMPARE(m_backend->requests, 1);

    // Next hour: not due, so only the nudge.
    allowNextNudge();
    // Kept to show below that a round with a nudge and no scan writes nothing to the status line.
    const qsizetype linesBefore = status.lines().size();
    QVERIFY(m_loopClock->finishNext());
    QTRY_COMPARE(m_loopClock->sleeps().size(), 4);
    QCOMPARE(nudges().size(), 2);
    // Another candidate exists, so not alpha twice in a row.
    QCOMPARE(nudges().at(1).subtitle, QStringLiteral("beta"));
    QCOMPARE(status.lines().size(), linesBefore);
    QCOMPARE(agentRuns(), 2);

    // Due, but a scan runs: neither a pass of the loop nor a nudge.
    allowNextNudge();
    store->updateConfig([](TolvarConfig &c) { c.lastScanDate.reset(); });
    store->setIsScanning(true);
    QVERIFY(m_loopClock->finishNext());
    QTRY_COMPARE(m_loopClock->sleeps().size(), 5);
    // Still the job of the finished pass, so the loop did not start a new one.
    QCOMPARE(store->scanTask(), pass);
    // A completed pass would have set this date again.
    QVERIFY(!store->config().lastScanDate);
    // One request from each of the two earlier nudges. While a scan runs, the check stops before
    // asking.
    QCOMPARE(m_backend->requests, 2);
    QCOMPARE(agentRuns(), 2);
    store->setIsScanning(false);

    // Scheduling again ends the earlier loop at its wait; only the new one
    // goes on, starting with its 20 s.
    allowNextNudge();
    store->scheduleDailyCheck();
    // Checked at once: the old job is cancelled within the call, before the event loop turns.
    QVERIFY(loop->isCancelled());
    QVERIFY(store->dailyCheckTask() != loop);
    // A single open wait means the old loop has left its own. Two would mean both loops go on and
    // nudge side by side.
    QTRY_COMPARE(m_loopClock->pending(), 1);
    // Five waits from the old loop plus the first one of the new; the old loop added nothing after
    // its cancel.
    QCOMPARE(m_loopClock->sleeps().size(), 6);
    QCOMPARE(m_loopClock->sleeps().last(), std::chrono::milliseconds(20s));
    QVERIFY(m_loopClock->finishNext());
    QTRY_COMPARE(m_loopClock->sleeps().size(), 7);
    QCOMPARE(m_loopClock->sleeps().last(), std::chrono::milliseconds(3600s));
    QCOMPARE(m_loopClock->pending(), 1);
    // The nudge comes from the new loop's first round, after its 20 s. The scan, due since its
    // date was cleared, has to wait for the hourly round.
    QCOMPARE(nudges().size(), 3);
}

void TestStoreNudge::cancellingTheLoopCancelsItsPass()
{
    auto store = makeStore();
    store->scheduleDailyCheck();
    // Gets the first round out of the way; the loop starts a pass in the hourly round at the
    // earliest.
    QVERIFY(m_loopClock->finishNext());
    QTRY_COMPARE(m_loopClock->sleeps().size(), 2);
    m_home->writeFile(QStringLiteral("agent/sleep"), "1");
    QVERIFY(m_loopClock->finishNext());
    QTRY_VERIFY(store->isScanning());
    const auto pass = store->scanTask();
    QVERIFY(!pass->isCancelled());

    // Scheduling again cancels the old loop's job, and the cancel must pass on to the pass's job
    // within this same call, as the next check reads it at once.
    store->scheduleDailyCheck();
    QVERIFY(pass->isCancelled());
    // A cancelled job still has to wind down, so the test waits for the store to be idle before it
    // looks at the results.
    QTRY_VERIFY_WITH_TIMEOUT(store->isIdle(), 30000);
    QFile::remove(m_home->path(QStringLiteral("agent/sleep")));
    QVERIFY(!store->isScanning());
    // Cancelled before its first scoring started.
    QCOMPARE(agentRuns(), 0);
    // The old loop ended with its pass; only the new loop's 20 s wait is left.
    QTRY_COMPARE(m_loopClock->pending(), 1);
    QCOMPARE(m_loopClock->sleeps().last(), std::chrono::milliseconds(20s));
}

// -- the answers -------------------------------------------------------------------

void TestStoreNudge::answersChangeEngagementAndSnooze()
{
    auto store = makeStore();
    // Reads the file, not the store, to show that each answer was saved. 99 stands for a missing
    // entry, so an absent one cannot pass for the 0 expected after the snooze.
    const auto engagement = [&]() { return TolvarConfig::load().nudgeEngagement.value(alpha(), 99); };

    // The count goes 1, 0, 1: starting adds one, snoozing takes one away, opening the cockpit adds
    // one.
    store->startNudge(alpha());
    QCOMPARE(engagement(), 1);
    store->snoozeNudge(alpha());
    QCOMPARE(engagement(), 0);
    QCOMPARE(store->statusMessage(), QStringLiteral("👍 Ok — frühestens in 2 Wochen wieder."));
    // 1209600 s are 14 * 86400 s, the two weeks named in the status message.
    QCOMPARE(TolvarConfig::load().nudgeSnoozedPaths.value(alpha()), m_clock->now().addSecs(1209600));
    store->openNudgeCockpit(alpha());
    QCOMPARE(engagement(), 1);
    QCOMPARE(store->config(), TolvarConfig::load());
    // Opening a project from a gem reminder is no engagement.
    store->openProject(alpha());
    QCOMPARE(engagement(), 1);
}

void TestStoreNudge::threeSnoozesMakeAProjectIneligible()
{
    auto store = makeStore();
    for (int i = 0; i < 3; ++i)
        store->snoozeNudge(alpha());
    // One step below -2, the lowest value at which a project may still come up.
    QCOMPARE(TolvarConfig::load().nudgeEngagement.value(alpha()), -3);

    // Long after the snooze ran out, the ranking still leaves it out.
    m_clock->advance(15 * 24 * 3600);
    // Puts the clock inside the hours for nudges, whatever time of day the jump of 15 days ended
    // on.
    m_clock->setNow(QDateTime(m_clock->now().date(), QTime(10, 0)));
    // Without this flag the loop would also pass if alpha were missing from the ranking, and the
    // eligibility would go unchecked.
    bool seen = false;
    for (const PriorityProject &row : store->prioritizedProjects()) {
        if (row.path == alpha()) {
            seen = true;
            QVERIFY(!row.comebackEligible);
        }
    }
    QVERIFY(seen);
    Async::runToCompletion(store->maybeNudge());
    // A nudge does go out, and it is beta's, so alpha was passed over and not the whole check
    // skipped.
    QCOMPARE(m_backend->posted.size(), 1);
    QCOMPARE(m_backend->posted.at(0).subtitle, QStringLiteral("beta"));
}

void TestStoreNudge::startNudgeRunsTheAgentOrTheEditor_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("tool");
    // Holds both an action and a suggestion, so the rows that use it also show that the action
    // wins.
    const QByteArray withAction = R"(,"report":{"re_entry_action":"Tests schreiben","ai_suggestion":"Doku"})";
    // Without a report there is nothing to hand to an agent, so the editor opens, with action and
    // tool left empty.
    QTest::newRow("no report: editor") << "kimi-acp" << QByteArray() << "editor" << "" << "";
    // The provider names with `-acp` lead to the same tool as the plain ones: kimi-acp and kimi
    // both give kimi.
    QTest::newRow("kimi-acp") << "kimi-acp" << withAction << "agent" << "Tests schreiben" << "kimi";
    QTest::newRow("kimi") << "kimi" << withAction << "agent" << "Tests schreiben" << "kimi";
    QTest::newRow("jcode-acp") << "jcode-acp" << withAction << "agent" << "Tests schreiben" << "jcode";
    QTest::newRow("jcode") << "jcode" << withAction << "agent" << "Tests schreiben" << "jcode";
    QTest::newRow("report suggestion") << "jcode" << QByteArray(R"(,"report":{"ai_suggestion":"Doku"})") << "agent"
                                       << "Doku" << "jcode";
}

void TestStoreNudge::startNudgeRunsTheAgentOrTheEditor()
{
    QFETCH(QString, provider);
    QFETCH(QByteArray, extra);
    QFETCH(QString, what);
    QFETCH(QString, action);
    QFETCH(QString, tool);
    // The score's suggestion is no step for the agent.
    writeProject(alpha(),
                 R"({"overall_gem_score":85,"impact":90,"ai_suggestion":"Score-Tipp"})", extra);
    // Overrides the jcode provider that makeStore() sets by default.
    auto store = makeStore([&](TolvarConfig &config) { config.aiProvider = provider; });
    store->startNudge(alpha());
    // For the agent and the editor this field of the recorded call holds the folder path; for
    // `reentry` calls it holds the project's id.
    const QString first = alpha();
    QCOMPARE(cockpitCalls(), (QList<RecordingCockpitHooks::Call>{{what, first, action, tool}}));
}

void TestStoreNudge::openActionsFindTheProject()
{
    auto store = makeStore();
    // The id is looked up in the store, as the test cannot know it beforehand.
    QUuid alphaId;
    for (const auto &project : store->discoveredProjects()) {
        if (project.path == alpha())
            alphaId = project.id;
    }
    QVERIFY(!alphaId.isNull());
    // A path inside the watched folder that is not created, so the store has no project for it.
    const QString gone = root() + QStringLiteral("/gone");

    store->openNudgeCockpit(alpha());
    store->openNudgeCockpit(gone);
    store->openProject(alpha());
    store->openProject(gone);
    const QString id = alphaId.toString(QUuid::WithoutBraces);
    // A known path gives the cockpit with the project's id from both calls. For the unknown one
    // they part: openNudgeCockpit() still opens the cockpit, without an id, while openProject()
    // opens the folder itself.
    QCOMPARE(cockpitCalls(), (QList<RecordingCockpitHooks::Call>{{QStringLiteral("reentry"), id, {}, {}},
                                                                  {QStringLiteral("reentry"), {}, {}, {}},
                                                                  {QStringLiteral("reentry"), id, {}, {}},
                                                                  {QStringLiteral("folder"), gone, {}, {}}}));
    // The cockpit for a path no longer discovered still counts as interest.
    QCOMPARE(TolvarConfig::load().nudgeEngagement.value(gone), 1);
}

// -- the waits ---------------------------------------------------------------------

void TestStoreNudge::jobRunsCancelHandlersOnce()
{
    auto job = Async::Job::make();
    int kept = 0;
    int removed = 0;
    // This handler stays registered and must run on the first cancel() and not again on the
    // second; the one below is taken out before that and must not run at all.
    job->onCancel([&]() { ++kept; });
    const auto id = job->onCancel([&]() { ++removed; });
    job->removeCancelHandler(id);
    job->cancel();
    job->cancel();
    QCOMPARE(kept, 1);
    QCOMPARE(removed, 0);
    // Registered after the fact: runs at once.
    int late = 0;
    // The job is already cancelled, so the handler is called within onCancel() and the id that
    // comes back is 0.
    QCOMPARE(job->onCancel([&]() { ++late; }), Async::Job::HandlerId(0));
    QCOMPARE(late, 1);
}

void TestStoreNudge::bootClockWaitsAndEndsOnCancel()
{
    // Uses the real clock, unlike the tests above, so the limits below leave room for a slow
    // machine.
    BootLoopClock clock;
    QElapsedTimer timer;
    timer.start();
    // The second argument bounds how long the test itself waits, so a timer that does not fire
    // cannot hang the run.
    Async::runToCompletion(clock.sleep(50ms, Async::Job::make()), 10s);
    // The lower limit is 45 ms for a wait of 50, which allows for a timer that fires slightly
    // early and for rounding to whole milliseconds.
    QVERIFY2(timer.elapsed() >= 45 && timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // Measured on the boot clock, not on the monotonic fallback.
    QVERIFY(!logContent().contains("BootLoopClock: no boot-clock timer"));

    // A long wait ends soon after its job is cancelled.
    auto job = Async::Job::make();
    // Fires from the event loop while runToCompletion() waits below. The job is captured by value,
    // so the callback does not depend on the local variable.
    QTimer::singleShot(50ms, [job]() { job->cancel(); });
    timer.restart();
    // An hour is far beyond the 10 s limit, so the wait can end in time through the cancel alone.
    Async::runToCompletion(clock.sleep(std::chrono::hours(1), job), 10s);
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));

    // Already cancelled: no wait at all.
    timer.restart();
    // Uses the job cancelled above again; the sleep has to notice that before it starts to wait.
    Async::runToCompletion(clock.sleep(std::chrono::hours(1), job), 10s);
    QVERIFY(timer.elapsed() < 500);
}

namespace {

// Stands in for jcode: a run whose prompt names a project records itself,
// waits `sleep` seconds when that file exists and answers one good card;
// every other run (the warm-up) answers an empty envelope.
QByteArray fakeJcode()
{
    // The empty `for` loop leaves the last argument in `prompt`. The delimiter `sh` is needed
    // because the script contains a closing bracket followed by a quote, which would end a plain
    // raw string. The card is JSON inside a JSON string, so it is printed through `%s`: as a
    // format string its backslashes would be processed and the inner quotes would lose their
    // escapes.
    return R"sh(#!/bin/sh
dir="$FAKE_AGENT_DIR"
for prompt; do :; done
case "$prompt" in
  *"Projekt: "*) ;;
  *) printf '{"text":""}'; exit 0 ;;
esac
echo run >> "$dir/calls"
if [ -f "$dir/sleep" ]; then sleep "$(cat "$dir/sleep")"; fi
printf '%s' '{"text":"{\"overall_gem_score\":80,\"impact\":80,\"progress\":60,\"effort_to_complete\":30}"}'
)sh";
}

} // namespace

// Runs the tests with a QCoreApplication, which gives the timers and the QTRY checks an event loop
// without needing a display. The include below is needed because a class with Q_OBJECT is declared
// in a source file.
QTEST_GUILESS_MAIN(TestStoreNudge)
#include "TestStoreNudge.moc"
