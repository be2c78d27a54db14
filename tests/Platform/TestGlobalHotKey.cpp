#include <QTest>

#include <QAbstractNativeEventFilter>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "Platform/GlobalHotKey.h"
#include "Services/Core/TolvarLogger.h"
#include "TempHome.h"
#include "XvfbServer.h"

using namespace tolvar;
using namespace tolvar::testing;

// A global grab needs a real X server: the test starts its own Xvfb and
// runs each X11 client in a helper mode of this executable (a child with
// DISPLAY and QT_QPA_PLATFORM=xcb), which reports on stdout and takes
// commands on stdin. Keys are typed with xdotool on the same display.
class TestGlobalHotKey : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void noX11GivesNothing();
    void combinations_data();
    void combinations();
    void eachPressFiresOnce();
    void pressesWhileOwnWindowFocused();
    void locksDoNotMatter_data();
    void locksDoNotMatter();
    void heldKeyFiresOnce();
    void destroyReleasesEverything();
    void takenCombinationFails_data();
    void takenCombinationFails();

private:
    void requireX11() const;
    bool xdotool(const QStringList &arguments) const;
    QProcessEnvironment x11Environment() const;

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<XvfbServer> m_x11;
    QString m_runtimeDir;
};

namespace {

constexpr quint32 kKeyM = 46;
constexpr quint32 kCommandShift = 768;
const QStringList kPress{QStringLiteral("key"), QStringLiteral("super+shift+m")};

// One helper child. Every line it prints is read through here, so the
// presses ("press") and the raw key events its root window received
// ("raw") are counted whenever the test waits for anything.
class Helper
{
public:
    Helper(const QProcessEnvironment &environment, const QStringList &arguments)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--helper")} + arguments);
    }
    ~Helper()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        send("quit");
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }

    void send(const QByteArray &command)
    {
        m_process.write(command + '\n');
        m_process.waitForBytesWritten(1000);
    }

    // The next line that is neither "press" nor "raw", or empty on time-out.
    QString nextStatus(int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (!tally(line))
                    return line;
            }
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
                return {};
        }
    }

    // Reads until `count` presses were seen or the wait ends, then a little
    // longer so that a surplus press would still show.
    int pressesAfter(int count, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (m_presses < count && readSome(deadline)) {
        }
        drain(400);
        return m_presses;
    }

    // Reads whatever arrives within `ms`.
    void drain(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (readSome(deadline)) {
        }
    }

    int presses() const { return m_presses; }
    int raws() const { return m_raws; }
    QProcess &process() { return m_process; }

private:
    // Takes the lines at hand, else waits for more until the deadline;
    // false once the deadline passed or the helper is gone.
    bool readSome(const QDeadlineTimer &deadline)
    {
        if (!m_process.canReadLine()
            && (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime()))))
            return false;
        while (m_process.canReadLine())
            tally(QString::fromUtf8(m_process.readLine()).trimmed());
        return true;
    }

    bool tally(const QString &line)
    {
        if (line == QLatin1String("press"))
            ++m_presses;
        else if (line == QLatin1String("raw"))
            ++m_raws;
        else
            return false;
        return true;
    }

    QProcess m_process;
    int m_presses = 0;
    int m_raws = 0;
};

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Counts every key press aimed at a root window before any other filter
// sees it: the raw events a grab delivers, repeats included.
class RawCounter final : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
            say("raw");
        return false;
    }
};

// Another client's grab of Super+Shift+M, any key, with both locks on:
// only the last of the hot key's lock variants collides with it.
bool grabOneLockVariant()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return false;
    xcb_connection_t *connection = x11->connection();
    const uint16_t modifiers = XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
    bool ok = true;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem > 0; xcb_screen_next(&it)) {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 1, it.data->root, modifiers, XCB_GRAB_ANY,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            std::free(error);
            ok = false;
        }
    }
    return ok;
}

// Helper modes:
//   hotkey KEYCODE MODIFIERS  a GlobalHotKey; "ready" or "failed", then
//                             "press" per action call. Commands: "create"
//                             (again), "destroy", "window" (shows a window
//                             of this client, then "window ID"), "quit".
//   block                     grabOneLockVariant(); "ready" or "failed".
int runHelper(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(2);
    const QString mode = args.value(0);
    std::unique_ptr<GlobalHotKey> hotKey;
    std::unique_ptr<QRasterWindow> window;
    RawCounter raw;

    auto create = [&] {
        hotKey = GlobalHotKey::create(args.value(1).toUInt(), args.value(2).toUInt(), [] { say("press"); });
        say(hotKey ? "ready" : "failed");
    };
    if (mode == QLatin1String("hotkey"))
        create();
    else if (mode == QLatin1String("block"))
        say(grabOneLockVariant() ? "ready" : "failed");
    else
        return 2;
    // Installed last, so it sees each event first.
    app.installNativeEventFilter(&raw);

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(end);
            pending.remove(0, end + 1);
            if (command == "create" && mode == QLatin1String("hotkey")) {
                create();
            } else if (command == "window") {
                window = std::make_unique<QRasterWindow>();
                window->setTitle(QStringLiteral("Eigenes Fenster"));
                window->resize(200, 100);
                window->show();
                std::printf("window %llu\n", static_cast<unsigned long long>(window->winId()));
                std::fflush(stdout);
            } else if (command == "destroy") {
                hotKey.reset();
                say("destroyed");
            } else if (command == "quit") {
                QCoreApplication::quit();
            }
        }
    });
    const int status = app.exec();
    hotKey.reset();
    TolvarLogger::flush();
    return status;
}

} // namespace

void TestGlobalHotKey::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    m_runtimeDir = m_home->path(QStringLiteral("runtime"));
    m_x11 = std::make_unique<XvfbServer>(m_runtimeDir);
}

void TestGlobalHotKey::cleanupTestCase()
{
    m_x11.reset();
}

void TestGlobalHotKey::requireX11() const
{
    if (!m_x11->isRunning())
        QSKIP(qPrintable(m_x11->skipReason()));
}

QProcessEnvironment TestGlobalHotKey::x11Environment() const
{
    return m_x11->clientEnvironment();
}

bool TestGlobalHotKey::xdotool(const QStringList &arguments) const
{
    return m_x11->xdotool(arguments);
}

void TestGlobalHotKey::noX11GivesNothing()
{
    // Without a GUI application there is no display connection at all.
    QVERIFY(!GlobalHotKey::create(kKeyM, kCommandShift, [] {}));

    // A GUI application on a platform other than X11, asked twice, logs once.
    const QString home = m_home->path(QStringLiteral("offscreen"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir);
    {
        Helper helper(environment, {QStringLiteral("hotkey"), QString::number(kKeyM), QString::number(kCommandShift)});
        QCOMPARE(helper.nextStatus(), QStringLiteral("failed"));
        helper.send("create");
        QCOMPARE(helper.nextStatus(), QStringLiteral("failed"));
        helper.send("quit");
        QVERIFY(helper.process().waitForFinished(5000));
        QCOMPARE(helper.process().exitCode(), 0);
    }
    QFile log(home + QStringLiteral("/Library/Logs/Tolvar/tolvar.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QCOMPARE(text.count("global hot key not available: no X11"), 1);
    QVERIFY(text.contains("] INFO global hot key not available: no X11\n"));
}

void TestGlobalHotKey::combinations_data()
{
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<QString>("typed"); // empty: creation must fail

    // clang-format off
    QTest::newRow("Command+Shift+M")      << kKeyM << kCommandShift   << QStringLiteral("super+shift+m");
    QTest::newRow("Option+Control+A")     << 0u    << 2048u + 4096u   << QStringLiteral("alt+ctrl+a");
    QTest::newRow("Command+K")            << 40u   << 256u            << QStringLiteral("super+k");
    QTest::newRow("key code without key") << 122u  << kCommandShift   << QString();
    QTest::newRow("digit key code")       << 18u   << kCommandShift   << QString();
    QTest::newRow("unknown modifier bit") << kKeyM << kCommandShift + 1024u << QString();
    // clang-format on
}

void TestGlobalHotKey::combinations()
{
    requireX11();
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(QString, typed);

    Helper helper(x11Environment(), {QStringLiteral("hotkey"), QString::number(keyCode), QString::number(modifiers)});
    if (typed.isEmpty()) {
        QCOMPARE(helper.nextStatus(), QStringLiteral("failed"));
        return;
    }
    QCOMPARE(helper.nextStatus(), QStringLiteral("ready"));
    // The same letter without the modifiers, or with one more, is no press.
    QVERIFY(xdotool({QStringLiteral("key"), typed.section(QLatin1Char('+'), -1)}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+super+shift+") + typed.section(QLatin1Char('+'), -1)}));
    QVERIFY(xdotool({QStringLiteral("key"), typed}));
    QCOMPARE(helper.pressesAfter(1), 1);
}

void TestGlobalHotKey::eachPressFiresOnce()
{
    requireX11();
    Helper helper(x11Environment(), {QStringLiteral("hotkey"), QString::number(kKeyM), QString::number(kCommandShift)});
    QCOMPARE(helper.nextStatus(), QStringLiteral("ready"));
    QVERIFY(xdotool(kPress));
    QCOMPARE(helper.pressesAfter(1), 1);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("super+shift+m"), QStringLiteral("super+shift+m")}));
    QCOMPARE(helper.pressesAfter(3), 3);
}

// While a window of the hot key's own client has the focus, the grab must
// still deliver press and release to the root: ten presses are ten captures.
void TestGlobalHotKey::pressesWhileOwnWindowFocused()
{
    requireX11();
    Helper helper(x11Environment(), {QStringLiteral("hotkey"), QString::number(kKeyM), QString::number(kCommandShift)});
    QCOMPARE(helper.nextStatus(), QStringLiteral("ready"));
    helper.send("window");
    const QString shown = helper.nextStatus();
    QVERIFY2(shown.startsWith(QLatin1String("window ")), qPrintable(shown));
    const QString id = shown.section(QLatin1Char(' '), 1);
    QDeadlineTimer mapped(5000);
    while (!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id}) && !mapped.hasExpired())
        QTest::qWait(100);
    QCOMPARE(m_x11->xdotoolLines({QStringLiteral("getwindowfocus")}), QStringList{id});

    for (int press = 1; press <= 10; ++press) {
        QVERIFY(xdotool(kPress));
        QCOMPARE(helper.pressesAfter(press), press);
    }
    QCOMPARE(m_x11->xdotoolLines({QStringLiteral("getwindowfocus")}), QStringList{id});
}

void TestGlobalHotKey::locksDoNotMatter_data()
{
    QTest::addColumn<QStringList>("locks");
    QTest::newRow("NumLock") << QStringList{QStringLiteral("Num_Lock")};
    QTest::newRow("CapsLock") << QStringList{QStringLiteral("Caps_Lock")};
    QTest::newRow("both") << QStringList{QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")};
}

void TestGlobalHotKey::locksDoNotMatter()
{
    requireX11();
    QFETCH(QStringList, locks);
    Helper helper(x11Environment(), {QStringLiteral("hotkey"), QString::number(kKeyM), QString::number(kCommandShift)});
    QCOMPARE(helper.nextStatus(), QStringLiteral("ready"));

    QVERIFY(xdotool(QStringList{QStringLiteral("key")} + locks));
    const auto unlock = qScopeGuard([&] { xdotool(QStringList{QStringLiteral("key")} + locks); });
    QVERIFY(xdotool(kPress));
    QCOMPARE(helper.pressesAfter(1), 1);
}

void TestGlobalHotKey::heldKeyFiresOnce()
{
    requireX11();
    Helper helper(x11Environment(), {QStringLiteral("hotkey"), QString::number(kKeyM), QString::number(kCommandShift)});
    QCOMPARE(helper.nextStatus(), QStringLiteral("ready"));

    // Held well past the server's repeat delay.
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("super+shift+m"), QStringLiteral("sleep"),
                     QStringLiteral("1.5"), QStringLiteral("keyup"), QStringLiteral("super+shift+m")}));
    QCOMPARE(helper.pressesAfter(1), 1);
    if (helper.raws() < 2)
        QSKIP("the X server sent no key repeats");
    // The release ended the hold: the next press counts again.
    QVERIFY(xdotool(kPress));
    QCOMPARE(helper.pressesAfter(2), 2);
}

void TestGlobalHotKey::destroyReleasesEverything()
{
    requireX11();
    Helper first(x11Environment(), {QStringLiteral("hotkey"), QString::number(kKeyM), QString::number(kCommandShift)});
    QCOMPARE(first.nextStatus(), QStringLiteral("ready"));
    QVERIFY(xdotool(kPress));
    QCOMPARE(first.pressesAfter(1), 1);

    first.send("destroy");
    QCOMPARE(first.nextStatus(), QStringLiteral("destroyed"));
    const int rawBefore = first.raws();
    QVERIFY(xdotool(kPress));
    first.drain(500);
    QCOMPARE(first.presses(), 1);
    QCOMPARE(first.raws(), rawBefore); // no grab left that would route the key here

    // The first client is still connected, yet another one may take the key.
    Helper second(x11Environment(), {QStringLiteral("hotkey"), QString::number(kKeyM), QString::number(kCommandShift)});
    QCOMPARE(second.nextStatus(), QStringLiteral("ready"));
    QVERIFY(xdotool(kPress));
    QCOMPARE(second.pressesAfter(1), 1);
    first.drain(100);
    QCOMPARE(first.presses(), 1);
}

void TestGlobalHotKey::takenCombinationFails_data()
{
    QTest::addColumn<QStringList>("blocker");
    QTest::newRow("whole combination held")
        << QStringList{QStringLiteral("hotkey"), QString::number(kKeyM), QString::number(kCommandShift)};
    QTest::newRow("only the variant with both locks held") << QStringList{QStringLiteral("block")};
}

void TestGlobalHotKey::takenCombinationFails()
{
    requireX11();
    QFETCH(QStringList, blocker);
    auto holder = std::make_unique<Helper>(x11Environment(), blocker);
    QCOMPARE(holder->nextStatus(), QStringLiteral("ready"));

    // The refused client logs into a home of its own: one warning line.
    const QString refusedHome = m_home->path(QStringLiteral("refused-") + QString::fromLatin1(QTest::currentDataTag()));
    QProcessEnvironment refusedEnvironment = x11Environment();
    refusedEnvironment.insert(QStringLiteral("HOME"), refusedHome);
    Helper refused(refusedEnvironment, {QStringLiteral("hotkey"), QString::number(kKeyM), QString::number(kCommandShift)});
    QCOMPARE(refused.nextStatus(), QStringLiteral("failed"));
    const QByteArray warning = "] WARN global hot key not available: the key combination is taken by another program";
    QByteArray text;
    QDeadlineTimer logged(5000);
    do {
        QTest::qWait(100);
        QFile log(refusedHome + QStringLiteral("/Library/Logs/Tolvar/tolvar.log"));
        if (log.open(QIODevice::ReadOnly))
            text = log.readAll();
    } while (!text.contains(warning) && !logged.hasExpired());
    QCOMPARE(text.count(warning), 1);

    // Once the holder is gone, a third client gets every variant: the
    // refused one, still connected, kept none of the grabs it made on the way.
    holder.reset();
    Helper third(x11Environment(), {QStringLiteral("hotkey"), QString::number(kKeyM), QString::number(kCommandShift)});
    QCOMPARE(third.nextStatus(), QStringLiteral("ready"));
    QVERIFY(xdotool(kPress));
    QCOMPARE(third.pressesAfter(1), 1);
    refused.drain(100);
    QCOMPARE(refused.presses(), 0);
    QCOMPARE(refused.raws(), 0);
}

int main(int argc, char **argv)
{
    if (argc >= 2 && qstrcmp(argv[1], "--helper") == 0)
        return runHelper(argc, argv);
    QCoreApplication app(argc, argv);
    TestGlobalHotKey test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestGlobalHotKey.moc"
