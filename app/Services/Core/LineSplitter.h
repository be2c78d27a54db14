#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

namespace tolvar {

// Cuts the output stream of a long-lived child that speaks a line protocol
// into lines at each line feed (0x0A), whatever the read boundaries were.
// Bytes after the last line feed wait for the next chunk. A line that grows
// past `maxLineBytes` is dropped whole: its bytes are discarded up to the
// next line feed, and the stream goes on after it, so one runaway line can
// neither exhaust memory nor garble the lines that follow.
class LineSplitter
{
public:
    static constexpr qsizetype kDefaultMaxLineBytes = 16 * 1024 * 1024;

    explicit LineSplitter(qsizetype maxLineBytes = kDefaultMaxLineBytes);

    struct Result {
        QList<QByteArray> lines; // complete lines, line feed removed, empty lines included
        int dropped = 0;         // lines that went over the limit in this chunk (counted once each)
    };

    Result feed(QByteArrayView chunk);

    // The unfinished line held so far, given up as the last line of a stream
    // that has ended without a final line feed (none when nothing is held or
    // the line was being dropped). The splitter starts afresh.
    std::optional<QByteArray> takeRest();

    // Bytes of the unfinished line held so far.
    qsizetype pendingBytes() const { return m_buffer.size(); }

private:
    qsizetype m_maxLineBytes;
    QByteArray m_buffer;
    bool m_discarding = false;
};

} // namespace tolvar
