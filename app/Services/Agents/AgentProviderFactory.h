#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tolvar {

class AIProvider;
struct TolvarConfig;

// Builds the store's one agent provider from the settings' provider word
// ("aiProvider"). First the word picks a kind and the tool is looked up
// (providerSpecFor), then the provider is made from that spec (makeProvider).
namespace AgentProviderFactory {

enum class ProviderKind {
    Kimi,          // "kimi": KimiBridge, one kimi run per prompt
    KimiProtocol,  // "kimi-acp": ACPBridge over "kimi acp"
    JcodeProtocol, // "jcode-acp": ACPBridge over "jcode acp --provider P --no-update"
    Jcode,         // every other word: JcodeBridge, one jcode run per prompt
};

// The kind a provider word selects; the words are compared exactly.
ProviderKind providerKindFor(const QString &word);

// Everything needed to create the provider of one kind.
struct ProviderSpec {
    ProviderKind kind = ProviderKind::Jcode;
    QString executable;                 // the tool found by its bridge's look-up
    QStringList arguments;              // the protocol bridges' command line; empty for one-shot runs
    QString model;                      // the model given at creation (empty: none)
    std::optional<int> timeoutSeconds;  // the one-shot bridges' creation time-out
    std::optional<QString> prewarmModel; // jcode: warm the tool up with this model after creation

    bool operator==(const ProviderSpec &) const = default;
};

// The spec for a kind once its tool has been found at `executable`, with the
// models of the settings. Pure.
ProviderSpec specFor(ProviderKind kind, const QString &executable, const QString &kimiModel,
                     const QString &jcodeModel);

// Looks the tool of the configured provider up and returns its spec; nothing
// when the tool is not found (the store then has no provider). Blocks for the
// look-up children; use providerSpecInBackground from the main thread.
std::optional<ProviderSpec> providerSpecFor(const TolvarConfig &config);
QCoro::Task<std::optional<ProviderSpec>> providerSpecInBackground(TolvarConfig config);

enum class Prewarm { Yes, No };

// Creates the provider of a spec: the one-shot bridges (for jcode also
// starting the warm-up run unless told not to) or, for the protocol kinds,
// an ACPBridge over spec.executable with spec.arguments and spec.model.
// Never nullptr.
std::unique_ptr<AIProvider> makeProvider(const ProviderSpec &spec, Prewarm prewarm = Prewarm::Yes);

} // namespace AgentProviderFactory
} // namespace tolvar
