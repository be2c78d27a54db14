#include "Services/Scanning/GitCommand.h"

namespace tolvar::GitCommand {

QStringList readArguments(const QString &folder, const QStringList &command)
{
    QStringList arguments{QStringLiteral("-C"), folder};
    arguments += command;
    return arguments;
}

Subprocess::Result read(const QString &git, const QString &folder, const QStringList &command,
                        std::optional<int> timeoutMs)
{
    return Subprocess::runBlocking(git, readArguments(folder, command), timeoutMs, Subprocess::Decoding::Lenient);
}

} // namespace tolvar::GitCommand
