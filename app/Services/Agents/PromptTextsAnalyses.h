#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// The German prompts of the store's single-project analyses that the store
// sends itself through the provider's free prompt: the potential
// assessment, the setup check and the marketing strategy. Each text is kept
// byte for byte; the tests compare them with fixture copies.
namespace tolvar {
class ProjectContext;
}

namespace tolvar::PromptTexts {

// The most of the project context each prompt embeds, in UTF-8 bytes.
inline constexpr qsizetype kPotentialContextBytes = 8000;
inline constexpr qsizetype kMarketingContextBytes = 6000;

// The potential assessment in four groups of six dimensions: the opening
// (ending in "Projekt: "), the project's name, a line feed, the context and
// the answer schema. No line feed at the end.
QString potentialPrompt(const QString &projectName, const ProjectContext &context);

// The setup check: the agent is told to work only inside `projectPath`,
// which the prompt names twice, exactly as given.
QString setupCheckPrompt(const QString &projectPath);

// What the marketing prompt says about the project besides its context.
struct MarketingFacts {
    QString projectName;
    QString vision;        // may be empty
    QString radar;         // "Business-Radar: …" and/or "\nZielgruppe: …", or empty
    QString landingLine;   // "Landingpage: URL" or "Landingpage: keine"
    std::optional<QString> marketSignals; // as fetched; never empty when present
};

// The radar text: the business dimensions of a stored potential assessment
// ("Business-Radar: LABEL N/100, …") when `hasPotential`, then, when a
// demand verdict is stored, a line feed and "Zielgruppe: A · Verdict: V".
QString marketingRadar(bool hasPotential, const QStringList &businessEntries,
                       const std::optional<std::pair<QString, QString>> &audienceAndVerdict);
// "Landingpage: " and the address, or "Landingpage: keine".
QString landingLine(const std::optional<QString> &landingUrl);

// The launch-strategy prompt.
QString marketingPrompt(const MarketingFacts &facts, const ProjectContext &context);

} // namespace tolvar::PromptTexts
