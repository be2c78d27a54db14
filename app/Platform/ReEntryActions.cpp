#include "Platform/ReEntryActions.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

#include "Platform/Workspace.h"

namespace tolvar::ReEntryActions {

namespace {

// Enters the folder given as $1 and runs the rest of the arguments; the agent
// starts only when the folder could be entered. The shell stays open
// afterwards, so the user can read the agent's last words and go on.
const char *const kAgentScript = "cd -- \"$1\" && { shift; \"$@\"; }; exec \"${SHELL:-/bin/sh}\"";

std::optional<QString> terminalProgram()
{
    const QString standard = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
    if (!standard.isEmpty())
        return standard;
    const QString chosen = qEnvironmentVariable("TERMINAL");
    if (!chosen.isEmpty())
        return chosen;
    return std::nullopt;
}

std::optional<QString> readUtf8(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

const QStringList &readmeCandidates()
{
    static const QStringList names{QStringLiteral("README.md"), QStringLiteral("Readme.md"),
                                   QStringLiteral("readme.md"), QStringLiteral("README"),
                                   QStringLiteral("README.txt"), QStringLiteral("README.markdown")};
    return names;
}

std::optional<QString> loadReadme(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : readmeCandidates()) {
        // A folder of that name fails to open and counts as unreadable.
        std::optional<QString> text = readUtf8(dir.filePath(name));
        if (text && !text->isEmpty())
            return text;
    }
    return std::nullopt;
}

void openTerminal(const QString &folder)
{
    if (const std::optional<QString> terminal = terminalProgram())
        QProcess::startDetached(*terminal, {}, folder);
}

void openEditor(const QString &folder)
{
    // No shell: the path needs no quoting. A missing "code" launcher fails
    // inside env, without a visible effect.
    if (!QProcess::startDetached(QStringLiteral("/usr/bin/env"), {QStringLiteral("code"), folder}))
        Workspace::openFolder(folder);
}

std::optional<QStringList> agentCommandLine(const QString &path, const QString &action, const QString &tool)
{
    const std::optional<QString> terminal = terminalProgram();
    if (!terminal)
        return std::nullopt;
    QString task = action;
    task.replace(QLatin1Char('"'), QLatin1Char('\''));
    QStringList command{*terminal,
                        QStringLiteral("-e"),
                        QStringLiteral("/bin/sh"),
                        QStringLiteral("-c"),
                        QString::fromLatin1(kAgentScript),
                        QStringLiteral("tolvar-agent"),
                        path};
    if (tool == QLatin1String("jcode"))
        command << QStringLiteral("jcode") << QStringLiteral("run");
    else
        command << tool;
    command << task;
    return command;
}

void startAgent(const QString &path, const QString &action, const QString &tool)
{
    const std::optional<QStringList> command = agentCommandLine(path, action, tool);
    if (!command)
        return;
    // A failed start is dropped, as every launch of these actions.
    QProcess::startDetached(command->first(), command->mid(1));
}

} // namespace tolvar::ReEntryActions
