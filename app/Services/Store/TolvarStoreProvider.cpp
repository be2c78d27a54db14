// The agent provider: which bridge the settings name, building it once its
// tool is found, the protocol bridges' health probe, and the model names.

#include "Services/Store/TolvarStore.h"

#include <QPointer>

#include "Services/Agents/ACPBridge.h"
#include "Services/Agents/AgentProviderFactory.h"
#include "Services/Agents/AIProvider.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Store/StoreTexts.h"

namespace tolvar {

namespace {

using AgentProviderFactory::ProviderKind;

bool isKnownProviderWord(const QString &word)
{
    static const QStringList known{QStringLiteral("jcode"),    QStringLiteral("ohmy-pi"),
                                   QStringLiteral("agent"),    QStringLiteral("kimi"),
                                   QStringLiteral("kimi-acp"), QStringLiteral("jcode-acp")};
    return known.contains(word);
}

QString missingToolLine(ProviderKind kind)
{
    switch (kind) {
    case ProviderKind::Kimi:
        return StoreTexts::kimiMissing();
    case ProviderKind::KimiProtocol:
        return StoreTexts::kimiProtocolMissing();
    case ProviderKind::JcodeProtocol:
        return StoreTexts::jcodeProtocolMissing();
    case ProviderKind::Jcode:
        break;
    }
    return StoreTexts::jcodeMissing();
}

} // namespace

void TolvarStore::setAiProvider(std::shared_ptr<AIProvider> provider)
{
    // A whole-value write: always notifies.
    m_aiProvider = std::move(provider);
    Q_EMIT aiProviderChanged();
}

QCoro::Task<> TolvarStore::setupProvider()
{
    const QString word = m_config.aiProvider;
    const ProviderKind kind = AgentProviderFactory::providerKindFor(word);
    // The provider in place stays while the settings name the same kind of
    // bridge. Another word builds anew, so the old bridge never receives
    // the model names meant for the newly chosen tool.
    if (m_aiProvider && isKnownProviderWord(word)
        && AgentProviderFactory::providerKindFor(m_providerWord) == kind) {
        co_return;
    }

    setAiProvider(nullptr);
    TolvarLogger::info(QStringLiteral("Setting up AI provider: ") + word);

    QPointer<TolvarStore> self(this);
    QCoro::Task<std::optional<AgentProviderFactory::ProviderSpec>> lookup =
        AgentProviderFactory::providerSpecInBackground(m_config);
    const std::optional<AgentProviderFactory::ProviderSpec> found = co_await std::move(lookup);
    if (!self)
        co_return;
    if (!found) {
        setStatusMessage(missingToolLine(kind));
        co_return;
    }

    // The models as the settings hold them now, after the look-up.
    const AgentProviderFactory::ProviderSpec spec =
        AgentProviderFactory::specFor(kind, found->executable, m_config.kimiModel, m_config.jcodeModel);
    std::shared_ptr<AIProvider> provider(AgentProviderFactory::makeProvider(spec).release());
    m_providerWord = word;
    setAiProvider(provider);

    switch (kind) {
    case ProviderKind::Kimi:
        setStatusMessage(StoreTexts::kimiReady());
        break;
    case ProviderKind::KimiProtocol:
    case ProviderKind::JcodeProtocol: {
        const QString label = kind == ProviderKind::KimiProtocol ? QStringLiteral("Kimi") : QStringLiteral("Jcode");
        setStatusMessage(StoreTexts::protocolChecking(label));
        // Not awaited: the probe reports on its own when the agent answers.
        acpHealthProbe(std::dynamic_pointer_cast<ACPBridge>(provider), label);
        break;
    }
    case ProviderKind::Jcode:
        // makeProvider has started the warm-up run already.
        setStatusMessage(StoreTexts::jcodeReady());
        break;
    }
}

QCoro::Task<> TolvarStore::acpHealthProbe(std::shared_ptr<ACPBridge> bridge, QString label)
{
    if (!bridge)
        co_return;
    QPointer<TolvarStore> self(this);
    std::optional<QString> failure;
    try {
        QCoro::Task<QString> check = bridge->healthCheck();
        co_await std::move(check);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    // The probe's line takes the place of its own "wird geprüft…" line only:
    // on a slow agent an analysis may have reported meanwhile, and a late
    // "bereit" must not hide that result.
    const bool stillChecking = m_statusMessage == StoreTexts::protocolChecking(label);
    if (!failure) {
        if (stillChecking)
            setStatusMessage(StoreTexts::protocolReady(label));
        TolvarLogger::info(label + QStringLiteral(" ACP health check OK"));
        co_return;
    }
    // The bridge stays the provider: its next call tries to start again.
    if (stillChecking)
        setStatusMessage(StoreTexts::protocolFailed(label, *failure));
    TolvarLogger::error(label + QStringLiteral(" ACP health check failed: ") + *failure);
}

QString TolvarStore::modelFor(bool deep) const
{
    const QString &word = m_config.aiProvider;
    if (word == QLatin1String("kimi") || word == QLatin1String("kimi-acp")) {
        const QString &name = deep ? m_config.kimiModelDeep : m_config.kimiModelFast;
        if (name.isEmpty() || name.contains(QLatin1Char('/')))
            return name;
        return QStringLiteral("kimi-code/") + name;
    }
    return m_config.jcodeModel;
}

QString TolvarStore::providerDisplayName() const
{
    const QString &word = m_config.aiProvider;
    if (word == QLatin1String("kimi") || word == QLatin1String("kimi-acp"))
        return QStringLiteral("Kimi");
    if (word == QLatin1String("ohmy-pi"))
        return QStringLiteral("OhMyPi");
    if (word == QLatin1String("agent"))
        return QStringLiteral("Agent");
    return QStringLiteral("Jcode");
}

QString TolvarStore::agentToolFor(const QString &providerWord)
{
    const bool kimi = providerWord == QLatin1String("kimi") || providerWord == QLatin1String("kimi-acp");
    return kimi ? QStringLiteral("kimi") : QStringLiteral("jcode");
}

QString TolvarStore::agentTool() const
{
    return agentToolFor(m_config.aiProvider);
}

} // namespace tolvar
