#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QNetworkReply;

namespace halvik {

// Reads one reply's answer as it arrives into a buffer that refuses more
// than `cap` bytes, and ends the request when its total deadline passes.
// Qt's own read buffer is kept small, so the network thread stops reading
// from the socket instead of buffering whatever a server sends; the idle
// time-out of the request restarts on every byte, the deadline does not.
// Attach it right after the request is sent; it lives as long as the reply.
class BoundedReply : public QObject
{
    Q_OBJECT
public:
    BoundedReply(QNetworkReply *reply, qint64 cap, int deadlineMs);

    // The answer read so far (all of it once the reply has finished).
    const QByteArray &body() const { return m_body; }
    // The answer grew beyond the cap; the request was aborted.
    bool overflowed() const { return m_overflowed; }
    // The deadline passed; the request was aborted as a time-out.
    bool timedOut() const { return m_timedOut; }
    // The most bytes held at once: the answer plus Qt's read buffer.
    qint64 peakBytes() const { return m_peak; }

    // Qt's read buffer for a reply with this cap.
    static qint64 readBufferFor(qint64 cap);

private:
    void drain();

    QPointer<QNetworkReply> m_reply;
    const qint64 m_cap;
    QByteArray m_body;
    QTimer m_deadline;
    bool m_overflowed = false;
    bool m_timedOut = false;
    qint64 m_peak = 0;
};

} // namespace halvik
