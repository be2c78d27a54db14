/*
 * Runs the outbox against real files and a loopback HTTP server, from enqueue through drain to the
 * state left on disk. A test queues rows, scripts the server's answers, drains, and then compares
 * the requests the server saw with the rows that a second outbox reads back from the same folder.
 * Two files carry the rows: the list, and a journal of later changes that is folded into it.
 * Several tests therefore look at the list alone, at the journal, or at both together, and there
 * the moment of the check matters.
 */
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include "Core/BlockingWait.h"
#include "Core/KitJson.h"
#include "LoopbackHttpServer.h"
#include "Delivery/Outbox.h"
#include "Delivery/OutboxSender.h"
#include "RecordingStorage.h"
#include "Core/Storage.h"
#include "TempHome.h"
#include "Delivery/Transport.h"

using namespace vnk;
using tolvar::testing::LoopbackHttpServer;

// QtTest calls init() and cleanup() around each test function and around each row of a data-driven
// one, so each run has its own folder, outbox and server. The temporary home and the transport are
// made once and shared by all of them.
class TestKitOutbox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void emptyDrainSendsNothing();
    void sendsInOrderWithHeaders();
    void sevenTemporaryFailures();
    void answerRules_data();
    void answerRules();
    void offlineKeepsEverything_data();
    void offlineKeepsEverything();
    void invalidBaseUrlCounts();
    void concurrentCallsDuringSend();
    void recoverAndPurge();
    void corruptListSetAside();
    void unreadableListNeverOverwritten();
    void failedSaveGivesNoId();
    void payloadAndKeys();
    void lastErrorIsCapped();
    void listOfEarlierVersionsIsTheStart();
    void journalFoldsIntoTheList();
    void lineCutShortByAKill();
    void twoOutboxesOnOneFolder();
    void restingOutboxIsTheListAlone();

private:
    QJsonArray storedRows() const;
    QList<OutboxRow> listFileRows() const;
    bool journalIsEmpty() const;
    void drain(std::optional<QString> token = QStringLiteral("tok"));
    OutboxSenderContext context(std::optional<QString> token) const;

    std::unique_ptr<tolvar::testing::TempHome> m_home;
    // Shared with the outbox, the extra readers and the sender contexts, so all of them work on
    // the same folder.
    std::shared_ptr<FileStorage> m_storage;
    std::unique_ptr<Outbox> m_outbox;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::shared_ptr<URLSessionTransport> m_transport;
    // Numbers the storage folders kit1, kit2 and so on under the one home, so that no run finds
    // rows left by another.
    int m_round = 0;
};

void TestKitOutbox::initTestCase()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
    m_transport = std::make_shared<URLSessionTransport>();
}

void TestKitOutbox::init()
{
    m_storage = std::make_shared<FileStorage>(m_home->path(QStringLiteral("kit%1").arg(++m_round)));
    m_outbox = std::make_unique<Outbox>(m_storage);
    m_server = std::make_unique<LoopbackHttpServer>();
}

void TestKitOutbox::cleanup()
{
    // The outbox goes first, while the storage is still there: on its way out it moves what its
    // journal holds into the list.
    m_outbox.reset();
    m_server.reset();
}

// What a fresh outbox on the same folder finds: the stored list with its
// journal applied.
QJsonArray TestKitOutbox::storedRows() const
{
    // Asking a new outbox instead of m_outbox makes the answer come from the files, not from what
    // m_outbox has in memory. A missing result turns into an empty array.
    Outbox reader(m_storage);
    return blockingWait(reader.storedList()).value_or(QJsonArray());
}

// The rows as a kit from before the journal reads them: the list file
// alone, every row decoded (a row that does not decode fails the test).
QList<OutboxRow> TestKitOutbox::listFileRows() const
{
    QList<OutboxRow> rows;
    const std::optional<QByteArray> bytes = m_storage->read(Outbox::storageKey);
    if (!bytes)
        return rows;
    for (const QJsonValue &value : json::parse(*bytes).toArray())
        rows.append(OutboxRow::decode(value));
    return rows;
}

bool TestKitOutbox::journalIsEmpty() const
{
    // A journal that was emptied and one that was never created count the same.
    const QFileInfo journal(m_storage->fileURL(Outbox::journalKey));
    return !journal.exists() || journal.size() == 0;
}

OutboxSenderContext TestKitOutbox::context(std::optional<QString> token) const
{
    OutboxSenderContext c;
    c.transport = m_transport;
    // The trailing slash is deliberate: the paths checked in sendsInOrderWithHeaders start with a
    // single one, so joining must not double it.
    c.baseURL = m_server->baseUrl() + QLatin1Char('/');
    c.accessToken = token;
    // The storage key of the sign-in that a 401 removes; answerRules stores an entry under it.
    c.signInKey = QStringLiteral("auth.p1.CODE");
    c.storage = m_storage;
    return c;
}

void TestKitOutbox::drain(std::optional<QString> token)
{
    // Waits for the whole pass, so callers can check requests and rows right after it. Pass
    // std::nullopt to send without a token.
    blockingWait(m_outbox->drain(outboxSender(context(token))));
}

void TestKitOutbox::emptyDrainSendsNothing()
{
    drain();
    QVERIFY(m_server->requests().isEmpty());
    // An empty pass must not create the list file either.
    QVERIFY(!QFileInfo::exists(m_storage->fileURL(Outbox::storageKey)));
}

void TestKitOutbox::sendsInOrderWithHeaders()
{
    const auto a = blockingWait(m_outbox->enqueue(QStringLiteral("bug_report"), "{\"a\":1}"));
    const auto b = blockingWait(m_outbox->enqueue(QStringLiteral("submission"), "{\"b\":2}"));
    const auto c = blockingWait(m_outbox->enqueue(QStringLiteral("bug_report"), "{\"c\":3}"));
    QVERIFY(a && b && c);
    QCOMPARE(blockingWait(m_outbox->status(*b)), std::optional(OutboxItemStatus::Pending));
    // The answers are used up in order, one for each request. The 503 sits in the middle to show
    // that a temporary failure does not keep the row behind it from being sent.
    m_server->script(LoopbackHttpServer::answer(201));
    m_server->script(LoopbackHttpServer::answer(503, "busy"));
    m_server->script(LoopbackHttpServer::answer(200));
    drain();

    const auto &requests = m_server->requests();
    QCOMPARE(requests.size(), 3);
    // The local id doubles as the idempotency key, so a row sent again carries the same key as
    // before.
    QCOMPARE(requests.at(0).headers.value("x-idempotency-key"), a->toUtf8());
    QCOMPARE(requests.at(1).headers.value("x-idempotency-key"), b->toUtf8());
    QCOMPARE(requests.at(2).headers.value("x-idempotency-key"), c->toUtf8());
    QCOMPARE(requests.at(0).path, QByteArray("/v1/testers/me/bug-reports"));
    QCOMPARE(requests.at(1).path, QByteArray("/v1/submissions"));
    QCOMPARE(requests.at(0).method, QByteArray("POST"));
    QCOMPARE(requests.at(0).headers.value("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(requests.at(0).headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(requests.at(2).body, QByteArray("{\"c\":3}"));

    // 201 and 200 both count as delivered and remove their rows; the 503 leaves its row pending
    // with one attempt. A delivered row has no status any more, hence the nullopt below.
    const QJsonArray rows = storedRows();
    QCOMPARE(rows.size(), 1);
    const QJsonObject row = rows.first().toObject();
    QCOMPARE(row.value("localId").toString(), *b);
    QCOMPARE(row.value("state").toString(), QStringLiteral("pending"));
    QCOMPARE(row.value("attempts").toInteger(), 1);
    QVERIFY(row.value("lastError").toString().contains(QStringLiteral("503")));
    QCOMPARE(blockingWait(m_outbox->status(*a)), std::nullopt);

    // Without a token there is no Authorization header.
    drain(std::nullopt);
    QCOMPARE(m_server->requests().size(), 4);
    QVERIFY(!m_server->requests().last().headers.contains("authorization"));
    QVERIFY(storedRows().isEmpty());
}

void TestKitOutbox::sevenTemporaryFailures()
{
    const auto id = blockingWait(m_outbox->enqueue(QStringLiteral("bug_report"), "x"));
    m_server->setFallback(LoopbackHttpServer::answer(503));
    // A pass tries a pending row once, so six passes make six attempts and the row is still
    // pending. The seventh failure turns it into a permanent one.
    for (int i = 0; i < 6; ++i)
        drain();
    QCOMPARE(storedRows().first().toObject().value("attempts").toInteger(), 6);
    QCOMPARE(blockingWait(m_outbox->status(*id)), std::optional(OutboxItemStatus::Pending));
    drain();
    QCOMPARE(storedRows().first().toObject().value("attempts").toInteger(), 7);
    QCOMPARE(blockingWait(m_outbox->status(*id)), std::optional(OutboxItemStatus::Failed));
    // An eighth pass skips the failed row: the server still counts seven requests. The row stays
    // stored until it is purged.
    drain();
    QCOMPARE(m_server->requests().size(), 7);
    blockingWait(m_outbox->purgeFailedPermanent());
    QCOMPARE(blockingWait(m_outbox->status(*id)), std::nullopt);
    QVERIFY(storedRows().isEmpty());
}

void TestKitOutbox::answerRules_data()
{
    // A refusal such as 404 fails the row at its first attempt instead of its seventh. 408 and 429
    // are the exceptions among the 4xx codes here and are tried again like a 500, while a 401
    // keeps the row without counting an attempt.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("attempts");
    // clang-format off
    QTest::newRow("404 rejects")          << 404 << "failed_permanent" << 1;
    QTest::newRow("400 rejects")          << 400 << "failed_permanent" << 1;
    QTest::newRow("401 waits for sign-in")<< 401 << "pending"          << 0;
    QTest::newRow("408 is temporary")     << 408 << "pending"          << 1;
    QTest::newRow("429 is temporary")     << 429 << "pending"          << 1;
    QTest::newRow("500 is temporary")     << 500 << "pending"          << 1;
    // clang-format on
}

void TestKitOutbox::answerRules()
{
    QFETCH(int, code);
    QFETCH(QString, state);
    QFETCH(int, attempts);
    // The sign-in has to be there before the drain, or the last check could not tell a removed
    // entry from one that never existed.
    blockingWait(m_storage->setData("{\"token\":\"t\"}", QStringLiteral("auth.p1.CODE")));
    blockingWait(m_outbox->enqueue(QStringLiteral("bug_report"), "x"));
    m_server->script(LoopbackHttpServer::answer(code, "nope"));
    drain();
    const QJsonObject row = storedRows().first().toObject();
    QCOMPARE(row.value("state").toString(), state);
    QCOMPARE(row.value("attempts").toInteger(), attempts);
    // The answer's body is kept in quotes behind the code, for example httpStatus(404, "nope").
    QCOMPARE(row.value("lastError").toString(), QStringLiteral("httpStatus(%1, \"nope\")").arg(code));
    // Only a 401 drops the stored sign-in.
    const bool signedIn = blockingWait(m_storage->getData(QStringLiteral("auth.p1.CODE"))).has_value();
    QCOMPARE(signedIn, code != 401);
}

void TestKitOutbox::offlineKeepsEverything_data()
{
    QTest::addColumn<int>("mode");
    // -1 is no mode of the server; it selects the branch in which nothing listens at all.
    QTest::newRow("closed port") << -1;
    QTest::newRow("reset") << int(LoopbackHttpServer::Reply::Reset);
    QTest::newRow("malformed answer") << int(LoopbackHttpServer::Reply::Malformed);
}

void TestKitOutbox::offlineKeepsEverything()
{
    QFETCH(int, mode);
    const auto id = blockingWait(m_outbox->enqueue(QStringLiteral("bug_report"), "x"));
    OutboxSenderContext c = context(QStringLiteral("tok"));
    if (mode < 0) {
        quint16 closed = 0;
        {
            // A server that lives for this block alone supplies a port number that was just in use
            // and is closed again once the block ends.
            LoopbackHttpServer gone;
            closed = gone.port();
        }
        c.baseURL = QStringLiteral("http://127.0.0.1:%1").arg(closed);
    } else {
        LoopbackHttpServer::Reply reply;
        reply.mode = LoopbackHttpServer::Reply::Mode(mode);
        m_server->setFallback(reply);
    }
    // Ten passes are more than the seven that use up a row answered with 503. Without a usable
    // answer from the server no attempt is counted, so the row stays pending with 0, though its
    // last error is recorded.
    for (int i = 0; i < 10; ++i)
        blockingWait(m_outbox->drain(outboxSender(c)));
    const QJsonObject row = storedRows().first().toObject();
    QCOMPARE(row.value("state").toString(), QStringLiteral("pending"));
    QCOMPARE(row.value("attempts").toInteger(), 0);
    QVERIFY(!row.value("lastError").toString().isEmpty());
    QCOMPARE(blockingWait(m_outbox->status(*id)), std::optional(OutboxItemStatus::Pending));
}

void TestKitOutbox::invalidBaseUrlCounts()
{
    blockingWait(m_outbox->enqueue(QStringLiteral("bug_report"), "x"));
    OutboxSenderContext c = context(std::nullopt);
    // Unlike an offline server, an address that can't be parsed costs an attempt, although no
    // request leaves.
    c.baseURL = QStringLiteral("not a url");
    blockingWait(m_outbox->drain(outboxSender(c)));
    const QJsonObject row = storedRows().first().toObject();
    QCOMPARE(row.value("lastError").toString(), QStringLiteral("invalidURL"));
    QCOMPARE(row.value("attempts").toInteger(), 1);
    QCOMPARE(row.value("state").toString(), QStringLiteral("pending"));
}

void TestKitOutbox::concurrentCallsDuringSend()
{
    const auto a = blockingWait(m_outbox->enqueue(QStringLiteral("bug_report"), "a"));
    m_server->script(LoopbackHttpServer::hold());
    // The task is kept and not waited for: the server holds its answer until release() below, so
    // blockingWait would not return here. The QTRY checks run the event loop that moves the pass
    // on.
    QCoro::Task<void> pass = m_outbox->drain(outboxSender(context(QStringLiteral("tok"))));
    QTRY_COMPARE(m_server->heldCount(), 1);
    QVERIFY(m_outbox->isDraining());
    QCOMPARE(blockingWait(m_outbox->status(*a)), std::optional(OutboxItemStatus::Uploading));

    // A second drain returns at once and sends nothing.
    drain();
    QCOMPARE(m_server->requests().size(), 1);

    // A row queued now survives the pass and waits for the next one.
    const auto b = blockingWait(m_outbox->enqueue(QStringLiteral("bug_report"), "b"));
    m_server->release(LoopbackHttpServer::answer(200));
    QTRY_VERIFY(!m_outbox->isDraining());
    // Still one request: the running pass did not pick up the row that was queued while it was
    // sending.
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(blockingWait(m_outbox->status(*a)), std::nullopt);
    QCOMPARE(blockingWait(m_outbox->status(*b)), std::optional(OutboxItemStatus::Pending));
    drain();
    QCOMPARE(m_server->requests().size(), 2);
    QCOMPARE(m_server->requests().last().headers.value("x-idempotency-key"), b->toUtf8());
    QVERIFY(storedRows().isEmpty());
}

void TestKitOutbox::recoverAndPurge()
{
    auto storage = std::make_shared<tolvar::testing::RecordingStorage>();
    Outbox outbox(storage);
    // With nothing stored both calls have nothing to change, and so must not write.
    blockingWait(outbox.recoverInFlight());
    blockingWait(outbox.purgeFailedPermanent());
    QCOMPARE(storage->writes, 0);

    // One row caught in the middle of a send, one that failed for good, and one whose state is
    // unknown. The unknown one has no status, but neither recovery nor purge may drop it.
    const QByteArray list = R"([{"localId":"a","type":"bug_report","payload":"eA==","state":"in_flight","attempts":3,"createdAt":"2026-01-01T00:00:00Z"},)"
                            R"({"localId":"b","type":"bug_report","payload":"eA==","state":"failed_permanent","attempts":7,"createdAt":"2026-01-01T00:00:00Z"},)"
                            R"({"localId":"c","type":"bug_report","payload":"eA==","state":"weird","attempts":0,"createdAt":"2026-01-01T00:00:00Z"}])";
    blockingWait(storage->setData(list, Outbox::storageKey));
    // Storing the list above is setup, so the count starts again from zero.
    storage->writes = 0;
    QCOMPARE(blockingWait(outbox.status(QStringLiteral("a"))), std::optional(OutboxItemStatus::Uploading));
    QCOMPARE(blockingWait(outbox.status(QStringLiteral("c"))), std::nullopt);
    blockingWait(outbox.recoverInFlight());
    QCOMPARE(storage->writes, 1);
    QCOMPARE(blockingWait(outbox.status(QStringLiteral("a"))), std::optional(OutboxItemStatus::Pending));
    // The second call finds no row in flight any more and must leave the storage alone; the same
    // holds for the second purge below.
    blockingWait(outbox.recoverInFlight());
    QCOMPARE(storage->writes, 1);
    blockingWait(outbox.purgeFailedPermanent());
    QCOMPARE(storage->writes, 2);
    blockingWait(outbox.purgeFailedPermanent());
    QCOMPARE(storage->writes, 2);
    Outbox reader(storage);
    const QJsonArray rows = blockingWait(reader.storedList()).value_or(QJsonArray());
    QCOMPARE(rows.size(), 2);
    // Recovery sets the state back to pending but keeps the attempts made so far, here 3.
    QCOMPARE(rows.at(0).toObject().value("attempts").toInteger(), 3);
    QCOMPARE(rows.at(1).toObject().value("localId").toString(), QStringLiteral("c"));
}

void TestKitOutbox::corruptListSetAside()
{
    // Valid JSON, but the id is a number, so the row does not decode.
    blockingWait(m_storage->setData("[{\"localId\":7}]", Outbox::storageKey));
    // A drain leaves a list it can't decode where it is. The enqueue that follows has to store a
    // row, and that is when the old bytes are moved to a file of their own.
    drain();
    QCOMPARE(blockingWait(m_storage->getData(Outbox::storageKey)), std::optional<QByteArray>("[{\"localId\":7}]"));
    const auto id = blockingWait(m_outbox->enqueue(QStringLiteral("bug_report"), "x"));
    QVERIFY(id);
    const QStringList aside = QDir(m_storage->directory()).entryList({QStringLiteral("outbox.corrupt-*.json")});
    QCOMPARE(aside.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^outbox\\.corrupt-\\d{8}-\\d{6}\\.json$")).match(aside.first()).hasMatch());
    QFile copy(m_storage->directory() + QLatin1Char('/') + aside.first());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("[{\"localId\":7}]"));
    // The new list starts with the new row alone; nothing is salvaged from the old one.
    QCOMPARE(storedRows().size(), 1);
}

void TestKitOutbox::unreadableListNeverOverwritten()
{
    auto storage = std::make_shared<tolvar::testing::RecordingStorage>();
    Outbox outbox(storage);
    // A failed read is not the same as an empty list: rows may be there, and a write would replace
    // them. So the enqueue gives no id and nothing is written.
    storage->failReads = true;
    QCOMPARE(blockingWait(outbox.enqueue(QStringLiteral("bug_report"), "x")), std::nullopt);
    blockingWait(outbox.recoverInFlight());
    QCOMPARE(storage->writes, 0);
}

void TestKitOutbox::failedSaveGivesNoId()
{
    auto storage = std::make_shared<tolvar::testing::RecordingStorage>();
    Outbox outbox(storage);
    // An id is a promise that the row is stored, so a failed write must not give one. The same
    // outbox works again once writing does.
    storage->failWrites = true;
    QCOMPARE(blockingWait(outbox.enqueue(QStringLiteral("bug_report"), "x")), std::nullopt);
    storage->failWrites = false;
    const auto id = blockingWait(outbox.enqueue(QStringLiteral("bug_report"), "x"));
    QVERIFY(id);
    // Lowercase hex in the usual UUID grouping, without braces.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")).match(*id).hasMatch());
}

void TestKitOutbox::payloadAndKeys()
{
    QByteArray payload;
    // Every byte value once, including zero and bytes that are not valid UTF-8, to show that the
    // payload survives both the JSON on disk and the way to the server unchanged.
    for (int i = 0; i < 256; ++i)
        payload.append(char(i));
    blockingWait(m_outbox->enqueue(QStringLiteral("t"), payload));
    const QJsonObject row = storedRows().first().toObject();
    // The key is left out until there has been an error, not stored as empty text.
    QVERIFY(!row.contains(QStringLiteral("lastError")));
    QCOMPARE(OutboxRow::decode(row).payload, payload);
    QVERIFY(json::parseIsoMoment(row.value("createdAt").toString()).has_value());
    QCOMPARE(row.value("attempts").toInteger(), 0);
    drain();
    QCOMPARE(m_server->requests().first().body, payload);
}

void TestKitOutbox::lastErrorIsCapped()
{
    blockingWait(m_outbox->enqueue(QStringLiteral("bug_report"), "x"));
    m_server->script(LoopbackHttpServer::answer(500, QByteArray(100000, 'e')));
    drain();
    const QString error = storedRows().first().toObject().value("lastError").toString();
    // The cap covers the whole text, the "httpStatus(500" in front included, and it is the end
    // that gets cut.
    QCOMPARE(error.size(), Outbox::maxErrorLength);
    QVERIFY(error.startsWith(QStringLiteral("httpStatus(500, \"eee")));
}

void TestKitOutbox::listOfEarlierVersionsIsTheStart()
{
    // A list as every earlier version stored it: its rows stay, in order,
    // and the file keeps its form for whoever reads it.
    const QByteArray list = R"([{"localId":"a","type":"bug_report","payload":"eA==","state":"pending","attempts":2,"lastError":"httpStatus 503","createdAt":"2026-01-01T00:00:00Z"},)"
                            R"({"localId":"b","type":"submission","payload":"eQ==","state":"in_flight","attempts":0,"createdAt":"2026-01-01T00:00:01Z"}])";
    blockingWait(m_storage->setData(list, Outbox::storageKey));
    // Turns row b from in_flight to pending. That change and the row added next go to the journal,
    // which is why the list file can still be compared byte for byte below. The comparison has to
    // come before the outbox is at rest, since it then folds the journal into the list.
    blockingWait(m_outbox->recoverInFlight());
    const auto c = blockingWait(m_outbox->enqueue(QStringLiteral("bug_report"), "z"));
    QVERIFY(c);
    QCOMPARE(blockingWait(m_storage->getData(Outbox::storageKey)), std::optional<QByteArray>(list));

    const QJsonArray rows = storedRows();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).toObject().value("attempts").toInteger(), 2);
    QCOMPARE(rows.at(0).toObject().value("lastError").toString(), QStringLiteral("httpStatus 503"));
    // Pending here, though the list file still says in_flight: the journal is applied on top of
    // it.
    QCOMPARE(rows.at(1).toObject().value("state").toString(), QStringLiteral("pending"));
    QCOMPARE(rows.at(2).toObject().value("localId").toString(), *c);

    m_server->setFallback(LoopbackHttpServer::answer(201));
    drain();
    QCOMPARE(m_server->requests().size(), 3);
    // Rows from an older list are sent under the ids they already had.
    QCOMPARE(m_server->requests().at(0).headers.value("x-idempotency-key"), QByteArray("a"));
    QCOMPARE(m_server->requests().at(1).path, QByteArray("/v1/submissions"));
    QCOMPARE(m_server->requests().at(2).body, QByteArray("z"));
    QVERIFY(storedRows().isEmpty());
}

void TestKitOutbox::journalFoldsIntoTheList()
{
    // Rows beyond a megabyte of changes end up in the list itself, which a
    // reader of the list alone then finds whole and in order.
    QStringList ids;
    // In base64 a payload of about 20,000 bytes takes some 26,670 characters, so 80 rows come to
    // over 2 MB. 1,048,576 / 26,670 is about 39.3, so the 40th row takes the journal past a
    // megabyte; that is why at least 40 rows are expected in the list.
    const QByteArray payload(20000, 'q');
    // The number at the end makes each payload different, so a row that is swapped or repeated
    // shows up.
    for (int i = 0; i < 80; ++i)
        ids.append(*blockingWait(m_outbox->enqueue(QStringLiteral("bug_report"), payload + QByteArray::number(i))));
    const QString journal = m_storage->fileURL(Outbox::journalKey);
    // Never more than the list plus a megabyte and one row.
    QVERIFY(QFileInfo(journal).size() <= QFileInfo(m_storage->fileURL(Outbox::storageKey)).size() + 1024 * 1024 + 30000);
    const QJsonArray list = json::parse(*m_storage->read(Outbox::storageKey)).toArray();
    QVERIFY(list.size() >= 40);
    // The list must hold the oldest rows without a gap; the newer ones may still be in the
    // journal, which storedRows() adds below.
    for (qsizetype i = 0; i < list.size(); ++i)
        QCOMPARE(OutboxRow::decode(list.at(i)).localId, ids.at(i));

    const QJsonArray all = storedRows();
    QCOMPARE(all.size(), 80);
    for (qsizetype i = 0; i < all.size(); ++i) {
        const OutboxRow row = OutboxRow::decode(all.at(i));
        QCOMPARE(row.localId, ids.at(i));
        QCOMPARE(row.payload, payload + QByteArray::number(i));
    }
}

void TestKitOutbox::lineCutShortByAKill()
{
    // A kill in the middle of an append leaves half a line at the end: the
    // rows before it stay, and the next row is not swallowed by it.
    const auto a = blockingWait(m_outbox->enqueue(QStringLiteral("bug_report"), "a"));
    QVERIFY(a);
    {
        // The block closes the file, so the half line is on disk before the next outbox reads it.
        // It has no newline at its end, just as after a kill.
        QFile journal(m_storage->fileURL(Outbox::journalKey));
        QVERIFY(journal.open(QIODevice::Append));
        journal.write(R"({"add":{"localId":"half","type":"bug_rep)");
    }
    // Stands for the outbox of the next start, which has nothing in memory and has to cope with
    // the files as they are.
    Outbox next(m_storage);
    QCOMPARE(blockingWait(next.status(*a)), std::optional(OutboxItemStatus::Pending));
    const auto b = blockingWait(next.enqueue(QStringLiteral("bug_report"), "b"));
    QVERIFY(b);
    // Two rows, not three: the half line never becomes a row, and b is readable although it was
    // appended after it.
    const QJsonArray rows = storedRows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).toObject().value("localId").toString(), *a);
    QCOMPARE(rows.at(1).toObject().value("localId").toString(), *b);
}

void TestKitOutbox::twoOutboxesOnOneFolder()
{
    // What one outbox stores, another one on the same folder sees at its next step.
    Outbox other(m_storage);
    // Lets the second outbox read the still empty folder first. The later checks then show that it
    // notices changes and does not answer from what it read before.
    QCOMPARE(blockingWait(other.status(QStringLiteral("none"))), std::nullopt);
    const auto a = blockingWait(m_outbox->enqueue(QStringLiteral("bug_report"), "a"));
    QCOMPARE(blockingWait(other.status(*a)), std::optional(OutboxItemStatus::Pending));
    m_server->setFallback(LoopbackHttpServer::answer(201));
    blockingWait(other.drain(outboxSender(context(QStringLiteral("tok")))));
    QCOMPARE(blockingWait(m_outbox->status(*a)), std::nullopt);
    // A list replaced from outside (not through either outbox) is read anew too.
    blockingWait(m_storage->setData(R"([{"localId":"x","type":"t","payload":"","state":"failed_permanent","attempts":7,"createdAt":"2026-01-01T00:00:00Z"}])",
                                    Outbox::storageKey));
    // The old journal has to go along with the old list, or its changes could be applied to the
    // new one.
    blockingWait(m_storage->removeData(Outbox::journalKey));
    QCOMPARE(blockingWait(m_outbox->status(QStringLiteral("x"))), std::optional(OutboxItemStatus::Failed));
    QCOMPARE(m_server->requests().size(), 1);
}

void TestKitOutbox::restingOutboxIsTheListAlone()
{
    // A burst of enqueues comes to rest: the list file alone holds the rows.
    QStringList ids;
    for (const QByteArray payload : {QByteArray("{\"a\":1}"), QByteArray("{\"b\":2}"), QByteArray("{\"c\":3}")})
        ids.append(blockingWait(m_outbox->enqueue(QStringLiteral("bug_report"), payload)).value_or(QString()));
    // Folding happens on its own some time after the enqueues have returned, so this has to wait
    // for it with the event loop running.
    QTRY_VERIFY(journalIsEmpty());
    QList<OutboxRow> rows = listFileRows();
    QCOMPARE(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rows.at(i).localId, ids.at(i));
        QCOMPARE(rows.at(i).state, QStringLiteral("pending"));
        QCOMPARE(rows.at(i).attempts, 0);
    }
    QCOMPARE(rows.at(1).payload, QByteArray("{\"b\":2}"));

    // A drain pass ends at rest: what was delivered is gone from the list,
    // what failed is there with its count.
    m_server->script(LoopbackHttpServer::answer(201));
    m_server->script(LoopbackHttpServer::answer(503, "busy"));
    m_server->script(LoopbackHttpServer::answer(201));
    drain();
    QCOMPARE(m_server->requests().size(), 3);
    // No waiting here: the journal must already be folded when the drain returns.
    QVERIFY(journalIsEmpty());
    rows = listFileRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().localId, ids.at(1));
    QCOMPARE(rows.first().attempts, 1);
    QCOMPARE(rows.first().state, QStringLiteral("pending"));

    // An outbox that goes leaves no journal behind, however soon.
    const auto late = blockingWait(m_outbox->enqueue(QStringLiteral("submission"), "{\"d\":4}"));
    QVERIFY(late);
    // Checked at once, before the event loop can run again: the new row is still in the journal,
    // so it is the destructor that has to move it to the list.
    QVERIFY(!journalIsEmpty());
    m_outbox.reset();
    QVERIFY(journalIsEmpty());
    rows = listFileRows();
    QCOMPARE(rows.size(), 2);
    // Folding appends the new row behind the one left over from the drain.
    QCOMPARE(rows.last().localId, *late);
    QCOMPARE(rows.last().type, QStringLiteral("submission"));
}

// Provides the application object and event loop that the waits and the network need, without a
// GUI. The include after it is required because a Q_OBJECT class is defined in this source file
// itself.
QTEST_GUILESS_MAIN(TestKitOutbox)
#include "TestKitOutbox.moc"
