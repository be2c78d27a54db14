#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tolvar::testing {

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR and PATH into a fresh temporary
// folder the test owns, so nothing touches the real home. Create it in
// initTestCase(): the logger's file and QSettings' folder are fixed at first
// use in a process. PATH is <root>/bin first, then the system folders, so
// real git and sh are found and fake tools in bin() shadow everything else.
class TempHome
{
public:
    TempHome();
    QString root() const { return m_dir.path(); }
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString bin() const { return m_dir.path() + QStringLiteral("/bin"); }
    QString path(const QString &relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

    // Writes an executable script into bin() (or `folder`) and returns its path.
    QString writeScript(const QString &name, const QByteArray &body, const QString &folder = QString()) const;
    // Writes a file (creating folders) and returns its path.
    QString writeFile(const QString &relative, const QByteArray &content) const;

private:
    QTemporaryDir m_dir;
};

} // namespace tolvar::testing
