#pragma once

#include <QByteArray>
#include <QStringList>

namespace tolvar::testing {

struct ProbeOutput {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the built tolvar-probe with `args` in the current environment,
// feeding `input` on its standard input.
ProbeOutput runProbe(const QStringList &args, const QByteArray &input = QByteArray(), int timeoutMs = 60000);

} // namespace tolvar::testing
