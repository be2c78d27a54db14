#include "Core/BoundedReply.h"

#include <QNetworkReply>
#include <algorithm>

namespace halvik {

qint64 BoundedReply::readBufferFor(qint64 cap)
{
    // Small enough to keep the peak near the cap, large enough not to stall
    // a fast answer: one read per quarter MiB at most.
    return std::clamp<qint64>(cap + 1, 16 * 1024, 256 * 1024);
}

BoundedReply::BoundedReply(QNetworkReply *reply, qint64 cap, int deadlineMs)
    : QObject(reply), m_reply(reply), m_cap(cap)
{
    // Set again once the request has started: Qt hands the limit to its
    // network thread only for a started request, and the start is queued
    // behind the call that made the reply.
    const qint64 readBuffer = readBufferFor(cap);
    reply->setReadBufferSize(readBuffer);
    QMetaObject::invokeMethod(
        this, [this, readBuffer]() {
            if (m_reply && !m_reply->isFinished())
                m_reply->setReadBufferSize(readBuffer);
        },
        Qt::QueuedConnection);
    connect(reply, &QIODevice::readyRead, this, &BoundedReply::drain);
    // The last bytes arrive with the finish; they are read before any
    // awaiting code looks at the body (this connection comes first).
    connect(reply, &QNetworkReply::finished, this, &BoundedReply::drain);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this]() {
        if (!m_reply || m_reply->isFinished())
            return;
        m_timedOut = true;
        m_reply->abort();
    });
    if (deadlineMs > 0)
        m_deadline.start(deadlineMs);
}

void BoundedReply::drain()
{
    if (!m_reply || m_overflowed)
        return;
    while (m_reply->bytesAvailable() > 0) {
        const qint64 available = m_reply->bytesAvailable();
        const qint64 room = m_cap - m_body.size();
        m_peak = std::max(m_peak, qint64(m_body.size()) + available);
        // The buffer grows only up to the cap, never past it by a doubling.
        const qint64 want = std::min(available, room);
        if (m_body.capacity() < m_body.size() + want)
            m_body.reserve(std::min(m_cap, std::max<qint64>({m_body.size() + want, qint64(m_body.capacity()) * 2, 64 * 1024})));
        const qint64 before = m_body.size();
        m_body.resize(before + want);
        const qint64 got = want > 0 ? m_reply->read(m_body.data() + before, want) : 0;
        m_body.resize(before + std::max<qint64>(got, 0));
        if (available > room) {
            // The first `cap` bytes stay readable; the rest is refused.
            m_overflowed = true;
            m_deadline.stop();
            m_reply->abort();
            return;
        }
        if (got <= 0)
            break;
    }
    if (m_reply->isFinished())
        m_deadline.stop();
}

} // namespace halvik
