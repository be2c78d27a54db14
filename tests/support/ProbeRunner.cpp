/*
 * Runs the probe program as a child process and waits for it, returning its exit code and both
 * output streams.
 */
#include "ProbeRunner.h"

#include <QProcess>

namespace tolvar::testing {

ProbeOutput runProbe(const QStringList &args, const QByteArray &input, int timeoutMs)
{
    QProcess p;
    p.start(QStringLiteral(TOLVAR_PROBE_PATH), args);
    ProbeOutput out;
    // Both early returns leave exitCode at -1 and the outputs empty.
    if (!p.waitForStarted(10000))
        return out;
    p.write(input);
    // Ends the child's standard input; a child that reads to the end would otherwise wait until
    // the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return out;
    }
    // A crash also gives -1, but keeps the output written so far.
    out.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    out.out = p.readAllStandardOutput();
    out.err = p.readAllStandardError();
    return out;
}

} // namespace tolvar::testing
