#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "LiveProbe.h"
#include "LoopbackHttpServer.h"
#include "Services/Core/Async.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Integration/FeedbackSettings.h"
#include "Services/Integration/KitErrorTracker.h"
#include "Services/Integration/VantelKitService.h"
#include "Services/Integration/VnkLog.h"
#include "TempHome.h"
#include "Client/VantelKit.h"

using namespace tolvar;
using namespace tolvar::testing;

// The feedback kit service against a loopback feedback service: each
// `kitservice run` is one process, as one launch of the app would be.
class TestVantelKitService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void reportBeforeStartIsSkipped();
    void reportRoads_data();
    void reportRoads();
    void failedSessionStartSkipsLaterReports();
    void shutdownTwiceEndsOnce();
    void baseAddresses_data();
    void baseAddresses();
    void foreignOverrideIsIgnoredWithOneWarning();
    void trackErrorReachesTheKitsEvents();

private:
    struct Run {
        QStringList log;
        QJsonArray results;
    };
    Run run(const QStringList &steps);
    void serveSignInAndSession(int sessionStatus = 200);
    QString writePng() const;

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<LoopbackHttpServer> m_server;
    QByteArrayList m_outputs;
};

namespace {

const QByteArray kAuth = "/auth/tester/anonymous";
const QByteArray kSessions = "/v1/testers/sessions";
const QByteArray kReports = "/v1/testers/me/bug-reports";

QByteArray authAnswer()
{
    return R"({"accessToken":"tok","refreshToken":"r","userType":"anonymous","tester":{"id":"t1","code":"C","projectId":"p"}})";
}

QByteArray sessionAnswer()
{
    return R"({"session":{"id":"s1","project_id":"p","tester_id":"t1","started_at":"2026-03-02T09:00:00.000Z"}})";
}

} // namespace

void TestVantelKitService::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

void TestVantelKitService::init()
{
    m_server = std::make_unique<LoopbackHttpServer>();
    qputenv("TOLVAR_FEEDBACK_BASE_URL", m_server->baseUrl().toUtf8());
    // Each case starts with an empty kit folder: no stored sign-in or outbox.
    QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/VantelKit")).removeRecursively();
}

TestVantelKitService::Run TestVantelKitService::run(const QStringList &steps)
{
    const ProbeOutput out = runProbeLive(QStringList{QStringLiteral("kitservice"), QStringLiteral("run")} + steps);
    if (out.exitCode != 0)
        qWarning("probe failed: %s", out.err.constData());
    m_outputs.append(out.out + out.err);
    const QJsonObject object = QJsonDocument::fromJson(out.out).object();
    Run result;
    for (const QJsonValue &line : object.value(QStringLiteral("log")).toArray())
        result.log.append(line.toString());
    result.results = object.value(QStringLiteral("results")).toArray();
    // Secrets of the build never reach any output.
    for (const QByteArray &secret : {FeedbackSettings::projectKey().toUtf8(), FeedbackSettings::testerCode().toUtf8()})
        if (!secret.isEmpty() && (out.out + out.err).contains(secret))
            qFatal("a secret reached the probe's output");
    return result;
}

void TestVantelKitService::serveSignInAndSession(int sessionStatus)
{
    m_server->route("POST", kAuth, {LoopbackHttpServer::answer(200, authAnswer())});
    m_server->route("POST", kSessions,
                    {LoopbackHttpServer::answer(sessionStatus, sessionStatus == 200 ? sessionAnswer() : QByteArray())});
    m_server->route("PUT", "/v1/testers/sessions/s1", {LoopbackHttpServer::answer(200, "{}")});
}

QString TestVantelKitService::writePng() const
{
    return m_home->writeFile(QStringLiteral("shot.png"), QByteArray("\x89PNG\r\n\x1a\nfake", 12));
}

void TestVantelKitService::reportBeforeStartIsSkipped()
{
    serveSignInAndSession();
    const Run r = run({QStringLiteral("report"), QStringLiteral("T"), QStringLiteral("D"), QStringLiteral("MenuBar"),
                       QStringLiteral("-")});
    QCOMPARE(r.log, QStringList{QStringLiteral("[VNK] reportBug skipped — SDK not initialized")});
    QCOMPARE(r.results, QJsonArray{false});
    QVERIFY(m_server->requests().isEmpty());
}

void TestVantelKitService::reportRoads_data()
{
    QTest::addColumn<bool>("withScreenshot");
    QTest::addColumn<int>("reportStatus");
    QTest::addColumn<QStringList>("lines"); // after the session line; "queued" stands for the queued line
    // clang-format off
    QTest::newRow("text only")          << false << 200 << QStringList{"queued"};
    QTest::newRow("screenshot sent")    << true  << 200 << QStringList{"[VNK] feedback + screenshot sent"};
    QTest::newRow("screenshot refused") << true  << 500
        << QStringList{"[VNK] screenshot submit failed, queuing text-only: httpStatus(500, \"down\")", "queued"};
    // clang-format on
}

void TestVantelKitService::reportRoads()
{
    QFETCH(bool, withScreenshot);
    QFETCH(int, reportStatus);
    QFETCH(QStringList, lines);
    serveSignInAndSession();
    m_server->route("POST", kReports,
                    {LoopbackHttpServer::answer(reportStatus, reportStatus == 200 ? R"({"id":"b1","status":"new"})" : "down")});
    m_server->route("POST", "/v1/testers/me/bug-reports/b1/attachments",
                    {LoopbackHttpServer::answer(200, R"({"id":"a","fileName":"screenshot.png","fileType":"screenshot","fileSize":12})")});
    const Run r = run({QStringLiteral("start"), QStringLiteral("report"), QStringLiteral("  Titel  "), QStringLiteral("Was los ist"),
                       QStringLiteral("MenuBar"), withScreenshot ? writePng() : QStringLiteral("-")});
    QCOMPARE(r.results, (QJsonArray{QJsonValue::Null, true}));
    QCOMPARE(r.log.size(), 1 + lines.size());
    QCOMPARE(r.log.first(), QStringLiteral("[VNK] session started: s1"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i) == QLatin1String("queued"))
            QVERIFY2(r.log.at(1 + i).startsWith(QStringLiteral("[VNK] feedback queued: ")) && r.log.at(1 + i).size() > 23,
                     qPrintable(r.log.at(1 + i)));
        else
            QCOMPARE(r.log.at(1 + i), lines.at(i));
    }
    if (withScreenshot) {
        const auto sent = m_server->requestsTo("POST", kReports);
        QVERIFY(!sent.isEmpty());
        const QJsonObject body = QJsonDocument::fromJson(sent.first().body).object();
        // The title as typed, with its blanks, and the report's fixed kind.
        QCOMPARE(body.value(QStringLiteral("title")).toString(), QStringLiteral("  Titel  "));
        QCOMPARE(m_server->requestsTo("POST", "/v1/testers/me/bug-reports/b1/attachments").size(), reportStatus == 200 ? 1 : 0);
    }
}

void TestVantelKitService::failedSessionStartSkipsLaterReports()
{
    serveSignInAndSession(500);
    const Run r = run({QStringLiteral("start"), QStringLiteral("report"), QStringLiteral("T"), QStringLiteral("D"),
                       QStringLiteral("MenuBar"), QStringLiteral("-"), QStringLiteral("shutdown")});
    QCOMPARE(r.log, (QStringList{QStringLiteral("[VNK] init/start failed (non-fatal): httpStatus(500, \"\")"),
                                 QStringLiteral("[VNK] reportBug skipped — SDK not initialized")}));
    QCOMPARE(r.results, (QJsonArray{QJsonValue::Null, false, QJsonValue::Null}));
    QVERIFY(m_server->requestsTo("POST", kReports).isEmpty());
}

void TestVantelKitService::shutdownTwiceEndsOnce()
{
    serveSignInAndSession();
    const Run r = run({QStringLiteral("start"), QStringLiteral("shutdown"), QStringLiteral("shutdown"),
                       QStringLiteral("track"), QStringLiteral("after the end")});
    QCOMPARE(r.log, (QStringList{QStringLiteral("[VNK] session started: s1"),
                                 QStringLiteral("[VNK] session ended (lifecycle_flush)")}));
    const auto ends = m_server->requestsTo("PUT", "/v1/testers/sessions/s1");
    QCOMPARE(ends.size(), 1);
    QCOMPARE(QJsonDocument::fromJson(ends.first().body).object().value(QStringLiteral("end_reason")).toString(),
             QStringLiteral("lifecycle_flush"));
}

void TestVantelKitService::baseAddresses_data()
{
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("override"); // "-": not set
    QTest::addColumn<QString>("used");     // empty: none
    // clang-format off
    QTest::newRow("build https")          << "https://feedback.example.org" << "-" << "https://feedback.example.org";
    QTest::newRow("build with slash")     << "https://feedback.example.org/" << "-" << "https://feedback.example.org/";
    QTest::newRow("build http")           << "http://feedback.example.org" << "-" << "";
    QTest::newRow("build with path")      << "https://feedback.example.org/api" << "-" << "";
    QTest::newRow("build with user")      << "https://u:p@feedback.example.org" << "-" << "";
    QTest::newRow("none in build")        << "" << "-" << "";
    QTest::newRow("loopback override")    << "https://feedback.example.org" << "http://127.0.0.1:8123" << "http://127.0.0.1:8123";
    QTest::newRow("localhost override")   << "" << "http://localhost:9" << "http://localhost:9";
    QTest::newRow("v6 loopback")          << "" << "http://[::1]:9" << "http://[::1]:9";
    QTest::newRow("foreign override")     << "https://feedback.example.org" << "https://evil.example.org" << "https://feedback.example.org";
    QTest::newRow("lookalike host")       << "" << "http://127.0.0.1.evil.org" << "";
    QTest::newRow("empty override")       << "" << "" << "";
    // clang-format on
}

void TestVantelKitService::baseAddresses()
{
    QFETCH(QString, build);
    QFETCH(QString, override);
    QFETCH(QString, used);
    const FeedbackSettings::BaseAddress base =
        FeedbackSettings::resolve(build, override == QLatin1String("-") ? std::nullopt : std::optional<QString>(override));
    QCOMPARE(base.url.value_or(QString()), used);
    QCOMPARE(base.problem.isEmpty(), !used.isEmpty());
}

void TestVantelKitService::foreignOverrideIsIgnoredWithOneWarning()
{
    qputenv("TOLVAR_FEEDBACK_BASE_URL", "https://user:secret@feedback.example.org");
    TolvarLogger::flush();
    const qint64 before = QFileInfo(TolvarLogger::filePath()).size();
    const Run r = run({QStringLiteral("start"), QStringLiteral("report"), QStringLiteral("T"), QStringLiteral("D"),
                       QStringLiteral("MenuBar"), QStringLiteral("-")});
    // This build names no service, so the kit does not start.
    QCOMPARE(r.log.size(), 2);
    QVERIFY2(r.log.first().startsWith(QStringLiteral("[VNK] init/start failed (non-fatal): ")), qPrintable(r.log.first()));
    QCOMPARE(r.results, (QJsonArray{QJsonValue::Null, false}));
    QFile logFile(TolvarLogger::filePath());
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    // Only what the probe's run wrote.
    logFile.seek(before);
    const QByteArray text = logFile.readAll();
    QCOMPARE(text.count("TOLVAR_FEEDBACK_BASE_URL ignored"), 1);
    QVERIFY(text.contains("] WARN VantelKitService: TOLVAR_FEEDBACK_BASE_URL ignored"));
    // The [VNK] lines went to the system log only; the value stays out.
    QVERIFY(!text.contains("[VNK]"));
    QVERIFY(!text.contains("secret"));
}

void TestVantelKitService::trackErrorReachesTheKitsEvents()
{
    serveSignInAndSession();
    QStringList lines;
    VnkLog::setSink([&lines](const QString &line) { lines.append(line); });
    VantelKitService service;
    KitErrorTracker tracker(service);
    // Before the start nothing is kept anywhere.
    Async::runToCompletion(service.trackError(QStringLiteral("early")));
    Async::runToCompletion(service.start());
    QVERIFY(service.isStarted());
    const std::shared_ptr<vnk::VantelKit> kit = vnk::VantelKit::shared();
    QVERIFY(kit);
    // The store's road: the tracker hands the text over on a later turn.
    tracker.trackError(QStringLiteral("fast scan Alpha: kaputt"), QStringLiteral("no stack is passed"));
    QTRY_COMPARE(kit->bufferedEvents().size(), 1);
    const vnk::SessionEventEntry event = kit->bufferedEvents().first();
    QCOMPARE(event.eventType, QStringLiteral("error"));
    QCOMPARE(event.eventData, (QMap<QString, QString>{{QStringLiteral("error"), QStringLiteral("fast scan Alpha: kaputt")}}));
    Async::runToCompletion(service.shutdown());
    QVERIFY(!service.isStarted());
    Async::runToCompletion(service.trackError(QStringLiteral("late")));
    for (const vnk::SessionEventEntry &entry : kit->bufferedEvents())
        QVERIFY(!entry.eventData.value(QStringLiteral("error")).contains(QStringLiteral("late")));
    QCOMPARE(lines.last(), QStringLiteral("[VNK] session ended (lifecycle_flush)"));
    VnkLog::setSink({});
}

QTEST_GUILESS_MAIN(TestVantelKitService)
#include "TestVantelKitService.moc"
