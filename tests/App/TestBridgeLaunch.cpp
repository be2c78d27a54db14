#include <QTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>

#include "LoopbackHttpServer.h"
#include "TempHome.h"

using namespace tolvar::testing;

// The built program offscreen with a loopback feedback service: with
// TOLVAR_BRIDGE exactly "1" a crash leaves its record in the runtime-error
// kit's crash file, which the next start replays and removes; any other
// value leaves no crash file; no debug port is ever opened.
class TestBridgeLaunch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void crashIsRecordedAndReplayed();
    void otherSwitchValuesLeaveNoCrashFile_data();
    void otherSwitchValuesLeaveNoCrashFile();

private:
    struct App {
        std::unique_ptr<QProcess> shell;
        qint64 pid = 0;
    };
    // Starts the app under a shell that reports its status as a shell does
    // (139 for a death by SIGSEGV) and waits until the feedback kit has
    // opened its session.
    void launch(App &app, const QByteArray &bridge, std::optional<quint16> port = std::nullopt);
    // Sends the signal and gives the shell's status.
    void finish(App &app, int signal, int &status);
    QString crashFile() const { return m_home->path(QStringLiteral("data/HalvikRunApp/crash.log")); }
    QString feedbackCrashLog() const;
    // Whether the process holds the feedback kit's crash log open, as its
    // crash handler does from the moment it is installed.
    bool holdsFeedbackCrashLog(qint64 pid) const;
    static quint16 freePort();
    static bool listening(quint16 port);

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

void TestBridgeLaunch::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

void TestBridgeLaunch::init()
{
    // A test function that failed half-way leaves its record behind.
    QFile::remove(crashFile());
    m_server = std::make_unique<LoopbackHttpServer>();
    m_server->route("POST", "/auth/tester/anonymous",
                    {LoopbackHttpServer::answer(
                        200, R"({"accessToken":"tok","refreshToken":"r","userType":"anonymous","tester":{"id":"t1","code":"C","projectId":"p"}})")});
    m_server->route("POST", "/v1/testers/sessions",
                    {LoopbackHttpServer::answer(
                        200, R"({"session":{"id":"s1","project_id":"p","tester_id":"t1","started_at":"2026-03-02T09:00:00.000Z"}})")});
    m_server->route("PUT", "/v1/testers/sessions/s1", {LoopbackHttpServer::answer(200, "{}")});
    m_server->route("POST", "/v1/testers/me/bug-reports", {LoopbackHttpServer::answer(200, R"({"id":"b1","status":"new"})")});
    m_server->setFallback(LoopbackHttpServer::answer(200, "{}"));
}

QString TestBridgeLaunch::feedbackCrashLog() const
{
    const QDir folder(m_home->path(QStringLiteral("data/VantelKit")));
    const QStringList logs = folder.entryList({QStringLiteral("crash-*.log")}, QDir::Files);
    return logs.isEmpty() ? QString() : folder.filePath(logs.first());
}

bool TestBridgeLaunch::holdsFeedbackCrashLog(qint64 pid) const
{
    const QString folder = QDir(m_home->path(QStringLiteral("data/VantelKit"))).canonicalPath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QFileInfo target(fd.symLinkTarget());
        if (!folder.isEmpty() && target.path() == folder && target.fileName().startsWith(QLatin1String("crash-"))
            && target.fileName().endsWith(QLatin1String(".log")))
            return true;
    }
    return false;
}

quint16 TestBridgeLaunch::freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool TestBridgeLaunch::listening(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

void TestBridgeLaunch::launch(App &app, const QByteArray &bridge, std::optional<quint16> port)
{
    app.shell = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TOLVAR_FEEDBACK_BASE_URL"), m_server->baseUrl());
    env.remove(QStringLiteral("TOLVAR_TESTDRIVE"));
    if (bridge.isNull())
        env.remove(QStringLiteral("TOLVAR_BRIDGE"));
    else
        env.insert(QStringLiteral("TOLVAR_BRIDGE"), QString::fromUtf8(bridge));
    if (port)
        env.insert(QStringLiteral("TOLVAR_BRIDGE_PORT"), QString::number(*port));
    app.shell->setProcessEnvironment(env);
    app.shell->setProcessChannelMode(QProcess::SeparateChannels);
    app.shell->start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("\"$0\" </dev/null >/dev/null & echo $!; wait $!"),
                      QStringLiteral(TOLVAR_APP_PATH)});
    QVERIFY(app.shell->waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(app.shell->canReadLine(), 10000);
    app.pid = app.shell->readLine().trimmed().toLongLong();
    const qsizetype sessionsBefore = m_server->requestsTo("POST", "/v1/testers/sessions").size();
    QTRY_VERIFY_WITH_TIMEOUT(m_server->requestsTo("POST", "/v1/testers/sessions").size() > sessionsBefore, 20000);
    // The runtime-error kit's handlers are set at start, the feedback kit's
    // right after the session's answer, with their log opened.
    QTRY_VERIFY_WITH_TIMEOUT(holdsFeedbackCrashLog(app.pid), 20000);
}

void TestBridgeLaunch::finish(App &app, int signal, int &status)
{
    QVERIFY(app.pid > 0);
    ::kill(pid_t(app.pid), signal);
    QTRY_VERIFY_WITH_TIMEOUT(app.shell->state() == QProcess::NotRunning, 20000);
    status = app.shell->exitCode();
}

void TestBridgeLaunch::crashIsRecordedAndReplayed()
{
    QVERIFY(!QFile::exists(crashFile()));
    App crashing;
    launch(crashing, "1");
    int status = -1;
    finish(crashing, SIGSEGV, status);
    QCOMPARE(status, 139);

    QFile record(crashFile());
    QVERIFY(record.open(QIODevice::ReadOnly));
    QVERIFY2(record.readAll().contains("SIGSEGV"), "the runtime-error kit's crash record names the signal");
    QFile kitLog(feedbackCrashLog());
    QVERIFY2(kitLog.open(QIODevice::ReadOnly), "the feedback kit keeps a crash log too");
    QVERIFY(kitLog.readAll().contains("11"));

    // The next start replays the record and removes the file; the debug
    // port stays closed, whichever the environment names.
    const quint16 port = freePort();
    App next;
    launch(next, "1", port);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(crashFile()), 15000);
    QVERIFY(!listening(port));
    QVERIFY(!listening(9333));
    finish(next, SIGTERM, status);
    QCOMPARE(status, 0);
}

void TestBridgeLaunch::otherSwitchValuesLeaveNoCrashFile_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("leading blank") << QByteArray(" 1");
    QTest::newRow("word") << QByteArray("true");
    QTest::newRow("leading zero") << QByteArray("01");
}

void TestBridgeLaunch::otherSwitchValuesLeaveNoCrashFile()
{
    QFETCH(QByteArray, value);
    App app;
    launch(app, value);
    int status = -1;
    finish(app, SIGSEGV, status);
    QCOMPARE(status, 139);
    QVERIFY(!QFile::exists(crashFile()));
}

QTEST_GUILESS_MAIN(TestBridgeLaunch)
#include "TestBridgeLaunch.moc"
