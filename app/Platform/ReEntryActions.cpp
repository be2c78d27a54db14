#include "Platform/ReEntryActions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Workspace.h"

namespace tolvar::ReEntryActions {

namespace {

constexpr qint64 kMaxReadmeBytes = 1024 * 1024;
// What env answers when it cannot find the program.
constexpr int kEnvNotFound = 127;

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

// The length of the longest start of `bytes` that ends at a line end; without
// one, the longest start that ends on a whole UTF-8 character.
qsizetype cutAtLineEnd(const QByteArray &bytes)
{
    if (const qsizetype lineEnd = bytes.lastIndexOf('\n'); lineEnd >= 0)
        return lineEnd + 1;
    qsizetype end = bytes.size();
    // Step back over the continuation bytes of a character cut short.
    qsizetype back = end;
    while (back > 0 && (uchar(bytes.at(back - 1)) & 0xC0) == 0x80)
        --back;
    if (back > 0) {
        const uchar lead = uchar(bytes.at(back - 1));
        const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (end - (back - 1) < length)
            end = back - 1;
    }
    return end;
}

// A README is outside data: it is read only when it is a regular file,
// opened without following a link and without waiting (a FIFO under a
// README name would otherwise block the main thread for good), and of it
// no more than kMaxReadmeBytes: a longer one is cut at its last line end
// within them.
std::optional<Readme> readUtf8(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile in;
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes = in.read(kMaxReadmeBytes + 1);
    if (in.error() != QFileDevice::NoError)
        return std::nullopt;
    const bool shortened = bytes.size() > kMaxReadmeBytes;
    if (shortened) {
        bytes.truncate(kMaxReadmeBytes);
        bytes.truncate(cutAtLineEnd(bytes));
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return Readme{std::move(text), shortened};
}

} // namespace

const QStringList &readmeCandidates()
{
    static const QStringList names{QStringLiteral("README.md"), QStringLiteral("Readme.md"),
                                   QStringLiteral("readme.md"), QStringLiteral("README"),
                                   QStringLiteral("README.txt"), QStringLiteral("README.markdown")};
    return names;
}

std::optional<Readme> loadReadmeHead(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : readmeCandidates()) {
        // A folder of that name fails to open and counts as unreadable.
        std::optional<Readme> readme = readUtf8(dir.filePath(name));
        if (readme && !readme->text.isEmpty())
            return readme;
    }
    return std::nullopt;
}

std::optional<QString> loadReadme(const QString &folder)
{
    std::optional<Readme> readme = loadReadmeHead(folder);
    if (!readme)
        return std::nullopt;
    return std::move(readme->text);
}

void openTerminal(const QString &folder)
{
    if (const std::optional<QString> terminal = terminalProgram())
        QProcess::startDetached(*terminal, {}, folder);
}

void openEditor(const QString &folder, std::function<void()> whenDone)
{
    // No shell: the path needs no quoting. env answers 127 when "code" is
    // not on the search path (the usual case on Linux): that counts as a
    // failed start, so the folder opens in the file manager instead.
    auto *launcher = new QProcess(QCoreApplication::instance());
    launcher->setProgram(QStringLiteral("/usr/bin/env"));
    launcher->setArguments({QStringLiteral("code"), folder});
    launcher->setStandardInputFile(QProcess::nullDevice());
    launcher->setStandardOutputFile(QProcess::nullDevice());
    launcher->setStandardErrorFile(QProcess::nullDevice());
    auto finish = [launcher, folder, whenDone](bool failed) {
        // Either signal may come first on a failed start; act once.
        if (launcher->property("tolvarDone").toBool())
            return;
        launcher->setProperty("tolvarDone", true);
        if (failed)
            Workspace::openFolder(folder);
        launcher->deleteLater();
        if (whenDone)
            whenDone();
    };
    QObject::connect(launcher, &QProcess::errorOccurred, launcher, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(true);
    });
    QObject::connect(launcher, &QProcess::finished, launcher,
                     [finish](int code, QProcess::ExitStatus status) {
                         finish(status == QProcess::NormalExit && code == kEnvNotFound);
                     });
    launcher->start();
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
