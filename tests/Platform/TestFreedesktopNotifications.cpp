#include <QTest>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "Platform/FreedesktopNotifications.h"
#include "Services/Core/Async.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Store/FindReviewNotification.h"
#include "Services/Store/GemReminder.h"
#include "Services/Store/NotificationRouting.h"
#include "Services/Store/NudgeNotification.h"
#include "Services/Store/TolvarStore.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// The test table stores its columns through the meta-type system, which has to know this type for
// addColumn and QFETCH.
Q_DECLARE_METATYPE(tolvar::LocalNotification)

namespace {

// Serves both as the bus name that is registered and as the interface name of the signals.
const QString kName = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;

// A bus daemon of the test's own, from a configuration that names no
// service folders: nothing on the machine can be started on it.
class PrivateBus
{
public:
    // Returns only once the daemon has printed its address, so connect() can be used right away.
    // Any failure ends the test program, since no test could run without the bus.
    explicit PrivateBus(const QString &folder)
    {
        const QString config = folder + u"/bus.conf"_s;
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the bus configuration");
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=" + QDir::tempPath().toUtf8()
                   + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        // The address goes to standard output, where it is read below. Without forking the daemon
        // stays a child of this process, so the destructor can stop it.
        m_daemon.start(u"dbus-daemon"_s, {u"--config-file="_s + config, u"--print-address=1"_s, u"--nofork"_s});
        if (!m_daemon.waitForStarted(10000))
            qFatal("dbus-daemon did not start");
        // Output may arrive in pieces, so wait for a whole line before reading the address.
        while (!m_daemon.canReadLine()) {
            if (!m_daemon.waitForReadyRead(10000))
                qFatal("dbus-daemon printed no address");
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    // Asks the daemon to stop first and kills it only after five seconds without an exit, so that
    // no daemon is left behind.
    ~PrivateBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(1000);
        }
    }
    // Qt keeps connections by name: each caller needs a name of its own to get a separate peer on
    // the bus, and the same name is used later to disconnect.
    QDBusConnection connect(const QString &name) const { return QDBusConnection::connectToBus(m_address, name); }

private:
    QProcess m_daemon;
    QString m_address;
};

// The notification service as the desktop offers it, keeping every Notify
// call and answering with ids of its own.
class StandInService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString appName;
        uint replacesId;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };

    QList<Call> calls;
    QStringList capabilities{u"actions"_s, u"body"_s};
    QString refusal; // non-empty: Notify answers with this error text
    // Raised before it is returned, so the first notification gets 41. It is not reset between
    // tests, so they read it after a post instead of assuming a number.
    uint lastId = 40;

public Q_SLOTS:
    // One call per notification, in the argument order of the protocol. A refused call is neither
    // recorded nor given an id.
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        if (!refusal.isEmpty()) {
            sendErrorReply(u"org.freedesktop.Notifications.Error.Refused"_s, refusal);
            // Qt ignores the return value once an error reply has been sent.
            return 0;
        }
        calls.append({appName, replacesId, icon, summary, body, actions, hints, timeout});
        return ++lastId;
    }
    QStringList GetCapabilities() { return capabilities; }
    // The return value is the first output of the D-Bus reply and the reference parameters follow
    // it in order, which gives the four strings the protocol asks for.
    QString GetServerInformation(QString &vendor, QString &version, QString &protocolVersion)
    {
        vendor = u"Tolvar Tests"_s;
        version = u"1.0"_s;
        protocolVersion = u"1.2"_s;
        return u"stand-in"_s;
    }
};

} // namespace

class TestFreedesktopNotifications : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void postsTheNotificationFormat_data();
    void postsTheNotificationFormat();
    void escapesTheBodyWhereTheServiceReadsMarkup();
    void answersReachTheHandlerWithTheirUserInfo();
    void refusedNotificationThrowsTheBusError();
    void storeNudgeAnsweredFromTheBanner();
    void withoutServiceNothingIsPostedAndOneWarning();

private:
    bool registerService();
    void emitSignal(QDBusConnection &from, const QString &name, const QList<QVariant> &arguments);
    int warningLines() const;

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<StandInService> m_standIn;
    // QDBusConnection has no default constructor, so both start as unconnected placeholders until
    // initTestCase() assigns the real ones.
    QDBusConnection m_service{QString()};
    QDBusConnection m_client{QString()};
};

void TestFreedesktopNotifications::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    // The daemon's configuration file is written into the temporary home, so the home has to exist
    // first.
    m_bus = std::make_unique<PrivateBus>(m_home->root());
    m_service = m_bus->connect(u"stand-in"_s);
    m_client = m_bus->connect(u"client"_s);
    QVERIFY(m_service.isConnected());
    QVERIFY(m_client.isConnected());
    m_standIn = std::make_unique<StandInService>();
    // The slots are not marked scriptable, so they are reachable only because all slots are
    // exported. The connection does not own the object; it stays with m_standIn.
    QVERIFY(m_service.registerObject(kPath, m_standIn.get(), QDBusConnection::ExportAllSlots));
}

void TestFreedesktopNotifications::init()
{
    // The last test gives up the bus name, so it is claimed again here if a test ended without it.
    QVERIFY(registerService());
    m_standIn->calls.clear();
    m_standIn->refusal.clear();
    m_standIn->capabilities = QStringList{u"actions"_s, u"body"_s};
}

void TestFreedesktopNotifications::cleanupTestCase()
{
    // Object and connections are let go while the daemon still runs; the daemon is stopped last.
    m_service.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(u"stand-in"_s);
    QDBusConnection::disconnectFromBus(u"client"_s);
    m_bus.reset();
}

// Leaves an existing registration alone, so it can be called before every test. The question goes
// to the bus daemon, which knows the current owner of the name.
bool TestFreedesktopNotifications::registerService()
{
    if (m_service.interface()->isServiceRegistered(kName))
        return true;
    return m_service.registerService(kName);
}

// Sends from a chosen connection, because the bus stamps each signal with its real sender. That
// lets a test send the same path, interface and arguments from a peer that does not own the
// service name. A failed send is recorded as a test failure but returns only from this helper, not
// from the calling test.
void TestFreedesktopNotifications::emitSignal(QDBusConnection &from, const QString &name,
                                              const QList<QVariant> &arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kName, name);
    signal.setArguments(arguments);
    QVERIFY(from.send(signal));
}

int TestFreedesktopNotifications::warningLines() const
{
    // Lines still held by the logger would be missed, so they are written out before the file is
    // read. A log that cannot be opened counts as no warnings.
    TolvarLogger::flush();
    QFile file(TolvarLogger::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count(" WARN Notifications: no notification service on the session bus"));
}

void TestFreedesktopNotifications::postsTheNotificationFormat_data()
{
    // The body column expects subtitle and text joined by a line break. The actions column is a
    // flat list of key and label in turn, starting with "default" and an empty label for a click
    // on the notification itself.
    QTest::addColumn<LocalNotification>("notification");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("category"); // empty: no category hint
    QTest::addColumn<bool>("timeSensitive");

    QTest::newRow("gem reminder, note kept as written")
        << gemReminder(u"alpha"_s, u"/w/alpha"_s, 87, u"Klein & fein <3"_s)
        << QString::fromUtf8("🔮 Strobian hat einen Schatz gefunden!") << u"alpha\nKlein & fein <3"_s
        << QStringList{u"default"_s, QString(), u"OPEN_PROJECT"_s, QString::fromUtf8("Im Dateimanager öffnen")}
        << u"tolvar_gem"_s << true;
    // The step and its effort are merged into the last line of the body: "Tests schreiben" and
    // "1h" become "Nächster Schritt: Tests schreiben (1h)".
    QTest::newRow("nudge with step and effort")
        << nudgeNotification(u"beta"_s, u"Fast fertig."_s, u"Tests schreiben"_s, u"1h"_s, u"/w/beta"_s)
        << QString::fromUtf8("Strobian hat eine Idee 💡")
        << QString::fromUtf8("beta\nFast fertig.\nNächster Schritt: Tests schreiben (1h)")
        << QStringList{u"default"_s,    QString(),
                       u"NUDGE_OPEN"_s, QString::fromUtf8("Cockpit öffnen"),
                       u"NUDGE_START"_s, u"Heute starten"_s,
                       u"NUDGE_SKIP"_s, u"Nicht heute"_s}
        << u"tolvar_nudge"_s << true;

    // Find reviews have no category and no buttons; the link stays in the
    // user info.
    QTest::newRow("find review, several")
        << findReviewNotification(3, u"Qt-Tricks"_s, u"https://example.org/qt"_s)
        << QString::fromUtf8("🔖 Wiedervorlage von Strobian")
        << QString::fromUtf8("3 Fundstücke warten\nu. a. „Qt-Tricks“ — Zeit, deine Funde durchzugehen.")
        << QStringList{u"default"_s, QString()} << QString() << false;
    // With a count of 1 the title of the find takes the place of the number in the subtitle, and
    // the text drops its "u. a.".
    QTest::newRow("find review, one")
        << findReviewNotification(1, u"Qt-Tricks"_s, std::nullopt)
        << QString::fromUtf8("🔖 Wiedervorlage von Strobian")
        << QString::fromUtf8("Qt-Tricks\nDu hast „Qt-Tricks“ gemerkt — schau es dir nochmal an?")
        << QStringList{u"default"_s, QString()} << QString() << false;

    // Clearing the subtitle must also remove the line break after it, so the body starts directly
    // with the text.
    LocalNotification bare = findReviewNotification(2, u"Qt-Tricks"_s, std::nullopt);
    bare.subtitle.clear();
    QTest::newRow("empty subtitle left out")
        << bare << bare.title << QString::fromUtf8("u. a. „Qt-Tricks“ — Zeit, deine Funde durchzugehen.")
        << QStringList{u"default"_s, QString()} << QString() << false;
}

void TestFreedesktopNotifications::postsTheNotificationFormat()
{
    QFETCH(LocalNotification, notification);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(QStringList, actions);
    QFETCH(QString, category);
    QFETCH(bool, timeSensitive);

    // A fresh backend for each row, so the open count checked at the end starts from nothing.
    FreedesktopNotificationBackend backend(m_client);
    QVERIFY(Async::runToCompletion(backend.requestAuthorization(), 20s));
    QVERIFY(backend.isAuthorized());
    Async::runToCompletion(backend.post(notification), 20s);

    QCOMPARE(m_standIn->calls.size(), 1);
    const StandInService::Call &call = m_standIn->calls.first();
    QCOMPARE(call.appName, u"Tolvar"_s);
    // Zero asks for a new notification instead of replacing one already shown.
    QCOMPARE(call.replacesId, 0u);
    QCOMPARE(call.icon, u"tolvar"_s);
    QCOMPARE(call.summary, summary);
    QCOMPARE(call.body, body);
    QCOMPARE(call.actions, actions);
    // Minus one leaves the display time to the service.
    QCOMPARE(call.timeout, -1);
    // The protocol wants urgency as a byte. The type is checked on its own because reading the
    // value converts, so an int would pass the next line.
    QCOMPARE(call.hints.value(u"urgency"_s).metaType(), QMetaType::fromType<uchar>());
    QCOMPARE(call.hints.value(u"urgency"_s).value<uchar>(), uchar(1));
    QCOMPARE(call.hints.value(u"x-tolvar-category"_s).toString(), category);
    // A missing hint also reads as an empty string, so its absence needs a check of its own.
    QCOMPARE(call.hints.contains(u"x-tolvar-category"_s), !category.isEmpty());
    QCOMPARE(call.hints.value(u"x-tolvar-time-sensitive"_s).toBool(), timeSensitive);
    QCOMPARE(call.hints.value(u"desktop-entry"_s).toString(), u"tolvar"_s);
    // Urgency and desktop entry are in every row; category and time sensitivity add one each. A
    // gem reminder has 4 and a find review 2, so any further hint fails here.
    QCOMPARE(call.hints.size(), 2 + int(!category.isEmpty()) + int(timeSensitive));
    QCOMPARE(backend.openCount(), 1);
}

void TestFreedesktopNotifications::escapesTheBodyWhereTheServiceReadsMarkup()
{
    // Added before the backend exists, so it sees the capability whenever it asks. init() takes it
    // away again for the next test.
    m_standIn->capabilities.append(u"body-markup"_s);
    FreedesktopNotificationBackend backend(m_client);
    QVERIFY(Async::runToCompletion(backend.requestAuthorization(), 20s));
    Async::runToCompletion(backend.post(gemReminder(u"R&D <alt>"_s, u"/w/x"_s, std::nullopt,
                                                    u"<a href=\"file:///etc\">hier</a>"_s)),
                           20s);
    QCOMPARE(m_standIn->calls.size(), 1);
    // Ampersands and angle brackets are escaped in the project name as well as in the note, while
    // the line break and the quotation marks stay as they are.
    QCOMPARE(m_standIn->calls.first().body,
             u"R&amp;D &lt;alt&gt;\n&lt;a href=\"file:///etc\"&gt;hier&lt;/a&gt;"_s);
    // The summary is plain text by the protocol, never markup.
    QCOMPARE(m_standIn->calls.first().summary, QString::fromUtf8("🔮 Strobian hat einen Schatz gefunden!"));
}

void TestFreedesktopNotifications::answersReachTheHandlerWithTheirUserInfo()
{
    FreedesktopNotificationBackend backend(m_client);
    QList<QPair<QJsonObject, QString>> answers;
    backend.setResponseHandler(
        [&answers](const QJsonObject &userInfo, const QString &action) { answers.append({userInfo, action}); });

    // The backend is used without asking for authorisation first; posting works on its own.
    Async::runToCompletion(backend.post(nudgeNotification(u"beta"_s, QString(), QString(), {}, u"/w/beta"_s)), 20s);
    // The id Notify has just handed out; it has to be read before the next post raises it.
    const uint nudgeId = m_standIn->lastId;
    Async::runToCompletion(backend.post(gemReminder(u"alpha"_s, u"/w/alpha"_s, 70, {})), 20s);
    const uint gemId = m_standIn->lastId;
    QCOMPARE(backend.openCount(), 2);

    const QJsonObject nudgeInfo{{u"nudgePath"_s, u"/w/beta"_s}};
    const QJsonObject gemInfo{{u"projectPath"_s, u"/w/alpha"_s}};

    // Ignored: an id of another application, an action the gem never
    // offered, and the right id and action from a peer that is not the
    // service.
    emitSignal(m_service, u"ActionInvoked"_s, {gemId + 100, u"OPEN_PROJECT"_s});
    // Both notifications are open, so this tests that an action is checked against the
    // notification it names and not against all known ones.
    emitSignal(m_service, u"ActionInvoked"_s, {gemId, u"NUDGE_START"_s});
    // A third connection sends a valid id and action, so only the sender gives it away.
    QDBusConnection stranger = m_bus->connect(u"stranger"_s);
    emitSignal(stranger, u"ActionInvoked"_s, {nudgeId, u"NUDGE_START"_s});
    // Answered: a button and a click on the body.
    emitSignal(m_service, u"ActionInvoked"_s, {nudgeId, u"NUDGE_SKIP"_s});
    // The same nudge is answered a second time: an answer alone does not end it, only the closed
    // signal does.
    emitSignal(m_service, u"ActionInvoked"_s, {nudgeId, u"default"_s});
    emitSignal(m_service, u"ActionInvoked"_s, {gemId, u"OPEN_PROJECT"_s});

    const QList<QPair<QJsonObject, QString>> expected{{nudgeInfo, u"NUDGE_SKIP"_s},
                                                      {nudgeInfo, NotificationRouting::defaultAction()},
                                                      {gemInfo, u"OPEN_PROJECT"_s}};
    // Signals from one connection arrive in the order they were sent, so once these three are in,
    // the two ignored ones from the service have already been dropped. The "default" key has to
    // reach the handler as the routing's default action.
    QTRY_COMPARE_WITH_TIMEOUT(answers, expected, 10000);
    // The body click of a nudge leads where its "NUDGE_OPEN" button does.
    QCOMPARE(NotificationRouting::route(answers.at(1).first, answers.at(1).second),
             NotificationRouting::route(nudgeInfo, u"NUDGE_OPEN"_s));
    QCOMPARE(NotificationRouting::route(answers.at(1).first, answers.at(1).second).kind,
             NotificationRoute::Kind::OpenNudgeCockpit);

    // Once closed, the nudge is forgotten and later answers find nothing.
    emitSignal(m_service, u"NotificationClosed"_s, {nudgeId, 2u});
    // Sent before the gem's answer on the same connection, so when the fourth answer arrives this
    // one has already been passed over. Three earlier answers and the gem's make 4.
    emitSignal(m_service, u"ActionInvoked"_s, {nudgeId, u"NUDGE_START"_s});
    emitSignal(m_service, u"ActionInvoked"_s, {gemId, u"default"_s});
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 4, 10000);
    QCOMPARE(answers.last(), (QPair<QJsonObject, QString>{gemInfo, NotificationRouting::defaultAction()}));
    // Only the gem is left: the nudge went with its closed signal, and clicks do not lower the
    // count.
    QCOMPARE(backend.openCount(), 1);
    QDBusConnection::disconnectFromBus(u"stranger"_s);
}

// The store's own nudge goes out over the bus, and "Nicht heute" on its
// banner snoozes the project in the store.
void TestFreedesktopNotifications::storeNudgeAnsweredFromTheBanner()
{
    const QString project = m_home->path(u"work/gamma"_s);
    QDir().mkpath(project);
    QProcess git;
    git.start(u"git"_s, {u"init"_s, u"-q"_s, project});
    QVERIFY(git.waitForFinished(10000));
    // A project record and a watched folder are put on disk before the store is built, so that it
    // has a project to suggest.
    QFile record(project + u"/.tolvar"_s);
    QVERIFY(record.open(QIODevice::WriteOnly));
    record.write(R"({"tolvar_version":1,"project_path":")" + project.toUtf8()
                 + R"(","scoring":{"overall_gem_score":80,"progress":50},)"
                   R"("git":{"is_repo":true,"has_uncommitted_changes":false,"stale_days":40}})");
    record.close();
    TolvarConfig config;
    config.watchedFolders.append(WatchFolder::create(m_home->path(u"work"_s)));
    config.save();

    auto backend = std::make_shared<FreedesktopNotificationBackend>(m_client);
    // A fixed clock keeps the result independent of the day and time at which the test runs.
    StoreEnvironment env = StoreEnvironment::headless(
        std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 21), QTime(10, 0))));
    env.notifications = backend;
    TolvarStore store(env);
    // The link opener only reports success, so no browser is started. The handler below keeps a
    // reference to the responder, which must therefore live for as long as signals can arrive.
    const NotificationResponder responder = NotificationResponder::forStore(store, [](const QUrl &) { return true; });
    backend->setResponseHandler(
        [&responder](const QJsonObject &userInfo, const QString &action) { responder.respond(userInfo, action); });

    Async::runToCompletion(store.maybeNudge(), 20s);
    QCOMPARE(m_standIn->calls.size(), 1);
    QCOMPARE(m_standIn->calls.first().summary, u"Strobian hat eine Idee 💡"_s);
    QCOMPARE(store.config().lastNudgedPath, project);

    // The nudge is the latest notification posted, so lastId is its id.
    emitSignal(m_service, u"ActionInvoked"_s, {m_standIn->lastId, u"NUDGE_SKIP"_s});
    // The signal is handled only when events are processed, so the message is polled for.
    QTRY_COMPARE_WITH_TIMEOUT(store.statusMessage(), u"👍 Ok — frühestens in 2 Wochen wieder."_s, 10000);
    // The configuration is loaded afresh to show that the snooze was saved and not just kept in
    // the running store.
    QVERIFY(TolvarConfig::load().nudgeSnoozedPaths.contains(project));
}

// A refusal must be told apart from a missing service: it carries the service's own text, leaves
// the backend authorised and adds no open notification.
void TestFreedesktopNotifications::refusedNotificationThrowsTheBusError()
{
    FreedesktopNotificationBackend backend(m_client);
    QVERIFY(Async::runToCompletion(backend.requestAuthorization(), 20s));
    // Set after authorisation has succeeded, so that only the post itself is turned down.
    m_standIn->refusal = u"Zu viele Benachrichtigungen"_s;
    try {
        Async::runToCompletion(backend.post(gemReminder(u"alpha"_s, u"/w/alpha"_s, 70, {})), 20s);
        QFAIL("a refused notification must fail");
    } catch (const NotificationBackend::NotAuthorized &) {
        QFAIL("a refusal is no missing service");
    } catch (const FreedesktopNotificationBackend::ServiceError &error) {
        QCOMPARE(error.message(), u"Zu viele Benachrichtigungen"_s);
    }
    QVERIFY(backend.isAuthorized());
    QCOMPARE(backend.openCount(), 0);
}

void TestFreedesktopNotifications::withoutServiceNothingIsPostedAndOneWarning()
{
    // The counts below are totals for the whole log, so they hold only from a start at zero.
    QCOMPARE(warningLines(), 0);
    FreedesktopNotificationBackend backend(m_client);
    QVERIFY(Async::runToCompletion(backend.requestAuthorization(), 20s));

    // The service goes away: posts fail as not authorised, with one warning.
    QVERIFY(m_service.unregisterService(kName));
    const LocalNotification gem = gemReminder(u"alpha"_s, u"/w/alpha"_s, 70, {});
    QVERIFY_THROWS_EXCEPTION(NotificationBackend::NotAuthorized, Async::runToCompletion(backend.post(gem), 20s));
    QVERIFY(!backend.isAuthorized());
    QVERIFY(!Async::runToCompletion(backend.requestAuthorization(), 20s));
    QVERIFY_THROWS_EXCEPTION(NotificationBackend::NotAuthorized, Async::runToCompletion(backend.post(gem), 20s));
    QVERIFY(m_standIn->calls.isEmpty());
    // Three attempts have failed by now, a post, a request and another post, but this backend has
    // warned once.
    QCOMPARE(warningLines(), 1);

    // A bus that cannot be reached at all is the same case.
    FreedesktopNotificationBackend unreachable(
        QDBusConnection::connectToBus(u"unix:path="_s + m_home->path(u"no-bus"_s), u"nowhere"_s));
    // A second backend warns for itself, which takes the total from 1 to 2, and its failed post
    // adds nothing.
    QVERIFY(!Async::runToCompletion(unreachable.requestAuthorization(), 20s));
    QVERIFY_THROWS_EXCEPTION(NotificationBackend::NotAuthorized,
                             Async::runToCompletion(unreachable.post(gem), 20s));
    QCOMPARE(warningLines(), 2);

    // A service that starts later is found by the next post.
    QVERIFY(registerService());
    // The same backend recovers by posting, without a new request for authorisation, and the
    // warning count stays at 2.
    Async::runToCompletion(backend.post(gem), 20s);
    QVERIFY(backend.isAuthorized());
    QCOMPARE(m_standIn->calls.size(), 1);
    QCOMPARE(warningLines(), 2);
}

QTEST_GUILESS_MAIN(TestFreedesktopNotifications)
#include "TestFreedesktopNotifications.moc"
