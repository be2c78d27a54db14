/*
 * Puts together the German prompt that an agent gets for one lane of a project's analysis.
 * prompt() joins the role text, the project context, for some lanes a git line, and the JSON
 * pattern the agent has to answer with. The texts are constants chosen by a switch over Lane, and
 * nothing is kept between calls. A new lane needs an entry in roleOf(), formatOf() and name(), and
 * a look at contextBytes() and takesGitLine(), which give an unlisted lane 10000 bytes and no git
 * line.
 */
#include "Services/Agents/OrchestratorLanes.h"

#include "Services/Scanning/ProjectContext.h"

namespace tolvar::OrchestratorLanes {

namespace {

// Each text exactly as the agent gets it; the separators between the parts
// of a prompt are added by prompt(), not kept here.
const char kVisionRole[] = R"lane(Du bist ein Projekt-Analyst. Analysiere Vision und Health-Score basierend auf den echten Projektdaten.)lane";

// The raw string ends only at the bracket followed by `lane` and a quote, so the quotes, line
// breaks and indentation inside reach the agent as written. Placeholders such as <0-100> make it a
// pattern, not JSON that parses. The closing rule ties "re_entry_action" to the lowest dimension:
// with "tests" at 25 and "release" at 15, the action has to be about the release.
const char kVisionFormat[] = R"lane(Gib NUR dieses JSON zurück (kein Markdown, kein ```json):
{
  "overall_gem_score": <0-100>,
  "score_breakdown": [
    {"k": "Aktivität", "v": <0-100>, "c": "#34c759"},
    {"k": "Qualität", "v": <0-100>, "c": "#007aff"},
    {"k": "Struktur", "v": <0-100>, "c": "#ff9f0a"},
    {"k": "Doku", "v": <0-100>, "c": "#bf5af2"},
    {"k": "Relevanz", "v": <0-100>, "c": "#ff375f"}
  ],
  "vision": "<1-2 Sätze Deutsch>",
  "accent": "<hex>",
  "ai_note": "<motivierender Satz Deutsch>",
  "ai_suggestion": "<konkrete nächste Aktion Deutsch>",
  "re_entry_action": "<die EINE nächste Aktion>",
  "re_entry_why": "<warum diese Aktion>",
  "re_entry_effort": "<Aufwand, z.B. ~2 Stunden>",
  "dimensions": [
    {"k": "funktion", "l": "Funktion", "v": <0-100>, "g": "<größte Lücke zur nächsten Stufe, 1 Zeile Deutsch>"},
    {"k": "code", "l": "Code & Struktur", "v": <0-100>, "g": "<…>"},
    {"k": "tests", "l": "Tests & Stabilität", "v": <0-100>, "g": "<…>"},
    {"k": "doku", "l": "Dokumentation", "v": <0-100>, "g": "<…>"},
    {"k": "design", "l": "Usability & Design", "v": <0-100>, "g": "<…>"},
    {"k": "release", "l": "Release-Reife", "v": <0-100>, "g": "<…>"}
  ],
  "resumption_ease": <0-100>,
  "recency": <0-100>, "progress": <0-100>, "impact": <0-100>, "effort_to_complete": <0-100>
}

WICHTIG: "re_entry_action" MUSS die Dimension mit dem niedrigsten "v" adressieren
(konkreter erster Schritt, der genau diese Lücke schließt), und "re_entry_why"
begründet, warum jetzt dieser Kreis geschlossen wird. Bewerte die Dimensionen
ehrlich aus den echten Projektdaten (README, Manifeste, Dateibaum, Git-Historie) —
eine fehlende Testsuite ist "tests" < 30, kein Release-Prozess ist "release" < 20.)lane";

const char kArchitectureRole[] = R"lane(Du bist ein Software-Architekt. Analysiere Architektur und Tech-Stack aus dem echten Code.)lane";

// The "edges" refer to layers by their label: an edge from "UI" to "Core" needs both as "lbl" in
// "architecture", or the diagram would have an end without a layer. Hence the rule below the
// pattern.
const char kArchitectureFormat[] = R"lane(Gib NUR dieses JSON zurück:
{
  "architecture": [{"lbl": "<Layer>", "mods": ["<Modul>"]}],
  "edges": [{"f": "<Quell-Layer>", "t": "<Ziel-Layer>"}],
  "stack": [{"n": "<Sprache/Tool>", "p": "<Prozent%>"}],
  "history": ["<1 Satz Projekt-Historie Deutsch>"]
}

"edges": die wichtigsten Abhängigkeiten ZWISCHEN den Layern (max. 10), nur Labels
verwenden, die auch in "architecture" vorkommen — daraus wird ein Diagramm gezeichnet.)lane";

// Every step of the example carries "next": a step without it does not
// decode, and one such step would cost the whole roadmap.
const char kRoadmapRole[] = R"lane(Du bist ein Projekt-Manager. Erstelle eine priorisierte Roadmap.)lane";

// Just the first step is marked true and carries a "tag"; the others spell out false instead of
// leaving the member away.
const char kRoadmapFormat[] = R"lane(Gib NUR dieses JSON zurück:
{
  "roadmap": [
    {"t": "<Nächster Schritt>", "d": "<Detail Deutsch>", "tag": "NEXT", "next": true},
    {"t": "<Schritt 2>", "d": "<Detail>", "next": false},
    {"t": "<Schritt 3>", "d": "<Detail>", "next": false}
  ]
})lane";

const char kThreadsRole[] = R"lane(Du bist ein Lead-Developer. Analysiere offene Fäden und letzten Stand.)lane";

// "wip" stands without quotes, unlike the texts around it, which asks for a JSON boolean and not
// the word as a string.
const char kThreadsFormat[] = R"lane(Gib NUR dieses JSON zurück:
{
  "last_state": [{"msg": "<Status>", "meta": "<Kontext>", "wip": <true|false>}],
  "threads": [{"icon": "<Emoji>", "c": "<hex>", "t": "<Titel>", "s": "<Details>"}]
})lane";

const char kCapabilitiesRole[] = R"lane(Du bist ein Senior-Engineer. Welche wiederverwendbaren Techniken/Lösungen stecken in diesem Projekt — Dinge, die man in ANDEREN Projekten nachnutzen könnte (z. B. Fastlane-Setup, CI-Pipeline, Logging, Expo/EAS, Auth, Fehler-Handling, Test-Setup)? Nur was wirklich vorhanden ist (aus Configs/Code ableitbar), nicht raten.)lane";

// "tags" is a list even for a single word, so the pattern shows it in brackets.
const char kCapabilitiesFormat[] = R"lane(Gib NUR dieses JSON zurück:
{
  "capabilities": [
    {"name": "<kurzer Titel, z.B. Fastlane (iOS-Release)>", "detail": "<1 Satz: wie gelöst>", "tags": ["<schlagwort>"]}
  ]
})lane";

const char kDemandRole[] = R"lane(Du bist ein Council aus vier Stimmen und schätzt ein, ob es sich lohnt, an DIESEM Projekt weiterzumachen — ob es echten Nutzer-/Zahlungs-Bedarf gibt. Du hast KEINEN Web-Zugriff: urteile aus dem, was Code/README/Configs verraten. Das ist eine PLAUSIBILITÄTS-Einschätzung, KEINE Marktdaten — erfinde keine TAM-Zahlen oder Konkurrenten.)lane";

// "verdict" offers exactly three words, and the four voices have fixed roles, so an answer that
// follows the pattern has the same shape for each project. The score is a plausibility, in line
// with the role text, which rules out market data.
const char kDemandFormat[] = R"lane(Gib NUR dieses JSON zurück (deutsche Werte, kein Markdown, kein ```json):
{
  "demand_score": <0-100, Plausibilität der Nachfrage>,
  "audience": "<wer würde es konkret nutzen/zahlen>",
  "riskiest_assumption": "<die riskanteste unbewiesene Annahme>",
  "cheapest_proof_step": "<der EINE billigste Test dafür — z.B. Landing-Page, 5 DMs, Fake-Door-Button>",
  "verdict": "<pursue|park|kill>",
  "voices": [
    {"role": "CEO", "take": "<lohnt sich das noch? ein Satz>"},
    {"role": "Lead-Dev", "take": "<Aufwand gegen Wert, ein Satz>"},
    {"role": "Skeptiker", "take": "<der ehrliche Einwand, ein Satz>"},
    {"role": "Bauchgefühl", "take": "<Strobians Tie-Breaker, ein Satz>"}
  ]
})lane";

// Has no default branch, so a compiler that checks switches can warn when a lane is added without
// a text. The return after the switch serves values outside the enumeration. The pointer refers to
// a constant that lives as long as the program; nobody has to free it.
const char *roleOf(Lane lane)
{
    switch (lane) {
    case Lane::Vision:
        return kVisionRole;
    case Lane::Architecture:
        return kArchitectureRole;
    case Lane::Roadmap:
        return kRoadmapRole;
    case Lane::Threads:
        return kThreadsRole;
    case Lane::Capabilities:
        return kCapabilitiesRole;
    case Lane::Demand:
        return kDemandRole;
    }
    return "";
}

// Has to cover the same lanes as roleOf(): a lane missing here would get a prompt that ends
// without any word on the answer's form.
const char *formatOf(Lane lane)
{
    switch (lane) {
    case Lane::Vision:
        return kVisionFormat;
    case Lane::Architecture:
        return kArchitectureFormat;
    case Lane::Roadmap:
        return kRoadmapFormat;
    case Lane::Threads:
        return kThreadsFormat;
    case Lane::Capabilities:
        return kCapabilitiesFormat;
    case Lane::Demand:
        return kDemandFormat;
    }
    return "";
}

} // namespace

QString name(Lane lane)
{
    switch (lane) {
    case Lane::Vision:
        return QStringLiteral("vision");
    case Lane::Architecture:
        return QStringLiteral("architecture");
    case Lane::Roadmap:
        return QStringLiteral("roadmap");
    case Lane::Threads:
        return QStringLiteral("threads");
    case Lane::Capabilities:
        return QStringLiteral("capabilities");
    // The demand lane has no name of its own: it gets the same null string as a value outside the
    // enumeration, so the name cannot tell the two apart.
    case Lane::Demand:
        break;
    }
    return QString();
}

// The umlauts take several bytes in the constants, so the text must be read as UTF-8; read as
// Latin-1, "ä" would become two characters. The blank line at the end separates the role from the
// context.
QString roleText(Lane lane)
{
    return QString::fromUtf8(roleOf(lane)) + QStringLiteral("\n\n");
}

QString answerFormat(Lane lane)
{
    return QStringLiteral("\n\n") + QString::fromUtf8(formatOf(lane));
}

qsizetype contextBytes(Lane lane)
{
    // Roadmap and threads also carry the git line, so they read less context.
    return lane == Lane::Roadmap || lane == Lane::Threads ? 8000 : 10000;
}

// The vision lane is listed here but not among the smaller contexts: it gets its git line on top
// of the full 10000 bytes.
bool takesGitLine(Lane lane)
{
    return lane == Lane::Vision || lane == Lane::Roadmap || lane == Lane::Threads;
}

// The order is role, context, git line, answer format. A roadmap prompt thus has the role, a blank
// line, up to 8000 bytes of context, "Git: " with the line, and the pattern. Only the context is
// bounded; the git line goes in at full length.
QString prompt(Lane lane, const ProjectContext &context, const QString &gitLine)
{
    QString text = roleText(lane);
    text += context.combined(contextBytes(lane));
    // For the architecture, capabilities and demand lanes `gitLine` is ignored. For the others an
    // empty line still leaves the "Git: " label in the prompt.
    if (takesGitLine(lane)) {
        text += QStringLiteral("\n\nGit: ");
        text += gitLine;
    }
    // The format brings its own blank line, so it stands apart whether or not a git line came
    // before it.
    text += answerFormat(lane);
    return text;
}

} // namespace tolvar::OrchestratorLanes
