/*
 * Hosts a loopback server on its own thread and publishes its address and counters to others.
 * startServing() must return before baseUrl() is read. While the server lives the counts come from
 * it directly, afterwards from copies saved in run().
 */
#include "LoopbackServerThread.h"

namespace tolvar::testing {

LoopbackServerThread::LoopbackServerThread(std::function<void(LoopbackHttpServer &)> setup) : m_setup(std::move(setup)) {}

LoopbackServerThread::~LoopbackServerThread()
{
    quit();
    wait();
}

void LoopbackServerThread::startServing()
{
    start();
    while (!m_ready.loadAcquire())
        QThread::msleep(2);
}

qsizetype LoopbackServerThread::connectionCount() const
{
    const LoopbackHttpServer *server = m_server.load();
    return server ? server->connectionCount() : m_connections.load();
}

qint64 LoopbackServerThread::streamedBytes() const
{
    const LoopbackHttpServer *server = m_server.load();
    return server ? server->streamedBytes() : m_streamed.load();
}

void LoopbackServerThread::run()
{
    {
        // Created inside run() so that the server and its sockets belong to this thread's event
        // loop.
        LoopbackHttpServer server;
        if (m_setup)
            m_setup(server);
        QObject::connect(&server, &LoopbackHttpServer::requestArrived, &server, [this] { ++m_requestCount; });
        m_baseUrl = server.baseUrl();
        m_server.store(&server);
        // The release pairs with the acquire in startServing(), which makes m_baseUrl visible
        // there without a lock.
        m_ready.storeRelease(1);
        exec();
        // The totals are saved before the pointer is cleared, so a reader that finds null gets the
        // final numbers.
        m_connections.store(server.connectionCount());
        m_streamed.store(server.streamedBytes());
        m_server.store(nullptr);
    }
}

} // namespace tolvar::testing
