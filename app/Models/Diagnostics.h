#pragma once

#include <QString>

// How the records report what went wrong while they read or write their
// files. The records sit below the logger, so they cannot call it; the
// logger plugs itself in as the sink when it is linked (the application,
// the probe and every store do). Without a sink the lines go to Qt's
// warning output.
namespace tolvar::Diagnostics {

enum class Level { Warn, Error };

using Sink = void (*)(Level level, const QString &message);

// Replaces the sink; nullptr restores the default.
void setSink(Sink sink);

void warn(const QString &message);
void error(const QString &message);

} // namespace tolvar::Diagnostics
