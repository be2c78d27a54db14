// Area `provider`: the agent provider the store would build from a provider
// word, asked once.
//
//   provider analyze  --provider WORD [--model M] [--deep] RECORD.json  -> the report
//   provider complete --provider WORD [--model M] PROMPT                -> the answer as a JSON string
//   provider demand   --provider WORD [--model M] DIR                   -> the verdict, or none
//   provider audit    --provider WORD [--model M] DIR                   -> the audit, or none
//   provider health   --provider WORD                                   -> the protocol bridge's health text
//
// The tool is looked up as the store does; the model given at creation comes
// from the stored settings, --model is the model of the one call. No warm-up
// run is started.

#include "Probe.h"

#include <QFile>
#include <QJsonValue>

#include "Models/Error.h"
#include "Models/TolvarConfig.h"
#include "Services/Agents/ACPBridge.h"
#include "Services/Agents/AgentProviderFactory.h"
#include "Services/Agents/AIProvider.h"
#include "Services/Core/Async.h"

namespace {

using namespace tolvar;

const char kUsage[] = "provider analyze|complete|demand|audit --provider WORD [--model M] [--deep] ARG"
                      " | provider health --provider WORD";

struct Request {
    QString verb;
    QString word;
    QString model;
    bool deep = false;
    QString argument;
};

std::optional<Request> parseRequest(const QStringList &args)
{
    if (args.isEmpty())
        return std::nullopt;
    Request request;
    request.verb = args.at(0);
    std::optional<QString> word;
    std::optional<QString> argument;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--provider") && i + 1 < args.size()) {
            word = args.at(++i);
        } else if (arg == QLatin1String("--model") && i + 1 < args.size()) {
            request.model = args.at(++i);
        } else if (arg == QLatin1String("--deep") && request.verb == QLatin1String("analyze")) {
            request.deep = true;
        } else if (!argument) {
            argument = arg;
        } else {
            return std::nullopt;
        }
    }
    // The health check takes no argument; every other verb takes one.
    const bool health = request.verb == QLatin1String("health");
    if (!word || health == argument.has_value())
        return std::nullopt;
    request.word = *word;
    request.argument = argument.value_or(QString());
    return request;
}

// The provider for a word, made as the store makes it; nullptr with `why`
// set when there is none.
std::unique_ptr<AIProvider> buildProvider(const QString &word, QString &why)
{
    TolvarConfig config = TolvarConfig::load();
    config.aiProvider = word;
    const auto spec = AgentProviderFactory::providerSpecFor(config);
    if (!spec) {
        why = QStringLiteral("provider: no agent tool found for \"%1\"").arg(word);
        return nullptr;
    }
    auto provider = AgentProviderFactory::makeProvider(*spec, AgentProviderFactory::Prewarm::No);
    if (!provider)
        why = QStringLiteral("provider: \"%1\" is not available in this build").arg(word);
    return provider;
}

int runRequest(AIProvider &provider, const Request &request)
{
    if (request.verb == QLatin1String("health")) {
        // Only the protocol bridges have a health check, as in the store.
        auto *bridge = dynamic_cast<ACPBridge *>(&provider);
        if (!bridge)
            return probe::failure(QStringLiteral("provider: \"%1\" has no health check").arg(request.word));
        const QString text = Async::runToCompletion(bridge->healthCheck());
        probe::printJson(QJsonValue(text));
        return probe::Ok;
    }
    if (request.verb == QLatin1String("analyze")) {
        QFile file(request.argument);
        if (!file.open(QIODevice::ReadOnly))
            return probe::failure(QStringLiteral("provider: cannot read %1").arg(request.argument));
        const QByteArray record = file.readAll();
        std::optional<QString> promptTemplate;
        if (request.deep)
            promptTemplate = TolvarConfig::load().reentryPromptTemplate;
        const ReEntryReport report =
            Async::runToCompletion(provider.analyze(record, request.model, promptTemplate, request.deep));
        probe::printJson(json::encode(report));
        return probe::Ok;
    }
    if (request.verb == QLatin1String("complete")) {
        const QString answer = Async::runToCompletion(provider.complete(request.argument, request.model));
        probe::printJson(QJsonValue(answer));
        return probe::Ok;
    }
    if (request.verb == QLatin1String("demand")) {
        const auto verdict = Async::runToCompletion(provider.demandVerdict(request.argument, request.model));
        if (verdict)
            probe::printJson(json::encode(*verdict));
        else
            probe::printNone();
        return probe::Ok;
    }
    const auto audit = Async::runToCompletion(provider.implementationAudit(request.argument, request.model));
    if (audit)
        probe::printJson(json::encode(*audit));
    else
        probe::printNone();
    return probe::Ok;
}

int providerArea(const QStringList &args)
{
    static const QStringList verbs{QStringLiteral("analyze"), QStringLiteral("complete"), QStringLiteral("demand"),
                                   QStringLiteral("audit"), QStringLiteral("health")};
    const auto request = parseRequest(args);
    if (!request || !verbs.contains(request->verb))
        return probe::usageError(QStringLiteral("tolvar-probe ") + QLatin1String(kUsage));
    QString why;
    const std::unique_ptr<AIProvider> provider = buildProvider(request->word, why);
    if (!provider)
        return probe::failure(why);
    try {
        return runRequest(*provider, *request);
    } catch (const Error &e) {
        return probe::failure(e.message());
    }
}

const probe::Registrar providerRegistrar("provider", kUsage, [](const QStringList &args) { return providerArea(args); });

} // namespace
