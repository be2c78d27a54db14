/*
 * Runs the probe executable as real child processes over one outbox on disk, ends them with
 * SIGKILL, and then checks that no row has vanished. Parent and children meet only through the
 * storage directory, the children's standard output and the requests that the loopback server
 * records. The kills follow one order: wait for proof that the child is at work, kill it, wait for
 * its exit, and only then look at the stored rows. Reading earlier could catch a child that is
 * still writing.
 */
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include "Core/BlockingWait.h"
#include "Core/KitJson.h"
#include "LiveProbe.h"
#include "LoopbackHttpServer.h"
#include "Delivery/Outbox.h"
#include "Core/Storage.h"
#include "ProbeRunner.h"
#include "TempHome.h"

#include <signal.h>

using namespace vnk;
using tolvar::testing::LoopbackHttpServer;

// The outbox driven through tolvar-probe in child processes: killed at
// random moments while filling, and killed while a send is held.
class TestKitOutboxProcesses : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test function, so each one starts in a home of its own. The
    // exact row and request counts below depend on that.
    void init();
    void killedWhileFillingLosesNothing();
    // Follows a single row from queued to in flight, through the kill and the recovery, to its
    // delivery by a later process.
    void killedMidSendIsRecovered();
    void killedWhileDrainingLosesNothing();

private:
    // Opens a new Outbox over the files, so it sees what a killed child left on disk and not state
    // held in this process. A result without a value becomes an empty array, and ids expected in
    // the store then show up as lost.
    QJsonArray storedRows() const;
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

void TestKitOutboxProcesses::init()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
}

QJsonArray TestKitOutboxProcesses::storedRows() const
{
    Outbox reader(std::make_shared<FileStorage>());
    return blockingWait(reader.storedList()).value_or(QJsonArray());
}

void TestKitOutboxProcesses::killedWhileFillingLosesNothing()
{
    const QByteArray payload(3000, 'p');
    // Collects ids over all twelve rounds, so a later round also proves that rows from earlier
    // rounds survived another kill.
    QSet<QString> returned;
    for (int round = 0; round < 12; ++round) {
        QProcess child;
        // The count of 100000 is meant to outlast the wait, so that the signal lands while the
        // child is still filling.
        child.start(QStringLiteral(TOLVAR_PROBE_PATH), {QStringLiteral("kit"), QStringLiteral("outbox"), QStringLiteral("fill"), QStringLiteral("100000"), QStringLiteral("bug_report")});
        QVERIFY(child.waitForStarted());
        child.write(payload);
        child.closeWriteChannel();
        // Kill once the fill is under way, at a random moment after that.
        QVERIFY(child.waitForReadyRead(20000));
        // Waits 0 to 299 ms, since the upper bound is excluded, so the kill can hit a different
        // stage of the writing in each round.
        QTest::qWait(int(QRandomGenerator::global()->bounded(0, 300)));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        // CrashExit shows that the signal ended the child. After a normal exit the round would say
        // nothing about kills.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // Only whole lines name an enqueue that returned.
        const QByteArray out = child.readAll();
        // Cuts the output after its last newline: "a\nb\nc" becomes "a\nb\n", and the unfinished c
        // is dropped. Without a newline lastIndexOf gives -1, so left(0) is empty and no id is
        // added.
        const QList<QByteArray> lines = out.left(out.lastIndexOf('\n') + 1).split('\n');
        for (const QByteArray &line : lines)
            if (!line.isEmpty())
                returned.insert(QString::fromUtf8(line));

        QSet<QString> stored;
        for (const QJsonValue &row : storedRows()) // decodes, or the test fails here
            stored.insert(OutboxRow::decode(row).localId);
        // The check goes one way only. The store may hold more ids than were printed, because a
        // child can die after saving a row and before writing out its id.
        for (const QString &id : returned)
            QVERIFY2(stored.contains(id), qPrintable(QStringLiteral("round %1 lost %2").arg(round).arg(id)));
        QVERIFY(QDir(FileStorage::defaultDirectory()).entryList({QStringLiteral("outbox.corrupt-*")}).isEmpty());
    }
    // Twelve rounds have to yield more than one id each on average, or the loop above would have
    // compared next to nothing.
    QVERIFY(returned.size() > 12);
}

void TestKitOutboxProcesses::killedMidSendIsRecovered()
{
    LoopbackHttpServer server;
    const auto queued = tolvar::testing::runProbeLive({QStringLiteral("kit"), QStringLiteral("outbox"), QStringLiteral("enqueue"), QStringLiteral("bug_report")}, "{\"t\":1}");
    QCOMPARE(queued.exitCode, 0);
    // The probe prints the id as a JSON string, so parsing takes off the quotes. The same id is
    // expected later as the idempotency key.
    const QString id = json::parse(queued.out.trimmed()).toString();
    QVERIFY(!id.isEmpty());

    // Has to be scripted before the drainer starts: the held request keeps the child in the middle
    // of its send until the kill.
    server.script(LoopbackHttpServer::hold());
    QProcess drainer;
    drainer.start(QStringLiteral(TOLVAR_PROBE_PATH), {QStringLiteral("kit"), QStringLiteral("outbox"), QStringLiteral("drain"), QStringLiteral("--base-url"), server.baseUrl(), QStringLiteral("--token"), QStringLiteral("T1")});
    QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 1, 15000);
    ::kill(pid_t(drainer.processId()), SIGKILL);
    QVERIFY(drainer.waitForFinished(10000));

    const auto status = tolvar::testing::runProbeLive({QStringLiteral("kit"), QStringLiteral("outbox"), QStringLiteral("status"), id});
    // The dead process had no chance to put the row back, so the disk still shows the state
    // written for the send.
    QCOMPARE(status.out, QByteArray("uploading\n"));
    // A drain before recovery leaves the in-flight row alone.
    server.setFallback(LoopbackHttpServer::answer(201, "{\"id\":\"r\",\"status\":\"open\"}"));
    auto again = tolvar::testing::runProbeLive({QStringLiteral("kit"), QStringLiteral("outbox"), QStringLiteral("drain"), QStringLiteral("--base-url"), server.baseUrl()});
    QCOMPARE(again.exitCode, 0);
    // Still only the held request. The second drain had a server ready to answer 201 and sent
    // nothing.
    QCOMPARE(server.requests().size(), 1);

    const auto recovered = tolvar::testing::runProbeLive({QStringLiteral("kit"), QStringLiteral("outbox"), QStringLiteral("recover")});
    const QJsonObject row = json::parse(recovered.out).toArray().first().toObject();
    QCOMPARE(row.value("state").toString(), QStringLiteral("pending"));
    // The send that was cut off does not count as an attempt.
    QCOMPARE(row.value("attempts").toInteger(), 0);

    // Uses another token than the first drain, so the header check below shows that the
    // credentials come from the current run.
    const auto drained = tolvar::testing::runProbeLive({QStringLiteral("kit"), QStringLiteral("outbox"), QStringLiteral("drain"), QStringLiteral("--base-url"), server.baseUrl(), QStringLiteral("--token"), QStringLiteral("T2")});
    QCOMPARE(drained.exitCode, 0);
    QCOMPARE(drained.out, QByteArray("[]\n"));
    QCOMPARE(server.requests().size(), 2);
    // Both sends carry the row's id as key, so a service that had already taken the first can
    // recognise the second as a repeat.
    QCOMPARE(server.requests().at(0).headers.value("x-idempotency-key"), id.toUtf8());
    QCOMPARE(server.requests().at(1).headers.value("x-idempotency-key"), id.toUtf8());
    QCOMPARE(server.requests().at(1).headers.value("authorization"), QByteArray("Bearer T2"));
    QCOMPARE(server.requests().at(1).body, QByteArray("{\"t\":1}"));
}

void TestKitOutboxProcesses::killedWhileDrainingLosesNothing()
{
    // Rows leave only once the service took them: whatever moment a drain
    // is killed at, every row is still stored or has reached the service,
    // and the stored rows always read back.
    const auto filled = tolvar::testing::runProbe({QStringLiteral("kit"), QStringLiteral("outbox"), QStringLiteral("fill"), QStringLiteral("400"), QStringLiteral("bug_report")},
                                                  QByteArray(2000, 'r'));
    QCOMPARE(filled.exitCode, 0);
    QSet<QString> queued;
    for (const QByteArray &line : filled.out.split('\n'))
        if (!line.isEmpty())
            queued.insert(QString::fromUtf8(line));
    // A set drops duplicates, so a size of 400 proves that the ids are distinct as well as
    // complete.
    QCOMPARE(queued.size(), 400);

    LoopbackHttpServer server;
    server.setFallback(LoopbackHttpServer::answer(201, "{\"id\":\"r\",\"status\":\"open\"}"));
    const QStringList drainArgs{QStringLiteral("kit"), QStringLiteral("outbox"), QStringLiteral("drain"), QStringLiteral("--base-url"), server.baseUrl()};
    for (int round = 0; round < 8; ++round) {
        // Each round first turns the row a kill left in flight back to pending.
        QCOMPARE(tolvar::testing::runProbeLive({QStringLiteral("kit"), QStringLiteral("outbox"), QStringLiteral("recover")}).exitCode, 0);
        // Requests of earlier rounds stay in the server's list, so progress is measured against
        // the count at the start of this round.
        const qsizetype before = server.requests().size();
        QProcess drainer;
        drainer.start(QStringLiteral(TOLVAR_PROBE_PATH), drainArgs);
        QVERIFY(drainer.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(server.requests().size() > before, 15000);
        // Only 0 to 59 ms, because later rounds need rows left to send: the request count has to
        // rise again in each of the eight.
        QTest::qWait(int(QRandomGenerator::global()->bounded(0, 60)));
        ::kill(pid_t(drainer.processId()), SIGKILL);
        QVERIFY(drainer.waitForFinished(10000));

        // Built from the requests of all rounds so far, since a row delivered in round 0 may be
        // gone from the store in round 5.
        QSet<QString> delivered;
        for (const auto &request : server.requests())
            delivered.insert(QString::fromUtf8(request.headers.value("x-idempotency-key")));
        QSet<QString> stored;
        for (const QJsonValue &row : storedRows())
            stored.insert(OutboxRow::decode(row).localId);
        // An id may be in both sets, when the child died after the request arrived and before the
        // row was removed. Only an id in neither set is lost.
        for (const QString &id : queued)
            QVERIFY2(stored.contains(id) || delivered.contains(id), qPrintable(QStringLiteral("round %1 lost %2").arg(round).arg(id)));
        QVERIFY(QDir(FileStorage::defaultDirectory()).entryList({QStringLiteral("outbox*.corrupt-*")}).isEmpty());
    }
    // The last kill may have left a row in flight, which a drain passes over, so recovery comes
    // before the final undisturbed drain.
    QCOMPARE(tolvar::testing::runProbeLive({QStringLiteral("kit"), QStringLiteral("outbox"), QStringLiteral("recover")}).exitCode, 0);
    const auto last = tolvar::testing::runProbeLive(drainArgs);
    QCOMPARE(last.exitCode, 0);
    QCOMPARE(last.out, QByteArray("[]\n"));
    QSet<QString> delivered;
    for (const auto &request : server.requests())
        delivered.insert(QString::fromUtf8(request.headers.value("x-idempotency-key")));
    // Equal sets mean that every queued row arrived and no unknown key was sent. Repeats after a
    // kill collapse in the set and are allowed.
    QCOMPARE(delivered, queued);
}

QTEST_GUILESS_MAIN(TestKitOutboxProcesses)
#include "TestKitOutboxProcesses.moc"
