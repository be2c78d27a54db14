#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <coroutine>
#include <memory>
#include <vector>

#include "Core/KitTime.h"

namespace tolvar::testing {

// A clock that moves only when the test says so, and a sleeper whose waits
// end when the clock passes their deadline (or at once on cancel). The
// network stays real: only the waiting is replaced.
class ManualKitTime : public vnk::KitClock, public vnk::KitSleeper
{
public:
    explicit ManualKitTime(QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc())) : m_now(std::move(start)) {}

    QDateTime now() const override { return m_now; }
    QCoro::Task<void> sleep(qint64 ms, std::shared_ptr<vnk::KitCancel> cancel) override;

    // Moves the clock, ending every wait due by then in deadline order.
    void advance(qint64 ms);
    // Moves the clock to the earliest pending deadline; false when none.
    bool advanceToNextWait();
    int pendingWaits() const;
    // Lengths of every wait asked for, in order.
    const std::vector<qint64> &requested() const { return m_requested; }
    qint64 elapsedMs(const QDateTime &since) const { return since.msecsTo(m_now); }

private:
    struct Wait {
        QDateTime deadline;
        std::coroutine_handle<> handle;
        bool done = false;
        bool suspended = false;
        void finish()
        {
            if (done)
                return;
            done = true;
            if (suspended)
                handle.resume();
        }
    };
    QDateTime m_now;
    std::vector<std::shared_ptr<Wait>> m_waits;
    std::vector<qint64> m_requested;
};

} // namespace tolvar::testing
