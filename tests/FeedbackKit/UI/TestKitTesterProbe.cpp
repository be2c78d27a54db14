/*
 * Runs the probe as a separate process, drives one screen of the kit through command-line steps
 * and checks the JSON state it prints. A test registers its routes on a loopback server first,
 * then passes the server's address with --kit, and afterwards compares the dumped state with the
 * requests the server received. Steps act in the order given, so a --wait stands before a click
 * that needs loaded rows. Runs without --kit need no server. One temporary home is made before the
 * first test and kept for all runs.
 */
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "KitClientRig.h"
#include "Core/KitJson.h"
#include "LiveProbe.h"
#include "LoopbackHttpServer.h"
#include "TempHome.h"

using namespace tolvar::testing;

namespace {

const QByteArray kAuth = "/auth/tester/anonymous";

// Puts "ui dump" before the arguments and parses standard output. A failed run yields an empty
// object, so a caller that expects failure, or wants the error text, passes `raw` and reads the
// exit code there.
QJsonObject dump(const QStringList &args, ProbeOutput *raw = nullptr)
{
    const ProbeOutput out = runProbeLive(QStringList{"ui", "dump"} + args);
    if (raw)
        *raw = out;
    // A failed run prints no JSON.
    return QJsonDocument::fromJson(out.out).object();
}

// Must be called before the probe is started with --kit, since the route has to stand when the
// probe signs in.
void signInRoute(LoopbackHttpServer &server)
{
    server.route("POST", kAuth, {LoopbackHttpServer::answer(200, KitClientRig::authAnswer("tok"))});
}

// Folds name and state into one string per button, so a single comparison covers order, names and
// enabled state: {"name":"verify","enabled":false} becomes "verify(off)". A missing "enabled" also
// counts as off.
QStringList names(const QJsonArray &buttons)
{
    QStringList out;
    for (const QJsonValue &b : buttons)
        out.append(b.toObject().value("name").toString() + (b.toObject().value("enabled").toBool() ? "" : "(off)"));
    return out;
}

} // namespace

class TestKitTesterProbe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TempHome>(); }
    void overlayDragsAndOpensSheets();
    void listRowsAndRowClicks();
    void dashboardReshowsAndOpensLinks();
    void voiceWithAFakeRecorder();
    void optionsActWhereTheyStand_data();
    void optionsActWhereTheyStand();

private:
    std::unique_ptr<TempHome> m_home;
};

void TestKitTesterProbe::overlayDragsAndOpensSheets()
{
    ProbeOutput raw;
    QJsonObject d = dump({"overlay"}, &raw);
    QCOMPARE(raw.exitCode, 0);
    QCOMPARE(d.value("position").toArray(), (QJsonArray{40, 120}));
    QCOMPARE(d.value("button").toArray(), (QJsonArray{40, 120}));
    QCOMPARE(d.value("controls").toObject().value("menuButton").toObject().value("accessibleName").toString(), QStringLiteral("Open VantelKit menu"));

    // The net moves are (100,50), (-200,0) and (3,4). Only the first two count: 40+100-200 = -60
    // and 120+50 = 170. The last is short enough to pass as a click, so it opens the menu and
    // leaves the position alone.
    d = dump({"overlay", "--drag", "menuButton", "26,26;76,51;126,76", "--drag", "menuButton", "26,26;-174,26", "--drag", "menuButton", "26,26;29,30"});
    QCOMPARE(d.value("position").toArray(), (QJsonArray{-60, 170}));
    QVERIFY(d.value("expanded").toBool());

    d = dump({"overlay", "--click", "menuButton", "--click", "item-feedback"});
    QVERIFY(!d.value("expanded").toBool());
    QCOMPARE(d.value("sheets").toArray(), QJsonArray{"feedback"});
    // The open sheet's controls are part of the dump.
    QVERIFY(d.value("controls").toObject().contains("content"));
    d = dump({"overlay", "--click", "menuButton", "--click", "item-dashboard", "--click", "close"});
    QCOMPARE(d.value("sheets").toArray(), QJsonArray());
    QVERIFY(!d.value("expanded").toBool());
}

void TestKitTesterProbe::listRowsAndRowClicks()
{
    LoopbackHttpServer server;
    signInRoute(server);
    const QByteArray retests = R"([{"id":"r1","title":"Eins","status":"fixed","createdAt":"x","projectId":"p","fixedInVersion":"2.0"},)"
                               R"({"id":"r2","title":"Zwei","status":"fixed","createdAt":"x","projectId":"p"}])";
    server.route("GET", "/v1/testers/me/retests", {LoopbackHttpServer::answer(200, retests)});
    // Held without an answer, so the dump catches the second row while its call is still under
    // way.
    server.route("POST", "/v1/testers/me/retests/r2/verify", {LoopbackHttpServer::hold()});
    // The first wait lets the rows load before the click, the second lets the request reach the
    // server before the dump. "#2" counts from one: it is the "verify" button of the row at index
    // 1.
    const QJsonObject d = dump({"retests", "--kit", server.baseUrl(), "--wait", "300", "--click", "verify#2", "--wait", "300"});
    const QJsonArray rows = d.value("rows").toArray();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).toObject().value("texts").toArray(), (QJsonArray{"Eins", "Fixed in 2.0 — does it work for you now?"}));
    QCOMPARE(names(rows.at(0).toObject().value("buttons").toArray()), (QStringList{"verify", "reopen"}));
    // The second row's answer is still out.
    QCOMPARE(names(rows.at(1).toObject().value("buttons").toArray()), (QStringList{"verify(off)", "reopen(off)"}));
    QCOMPARE(server.requestsTo("POST", "/v1/testers/me/retests/r2/verify").size(), 1);
    QVERIFY(d.value("empty").isNull());
    // The first probe has already exited; this ends the held exchange before the same server
    // serves the next run.
    server.release(LoopbackHttpServer::answer(200, "{}"));

    ProbeOutput raw;
    // Only two rows exist, so a third "verify" cannot be found. The run must fail and name the
    // selector instead of skipping the step.
    dump({"retests", "--kit", server.baseUrl(), "--wait", "300", "--click", "verify#3"}, &raw);
    QCOMPARE(raw.exitCode, 1);
    QVERIFY(raw.err.contains("not clickable: verify#3"));
}

void TestKitTesterProbe::dashboardReshowsAndOpensLinks()
{
    LoopbackHttpServer server;
    signInRoute(server);
    server.route("GET", "/v1/testers/me/points", {LoopbackHttpServer::answer(200, R"({"total_points":3})")});
    server.route("GET", "/v1/submissions?limit=10&offset=0", {LoopbackHttpServer::answer(200, "[]")});
    server.route("GET", "/v1/testers/tasks", {LoopbackHttpServer::answer(200, R"({"tasks":[],"total":2,"completed":1})")});
    // Each showing of the dashboard loads points and submissions once, so --reshow brings both
    // counts to 2. The tasks header comes from the answer's totals, "1 of 2 done", although its
    // task list is empty.
    const QJsonObject d = dump({"dashboard", "--kit", server.baseUrl(), "--wait", "300", "--reshow", "--wait", "300", "--click", "link-tasks", "--wait", "300"});
    QCOMPARE(server.requestsTo("GET", "/v1/testers/me/points").size(), 2);
    QCOMPARE(server.requestsTo("GET", "/v1/submissions?limit=10&offset=0").size(), 2);
    QCOMPARE(d.value("page").toString(), QStringLiteral("tasks"));
    QCOMPARE(d.value("header").toString(), QStringLiteral("1 of 2 done"));
    QCOMPARE(d.value("empty").toString(), QStringLiteral("No tasks assigned"));

    // A new process, so nothing carries over from the dashboard run and no session has begun.
    const QJsonObject details = dump({"session-details", "--kit", server.baseUrl()});
    const QJsonArray sections = details.value("sections").toArray();
    QCOMPARE(sections.size(), 2);
    QCOMPARE(sections.at(0).toObject().value("rows").toArray().first().toArray(), (QJsonArray{"Session id", "not started"}));
    QCOMPARE(sections.at(1).toObject().value("rows").toArray().first().toArray(), (QJsonArray{"Screen views", "0"}));
}

void TestKitTesterProbe::voiceWithAFakeRecorder()
{
    LoopbackHttpServer server;
    signInRoute(server);
    server.route("POST", "/v1/testers/me/bug-reports/voice-extract",
                 {LoopbackHttpServer::answer(200, R"({"transcript":"t","title":"Laut","description":"D","expectedBehavior":"e","actualBehavior":"a","frequency":"f"})")});
    QTemporaryDir dir;
    QFile audio(dir.filePath("a.m4a"));
    QVERIFY(audio.open(QIODevice::WriteOnly));
    audio.write("RIFFAUDIO");
    // Closed before the probe starts, so that the bytes are on disk when the other process reads
    // them.
    audio.close();
    // --snap keeps the state between the two clicks; the final dump alone would show only "review"
    // and miss "recording".
    QJsonObject d = dump({"voice", "--kit", server.baseUrl(), "--recorder", "fake:" + audio.fileName(), "--click", "record", "--snap", "--click", "stop",
                          "--wait", "500"});
    QCOMPARE(d.value("snaps").toArray().first().toObject().value("phase").toString(), QStringLiteral("recording"));
    QCOMPARE(d.value("phase").toString(), QStringLiteral("review"));
    QCOMPARE(d.value("recorder").toArray(), (QJsonArray{"record", "stop"}));
    QCOMPARE(d.value("controls").toObject().value("title").toObject().value("text").toString(), QStringLiteral("Laut"));
    const QJsonObject body = QJsonDocument::fromJson(server.requestsTo("POST", "/v1/testers/me/bug-reports/voice-extract").first().body).object();
    QCOMPARE(QByteArray::fromBase64(body.value("audio_base64").toString().toLatin1()), QByteArray("RIFFAUDIO"));

    // Destroyed while recording: the recorder is stopped.
    d = dump({"voice", "--recorder", "fake:" + audio.fileName(), "--click", "record", "--destroy"});
    QCOMPARE(d.value("recorder").toArray(), (QJsonArray{"record", "stop"}));
    QVERIFY(d.value("phase").isNull());
}

void TestKitTesterProbe::optionsActWhereTheyStand_data()
{
    // --session is also Qt's X11 session option, which would take the next
    // word with it: the probe's words stay its own, wherever they stand.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("title");
    // clang-format off
    QTest::newRow("session first")        << QStringList{"--session", "--type", "title=x"}                << "x";
    QTest::newRow("session last")         << QStringList{"--type", "title=x", "--session"}                << "x";
    // Typing replaces the text, so the later "title=b" wins. If --session swallowed the word after
    // it, the second --type would be lost and the title would not be "b".
    QTest::newRow("session between")      << QStringList{"--type", "title=a", "--session", "--type", "title=b"} << "b";
    // clang-format on
}

void TestKitTesterProbe::optionsActWhereTheyStand()
{
    QFETCH(QStringList, options);
    QFETCH(QString, title);
    LoopbackHttpServer server;
    signInRoute(server);
    server.route("POST", "/v1/testers/sessions", {LoopbackHttpServer::answer(200, KitClientRig::sessionAnswer("s1"))});
    ProbeOutput raw;
    const QJsonObject d = dump(QStringList{"bug-report", "--kit", server.baseUrl()} + options, &raw);
    // Prints the probe's error output when the run fails, which the parsed JSON cannot show.
    QVERIFY2(raw.exitCode == 0, raw.err.constData());
    QCOMPARE(d.value("controls").toObject().value("title").toObject().value("text").toString(), title);
    // One session start proves that --session was also acted on, and not merely skipped without
    // harm to its neighbours.
    QCOMPARE(server.requestsTo("POST", "/v1/testers/sessions").size(), 1);
}

QTEST_MAIN(TestKitTesterProbe)
#include "TestKitTesterProbe.moc"
