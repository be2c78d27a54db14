/*
 * Exercises the path of a captured error through the bug reporting code: an ErrorEntry becomes a
 * BugReport in the model factory, BugReportService keeps it in a recent list and a queue file,
 * uploads it to an HTTP endpoint and may send a chat alert. The network side is a
 * LoopbackHttpServer that answers at once, fails or holds a request open, so a test can stop the
 * service in the middle of an upload or alert. Several tests use a ManualClock to make due times
 * and sent times exact. One temporary home holds the queue files, so each service gets its own
 * folder name unless a test wants to reopen an earlier queue. The last test runs the same path
 * through HalvikRunApp, starting from a crash file on disk.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <QCoroTask>

#include "Catching/ErrorCatcherGlobals.h"
#include "Core/ErrorEntry.h"
#include "HalvikRunApp.h"
#include "Logging/ErrorFileLogger.h"
#include "Logging/LogSink.h"
#include "LoopbackHttpServer.h"
#include "Reporting/BugReport.h"
#include "Reporting/BugReportService.h"
#include "TempHome.h"

using namespace halvik;
using tolvar::testing::LoopbackHttpServer;

namespace {

// Reports every level as enabled, so code that asks before logging still takes its logging path,
// while the text itself is dropped.
class QuietSink final : public LogSink
{
public:
    bool isEnabled(Level) const override { return true; }
    void write(Level, const QString &) override {}
};

// Gives a time counted from a fixed UTC midnight, so expected texts can be written out: at(100) is
// 2026-12-20T00:01:40Z. Fractions are kept to the millisecond.
QDateTime at(double seconds)
{
    return QDateTime(QDate(2026, 12, 20), QTime(0, 0), QTimeZone::utc()).addMSecs(qint64(seconds * 1000));
}

// Type and stack are fixed, so without an explicit hash two entries with the same message get the
// same hash. That is how the tests make twins: entry("boom", 1) and entry("boom", 2) differ in id
// and count but count as the same error.
ErrorEntry entry(const QString &message, qint64 count = 1, const QString &hash = QString())
{
    ErrorEntry e;
    e.id = QUuid::createUuid();
    e.errorType = QStringLiteral("ParseError");
    e.error = message;
    e.stackTrace = QStringLiteral("frame one\nframe two");
    e.hash = hash.isEmpty() ? Hashes::computeHash(e.errorType, e.error, e.stackTrace) : hash;
    e.source = ErrorSource::manual;
    e.firstSeen = at(0);
    e.lastSeen = at(1);
    e.count = count;
    return e;
}

// A counting forwarder.
class CountingForwarder final : public BugReportForwarder
{
public:
    // Takes the report by value, so the coroutine frame owns its copy. The co_return makes this a
    // coroutine although nothing in it suspends, so the task is finished as soon as it is called.
    QCoro::Task<> forward(BugReport report) override
    {
        reports.append(report);
        co_return;
    }
    QList<BugReport> reports;
};

// Runs a nested event loop until the task is done, so sockets and timers of this thread keep
// working meanwhile. A task that waits for a held server answer must not be passed in before that
// answer is released, or the test hangs.
template<typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}
// Overload for tasks without a result; as a non-template it is preferred over the template above
// when both match.
void await(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

} // namespace

// Qt Test runs the slots in the order they are declared, and feeds the rows of a _data slot to the
// slot of the same name, one call per row.
class TestRunKitReports : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void factoryFacts_data();
    void factoryFacts();
    void reportFromEntryAndRecoveredCrash();
    void recordCodecs();
    void alertText();
    void alertAddress_data();
    void alertAddress();
    void noEndpointKeepsTheLast150();
    void envelopeAndHeaders_data();
    void envelopeAndHeaders();
    void failedUploadWritesTheQueueFile();
    void backoffDoublesUpTo1800();
    void twinReplacesQueuedReport();
    void staleFirstSightingKeepsTheLaterTwin();
    void corruptQueueFileIsKeptAside();
    void queueFileSurvivesARestart();
    void capturesDuringADrain();
    void twinReplacedMidUpload_data();
    void twinReplacedMidUpload();
    void alertOncePerFirstSighting();
    void stackTextIsCut();
    void kitUploadsCapturedErrorsAndReplayedCrashes();

private:
    BugReportService::QueueFileOverride queueIn(const QString &name) const;
    HalvikRunAppConfig endpointConfig(const LoopbackHttpServer &server) const;
    // Created once and shared by all tests, so files left by one test are still there for the
    // next.
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

// Each name maps to its own folder. Use a fresh name for an empty queue; using a name twice opens
// the queue the first service left, which the restart test relies on.
BugReportService::QueueFileOverride TestRunKitReports::queueIn(const QString &name) const
{
    return std::optional<QString>(m_home->path(QStringLiteral("queues/") + name + QStringLiteral("/bug_report_queue.v1.json")));
}

// Leaves the chat fields unset, so a service built from this uploads but sends no alerts. Tests
// that want alerts add token, chat id and base address themselves.
HalvikRunAppConfig TestRunKitReports::endpointConfig(const LoopbackHttpServer &server) const
{
    HalvikRunAppConfig config;
    config.bugReportingEnabled = true;
    config.bugReportEndpoint = QUrl(server.baseUrl() + QStringLiteral("/upload"));
    return config;
}

// Runs once before the other slots. The home has to exist first because queueIn uses m_home
// without a check.
void TestRunKitReports::initTestCase()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
    LogSink::install(std::make_shared<QuietSink>());
}

// Runs before every test and every data row. The app info is static state of the factory, so
// without this reset the values set by factoryFacts or alertText would show up in later reports.
void TestRunKitReports::init()
{
    BugReportModelFactory::setAppInfo({});
}

// An invalid QVariant stands for no environment override, while QVariant(QString()) is valid and
// stands for an override that is empty. Both must end in "release".
void TestRunKitReports::factoryFacts_data()
{
    QTest::addColumn<QVariantHash>("info");
    QTest::addColumn<QVariant>("environment");
    QTest::addColumn<QStringList>("expected"); // bundle, name, version, build, environment
    QTest::newRow("nothing set") << QVariantHash{} << QVariant()
                                 << QStringList{"unknown.bundle", "UnknownApp", "0", "0", "release"};
    QTest::newRow("name without display name")
        << QVariantHash{{"identifier", "dev.tolvar"}, {"name", "Tolvar"}, {"version", "1.2"}, {"build", "77"}}
        << QVariant(QStringLiteral("staging")) << QStringList{"dev.tolvar", "Tolvar", "1.2", "77", "staging"};
    // A display name that is not text is skipped in favour of the name, and an environment made up
    // of blanks and line breaks counts as not set.
    QTest::newRow("display name as number falls through")
        << QVariantHash{{"displayName", 5}, {"name", "Tolvar"}} << QVariant(QStringLiteral(" \n "))
        << QStringList{"unknown.bundle", "Tolvar", "0", "0", "release"};
    // A version that is present but empty stays empty; the default "0" is for a missing key. An
    // environment with some text keeps its outer blanks.
    QTest::newRow("display name wins, blanks kept")
        << QVariantHash{{"displayName", "Tolvar Desk"}, {"name", "Tolvar"}, {"version", ""}}
        << QVariant(QStringLiteral(" beta ")) << QStringList{"unknown.bundle", "Tolvar Desk", "", "0", " beta "};
    QTest::newRow("empty override") << QVariantHash{} << QVariant(QString())
                                    << QStringList{"unknown.bundle", "UnknownApp", "0", "0", "release"};
}

void TestRunKitReports::factoryFacts()
{
    QFETCH(QVariantHash, info);
    QFETCH(QVariant, environment);
    QFETCH(QStringList, expected);
    BugReportModelFactory::setAppInfo(info);
    // Turns the row's QVariant back into the three cases of the factory's parameter: no value, an
    // empty text and a text.
    const std::optional<QString> override = environment.isValid() ? std::optional<QString>(environment.toString()) : std::nullopt;
    const BugReport report = BugReportModelFactory::build(entry(QStringLiteral("x")), override);
    QCOMPARE(QStringList({report.app.bundleIdentifier, report.app.appName, report.app.version, report.app.build,
                          report.app.environment}),
             expected);
    QCOMPARE(report.runtime.platform, QStringLiteral("Linux"));
    QVERIFY(!report.runtime.deviceModel.isEmpty());
    QCOMPARE(report.runtime.localeIdentifier, QLocale::system().name());
    // The locale is compared with the system's, but the zone is a fixed text, so this passes only
    // where the factory reports that zone.
    QCOMPARE(report.runtime.timeZoneIdentifier, QStringLiteral("Europe/Berlin"));
}

void TestRunKitReports::reportFromEntryAndRecoveredCrash()
{
    ErrorEntry e = entry(QStringLiteral("bad row"), 3);
    e.diagnostics = QStringLiteral("row 7");
    const BugReport a = BugReportModelFactory::build(e, std::nullopt);
    const BugReport b = BugReportModelFactory::build(e, std::nullopt);
    // Building twice from one entry gives two ids, so the report id cannot be used to recognise a
    // repeated error; the hash does that.
    QVERIFY(a.id != b.id);
    QCOMPARE(a.error.count, 3);
    QCOMPARE(a.error.hash, e.hash);
    QCOMPARE(a.error.firstSeen, e.firstSeen);
    QCOMPARE(a.error.lastSeen, e.lastSeen);
    QCOMPARE(a.error.diagnostics, e.diagnostics);
    QVERIFY(!a.error.recoveredFromPreviousSession);

    const QString header = QStringLiteral("[2026-12-20T00:00:00Z] SIGABRT: Abort");
    const QString stack = QString(1000, QLatin1Char('s'));
    const BugReport crash = BugReportModelFactory::recoveredCrash(header, stack, std::nullopt);
    // The hash covers the header, a line break and the first 400 characters of the stack. The
    // stack here has 1000 characters, so hashing all of it would fail this check, while the report
    // itself still carries the full text.
    QCOMPARE(crash.error.hash, Hashes::fnv1aHash(header + QLatin1Char('\n') + stack.left(400)));
    QCOMPARE(crash.error.stackTrace, stack);
    QCOMPARE(crash.error.type, QStringLiteral("RecoveredCrash"));
    QCOMPARE(crash.error.source, ErrorSource::signal);
    QCOMPARE(crash.error.diagnostics, QStringLiteral("Recovered from previous session crash file"));
    QVERIFY(crash.error.recoveredFromPreviousSession);
    // Only the first 400 stack characters take part.
    QCOMPARE(BugReportModelFactory::recoveredCrash(header, stack + QStringLiteral("tail"), std::nullopt).error.hash,
             crash.error.hash);
    // The line break after the header is hashed even when there is no stack.
    QCOMPARE(BugReportModelFactory::recoveredCrash(header, QString(), std::nullopt).error.hash,
             Hashes::fnv1aHash(header + QLatin1Char('\n')));
}

void TestRunKitReports::recordCodecs()
{
    BugReport report = BugReportModelFactory::build(entry(QStringLiteral("x")), std::nullopt);
    // A fixed time replaces the one set by the factory, so the encoded text can be checked
    // literally.
    report.capturedAt = at(3);
    const QByteArray bytes = json::encodeBytes(report);
    // The entry has no diagnostics, and a value that is not set is left out of the JSON instead of
    // being written as null.
    QVERIFY(!bytes.contains("diagnostics"));
    QVERIFY(bytes.contains("\"capturedAt\":\"2026-12-20T00:00:03Z\""));
    QVERIFY(bytes.contains(Uuids::toUpperText(report.id).toUtf8()));
    const auto back = json::decodeBytes<BugReport>(bytes);
    QVERIFY(back);
    // Comparing the bytes of a second encoding checks every encoded field at once, without needing
    // a comparison operator for the report.
    QCOMPARE(json::encodeBytes(*back), bytes);

    QJsonObject object = QJsonDocument::fromJson(bytes).object();
    QJsonObject error = object.value("error").toObject();
    // The flag is a required field: a report without it is refused instead of being read as false.
    error.remove("recoveredFromPreviousSession");
    object.insert("error", error);
    QVERIFY(!json::decode<BugReport>(object));
    // The flag is put back before the date is spoiled, so the second refusal can come only from
    // firstSeen being a number where a date text is expected.
    error.insert("recoveredFromPreviousSession", true);
    error.insert("firstSeen", 1766188800);
    object.insert("error", error);
    QVERIFY(!json::decode<BugReport>(object));

    QueueItem item;
    item.report = report;
    item.attempts = 2;
    item.nextAttemptAt = at(10);
    QueueState state;
    state.pending = {item};
    const QByteArray queue = json::encodeBytes(state);
    // QJsonObject writes its keys sorted, which makes this prefix stable. lastError would come
    // between attempts and nextAttemptAt, and is missing because it was not set.
    QVERIFY(queue.startsWith("{\"pending\":[{\"attempts\":2,\"nextAttemptAt\":\"2026-12-20T00:00:10Z\",\"report\":{"));
    QVERIFY(json::decodeBytes<QueueState>(queue));
    // An empty queue must be written as an empty list; an object without the list does not decode,
    // so it is not mistaken for an empty queue.
    QVERIFY(!json::decodeBytes<QueueState>("{}"));
    QVERIFY(json::decodeBytes<QueueState>("{\"pending\":[]}"));
}

void TestRunKitReports::alertText()
{
    BugReportModelFactory::setAppInfo({{"identifier", "dev.tolvar"}, {"name", "Tolvar"}, {"version", "1.0"}, {"build", "9"}});
    BugReport report = BugReportModelFactory::build(entry(QStringLiteral("line one\nline two\nline three"), 4), std::nullopt);
    const QString text = BugReportService::makeTelegramMessage(report);
    // Line breaks inside the error message become blanks, so each field keeps to one line: eight
    // lines, hence the seven breaks counted below.
    const QString expected = QStringLiteral("HalvikRunApp Crash Alert\nApp: Tolvar\nBundle: dev.tolvar\nVersion: 1.0 (9) "
                                            "[release]\nError: ParseError\nMessage: line one line two line three\nHash: ")
                             + report.error.hash + QStringLiteral("\nCount: 4");
    QCOMPARE(text, expected);
    QCOMPARE(text.count(QLatin1Char('\n')), 7);

    const BugReport crash = BugReportModelFactory::recoveredCrash(QStringLiteral("SIGSEGV"), QString(), std::nullopt);
    const QStringList lines = BugReportService::makeTelegramMessage(crash).split(QLatin1Char('\n'));
    // A recovered crash adds one line to the usual eight, at the end.
    QCOMPARE(lines.size(), 9);
    QCOMPARE(lines.last(), QStringLiteral("Recovered: true"));

    // The message cut at 220, the whole text at 3600.
    report.error.message = QString(220, QLatin1Char('m'));
    QVERIFY(BugReportService::makeTelegramMessage(report).contains(QStringLiteral("Message: ") + report.error.message + QLatin1Char('\n')));
    // One character over the limit: 217 characters are kept and the three dots bring the message
    // back to 220. The 220 characters tried before pass uncut.
    report.error.message = QString(221, QLatin1Char('m'));
    QVERIFY(BugReportService::makeTelegramMessage(report).contains(QStringLiteral("Message: ") + QString(217, QLatin1Char('m'))
                                                                   + QStringLiteral("...\n")));
    report.error.message = QStringLiteral("m");
    // The length of the text without its error type. Filling the type up with 3600 - base
    // characters then gives a text of exactly 3600, the longest that stays uncut.
    const qsizetype base = BugReportService::makeTelegramMessage(report).size() - report.error.type.size();
    report.error.type = QString(3600 - base, QLatin1Char('t'));
    QCOMPARE(BugReportService::makeTelegramMessage(report).size(), 3600);
    QVERIFY(!BugReportService::makeTelegramMessage(report).endsWith(QStringLiteral("...")));
    // At 3601 characters the text is cut, and the dots count towards the limit: the result is 3600
    // long, dots included.
    report.error.type += QLatin1Char('t');
    const QString cut = BugReportService::makeTelegramMessage(report);
    QCOMPARE(cut.size(), 3600);
    QVERIFY(cut.endsWith(QStringLiteral("...")));
}

// An empty expected text means that no address is built. The rows cover a base with a closing
// slash, which must not be doubled, plain http, which is accepted for the loopback host but not
// for example.com, and tokens with characters that would end the path or break the address.
void TestRunKitReports::alertAddress_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected");
    QTest::newRow("https") << "https://api.telegram.org" << "12:AB" << "https://api.telegram.org/bot12:AB/sendMessage";
    QTest::newRow("loopback http") << "http://127.0.0.1:8080/" << "T" << "http://127.0.0.1:8080/botT/sendMessage";
    QTest::newRow("plain http elsewhere") << "http://example.com" << "T" << "";
    QTest::newRow("token with a query") << "https://api.telegram.org" << "T?x=1" << "";
    QTest::newRow("token with a fragment") << "https://api.telegram.org" << "a#b" << "";
    QTest::newRow("token with a blank") << "https://api.telegram.org" << "a b" << "";
    QTest::newRow("no scheme") << "api.telegram.org" << "T" << "";
}

void TestRunKitReports::alertAddress()
{
    QFETCH(QString, base);
    QFETCH(QString, token);
    QFETCH(QString, expected);
    const std::optional<QUrl> url = BugReportService::telegramAddress(base, token);
    QCOMPARE(url ? url->toString() : QString(), expected);
}

void TestRunKitReports::noEndpointKeepsTheLast150()
{
    HalvikRunAppConfig config;
    config.bugReportingEnabled = true;
    auto forwarder = std::make_shared<CountingForwarder>();
    // The test keeps its own pointer to the forwarder, so it can read the reports after the
    // service has used it.
    config.bugReportForwarder = forwarder;
    BugReportService service(config, Clock::system(), queueIn(QStringLiteral("none")));
    // One capture more than the list holds: "error 0" falls out, and "error 1" to "error 150"
    // remain. The forwarder still gets all 151, as the cap applies to the recent list alone.
    for (int i = 0; i < 151; ++i)
        await(service.capture(entry(QStringLiteral("error %1").arg(i))));
    QCOMPARE(service.recent().size(), 150);
    QCOMPARE(service.recent().first().error.message, QStringLiteral("error 1"));
    QCOMPARE(service.recent().last().error.message, QStringLiteral("error 150"));
    QCOMPARE(forwarder->reports.size(), 151);
    QVERIFY(service.pending().isEmpty());
    // Without an endpoint nothing is queued, and the queue file is not even created.
    QVERIFY(!QFile::exists(*service.queueFilePath()));
    // The argument limits the listed reports to the latest two; the status still counts all 150.
    const BugReportRuntimeSnapshot snapshot = service.snapshot(2);
    QCOMPARE(snapshot.status.recentCount, 150);
    QCOMPARE(snapshot.recentReports.size(), 2);
    QCOMPARE(snapshot.recentReports.last().error.message, QStringLiteral("error 150"));

    // With reporting off, a capture returns without leaving a trace in the recent list, even
    // though a forwarder is set.
    config.bugReportingEnabled = false;
    BugReportService off(config, Clock::system(), queueIn(QStringLiteral("off")));
    await(off.capture(entry(QStringLiteral("x"))));
    QVERIFY(off.recent().isEmpty());
}

// An empty key and a missing key are separate rows because both must leave the header out, not
// send it empty.
void TestRunKitReports::envelopeAndHeaders_data()
{
    QTest::addColumn<QVariant>("key");
    QTest::newRow("with key") << QVariant(QStringLiteral("k-123"));
    QTest::newRow("empty key") << QVariant(QString());
    QTest::newRow("no key") << QVariant();
}

void TestRunKitReports::envelopeAndHeaders()
{
    QFETCH(QVariant, key);
    LoopbackHttpServer server;
    HalvikRunAppConfig config = endpointConfig(server);
    if (key.isValid())
        config.bugReportAPIKey = key.toString();
    // The envelope's sentAt and lastSuccessAt both come from this clock: at(100) is the 00:01:40
    // expected in the body.
    ManualClock clock(at(100));
    // The row's tag is part of the folder name, so no row opens the queue file of the row before.
    BugReportService service(config, clock, queueIn(QStringLiteral("envelope-") + QTest::currentDataTag()));
    await(service.capture(entry(QStringLiteral("boom"))));
    QCOMPARE(server.requests().size(), 1);
    const LoopbackHttpServer::Request request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/upload"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(request.headers.value("accept"), QByteArray("application/json"));
    if (key.isValid() && !key.toString().isEmpty())
        QCOMPARE(request.headers.value("x-halvik-api-key"), QByteArray("k-123"));
    else
        QVERIFY(!request.headers.contains("x-halvik-api-key"));
    // The keys are sorted, so report opens the body and schema and sentAt close it. The test can
    // check both ends without knowing the report's id.
    QVERIFY(request.body.startsWith("{\"report\":{"));
    QVERIFY(request.body.endsWith(",\"schema\":\"halvik.runapp.bugreport.v1\",\"sentAt\":\"2026-12-20T00:01:40Z\"}"));
    const QJsonObject report = QJsonDocument::fromJson(request.body).object().value("report").toObject();
    QCOMPARE(report.value("error").toObject().value("message").toString(), QStringLiteral("boom"));
    QVERIFY(service.pending().isEmpty());
    QCOMPARE(service.recent().size(), 1);
    QCOMPARE(service.snapshot(10).status.lastSuccessAt, at(100));
    QFile file(*service.queueFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // After a successful upload the file stays, rewritten with an empty list, so a later start
    // does not send the report again.
    QCOMPARE(file.readAll(), QByteArray("{\"pending\":[]}"));
}

void TestRunKitReports::failedUploadWritesTheQueueFile()
{
    LoopbackHttpServer server;
    server.setFallback(LoopbackHttpServer::answer(500, "oops"));
    ManualClock clock(at(0));
    BugReportService service(endpointConfig(server), clock, queueIn(QStringLiteral("fail")));
    await(service.capture(entry(QStringLiteral("boom"))));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(service.pending().size(), 1);
    const QueueItem item = service.pending().first();
    QCOMPARE(item.attempts, 1);
    QCOMPARE(item.lastError, QStringLiteral("HTTP 500: oops"));
    // The first failure sets the next try 5 seconds after the clock's time, and the timer is set
    // to the same span in milliseconds.
    QCOMPARE(item.nextAttemptAt, at(5));
    QCOMPARE(service.lastError(), QStringLiteral("HTTP 500: oops"));
    QCOMPARE(service.scheduledDrainMs(), 5000);
    QFile file(*service.queueFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The whole file is compared, so a new or renamed field in the queue format fails here. Files
    // written by an earlier run have to stay readable, so change the format with care.
    const QByteArray expected = "{\"pending\":[{\"attempts\":1,\"lastError\":\"HTTP 500: oops\",\"nextAttemptAt\":"
                                "\"2026-12-20T00:00:05Z\",\"report\":"
                                + json::encodeBytes(item.report) + "}]}";
    QCOMPARE(file.readAll(), expected);

    // A long body gives its first 300 characters.
    server.setFallback(LoopbackHttpServer::answer(503, QByteArray(1000, 'b')));
    // The clock still stands at 0 and the item is due at 5, so this shows that flushNow does not
    // wait for the due time. It returns false when an upload fails.
    QVERIFY(await(service.flushNow()) == false);
    QCOMPARE(service.lastError(), QStringLiteral("HTTP 503: ") + QString(300, QLatin1Char('b')));
    // A refused connection is a transport failure with a fixed text.
    HalvikRunAppConfig dead;
    dead.bugReportingEnabled = true;
    dead.bugReportEndpoint = QUrl(QStringLiteral("http://127.0.0.1:1/upload"));
    BugReportService refused(dead, clock, queueIn(QStringLiteral("refused")));
    await(refused.capture(entry(QStringLiteral("boom"))));
    QCOMPARE(refused.lastError(), QStringLiteral("Connection refused"));
}

void TestRunKitReports::backoffDoublesUpTo1800()
{
    // The position in the list is the number of attempts. From 1 on the delay is 5 doubled
    // attempts - 1 times: 9 attempts give 1280, and 10 would give 2560 but are held at 1800.
    const QList<qint64> expected = {5, 5, 10, 20, 40, 80, 160, 320, 640, 1280, 1800, 1800, 1800};
    for (qint64 attempts = 0; attempts < expected.size(); ++attempts)
        QCOMPARE(BugReportService::backoffSeconds(attempts), expected.at(attempts));
    QCOMPARE(BugReportService::backoffSeconds(-4), 5);
    // The largest possible count must reach the cap without overflowing on the way there.
    QCOMPARE(BugReportService::backoffSeconds(std::numeric_limits<qint64>::max()), 1800);

    LoopbackHttpServer server;
    server.setFallback(LoopbackHttpServer::answer(500, "no"));
    ManualClock clock(at(0));
    BugReportService service(endpointConfig(server), clock, queueIn(QStringLiteral("backoff")));
    await(service.capture(entry(QStringLiteral("boom"))));
    // The capture already made attempt 1, so the loop starts at 2 and ends at 11, which makes the
    // 11 requests counted below.
    for (qint64 attempts = 2; attempts <= 11; ++attempts) {
        // Moving the clock shows that the delay is counted from the latest failure: attempt 2
        // fails at second 1 and waits 10 seconds, so the next one is due at second 11.
        clock.advanceMs(1000);
        QVERIFY(!await(service.flushNow()));
        QCOMPARE(service.pending().first().attempts, attempts);
        QCOMPARE(service.pending().first().nextAttemptAt, clock.now().addSecs(expected.at(attempts)));
        QCOMPARE(service.scheduledDrainMs(), expected.at(attempts) * 1000);
    }
    QCOMPARE(server.requests().size(), 11);
}

// Covers a repeat that arrives while its earlier report is still waiting. The clock stands still,
// so nothing becomes due by itself and each request comes from a capture or a flush.
void TestRunKitReports::twinReplacesQueuedReport()
{
    LoopbackHttpServer server;
    server.setFallback(LoopbackHttpServer::answer(500, "no"));
    ManualClock clock(at(0));
    BugReportService service(endpointConfig(server), clock, queueIn(QStringLiteral("twins")));
    await(service.capture(entry(QStringLiteral("boom"), 1)));
    QVERIFY(!await(service.flushNow()));
    QCOMPARE(service.pending().first().attempts, 2);
    await(service.capture(entry(QStringLiteral("other"), 1)));
    // The twin is due at once, is tried first, and continues the series.
    await(service.capture(entry(QStringLiteral("boom"), 2)));
    // "boom" has failed twice and would wait 10 seconds. Its twin takes over the place in the
    // queue and the two attempts, and its own failed upload makes three, so a repeated error
    // cannot reset its backoff.
    QCOMPARE(service.pending().size(), 2);
    QCOMPARE(service.pending().first().report.error.count, 2);
    QCOMPARE(service.pending().first().attempts, 3);
    const QJsonObject last = QJsonDocument::fromJson(server.requests().last().body).object();
    QCOMPARE(last.value("report").toObject().value("error").toObject().value("count").toInt(), 2);
}

void TestRunKitReports::staleFirstSightingKeepsTheLaterTwin()
{
    // The first sighting waits for its chat alert while its repeats queue;
    // when the alert returns, the queue keeps the latest report.
    LoopbackHttpServer server;
    server.setFallback(LoopbackHttpServer::answer(500, "no"));
    // Holds the alert request open; uploads go to another path and get the 500 from the fallback,
    // which keeps their reports in the queue.
    server.route("POST", "/botT/sendMessage", {LoopbackHttpServer::hold()});
    HalvikRunAppConfig config = endpointConfig(server);
    config.telegramBotToken = QStringLiteral("T");
    config.telegramChatID = QStringLiteral("42");
    config.telegramAPIBaseURL = server.baseUrl();
    ManualClock clock(at(0));
    BugReportService service(config, clock, queueIn(QStringLiteral("stale-twin")));
    // Ties lastSeen to the count, because entry() would give every sighting the same lastSeen and
    // leave no later one.
    auto sighting = [](qint64 count) {
        ErrorEntry e = entry(QStringLiteral("boom"), count);
        e.lastSeen = at(double(count));
        return e;
    };
    // The task is kept but not awaited, since it cannot finish until the alert is answered.
    // QTRY_COMPARE runs the event loop until the server holds the request.
    auto first = service.capture(sighting(1));
    QTRY_COMPARE(server.heldCount(), 1);
    // Repeats send no alert, so these two captures finish while the first is still stuck.
    await(service.capture(sighting(2)));
    await(service.capture(sighting(3)));
    QCOMPARE(service.pending().size(), 1);
    QCOMPARE(service.pending().first().report.error.count, 3);
    server.release(LoopbackHttpServer::answer(200, "{}"));
    await(std::move(first));
    QCOMPARE(service.pending().size(), 1);
    // The first sighting reaches the queue last, with count 1 and lastSeen at(1). The order of
    // arrival must not decide, or the older report would overwrite the one with count 3.
    QCOMPARE(service.pending().first().report.error.count, 3);
    QCOMPARE(service.pending().first().report.error.lastSeen, at(3));
    // If the file cannot be opened the lambda gives empty bytes, which do not decode, so the check
    // below fails instead of a missing value being read.
    const auto onDisk = json::decodeBytes<QueueState>([&]() {
        QFile file(*service.queueFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    QVERIFY(onDisk);
    QCOMPARE(onDisk->pending.first().report.error.count, 3);
    // A new series (count 1, seen later) does replace the old one.
    ErrorEntry again = entry(QStringLiteral("boom"), 1);
    again.lastSeen = at(100);
    // Replaces the held route; otherwise the new first sighting would wait for its alert and the
    // await below would not return.
    server.route("POST", "/botT/sendMessage", {LoopbackHttpServer::answer(200, "{}")});
    await(service.capture(again));
    QCOMPARE(service.pending().first().report.error.count, 1);
    QCOMPARE(service.pending().first().report.error.lastSeen, at(100));
}

void TestRunKitReports::corruptQueueFileIsKeptAside()
{
    const QString folder = m_home->path(QStringLiteral("queues/corrupt-case"));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/bug_report_queue.v1.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Valid JSON with a text where a number belongs, so the queue does not decode although the
    // file parses.
    file.write("{\"pending\":[{\"attempts\":\"two\"}]}");
    file.close();
    LoopbackHttpServer server;
    server.setFallback(LoopbackHttpServer::answer(500, "no"));
    ManualClock clock(at(0));
    BugReportService service(endpointConfig(server), clock, std::optional<QString>(path));
    QVERIFY(service.pending().isEmpty());
    await(service.capture(entry(QStringLiteral("boom"))));
    // The capture has written a new queue to the same path by now, so the unreadable content must
    // have been put aside before that, unchanged, in a corrupt folder next to the file.
    const QStringList kept = QDir(folder + QStringLiteral("/corrupt")).entryList(QDir::Files);
    QCOMPARE(kept.size(), 1);
    QFile copy(folder + QStringLiteral("/corrupt/") + kept.first());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("{\"pending\":[{\"attempts\":\"two\"}]}"));
    QFile now(path);
    QVERIFY(now.open(QIODevice::ReadOnly));
    QCOMPARE(json::decodeBytes<QueueState>(now.readAll())->pending.size(), 1);
}

void TestRunKitReports::queueFileSurvivesARestart()
{
    LoopbackHttpServer server;
    server.setFallback(LoopbackHttpServer::answer(500, "no"));
    ManualClock clock(at(0));
    {
        BugReportService first(endpointConfig(server), clock, queueIn(QStringLiteral("restart")));
        await(first.capture(entry(QStringLiteral("one"))));
        await(first.capture(entry(QStringLiteral("two"))));
        QCOMPARE(first.pending().size(), 2);
    }
    server.setFallback(LoopbackHttpServer::answer(200));
    const int before = server.requests().size();
    BugReportService second(endpointConfig(server), clock, queueIn(QStringLiteral("restart")));
    QCOMPARE(second.pending().size(), 2);
    QCOMPARE(second.pending().first().attempts, 1);
    // Both items wait until second 5; a minute later both are due, so a single drain can send
    // them.
    clock.advanceMs(60000);
    second.start();
    // After a start the service waits 800 ms before it drains, even with items already due. This
    // timer runs in real time, as the manual clock is not moved again.
    QCOMPARE(second.scheduledDrainMs(), 800);
    QTRY_VERIFY_WITH_TIMEOUT(second.pending().isEmpty(), 5000);
    // One request for each stored item: none is lost and none is sent twice.
    QCOMPARE(server.requests().size(), before + 2);

    // Without an endpoint nothing is sent and the items stay in the file.
    HalvikRunAppConfig noEndpoint;
    noEndpoint.bugReportingEnabled = true;
    {
        BugReportService failing(endpointConfig(server), clock, queueIn(QStringLiteral("restart2")));
        // Set before the capture, so that this report fails and stays in the file for the service
        // without an endpoint.
        server.setFallback(LoopbackHttpServer::answer(500, "no"));
        await(failing.capture(entry(QStringLiteral("one"))));
    }
    BugReportService idle(noEndpoint, clock, queueIn(QStringLiteral("restart2")));
    idle.start();
    QCOMPARE(idle.pending().size(), 1);
    QVERIFY(!idle.scheduledDrainMs());
}

void TestRunKitReports::capturesDuringADrain()
{
    LoopbackHttpServer server;
    // A scripted answer is used up by the first request; later ones get the 200 from the fallback.
    server.script(LoopbackHttpServer::hold());
    server.setFallback(LoopbackHttpServer::answer(200));
    ManualClock clock(at(0));
    BugReportService service(endpointConfig(server), clock, queueIn(QStringLiteral("during")));
    // The task is dropped, not awaited, because the upload cannot finish before the release below.
    // A QCoro coroutine goes on running without its task object.
    service.capture(entry(QStringLiteral("first")));
    QTRY_COMPARE(server.heldCount(), 1);
    QVERIFY(service.isDraining());
    await(service.capture(entry(QStringLiteral("second"))));
    // The report being uploaded stays in the queue until its answer comes. The second capture just
    // queues its report and returns, so there is still one request and no second drain beside the
    // first.
    QCOMPARE(service.pending().size(), 2);
    QCOMPARE(server.requests().size(), 1);
    // The spy has to exist before the release, or it could miss the signal.
    QSignalSpy drained(&service, &BugReportService::drainFinished);
    server.release(LoopbackHttpServer::answer(200));
    QTRY_COMPARE(drained.size(), 1);
    QVERIFY(service.pending().isEmpty());
    // The running drain also picks up the report that arrived meanwhile: two requests but one
    // drainFinished.
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(service.recent().size(), 2);
    // Nothing left to schedule.
    QVERIFY(!service.scheduledDrainMs());
}

void TestRunKitReports::twinReplacedMidUpload_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("upload succeeds") << 200;
    QTest::newRow("upload fails") << 500;
}

void TestRunKitReports::twinReplacedMidUpload()
{
    QFETCH(int, status);
    LoopbackHttpServer server;
    server.script(LoopbackHttpServer::hold());
    server.setFallback(LoopbackHttpServer::answer(200));
    ManualClock clock(at(0));
    BugReportService service(endpointConfig(server), clock, queueIn(QStringLiteral("mid-%1").arg(status)));
    service.capture(entry(QStringLiteral("boom"), 1));
    QTRY_COMPARE(server.heldCount(), 1);
    // Replaces the queued report while its older version is on the wire. The answer released below
    // therefore belongs to a report that is no longer in the queue.
    await(service.capture(entry(QStringLiteral("boom"), 2)));
    QCOMPARE(service.pending().size(), 1);
    QSignalSpy drained(&service, &BugReportService::drainFinished);
    server.release(LoopbackHttpServer::answer(status, "no"));
    QTRY_COMPARE(drained.size(), 1);
    if (status == 200) {
        // The newer report was not lost: it went up right after.
        QCOMPARE(server.requests().size(), 2);
        const QJsonObject second = QJsonDocument::fromJson(server.requests().last().body).object();
        QCOMPARE(second.value("report").toObject().value("error").toObject().value("count").toInt(), 2);
        QVERIFY(service.pending().isEmpty());
    } else {
        // The failure is booked on the twin: one attempt and the error text. It then waits for its
        // backoff, since a second request in this drain would have got the fallback's 200 and
        // emptied the queue.
        QCOMPARE(service.pending().size(), 1);
        QCOMPARE(service.pending().first().report.error.count, 2);
        QCOMPARE(service.pending().first().attempts, 1);
        QCOMPARE(service.pending().first().lastError, QStringLiteral("HTTP 500: no"));
    }
}

// Uses a service without an endpoint, so every request the chat server sees is an alert. A report
// with count 1 is a first sighting; counts 2 and 3 stay silent.
void TestRunKitReports::alertOncePerFirstSighting()
{
    LoopbackHttpServer chat;
    HalvikRunAppConfig config;
    config.bugReportingEnabled = true;
    config.telegramBotToken = QStringLiteral("12:AB");
    config.telegramChatID = QStringLiteral("-100");
    config.telegramDisableNotification = true;
    config.telegramAPIBaseURL = chat.baseUrl();
    BugReportService service(config, Clock::system(), queueIn(QStringLiteral("alert")));
    await(service.capture(entry(QStringLiteral("boom"), 1)));
    await(service.capture(entry(QStringLiteral("boom"), 2)));
    await(service.capture(entry(QStringLiteral("boom"), 3)));
    QCOMPARE(chat.requests().size(), 1);
    const LoopbackHttpServer::Request request = chat.requests().first();
    QCOMPARE(request.path, QByteArray("/bot12:AB/sendMessage"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(body.value("chat_id").toString(), QStringLiteral("-100"));
    QCOMPARE(body.value("disable_notification").toBool(), true);
    QCOMPARE(body.value("text").toString(), BugReportService::makeTelegramMessage(service.recent().first()));
    // A recovered crash is alerted too. It makes the fourth report in the recent list, next to the
    // three sightings of "boom".
    await(service.captureRecoveredCrash(QStringLiteral("SIGABRT"), QString()));
    QCOMPARE(chat.requests().size(), 2);
    QVERIFY(QJsonDocument::fromJson(chat.requests().last().body).object().value("text").toString().endsWith(
        QStringLiteral("\nRecovered: true")));
    QCOMPARE(service.recent().size(), 4);

    // An error status changes nothing; an empty chat id sends nothing.
    chat.setFallback(LoopbackHttpServer::answer(500));
    await(service.capture(entry(QStringLiteral("new"), 1)));
    // The refused alert is tried once, and lastError stays unset because it tells of uploads, not
    // of alerts.
    QCOMPARE(chat.requests().size(), 3);
    QVERIFY(!service.lastError());
    config.telegramChatID = QString();
    BugReportService silent(config, Clock::system(), queueIn(QStringLiteral("alert2")));
    await(silent.capture(entry(QStringLiteral("boom"), 1)));
    QCOMPARE(chat.requests().size(), 3);
}

// No endpoint is set, so the recent list shows the reports as the service keeps them. The entries
// lie on both sides of the limit: 12001 characters lose one, 12000 stay whole.
void TestRunKitReports::stackTextIsCut()
{
    HalvikRunAppConfig config;
    config.bugReportingEnabled = true;
    BugReportService service(config, Clock::system(), queueIn(QStringLiteral("stack")));
    ErrorEntry e = entry(QStringLiteral("x"));
    e.stackTrace = QString(12001, QLatin1Char('f'));
    await(service.capture(e));
    // The hash is not computed again, so both entries share one. The recent list keeps both all
    // the same; it does not merge twins as the queue does.
    e.stackTrace = QString(12000, QLatin1Char('g'));
    await(service.capture(e));
    await(service.captureRecoveredCrash(QStringLiteral("SIGSEGV"), QString(13000, QLatin1Char('h'))));
    QCOMPARE(service.recent().at(0).error.stackTrace, QString(12000, QLatin1Char('f')));
    QCOMPARE(service.recent().at(1).error.stackTrace, QString(12000, QLatin1Char('g')));
    // A recovered crash keeps its full stack; the cut applies to captured entries.
    QCOMPARE(service.recent().at(2).error.stackTrace.size(), 13000);
}

void TestRunKitReports::kitUploadsCapturedErrorsAndReplayedCrashes()
{
    // The previous run left two records.
    const QString folder = *ErrorFileLogger::supportFolder();
    QDir().mkpath(folder);
    QFile crash(folder + QStringLiteral("/crash.log"));
    QVERIFY(crash.open(QIODevice::WriteOnly));
    // Each record is a header line, its stack lines and a closing line of three dashes.
    crash.write("[2026-12-20T00:00:00Z] NSException: std::runtime_error: boom\nframe a\nframe b\n---\n"
                "[2026-12-20T00:00:01Z] SIGABRT: Abort trap\nframe c\n---\n");
    crash.close();
    LoopbackHttpServer server;
    LoopbackHttpServer chat;
    HalvikRunAppConfig config = endpointConfig(server);
    config.telegramBotToken = QStringLiteral("T");
    config.telegramChatID = QStringLiteral("C");
    config.telegramAPIBaseURL = chat.baseUrl();
    HalvikRunApp &kit = HalvikRunApp::configure(nullptr, config);
    QVERIFY(kit.bugReporter());
    QTRY_VERIFY_WITH_TIMEOUT(kit.startTasksDone().isFinished(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2, 5000);
    // The file is gone after the replay, so the next start does not report the same crashes again.
    QVERIFY(!QFile::exists(folder + QStringLiteral("/crash.log")));
    QStringList hashes;
    for (const auto &request : server.requests()) {
        const QJsonObject error = QJsonDocument::fromJson(request.body).object().value("report").toObject().value("error").toObject();
        QCOMPARE(error.value("recoveredFromPreviousSession").toBool(), true);
        hashes.append(error.value("hash").toString());
    }
    // The uploads follow the order of the file. The equal hashes show that the replay splits a
    // record into header and stack without the closing dashes or a last line break, as either
    // would change the hash.
    QCOMPARE(hashes.at(0), BugReportModelFactory::recoveredCrash(
                               QStringLiteral("[2026-12-20T00:00:00Z] NSException: std::runtime_error: boom"),
                               QStringLiteral("frame a\nframe b"), std::nullopt)
                               .error.hash);
    QCOMPARE(hashes.at(1), BugReportModelFactory::recoveredCrash(QStringLiteral("[2026-12-20T00:00:01Z] SIGABRT: Abort trap"),
                                                                 QStringLiteral("frame c"), std::nullopt)
                               .error.hash);
    // One alert for each replayed crash; the third one, awaited below, belongs to "disk full".
    QCOMPARE(chat.requests().size(), 2);

    // Two equal errors in a row: the first has count 1 and waits for its alert, the second is a
    // repeat with count 2 and does not.
    kit.report(CaughtError::fromMessage(QStringLiteral("IOError"), QStringLiteral("disk full")));
    kit.report(CaughtError::fromMessage(QStringLiteral("IOError"), QStringLiteral("disk full")));
    // One alert for the first sighting only.
    QTRY_COMPARE(chat.requests().size(), 3);
    // At least three, not exactly: two crashes and the repeat, plus the count-1 report if it
    // reaches the queue after the repeat has left it.
    QTRY_VERIFY_WITH_TIMEOUT(server.requests().size() >= 3 && kit.bugReporter()->pending().isEmpty(), 5000);
    // The count-1 report waits for its alert while the repeat goes ahead;
    // it is sent only when the repeat has left the queue already, never in
    // the repeat's place.
    QList<qint64> counts;
    for (const BugReport &report : kit.bugReporter()->recent()) {
        if (report.error.message == QLatin1String("disk full"))
            counts.append(report.error.count);
    }
    QVERIFY(counts.contains(2));
    // Holds for either outcome: three on both sides when the count-1 report gave way to the
    // repeat, four when both were uploaded.
    QCOMPARE(kit.bugReporter()->recent().size(), server.requests().size());
}

// Creates the application object that the event loops in await and QTRY_COMPARE need. The moc file
// is included at the end because the class with Q_OBJECT is defined in this source file and not in
// a header.
QTEST_MAIN(TestRunKitReports)
#include "TestRunKitReports.moc"
