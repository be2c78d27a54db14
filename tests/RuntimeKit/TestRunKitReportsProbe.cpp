// Bug reports, the chat alert, the debug push and the kit's screens end to
// end through the probe. The probe runs as its own process while this one
// serves its HTTP and WebSocket peers on loopback.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include "LoopbackHttpServer.h"
#include "ProbeRunner.h"
#include "TempHome.h"

using tolvar::testing::LoopbackHttpServer;

namespace {

// Runs the probe while this process's event loop keeps serving.
QByteArray runServing(const QStringList &args, const QByteArray &input = QByteArray(), int *exitCode = nullptr)
{
    // The event loop has to keep turning until the probe exits, because the servers it talks to
    // live on this thread.
    QProcess process;
    process.start(QStringLiteral(TOLVAR_PROBE_PATH), args);
    // A probe that doesn't start within 10 s gives an empty array, and exitCode keeps the value
    // the caller put there.
    if (!process.waitForStarted(10000))
        return QByteArray();
    process.write(input);
    // Closing the channel gives the probe end of file on its standard input once the written bytes
    // are out. A command that reads its input to the end would otherwise wait for more.
    process.closeWriteChannel();
    QElapsedTimer waited;
    waited.start();
    // qWait turns the event loop in 10 ms slices, so the loopback servers can accept and answer. A
    // blocking waitForFinished would starve them and leave the probe waiting for its replies. The
    // loop gives up after 60 s.
    while (process.state() != QProcess::NotRunning && waited.elapsed() < 60000)
        QTest::qWait(10);
    if (exitCode)
        *exitCode = process.exitCode();
    // A non-zero exit only warns and the output is still returned, as one test expects the probe
    // to fail.
    if (process.exitCode() != 0)
        qWarning("probe failed: %s", process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

// Output that isn't a JSON object yields an empty object, whose missing fields read as 0 or an
// empty string in the callers' checks.
QJsonObject runJson(const QStringList &args)
{
    return QJsonDocument::fromJson(runServing(args)).object();
}

// Walks body, "report", "error". A level that is absent gives an empty object, so a wrong shape
// shows up in the caller's comparison.
QJsonObject errorOf(const LoopbackHttpServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object().value("report").toObject().value("error").toObject();
}

} // namespace

// Each probe run is a new process, so what passes from one run to the next goes through files in
// the support folder.
class TestRunKitReportsProbe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void crashFileBecomesUploadedReportsAcrossRestarts();
    void reportedErrorsAreUploadedAndAlertedOnce();
    void bugreportAndAlertText();
    void debugPushReachesTheOpenClientOnly();
    void screensAndBoundary();

private:
    // The probe gets no folder argument. This path must match the one it works out itself under
    // the temporary home.
    QString supportFolder() const { return m_home->path(QStringLiteral("data/HalvikRunApp")); }
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

void TestRunKitReportsProbe::initTestCase()
{
    // Made once for the whole class, before a probe starts; init() empties just the support folder
    // between tests.
    m_home = std::make_unique<tolvar::testing::TempHome>();
}

void TestRunKitReportsProbe::init()
{
    // QtTest calls this before each test function. A queue or crash file left by one test would
    // change the pending counts of the next.
    QDir(supportFolder()).removeRecursively();
}

void TestRunKitReportsProbe::crashFileBecomesUploadedReportsAcrossRestarts()
{
    // Two records, each closed by a "---" line. They share a time stamp but must still count as
    // two.
    m_home->writeFile(QStringLiteral("data/HalvikRunApp/crash.log"),
                      "[2026-12-20T00:00:01Z] [NSException] std::runtime_error: boom\n/x/app(+0x1)[0x2]\n---\n"
                      "[2026-12-20T00:00:01Z] [Signal] SIGABRT\n/x/app(+0x3)[0x4]\n---\n");
    LoopbackHttpServer upload;
    // Refusing each upload keeps both reports in the queue, so the second start has something to
    // replay.
    upload.setFallback(LoopbackHttpServer::answer(500, "down"));
    LoopbackHttpServer chat;
    // The value after "--wait" is looked up by its text further down, so no other argument here
    // may be exactly "300".
    const QStringList common = {"runkit", "start", "--bug-reporting", "--endpoint", upload.baseUrl() + "/reports",
                                "--api-key", "secret-key", "--telegram-token", "42:XY", "--telegram-chat", "7",
                                "--telegram-base", chat.baseUrl(), "--forwarder", "--wait", "300"};
    const QJsonObject first = runJson(common);
    const QJsonObject reports = first.value("bugReports").toObject();
    // Two records are forwarded and both uploads get the 500, so two stay pending. Two requests in
    // total means that neither was retried within this run.
    QCOMPARE(reports.value("forwarded").toInt(), 2);
    QCOMPARE(reports.value("pending").toInt(), 2);
    QCOMPARE(reports.value("lastError").toString(), QStringLiteral("HTTP 500: down"));
    QCOMPARE(upload.requests().size(), 2);
    QCOMPARE(upload.requests().first().headers.value("x-halvik-api-key"), QByteArray("secret-key"));
    // The alerts go out although the uploads failed: one for each crash record.
    QCOMPARE(chat.requests().size(), 2);
    for (const auto &request : chat.requests()) {
        // The bot token sits in the path: "/bot", then "42:XY", then "/sendMessage".
        QCOMPARE(request.path, QByteArray("/bot42:XY/sendMessage"));
        QVERIFY(QJsonDocument::fromJson(request.body).object().value("text").toString().endsWith("\nRecovered: true"));
    }
    // Kept to compare with the replayed upload after the restart.
    const QString hash = errorOf(upload.requests().first()).value("hash").toString();
    // The crash file must be gone once its records are queued, or the next start would forward the
    // same crashes again.
    QVERIFY(!QFile::exists(supportFolder() + "/crash.log"));

    // The queue file carries both; make them due and start again.
    QFile queue(supportFolder() + "/bug_report_queue.v1.json");
    QVERIFY(queue.open(QIODevice::ReadOnly));
    QJsonObject state = QJsonDocument::fromJson(queue.readAll()).object();
    queue.close();
    QJsonArray pending = state.value("pending").toArray();
    QCOMPARE(pending.size(), 2);
    // The one refused upload is already counted in the file, so the count outlives the process.
    QCOMPARE(pending.first().toObject().value("attempts").toInt(), 1);
    for (qsizetype i = 0; i < pending.size(); ++i) {
        // The item is a copy of the array's element. The edit reaches the file only by way of
        // replace() here and the insert() into the state below.
        QJsonObject item = pending.at(i).toObject();
        item.insert("nextAttemptAt", "2026-01-01T00:00:00Z");
        pending.replace(i, item);
    }
    state.insert("pending", pending);
    // WriteOnly truncates the old content. The close() that follows flushes the new bytes before
    // the next probe reads them.
    QVERIFY(queue.open(QIODevice::WriteOnly));
    queue.write(QJsonDocument(state).toJson(QJsonDocument::Compact));
    queue.close();

    upload.setFallback(LoopbackHttpServer::answer(201));
    QStringList again = common;
    // The second run gets a longer wait, as it has to deliver both items before it ends.
    again.replace(again.indexOf("300"), "3000");
    const QJsonObject second = runJson(again);
    // Both items leave the queue and are counted as recent instead.
    QCOMPARE(second.value("bugReports").toObject().value("pending").toInt(), 0);
    QCOMPARE(second.value("bugReports").toObject().value("recent").toInt(), 2);
    // The server counts across both runs: two refused requests, then two accepted ones. Index 2 is
    // thus the first upload of the second run.
    QCOMPARE(upload.requests().size(), 4);
    // The same record hashes the same in another run.
    QCOMPARE(errorOf(upload.requests().at(2)).value("hash").toString(), hash);
    // The drained queue file is kept with an empty list; it isn't deleted.
    QVERIFY(queue.open(QIODevice::ReadOnly));
    QCOMPARE(queue.readAll(), QByteArray("{\"pending\":[]}"));
    // No second alert for the replayed items.
    QCOMPARE(chat.requests().size(), 2);
}

void TestRunKitReportsProbe::reportedErrorsAreUploadedAndAlertedOnce()
{
    LoopbackHttpServer upload;
    LoopbackHttpServer chat;
    // The same error is reported three times in one process, with uploads accepted from the start.
    const QJsonObject out = runJson({"runkit", "report", "--type", "IOError", "--message", "disk full", "--times", "3",
                                     "--bug-reporting", "--endpoint", upload.baseUrl(), "--environment", "staging",
                                     "--telegram-token", "T", "--telegram-chat", "C", "--telegram-base", chat.baseUrl(),
                                     "--silent-alerts", "--wait", "2000"});
    const QJsonObject reports = out.value("bugReports").toObject();
    QCOMPARE(reports.value("pending").toInt(), 0);
    // How many uploads the three reports make is left open, so the checks take a lower bound and
    // look at the last request.
    QVERIFY(reports.value("recent").toInt() >= 1);
    QVERIFY(reports.value("lastError").isNull());
    QVERIFY(!upload.requests().isEmpty());
    QCOMPARE(errorOf(upload.requests().last()).value("message").toString(), QStringLiteral("disk full"));
    QCOMPARE(QJsonDocument::fromJson(upload.requests().last().body).object().value("report").toObject().value("app").toObject().value("environment").toString(),
             QStringLiteral("staging"));
    // Three reports of one error give a single alert. Its count of 1 shows that it was composed
    // from the first sighting, not from the later total.
    QCOMPARE(chat.requests().size(), 1);
    const QJsonObject alert = QJsonDocument::fromJson(chat.requests().first().body).object();
    QCOMPARE(alert.value("disable_notification").toBool(), true);
    QVERIFY(alert.value("text").toString().contains("\nCount: 1"));
}

void TestRunKitReportsProbe::bugreportAndAlertText()
{
    // Each "--app" adds one key=value pair; "name" comes out as "appName" in the report.
    const QByteArray report = runServing({"runkit", "bugreport", "--type", "ParseError", "--message", "line one\nline two",
                                          "--count", "3", "--diagnostics", "row 7", "--app", "name=Tolvar", "--app",
                                          "identifier=dev.tolvar", "--app", "version=2.1", "--app", "build=88"});
    const QJsonObject object = QJsonDocument::fromJson(report).object();
    QCOMPARE(object.value("app").toObject().value("appName").toString(), QStringLiteral("Tolvar"));
    QCOMPARE(object.value("error").toObject().value("count").toInt(), 3);
    QCOMPARE(object.value("runtime").toObject().value("platform").toString(), QStringLiteral("Linux"));
    // Checked on the raw bytes, because parsing into a QJsonObject would hide the order in which
    // the keys were written.
    QVERIFY(report.startsWith("{\"app\":{\"appName\":\"Tolvar\",\"build\":\"88\""));
    // The report goes to a second process on its standard input, so the alert text is built from
    // the report alone.
    const QByteArray text = runServing({"runkit", "alert-text"}, report);
    const QString hash = object.value("error").toObject().value("hash").toString();
    // The line break in the message becomes a space, which keeps each field on its own line.
    // Version 2.1 and build 88 join as "2.1 (88)".
    QCOMPARE(QString::fromUtf8(text), QStringLiteral("HalvikRunApp Crash Alert\nApp: Tolvar\nBundle: dev.tolvar\nVersion: 2.1 (88) "
                                                     "[release]\nError: ParseError\nMessage: line one line two\nHash: ")
                                          + hash + QStringLiteral("\nCount: 3"));

    // Two processes with the same input must agree on the hash, so it can't depend on the time or
    // on a per-process seed.
    const QByteArray one = runServing({"runkit", "bugreport", "--recovered", "[Signal] SIGSEGV", "--stack", "a\nb"});
    const QByteArray two = runServing({"runkit", "bugreport", "--recovered", "[Signal] SIGSEGV", "--stack", "a\nb"});
    const auto hashOf = [](const QByteArray &bytes) {
        return QJsonDocument::fromJson(bytes).object().value("error").toObject().value("hash").toString();
    };
    QCOMPARE(hashOf(one), hashOf(two));
    QVERIFY(runServing({"runkit", "alert-text"}, one).endsWith("\nRecovered: true"));
    // The command lacks "--message" and must fail. A probe that never started would leave the code
    // at 0 and fail the check too.
    int code = 0;
    runServing({"runkit", "bugreport", "--type", "X"}, QByteArray(), &code);
    QVERIFY(code != 0);
}

void TestRunKitReportsProbe::debugPushReachesTheOpenClientOnly()
{
    QWebSocketServer server(QStringLiteral("clients"), QWebSocketServer::NonSecureMode);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QList<QWebSocket *> peers;
    QStringList frames;
    // These handlers run only while this thread's event loop turns, which happens inside runJson()
    // and the QTRY wait below.
    connect(&server, &QWebSocketServer::newConnection, this, [&]() {
        while (server.hasPendingConnections()) {
            QWebSocket *peer = server.nextPendingConnection();
            peers.append(peer);
            connect(peer, &QWebSocket::textMessageReceived, this, [&frames](const QString &m) { frames.append(m); });
        }
    });
    const QString url = QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort());
    // The same address given twice makes two clients of one server. "sent" holds a number for
    // each: 0 for the closed client, 1 for the open one. Three errors are encoded once and arrive
    // as one frame.
    const QJsonObject out = runJson({"runkit", "debug-push", url, url, "--closed", "1", "--errors", "3"});
    QCOMPARE(out.value("sent").toArray(), QJsonArray({0, 1}));
    QCOMPARE(out.value("encoded").toInt(), 1);
    // The probe may have exited before its frame is read from the socket here, so the check waits.
    QTRY_COMPARE(frames.size(), 1);
    const QJsonObject event = QJsonDocument::fromJson(frames.first().toUtf8()).object();
    QCOMPARE(event.value("event").toString(), QStringLiteral("error_added"));
    // One of the three, first seen in the same turn.
    QVERIFY(event.value("entry").toObject().value("error").toString().startsWith(QStringLiteral("probe error ")));
    // The raw text shows the key order, with "entry" ahead of "event".
    QVERIFY(frames.first().startsWith(QStringLiteral("{\"entry\":")));
    qDeleteAll(peers);
}

void TestRunKitReportsProbe::screensAndBoundary()
{
    for (const QString &variant : {QStringLiteral("friendly"), QStringLiteral("minimal"), QStringLiteral("illustrated")}) {
        const QString path = m_home->path(QStringLiteral("release-") + variant + QStringLiteral(".png"));
        const QJsonObject shot = QJsonDocument::fromJson(runServing({"ui", "shot", "release", path, "--variant", variant})).object();
        QCOMPARE(shot.value("path").toString(), path);
        // The image is null if the file is missing or can't be decoded, so this proves that a
        // readable picture was written.
        QVERIFY(!QImage(path).isNull());
    }
    const QJsonArray texts = QJsonDocument::fromJson(runServing({"ui", "dump", "release", "--variant", "illustrated"})).array();
    QCOMPARE(texts.first().toString(), QStringLiteral("We hit a snag"));

    const QJsonArray steps = QJsonDocument::fromJson(runServing({"ui", "dump", "boundary"})).array();
    // The adjacent literals join into one string. An error during the pause leaves the total at 1,
    // the retry clears it to 0, and the next error counts from there.
    const QByteArray expected = R"([{"paused":false,"screen":false,"step":"start","total":0},)"
                                R"({"paused":true,"screen":true,"step":"error","total":1},)"
                                R"({"paused":true,"screen":true,"step":"error-while-shown","total":1},)"
                                R"({"paused":false,"screen":false,"step":"retry","total":0},)"
                                R"({"paused":true,"screen":true,"step":"error-again","total":1}])";
    QCOMPARE(QJsonDocument(steps).toJson(QJsonDocument::Compact), expected);
    // Without a configured kit there is no overlay, and the walk stops after its first step.
    const QJsonArray bare = QJsonDocument::fromJson(runServing({"ui", "dump", "boundary", "--unconfigured"})).array();
    QCOMPARE(QJsonDocument(bare).toJson(QJsonDocument::Compact), QByteArray(R"([{"overlay":false,"step":"start"}])"));
}

QTEST_MAIN(TestRunKitReportsProbe)
#include "TestRunKitReportsProbe.moc"
