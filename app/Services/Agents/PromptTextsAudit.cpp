// The implementation-audit prompt, sent to an agent that reads the project
// itself, and the suffix of the one stricter retry after an unreadable answer.

#include "Services/Agents/PromptTexts.h"

namespace tolvar::PromptTexts {

// Supplies two fixed texts: the complete audit prompt and a suffix for a retry. Neither takes an
// argument, so the audit prompt names no project. Each text is decoded from UTF-8 on the first
// call, kept in a function-local static, and handed out as a QString by value, so a caller can
// append to its copy without changing the stored one.
QString implementationAuditPrompt()
{
    // Inside the raw string quotes need no escapes, and each line break goes to the agent as it
    // stands; only the closing mark with the tolvar delimiter ends the text.
    static const QString text = QString::fromUtf8(R"tolvar(Du bist ein knallharter Code-Reviewer für KI-generierte Projekte. Lies den echten Code in diesem Repo (Stichproben der größten/wichtigsten Dateien, README/Docs zum Abgleich) und bewerte die IMPLEMENTIERUNG auf 6 Dimensionen (0–100, 100 = vorbildlich) plus die 3–5 konkretesten Befunde mit Datei-Angabe (je 1 Zeile Deutsch).

- slop: kaum generischer AI-Boilerplate / tote Abstraktionen / Over-Engineering (100 = sauber)
- umfang: Codebase-Größe im Verhältnis zum Funktionsumfang (100 = angemessen schlank)
- wartbarkeit: Dateigrößen, Monolithen, klare Verantwortlichkeiten
- qualitaet: Naming, Idiomatik, Fehlerbehandlung, Typsystem-Nutzung
- redundanz: wenig Copy-Paste / doppelte Logik
- drift: Code hält, was Doku/README verspricht (100 = kein Drift)

Gib NUR dieses JSON zurück (kein Markdown, keine Erklärung):
{"dimensions":[
  {"k":"slop","l":"AI-Slop","v":<0-100>,"g":"<Lücke>"},
  {"k":"umfang","l":"Umfang","v":<0-100>,"g":"<Lücke>"},
  {"k":"wartbarkeit","l":"Wartbarkeit","v":<0-100>,"g":"<Lücke>"},
  {"k":"qualitaet","l":"Codequalität","v":<0-100>,"g":"<Lücke>"},
  {"k":"redundanz","l":"Redundanz","v":<0-100>,"g":"<Lücke>"},
  {"k":"drift","l":"Spec-Drift","v":<0-100>,"g":"<Lücke>"}],
 "befunde":["<Befund mit Datei>","<…>"]}

WICHTIG: Halte das JSON KOMPAKT — "g" max. 10 Wörter, "befunde" max. 4 Einträge à
max. 80 Zeichen — sonst wird die Antwort abgeschnitten. Nur das reine JSON-Objekt.)tolvar");
    return text;
}

QString stricterRetrySuffix()
{
    // The break right after the opening parenthesis and the empty line below it are the two line
    // feeds that set this sentence off from the prompt it is appended to.
    static const QString text = QString::fromUtf8(R"tolvar(

Antworte NUR mit dem reinen JSON-Objekt, ohne jede Erklärung.)tolvar");
    return text;
}

} // namespace tolvar::PromptTexts
