#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tolvar::testing {

class TempHome;

// A fake one-shot command-line tool (jcode, kimi, ...) in TempHome::bin().
// Each run records its argv (NUL-separated) and working folder as
// argv.N / cwd.N in folder(), then answers from canned files there: for run
// N it prefers "out.N", "err.N", "status.N", "sleep.N" over "out", "err",
// "status", "sleep". A status of TERM or KILL ends the run by that signal;
// a sleep delays the answer by that many seconds.
class FakeTool
{
public:
    // Writes the script `name` into home.bin(); the script finds its folder
    // through the environment variable `folderVariable`.
    FakeTool(const TempHome &home, const QString &name, const QByteArray &folderVariable);

    QString folder() const { return m_folder; }
    QString path() const { return m_path; }

    // Forgets every recorded run and canned answer.
    void reset() const;
    // The answer of run `call` (0: every run without an answer of its own).
    void answer(int call, const QByteArray &out, const QByteArray &status = "0", const QByteArray &err = {}) const;
    void setSleep(int call, int seconds) const;

    int calls() const;
    QStringList argv(int call) const;
    QString cwd(int call) const;

private:
    void write(const QString &name, int call, const QByteArray &content) const;

    QString m_folder;
    QString m_path;
};

} // namespace tolvar::testing
