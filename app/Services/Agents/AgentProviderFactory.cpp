/*
 * Chooses and creates the agent bridge in two steps that pass a plain ProviderSpec between them.
 * The first maps the configured word to a kind and looks the tool up, which can run on a
 * background thread; the second builds the bridge from the finished spec without another look-up.
 */
#include "Services/Agents/AgentProviderFactory.h"

#include "Models/TolvarConfig.h"
#include "Services/Agents/ACPBridge.h"
#include "Services/Agents/AgentTools.h"
#include "Services/Agents/AIProvider.h"
#include "Services/Agents/JcodeBridge.h"
#include "Services/Agents/KimiBridge.h"
#include "Services/Core/Async.h"

namespace tolvar::AgentProviderFactory {

namespace {

// The creation time-outs of the one-shot bridges.
constexpr int kKimiTimeoutSeconds = 90;
constexpr int kJcodeTimeoutSeconds = 60;

// Decides which tool is looked up: both kimi kinds share one executable, and the other two kinds
// use jcode.
bool usesKimi(ProviderKind kind)
{
    return kind == ProviderKind::Kimi || kind == ProviderKind::KimiProtocol;
}

} // namespace

ProviderKind providerKindFor(const QString &word)
{
    if (word == QLatin1String("kimi"))
        return ProviderKind::Kimi;
    if (word == QLatin1String("kimi-acp"))
        return ProviderKind::KimiProtocol;
    if (word == QLatin1String("jcode-acp"))
        return ProviderKind::JcodeProtocol;
    // The fallback also takes an empty or differently written word: "Kimi" with a capital K
    // selects Jcode.
    return ProviderKind::Jcode;
}

ProviderSpec specFor(ProviderKind kind, const QString &executable, const QString &kimiModel, const QString &jcodeModel)
{
    ProviderSpec spec;
    spec.kind = kind;
    spec.executable = executable;
    switch (kind) {
    case ProviderKind::Kimi:
        spec.model = kimiModel;
        spec.timeoutSeconds = kKimiTimeoutSeconds;
        break;
    case ProviderKind::KimiProtocol:
        spec.arguments = AgentTools::kimiProtocolArguments();
        spec.model = kimiModel;
        break;
    case ProviderKind::JcodeProtocol:
        // The provider argument is derived from the model, so both must come from the same
        // jcodeModel setting.
        spec.arguments = AgentTools::jcodeProtocolArguments(JcodeBridge::providerFor(jcodeModel));
        spec.model = jcodeModel;
        break;
    case ProviderKind::Jcode:
        spec.timeoutSeconds = kJcodeTimeoutSeconds;
        // The model stays empty for this kind: JcodeBridge is created without one, and the setting
        // serves the warm-up run.
        spec.prewarmModel = jcodeModel;
        break;
    }
    return spec;
}

std::optional<ProviderSpec> providerSpecFor(const TolvarConfig &config)
{
    const ProviderKind kind = providerKindFor(config.aiProvider);
    const std::optional<QString> executable = usesKimi(kind) ? KimiBridge::discoverKimi() : JcodeBridge::discoverJcode();
    if (!executable)
        return std::nullopt;
    return specFor(kind, *executable, config.kimiModel, config.jcodeModel);
}

QCoro::Task<std::optional<ProviderSpec>> providerSpecInBackground(TolvarConfig config)
{
    // The lambda captures its own copy of the settings, so the worker does not depend on the
    // caller's object.
    QFuture<std::optional<ProviderSpec>> lookup = Async::inBackground([config]() { return providerSpecFor(config); });
    std::optional<ProviderSpec> spec = co_await lookup;
    co_return spec;
}

std::unique_ptr<AIProvider> makeProvider(const ProviderSpec &spec, Prewarm prewarm)
{
    switch (spec.kind) {
    case ProviderKind::Kimi:
        // A spec without a time-out, such as one filled in by hand, gets the same default that
        // specFor() sets.
        return std::make_unique<KimiBridge>(spec.executable, spec.model, spec.timeoutSeconds.value_or(kKimiTimeoutSeconds));
    case ProviderKind::Jcode: {
        auto bridge = std::make_unique<JcodeBridge>(spec.executable, spec.timeoutSeconds.value_or(kJcodeTimeoutSeconds));
        if (prewarm == Prewarm::Yes && spec.prewarmModel)
            bridge->prewarm(*spec.prewarmModel);
        return bridge;
    }
    case ProviderKind::KimiProtocol:
    case ProviderKind::JcodeProtocol:
        // The agent starts on the bridge's first call; the store then runs
        // the bridge's health check.
        return std::make_unique<ACPBridge>(spec.executable, spec.arguments, spec.model);
    }
    // Each kind returns above. A new kind needs its own case, or callers would receive a null
    // provider from here.
    return nullptr;
}

} // namespace tolvar::AgentProviderFactory
