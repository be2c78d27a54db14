/*
 * Checks how an answer to a notification, meaning its JSON user info plus the name of the chosen
 * action, becomes an effect. A data table pins the rule order of NotificationRouting::route():
 * nudge path first, then web link, then project path. The responder tests follow the route
 * onwards: a link is opened inside respond(), while store operations reach the NotificationTarget
 * on a later turn of the event loop and are dropped if the context object dies first. The last
 * test sends answers through a real TolvarStore and reads their effect from recorded cockpit calls
 * and the configuration.
 */
#include <QTest>

#include <QJsonArray>

#include "Models/TolvarConfig.h"
#include "Models/WatchFolder.h"
#include "Services/Store/CockpitHooks.h"
#include "Services/Store/NotificationRouting.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;
using namespace Qt::StringLiterals;

// Lets the route kind be held in a QVariant, as a test column needs; the macro belongs outside any
// namespace.
Q_DECLARE_METATYPE(tolvar::NotificationRoute::Kind)

namespace {

// Every store operation that reached the target, as "operation path".
class RecordingTarget final : public NotificationTarget
{
public:
    void startNudge(const QString &path) override { calls.append(QStringLiteral("start ") + path); }
    void snoozeNudge(const QString &path) override { calls.append(QStringLiteral("snooze ") + path); }
    void openNudgeCockpit(const QString &path) override { calls.append(QStringLiteral("cockpit ") + path); }
    void openProject(const QString &path) override { calls.append(QStringLiteral("project ") + path); }
    // One list for all four operations, so a single comparison checks their order as well as their
    // paths.
    QStringList calls;
};

// Keeps a table row on one line. A key given twice would end up with its last value, as insert()
// replaces.
QJsonObject info(std::initializer_list<std::pair<const char *, QJsonValue>> entries)
{
    QJsonObject object;
    for (const auto &[key, value] : entries)
        object.insert(QString::fromLatin1(key), value);
    return object;
}

} // namespace

class TestNotificationRouting : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void routesByFirstMatchingRule_data();
    void routesByFirstMatchingRule();
    void buttonTitles();
    void storeOperationsAreQueuedLinksOpenAtOnce();
    void answersAfterTheContextIsGoneAreDropped();
    void reachesTheStoreOperations();

private:
    std::unique_ptr<TempHome> m_home;
};

void TestNotificationRouting::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

// In the expected columns a route carries a path or a URL, not both, and Kind::Nothing leaves both
// empty.
void TestNotificationRouting::routesByFirstMatchingRule_data()
{
    using Kind = NotificationRoute::Kind;
    QTest::addColumn<QJsonObject>("userInfo");
    QTest::addColumn<QString>("action");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");

    const QString dflt = NotificationRouting::defaultAction();
    const QJsonValue p(QStringLiteral("/w/alpha"));
    const QJsonValue q(QStringLiteral("/w/beta"));
    const QJsonValue web(QStringLiteral("https://example.org/a?b=1"));

    // clang-format off
    QTest::newRow("nudge start")          << info({{"nudgePath", p}}) << u"NUDGE_START"_s << Kind::StartNudge << p.toString() << QString();
    QTest::newRow("nudge skip")           << info({{"nudgePath", p}}) << u"NUDGE_SKIP"_s << Kind::SnoozeNudge << p.toString() << QString();
    QTest::newRow("nudge open")           << info({{"nudgePath", p}}) << u"NUDGE_OPEN"_s << Kind::OpenNudgeCockpit << p.toString() << QString();
    QTest::newRow("nudge body click")     << info({{"nudgePath", p}}) << dflt << Kind::OpenNudgeCockpit << p.toString() << QString();
    // With a nudge path present, an action that belongs to another notification still opens the
    // cockpit instead of falling through to a later rule.
    QTest::newRow("nudge other action")   << info({{"nudgePath", p}}) << u"OPEN_PROJECT"_s << Kind::OpenNudgeCockpit << p.toString() << QString();
    // All three keys at once: the nudge path wins, so the result is /w/alpha and neither the link
    // nor /w/beta.
    QTest::newRow("nudge before the rest") << info({{"nudgePath", p}, {"openURL", web}, {"projectPath", q}}) << u"NUDGE_SKIP"_s << Kind::SnoozeNudge << p.toString() << QString();
    // A value of the wrong JSON type counts as absent, so the next matching rule decides.
    QTest::newRow("nudge path not text")  << info({{"nudgePath", 3}, {"projectPath", q}}) << dflt << Kind::OpenProject << q.toString() << QString();
    QTest::newRow("link on body click")   << info({{"openURL", web}}) << dflt << Kind::OpenUrl << QString() << web.toString();
    // A usable link ignores the action name and comes before the project path.
    QTest::newRow("link on any action")   << info({{"openURL", web}, {"projectPath", q}}) << u"NUDGE_START"_s << Kind::OpenUrl << QString() << web.toString();
    // QUrl lower-cases scheme and host, so the scheme check must accept HTTP, and the expected
    // text differs from the input.
    QTest::newRow("link scheme any case") << info({{"openURL", u"HTTP://Example.org/x"_s}}) << dflt << Kind::OpenUrl << QString() << u"http://example.org/x"_s;
    // The space in the host makes the URL invalid. The link rule then steps aside and the project
    // path gets its turn.
    QTest::newRow("link unparsable")      << info({{"openURL", u"https://exa mple.org/"_s}, {"projectPath", q}}) << u"OPEN_PROJECT"_s << Kind::OpenProject << q.toString() << QString();
    // Schemes other than the web ones are refused; with no project path to fall back on, nothing
    // happens.
    QTest::newRow("link of a file")       << info({{"openURL", u"file:///etc/passwd"_s}}) << dflt << Kind::Nothing << QString() << QString();
    QTest::newRow("link of a script")     << info({{"openURL", u"javascript:alert(1)"_s}, {"projectPath", q}}) << dflt << Kind::OpenProject << q.toString() << QString();
    // The third slash leaves the host empty, which is refused even though the scheme is https.
    QTest::newRow("link without host")    << info({{"openURL", u"https:///nothing"_s}}) << dflt << Kind::Nothing << QString() << QString();
    QTest::newRow("link not text")        << info({{"openURL", QJsonArray{web}}}) << dflt << Kind::Nothing << QString() << QString();
    QTest::newRow("gem button")           << info({{"projectPath", q}}) << u"OPEN_PROJECT"_s << Kind::OpenProject << q.toString() << QString();
    QTest::newRow("gem body click")       << info({{"projectPath", q}}) << dflt << Kind::OpenProject << q.toString() << QString();
    // Unlike the nudge rule, the project rule checks the action: OPEN_PROJECT and the body click
    // match, a nudge button does not.
    QTest::newRow("gem foreign action")   << info({{"projectPath", q}}) << u"NUDGE_START"_s << Kind::Nothing << QString() << QString();
    QTest::newRow("gem path not text")    << info({{"projectPath", true}}) << u"OPEN_PROJECT"_s << Kind::Nothing << QString() << QString();
    QTest::newRow("find without link")    << QJsonObject() << dflt << Kind::Nothing << QString() << QString();
    // clang-format on
}

void TestNotificationRouting::routesByFirstMatchingRule()
{
    QFETCH(QJsonObject, userInfo);
    QFETCH(QString, action);
    QFETCH(NotificationRoute::Kind, kind);
    QFETCH(QString, path);
    QFETCH(QString, url);

    const NotificationRoute route = NotificationRouting::route(userInfo, action);
    QCOMPARE(route.kind, kind);
    QCOMPARE(route.path, path);
    // An empty QUrl turns into an empty string, so rows without a link compare equal to their
    // QString().
    QCOMPARE(route.url.toString(), url);
}

void TestNotificationRouting::buttonTitles()
{
    // value_or() turns a missing title into a plain mismatch. The literal is split after \xb6
    // because a hex escape takes in all hex digits that follow, and the two f of "ffnen" would be
    // read as part of it.
    QCOMPARE(NotificationRouting::actionTitle(QStringLiteral("OPEN_PROJECT")).value_or(QString()),
             QString::fromUtf8("Im Dateimanager \xc3\xb6""ffnen"));
    QCOMPARE(NotificationRouting::actionTitle(QStringLiteral("NUDGE_OPEN")).value_or(QString()),
             QString::fromUtf8("Cockpit \xc3\xb6""ffnen"));
    QCOMPARE(NotificationRouting::actionTitle(QStringLiteral("NUDGE_START")).value_or(QString()),
             QStringLiteral("Heute starten"));
    QCOMPARE(NotificationRouting::actionTitle(QStringLiteral("NUDGE_SKIP")).value_or(QString()),
             QStringLiteral("Nicht heute"));
    // A body click has no button and so no title; the lookup of the other names is case-sensitive.
    QVERIFY(!NotificationRouting::actionTitle(NotificationRouting::defaultAction()));
    QVERIFY(!NotificationRouting::actionTitle(QStringLiteral("nudge_open")));
}

void TestNotificationRouting::storeOperationsAreQueuedLinksOpenAtOnce()
{
    QObject context;
    auto target = std::make_shared<RecordingTarget>();
    QList<QUrl> opened;
    const NotificationResponder responder(&context, target, [&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });

    responder.respond(info({{"nudgePath", u"/w/a"_s}}), QStringLiteral("NUDGE_START"));
    responder.respond(info({{"projectPath", u"/w/b"_s}}), NotificationRouting::defaultAction());
    responder.respond(info({{"openURL", u"https://example.org/"_s}}), NotificationRouting::defaultAction());
    responder.respond(QJsonObject(), NotificationRouting::defaultAction());
    // The link went out inside the call; the store operations wait for the loop.
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/"))});
    // Checked before the event loop has turned, which is what shows that respond() queues instead
    // of calling the target itself.
    QVERIFY(target->calls.isEmpty());

    // Spins the event loop until both operations have arrived, in the order of their answers; the
    // empty user info adds none.
    QTRY_COMPARE(target->calls, (QStringList{u"start /w/a"_s, u"project /w/b"_s}));
    // One more pass would bring out an operation delivered twice.
    QCoreApplication::processEvents();
    QCOMPARE(target->calls.size(), 2);
    QCOMPARE(opened.size(), 1);
}

void TestNotificationRouting::answersAfterTheContextIsGoneAreDropped()
{
    auto target = std::make_shared<RecordingTarget>();
    auto context = std::make_unique<QObject>();
    const NotificationResponder responder(context.get(), target, [](const QUrl &) { return true; });
    responder.respond(info({{"nudgePath", u"/w/a"_s}}), QStringLiteral("NUDGE_SKIP"));
    // The first answer is already queued when its context dies, the second comes afterwards.
    // Neither may reach the target, although the target itself is still alive.
    context.reset();
    responder.respond(info({{"nudgePath", u"/w/a"_s}}), QStringLiteral("NUDGE_OPEN"));
    QCoreApplication::processEvents();
    // The second pass catches an operation that was posted only during the first.
    QCoreApplication::processEvents();
    QVERIFY(target->calls.isEmpty());
}

void TestNotificationRouting::reachesTheStoreOperations()
{
    const QString root = m_home->path(QStringLiteral("ws"));
    const QString alpha = makeRepo(root + QStringLiteral("/alpha"));
    // Repository and watch entry must exist before the store is built, because the project is
    // expected right after construction, without a turn of the loop.
    watch({root});
    auto cockpit = std::make_shared<RecordingCockpitHooks>();
    StoreEnvironment env = StoreEnvironment::headless();
    // The recorder has to be in the environment before the store is built from it.
    env.cockpit = cockpit;
    TolvarStore store(env);
    QCOMPARE(store.discoveredProjects().size(), 1);
    const QString alphaId = store.discoveredProjects().first().id.toString(QUuid::WithoutBraces);

    QList<QUrl> opened;
    const NotificationResponder responder = NotificationResponder::forStore(store, [&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    responder.respond(info({{"projectPath", alpha}}), QStringLiteral("OPEN_PROJECT"));
    // A path that matches no discovered project is still opened, as a plain folder and by path
    // instead of by id.
    responder.respond(info({{"projectPath", u"/nicht/entdeckt"_s}}), NotificationRouting::defaultAction());
    responder.respond(info({{"nudgePath", alpha}}), NotificationRouting::defaultAction());
    responder.respond(info({{"nudgePath", alpha}}), QStringLiteral("NUDGE_SKIP"));

    // Three calls for four answers: the project button and the nudge's body click both lead to
    // re-entry by project id, while the skip shows up in the configuration instead.
    const QList<RecordingCockpitHooks::Call> expected{{u"reentry"_s, alphaId, {}, {}},
                                                      {u"folder"_s, u"/nicht/entdeckt"_s, {}, {}},
                                                      {u"reentry"_s, alphaId, {}, {}}};
    QTRY_COMPARE(cockpit->calls(), expected);
    QTRY_VERIFY(store.config().nudgeSnoozedPaths.contains(alpha));
    // Opened once, skipped once.
    QCOMPARE(store.config().nudgeEngagement.value(alpha), 0);
    QVERIFY(opened.isEmpty());
}

QTEST_GUILESS_MAIN(TestNotificationRouting)
#include "TestNotificationRouting.moc"
