// The fixed pieces of the fast re-entry prompt, around the project line,
// the git line and the project context that ReEntryPrompt::buildFast adds.

#include "Services/Agents/PromptTexts.h"

namespace tolvar::PromptTexts {

QString fastReentryOpening()
{
    static const QString text = QString::fromUtf8(R"tolvar(Du bist Strobian, ein Projekt-Wiedereinstiegs-Assistent. Bewerte dieses Projekt für den Wiedereinstieg. Nutze NUR die gegebenen Daten, erkunde nichts.

Projekt: )tolvar");
    return text;
}

QString fastReentrySchema()
{
    static const QString text = QString::fromUtf8(R"tolvar(

Gib NUR dieses JSON zurück (kein Markdown, keine Erklärung):
{"overall_gem_score":<0-100>,"recency":<0-100>,"progress":<0-100>,"impact":<0-100>,"effort_to_complete":<0-100>,"resumption_ease":<0-100>,"ai_note":"<ein motivierender Satz DE>","ai_suggestion":"<konkrete nächste Aktion DE>","re_entry_action":"<die EINE Aktion>","re_entry_why":"<warum, 1 Satz>","re_entry_effort":"<z.B. ~2h>","vision":"<1 Satz>","accent":"<hex>"})tolvar");
    return text;
}

} // namespace tolvar::PromptTexts
