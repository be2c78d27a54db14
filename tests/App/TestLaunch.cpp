#include <QTest>

#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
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

private:
    bool waitForWindow(const QString &title, int timeoutMs) const;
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

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--hold-clipboard") == 0)
        return holdClipboard(argc, argv);
    QCoreApplication app(argc, argv);
    TestLaunch test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestLaunch.moc"
