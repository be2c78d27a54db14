/*
 * Passes warnings and errors to one process-wide function pointer, or to qWarning while none is
 * set.
 */
#include "Models/Diagnostics.h"

#include <QtGlobal>
#include <atomic>

namespace tolvar::Diagnostics {

namespace {

std::atomic<Sink> &currentSink()
{
    static std::atomic<Sink> sink{nullptr};
    return sink;
}

void report(Level level, const QString &message)
{
    // Loaded once into a local, so a concurrent setSink(nullptr) cannot clear the pointer between
    // test and call.
    if (const Sink sink = currentSink().load())
        sink(level, message);
    else
        qWarning("%s", qUtf8Printable(message));
}

} // namespace

void setSink(Sink sink)
{
    currentSink().store(sink);
}

void warn(const QString &message)
{
    report(Level::Warn, message);
}

void error(const QString &message)
{
    report(Level::Error, message);
}

} // namespace tolvar::Diagnostics
