#pragma once

// A loopback HTTP server on its own threads that answers every request with
// a status line and then misbehaves: an endless chunked body as fast as the
// client takes it, or one body byte a second for as long as the client
// stays. It runs apart from the test's event loop, so a client that keeps
// reading is not slowed by the server sharing its thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvar::testing {

class HostileHttpServer
{
public:
    enum class Mode { EndlessChunked, Trickle };

    explicit HostileHttpServer(Mode mode, int status = 200) : m_mode(mode), m_status(status)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listen, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this]() { acceptLoop(); });
    }

    ~HostileHttpServer()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        m_acceptor.join();
        std::lock_guard guard(m_mutex);
        for (std::thread &t : m_connections)
            t.join();
        ::close(m_listen);
    }

    quint16 port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // Body bytes the clients have taken so far, over all connections.
    qint64 bodyBytesSent() const { return m_sent; }
    int connections() const { return m_accepted; }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++m_accepted;
            std::lock_guard guard(m_mutex);
            m_connections.emplace_back([this, fd]() { serve(fd); });
        }
    }

    bool sendAll(int fd, const char *data, size_t size)
    {
        while (size > 0 && !m_stop) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            if (p.revents & (POLLERR | POLLHUP))
                return false;
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return size == 0;
    }

    void serve(int fd)
    {
        // The request head is read and ignored (a body may follow; the
        // client's upload is small and fits the socket's buffers).
        char scratch[65536];
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) > 0)
            (void)::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        const QByteArray head = "HTTP/1.1 " + QByteArray::number(m_status)
                                + " Hostile\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
        bool alive = sendAll(fd, head.constData(), size_t(head.size()));
        if (m_mode == Mode::EndlessChunked) {
            const QByteArray payload(64 * 1024, ' ');
            const QByteArray chunk = QByteArray::number(payload.size(), 16) + "\r\n" + payload + "\r\n";
            while (alive && !m_stop) {
                alive = sendAll(fd, chunk.constData(), size_t(chunk.size()));
                if (alive)
                    m_sent += payload.size();
            }
        } else {
            while (alive && !m_stop) {
                alive = sendAll(fd, "1\r\n \r\n", 6);
                if (alive)
                    m_sent += 1;
                for (int i = 0; i < 10 && !m_stop; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // A closed client shows as readable with nothing to read.
                pollfd q{fd, POLLIN, 0};
                if (::poll(&q, 1, 0) > 0 && ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) == 0)
                    alive = false;
            }
        }
        ::close(fd);
    }

    const Mode m_mode;
    const int m_status;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::atomic<int> m_accepted{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
};

// The process's peak resident size in bytes since the last reset.
inline qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts a new peak measurement; false where the kernel cannot.
inline bool resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace tolvar::testing
