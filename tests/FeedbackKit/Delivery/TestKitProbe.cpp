/*
 * Runs the probe executable with given arguments and input and compares its exit code and output
 * with fixed text, so the printed form is pinned together with the result. A data table covers the
 * verbs that one call can show. Two further tests chain several calls to show what one process
 * leaves in storage for the next. The home is created once for the class, so stored state also
 * carries over from test to test.
 */
#include <QtTest>

#include "Core/KitJson.h"
#include "ProbeRunner.h"
#include "TempHome.h"

using tolvar::testing::runProbe;

// The kit's probe verbs give the kit's own results from the shell.
class TestKitProbe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<tolvar::testing::TempHome>(); }
    // Supplies one row per probe call. The expected output is exact to the byte, including the
    // newline at its end.
    void verbs_data();
    void verbs();
    // Moves a given clock across the 30 day life of the id. Created on 1 January at 00:00:00, it
    // is kept on 30 January at 23:59:59, one second short of 30 days, and replaced on 31 January
    // at 00:00:00, when exactly 30 days have passed.
    void deviceIdIsStoredAndRenewed();
    void storageVerbs();

private:
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

void TestKitProbe::verbs_data()
{
    // The column types must match those named by QFETCH in verbs(), or Qt Test aborts the run.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out"); // stderr when the exit code is 1
    const QByteArray metrics = R"({"totalSessions":2,"activeMinutes":2,"uniqueScreens":0,"totalScreenViews":0,"avgTapsPerMinute":4.5,"tasksStarted":0,"tasksCompleted":0,"crashes":0,"errors":0,"feedbackCount":0,"avgFeedbackLength":0})";
    // clang-format off
    QTest::newRow("env 172.16")        << QStringList{"kit", "env", "http://172.16/"} << QByteArray() << 0 << QByteArray("local\n");
    QTest::newRow("env public")        << QStringList{"kit", "env", "https://api.example.com"} << QByteArray() << 0 << QByteArray("prod\n");
    // A whole number keeps a fraction digit when printed.
    QTest::newRow("double 4")          << QStringList{"kit", "double", "4"} << QByteArray() << 0 << QByteArray("4.0\n");
    // The offset is converted to UTC and the milliseconds stay: 10:05:00.123 at +01:00 is
    // 09:05:00.123Z.
    QTest::newRow("period")            << QStringList{"kit", "period", "2026-01-31T10:05:00.123+01:00"} << QByteArray() << 0 << QByteArray("2026-01-31T09:05:00.123Z\n");
    // 180 foreground seconds make 3 active minutes, and 2 taps over 3 minutes round to 0.67. The
    // two equal screen names count as 1 unique screen, while the 3 views are passed on as given.
    QTest::newRow("aggregate")         << QStringList{"kit", "aggregate"}
                                       << QByteArray(R"({"totalSessions":2,"foregroundSeconds":180,"totalScreenViews":3,"screenNames":["a","a"],"taps":2,"tasksStarted":0,"tasksCompleted":0,"crashes":0,"errors":0,"feedbackCount":0,"feedbackLengthTotal":0})")
                                       << 0 << QByteArray(R"({"activeMinutes":3,"avgFeedbackLength":0,"avgTapsPerMinute":0.67,"crashes":0,"errors":0,"feedbackCount":0,"tasksCompleted":0,"tasksStarted":0,"totalScreenViews":3,"totalSessions":2,"uniqueScreens":1})" "\n");
    // The text that is hashed joins the metrics, the ids and the period as name:value pairs,
    // sorted by name and separated by bars, whatever their order in the input. The bar within
    // tester|1 goes in as it stands.
    QTest::newRow("hash")              << QStringList{"kit", "hash"}
                                       << "{\"metrics\":" + metrics + R"(,"periodStart":"2026-01-01T00:00:00.000Z","periodEnd":"2026-01-08T00:00:00.000Z","testerId":"tester|1","deviceId":"dev-9"})"
                                       << 0 << QByteArray(R"({"hash":"58369aae2205b4bd58afbff51dcf786c447517f7bf7822ea976cc6a1a395f8dd","input":"activeMinutes:2|avgFeedbackLength:0|avgTapsPerMinute:4.5|crashes:0|deviceId:dev-9|errors:0|feedbackCount:0|periodEnd:2026-01-08T00:00:00.000Z|periodStart:2026-01-01T00:00:00.000Z|tasksCompleted:0|tasksStarted:0|testerId:tester|1|totalScreenViews:0|totalSessions:2|uniqueScreens:0"})" "\n");
    // Without an open session the signal is refused: the exit code is 1 and the error name goes to
    // standard error.
    QTest::newRow("demand no session") << QStringList{"kit", "encode", "demand-signal"} << QByteArray(R"({"wouldUse":"yes","wouldPay":"no","wouldRecommend":"maybe"})") << 1 << QByteArray("missingActiveSession\n");
    // The comment is trimmed from " ok\n" to "ok", and openSessionId is written as session_id. The
    // output keys are in snake case and sorted.
    QTest::newRow("demand open session") << QStringList{"kit", "encode", "demand-signal"} << QByteArray(R"({"wouldUse":"maybe","wouldPay":"no","wouldRecommend":"yes","comment":" ok\n","openSessionId":"s"})")
                                       << 0 << QByteArray(R"({"comment":"ok","session_id":"s","would_pay":"no","would_recommend":"yes","would_use":"maybe"})" "\n");
    QTest::newRow("end reason")        << QStringList{"kit", "encode", "end-reason"} << QByteArray(R"({"reason":"lifecycleFlush"})") << 0 << QByteArray("\"lifecycle_flush\"\n");
    // Upper and lower case matter: the rows above use yes, while Yes is no match. That is still an
    // answer, so the exit code stays 0.
    QTest::newRow("enum rejected")     << QStringList{"kit", "enum", "DemandAnswer", "Yes"} << QByteArray() << 0 << QByteArray("none\n");
    // The unknown key x is dropped, and the remaining keys are written back in sorted order.
    QTest::newRow("decode list")       << QStringList{"kit", "decode", "KnowledgeFileSummary[]"} << QByteArray(R"([{"id":"f","fileName":"a","byteLength":1,"createdAt":"c","updatedAt":"u","x":0}])")
                                       << 0 << QByteArray(R"([{"byteLength":1,"createdAt":"c","fileName":"a","id":"f","updatedAt":"u"}])" "\n");
    // An object that does not decode prints none with exit code 0, unlike the refused demand
    // signal, which exits with 1.
    QTest::newRow("decode rejected")   << QStringList{"kit", "decode", "TesterPointsResult"} << QByteArray(R"({"totalPoints":1})") << 0 << QByteArray("none\n");
    // Each change from unsatisfied to satisfied counts once, so this sequence gives 2.
    QTest::newRow("reconnects")        << QStringList{"kit", "reconnects", "unsatisfied", "satisfied", "unsatisfied", "satisfied"} << QByteArray() << 0 << QByteArray("{\"calls\":2}\n");
    // Showing the screen again after a hide is tracked as a new view, so the name appears twice.
    QTest::newRow("screens")           << QStringList{"kit", "screens", "Start", "--sequence", "show,hide,show"} << QByteArray() << 0 << QByteArray("{\"tracked\":[\"Start\",\"Start\"]}\n");
    QTest::newRow("screens no kit")    << QStringList{"kit", "screens", "Start", "--sequence", "show", "--no-kit"} << QByteArray() << 0 << QByteArray("{\"tracked\":[]}\n");
    // A data: address holds its content itself and brings no HTTP response, so send reports an
    // error and does not hand back hello.
    QTest::newRow("send file:")        << QStringList{"kit", "send", "GET", "data:,hello"} << QByteArray() << 1 << QByteArray("invalidHTTPResponse\n");
    // clang-format on
}

void TestKitProbe::verbs()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    const auto result = runProbe(args, input);
    QCOMPARE(result.exitCode, exitCode);
    // The expected exit code selects the stream, so a failing row can state its error text in the
    // same column. The code is compared first, so a wrong one is reported before the text of the
    // wrong stream.
    QCOMPARE(exitCode == 0 ? result.out : result.err, out);
}

void TestKitProbe::deviceIdIsStoredAndRenewed()
{
    const auto first = runProbe({QStringLiteral("kit"), QStringLiteral("device-id"), QStringLiteral("--now"), QStringLiteral("2026-01-01T00:00:00Z")});
    const QJsonObject a = vnk::json::parse(first.out).toObject();
    // The given time appears as createdAt only if this very call created the id, so no earlier
    // call may have stored one in this home.
    QCOMPARE(a.value("stored").toObject().value("createdAt").toString(), QStringLiteral("2026-01-01T00:00:00Z"));
    const auto kept = runProbe({QStringLiteral("kit"), QStringLiteral("device-id"), QStringLiteral("--now"), QStringLiteral("2026-01-30T23:59:59Z")});
    QCOMPARE(vnk::json::parse(kept.out).toObject().value("id"), a.value("id"));
    const auto renewed = runProbe({QStringLiteral("kit"), QStringLiteral("device-id"), QStringLiteral("--now"), QStringLiteral("2026-01-31T00:00:00Z")});
    QVERIFY(vnk::json::parse(renewed.out).toObject().value("id") != a.value("id"));
}

void TestKitProbe::storageVerbs()
{
    // The input is three bytes, the letter with its quotes, and get has to return exactly these.
    QCOMPARE(runProbe({QStringLiteral("kit"), QStringLiteral("storage"), QStringLiteral("set"), QStringLiteral("a b")}, "\"x\"").exitCode, 0);
    // get adds no newline to the stored bytes, whereas get-json below parses the value and ends
    // its line.
    QCOMPARE(runProbe({QStringLiteral("kit"), QStringLiteral("storage"), QStringLiteral("get"), QStringLiteral("a b")}).out, QByteArray("\"x\""));
    QCOMPARE(runProbe({QStringLiteral("kit"), QStringLiteral("storage"), QStringLiteral("get-json"), QStringLiteral("a b")}).out, QByteArray("\"x\"\n"));
    // The space in the key becomes an underscore in the file name. Only the end of the path is
    // compared, since what comes before depends on the home.
    QVERIFY(runProbe({QStringLiteral("kit"), QStringLiteral("storage"), QStringLiteral("file"), QStringLiteral("a b")}).out.contains("/VantelKit/a_b.json"));
    // Storing does not check that the bytes are JSON. A lone brace is accepted here, and reading
    // it with get-json is what fails.
    QCOMPARE(runProbe({QStringLiteral("kit"), QStringLiteral("storage"), QStringLiteral("set"), QStringLiteral("bad")}, "{").exitCode, 0);
    QCOMPARE(runProbe({QStringLiteral("kit"), QStringLiteral("storage"), QStringLiteral("get-json"), QStringLiteral("bad")}).exitCode, 1);
    QCOMPARE(runProbe({QStringLiteral("kit"), QStringLiteral("storage"), QStringLiteral("remove"), QStringLiteral("a b")}).exitCode, 0);
    // After the removal get prints none with a newline, which tells a missing key from the stored
    // bytes printed above.
    QCOMPARE(runProbe({QStringLiteral("kit"), QStringLiteral("storage"), QStringLiteral("get"), QStringLiteral("a b")}).out, QByteArray("none\n"));
}

QTEST_GUILESS_MAIN(TestKitProbe)
#include "TestKitProbe.moc"
