// The demand-verdict prompt: a sparring partner's plausibility check of the
// project, answered from the project context alone.

#include "Services/Agents/PromptTexts.h"

#include "Services/Scanning/ProjectContext.h"

namespace tolvar::PromptTexts {

// Builds a prompt from two fixed texts with the project context between them. The opening and the
// schema are each decoded once and then reused, while demandVerdictPrompt fetches the context anew
// on each call and joins the three parts in that order.
QString demandVerdictOpening()
{
    static const QString text = QString::fromUtf8(R"tolvar(Du bist Strobian, ein ehrlicher Sparringspartner. Beurteile, ob sich dieses Projekt lohnen könnte — eine Plausibilitäts-Einschätzung aus den Projektdaten, KEINE Marktdaten. Nutze NUR die gegebenen Daten — du hast KEINE Tools, erkunde nichts, antworte sofort mit dem JSON.

)tolvar");
    return text;
}

QString demandVerdictSchema()
{
    static const QString text = QString::fromUtf8(R"tolvar(

Gib NUR dieses JSON zurück (kein Markdown, keine Erklärung):
{"demand_score":<0-100>,"audience":"<wer würde es nutzen/bezahlen>","riskiest_assumption":"<die riskanteste Annahme>","cheapest_proof_step":"<der billigste Test dafür>","verdict":"pursue|park|kill","voices":[{"role":"CEO","take":"<1 Satz>"},{"role":"Lead-Dev","take":"<1 Satz>"},{"role":"Skeptiker","take":"<1 Satz>"},{"role":"Bauchgefühl","take":"<1 Satz>"}]})tolvar");
    return text;
}

QString demandVerdictPrompt(const ProjectContext &context)
{
    // The byte limit covers the context alone, so the finished prompt can exceed 8000 bytes by the
    // length of the two fixed texts. Their own line feeds separate the parts, so none are added
    // here.
    return demandVerdictOpening() + context.combined(kDemandContextBytes) + demandVerdictSchema();
}

} // namespace tolvar::PromptTexts
