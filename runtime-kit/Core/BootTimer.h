#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace halvik {

// A single-shot timer on the boot clock, which keeps counting while the
// machine sleeps. start() replaces any wait that is still running; a
// replaced or stopped wait never fires.
class BootTimer : public QObject
{
    Q_OBJECT
public:
    explicit BootTimer(QObject *parent = nullptr);
    ~BootTimer() override;

    void start(qint64 ms);
    void stop();
    bool isActive() const { return m_active; }
    // The delay of the running wait, as given to start().
    qint64 lastDelayMs() const { return m_lastDelayMs; }

Q_SIGNALS:
    void timeout();

private:
    void fired();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_active = false;
    qint64 m_lastDelayMs = -1;
    quint64 m_generation = 0;
};

} // namespace halvik
