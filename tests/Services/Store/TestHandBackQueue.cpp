#include <QTest>
#include <QThread>
#include <QTimer>

#include <QCoroTask>

#include <memory>

#include "Services/Store/HandBackQueue.h"

using namespace tolvar;

class TestHandBackQueue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void burstRunsInOrderInSlicesWithTheLoopTurningBetween();
    void waiterResumesAfterTheOwnerLetGo();
};

namespace {

QCoro::Task<> waitForTurn(std::shared_ptr<HandBackQueue> queue, bool *resumed)
{
    co_await queue->turn();
    *resumed = true;
}

} // namespace

void TestHandBackQueue::burstRunsInOrderInSlicesWithTheLoopTurningBetween()
{
    // Forty hand-backs of about 2 ms each arrive at once: more than one
    // slice's worth on any machine.
    auto queue = HandBackQueue::make(std::chrono::milliseconds(4));
    int slices = 0;
    int stepsAtSliceEnd = -1;
    bool inSliceAtEnd = true;
    QList<int> ran;
    QList<int> ticksSeen;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, this, [&ticks]() { ++ticks; });
    queue->setSliceEnd([&]() {
        ++slices;
        stepsAtSliceEnd = int(ran.size());
        inSliceAtEnd = queue->inSlice();
    });
    constexpr int kSteps = 40;
    for (int i = 0; i < kSteps; ++i) {
        queue->post([&, i]() {
            QVERIFY(queue->inSlice());
            ran.append(i);
            ticksSeen.append(ticks);
            QThread::usleep(2000);
        });
    }
    QVERIFY(ran.isEmpty()); // nothing runs inside post()
    ticker.start();
    QTRY_COMPARE(ran.size(), kSteps);
    ticker.stop();

    QList<int> order;
    for (int i = 0; i < kSteps; ++i)
        order.append(i);
    QCOMPARE(ran, order);
    QVERIFY(queue->isEmpty());
    QVERIFY(!inSliceAtEnd);
    QCOMPARE(stepsAtSliceEnd, kSteps); // the last slice ended, once
    // At most two 2 ms steps fit a 4 ms slice, so there were many; between
    // two slices the loop turned: the ticker ran while hand-backs waited.
    QVERIFY2(slices >= kSteps / 3, qPrintable(QString::number(slices)));
    int turnsBetween = 0;
    for (int i = 1; i < kSteps; ++i)
        turnsBetween += ticksSeen.at(i) > ticksSeen.at(i - 1) ? 1 : 0;
    QVERIFY2(turnsBetween >= slices / 2, qPrintable(QStringLiteral("%1 turns, %2 slices").arg(turnsBetween).arg(slices)));
}

void TestHandBackQueue::waiterResumesAfterTheOwnerLetGo()
{
    bool resumed = false;
    {
        auto queue = HandBackQueue::make();
        waitForTurn(queue, &resumed);
    }
    // The owner's hold is gone; the waiting coroutine keeps the queue.
    QVERIFY(!resumed);
    QTRY_VERIFY(resumed);
}

QTEST_GUILESS_MAIN(TestHandBackQueue)
#include "TestHandBackQueue.moc"
