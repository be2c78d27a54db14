// The setup check: a release engineer finds out whether the project still
// installs, builds and starts, inside its own folder and within minutes.

#include "Services/Agents/PromptTextsAnalyses.h"

namespace tolvar::PromptTexts {

QString setupCheckPrompt(const QString &projectPath)
{
    // The backticks belong to the text: they mark the command to run.
    static const QString head = QString::fromUtf8(R"tolvar(Du bist ein pragmatischer Release-Ingenieur. Finde heraus, ob dieses Projekt aktuell STARTET.

ARBEITSVERZEICHNIS: )tolvar");
    static const QString between = QString::fromUtf8(R"tolvar( — führe JEDES Kommando mit `cd )tolvar");
    static const QString tail = QString::fromUtf8(R"tolvar( && …` aus und BLEIB dort (nicht ins Home-Verzeichnis, nicht in andere Projekte, auch nicht in Pfad-Dependency-Verzeichnisse).

PLAYBOOK (in dieser Reihenfolge, abbruchfest):
1. `ls` + Manifest lesen (Package.swift/package.json/…)
2. Dependencies installieren (schonend, keine Upgrades, max. 2 Min)
3. EIN Build-Kommando (max. 5 Min; bei Timeout → yellow bewerten)
4. Kurzer Startversuch wenn sinnvoll (max. 1 Min)
Gesamtbudget ~7 Minuten. KEINE Test-Suiten, KEINE Clean-Builds.

Gib NUR dieses JSON zurück (kein Markdown):
{"status":"green|yellow|red","summary":"<1-2 Sätze Deutsch: was hast du getan, was kam raus>","first_blocker":"<erster konkreter Blocker oder null>","fix_suggestion":"<konkreter nächster Schritt oder null>"}

green = baut & startet · yellow = baut mit Warnungen / startet eingeschränkt · red = baut nicht / startet nicht. Halte dich kurz.)tolvar");
    return head + projectPath + between + projectPath + tail;
}

} // namespace tolvar::PromptTexts
