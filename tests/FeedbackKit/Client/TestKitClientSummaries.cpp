/*
 * Checks the periodic summaries the kit makes from its usage counters: when one is due, what it
 * contains and how the counters start over. The tests seed a sign-in and often counters or a
 * last-sent stamp, start the kit, and follow a summary from the snapshots into an outbox row and
 * on to the server. A 503 answer leaves the row in the outbox to be inspected, while a 201 removes
 * it. Counters, stamp and rows share the rig's storage, which has to be filled before the kit
 * starts.
 */
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <QtTest>

#include <ctime>

#include "Core/BlockingWait.h"
#include "KitClientRig.h"
#include "Core/KitJson.h"
#include "RecordingStorage.h"
#include "TempHome.h"

using namespace vnk;
using namespace tolvar::testing;

namespace {
const QByteArray kSubmissions = "/v1/submissions";
const QByteArray kAuth = R"({"accessToken":"tok","testerId":"t1","testerCode":"C1","projectId":"p1"})";

// The stored record signs the kit in without a request, so the tests need no sign-in route. The
// counters are written first as well, because the kit takes them up when it starts.
std::shared_ptr<VantelKit> signedIn(KitClientRig &rig, const QByteArray &metrics = QByteArray())
{
    blockingWait(rig.storage->setData(kAuth, "auth.p1.C1"));
    if (!metrics.isEmpty())
        blockingWait(rig.storage->setData(metrics, "metrics_raw"));
    auto kit = rig.startKit();
    blockingWait(kit->awaitBootstrap());
    return kit;
}

QList<OutboxRow> submissionRows(const KitClientRig &rig)
{
    QList<OutboxRow> rows;
    for (const OutboxRow &row : rig.outboxRows())
        if (row.type == QStringLiteral("submission"))
            rows.append(row);
    return rows;
}

// Gives an empty string both for a missing stamp and for one that is JSON but not a string.
QString storedStamp(const KitClientRig &rig)
{
    const auto bytes = blockingWait(rig.storage->getData(QStringLiteral("last_submission_at")));
    return bytes ? json::parse(*bytes).toString() : QString();
}

// Runs the test's body in a time zone given as a POSIX rule, so no zone
// database is needed.
class ZoneScope
{
public:
    // Whether TZ was set is kept apart from its value, since qgetenv gives an empty array for an
    // unset variable as well as for an empty one. The initialisers run before the body, so they
    // still see the old state.
    explicit ZoneScope(const QByteArray &rule) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", rule);
        // The C library keeps the zone it last worked out; tzset makes it read the variable again.
        tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// Snapshots that wait for the test, so the kit can be caught in the middle
// of a summary.
class HeldSnapshots : public SnapshotProviding
{
public:
    // A summary that needs the device snapshot stops here until the test releases the latch;
    // countersStartAgain counts further events in that gap.
    KitLatch gate;
    QCoro::Task<Snapshot> deviceSnapshot() override
    {
        co_await gate.wait();
        co_return Snapshot{{QStringLiteral("platform"), QStringLiteral("linux")}};
    }
    // Answers at once, so the device snapshot is the one place where a summary is held.
    QCoro::Task<Snapshot> appSnapshot() override { co_return Snapshot{}; }
};

// Takes times with and without milliseconds, as in "2026-02-01T00:00:00Z" and
// "2026-01-10T12:00:00.250Z".
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toTimeZone(QTimeZone::utc());
}
} // namespace

class TestKitClientSummaries : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TempHome>(); }
    void weeklyRule_data();
    void weeklyRule();
    void noTesterQueuesNothing();
    void payload_data();
    void payload();
    void countersStartAgain_data();
    void countersStartAgain();
    void metadataFallbacks();

private:
    std::unique_ptr<TempHome> m_home;
};

void TestKitClientSummaries::weeklyRule_data()
{
    QTest::addColumn<QByteArray>("stamp"); // JSON as stored; empty for none
    QTest::addColumn<bool>("due");
    // The rig's clock stands at 2026-03-02T09:00:00.000Z.
    // clang-format off
    QTest::newRow("no stamp")                << QByteArray()                              << true;
    // The age is exactly 604800 seconds, so the limit itself counts as due; the rows that follow
    // fall short of it by a second and by a millisecond.
    QTest::newRow("exactly a week ago")      << QByteArray("\"2026-02-23T09:00:00.000Z\"") << true;
    QTest::newRow("a second short of it")    << QByteArray("\"2026-02-23T09:00:01.000Z\"") << false;
    QTest::newRow("a millisecond short")     << QByteArray("\"2026-02-23T09:00:00.001Z\"") << false;
    // A stamp ahead of the clock gives a negative age and is not taken for a broken one, so the
    // kit waits until a week after it.
    QTest::newRow("in the future")           << QByteArray("\"2026-03-20T09:00:00.000Z\"") << false;
    QTest::newRow("plain ISO, a week ago")   << QByteArray("\"2026-02-23T09:00:00Z\"")     << true;
    QTest::newRow("plain ISO, not yet")      << QByteArray("\"2026-02-23T09:00:01Z\"")     << false;
    // 10:00:01 at +01:00 is 09:00:01 in UTC, one second short of a week. Were the offset ignored,
    // the stamp would look younger by an hour.
    QTest::newRow("plain ISO with offset")   << QByteArray("\"2026-02-23T10:00:01+01:00\"") << false;
    // A stamp that cannot be read counts as none. The summary is then due and overwrites it with a
    // good one, so a damaged value cannot block summaries for good.
    QTest::newRow("no parser takes it")      << QByteArray("\"letzte Woche\"")             << true;
    QTest::newRow("not a string")            << QByteArray("1772442000")                   << true;
    // clang-format on
}

void TestKitClientSummaries::weeklyRule()
{
    QFETCH(QByteArray, stamp);
    QFETCH(bool, due);
    KitClientRig rig;
    // The refusal keeps the row in the outbox, where submissionRows can count it.
    rig.server.route("POST", kSubmissions, {LoopbackHttpServer::answer(503)});
    if (!stamp.isEmpty())
        blockingWait(rig.storage->setData(stamp, "last_submission_at"));
    auto kit = signedIn(rig);
    // The clock jumps weeks below; the drain loop would tick through all of them.
    VantelKitTestAccess::cancelDrainer(*kit);
    // Gives the counters something to lose: the tap is gone after a summary and still there when
    // none was due.
    kit->trackTap();

    blockingWait(kit->flushDuePeriodSubmission());
    QCOMPARE(submissionRows(rig).size(), due ? 1 : 0);
    QCOMPARE(rig.server.requestsTo("POST", kSubmissions).size(), due ? 1 : 0);
    QCOMPARE(kit->rawMetrics().taps, due ? 0 : 1);
    if (due)
        QCOMPARE(storedStamp(rig), QStringLiteral("2026-03-02T09:00:00.000Z"));
    else
        QCOMPARE(storedStamp(rig), json::parse(stamp).toString());

    // Right afterwards nothing more is due; weeks later the next one is.
    blockingWait(kit->runDurabilitySweep());
    QCOMPARE(submissionRows(rig).size(), due ? 1 : 0);
    // Four weeks take the clock to 2026-03-30T09:00, past 2026-03-27, when even the stamp in the
    // future is a week old. The product is 2419200000, more than a 32-bit int holds, hence the LL.
    rig.time->advance(4 * 604800LL * 1000);
    blockingWait(kit->runDurabilitySweep());
    QCOMPARE(submissionRows(rig).size(), due ? 2 : 1);
}

// Without a tester there is nobody to report for, so neither the direct call nor the weekly one
// makes a row. The counters and the missing stamp are left alone, so nothing is lost for a later
// sign-in.
void TestKitClientSummaries::noTesterQueuesNothing()
{
    KitClientRig rig;
    rig.server.route("POST", "/auth/tester/anonymous", {LoopbackHttpServer::answer(401)});
    const QByteArray metrics = R"({"totalSessions":1,"foregroundSeconds":5,"totalScreenViews":0,"screenNames":[],"taps":3,)"
                               R"("tasksStarted":0,"tasksCompleted":0,"crashes":0,"errors":0,"feedbackCount":0,"feedbackLengthTotal":0})";
    blockingWait(rig.storage->setData(metrics, "metrics_raw"));
    auto kit = rig.startKit();
    blockingWait(kit->awaitBootstrap());
    QVERIFY(!kit->tester());
    QCOMPARE(blockingWait(kit->createSubmissionAsync()), std::nullopt);
    blockingWait(kit->flushDuePeriodSubmission());
    QVERIFY(rig.outboxRows().isEmpty());
    QVERIFY(!rig.stored(QStringLiteral("last_submission_at")));
    QCOMPARE(rig.storedJson(QStringLiteral("metrics_raw")).value("taps").toInteger(), 3);
    QCOMPARE(kit->rawMetrics().taps, 3);
}

void TestKitClientSummaries::payload_data()
{
    QTest::addColumn<QByteArray>("zone");
    // Minutes east of UTC. A POSIX rule counts the other way round, so "<+0545>-5:45" means 5 * 60
    // + 45 = 345 and "<-0330>3:30" means -210.
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QDateTime>("start"); // invalid for none
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QByteArray>("metrics");
    // A marker is needed because an empty override is a real value: it is sent as an empty bundle
    // id, while no override gives "unknown".
    QTest::addColumn<QString>("bundleOverride"); // "-" for none
    QTest::addColumn<QString>("startText");
    QTest::addColumn<QString>("endText");
    QTest::addColumn<QByteArray>("aggregate");
    QTest::addColumn<bool>("routeDepthOk");
    QTest::addColumn<QString>("bundleId");
    // The 15 pairs in name order; %1 is the device id.
    QTest::addColumn<QString>("hashInput");

    // Worked out: 150 seconds are 2 whole minutes, 5 taps over those 2 give 2.5 and not the 2 that
    // 2.5 minutes would give, and 9 characters over 2 feedbacks are cut to 4. Two screens are
    // enough for routeDepthOk.
    const QByteArray busy = R"({"totalSessions":2,"foregroundSeconds":150,"totalScreenViews":5,"screenNames":["A","B"],"taps":5,)"
                            R"("tasksStarted":1,"tasksCompleted":3,"crashes":1,"errors":4,"feedbackCount":2,"feedbackLengthTotal":9})";
    // 59 seconds make 0 whole minutes, so the taps per minute are 0 despite 7 taps instead of a
    // division by zero; the average feedback length is 0 for the same reason. One screen is too
    // few for routeDepthOk, however often it was viewed.
    const QByteArray quiet = R"({"totalSessions":1,"foregroundSeconds":59,"totalScreenViews":3,"screenNames":["A"],"taps":7,)"
                             R"("tasksStarted":0,"tasksCompleted":0,"crashes":0,"errors":0,"feedbackCount":0,"feedbackLengthTotal":0})";
    // clang-format off
    QTest::newRow("week ending now, UTC+05:45, empty bundle override")
        << QByteArray("<+0545>-5:45") << qint64(345) << QDateTime() << QDateTime() << busy << QString()
        << "2026-02-23T09:00:00.000Z" << "2026-03-02T09:00:00.000Z"
        << QByteArray(R"({"totalSessions":2,"activeMinutes":2,"uniqueScreens":2,"totalScreenViews":5,"avgTapsPerMinute":2.5,"tasksStarted":1,)"
                      R"("tasksCompleted":3,"crashes":1,"errors":4,"feedbackCount":2,"avgFeedbackLength":4})")
        << true << ""
        << "activeMinutes:2|avgFeedbackLength:4|avgTapsPerMinute:2.5|crashes:1|deviceId:%1|errors:4|feedbackCount:2|"
           "periodEnd:2026-03-02T09:00:00.000Z|periodStart:2026-02-23T09:00:00.000Z|tasksCompleted:3|tasksStarted:1|testerId:t1|"
           "totalScreenViews:5|totalSessions:2|uniqueScreens:2";
    // With just an end given, the start is seven days before it and keeps its 250 milliseconds. In
    // the hash text the tap average is written "0.0", while the whole-number fields have no
    // decimal point.
    QTest::newRow("given end, UTC-03:30, one screen under a minute")
        << QByteArray("<-0330>3:30") << qint64(-210) << QDateTime() << utc("2026-01-10T12:00:00.250Z") << quiet << QStringLiteral("-")
        << "2026-01-03T12:00:00.250Z" << "2026-01-10T12:00:00.250Z"
        << QByteArray(R"({"totalSessions":1,"activeMinutes":0,"uniqueScreens":1,"totalScreenViews":3,"avgTapsPerMinute":0,"tasksStarted":0,)"
                      R"("tasksCompleted":0,"crashes":0,"errors":0,"feedbackCount":0,"avgFeedbackLength":0})")
        << false << "unknown"
        << "activeMinutes:0|avgFeedbackLength:0|avgTapsPerMinute:0.0|crashes:0|deviceId:%1|errors:0|feedbackCount:0|"
           "periodEnd:2026-01-10T12:00:00.250Z|periodStart:2026-01-03T12:00:00.250Z|tasksCompleted:0|tasksStarted:0|testerId:t1|"
           "totalScreenViews:3|totalSessions:1|uniqueScreens:1";
    // With just a start given, the period runs up to the clock's present. It may be longer than a
    // week: this one covers 29 days.
    QTest::newRow("given start ends now, UTC, bundle override")
        << QByteArray("UTC0") << qint64(0) << utc("2026-02-01T00:00:00Z") << QDateTime() << quiet << QStringLiteral("org.example.app")
        << "2026-02-01T00:00:00.000Z" << "2026-03-02T09:00:00.000Z"
        << QByteArray(R"({"totalSessions":1,"activeMinutes":0,"uniqueScreens":1,"totalScreenViews":3,"avgTapsPerMinute":0,"tasksStarted":0,)"
                      R"("tasksCompleted":0,"crashes":0,"errors":0,"feedbackCount":0,"avgFeedbackLength":0})")
        << false << "org.example.app"
        << "activeMinutes:0|avgFeedbackLength:0|avgTapsPerMinute:0.0|crashes:0|deviceId:%1|errors:0|feedbackCount:0|"
           "periodEnd:2026-03-02T09:00:00.000Z|periodStart:2026-02-01T00:00:00.000Z|tasksCompleted:0|tasksStarted:0|testerId:t1|"
           "totalScreenViews:3|totalSessions:1|uniqueScreens:1";
    // clang-format on
}

void TestKitClientSummaries::payload()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, offset);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(QByteArray, metrics);
    QFETCH(QString, bundleOverride);
    QFETCH(QString, startText);
    QFETCH(QString, endText);
    QFETCH(QByteArray, aggregate);
    QFETCH(bool, routeDepthOk);
    QFETCH(QString, bundleId);
    QFETCH(QString, hashInput);

    // Declared before the rig and the kit, so it is destroyed after them and they spend their
    // whole life in the same zone.
    const ZoneScope scope(zone);
    KitClientRig rig;
    if (bundleOverride != QStringLiteral("-"))
        rig.configChanges.bundleIdOverride = bundleOverride;
    rig.server.route("POST", kSubmissions, {LoopbackHttpServer::answer(201)});
    auto kit = signedIn(rig, metrics);

    // An invalid date in the table stands for an argument not given, which makes the kit choose
    // that end of the period itself.
    const auto id = blockingWait(kit->createSubmissionAsync(start.isValid() ? std::optional(start) : std::nullopt,
                                                            end.isValid() ? std::optional(end) : std::nullopt));
    QVERIFY(id);
    const auto sent = rig.server.requestsTo("POST", kSubmissions);
    QCOMPARE(sent.size(), 1);
    // The returned id is the outbox row's and doubles as the idempotency key, so a repeated
    // delivery can be recognised. The summary inside has an id of its own, checked below.
    QCOMPARE(sent.first().headers.value("x-idempotency-key"), id->toUtf8());
    QCOMPARE(sent.first().headers.value("authorization"), QByteArray("Bearer tok"));
    // Delivered: the row is gone.
    QCOMPARE(blockingWait(kit->getSubmissionStatus(*id)), std::nullopt);

    QJsonObject body = json::parse(sent.first().body).toObject();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                .match(body.value("id").toString())
                .hasMatch());
    QVERIFY(body.value("id").toString() != *id);
    const QString deviceId = kit->deviceId();
    const QString createdText = QStringLiteral("2026-03-02T09:00:00.000Z");
    QCOMPARE(body.value("periodStart").toString(), startText);
    QCOMPARE(body.value("periodEnd").toString(), endText);
    // The device id differs from run to run, so it is put into the expected text here. The hash is
    // SHA-256 over the joined name and value pairs, written as lower-case hex.
    const QString expectedInput = hashInput.arg(deviceId);
    QCOMPARE(body.value("integrityHash").toString(),
             QString::fromLatin1(QCryptographicHash::hash(expectedInput.toUtf8(), QCryptographicHash::Sha256).toHex()));

    QJsonObject gotMetrics = body.value("metrics").toObject();
    // Taking the flags out leaves the plain counters, which can then be compared as a whole.
    const QJsonObject flags = gotMetrics.take("qualityFlags").toObject();
    QCOMPARE(gotMetrics, json::parse(aggregate).toObject());
    QCOMPARE(flags, (QJsonObject{{"minDwellOk", true}, {"routeDepthOk", routeDepthOk}, {"tapSpam", false}, {"sufficientCoverage", true}}));
    QCOMPARE(body.value("deviceMetadata").toObject(),
             (QJsonObject{{"os", "linux"}, {"osVersion", "unknown"}, {"deviceModel", "unknown"}, {"appVersion", "1.2"},
                          {"sdkVersion", VantelKit::sdkVersion}, {"timezoneOffset", offset}}));
    QCOMPARE(body.value("appMetadata").toObject(), (QJsonObject{{"bundleId", bundleId}, {"version", "1.2"}, {"buildNumber", "unknown"}}));

    // These fields have been checked above. With them removed, the comparison of the rest also
    // fails on a field that nobody expected.
    for (const char *key : {"id", "periodStart", "periodEnd", "integrityHash", "metrics", "deviceMetadata", "appMetadata"})
        body.remove(QLatin1String(key));
    QCOMPARE(body, (QJsonObject{{"projectId", "p1"}, {"testerId", "t1"}, {"deviceId", deviceId}, {"status", "pending"},
                                {"createdAt", createdText}, {"updatedAt", createdText}}));
    // The stamp is the time of making the summary, not the end of its period: the second row ends
    // in January and is still stamped in March.
    QCOMPARE(storedStamp(rig), createdText);
}

void TestKitClientSummaries::countersStartAgain_data()
{
    QTest::addColumn<bool>("rowSaved");
    QTest::newRow("queued") << true;
    QTest::newRow("row could not be saved") << false;
}

// Holds a summary halfway, counts more events, and then lets the saving of its row succeed or
// fail. Late events must end up in the next period if the row was saved, and together with the old
// ones if it was not.
void TestKitClientSummaries::countersStartAgain()
{
    QFETCH(bool, rowSaved);
    KitClientRig rig;
    auto storage = std::make_shared<RecordingStorage>();
    // Replaced before signedIn starts the kit, so the sign-in, the counters and the outbox all use
    // the storage whose writes can be made to fail.
    rig.storage = storage;
    auto snapshots = std::make_shared<HeldSnapshots>();
    rig.snapshots = snapshots;
    rig.server.route("POST", kSubmissions, {LoopbackHttpServer::answer(503)});
    const QByteArray before = R"({"totalSessions":3,"foregroundSeconds":600,"totalScreenViews":4,"screenNames":["Liste","A"],"taps":4,)"
                              R"("tasksStarted":2,"tasksCompleted":1,"crashes":1,"errors":2,"feedbackCount":1,"feedbackLengthTotal":8})";
    auto kit = signedIn(rig, before);
    VantelKitTestAccess::resumeClock(*kit);
    rig.time->advance(20000);

    auto pending = std::make_shared<Pending<std::optional<QString>>>();
    // The call runs up to the latch in HeldSnapshots before it returns, so the tracking that
    // follows comes after the summary has begun.
    spawn(kit->createSubmissionAsync(), pending);
    QVERIFY(!pending->done);
    // Counted while the summary waits.
    kit->trackTap();
    kit->trackScreenView(QStringLiteral("Liste"));
    kit->trackScreenView(QStringLiteral("Neu"));
    // Switched while the summary is still held, so the write of its row is the one that meets the
    // failure.
    storage->failWrites = !rowSaved;
    snapshots->gate.release();
    QTRY_VERIFY(pending->done);
    storage->failWrites = false;
    // A row that could not be saved is reported as an empty id, not as an exception.
    QVERIFY(!pending->error);

    const RawMetrics &now = kit->rawMetrics();
    if (rowSaved) {
        QVERIFY(pending->value->has_value());
        const QJsonObject payload = json::parse(submissionRows(rig).first().payload).toObject();
        // The 4 views are those from before the call. The 2 late ones are left out, although they
        // were counted before the row was written.
        QCOMPARE(payload.value("metrics").toObject().value("totalScreenViews").toInteger(), 4);
        QCOMPARE(payload.value("metrics").toObject().value("activeMinutes").toInteger(), 10);
        // Zeroed, all but what came in late; the paid clock keeps its value.
        const QJsonObject stored = rig.storedJson(QStringLiteral("metrics_raw"));
        // "Liste" was on the old list and was seen again late, so it belongs to both periods. Just
        // comparing the two name lists would have kept "Neu" alone.
        QCOMPARE(stored, (QJsonObject{{"totalSessions", 0}, {"foregroundSeconds", 0}, {"totalScreenViews", 2}, {"screenNames", QJsonArray{"Liste", "Neu"}},
                                      {"taps", 1}, {"tasksStarted", 0}, {"tasksCompleted", 0}, {"crashes", 0}, {"errors", 0},
                                      {"feedbackCount", 0}, {"feedbackLengthTotal", 0}}));
        QCOMPARE(now.encode().toObject(), stored);
        // The clock was moved on by 20 seconds, hence 09:00:20.
        QCOMPARE(storedStamp(rig), QStringLiteral("2026-03-02T09:00:20.000Z"));
    } else {
        QVERIFY(!pending->value->has_value());
        QVERIFY(submissionRows(rig).isEmpty());
        // Nothing lost: the old period and the late counts together.
        QCOMPARE(now.taps, 5);
        // 4 views from before and 2 late ones make 6. The names are merged without repeats, so
        // "Liste" keeps its first place and "Neu" is added at the end.
        QCOMPARE(now.totalScreenViews, 6);
        QCOMPARE(now.screenNames, (QStringList{"Liste", "A", "Neu"}));
        QCOMPARE(now.totalSessions, 3);
        QCOMPARE(now.foregroundSeconds, 600);
        QCOMPARE(now.feedbackLengthTotal, 8);
        // Without a stamp the period stays due, so the next sweep can try again with the full
        // counters.
        QVERIFY(!rig.stored(QStringLiteral("last_submission_at")));
        QCOMPARE(rig.storedJson(QStringLiteral("metrics_raw")), json::parse(before).toObject());
    }
    // The running foreground clock is separate from foregroundSeconds in the counters, and neither
    // outcome resets it.
    QCOMPARE(kit->foregroundSeconds(), 20);
}

// Values found in the snapshots are passed on, and those missing become "unknown". Neither
// snapshot here has a version, so both results lack it, while the build number next to it is kept.
void TestKitClientSummaries::metadataFallbacks()
{
    KitClientRig rig;
    rig.snapshots = std::make_shared<StaticSnapshotProvider>(
        Snapshot{{QStringLiteral("platform"), QStringLiteral("linux")}, {QStringLiteral("osVersion"), QStringLiteral("Debian 12")},
                 {QStringLiteral("model"), QStringLiteral("x86_64")}},
        Snapshot{{QStringLiteral("bundleId"), QStringLiteral("tolvar.desktop")}, {QStringLiteral("buildNumber"), QStringLiteral("7")}});
    auto kit = signedIn(rig);
    const DeviceMetadata device = blockingWait(kit->getDeviceMetadata());
    QCOMPARE(device.os, QStringLiteral("linux"));
    QCOMPARE(device.osVersion, QStringLiteral("Debian 12"));
    QCOMPARE(device.model, QStringLiteral("x86_64"));
    QCOMPARE(device.appVersion, QStringLiteral("unknown"));
    QCOMPARE(device.sdkVersion, VantelKit::sdkVersion);
    QCOMPARE(device.deviceId, kit->deviceId());
    const AppMetadata app = blockingWait(kit->getAppMetadata());
    QCOMPARE(app, (AppMetadata{QStringLiteral("tolvar.desktop"), QStringLiteral("unknown"), QStringLiteral("7")}));
}

QTEST_MAIN(TestKitClientSummaries)
#include "TestKitClientSummaries.moc"
