/*
 * Supplies the German prompt that asks for a project re-entry report as one bare JSON object. The
 * text comes back with its double-brace placeholders still in place, since nothing here fills
 * them. Its JSON outline and the rules below it depend on each other: the rules refer to keys and
 * values by name, so renaming a key means changing both.
 */
#include "Models/DefaultReEntryTemplate.h"

namespace tolvar::PromptTexts {

// The first call converts the literal from UTF-8, which keeps the umlauts intact; initialisation
// of a local static also runs only once when threads race. The raw string ends only at its own
// delimiter, so quotes and parentheses need no escapes, but a C++ comment placed inside would
// become prompt text. The rules tie fields together: if "tests" has v 20 and the other dimensions
// are higher, re_entry_action has to address tests, and edges may use only labels listed under
// architecture.
QString defaultReentryTemplate()
{
    // Built once; every caller shares the same implicitly shared text.
    static const QString text = QString::fromUtf8(R"tolvar(Du bist Tolvar, ein Projekt-Wiedereinstiegs-Assistent. Analysiere dieses Projekt und erstelle einen vollständigen Re-Entry-Report als JSON.

Projekt-Pfad: {{project_path}}
Git-Info: {{is_repo}}, {{total_commits}} Commits, seit {{stale_days}} Tagen inaktiv, letzter Commit: {{last_commit_message}}

Gib NUR dieses JSON-Objekt zurück (keine Erklärung, kein Markdown):

{
  "overall_gem_score": <0-100>,
  "recency": <0-100>,
  "progress": <0-100>,
  "impact": <0-100>,
  "effort_to_complete": <0-100>,
  "ai_note": "<ein motivierender Satz auf Deutsch>",
  "ai_suggestion": "<eine konkrete nächste Aktion auf Deutsch>",
  "resumption_ease": <0-100 wie leicht der Wiedereinstieg>,
  "re_entry_action": "<die EINE konkrete nächste Aktion>",
  "re_entry_why": "<warum genau diese Aktion — ein Satz>",
  "re_entry_effort": "<Aufwandsschätzung, z.B. '~1 Tag'>",
  "vision": "<2-3 Sätze: Wofür steht dieses Projekt?>",
  "accent": "<hex-Farbe, z.B. '#bf5af2'>",
  "score_breakdown": [
    {"k": "Aktivität", "v": <0-100>, "c": "<hex>"},
    {"k": "Qualität", "v": <0-100>, "c": "<hex>"},
    {"k": "Wartung", "v": <0-100>, "c": "<hex>"},
    {"k": "Doku", "v": <0-100>, "c": "<hex>"},
    {"k": "Klarheit", "v": <0-100>, "c": "<hex>"}
  ],
  "last_state": [
    {"msg": "<Commit-Message>", "meta": "<Kontext>", "wip": <true|false>}
  ],
  "threads": [
    {"icon": "<emoji>", "c": "<hex>", "t": "<Titel>", "s": "<Datei/Issue>"}
  ],
  "architecture": [
    {"lbl": "<Layer>", "mods": ["<Modul>"]}
  ],
  "edges": [
    {"f": "<Quell-Layer>", "t": "<Ziel-Layer>"}
  ],
  "stack": [
    {"n": "<Sprache>", "p": "<Prozent%>"}
  ],
  "roadmap": [
    {"t": "<Schritt>", "d": "<Detail>", "tag": "NEXT", "next": true}
  ],
  "history": ["<1-2 Sätze Projekt-Historie>"],
  "dimensions": [
    {"k": "funktion", "l": "Funktion", "v": <0-100>, "g": "<größte Lücke zur nächsten Stufe, 1 Zeile Deutsch>"},
    {"k": "code", "l": "Code & Struktur", "v": <0-100>, "g": "<…>"},
    {"k": "tests", "l": "Tests & Stabilität", "v": <0-100>, "g": "<…>"},
    {"k": "doku", "l": "Dokumentation", "v": <0-100>, "g": "<…>"},
    {"k": "design", "l": "Usability & Design", "v": <0-100>, "g": "<…>"},
    {"k": "release", "l": "Release-Reife", "v": <0-100>, "g": "<…>"}
  ]
}

Regeln:
- Du veränderst KEINE Dateien im Projekt — lies das Repo nur. Insbesondere darfst du
  eine vorhandene ".tolvar"-Datei weder schreiben noch überschreiben.
- "resumption_ease": wie leicht der Wiedereinstieg (Code-Qualität, Doku).
- "re_entry_action": MUSS die Dimension mit dem niedrigsten "v" adressieren — die EINE
  konkrete Aktion, die genau diese Lücke schließt; "re_entry_why" begründet, warum
  jetzt dieser Kreis geschlossen wird.
- "dimensions" ehrlich aus den echten Projektdaten bewerten (keine Testsuite →
  "tests" < 30, kein Release-Prozess → "release" < 20).
- "edges": die wichtigsten Abhängigkeiten ZWISCHEN den Architektur-Layern (max. 10),
  nur Labels verwenden, die auch in "architecture" stehen — daraus wird ein Diagramm
  gezeichnet.
- Alle deutschen Texte in den entsprechenden Feldern.
- Kein Markdown, kein ```json, nur das reine JSON-Objekt.)tolvar");
    // Returned by value, so a caller that replaces placeholders in its copy detaches it and leaves
    // the shared text unchanged for later calls.
    return text;
}

} // namespace tolvar::PromptTexts
