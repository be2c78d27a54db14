#include "Services/Core/BootLoopClock.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

#include "Services/Core/TolvarLogger.h"

namespace tolvar {

namespace {

// One wait: the timer descriptor, its watcher and the event the waiting
// coroutine sleeps on. Owned by the coroutine; the cancel handler reaches
// it only through a weak reference, so a cancel after the wait touches
// nothing stale.
struct Wait {
    int fd = -1;
    QObject context;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> fallback;
    Async::Event done;

    ~Wait()
    {
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

timespec deadlineAfter(std::chrono::milliseconds duration)
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const long long totalNs = static_cast<long long>(now.tv_nsec) + (duration.count() % 1000) * 1000000LL;
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(duration.count() / 1000)
                      + static_cast<time_t>(totalNs / 1000000000LL);
    deadline.tv_nsec = static_cast<long>(totalNs % 1000000000LL);
    return deadline;
}

// Arms a boot-clock timer for the wait; 0, or the errno of the refusal.
int armBootTimer(Wait &wait, std::chrono::milliseconds duration)
{
    wait.fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (wait.fd < 0)
        return errno;
    itimerspec spec{};
    spec.it_value = deadlineAfter(duration);
    if (::timerfd_settime(wait.fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0)
        return errno;
    wait.notifier = std::make_unique<QSocketNotifier>(wait.fd, QSocketNotifier::Read);
    Wait *raw = &wait;
    QObject::connect(wait.notifier.get(), &QSocketNotifier::activated, &wait.context, [raw]() {
        quint64 expirations = 0;
        // Drains the descriptor; a spurious wake-up reads nothing and waits on.
        if (::read(raw->fd, &expirations, sizeof expirations) != sizeof expirations)
            return;
        raw->notifier->setEnabled(false);
        raw->done.set();
    });
    return 0;
}

} // namespace

QCoro::Task<> BootLoopClock::sleep(std::chrono::milliseconds duration, std::shared_ptr<Async::Job> job)
{
    if (duration.count() <= 0 || (job && job->isCancelled()))
        co_return;

    auto wait = std::make_shared<Wait>();
    if (const int refusal = armBootTimer(*wait, duration); refusal != 0) {
        // Without a boot-clock timer the wait counts only awake time: a
        // check after a suspend comes late, but it still comes.
        TolvarLogger::warn(QStringLiteral("BootLoopClock: no boot-clock timer (")
                           + QString::fromLocal8Bit(std::strerror(refusal))
                           + QStringLiteral("), waiting on the monotonic clock"));
        wait->notifier.reset();
        wait->fallback = std::make_unique<QTimer>();
        wait->fallback->setSingleShot(true);
        Wait *raw = wait.get();
        QObject::connect(wait->fallback.get(), &QTimer::timeout, &wait->context, [raw]() { raw->done.set(); });
        wait->fallback->start(duration);
    }

    Async::Job::HandlerId handler = 0;
    if (job) {
        // The handler may run on any thread; the wait is looked up and ended
        // on the main thread, where it lives and dies.
        std::weak_ptr<Wait> weak = wait;
        handler = job->onCancel([weak]() {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak]() {
                    if (const std::shared_ptr<Wait> alive = weak.lock())
                        alive->done.set();
                },
                Qt::QueuedConnection);
        });
    }
    co_await wait->done.wait();
    if (job)
        job->removeCancelHandler(handler);
}

} // namespace tolvar
