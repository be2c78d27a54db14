/*
 * Checks the arithmetic that turns raw usage counters into session metrics, and the text and hash
 * built from those metrics. The data-driven tests pin rounding and number formatting, because both
 * end up in the hashed text, where a different digit gives a different hash. One worked example
 * then fixes that text and its SHA-256 exactly, and a last group varies the inputs one at a time.
 * The tests share no state and can run in any order.
 */
#include <QtTest>

#include "Delivery/Metrics.h"

using namespace vnk;

class TestKitMetrics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aggregate_data();
    void aggregate();
    void dartDouble_data();
    void dartDouble();
    void hashInputOfTheWorkedExample();
    void hashChangesWithEveryInput();
    void periodFormat();
};

void TestKitMetrics::aggregate_data()
{
    QTest::addColumn<qint64>("seconds");
    // Minutes are whole minutes with the rest dropped, and the rate divides by them, not by the
    // exact time: 119 s is 1 minute, so 10 taps give 10.0, and 150 s is 2 minutes, so 9 taps give
    // 4.5. The rate is rounded to two decimals, 2 / 3 becoming 0.67. Below one minute it is 0.0
    // instead of a division by zero.
    QTest::addColumn<qint64>("taps");
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<double>("perMinute");
    // clang-format off
    QTest::newRow("59 s, 30 taps")  << qint64(59)  << qint64(30) << qint64(0) << 0.0;
    QTest::newRow("119 s, 10 taps") << qint64(119) << qint64(10) << qint64(1) << 10.0;
    QTest::newRow("180 s, 2 taps")  << qint64(180) << qint64(2)  << qint64(3) << 0.67;
    QTest::newRow("240 s, 3 taps")  << qint64(240) << qint64(3)  << qint64(4) << 0.75;
    QTest::newRow("150 s, 9 taps")  << qint64(150) << qint64(9)  << qint64(2) << 4.5;
    QTest::newRow("8 min, 1 tap")   << qint64(480) << qint64(1)  << qint64(8) << 0.13; // 0.125 rounds away from zero
    // clang-format on
}

void TestKitMetrics::aggregate()
{
    QFETCH(qint64, seconds);
    QFETCH(qint64, taps);
    QFETCH(qint64, minutes);
    QFETCH(double, perMinute);
    RawMetrics raw;
    raw.foregroundSeconds = seconds;
    raw.taps = taps;
    raw.totalSessions = 2;
    // Three visits to two different screens, so uniqueScreens has to be 2.
    raw.screenNames = {QStringLiteral("Start"), QStringLiteral("Liste"), QStringLiteral("Start")};
    raw.feedbackCount = 3;
    raw.feedbackLengthTotal = 33;
    const SessionMetrics m = raw.aggregate();
    QCOMPARE(m.activeMinutes, minutes);
    QCOMPARE(m.avgTapsPerMinute, perMinute);
    QCOMPARE(m.uniqueScreens, 2);
    QCOMPARE(m.avgFeedbackLength, 11);
    QCOMPARE(m.totalSessions, 2);
    // 9 / 2 is 4.5 and has to come out as 4: the average length is an integer and is not rounded
    // up.
    raw.feedbackCount = 2;
    raw.feedbackLengthTotal = 9;
    QCOMPARE(raw.aggregate().avgFeedbackLength, 4);
    // The length total is still 9 here, so this checks that a count of zero gives 0 and is not
    // divided by.
    raw.feedbackCount = 0;
    QCOMPARE(raw.aggregate().avgFeedbackLength, 0);
}

void TestKitMetrics::dartDouble_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("0")     << 0.0            << "0.0";
    QTest::newRow("4")     << 4.0            << "4.0";
    QTest::newRow("-3")    << -3.0           << "-3.0";
    QTest::newRow("4.5")   << 4.5            << "4.5";
    QTest::newRow("0.01")  << 0.01           << "0.01";
    QTest::newRow("0.67")  << 0.67           << "0.67";
    QTest::newRow("0.1+0.2") << 0.1 + 0.2    << "0.30000000000000004";
    QTest::newRow("big whole") << 123456789012345.0 << "123456789012345.0";
    // clang-format on
}

void TestKitMetrics::dartDouble()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(IntegrityHelper::dartDoubleString(value), text);
}

void TestKitMetrics::hashInputOfTheWorkedExample()
{
    RawMetrics raw;
    raw.foregroundSeconds = 150;
    raw.taps = 9;
    raw.totalSessions = 2;
    const SessionMetrics m = raw.aggregate();
    // The "|" in the tester id is the separator of the text as well; it goes in as it stands.
    const QString input = IntegrityHelper::hashInput(m, QStringLiteral("2026-01-01T00:00:00.000Z"), QStringLiteral("2026-01-08T00:00:00.000Z"),
                                                     QStringLiteral("tester|1"), QStringLiteral("dev-9"));
    // Fields are sorted by name, not by their order in the struct or in the call, and zero values
    // are written out too.
    QCOMPARE(input, QStringLiteral("activeMinutes:2|avgFeedbackLength:0|avgTapsPerMinute:4.5|crashes:0|deviceId:dev-9|errors:0|"
                                   "feedbackCount:0|periodEnd:2026-01-08T00:00:00.000Z|periodStart:2026-01-01T00:00:00.000Z|"
                                   "tasksCompleted:0|tasksStarted:0|testerId:tester|1|totalScreenViews:0|totalSessions:2|uniqueScreens:0"));
    // SHA-256 of that text, computed independently (sha256sum).
    QCOMPARE(IntegrityHelper::generateHash(m, QStringLiteral("2026-01-01T00:00:00.000Z"), QStringLiteral("2026-01-08T00:00:00.000Z"),
                                           QStringLiteral("tester|1"), QStringLiteral("dev-9")),
             QStringLiteral("58369aae2205b4bd58afbff51dcf786c447517f7bf7822ea976cc6a1a395f8dd"));
}

void TestKitMetrics::hashChangesWithEveryInput()
{
    SessionMetrics m;
    const QString base = IntegrityHelper::generateHash(m, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("t"), QStringLiteral("d"));
    // 32 bytes of SHA-256 as lowercase hex make 64 characters.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(base).hasMatch());
    QCOMPARE(IntegrityHelper::generateHash(m, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("t"), QStringLiteral("d")), base);
    // A set drops duplicates, so an input that did not reach the hash would repeat the base value
    // and leave fewer than seven entries: the base and six variants.
    QSet<QString> hashes{base};
    hashes.insert(IntegrityHelper::generateHash(m, QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("t"), QStringLiteral("d")));
    hashes.insert(IntegrityHelper::generateHash(m, QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("t"), QStringLiteral("d")));
    hashes.insert(IntegrityHelper::generateHash(m, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("u"), QStringLiteral("d")));
    hashes.insert(IntegrityHelper::generateHash(m, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("t"), QStringLiteral("e")));
    // Each variant starts again from m, so that it differs from the base in one field.
    SessionMetrics n = m;
    n.crashes = 1;
    hashes.insert(IntegrityHelper::generateHash(n, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("t"), QStringLiteral("d")));
    n = m;
    n.avgTapsPerMinute = 0.01;
    hashes.insert(IntegrityHelper::generateHash(n, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("t"), QStringLiteral("d")));
    QCOMPARE(hashes.size(), 7);
}

void TestKitMetrics::periodFormat()
{
    // The moment is given at one hour ahead of UTC, so 10:05 has to come out as 09:05 with a "Z",
    // milliseconds kept.
    const QDateTime moment(QDate(2026, 1, 31), QTime(10, 5, 0, 123), QTimeZone(3600));
    QCOMPARE(IntegrityHelper::millisFormat(moment), QStringLiteral("2026-01-31T09:05:00.123Z"));
}

QTEST_GUILESS_MAIN(TestKitMetrics)
#include "TestKitMetrics.moc"
