/*
 * Checks three parts of the kit that decide who and where it is: the lifetime of the stored device
 * id, the choice between local and prod from a URL, and the values a config holds. The id tests
 * seed a storage, resolve an id against a fixed moment and then read the record back, so both the
 * returned id and the saved one are checked. The environment and config tests need no storage and
 * compare plain return values. Config objects also derive their environment from the base URL, so
 * the last tests lean on the same host rules as the URL table.
 */
#include <QtTest>

#include "Core/BlockingWait.h"
#include "Core/DeviceId.h"
#include "Core/Environment.h"
#include "Core/KitJson.h"
#include "RecordingStorage.h"
#include "Core/Storage.h"
#include "Config/VantelKitConfig.h"

using namespace vnk;

class TestKitIdentity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls a slot ending in _data first to fill a table, then runs the slot of the same
    // name once per row. The two names must stay in step.
    void deviceIdLifetime_data();
    void deviceIdLifetime();
    void deviceIdFirstStartAndFailures();
    void environment_data();
    void environment();
    void environmentTexts();
    void configClampsDay_data();
    void configClampsDay();
    void configLocalFirst_data();
    void configLocalFirst();
    void configCopyWith();
};

namespace {
// A fixed UTC moment keeps the ages exact and independent of the clock. It is also the createdAt
// text expected on a renewed record, 2026-03-01T12:00:00Z.
const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
}

void TestKitIdentity::deviceIdLifetime_data()
{
    QTest::addColumn<QString>("createdAt");
    QTest::addColumn<bool>("kept");
    // clang-format off
    QTest::newRow("29 d 23 h old")   << json::isoMoment(kNow.addSecs(-(29 * 86400 + 23 * 3600))) << true;
    // 30 days are 30 * 86400 = 2592000 seconds. One second less is still kept, while the full
    // 2592000 in the next row is already expired.
    QTest::newRow("30 d less 1 s")   << json::isoMoment(kNow.addSecs(-2591999))                  << true;
    QTest::newRow("exactly 30 d")    << json::isoMoment(kNow.addSecs(-2592000))                  << false;
    // A moment in the future gives a negative age, which counts as not yet expired, so the id
    // survives a clock that was set back.
    QTest::newRow("a day ahead")     << json::isoMoment(kNow.addDays(1))                         << true;
    // This moment is about one day old, so age alone would keep it. The fraction of a second is
    // what makes the stored text unacceptable and forces a new id.
    QTest::newRow("fraction")        << QStringLiteral("2026-02-28T12:00:00.500Z")               << false;
    // 13:00 at +01:00 is 12:00 UTC, again one day old. The id is renewed because of the written
    // form, not the age.
    QTest::newRow("offset form")     << QStringLiteral("2026-02-28T13:00:00+01:00")              << false;
    // clang-format on
}

void TestKitIdentity::deviceIdLifetime()
{
    QFETCH(QString, createdAt);
    QFETCH(bool, kept);
    auto storage = std::make_shared<tolvar::testing::RecordingStorage>();
    const QString stored = QStringLiteral("0f0e0d0c-0b0a-4909-8807-060504030201");
    blockingWait(storage->setJSON(PersistedDeviceId{stored, createdAt}.encode(), DeviceId::storageKey));
    // The count starts again after the record is seeded, so it covers just what resolve writes.
    storage->writes = 0;
    const QString id = blockingWait(DeviceId::resolve(storage, kNow));
    QCOMPARE(id == stored, kept);
    // A kept id must cause no write, and a renewal exactly one.
    QCOMPARE(storage->writes, kept ? 0 : 1);
    const auto record = PersistedDeviceId::decode(*blockingWait(storage->getJSON(DeviceId::storageKey)));
    QCOMPARE(record.id, id);
    // Using an id does not extend its life: a kept record still has its first createdAt, while a
    // renewed one starts at kNow.
    QCOMPARE(record.createdAt, kept ? createdAt : QStringLiteral("2026-03-01T12:00:00Z"));
}

void TestKitIdentity::deviceIdFirstStartAndFailures()
{
    auto storage = std::make_shared<tolvar::testing::RecordingStorage>();
    const QString first = blockingWait(DeviceId::resolve(storage, kNow));
    // 8+4+4+4+12 lowercase hex digits and four hyphens make the 36 characters that the last check
    // of this test counts.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")).match(first).hasMatch());
    // Ten days later is within the 30 days, so the id made on the first start must come back from
    // storage.
    QCOMPARE(blockingWait(DeviceId::resolve(storage, kNow.addDays(10))), first);

    // Valid JSON, but the id is a number and createdAt is absent. Such a record must be replaced
    // by a new id instead of making resolve fail.
    blockingWait(storage->setData("{\"id\":5}", DeviceId::storageKey));
    const QString renewed = blockingWait(DeviceId::resolve(storage, kNow));
    QVERIFY(renewed != first);

    // With reads and writes both failing nothing can be loaded or saved, yet resolve must still
    // hand out a well-sized id.
    storage->failWrites = true;
    storage->failReads = true;
    const QString unsaved = blockingWait(DeviceId::resolve(storage, kNow));
    QCOMPARE(unsaved.size(), 36);
}

void TestKitIdentity::environment_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("LOCALHOST")       << "http://LOCALHOST:8080/api" << "local";
    QTest::newRow("127.0.0.1")       << "http://127.0.0.1"          << "local";
    QTest::newRow("10.0.0.5")        << "https://10.0.0.5/"         << "local";
    // The host is matched as text beginning with "10.", so a name that is no address counts as
    // local too.
    QTest::newRow("10.anything")     << "http://10.example.com"     << "local";
    QTest::newRow("192.168.1.20")    << "http://192.168.1.20:3000"  << "local";
    QTest::newRow(".lan")            << "http://box.lan"            << "local";
    QTest::newRow(".local")          << "http://mac.local"          << "local";
    QTest::newRow("172.16.0.1")      << "http://172.16.0.1"         << "local";
    // For hosts that begin with "172." the second part decides: 16 to 31 is local. The rows around
    // this one probe both edges, with 15 and 32 falling to prod.
    QTest::newRow("172.31.255.255")  << "http://172.31.255.255"     << "local";
    QTest::newRow("172.15.0.1")      << "http://172.15.0.1"         << "prod";
    QTest::newRow("172.32.0.1")      << "http://172.32.0.1"         << "prod";
    QTest::newRow("172.x.1.1")       << "http://172.x.1.1"          << "prod";
    QTest::newRow("172.16 as typed") << "http://172.16/"            << "local";
    QTest::newRow("172. alone")      << "http://172./"              << "prod";
    // The empty part between the dots is skipped, so 20 is taken as the second part and lies
    // within 16 to 31.
    QTest::newRow("172..20")         << "http://172..20"            << "local";
    // User name and password are cut off before the host is compared.
    QTest::newRow("user info")       << "http://u:p@localhost/"     << "local";
    QTest::newRow("100.64.0.1")      << "http://100.64.0.1"         << "prod";
    // The IPv6 loopback is not among the local forms. Prod is the answer for whatever matches no
    // local rule, including the file URL below, which has no host.
    QTest::newRow("IPv6 loopback")   << "http://[::1]:8080/"        << "prod";
    QTest::newRow("file URL")        << "file:///tmp/x"             << "prod";
    QTest::newRow("public host")     << "https://api.example.com"   << "prod";
    // clang-format on
}

void TestKitIdentity::environment()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(rawValue(Environment::derive(url)), expected);
}

void TestKitIdentity::environmentTexts()
{
    QCOMPARE(environmentFrom(QStringLiteral("local")), std::optional(VNKEnvironment::Local));
    QCOMPARE(environmentFrom(QStringLiteral("prod")), std::optional(VNKEnvironment::Prod));
    // Reading the stored text is case-sensitive, unlike the host match, where LOCALHOST is local.
    // Unknown text gives no value rather than a default.
    QCOMPARE(environmentFrom(QStringLiteral("Local")), std::nullopt);
}

namespace {
// Builds a config in which just the day and the bundle vary, so a test shows the one value it is
// about.
VantelKitConfig config(qint64 day, std::optional<QString> bundle = std::nullopt)
{
    return VantelKitConfig(QStringLiteral("p"), QStringLiteral("c"), QStringLiteral("https://api.example.com"), true, false, true, false,
                           true, day, false, bundle);
}
} // namespace

void TestKitIdentity::configClampsDay_data()
{
    // The input is 64 bits wide and the stored day an int. Values below 1 become 1 and values
    // above 7 become 7.
    QTest::addColumn<qint64>("given");
    QTest::addColumn<int>("stored");
    QTest::newRow("0") << qint64(0) << 1;
    QTest::newRow("-3") << qint64(-3) << 1;
    QTest::newRow("1") << qint64(1) << 1;
    QTest::newRow("7") << qint64(7) << 7;
    QTest::newRow("12") << qint64(12) << 7;
}

void TestKitIdentity::configClampsDay()
{
    QFETCH(qint64, given);
    QFETCH(int, stored);
    QCOMPARE(config(given).weeklySubmissionDay(), stored);
    VantelKitConfig::Changes changes;
    changes.weeklySubmissionDay = given;
    // The day is limited in the constructor and again through copyWith. The starting day 3 is no
    // expected result in the table, so a change that was ignored would show.
    QCOMPARE(config(3).copyWith(changes).weeklySubmissionDay(), stored);
}

void TestKitIdentity::configLocalFirst_data()
{
    QTest::addColumn<int>("force"); // -1 absent
    QTest::addColumn<bool>("dev");
    QTest::newRow("absent") << -1 << false;
    QTest::newRow("false") << 0 << false;
    QTest::newRow("true") << 1 << true;
}

void TestKitIdentity::configLocalFirst()
{
    QFETCH(int, force);
    QFETCH(bool, dev);
    // Maps the column to three states: -1 to no value, 0 to false and 1 to true. No value must
    // behave like false.
    const std::optional<bool> forceLocal = force < 0 ? std::nullopt : std::optional<bool>(force == 1);
    // The flags alternate between true and false so that two neighbours swapped on the way would
    // be noticed. The day 9 is out of range and must arrive as 7.
    const auto c = VantelKitConfig::localFirst(QStringLiteral("prod-p"), QStringLiteral("https://api.example.com"), QStringLiteral("dev-p"),
                                               QStringLiteral("http://localhost:3000"), QStringLiteral("CODE"), forceLocal, true, false,
                                               true, false, true, 9, QStringLiteral("org.tolvar"));
    QCOMPARE(c.projectId(), dev ? QStringLiteral("dev-p") : QStringLiteral("prod-p"));
    QCOMPARE(c.apiBaseURL(), dev ? QStringLiteral("http://localhost:3000") : QStringLiteral("https://api.example.com"));
    QCOMPARE(c.debugMode(), dev);
    // Follows from the base URL picked above: localhost gives Local, api.example.com gives Prod.
    QCOMPARE(c.environment(), dev ? VNKEnvironment::Local : VNKEnvironment::Prod);
    QCOMPARE(c.testerCode(), QStringLiteral("CODE"));
    QCOMPARE(c.captureScreenViews(), true);
    QCOMPARE(c.captureTapEvents(), false);
    QCOMPARE(c.captureErrors(), true);
    QCOMPARE(c.captureCrashes(), false);
    QCOMPARE(c.crashAutoUpload(), true);
    QCOMPARE(c.weeklySubmissionDay(), 7);
    QCOMPARE(c.bundleIdOverride(), std::optional<QString>(QStringLiteral("org.tolvar")));
}

void TestKitIdentity::configCopyWith()
{
    const auto base = config(3, QStringLiteral("b"));
    // An empty set of changes must carry each value over, including the optional bundle.
    const auto same = base.copyWith({});
    QCOMPARE(same.projectId(), base.projectId());
    QCOMPARE(same.apiBaseURL(), base.apiBaseURL());
    QCOMPARE(same.captureErrors(), base.captureErrors());
    QCOMPARE(same.weeklySubmissionDay(), 3);
    QCOMPARE(same.bundleIdOverride(), base.bundleIdOverride());
    VantelKitConfig::Changes changes;
    changes.captureErrors = false;
    const auto changed = base.copyWith(changes);
    QCOMPARE(changed.captureErrors(), false);
    QCOMPARE(changed.captureScreenViews(), base.captureScreenViews());
    QCOMPARE(changed.crashAutoUpload(), base.crashAutoUpload());
    QCOMPARE(changed.bundleIdOverride(), std::optional<QString>(QStringLiteral("b")));
    changes.apiBaseURL = QStringLiteral("http://localhost");
    // The environment is worked out again from the new URL: the base points to a public host, the
    // copy to localhost.
    QCOMPARE(base.copyWith(changes).environment(), VNKEnvironment::Local);
}

QTEST_GUILESS_MAIN(TestKitIdentity)
#include "TestKitIdentity.moc"
