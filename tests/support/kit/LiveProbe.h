#pragma once

#include <QByteArray>
#include <QStringList>

#include "ProbeRunner.h"

namespace tolvar::testing {

// Runs tolvar-probe while this process keeps serving its event loop, so a
// loopback server in the test can answer the probe.
ProbeOutput runProbeLive(const QStringList &args, const QByteArray &input = QByteArray(), int timeoutMs = 60000);

} // namespace tolvar::testing
