#pragma once

#include <QString>
#include <functional>

// The feedback kit service's own lines, each beginning with "[VNK]". They go
// straight to the system log (syslog with the app's prefix), never to the
// log file. Tests and the probe put a sink of their own in place to read
// them. The build's project key and tester code are cut out of every line.
namespace tolvar::VnkLog {

using Sink = std::function<void(const QString &line)>;

void write(const QString &line);
// Replaces where lines go; an empty sink restores the system log.
void setSink(Sink sink);

} // namespace tolvar::VnkLog
