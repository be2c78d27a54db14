// Area `orchestrator`: the provider that analyses a project in lanes of
// one-shot jcode runs. Record kind `partial`: one lane's answer record.

#include "Probe.h"

#include <QDir>
#include <QFile>

#include "Models/TolvarConfig.h"
#include "Services/Agents/AgentOrchestrator.h"
#include "Services/Core/Async.h"
#include "Services/Core/ToolLocator.h"

namespace {

using namespace tolvar;

// The jcode bridge's time-outs: a deep lane may take longer than a card.
constexpr qint64 kFastTimeoutSeconds = 60;
constexpr qint64 kDeepTimeoutSeconds = 150;

// Hands over both fixed paths and the bare tool name. The home directory is looked up at each
// call, so the first path follows the user who runs the probe.
std::optional<QString> locateJcode()
{
    const QStringList wellKnown{QDir::homePath() + QStringLiteral("/.local/bin/jcode"),
                                QStringLiteral("/opt/homebrew/bin/jcode"), QStringLiteral("/usr/local/bin/jcode")};
    return ToolLocator::locate(wellKnown, QStringLiteral("jcode"));
}

// Checks in order of cost: the arguments, then the record file, then the tool, then the settings.
// A mistyped option or unreadable record is therefore reported even where jcode is not installed.
int analyzeVerb(const QStringList &args)
{
    const QString usage = QStringLiteral(
        "tolvar-probe orchestrator analyze [--deep] [--model M] [--jcode PATH] [--timeout S] RECORD.json");
    bool deep = false;
    std::optional<QString> model;
    std::optional<QString> jcode;
    std::optional<qint64> timeout;
    QStringList rest;
    // Starts at 1 because the verb is still the first word. Options may stand before or after the
    // record path.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--deep")) {
            deep = true;
        } else if (arg == QLatin1String("--model") && i + 1 < args.size()) {
            // The next word is taken whatever it looks like: "--model --deep" sets the model to
            // "--deep" and leaves the deep flag off.
            model = args.at(++i);
        } else if (arg == QLatin1String("--jcode") && i + 1 < args.size()) {
            jcode = args.at(++i);
        } else if (arg == QLatin1String("--timeout") && i + 1 < args.size()) {
            bool ok = false;
            // Only a whole number converts, so "90" is accepted while "90s" and "1.5" give the
            // usage error.
            timeout = args.at(++i).toLongLong(&ok);
            if (!ok)
                return probe::usageError(usage);
        } else if (arg.startsWith(QLatin1String("--"))) {
            // Also catches a value option that comes last, such as a closing "--model", since its
            // own branch requires a following word.
            return probe::usageError(usage);
        } else {
            rest << arg;
        }
    }
    if (rest.size() != 1)
        return probe::usageError(usage);

    QFile file(rest.first());
    if (!file.open(QIODevice::ReadOnly))
        return probe::failure(QStringLiteral("cannot read ") + rest.first() + QStringLiteral(": ") + file.errorString());
    const QByteArray record = file.readAll();

    // A path given with --jcode skips the lookup and is passed on unchecked.
    if (!jcode)
        jcode = locateJcode();
    if (!jcode)
        return probe::failure(QStringLiteral("jcode NOT FOUND"));
    // The settings are read only when --model was left out; an empty string given there counts as
    // a model.
    if (!model)
        model = TolvarConfig::load().jcodeModel;

    // An explicit time-out wins over both defaults: --deep alone gives 150 seconds, --deep with
    // --timeout 20 gives 20.
    AgentOrchestrator orchestrator(*jcode, timeout.value_or(deep ? kDeepTimeoutSeconds : kFastTimeoutSeconds));
    try {
        // The thirty minutes limit the wait for the whole analysis and are separate from the
        // time-out given to the orchestrator above.
        const ReEntryReport report =
            Async::runToCompletion(orchestrator.analyze(record, *model, std::nullopt, deep), std::chrono::minutes(30));
        probe::printJson(json::encode(report));
        return probe::Ok;
    } catch (const AgentOrchestrator::AgentError &e) {
        // Only the orchestrator's own error becomes a printed failure here; other exceptions pass
        // through.
        return probe::failure(e.message());
    }
}

int orchestratorArea(const QStringList &args)
{
    if (!args.isEmpty() && args.first() == QLatin1String("analyze"))
        return analyzeVerb(args);
    return probe::usageError(QStringLiteral("tolvar-probe orchestrator analyze [--deep] RECORD.json"));
}

const probe::Registrar orchestratorRegistrar(
    "orchestrator", "orchestrator analyze [--deep] [--model M] [--jcode PATH] [--timeout S] RECORD.json",
    [](const QStringList &args) { return orchestratorArea(args); });

// Decodes and encodes again, so the output shows the fields as PartialResult holds them. Bytes
// that do not decode give an empty optional instead of a partly filled record.
const probe::DecodeKind partialKind("partial", [](const QByteArray &bytes) -> std::optional<QJsonValue> {
    const auto partial = json::decodeBytes<PartialResult>(bytes);
    if (!partial)
        return std::nullopt;
    return json::encode(*partial);
});

} // namespace
