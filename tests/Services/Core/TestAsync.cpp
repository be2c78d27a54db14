/*
 * Tests the coroutine and queue helpers of Async with short timers and sleeps. Two small
 * coroutines, one that returns a value after a delay and one that throws, serve as work items, and
 * runToCompletion blocks the test until they are done, which keeps locals captured by reference
 * alive. The executor tests queue plain callables and wait on futures or for idleness.
 */
#include <QTest>

#include <QCoroTimer>

#include "Services/Core/Async.h"

using namespace tolvar;
using namespace std::chrono_literals;

namespace {

// Both counters are touched before the first suspension and one again after it, so the pointers
// must stay valid while the task runs. They are plain ints, so tasks sharing them must run on one
// thread.
QCoro::Task<int> delayed(int value, int ms, int *inFlight, int *maxInFlight)
{
    ++*inFlight;
    *maxInFlight = std::max(*maxInFlight, *inFlight);
    QTimer timer;
    timer.start(ms);
    co_await timer;
    --*inFlight;
    co_return value;
}

QCoro::Task<int> throwing()
{
    co_await QCoro::sleepFor(1ms);
    throw std::runtime_error("boom");
}

} // namespace

class TestAsync : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void boundedGroupKeepsLimitAndFinishOrder();
    void boundedGroupSurvivesThrowingItem();
    void boundedGroupEmpty();
    void serialExecutorRunsInOrderOneAtATime();
    void serialExecutorWaitsForIdle();
    void runToCompletionRethrows();
    void jobCancels();
};

void TestAsync::boundedGroupKeepsLimitAndFinishOrder()
{
    int inFlight = 0;
    int maxInFlight = 0;
    QList<int> started;
    QList<int> finished;
    // Item i takes (5 - i) * 40 ms: later items finish first within a wave.
    const QList<int> items{0, 1, 2, 3, 4};
    Async::runToCompletion(Async::boundedGroup<int, int>(
        items, 2,
        [&](int i) {
            started << i;
            return delayed(i, (5 - i) * 40, &inFlight, &maxInFlight);
        },
        [&](int, int result) { finished << result; }));
    QCOMPARE(maxInFlight, 2);
    QCOMPARE(started, items);
    QCOMPARE(finished.size(), 5);
    // Only the first finisher is certain: if a free slot is refilled at once, items 2 and 3 both
    // end near 280 ms (160 + 120 and 200 + 80).
    QCOMPARE(finished.first(), 1); // 1 (160 ms) beats 0 (200 ms)
}

void TestAsync::boundedGroupSurvivesThrowingItem()
{
    QList<int> results;
    Async::runToCompletion(Async::boundedGroup<int, int>(
        {1, 2, 3}, 1,
        [](int i) {
            if (i == 2)
                return throwing();
            // Static, because the task still uses the counters after this lambda has returned.
            static int inFlight = 0;
            static int maxInFlight = 0;
            return delayed(i, 5, &inFlight, &maxInFlight);
        },
        [&](int, int r) { results << r; }));
    // With a limit of 1, item 3 can start only after item 2 has failed, so its result proves that
    // a failure frees the slot. The failed item gets no callback.
    QCOMPARE(results, (QList<int>{1, 3}));
}

void TestAsync::boundedGroupEmpty()
{
    bool called = false;
    // The null counters would crash in delayed, so the test relies on the factory not being called
    // for an empty list.
    Async::runToCompletion(Async::boundedGroup<int, int>(
        {}, 3, [](int i) { return delayed(i, 1, nullptr, nullptr); }, [&](int, int) { called = true; }));
    QVERIFY(!called);
}

void TestAsync::serialExecutorRunsInOrderOneAtATime()
{
    Async::SerialExecutor executor;
    std::atomic_int concurrent{0};
    std::atomic_int worst{0};
    QList<QFuture<int>> futures;
    QList<int> order;
    QMutex orderLock;
    for (int i = 0; i < 6; ++i) {
        futures << executor.run([&, i] {
            const int now = ++concurrent;
            worst = std::max(worst.load(), now);
            QThread::msleep(10);
            {
                QMutexLocker locker(&orderLock);
                order << i;
            }
            --concurrent;
            return i * i;
        });
    }
    // The callables use this function's locals by reference, so none may still run when it
    // returns.
    for (auto &f : futures)
        f.waitForFinished();
    QCOMPARE(worst.load(), 1);
    QCOMPARE(order, (QList<int>{0, 1, 2, 3, 4, 5}));
    QCOMPARE(futures.at(5).result(), 25);
}

// The quit path's wait: it returns only once every queued call has run and
// let go of what it held, and gives up at its deadline while one still runs.
void TestAsync::serialExecutorWaitsForIdle()
{
    Async::SerialExecutor executor;
    QVERIFY(executor.waitForIdle(QDeadlineTimer(0)));

    std::atomic_bool release{false};
    std::atomic_int ran{0};
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    executor.run([&release, &ran] {
        while (!release)
            QThread::msleep(1);
        ++ran;
    });
    // held is moved into the callable, so the queue owns the only strong reference and watch can
    // tell when it is released.
    executor.run([&ran, held = std::move(held)] { ran += *held; });
    QVERIFY(!executor.waitForIdle(QDeadlineTimer(50)));
    QCOMPARE(ran.load(), 0);

    release = true;
    QVERIFY(executor.waitForIdle(QDeadlineTimer(QDeadlineTimer::Forever)));
    // 1 from the first call plus 7 from the second.
    QCOMPARE(ran.load(), 8);
    QVERIFY(watch.expired());
}

void TestAsync::runToCompletionRethrows()
{
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, Async::runToCompletion(throwing()));
}

void TestAsync::jobCancels()
{
    auto job = Async::Job::make();
    auto other = Async::Job::make();
    job->cancel();
    QVERIFY(job->isCancelled());
    QVERIFY(!other->isCancelled());
}

QTEST_GUILESS_MAIN(TestAsync)
#include "TestAsync.moc"
