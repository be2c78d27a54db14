/*
 * Reading a stack is split in two: capture() collects raw addresses without taking the lock, and
 * symbolise() turns them into text through a process-wide cache guarded by one mutex.
 */
#include "Catching/CallStack.h"

#include <QHash>
#include <QStringList>
#include <cstdlib>
#include <execinfo.h>
#include <mutex>

namespace halvik::CallStack {

namespace {
constexpr int maxFrames = 64;

std::mutex cacheMutex;
QHash<void *, QString> &symbolCache()
{
    static QHash<void *, QString> cache;
    return cache;
}
} // namespace

Frames capture()
{
    // Sized to the limit first so backtrace() can fill it in place, then cut to the frames found;
    // a deeper stack loses its outermost callers.
    Frames frames(maxFrames);
    const int count = backtrace(frames.data(), maxFrames);
    frames.resize(size_t(std::max(count, 0)));
    return frames;
}

QString symbolise(const Frames &frames, int limit)
{
    const size_t count = limit < 0 ? frames.size() : std::min(frames.size(), size_t(limit));
    std::lock_guard guard(cacheMutex);
    QHash<void *, QString> &cache = symbolCache();
    // One look-up for all addresses not seen before.
    std::vector<void *> missing;
    // Recursion can put one address in twice; the second insert then just replaces the line with
    // the same text.
    for (size_t i = 0; i < count; ++i) {
        if (!cache.contains(frames[i]))
            missing.push_back(frames[i]);
    }
    if (!missing.empty()) {
        char **symbols = backtrace_symbols(missing.data(), int(missing.size()));
        if (!symbols)
            return QString();
        for (size_t i = 0; i < missing.size(); ++i)
            cache.insert(missing[i], QString::fromLocal8Bit(symbols[i]));
        // backtrace_symbols() returns one malloc'd block, so a single free releases all the
        // strings, already copied into the cache.
        std::free(symbols);
    }
    QStringList lines;
    lines.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i)
        lines.append(cache.value(frames[i]));
    return lines.join(QLatin1Char('\n'));
}

QString current()
{
    return symbolise(capture());
}

} // namespace halvik::CallStack
