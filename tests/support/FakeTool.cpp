/*
 * Builds a shell script that stands in for a command-line tool, and reads back what its runs
 * recorded. Test and script share one folder: the test puts canned answers there, each run adds
 * its number, arguments and working folder, and the getters turn those files into values. The
 * constructor must come before the tool is started, since the script learns the folder from an
 * environment variable set there.
 */
#include "FakeTool.h"

#include <QDir>
#include <QFile>

#include "TempHome.h"

namespace tolvar::testing {

namespace {

// Run 2 reads 1 from "calls", writes back 2 and records argv.2 and cwd.2. The sleep comes before
// any output, and the status is applied last, so even a run ended by a signal has printed its
// answer.
QByteArray script(const QByteArray &folderVariable)
{
    return QByteArray("#!/bin/sh\n"
                      "d=\"$") + folderVariable + QByteArray("\"\n"
                      "n=$(( $(cat \"$d/calls\" 2>/dev/null || echo 0) + 1 ))\n"
                      "echo \"$n\" > \"$d/calls\"\n"
                      "printf '%s\\0' \"$@\" > \"$d/argv.$n\"\n"
                      "pwd -P > \"$d/cwd.$n\"\n"
                      "pick() { if [ -f \"$d/$1.$n\" ]; then echo \"$d/$1.$n\"; else echo \"$d/$1\"; fi; }\n"
                      "[ -f \"$(pick sleep)\" ] && sleep \"$(cat \"$(pick sleep)\")\"\n"
                      "[ -f \"$(pick out)\" ] && cat \"$(pick out)\"\n"
                      "[ -f \"$(pick err)\" ] && cat \"$(pick err)\" >&2\n"
                      "s=$(cat \"$(pick status)\" 2>/dev/null || echo 0)\n"
                      "case \"$s\" in TERM) kill -TERM $$ ;; KILL) kill -KILL $$ ;; esac\n"
                      "exit \"$s\"\n");
}

// Empty when the file cannot be opened, which calls() turns into 0.
QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

FakeTool::FakeTool(const TempHome &home, const QString &name, const QByteArray &folderVariable)
    : m_folder(home.path(QStringLiteral("fake-") + name))
{
    m_path = home.writeScript(name, script(folderVariable));
    qputenv(folderVariable.constData(), m_folder.toUtf8());
    reset();
}

// With "calls" gone too, the next run is number 1 again.
void FakeTool::reset() const
{
    QDir(m_folder).removeRecursively();
    QDir().mkpath(m_folder);
}

// Call 2 of "out" becomes "out.2"; call 0 becomes plain "out", the script's fallback.
void FakeTool::write(const QString &name, int call, const QByteArray &content) const
{
    const QString suffix = call > 0 ? QStringLiteral(".%1").arg(call) : QString();
    QFile f(m_folder + QLatin1Char('/') + name + suffix);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(f.fileName()));
    f.write(content);
}

void FakeTool::answer(int call, const QByteArray &out, const QByteArray &status, const QByteArray &err) const
{
    write(QStringLiteral("out"), call, out);
    write(QStringLiteral("status"), call, status);
    // With no err file of its own, the run falls back to a plain "err" if there is one.
    if (!err.isEmpty())
        write(QStringLiteral("err"), call, err);
}

void FakeTool::setSleep(int call, int seconds) const
{
    write(QStringLiteral("sleep"), call, QByteArray::number(seconds));
}

int FakeTool::calls() const
{
    return readAll(m_folder + QStringLiteral("/calls")).trimmed().toInt();
}

// A run that was not recorded gives one telling entry, such as "<no call 3>", so a failed
// comparison explains itself.
QStringList FakeTool::argv(int call) const
{
    QFile f(m_folder + QStringLiteral("/argv.%1").arg(call));
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no call %1>").arg(call)};
    // Arguments a and b are stored as a, NUL, b, NUL; splitting with the last NUL in place would
    // add an empty third argument.
    QString all = QString::fromUtf8(f.readAll());
    all.chop(1); // the last NUL
    return all.split(QChar(0));
}

// The script records the physical path, so compare it with a path whose symbolic links are
// resolved.
QString FakeTool::cwd(int call) const
{
    return QString::fromUtf8(readAll(m_folder + QStringLiteral("/cwd.%1").arg(call))).trimmed();
}

} // namespace tolvar::testing
