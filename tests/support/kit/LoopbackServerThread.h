#pragma once

#include <QAtomicInt>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

#include "LoopbackHttpServer.h"

namespace tolvar::testing {

// A LoopbackHttpServer on a thread of its own, as a real server is another
// process: it answers while the test's thread is busy or blocked. `setup`
// runs on the server's thread before it listens for the first request.
// The counts are safe to read from any thread.
class LoopbackServerThread : public QThread
{
public:
    explicit LoopbackServerThread(std::function<void(LoopbackHttpServer &)> setup);
    // Stops the server and waits for its thread.
    ~LoopbackServerThread() override;

    // Starts the thread and returns once the server listens.
    void startServing();

    QString baseUrl() const { return m_baseUrl; }
    qsizetype connectionCount() const;
    qint64 streamedBytes() const;
    // Requests answered; final once the thread has ended.
    qsizetype requestCount() const { return m_requestCount.load(); }

protected:
    void run() override;

private:
    std::function<void(LoopbackHttpServer &)> m_setup;
    QString m_baseUrl;
    QAtomicInt m_ready = 0;
    std::atomic<LoopbackHttpServer *> m_server = nullptr;
    std::atomic<qsizetype> m_requestCount = 0;
    std::atomic<qsizetype> m_connections = 0;
    std::atomic<qint64> m_streamed = 0;
};

} // namespace tolvar::testing
