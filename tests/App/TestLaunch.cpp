#include <QTest>

#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>

#include "ProbeRunner.h"
#include "TempHome.h"
#include "XvfbServer.h"

using namespace tolvar::testing;

// The real program on a private X server without a tray: the panel opens
// as a window, the capture hot key takes the clipboard as a find, and the
// system's stop request ends it through its quit path within 3 s.
class TestLaunch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void fallbackWindowHotKeyAndQuit();
    void secondLaunchHandsOver();

private:
    bool waitForWindow(const QString &title, int timeoutMs) const;
    QStringList visibleWindows(const QString &title) const;
    bool logHas(const QString &line, int count, int timeoutMs) const;
    QStringList capturedValues() const;

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<XvfbServer> m_x11;
};

namespace {

const QString kCopied = QStringLiteral("https://example.org/kobold-tool");

// Helper mode: owns the X clipboard with one text until stdin closes.
int holdClipboard(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::clipboard()->setText(QString::fromUtf8(argv[2]));
    QTextStream(stdout) << "ready" << Qt::endl;
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    auto *notifier = new QSocketNotifier(0, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&]() {
        if (in.read(1).isEmpty())
            app.quit();
    });
    return app.exec();
}

} // namespace

void TestLaunch::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    m_x11 = std::make_unique<XvfbServer>(m_home->path(QStringLiteral("runtime")));
}

void TestLaunch::cleanupTestCase()
{
    m_x11.reset();
}

bool TestLaunch::waitForWindow(const QString &title, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (m_x11->xdotool({QStringLiteral("search"), QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')}))
            return true;
        QTest::qWait(200);
    }
    return false;
}

QStringList TestLaunch::visibleWindows(const QString &title) const
{
    return m_x11->xdotoolLines({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                QLatin1Char('^') + title + QLatin1Char('$')});
}

bool TestLaunch::logHas(const QString &line, int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        QFile log(m_home->home() + QStringLiteral("/Library/Logs/Tolvar/tolvar.log"));
        if (log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).count(line) >= count)
            return true;
        QTest::qWait(200);
    } while (!deadline.hasExpired());
    return false;
}

QStringList TestLaunch::capturedValues() const
{
    const ProbeOutput run = runProbe({QStringLiteral("finds"), QStringLiteral("all")});
    QStringList values;
    for (const auto &find : QJsonDocument::fromJson(run.out).array())
        values << find.toObject().value(QStringLiteral("rawValue")).toString();
    return values;
}

void TestLaunch::fallbackWindowHotKeyAndQuit()
{
    if (!m_x11->isRunning())
        QSKIP(qPrintable(m_x11->skipReason()));
    const QProcessEnvironment environment = m_x11->clientEnvironment();

    QProcess clipboard;
    clipboard.setProcessEnvironment(environment);
    clipboard.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-clipboard"), kCopied});
    QVERIFY(clipboard.waitForReadyRead(10000));
    QCOMPARE(clipboard.readLine().trimmed(), QByteArray("ready"));

    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(TOLVAR_APP_PATH), {});
    QVERIFY(app.waitForStarted(5000));

    // No tray on a bare X server: the panel is an ordinary window.
    QVERIFY(waitForWindow(QStringLiteral("Strobian"), 15000));

    QVERIFY(m_x11->xdotool({QStringLiteral("key"), QStringLiteral("super+shift+m")}));
    QDeadlineTimer captured(15000);
    while (!capturedValues().contains(kCopied) && !captured.hasExpired())
        QTest::qWait(250);
    QCOMPARE(capturedValues(), QStringList{kCopied});

    QElapsedTimer stopping;
    stopping.start();
    ::kill(pid_t(app.processId()), SIGTERM);
    QVERIFY(app.waitForFinished(5000));
    QVERIFY2(stopping.elapsed() < 3000, qPrintable(QString::number(stopping.elapsed())));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);

    clipboard.closeWriteChannel();
    QVERIFY(clipboard.waitForFinished(5000));
}

// Two launches make one app: the second asks the first to show its panel
// (here: map its window again) and ends with 0. A socket left by a killed
// app does not keep the next launch from running.
void TestLaunch::secondLaunchHandsOver()
{
    // Every wait ends as soon as its state is there; the bound is only for a
    // launch that never comes, with room for a busy machine.
    constexpr int kLoadedMs = 60000;
    if (!m_x11->isRunning())
        QSKIP(qPrintable(m_x11->skipReason()));
    const QProcessEnvironment environment = m_x11->clientEnvironment();
    const QString handedOver = QStringLiteral("a second launch handed over");
    const auto launch = [&](QProcess &process) {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(TOLVAR_APP_PATH), {});
        return process.waitForStarted(5000);
    };

    QProcess first;
    QVERIFY(launch(first));
    QVERIFY(waitForWindow(QStringLiteral("Strobian"), kLoadedMs));
    QDeadlineTimer mapped(kLoadedMs);
    while (visibleWindows(QStringLiteral("Strobian")).size() != 1 && !mapped.hasExpired())
        QTest::qWait(100);
    const QStringList panel = visibleWindows(QStringLiteral("Strobian"));
    QCOMPARE(panel.size(), 1);
    // The window class the desktop entry names.
    QCOMPARE(m_x11->xdotoolLines({QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("^Tolvar$")}),
             panel);
    // Off the screen, as a minimised window is.
    QVERIFY(m_x11->xdotool({QStringLiteral("windowunmap"), QStringLiteral("--sync"), panel.first()}));
    QVERIFY(visibleWindows(QStringLiteral("Strobian")).isEmpty());

    QProcess second;
    QVERIFY(launch(second));
    QVERIFY(second.waitForFinished(kLoadedMs));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(logHas(handedOver, 1, kLoadedMs));
    QDeadlineTimer shown(kLoadedMs);
    while (visibleWindows(QStringLiteral("Strobian")).isEmpty() && !shown.hasExpired())
        QTest::qWait(100);
    QCOMPARE(visibleWindows(QStringLiteral("Strobian")), panel);

    // A crash leaves the socket file behind.
    ::kill(pid_t(first.processId()), SIGKILL);
    QVERIFY(first.waitForFinished(kLoadedMs));
    QVERIFY(QFileInfo::exists(m_home->path(QStringLiteral("runtime/tolvar.socket"))));

    QProcess third;
    QVERIFY(launch(third));
    QDeadlineTimer up(kLoadedMs);
    while (visibleWindows(QStringLiteral("Strobian")).isEmpty() && !up.hasExpired())
        QTest::qWait(100);
    QCOMPARE(visibleWindows(QStringLiteral("Strobian")).size(), 1);
    QCOMPARE(third.state(), QProcess::Running);

    QProcess fourth;
    QVERIFY(launch(fourth));
    QVERIFY(fourth.waitForFinished(kLoadedMs));
    QCOMPARE(fourth.exitCode(), 0);
    QVERIFY(logHas(handedOver, 2, kLoadedMs));
    QCOMPARE(visibleWindows(QStringLiteral("Strobian")).size(), 1);

    ::kill(pid_t(third.processId()), SIGTERM);
    QVERIFY(third.waitForFinished(kLoadedMs));
    QCOMPARE(third.exitCode(), 0);
}

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--hold-clipboard") == 0)
        return holdClipboard(argc, argv);
    QCoreApplication app(argc, argv);
    TestLaunch test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestLaunch.moc"
