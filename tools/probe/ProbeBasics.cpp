// Areas `log` and `run`: the logger and the child-process runner.

#include "Probe.h"

#include <QJsonObject>

#include "Services/Core/Async.h"
#include "Services/Core/Subprocess.h"
#include "Services/Core/TolvarLogger.h"

namespace {

using namespace tolvar;

int logVerb(const QStringList &args)
{
    if (args.size() != 2)
        return probe::usageError(QStringLiteral("tolvar-probe log LEVEL MESSAGE"));
    const QString &level = args.at(0);
    const QString &message = args.at(1);
    // The match is exact, so "info" in lower case is a usage error and nothing is logged.
    if (level == QLatin1String("DEBUG"))
        TolvarLogger::debug(message);
    else if (level == QLatin1String("INFO"))
        TolvarLogger::info(message);
    else if (level == QLatin1String("WARN"))
        TolvarLogger::warn(message);
    else if (level == QLatin1String("ERROR"))
        TolvarLogger::error(message);
    else
        return probe::usageError(QStringLiteral("LEVEL is one of DEBUG, INFO, WARN, ERROR"));
    probe::printNone();
    return probe::Ok;
}

int runVerb(const QStringList &args)
{
    const QString usage = QStringLiteral("tolvar-probe run [--timeout S] [--cwd DIR] -- EXE [ARGS...]");
    std::optional<int> timeout;
    std::optional<QString> cwd;
    qsizetype i = 0;
    // The loop reads only the words before "--", so an option meant for the child is not taken as
    // one of the probe's. For `--timeout 5 -- ls -l` it stops at index 2, the executable is at 3
    // and its arguments start at 4.
    for (; i < args.size() && args.at(i) != QLatin1String("--"); ++i) {
        // An option that is the last word has no value to take and ends in the usage error below.
        if (args.at(i) == QLatin1String("--timeout") && i + 1 < args.size()) {
            bool ok = false;
            timeout = args.at(++i).toInt(&ok);
            if (!ok)
                return probe::usageError(usage);
        } else if (args.at(i) == QLatin1String("--cwd") && i + 1 < args.size()) {
            cwd = args.at(++i);
        } else {
            return probe::usageError(usage);
        }
    }
    // Catches both a missing "--", where i equals the size, and a "--" with no executable after
    // it.
    if (i + 1 >= args.size())
        return probe::usageError(usage);
    const QString exe = args.at(i + 1);
    const QStringList rest = args.mid(i + 2);
    try {
        // A child that ran and ended with a nonzero status still gives exit 0 here; its status is
        // in the JSON. A LaunchError becomes exit 1.
        const auto result = Async::runToCompletion(Subprocess::run(exe, rest, cwd, timeout));
        probe::printJson(QJsonObject{{QStringLiteral("status"), result.status},
                                     {QStringLiteral("stdout"), result.stdout},
                                     {QStringLiteral("stderr"), result.stderr}});
        return probe::Ok;
    } catch (const Subprocess::LaunchError &e) {
        return probe::failure(e.message());
    }
}

const probe::Registrar logArea("log", "log LEVEL MESSAGE", [](const QStringList &args) { return logVerb(args); });
const probe::Registrar runArea("run", "run [--timeout S] [--cwd DIR] -- EXE [ARGS...]",
                               [](const QStringList &args) { return runVerb(args); });

} // namespace
