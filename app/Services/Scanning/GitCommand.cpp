#include "Services/Scanning/GitCommand.h"

#include "Models/Text.h"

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

QString firstErrorLine(const QString &stderrText)
{
    for (const QStringView line : QStringView(stderrText).split(QLatin1Char('\n'))) {
        const QString text = Text::trimmed(line.toString());
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

} // namespace tolvar::GitCommand
