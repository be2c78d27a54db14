/*
 * Starts a private X server in the constructor and runs xdotool on it as short child processes.
 * The constructor ends either with a display name in m_display or with a reason in m_skipReason,
 * and isRunning() only tests that the reason is empty. Every xdotool call takes its environment
 * from clientEnvironment(), which puts m_display into DISPLAY, so check isRunning() first. The
 * destructor stops the server.
 */
#include "XvfbServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace tolvar::testing {

XvfbServer::XvfbServer(QString runtimeDir) : m_runtimeDir(std::move(runtimeDir))
{
    // Qt wants a private runtime folder in every GUI client.
    QDir().mkpath(m_runtimeDir);
    // Mode 0700, since Qt expects the runtime folder to be open to its owner alone and mkpath()
    // leaves the mode to the umask.
    QFile::setPermissions(m_runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        m_skipReason = QStringLiteral("Xvfb is not installed");
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        m_skipReason = QStringLiteral("xdotool is not installed");
        return;
    }
    // The server picks a free display itself and names it on stdout once it
    // accepts clients.
    m_xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("1024x768x24")});
    QDeadlineTimer deadline(10000);
    // waitForReadyRead() also returns false when the process cannot start or exits, so a failed
    // server ends the loop without using up the 10 seconds.
    while (!m_xvfb.canReadLine() && !deadline.hasExpired() && m_xvfb.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    bool numeric = false;
    // An empty or non-numeric line leaves `numeric` false and becomes a skip reason; "5\n" becomes
    // the display ":5".
    const int number = QString::fromLatin1(m_xvfb.readLine()).trimmed().toInt(&numeric);
    if (!numeric)
        m_skipReason = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_xvfb.readAllStandardError());
    else
        m_display = QLatin1Char(':') + QString::number(number);
}

XvfbServer::~XvfbServer()
{
    if (m_xvfb.state() == QProcess::NotRunning)
        return;
    m_xvfb.terminate();
    // The polite signal gives the server 3 seconds to clean up after itself before it is killed.
    if (!m_xvfb.waitForFinished(3000))
        m_xvfb.kill();
    m_xvfb.waitForFinished(1000);
}

QProcessEnvironment XvfbServer::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir);
    return environment;
}

bool XvfbServer::xdotool(const QStringList &arguments) const
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("xdotool"), arguments);
    // A program that could not start, a timeout, a crash and a non-zero exit code all count as
    // failure.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList XvfbServer::xdotoolLines(const QStringList &arguments) const
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace tolvar::testing
