// The potential assessment: a startup sparring partner rates the project's
// idea, problem, business and architecture from its text context alone.

#include "Services/Agents/PromptTextsAnalyses.h"

#include "Services/Scanning/ProjectContext.h"

namespace tolvar::PromptTexts {

namespace {

// The opening names three levels while the schema asks for four groups;
// both go out as they are, and the fourth group is optional in the answer.
QString potentialOpening()
{
    static const QString text = QString::fromUtf8(R"tolvar(Du bist Tolvar, ein ehrlicher Startup-Sparringspartner. Bewerte dieses Projekt auf DREI Ebenen (jeweils 0–100 + größte Lücke in einer Zeile Deutsch). Sei streng und konkret. Nutze NUR die gegebenen Daten — du hast KEINE Tools, erkunde nichts, antworte sofort mit dem JSON.

Projekt: )tolvar");
    return text;
}

// The closing „gut" pairs a low German opening quote with a straight one.
QString potentialSchema()
{
    static const QString text = QString::fromUtf8(R"tolvar(

Gib NUR dieses JSON zurück (kein Markdown, keine Erklärung):
{
  "idee": [
    {"k":"originalitaet","l":"Originalität","v":<0-100>,"g":"<Lücke>"},
    {"k":"klarheit","l":"Klarheit","v":<0-100>,"g":"<Lücke>"},
    {"k":"umsetzbarkeit","l":"Umsetzbarkeit","v":<0-100>,"g":"<Lücke>"},
    {"k":"begeisterung","l":"Begeisterung","v":<0-100>,"g":"<Lücke>"},
    {"k":"timing","l":"Timing","v":<0-100>,"g":"<Lücke>"},
    {"k":"skalierbarkeit","l":"Skalierbarkeit","v":<0-100>,"g":"<Lücke>"}
  ],
  "problem": [
    {"k":"schmerz","l":"Schmerzstärke","v":<0-100>,"g":"<Lücke>"},
    {"k":"haeufigkeit","l":"Häufigkeit","v":<0-100>,"g":"<Lücke>"},
    {"k":"zielgruppe","l":"Zielgruppengröße","v":<0-100>,"g":"<Lücke>"},
    {"k":"zahlungsbereitschaft","l":"Zahlungsbereitschaft","v":<0-100>,"g":"<Lücke>"},
    {"k":"alternativlos","l":"Alternativlosigkeit","v":<0-100>,"g":"<Lücke>"},
    {"k":"dringlichkeit","l":"Dringlichkeit","v":<0-100>,"g":"<Lücke>"}
  ],
  "business": [
    {"k":"monetarisierung","l":"Monetarisierung","v":<0-100>,"g":"<Lücke>"},
    {"k":"marktgroesse","l":"Marktgröße","v":<0-100>,"g":"<Lücke>"},
    {"k":"wettbewerb","l":"Wettbewerbsabstand","v":<0-100>,"g":"<Lücke>"},
    {"k":"vertrieb","l":"Vertriebskanal","v":<0-100>,"g":"<Lücke>"},
    {"k":"moat","l":"Moat","v":<0-100>,"g":"<Lücke>"},
    {"k":"kosten","l":"Kosten bis Revenue","v":<0-100>,"g":"<Lücke>"}
  ],
  "architektur": [
    {"k":"kopplung","l":"Kopplung","v":<0-100>,"g":"<Lücke>"},
    {"k":"kohaesion","l":"Kohäsion","v":<0-100>,"g":"<Lücke>"},
    {"k":"schichtung","l":"Schichtung","v":<0-100>,"g":"<Lücke>"},
    {"k":"komplexitaet","l":"Komplexität","v":<0-100>,"g":"<Lücke>"},
    {"k":"testbarkeit","l":"Testbarkeit","v":<0-100>,"g":"<Lücke>"},
    {"k":"konsistenz","l":"Konsistenz","v":<0-100>,"g":"<Lücke>"}
  ]
}

Alle Werte sind „gut"-Skalen: 100 = vorbildlich (bei Kopplung heißt das:
lose gekoppelt; bei Komplexität: angemessen einfach).)tolvar");
    return text;
}

} // namespace

QString potentialPrompt(const QString &projectName, const ProjectContext &context)
{
    return potentialOpening() + projectName + QLatin1Char('\n') + context.combined(kPotentialContextBytes)
           + potentialSchema();
}

} // namespace tolvar::PromptTexts
