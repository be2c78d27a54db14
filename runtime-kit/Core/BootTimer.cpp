#include "Core/BootTimer.h"

#include <QSocketNotifier>
#include <QTimer>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace halvik {

BootTimer::BootTimer(QObject *parent) : QObject(parent)
{
    m_fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &BootTimer::fired);
    }
}

BootTimer::~BootTimer()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void BootTimer::start(qint64 ms)
{
    if (ms < 0)
        ms = 0;
    m_lastDelayMs = ms;
    m_active = true;
    const quint64 generation = ++m_generation;
    if (m_fd < 0) {
        // Without a boot-clock descriptor the wait still happens, on the
        // loop's own clock.
        QTimer::singleShot(ms, this, [this, generation]() {
            if (m_active && m_generation == generation)
                fired();
        });
        return;
    }
    itimerspec spec{};
    // A zero value would disarm the timer: the shortest wait is 1 ns.
    spec.it_value.tv_sec = time_t(ms / 1000);
    spec.it_value.tv_nsec = long((ms % 1000) * 1000000L);
    if (ms == 0)
        spec.it_value.tv_nsec = 1;
    ::timerfd_settime(m_fd, 0, &spec, nullptr);
}

void BootTimer::stop()
{
    m_active = false;
    ++m_generation;
    if (m_fd >= 0) {
        itimerspec spec{};
        ::timerfd_settime(m_fd, 0, &spec, nullptr);
        quint64 expirations = 0;
        // Drops an expiry that fired before the stop was seen.
        [[maybe_unused]] const auto n = ::read(m_fd, &expirations, sizeof expirations);
    }
}

void BootTimer::fired()
{
    if (m_fd >= 0) {
        quint64 expirations = 0;
        if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
            return;
    }
    if (!m_active)
        return;
    m_active = false;
    Q_EMIT timeout();
}

} // namespace halvik
