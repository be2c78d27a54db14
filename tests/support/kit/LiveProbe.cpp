/*
 * Runs the probe as a child process and waits for it in a nested event loop instead of a blocking
 * call, so sockets and timers on this thread keep working.
 */
#include "LiveProbe.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace tolvar::testing {

ProbeOutput runProbeLive(const QStringList &args, const QByteArray &input, int timeoutMs)
{
    QProcess p;
    QEventLoop loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
    p.start(QStringLiteral(TOLVAR_PROBE_PATH), args);
    ProbeOutput out;
    if (!p.waitForStarted(10000))
        return out;
    p.write(input);
    p.closeWriteChannel();
    watchdog.start(timeoutMs);
    // A quick probe may already have ended, and a quit() sent before exec() is lost, so the loop
    // would then idle until the watchdog fires.
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
        return out;
    }
    // A crash has no meaningful exit code and is reported as -1.
    out.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    out.out = p.readAllStandardOutput();
    out.err = p.readAllStandardError();
    return out;
}

} // namespace tolvar::testing
