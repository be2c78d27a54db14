/*
 * Joins chunks into lines: feed carries the unfinished line in m_buffer and the over-limit state
 * in m_discarding from call to call, and takeRest resets both.
 */
#include "Services/Core/LineSplitter.h"

namespace tolvar {

LineSplitter::LineSplitter(qsizetype maxLineBytes) : m_maxLineBytes(std::max<qsizetype>(1, maxLineBytes)) {}

LineSplitter::Result LineSplitter::feed(QByteArrayView chunk)
{
    Result result;
    qsizetype pos = 0;
    while (pos < chunk.size()) {
        const qsizetype newline = chunk.indexOf('\n', pos);
        const QByteArrayView piece = newline < 0 ? chunk.sliced(pos) : chunk.sliced(pos, newline - pos);
        if (!m_discarding) {
            // A line of exactly the limit fits; with a limit of 4, "abc" held and "de" arriving
            // make 5, so the line is dropped.
            if (m_buffer.size() + piece.size() > m_maxLineBytes) {
                m_buffer.clear();
                m_buffer.squeeze();
                m_discarding = true;
                ++result.dropped;
            } else {
                m_buffer.append(piece);
            }
        }
        if (newline < 0)
            break;
        if (!m_discarding)
            result.lines.append(std::exchange(m_buffer, QByteArray()));
        // The line feed ends a dropped line too, so the next line is collected again.
        m_discarding = false;
        pos = newline + 1;
    }
    return result;
}

std::optional<QByteArray> LineSplitter::takeRest()
{
    const bool dropping = std::exchange(m_discarding, false);
    QByteArray rest = std::exchange(m_buffer, QByteArray());
    if (dropping || rest.isEmpty())
        return std::nullopt;
    return rest;
}

} // namespace tolvar
