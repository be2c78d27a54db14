/*
 * Drives a TolvarStore through the life of a find: capture from the clipboard, enrichment by an
 * agent, merging of duplicates, user actions, the reminder and start-up. Tests that need a store
 * get it from makeStore(), which wires in a manual clock and recording doubles for clipboard, URL
 * opener and notifications, while FakeTool stands in for the agent and PageServer for the web.
 * Work the store starts itself is waited for with waitIdle(), whereas coroutines called directly
 * go through await(). Results are read back from the cached list, the database, the status line,
 * the log since a mark, and the prompts and requests recorded. Agent answers and pages have to be
 * set up before the action that uses them.
 */
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include "FakeTool.h"
#include "Models/Uuids.h"
#include "ProbeRunner.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Finds/Embedder.h"
#include "Services/Finds/FindStore.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;

namespace {

// Serves one canned HTTP answer on the loopback interface and keeps every
// request it was sent. An empty answer closes the connection unanswered.
class PageServer
{
public:
    // No port is passed to listen(), so the system picks a free one and url() has to ask for it.
    // Without a listening socket no test using this class means anything, hence the hard stop.
    PageServer()
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("cannot listen on the loopback interface");
        // m_server is the context object, so the connection ends with it and the captured this is
        // not used afterwards. The loop ends when nextPendingConnection() returns null.
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this]() {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    // Assembles the complete response up front, so serve() can write it in one go. Content-Length
    // counts bytes, not characters: the body "<p>Seite</p>" gives 12. The body goes out untouched,
    // which lets a test send bytes that are no valid UTF-8. "Connection: close" matches serve(),
    // which hangs up after one answer.
    void setAnswer(const QByteArray &status, const QByteArray &body)
    {
        m_answer = "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    // The empty answer is the marker that serve() checks before writing. The request is still
    // recorded, so a test can tell a dropped connection from one that was never made.
    void setNoAnswer() { m_answer.clear(); }
    // The path must begin with a slash, as it directly follows the port.
    QUrl url(const QString &path = QStringLiteral("/page")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    // Entries hold the raw request up to and including the blank line, so tests can check the
    // request line as well as single headers.
    const QList<QByteArray> &requests() const { return m_requests; }

private:
    // Handles one request per connection: collects it, records it, answers if there is an answer,
    // then closes.
    void serve(QTcpSocket *socket)
    {
        // A pending connection is a child of its server and would otherwise live until the server
        // goes. deleteLater() is used because the signal comes from the socket itself.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
            // TCP may deliver the head in pieces, so the bytes are gathered until the blank line
            // that ends it. The buffer belongs to the server, not to the socket, so requests have
            // to arrive one after another.
            m_buffer += socket->readAll();
            if (!m_buffer.contains("\r\n\r\n"))
                return;
            // exchange() takes the request out and leaves the buffer empty in one step, ready for
            // the next connection.
            m_requests.append(std::exchange(m_buffer, {}));
            if (!m_answer.isEmpty())
                socket->write(m_answer);
            // Data still waiting to be written is sent before the socket closes, so the answer is
            // not cut off.
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QByteArray m_answer;
    QByteArray m_buffer;
    QList<QByteArray> m_requests;
};

// Keeps what was asked and posted; refuses when not authorised.
class CountingNotifications final : public NotificationBackend
{
public:
    // Counts the call whatever the outcome, which lets a test show that permission was not even
    // asked for.
    QCoro::Task<bool> requestAuthorization() override
    {
        ++requests;
        co_return authorized;
    }
    bool isAuthorized() const override { return authorized; }
    QCoro::Task<> post(LocalNotification notification) override
    {
        // Thrown inside a coroutine, the exception is kept in the task and rethrown to whoever
        // awaits it. Nothing is added to posted in that case.
        if (!authorized)
            throw NotAuthorized();
        posted.append(std::move(notification));
        co_return;
    }

    bool authorized = true;
    int requests = 0;
    QList<LocalNotification> posted;
};

// The zero point of all dates here: ManualClock starts at it, and capture and review dates are
// offsets from it. Fixing it makes limits exact to the second.
const QDateTime kNow(QDate(2025, 3, 14), QTime(9, 30), Qt::UTC);

// Builds a find from its age rather than its date: 86400 seconds ago gives 13 March 2025, 09:30
// UTC. The id is random, so a test has to keep the returned find if it wants to recognise it
// later. Summary, review date and embedding are left as a new Find has them.
Find makeFind(const QString &raw, qint64 secondsAgo, Find::Status status = Find::Status::New,
              std::optional<QString> title = std::nullopt)
{
    Find find;
    find.id = QUuid::createUuid();
    find.capturedAt = kNow.addSecs(-secondsAgo);
    find.source = QStringLiteral("clipboard");
    find.rawValue = raw;
    // The kind follows from the text by the same function for all test finds, so a test chooses a
    // kind by choosing the raw value.
    find.kind = Find::detectKind(raw);
    find.status = status;
    find.title = std::move(title);
    return find;
}

// Keeps the order of the list, so comparing the result checks sorting as well as content.
QStringList rawValues(const QList<Find> &finds)
{
    QStringList values;
    for (const Find &find : finds)
        values.append(find.rawValue);
    return values;
}

// Lets an ordinary test slot call a coroutine and use its result, with a limit of 60 seconds. It
// works for tasks without a result too, since a function returning void may return a void
// expression.
template<typename T>
T await(QCoro::Task<T> task)
{
    return Async::runToCompletion(std::move(task), std::chrono::seconds(60));
}

} // namespace

// Qt Test calls the private slots as tests in the order they are declared and runs a test once for
// each row of its _data slot. init() runs before each of these rows, so rows do not share a
// database or a double. The private section holds plain helpers, which must stay outside the slots
// or they would be run as tests.
class TestStoreFinds : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void emptyClipboardKeepsNothing_data();
    void emptyClipboardKeepsNothing();
    void newFindIsStoredThenEnriched();
    void knownFindIsRaisedAgain_data();
    void knownFindIsRaisedAgain();
    void answersAreMerged_data();
    void answersAreMerged();
    void withoutProviderNothingIsAsked();
    void onlyWebLinksAreFetched();
    void pageText_data();
    void pageText();
    void pageTextOfUnreachableServer();
    void strippedHTML_data();
    void strippedHTML();
    void parseEnrichment_data();
    void parseEnrichment();
    void promptMatchesFixture();
    void shortLabel_data();
    void shortLabel();
    void dedupe_data();
    void dedupe();
    void reloadRemovesDuplicatesFromDatabase();
    void dueAndActiveFinds_data();
    void dueAndActiveFinds();
    void copyAndOpen();
    void linksReadTolerantly_data();
    void linksReadTolerantly();
    void snoozeDoneAndDelete_data();
    void snoozeDoneAndDelete();
    void reanalyzeKeepsUserStatus();
    void lateAnswerLeavesUserActions_data();
    void lateAnswerLeavesUserActions();
    void reminderTexts();
    void startUpLoadsFindsAndReminds();
    void probeVerbs();

private:
    std::unique_ptr<TolvarStore> makeStore();
    void seed(TolvarStore &store, const QList<Find> &finds) const;
    // QTRY keeps the event loop turning while it polls, which the store's asynchronous work needs
    // in order to finish.
    static void waitIdle(TolvarStore &store) { QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 60000); }
    // Flushing first makes the file size cover what has been logged so far. Lines from earlier
    // tests then lie before the mark and cannot satisfy a later check.
    static qint64 logMark()
    {
        TolvarLogger::flush();
        return QFileInfo(TolvarLogger::filePath()).size();
    }
    // Takes the mark as a byte offset and reads from there to the end. It flushes again, as lines
    // logged since the mark may still be buffered. If the file cannot be opened or positioned, the
    // result is empty.
    static QString logSince(qint64 mark)
    {
        TolvarLogger::flush();
        QFile log(TolvarLogger::filePath());
        if (!log.open(QIODevice::ReadOnly) || !log.seek(mark))
            return {};
        return QString::fromUtf8(log.readAll());
    }
    // The prompt of the agent's run `call`.
    QString promptOf(int call) const { return m_kimi->argv(call).value(1); }
    // m_case changes in init() only, so repeated calls within one test name the same file.
    // startUpLoadsFindsAndReminds() relies on this to open one database three times in turn.
    QString databasePath() const { return m_home->path(QStringLiteral("finds-%1.db").arg(m_case)); }

    // Declared before m_kimi, which is built from it. Members are destroyed in reverse order, so
    // the home outlives the tool.
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<FakeTool> m_kimi;
    // The store's environment gets these same objects. Keeping a handle here lets a test move the
    // clock, fill the clipboard or withdraw permission while the store is running, and read
    // afterwards what was recorded.
    std::shared_ptr<ManualClock> m_clock;
    std::shared_ptr<RecordingClipboard> m_clipboard;
    std::shared_ptr<RecordingUrlOpener> m_opener;
    std::shared_ptr<CountingNotifications> m_notifications;
    int m_case = 0;
};

// One home serves the whole run; what must not carry over from test to test is replaced in init()
// instead.
void TestStoreFinds::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

void TestStoreFinds::init()
{
    // Comes first, so that databasePath() names a new file for this test or data row, such as
    // finds-3.db on the third run.
    ++m_case;
    // Rewritten every time: one test removes it.
    m_kimi = std::make_unique<FakeTool>(*m_home, QStringLiteral("kimi"), QByteArrayLiteral("FAKE_KIMI_DIR"));
    // New doubles start with empty recordings and a clock at kNow, so counts such as posted.size()
    // can be compared with absolute numbers.
    m_clock = std::make_shared<ManualClock>(kNow);
    m_clipboard = std::make_shared<RecordingClipboard>();
    m_opener = std::make_shared<RecordingUrlOpener>();
    m_notifications = std::make_shared<CountingNotifications>();
    // Saved before the test body runs, and so before makeStore() starts the store whose provider
    // is under test. The provider has the same name as the fake tool.
    TolvarConfig config;
    config.aiProvider = QStringLiteral("kimi");
    config.kimiModelDeep = QStringLiteral("k3");
    config.save();
}

// Returns a store whose start-up work is over, so that its status lines, signals and notifications
// do not mix with those a test records later. Any change to the tool or the database that start-up
// should see must be made before this call. A timeout ends in qFatal() because QVERIFY returns
// without a value and does not compile in a function that has a result.
std::unique_ptr<TolvarStore> TestStoreFinds::makeStore()
{
    StoreEnvironment env = StoreEnvironment::headless(m_clock);
    env.findsDatabase = databasePath();
    env.clipboard = m_clipboard;
    env.urlOpener = m_opener;
    env.notifications = m_notifications;
    // Headless stores do not run the start-up steps by themselves, so they are asked for here.
    env.startUpTask = true;
    auto store = std::make_unique<TolvarStore>(env);
    // The start-up task: provider, finds, reminder.
    if (!QTest::qWaitFor([&store]() { return store->isIdle(); }, 60000))
        qFatal("the start-up task did not finish");
    return store;
}

// Writes straight to the database, past captureFromClipboard(), so that finds can have any age and
// status and no agent is started.
void TestStoreFinds::seed(TolvarStore &store, const QList<Find> &finds) const
{
    for (const Find &find : finds)
        await(store.findStore().insert(find));
    // Needed because the inserts above do not touch the cached list. Loading also merges
    // duplicates, so finds with the same trimmed text do not all survive seeding.
    await(store.loadFinds());
}

// -- capture ------------------------------------------------------------------------

void TestStoreFinds::emptyClipboardKeepsNothing_data()
{
    // Tells a clipboard without any text from one holding an empty text; the test turns false into
    // nullopt.
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<QString>("text");
    QTest::newRow("no text") << false << QString();
    QTest::newRow("empty") << true << QString();
    QTest::newRow("white space and line breaks") << true << QStringLiteral(" \t\n\r\n ");
}

void TestStoreFinds::emptyClipboardKeepsNothing()
{
    QFETCH(bool, hasText);
    QFETCH(QString, text);
    auto store = makeStore();
    m_clipboard->setUserText(hasText ? std::optional<QString>(text) : std::nullopt);
    store->captureFromClipboard();
    // Checked without waiting: an empty capture has to be settled within the call and leave no
    // task behind.
    QVERIFY(store->isIdle());
    QCOMPARE(store->statusMessage(), QStringLiteral("📋 Clipboard leer — nichts zu merken"));
    QCOMPARE(await(store->findStore().count()), 0);
    QCOMPARE(m_kimi->calls(), 0);
}

void TestStoreFinds::newFindIsStoredThenEnriched()
{
    PageServer server;
    // The title in the head and the script are bait that must not reach the prompt, and the
    // encoded ampersand shows that entities are decoded.
    server.setAnswer("200 OK",
                     "<html><head><title>Kopf</title></head><body><script>var x = 1;</script>"
                     "<p>Ein Werkzeug &amp; mehr</p></body></html>");
    const QByteArray answer = R"({"title":"Werkzeug","summary":"Ein Tool.","what_for":"Für Alpha.",)"
                              R"("related":[{"project":"Alpha","why":"passt"}]})";
    m_kimi->answer(0, answer);
    auto store = makeStore();
    // Attached after start-up has finished, so it holds only the lines of this capture.
    StatusRecorder status(*store);
    // A copy of the list is taken at each signal. By the time waitIdle() returns, the bare find
    // has been replaced by the enriched one and could no longer be seen.
    QList<QList<Find>> snapshots;
    connect(store.get(), &TolvarStore::cachedFindsChanged, this,
            [&]() { snapshots.append(store->cachedFinds()); });

    const qint64 mark = logMark();
    // The blanks and the line feed around the address must be gone in the stored raw value, which
    // is compared with the plain address below.
    m_clipboard->setUserText(QStringLiteral("  ") + server.url().toString() + QStringLiteral(" \n"));
    store->captureFromClipboard();
    waitIdle(*store);

    QCOMPARE(status.lines(), (QStringList{QStringLiteral("📌 Gemerkt — analysiere…"), QStringLiteral("✨ Werkzeug")}));
    // First stored bare, then enriched.
    QCOMPARE(snapshots.size(), 2);
    // value(0) yields a default Find if the list is empty, so a missing find fails the comparisons
    // instead of ending the program.
    const Find first = snapshots.first().value(0);
    QCOMPARE(first.rawValue, server.url().toString());
    QCOMPARE(first.source, QStringLiteral("clipboard"));
    QCOMPARE(first.kind, Find::Kind::Url);
    QCOMPARE(first.status, Find::Status::New);
    QCOMPARE(first.capturedAt, kNow);
    QVERIFY(!first.title && !first.embedding && !first.reviewAt);

    QCOMPARE(store->cachedFinds().size(), 1);
    const Find find = store->cachedFinds().first();
    // The same id shows that enrichment changed the stored find rather than adding a second one.
    QCOMPARE(find.id, first.id);
    QCOMPARE(find.title, std::optional<QString>(QStringLiteral("Werkzeug")));
    QCOMPARE(find.summary, std::optional<QString>(QStringLiteral("Ein Tool.")));
    QCOMPARE(find.whatFor, std::optional<QString>(QStringLiteral("Für Alpha.")));
    QCOMPARE(find.related, (QList<Find::Related>{{QStringLiteral("Alpha"), QStringLiteral("passt")}}));
    QCOMPARE(find.status, Find::Status::Reviewed);
    // The embedded text is title, summary and purpose joined by ". ". The summary ends in a full
    // stop of its own, hence the two in "Ein Tool..".
    QCOMPARE(find.embedding, Embedder::embed(QStringLiteral("Werkzeug. Ein Tool.. Für Alpha.")));

    // The page went to the agent as plain text, without head and script.
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(server.requests().first().contains("\r\nUser-Agent: Mozilla/5.0 (compatible; Strobian)\r\n"));
    const QString prompt = promptOf(1);
    QVERIFY2(prompt.contains(QStringLiteral("(gekürzt, evtl. HTML-Reste):\nEin Werkzeug & mehr\n\n")),
             qPrintable(prompt));
    QVERIFY(!prompt.contains(QStringLiteral("Kopf")) && !prompt.contains(QStringLiteral("var x")));
    // No projects were set up, so the prompt has to carry this placeholder instead of an empty
    // section.
    QVERIFY(prompt.contains(QStringLiteral("(keine bewerteten Projekte vorhanden)")));
    QVERIFY(logSince(mark).contains(QStringLiteral("INFO ✨ enriched: find ") + find.id.toString(QUuid::WithoutBraces)
                                    + QStringLiteral(" \"Werkzeug\" — 1 related project(s)\n")));
    // The log names a find by id and title only; the captured address must not show up there.
    QVERIFY(!logSince(mark).contains(server.url().toString()));

    // Letter case makes another find.
    m_kimi->answer(0, "{}");
    // Turns "/page" into "/PAGE" and the scheme into "HTTP". Finds are matched by their exact
    // text, so this counts as new even though scheme and host ignore case.
    m_clipboard->setUserText(server.url().toString().toUpper());
    store->captureFromClipboard();
    waitIdle(*store);
    QCOMPARE(store->cachedFinds().size(), 2);
}

// A finished find that is captured again returns to the list as reviewed, while an open one keeps
// its status.
void TestStoreFinds::knownFindIsRaisedAgain_data()
{
    QTest::addColumn<Find::Status>("before");
    QTest::addColumn<Find::Status>("after");
    QTest::newRow("new stays new") << Find::Status::New << Find::Status::New;
    QTest::newRow("reviewed stays") << Find::Status::Reviewed << Find::Status::Reviewed;
    QTest::newRow("used is open again") << Find::Status::Used << Find::Status::Reviewed;
    QTest::newRow("archived is open again") << Find::Status::Archived << Find::Status::Reviewed;
}

void TestStoreFinds::knownFindIsRaisedAgain()
{
    QFETCH(Find::Status, before);
    QFETCH(Find::Status, after);
    auto store = makeStore();
    Find known = makeFind(QStringLiteral("https://example.org/tool"), 86400, before, QStringLiteral("Tool"));
    // Set in the future so that the test can see it being cleared: capturing a find again ends its
    // snooze.
    known.reviewAt = kNow.addDays(3);
    known.summary = QStringLiteral("kept");
    seed(*store, {known});

    // Differs from the stored text only in surrounding white space, which must not make it another
    // find.
    m_clipboard->setUserText(QStringLiteral("\n https://example.org/tool\t"));
    store->captureFromClipboard();
    waitIdle(*store);

    QCOMPARE(store->statusMessage(), QStringLiteral("📌 Schon gemerkt — wieder hochgeholt: Tool"));
    QCOMPARE(store->cachedFinds().size(), 1);
    Find expected = known;
    expected.status = after;
    expected.reviewAt.reset();
    // Compares the whole find: apart from status and review date nothing may change, so id,
    // capture date and summary stay as they were.
    QCOMPARE(store->cachedFinds().first(), expected);
    // A find that is already known is not sent to the agent a second time.
    QCOMPARE(m_kimi->calls(), 0);
}

// -- enrichment ---------------------------------------------------------------------

void TestStoreFinds::answersAreMerged_data()
{
    // Each row starts from a find with title "Alt", summary "Altes" and one related project.
    // Values equal to these in the columns mean that the answer left them alone.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("exitStatus");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("related");
    QTest::addColumn<Find::Status>("status");
    QTest::addColumn<QString>("logLine"); // the error line; empty when the answer was read

    // An answer that was read moves the find to reviewed; a failure leaves it new.
    const auto fresh = Find::Status::New;
    const auto reviewed = Find::Status::Reviewed;
    // clang-format off
    QTest::newRow("full answer")        << QByteArray(R"({"title":"Neu","summary":"S","what_for":"W","related":[{"project":"A","why":"x"},{"project":"B","why":"y"}]})")
                                        << QByteArray("0") << "Neu" << "S" << 2 << reviewed << "";
    // Keys missing from the answer keep what the find had: title "Alt" and its one project stay.
    QTest::newRow("only summary")       << QByteArray(R"({"summary":"Nur das"})")
                                        << QByteArray("0") << "Alt" << "Nur das" << 1 << reviewed << "";
    // An empty list is a statement and takes the count from 1 to 0, whereas null counts as no
    // statement and keeps the title.
    QTest::newRow("related emptied")    << QByteArray(R"({"related":[],"title":null})")
                                        << QByteArray("0") << "Alt" << "Altes" << 0 << reviewed << "";
    QTest::newRow("fenced with prose")  << QByteArray("Klar!\n```json\n{\"title\":\"Zaun\"}\n```\nViel Spaß")
                                        << QByteArray("0") << "Zaun" << "Altes" << 1 << reviewed << "";
    // One malformed entry rejects the answer as a whole: not even its valid title "X" is taken
    // over.
    QTest::newRow("related without why")<< QByteArray(R"({"title":"X","related":[{"project":"A"}]})")
                                        << QByteArray("0") << "Alt" << "Altes" << 1 << fresh << "ERROR enrich: unparseable response for find $ID \"Alt\"\n";
    QTest::newRow("no json")            << QByteArray("Keine Ahnung.")
                                        << QByteArray("0") << "Alt" << "Altes" << 1 << fresh << "ERROR enrich: unparseable response for find $ID \"Alt\"\n";
    // With exit status 3 the output "kaputt" is ignored, and the error line carries the text from
    // stderr.
    QTest::newRow("agent fails")        << QByteArray("kaputt")
                                        << QByteArray("3") << "Alt" << "Altes" << 1 << fresh << "ERROR enrich failed for find $ID \"Alt\": kimi execution failed: boom\n";
    // clang-format on
}

void TestStoreFinds::answersAreMerged()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, exitStatus);
    QFETCH(QString, title);
    QFETCH(QString, summary);
    QFETCH(int, related);
    QFETCH(Find::Status, status);
    QFETCH(QString, logLine);
    auto store = makeStore();
    m_kimi->answer(0, answer, exitStatus, exitStatus == "0" ? QByteArray() : QByteArray("boom"));

    Find find = makeFind(QStringLiteral("notiz zum merken"), 60, Find::Status::New, QStringLiteral("Alt"));
    find.summary = QStringLiteral("Altes");
    // An entry from before the merge makes "kept" (1), "emptied" (0) and "replaced" (2)
    // distinguishable by count alone.
    find.related = {{QStringLiteral("Alpha"), QStringLiteral("früher")}};
    const qint64 mark = logMark();
    // Called directly, enrich() returns the merged find and does not store it; the checks
    // therefore read the result, not the list.
    const Find result = await(store->enrich(find));

    QCOMPARE(result.title, std::optional<QString>(title));
    QCOMPARE(result.summary, std::optional<QString>(summary));
    QCOMPARE(result.related.size(), related);
    QCOMPARE(result.status, status);
    // The find is named by its id and title, never by what was captured.
    logLine.replace(QStringLiteral("$ID"), find.id.toString(QUuid::WithoutBraces));
    QVERIFY2(logSince(mark).contains(logLine), qPrintable(logSince(mark)));
    // Nothing is stored here, so nothing is logged as enriched.
    QVERIFY2(!logSince(mark).contains(QStringLiteral("enriched")), qPrintable(logSince(mark)));
    QVERIFY(!logSince(mark).contains(find.rawValue));
    // The embedding is of what the find says after the merge.
    QStringList parts{*result.title, *result.summary};
    // Title and summary can be dereferenced above without a check: the find starts with both, and
    // no row removes them. The purpose is set by the full answer only, giving "Neu. S. W" there.
    if (result.whatFor)
        parts.append(*result.whatFor);
    // Holds for the failing rows too: they get an embedding of the old texts, "Alt. Altes".
    QVERIFY(result.embedding);
    QCOMPARE(result.embedding, Embedder::embed(parts.join(QStringLiteral(". "))));
    // A text find is its own content.
    QVERIFY(promptOf(1).contains(
        QStringLiteral("gemerkt:\nnotiz zum merken\n\nInhalt der Seite (gekürzt, evtl. HTML-Reste):\nnotiz zum merken\n\n")));
}

void TestStoreFinds::withoutProviderNothingIsAsked()
{
    // Has to happen before makeStore(), because the store picks its provider during start-up.
    // init() puts the tool back for the next test.
    QFile::remove(m_kimi->path());
    auto store = makeStore();
    QVERIFY(!store->aiProvider());
    StatusRecorder status(*store);
    m_clipboard->setUserText(QStringLiteral("https://example.org/ohne"));
    store->captureFromClipboard();
    waitIdle(*store);
    QCOMPARE(status.lines().first(), QStringLiteral("📌 Gemerkt — analysiere…"));
    // With no title to show, the closing line falls back to the raw value.
    QCOMPARE(status.lines().last(), QStringLiteral("✨ https://example.org/ohne"));
    const Find find = store->cachedFinds().value(0);
    // The capture itself is kept; without an agent the find is stored bare and stays new.
    QCOMPARE(find.status, Find::Status::New);
    QVERIFY(!find.title);
    QVERIFY(!find.embedding);
}

void TestStoreFinds::onlyWebLinksAreFetched()
{
    PageServer server;
    server.setAnswer("200 OK", "<p>Seite</p>");
    m_kimi->answer(0, "{}");
    auto store = makeStore();

    // A repository address without a scheme is no link to fetch: its text
    // is the content.
    const Find bare = makeFind(QStringLiteral("github.com/octo/repo"), 60);
    // Shows that the kind does not decide about fetching: this text and the link further down are
    // both GithubRepo, yet only the one with a web scheme is requested.
    QCOMPARE(bare.kind, Find::Kind::GithubRepo);
    await(store->enrich(bare));
    QVERIFY(promptOf(1).contains(QStringLiteral("HTML-Reste):\ngithub.com/octo/repo\n\n")));

    // Other schemes are never requested.
    QCOMPARE(await(TolvarStore::fetchPageText(QUrl(QStringLiteral("file:///etc/hostname")))), QString());
    // Points at the running page server with nothing but the scheme changed, so a request made in
    // spite of it would be recorded and break the empty check below.
    QUrl ftp = server.url();
    ftp.setScheme(QStringLiteral("ftp"));
    QCOMPARE(await(TolvarStore::fetchPageText(ftp)), QString());
    QVERIFY(server.requests().isEmpty());

    // A github link with its scheme is fetched.
    Find linked = makeFind(server.url().toString() + QStringLiteral("?github.com/octo"), 60);
    // The query contains "github.com/octo", which makes the kind GithubRepo while the request
    // still goes to the loopback server.
    QCOMPARE(linked.kind, Find::Kind::GithubRepo);
    await(store->enrich(linked));
    QCOMPARE(server.requests().size(), 1);
    // Prompts are counted over the whole test, so this second enrichment is run 2.
    QVERIFY(promptOf(2).contains(QStringLiteral("HTML-Reste):\nSeite\n\n")));
}

void TestStoreFinds::pageText_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    // Tags act as word breaks and the double blank shrinks to one, so heading and paragraph come
    // out as a single line.
    QTest::newRow("ok") << QByteArray("200 OK") << QByteArray("<h1>Grüße</h1><p>aus  Köln</p>")
                        << QStringLiteral("Grüße aus Köln");
    // The HTTP status is not a reason to drop the text: what a 404 page says is used like any
    // other.
    QTest::newRow("error page still counts") << QByteArray("404 Not Found") << QByteArray("<p>Nicht da</p>")
                                             << QStringLiteral("Nicht da");
    // A lone 0xE9 followed by "<" is no valid UTF-8 sequence. The text is then given up as a
    // whole, not repaired with replacement characters.
    QTest::newRow("no UTF-8") << QByteArray("200 OK") << QByteArray("<p>caf\xe9</p>") << QString();
    // 9000 characters go in and 8000 come out. enrichmentPrompt() shortens once more, to 7000.
    QTest::newRow("cut to 8000") << QByteArray("200 OK") << QByteArray(9000, 'a') << QString(8000, QLatin1Char('a'));
}

void TestStoreFinds::pageText()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    PageServer server;
    server.setAnswer(status, body);
    QCOMPARE(await(TolvarStore::fetchPageText(server.url())), text);
    // One fetch makes exactly one request.
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(server.requests().first().startsWith("GET /page HTTP/1.1\r\n"));
}

void TestStoreFinds::pageTextOfUnreachableServer()
{
    // Closed without an answer.
    PageServer server;
    // The server reads the request and hangs up without a word, which must end in an empty text
    // and not in an exception.
    server.setNoAnswer();
    QCOMPARE(await(TolvarStore::fetchPageText(server.url())), QString());
    // Qt tries a dropped connection once more.
    QVERIFY(!server.requests().isEmpty());

    // Nobody listening.
    QUrl refused;
    {
        // Listening for a moment finds a free port. The server is destroyed at the end of this
        // block, so the address then belongs to nobody and the connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        refused = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
    }
    QCOMPARE(await(TolvarStore::fetchPageText(refused)), QString());
}

// -- pure helpers ---------------------------------------------------------------------

void TestStoreFinds::strippedHTML_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("page")            << "<html><head><title>T</title></head><body><p>A&amp;B</p><script>x()</script></body></html>" << "A&B";
    // Tag names match in any letter case, opening and closing tag may differ in it, and the
    // content may span lines. The removed block leaves a blank, so the words do not run together.
    QTest::newRow("upper case, lines") << "vor<SCRIPT type=\"a\">\nx\n</Script>nach" << "vor nach";
    // These elements go together with their content, not just their tags; "p{}" and "n" must not
    // turn up as text.
    QTest::newRow("style noscript svg") << "a<style>p{}</style>b<noscript>n</noscript>c<svg><path/></svg>d" << "a b c d";
    // Each script ends at its nearest closing tag. Matching up to the last one would swallow
    // "mitte" as well.
    QTest::newRow("shortest match")  << "<script>1</script>mitte<script>2</script>" << "mitte";
    // "scripts" merely begins like "script", so its tags are dropped but its text stays.
    QTest::newRow("name boundary")   << "<scripts>bleibt</scripts>" << "bleibt";
    QTest::newRow("comment")         << "a<!-- eins\nzwei -->b" << "a b";
    // Entities are decoded after the tags are gone, otherwise the "<b>" they produce would be
    // removed as a tag. Curly quotes become straight ones, and the non-breaking blanks at both
    // ends are trimmed away.
    QTest::newRow("entities")        << "&nbsp;&lt;b&gt; &quot;q&quot; &#39;s&rsquo; &ldquo;d&rdquo;&nbsp;" << "<b> \"q\" 's' \"d\"";
    // Decoding happens once. Replacing "&amp;" before "&lt;" would turn this into "<".
    QTest::newRow("encoded entity")  << "&amp;lt;" << "&lt;";
    // The non-breaking blank U+00A0 counts as white space like tab and line feed, so a whole run
    // becomes one blank.
    QTest::newRow("white space")     << " \n\t eins \r\n\u00a0 zwei  " << "eins zwei";
    // Without a closing tag there is no block to cut; the tag alone goes and the text after it
    // stays.
    QTest::newRow("unclosed script") << "a<script>b" << "a b";
    // clang-format on
}

void TestStoreFinds::strippedHTML()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QCOMPARE(TolvarStore::strippedHTML(html), text);
}

void TestStoreFinds::parseEnrichment_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected"); // the result re-encoded, or "none"
    // clang-format off
    QTest::newRow("all keys")        << R"({"title":"T","summary":"S","what_for":"W","related":[{"project":"P","why":"Y"}],"extra":1})"
                                     << R"({"related":[{"project":"P","why":"Y"}],"summary":"S","title":"T","what_for":"W"})";
    QTest::newRow("missing keys")    << R"({"title":"T"})" << R"({"title":"T"})";
    // Null is read like a missing key. The result is still an answer, "{}", not a failure.
    QTest::newRow("nulls")           << R"({"title":null,"related":null})" << "{}";
    // Has to stay apart from a missing key, as the merge empties the list for one and keeps it for
    // the other.
    QTest::newRow("empty related")   << R"({"related":[]})" << R"({"related":[]})";
    // The text as a whole is no JSON, so the object is taken out of the prose and the fence around
    // it.
    QTest::newRow("fallback")        << "Hier:\n```json\n{\"title\":\"T\"}\n```" << R"({"title":"T"})";
    // A wrong type is not skipped like null but makes the whole answer unreadable.
    QTest::newRow("title a number")  << R"({"title":5})" << "none";
    QTest::newRow("related object")  << R"({"related":{"project":"P","why":"Y"}})" << "none";
    QTest::newRow("why missing")     << R"({"related":[{"project":"P"}]})" << "none";
    QTest::newRow("why null")        << R"({"related":[{"project":"P","why":null}]})" << "none";
    // The outer value is an array, and the object inside it is accepted.
    QTest::newRow("array: its object") << R"([{"title":"T"}])" << R"({"title":"T"})";
    QTest::newRow("a JSON text")     << R"("title")" << "none";
    // Both braces are there, but the closing one comes first, so they enclose nothing that could
    // be cut out.
    QTest::newRow("braces reversed") << "} kein {" << "none";
    QTest::newRow("no braces")       << "nichts" << "none";
    // Cutting out the braces leaves {"title": "T",}, and the trailing comma is not valid JSON.
    QTest::newRow("broken inside")   << R"(x {"title": "T",} y)" << "none";
    // clang-format on
}

void TestStoreFinds::parseEnrichment()
{
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    const auto result = TolvarStore::parseEnrichment(answer);
    // Encoding the result again puts all cases into one string comparison in which a missing key
    // and an empty list look different. The keys are expected in alphabetical order, whatever
    // order the answer had.
    const QString actual = result ? QString::fromUtf8(json::encodeBytes(*result)) : QStringLiteral("none");
    QCOMPARE(actual, expected);
}

void TestStoreFinds::promptMatchesFixture()
{
    // The whole prompt is held in a data file and compared character by character, so a change of
    // wording has to be made in both places.
    QFile fixture(QStringLiteral(TOLVAR_TEST_DATA_DIR "/prompts/find-enrichment.txt"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QString expected = QString::fromUtf8(fixture.readAll());
    QCOMPARE(TolvarStore::enrichmentPrompt(QStringLiteral("https://example.org/werkzeug"),
                                           QStringLiteral("Werkzeug für Leute\nzweite Zeile"),
                                           QStringLiteral("- Alpha — Notiz — impact 7\n- Beta —  — impact 0")),
             expected);

    // 7005 characters of content show the cut at 7000: the line break must follow directly after
    // the 7000th. The empty project list brings in the placeholder.
    const QString bare = TolvarStore::enrichmentPrompt(QStringLiteral("r"), QString(7005, QLatin1Char('x')), QString());
    QVERIFY(bare.contains(QStringLiteral("HTML-Reste):\n") + QString(7000, QLatin1Char('x')) + QStringLiteral("\n\n")));
    QVERIFY(bare.contains(QStringLiteral("(Name — Notiz — Impact):\n(keine bewerteten Projekte vorhanden)\n\n")));
}

void TestStoreFinds::shortLabel_data()
{
    QTest::addColumn<QString>("title"); // empty: no title
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("label");
    const QString sixty = QString(60, QLatin1Char('t'));
    QTest::newRow("title") << "Werkzeug" << "https://x.org" << "Werkzeug";
    QTest::newRow("raw value without title") << "" << "https://x.org" << "https://x.org";
    // 60 characters become the first 48 plus an ellipsis, 49 in all.
    QTest::newRow("60 characters") << sixty << "r" << QString(48, QLatin1Char('t')) + QStringLiteral("…");
    // The limit is inclusive: 48 characters fit and get no ellipsis.
    QTest::newRow("exactly 48") << QString(48, QLatin1Char('t')) << "r" << QString(48, QLatin1Char('t'));
    // Each line feed becomes a blank, the last one too, as the label is not trimmed.
    QTest::newRow("line feeds") << "" << "eins\nzwei\n" << "eins zwei ";
}

void TestStoreFinds::shortLabel()
{
    QFETCH(QString, title);
    QFETCH(QString, raw);
    QFETCH(QString, label);
    Find find = makeFind(raw, 0);
    // Leaves the title unset for an empty column, so that the label has to fall back to the raw
    // value.
    if (!title.isEmpty())
        find.title = title;
    QCOMPARE(TolvarStore::shortLabel(find), label);
}

// -- the list --------------------------------------------------------------------------

void TestStoreFinds::dedupe_data()
{
    // Each find: "raw|seconds ago|T when titled"; the list is in the given
    // order. Kept: the indexes that stay.
    QTest::addColumn<QStringList>("finds");
    QTest::addColumn<QList<int>>("kept");
    // clang-format off
    QTest::newRow("earliest of three")   << QStringList{"a|10|", "a|20|", "a|30|"} << QList<int>{2};
    // A title counts for more than age: the newest find stays because it alone has one.
    QTest::newRow("the titled one")      << QStringList{"a|10|T", "a|20|", "a|30|"} << QList<int>{0};
    // Among several titled finds age decides again, so the one from 20 seconds ago wins. "b" has
    // no duplicate and is kept.
    QTest::newRow("earliest titled")     << QStringList{"a|10|T", "a|20|T", "b|5|"} << QList<int>{1, 2};
    // With equal dates the position in the list decides, which keeps the result predictable.
    QTest::newRow("equal times: first")  << QStringList{"a|10|", "a|10|"} << QList<int>{0};
    // Finds are compared by trimmed text, so " a\n" and "a" are duplicates and the older one
    // stays.
    QTest::newRow("trimmed key")         << QStringList{" a\n|10|", "a|20|"} << QList<int>{1};
    QTest::newRow("letter case differs") << QStringList{"A|10|", "a|20|"} << QList<int>{0, 1};
    // Blank texts trim to the same key but are left alone, so three separate finds stay three.
    QTest::newRow("blank never merged")  << QStringList{" |10|", " |20|", "|30|"} << QList<int>{0, 1, 2};
    // clang-format on
}

void TestStoreFinds::dedupe()
{
    QFETCH(QStringList, finds);
    QFETCH(QList<int>, kept);
    QList<Find> list;
    for (const QString &spec : finds) {
        // split() keeps empty parts, so "a|10|" always gives three: "a", "10" and "". That makes
        // at(2) valid for untitled finds too.
        const QStringList parts = spec.split(QLatin1Char('|'));
        list.append(makeFind(parts.at(0), parts.at(1).toLongLong(), Find::Status::New,
                             parts.at(2).isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("T"))));
    }
    const TolvarStore::DedupeResult result = TolvarStore::dedupe(list);
    QList<Find> expectedKept;
    QSet<QUuid> expectedRemoved;
    for (int i = 0; i < list.size(); ++i) {
        if (kept.contains(i))
            expectedKept.append(list.at(i));
        else
            expectedRemoved.insert(list.at(i).id);
    }
    // A list comparison: the finds that stay must also keep their order.
    QCOMPARE(result.kept, expectedKept);
    // Compared before the sets, because a set would hide an id that is listed twice.
    QCOMPARE(result.removeIds.size(), expectedRemoved.size());
    QCOMPARE(QSet<QUuid>(result.removeIds.cbegin(), result.removeIds.cend()), expectedRemoved);
}

void TestStoreFinds::reloadRemovesDuplicatesFromDatabase()
{
    auto store = makeStore();
    const Find oldest = makeFind(QStringLiteral("same"), 300);
    const Find other = makeFind(QStringLiteral("other"), 5);
    QSignalSpy changed(store.get(), &TolvarStore::cachedFindsChanged);
    const qint64 mark = logMark();
    // Three of the four finds share the trimmed text "same", captured 100, 300 and 200 seconds
    // ago. The one from 300 seconds ago stays and two are removed.
    seed(*store, {makeFind(QStringLiteral("same"), 100), oldest, makeFind(QStringLiteral(" same "), 200), other});

    // The list is sorted newest capture first: 5 seconds ago before 300.
    QCOMPARE(store->cachedFinds(), (QList<Find>{other, oldest}));
    QCOMPARE(await(store->findStore().count()), 2);
    QVERIFY(logSince(mark).contains(QStringLiteral("INFO Fundstücke: 2 Dublette(n) aufgeräumt\n")));
    // The four inserts go past the store, so the load that follows is the single change it
    // announces.
    QCOMPARE(changed.count(), 1);

    // Reloading the same list notifies nobody.
    await(store->loadFinds());
    QCOMPARE(changed.count(), 1);
}

void TestStoreFinds::dueAndActiveFinds_data()
{
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<qint64>("reviewIn"); // seconds from now; LLONG_MIN: no review date
    QTest::addColumn<Find::Status>("status");
    QTest::addColumn<bool>("due");
    // A sentinel standing for "no review date", as 0 is taken: it means a review date of exactly
    // now.
    const qint64 none = std::numeric_limits<qint64>::min();
    // clang-format off
    QTest::newRow("one second short of 3 days") << 259199LL << none << Find::Status::New << false;
    // Three days are 3 × 86400 = 259200 seconds. The limit itself is already due; the row above is
    // one second short of it.
    QTest::newRow("exactly 3 days")             << 259200LL << none << Find::Status::New << true;
    QTest::newRow("reviewed, old")              << 999999LL << none << Find::Status::Reviewed << true;
    // Captured 10 seconds ago and still due: a review date that has been reached outweighs the
    // age.
    QTest::newRow("review date now")            << 10LL << 0LL << Find::Status::Reviewed << true;
    // The opposite case: a review date still ahead holds back a find that is old enough.
    QTest::newRow("review date ahead")          << 999999LL << 1LL << Find::Status::New << false;
    // Finished finds are not due, whatever their dates say.
    QTest::newRow("used, review date past")     << 999999LL << -100LL << Find::Status::Used << false;
    QTest::newRow("archived, old")              << 999999LL << none << Find::Status::Archived << false;
    // clang-format on
}

void TestStoreFinds::dueAndActiveFinds()
{
    QFETCH(qint64, secondsAgo);
    QFETCH(qint64, reviewIn);
    QFETCH(Find::Status, status);
    QFETCH(bool, due);
    auto store = makeStore();
    Find find = makeFind(QStringLiteral("x"), secondsAgo, status);
    if (reviewIn != std::numeric_limits<qint64>::min())
        find.reviewAt = kNow.addSecs(reviewIn);
    // Captured at kNow, so it is not due in any row but active in all of them, and being the
    // newest it comes first.
    const Find fresh = makeFind(QStringLiteral("fresh"), 0);
    seed(*store, {find, fresh});
    // The same instant read in any time base gives the same answer: the
    // system clock reads local time, the finds' dates are UTC.
    for (const QDateTime &now : {kNow, kNow.toLocalTime(), kNow.toTimeZone(QTimeZone(13 * 3600)),
                                 kNow.toTimeZone(QTimeZone(-11 * 3600))}) {
        // At kNow the two fixed offsets read 22:30 on 14 March (+13 h) and 22:30 on 13 March (−11
        // h). Comparing clock readings instead of instants would shift the limits by hours.
        m_clock->setNow(now);
        QCOMPARE(rawValues(store->dueFinds()), due ? QStringList{QStringLiteral("x")} : QStringList{});
    }
    // Active means not finished, whether due or not, so "x" is missing only for used and archived.
    const bool open = !Find::isFinished(status);
    QCOMPARE(rawValues(store->activeFinds()),
             open ? (QStringList{QStringLiteral("fresh"), QStringLiteral("x")}) : QStringList{QStringLiteral("fresh")});
}

// -- actions -------------------------------------------------------------------------------

void TestStoreFinds::copyAndOpen()
{
    auto store = makeStore();
    const Find link = makeFind(QStringLiteral("https://example.org/a?b=1"), 30);
    const Find text = makeFind(QStringLiteral("nur ein Gedanke"), 20);
    const Find bareRepo = makeFind(QStringLiteral("github.com/octo/repo"), 10);
    seed(*store, {link, text, bareRepo});
    // A marker text: if it is still there after an action, the action set no status line.
    store->setStatusMessage(QStringLiteral("vorher"));

    store->copyFindLink(text.id);
    QCOMPARE(m_clipboard->written(), QStringList{text.rawValue});
    QCOMPARE(store->statusMessage(), QStringLiteral("📋 Link kopiert"));

    store->setStatusMessage(QStringLiteral("vorher"));
    store->openFind(link.id);
    QCOMPARE(m_opener->opened(), QList<QUrl>{QUrl(link.rawValue)});
    // Opening a web link reports nothing; the opener's record is the only trace.
    QCOMPARE(store->statusMessage(), QStringLiteral("vorher"));

    store->openFind(text.id);
    QCOMPARE(store->statusMessage(), QStringLiteral("📋 In Clipboard kopiert"));
    // Not a web link: copied, never handed to the desktop.
    store->openFind(bareRepo.id);
    // The text appears twice, once from copyFindLink() and once because openFind() falls back to
    // copying.
    QCOMPARE(m_clipboard->written(), (QStringList{text.rawValue, text.rawValue, bareRepo.rawValue}));
    QCOMPARE(m_opener->opened().size(), 1);

    // Unknown ids do nothing.
    store->setStatusMessage(QStringLiteral("vorher"));
    // Stands for a find that has gone from the list before the action reaches it. The calls must
    // return without starting a task, writing to the clipboard or changing the status line.
    const QUuid unknown = QUuid::createUuid();
    store->copyFindLink(unknown);
    store->openFind(unknown);
    store->snoozeFind(unknown);
    store->markFindDone(unknown);
    store->reanalyzeFind(unknown);
    QVERIFY(store->isIdle());
    QCOMPARE(store->statusMessage(), QStringLiteral("vorher"));
    QCOMPARE(m_clipboard->written().size(), 3);
}

void TestStoreFinds::linksReadTolerantly_data()
{
    QTest::addColumn<QString>("raw");     // $BASE: the loopback page server
    QTest::addColumn<QByteArray>("path"); // as opened and requested; empty: no link
    // clang-format off
    QTest::newRow("raw bar in the query") << "$BASE/search?q=a|b"  << QByteArray("/search?q=a%7Cb");
    // Characters outside ASCII are encoded as UTF-8 bytes, so "ö" becomes %C3%B6.
    QTest::newRow("blank in the path")    << "$BASE/zwei Wörter"   << QByteArray("/zwei%20W%C3%B6rter");
    QTest::newRow("umlaut")               << "$BASE/grüße"         << QByteArray("/gr%C3%BC%C3%9Fe");
    QTest::newRow("quotes and braces")    << "$BASE/?f={\"a\"}"    << QByteArray("/?f=%7B%22a%22%7D");
    // A percent sign that starts no valid escape is itself encoded, giving %25.
    QTest::newRow("stray percent")        << "$BASE/100%"          << QByteArray("/100%25");
    // Still of kind Url by its beginning, but without a host there is nothing to open or fetch.
    QTest::newRow("no host")              << "http://"             << QByteArray();
    QTest::newRow("blank in the host")    << "https://exa mple.org/" << QByteArray();
    // clang-format on
}

void TestStoreFinds::linksReadTolerantly()
{
    QFETCH(QString, raw);
    QFETCH(QByteArray, path);
    PageServer server;
    server.setAnswer("200 OK", "<p>Gefunden</p>");
    m_kimi->answer(0, "{}");
    auto store = makeStore();
    // The port is known only once the server is listening, so the rows carry $BASE and it is
    // filled in here. Rows without it stay as they are.
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.url().port());
    raw.replace(QStringLiteral("$BASE"), base);
    const Find find = makeFind(raw, 60);
    QCOMPARE(find.kind, Find::Kind::Url);
    seed(*store, {find});
    store->setStatusMessage(QStringLiteral("vorher"));

    store->openFind(find.id);
    // Takes the same raw value down the second path: opening and fetching must agree on what
    // counts as a link and on how it is encoded.
    await(store->enrich(find));
    if (path.isEmpty()) {
        // Not a web link: copied, not opened, and not fetched.
        QVERIFY(m_opener->opened().isEmpty());
        QCOMPARE(m_clipboard->written(), QStringList{raw});
        QCOMPARE(store->statusMessage(), QStringLiteral("📋 In Clipboard kopiert"));
        QVERIFY(server.requests().isEmpty());
        return;
    }
    // Opened as the link it is, the status line as it was.
    QCOMPARE(m_opener->opened().size(), 1);
    // toEncoded() gives the percent-encoded form, so this compares what is handed over byte by
    // byte with what the server is asked for below.
    QCOMPARE(m_opener->opened().first().toEncoded(), base.toUtf8() + path);
    QVERIFY(m_clipboard->written().isEmpty());
    QCOMPARE(store->statusMessage(), QStringLiteral("vorher"));
    // Fetched, and its page went to the agent.
    QCOMPARE(server.requests().size(), 1);
    QVERIFY2(server.requests().first().startsWith("GET " + path + " HTTP/1.1\r\n"), server.requests().first().constData());
    QVERIFY(promptOf(1).contains(QStringLiteral("HTML-Reste):\nGefunden\n\n")));
}

void TestStoreFinds::snoozeDoneAndDelete_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<Find::Status>("before");
    QTest::addColumn<Find::Status>("after");
    QTest::addColumn<bool>("reviewAtWeekAhead"); // else unchanged
    QTest::addColumn<QString>("statusLine");
    // clang-format off
    QTest::newRow("snooze new")      << "snooze" << Find::Status::New      << Find::Status::Reviewed << true  << "🔖 Später erinnert";
    QTest::newRow("snooze reviewed") << "snooze" << Find::Status::Reviewed << Find::Status::Reviewed << true  << "🔖 Später erinnert";
    // Snoozing sets a new date but does not reopen a finished find.
    QTest::newRow("snooze used")     << "snooze" << Find::Status::Used     << Find::Status::Used     << true  << "🔖 Später erinnert";
    QTest::newRow("done new")        << "done"   << Find::Status::New      << Find::Status::Used     << false << "✅ Erledigt: Werkzeug";
    QTest::newRow("done archived")   << "done"   << Find::Status::Archived << Find::Status::Used     << false << "✅ Erledigt: Werkzeug";
    // The status columns do not matter here, as the test returns before comparing the find.
    QTest::newRow("delete")          << "delete" << Find::Status::New      << Find::Status::New      << false << "🗑 Fundstück gelöscht";
    // clang-format on
}

void TestStoreFinds::snoozeDoneAndDelete()
{
    QFETCH(QString, action);
    QFETCH(Find::Status, before);
    QFETCH(Find::Status, after);
    QFETCH(bool, reviewAtWeekAhead);
    QFETCH(QString, statusLine);
    auto store = makeStore();
    Find find = makeFind(QStringLiteral("https://example.org/w"), 999999, before, QStringLiteral("Werkzeug"));
    // Both the old capture and the past date make an open find due, so the empty due list at the
    // end is the work of the action.
    find.reviewAt = kNow.addSecs(-50);
    const Find other = makeFind(QStringLiteral("other"), 5);
    seed(*store, {find, other});

    if (action == QLatin1String("snooze"))
        store->snoozeFind(find.id);
    else if (action == QLatin1String("done"))
        store->markFindDone(find.id);
    else
        store->deleteFind(find.id);
    waitIdle(*store);
    QCOMPARE(store->statusMessage(), statusLine);

    if (action == QLatin1String("delete")) {
        // The list and the database are checked separately, since a find removed from the list
        // alone would come back with the next load.
        QCOMPARE(store->cachedFinds(), QList<Find>{other});
        QCOMPARE(await(store->findStore().count()), 1);
        return;
    }
    // Starting from the seeded find, only status and, after a snooze, the date may differ. The new
    // date is a week from now: 7 × 86400 = 604800 seconds.
    Find expected = find;
    expected.status = after;
    if (reviewAtWeekAhead)
        expected.reviewAt = kNow.addSecs(604800);
    QCOMPARE(store->cachedFinds(), (QList<Find>{other, expected}));
    // Holds for both actions for different reasons: a snoozed find has its date ahead, a done one
    // is finished.
    QVERIFY(store->dueFinds().isEmpty());
}

void TestStoreFinds::reanalyzeKeepsUserStatus()
{
    m_kimi->answer(0, R"({"title":"Neuer Titel"})");
    auto store = makeStore();
    const Find done = makeFind(QString(50, QLatin1Char('r')), 60, Find::Status::Used);
    seed(*store, {done});
    StatusRecorder status(*store);
    store->reanalyzeFind(done.id);
    waitIdle(*store);
    // The 50 characters are cut to 48 and get an ellipsis from the label, and the status line adds
    // its own, hence two in a row.
    QCOMPARE(status.lines(), (QStringList{QStringLiteral("🔬 Analysiere ") + QString(48, QLatin1Char('r'))
                                              + QStringLiteral("……"),
                                          QStringLiteral("✨ Neuer Titel")}));
    // The answer describes the find; whether it is done is the user's.
    QCOMPARE(store->cachedFinds().value(0).status, Find::Status::Used);
    QCOMPARE(store->cachedFinds().value(0).title, std::optional<QString>(QStringLiteral("Neuer Titel")));
}

// The user's action and the agent's answer meet on one find. The action decides status and review
// date, the answer supplies title and summary. For deleted finds the last two columns are not
// looked at.
void TestStoreFinds::lateAnswerLeavesUserActions_data()
{
    QTest::addColumn<bool>("reanalyse");      // "Neu analysieren" of a stored find, else a capture
    QTest::addColumn<QString>("action");      // what the user does while the agent thinks
    QTest::addColumn<QString>("actionLine");  // the action's status line
    QTest::addColumn<Find::Status>("status"); // of the find in the end
    QTest::addColumn<bool>("snoozed");        // review date a week ahead, else none
    const auto reviewed = Find::Status::Reviewed;
    const auto used = Find::Status::Used;
    // clang-format off
    QTest::newRow("capture, nothing done") << false << QString()        << QString()                           << reviewed << false;
    QTest::newRow("capture, deleted")      << false << QStringLiteral("delete") << QStringLiteral("🗑 Fundstück gelöscht") << reviewed << false;
    // The answer has not arrived yet, so the label in the line is the raw text and not the later
    // title.
    QTest::newRow("capture, done")         << false << QStringLiteral("done")   << QStringLiteral("✅ Erledigt: eine späte Notiz") << used << false;
    QTest::newRow("capture, later")        << false << QStringLiteral("snooze") << QStringLiteral("🔖 Später erinnert") << reviewed << true;
    QTest::newRow("reanalyse, deleted")    << true  << QStringLiteral("delete") << QStringLiteral("🗑 Fundstück gelöscht") << reviewed << false;
    QTest::newRow("reanalyse, done")       << true  << QStringLiteral("done")   << QStringLiteral("✅ Erledigt: eine späte Notiz") << used << false;
    QTest::newRow("reanalyse, later")      << true  << QStringLiteral("snooze") << QStringLiteral("🔖 Später erinnert") << reviewed << true;
    // clang-format on
}

void TestStoreFinds::lateAnswerLeavesUserActions()
{
    QFETCH(bool, reanalyse);
    QFETCH(QString, action);
    QFETCH(QString, actionLine);
    QFETCH(Find::Status, status);
    QFETCH(bool, snoozed);
    // The agent answers only after the user has acted.
    m_kimi->answer(0, R"({"title":"Spät","summary":"Kommt spät."})");
    m_kimi->setSleep(0, 3);
    auto store = makeStore();
    const QString text = QStringLiteral("eine späte Notiz");
    if (reanalyse) {
        // The stored find is already in the list, so its id can be read at once; a capture has to
        // wait until its find shows up.
        seed(*store, {makeFind(text, 60)});
        store->reanalyzeFind(store->cachedFinds().value(0).id);
    } else {
        m_clipboard->setUserText(text);
        store->captureFromClipboard();
    }
    // Waits until the agent has been started, so the action below falls between question and
    // answer. Acting earlier would test another order of events.
    QTRY_COMPARE_WITH_TIMEOUT(m_kimi->calls(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(store->cachedFinds().size(), 1, 20000);
    const QUuid id = store->cachedFinds().first().id;
    // Taken before the action, so the log checks cover what happens from there on and nothing
    // earlier.
    const qint64 mark = logMark();
    if (action == QLatin1String("delete"))
        store->deleteFind(id);
    else if (action == QLatin1String("done"))
        store->markFindDone(id);
    else if (action == QLatin1String("snooze"))
        store->snoozeFind(id);
    if (!action.isEmpty()) {
        // The action finishes asynchronously, so its line is waited for. Reading it before the
        // answer arrives matters, as the answer's own line replaces it.
        QTRY_COMPARE_WITH_TIMEOUT(store->statusMessage(), actionLine, 20000);
        // Acted on before the answer came.
        QVERIFY(!store->cachedFinds().value(0).title);
    }
    waitIdle(*store);

    if (action == QLatin1String("delete")) {
        QVERIFY(store->cachedFinds().isEmpty());
        QCOMPARE(await(store->findStore().count()), 0);
        // The dropped answer must not overwrite the status line either: what the user did stays
        // the last word.
        QCOMPARE(store->statusMessage(), actionLine);
        QVERIFY2(logSince(mark).contains(QStringLiteral("DEBUG enrich: find ") + id.toString(QUuid::WithoutBraces)
                                         + QStringLiteral(" was deleted meanwhile, answer dropped\n")),
                 qPrintable(logSince(mark)));
        // The answer reached no stored find.
        QVERIFY2(!logSince(mark).contains(QStringLiteral("enriched")), qPrintable(logSince(mark)));
        return;
    }
    // If the find still exists, the answer is merged and its line comes last, even after done or
    // snooze.
    QCOMPARE(store->statusMessage(), QStringLiteral("✨ Spät"));
    QCOMPARE(store->cachedFinds().size(), 1);
    const Find find = store->cachedFinds().first();
    QCOMPARE(find.title, std::optional<QString>(QStringLiteral("Spät")));
    QCOMPARE(find.summary, std::optional<QString>(QStringLiteral("Kommt spät.")));
    QCOMPARE(find.embedding, Embedder::embed(QStringLiteral("Spät. Kommt spät.")));
    QCOMPARE(find.status, status);
    // The snooze set during the wait must survive the merge. A merge based on the find as it was
    // when the question went out would lose it.
    QCOMPARE(find.reviewAt, snoozed ? std::optional<QDateTime>(kNow.addSecs(604800)) : std::nullopt);
    // What is stored, not only what is shown.
    QCOMPARE(await(store->findStore().all()), QList<Find>{find});
}

// -- the reminder and start-up ----------------------------------------------------------------

void TestStoreFinds::reminderTexts()
{
    auto store = makeStore();

    // Nothing due: not even permission is asked.
    seed(*store, {makeFind(QStringLiteral("fresh"), 10)});
    // makeStore() has already run the start-up reminder, so the count is compared with this value
    // instead of a fixed number.
    const int asked = m_notifications->requests;
    await(store->notifyDueFinds());
    QCOMPARE(m_notifications->requests, asked);
    QVERIFY(m_notifications->posted.isEmpty());

    // One due link.
    const Find link = makeFind(QStringLiteral("https://example.org/eins"), 300000, Find::Status::New,
                               QStringLiteral("Eins"));
    // 300000 seconds are past the limit of 259200, so this find is due while "fresh" from the
    // first step is not.
    seed(*store, {link});
    await(store->notifyDueFinds());
    QCOMPARE(m_notifications->requests, asked + 1);
    QCOMPARE(m_notifications->posted.size(), 1);
    const LocalNotification one = m_notifications->posted.first();
    QVERIFY(one.identifier.startsWith(QStringLiteral("tolvar-find-")));
    // "tolvar-find-" is 12 characters long, so mid(12) is the rest of the identifier, which has to
    // be a UUID in upper case.
    QVERIFY(Uuids::parse(one.identifier.mid(12)));
    QCOMPARE(one.identifier.mid(12), one.identifier.mid(12).toUpper());
    QCOMPARE(one.title, QStringLiteral("🔖 Wiedervorlage von Strobian"));
    QCOMPARE(one.subtitle, QStringLiteral("Eins"));
    QCOMPARE(one.body, QStringLiteral("Du hast „Eins“ gemerkt — schau es dir nochmal an?"));
    // The address travels with the notification only when a single link is due.
    QCOMPARE(one.userInfo, (QJsonObject{{QStringLiteral("openURL"), link.rawValue}}));
    QVERIFY(one.category.isEmpty() && one.actions.isEmpty() && !one.timeSensitive);

    // Two due, a text first (newest capture): no address.
    const Find text = makeFind(QStringLiteral("ein langer Gedanke"), 260000);
    // 260000 seconds are just past the limit and less than the link's 300000. Both are due now,
    // and the text, being newer, is the one named.
    seed(*store, {text});
    await(store->notifyDueFinds());
    const LocalNotification two = m_notifications->posted.last();
    QCOMPARE(two.subtitle, QStringLiteral("2 Fundstücke warten"));
    QCOMPARE(two.body, QStringLiteral("u. a. „ein langer Gedanke“ — Zeit, deine Funde durchzugehen."));
    QVERIFY(two.userInfo.isEmpty());
    // Each reminder gets an identifier of its own.
    QVERIFY(two.identifier != one.identifier);

    // Refused by the desktop: quietly nothing.
    m_notifications->authorized = false;
    // The backend would throw NotAuthorized on posting, so the call has to return normally without
    // letting that through.
    await(store->notifyDueFinds());
    QCOMPARE(m_notifications->posted.size(), 2);
}

void TestStoreFinds::startUpLoadsFindsAndReminds()
{
    const Find due = makeFind(QStringLiteral("https://example.org/alt"), 400000, Find::Status::New,
                              QStringLiteral("Alt"));
    const Find fresh = makeFind(QStringLiteral("neu"), 10);
    {
        // The inner block closes this FindStore before a TolvarStore opens the same file.
        FindStore finds(databasePath());
        await(finds.insert(due));
        await(finds.insert(fresh));
    }
    {
        // Headless stores leave the start-up steps to their caller.
        StoreEnvironment env = StoreEnvironment::headless(m_clock);
        env.findsDatabase = databasePath();
        env.notifications = m_notifications;
        TolvarStore quiet(env);
        // There is no event to wait for when nothing should happen. These 200 ms give the event
        // loop time in which an unwanted start-up would show.
        QTest::qWait(200);
        QVERIFY(quiet.cachedFinds().isEmpty() && !quiet.aiProvider());
        QCOMPARE(m_notifications->requests, 0);
    }
    // Opens the database filled above, as the case number has not changed since.
    auto store = makeStore();
    QVERIFY(store->aiProvider());
    // Newest first, so the order differs from the one in which the finds matter: only the older
    // one is due and is named in the reminder.
    QCOMPARE(store->cachedFinds(), (QList<Find>{fresh, due}));
    QCOMPARE(m_notifications->requests, 1);
    QCOMPARE(m_notifications->posted.size(), 1);
    QCOMPARE(m_notifications->posted.first().subtitle, QStringLiteral("Alt"));
}

// The finds verbs of the store's probe, on the default database.
void TestStoreFinds::probeVerbs()
{
    // Runs one probe command and returns its JSON output. A failed run is reported with its
    // stderr, and output that is no JSON gives an empty object, so the checks after it fail
    // instead of crashing. The commands build on each other: the find captured first is opened,
    // marked done and deleted by the later calls.
    const auto probe = [](const QStringList &words) {
        const ProbeOutput run = runProbe(QStringList{QStringLiteral("store")} + words);
        if (run.exitCode != 0)
            qWarning("probe %s: %s", qPrintable(words.join(QLatin1Char(' '))), run.err.constData());
        return QJsonDocument::fromJson(run.out).object();
    };
    QJsonObject out = probe({QStringLiteral("capture"), QStringLiteral("  Kobold-Notiz\n")});
    QCOMPARE(out.value(QStringLiteral("status")).toArray().first().toString(), QStringLiteral("📌 Gemerkt — analysiere…"));
    QJsonArray finds = out.value(QStringLiteral("finds")).toArray();
    QCOMPARE(finds.size(), 1);
    // The blanks and the line feed in the argument are gone, as with a capture from the clipboard.
    QCOMPARE(finds.at(0).toObject().value(QStringLiteral("rawValue")).toString(), QStringLiteral("Kobold-Notiz"));
    // The id is the only link between the calls, so it has to be read from the first output.
    const QString id = finds.at(0).toObject().value(QStringLiteral("id")).toString();

    // A text find is copied, not opened.
    out = probe({QStringLiteral("find"), QStringLiteral("open"), id});
    QCOMPARE(out.value(QStringLiteral("status")).toArray(), QJsonArray{QStringLiteral("📋 In Clipboard kopiert")});
    QCOMPARE(out.value(QStringLiteral("desktop")).toObject().value(QStringLiteral("clipboard")).toArray(),
             QJsonArray{QStringLiteral("Kobold-Notiz")});
    QVERIFY(out.value(QStringLiteral("desktop")).toObject().value(QStringLiteral("opened")).toArray().isEmpty());

    out = probe({QStringLiteral("find"), QStringLiteral("done"), id});
    QCOMPARE(out.value(QStringLiteral("finds")).toArray().at(0).toObject().value(QStringLiteral("status")).toString(),
             QStringLiteral("used"));
    out = probe({QStringLiteral("find"), QStringLiteral("delete"), id});
    QVERIFY(out.value(QStringLiteral("finds")).toArray().isEmpty());
    // "x" cannot be read as an id. The probe answers with exit code 2, unlike openFind(), which
    // quietly ignores an unknown id.
    QCOMPARE(runProbe({QStringLiteral("store"), QStringLiteral("find"), QStringLiteral("open"), QStringLiteral("x")}).exitCode,
             2);
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStoreFinds)
#include "TestStoreFinds.moc"
