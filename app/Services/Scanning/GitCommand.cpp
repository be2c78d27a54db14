#include "Services/Scanning/GitCommand.h"

#include "Models/Text.h"

namespace tolvar::GitCommand {

QStringList readArguments(const QString &folder, const QStringList &command)
{
    // Without optional locks git never refreshes and rewrites the index
    // while it reads: a status in the repository the user works in would
    // otherwise hold "index.lock" for a moment, and the user's own add,
    // commit or rebase would fail on it.
    QStringList arguments{QStringLiteral("--no-optional-locks"), QStringLiteral("-C"), folder};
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
