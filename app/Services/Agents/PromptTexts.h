#pragma once

#include <QString>

#include "Models/DefaultReEntryTemplate.h"

// The German prompt texts that the agent bridges send. Each text is kept
// byte for byte; the tests compare them with fixture copies. Angle-bracket
// parts such as <0-100> belong to the texts: they tell the agent what to
// fill in.
namespace tolvar {
class ProjectContext;
}

namespace tolvar::PromptTexts {

// The fast re-entry prompt's opening, ending in "Projekt: " (no line feed),
// and its answer schema, beginning with two line feeds. ReEntryPrompt::
// buildFast puts the project and git lines and the context between them.
QString fastReentryOpening();
QString fastReentrySchema();

// The demand-verdict prompt's opening, ending with two line feeds, and its
// answer schema, beginning with two line feeds.
QString demandVerdictOpening();
QString demandVerdictSchema();

// The most of the project context that the demand-verdict prompt embeds,
// in UTF-8 bytes.
inline constexpr qsizetype kDemandContextBytes = 8000;

// The whole demand-verdict prompt: opening, the context combined to at most
// kDemandContextBytes, answer schema. Every bridge sends exactly this.
QString demandVerdictPrompt(const ProjectContext &context);

// The implementation-audit prompt, complete; the agent reads the code itself.
QString implementationAuditPrompt();

// Appended to a first prompt when its answer did not decode, for the one
// stricter retry: two line feeds and the demand for the bare JSON object.
QString stricterRetrySuffix();

} // namespace tolvar::PromptTexts
