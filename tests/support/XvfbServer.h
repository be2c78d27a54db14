#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tolvar::testing {

// A private X server for tests of X11 behaviour: Xvfb on a display it picks
// itself, plus xdotool to type on it. When either program is missing or the
// server does not come up, skipReason() says why and the tests skip.
class XvfbServer
{
public:
    // Starts the server; `runtimeDir` becomes XDG_RUNTIME_DIR of its clients.
    explicit XvfbServer(QString runtimeDir);
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    bool isRunning() const { return m_skipReason.isEmpty(); }
    const QString &skipReason() const { return m_skipReason; }
    const QString &display() const { return m_display; }
    // The system environment with this display, the xcb platform and the
    // runtime folder.
    QProcessEnvironment clientEnvironment() const;
    // Runs xdotool with `arguments` on this display; true when it succeeded.
    bool xdotool(const QStringList &arguments) const;
    // The lines xdotool printed; empty when it failed.
    QStringList xdotoolLines(const QStringList &arguments) const;

private:
    QProcess m_xvfb;
    QString m_display;
    QString m_runtimeDir;
    QString m_skipReason;
};

} // namespace tolvar::testing
