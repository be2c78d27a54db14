#pragma once

#include <QString>
#include <optional>

// The cockpit's fixed texts, byte for byte. Report texts are never part of
// these: they are shown as stored.
namespace tolvar::CockpitTexts {

QString windowTitle();      // "Re-Entry Cockpit"
QString notFoundTitle();    // "Projekt nicht gefunden"
QString notFoundSymbol();   // "questionmark.folder"
QString notFoundText();     // "Es wurde vielleicht gerade archiviert oder gelöscht."

// Header
QString back();             // "Projekte"
QString folderTip();        // "Im Dateimanager zeigen"
QString terminalTip();      // "Im Terminal öffnen"
QString editorTip();        // "In VS Code öffnen"
QString githubTip();        // "Auf GitHub öffnen"
QString analyzingTip();     // "Analysiere…"
QString fullAnalysisTip();  // "Gesamt-Analyse (Tief, Potenzial, Audit, Lohnt sich's, Vermarktung)"
QString deepOnly();         // "Nur Tiefenanalyse"
QString potentialOnly();    // "Nur Potenzial"
QString auditOnly();        // "Nur Implementierungs-Audit"
QString retire();           // "Einstellen"
QString reactivate();       // "Reaktivieren"
QString moreTip();          // "Archivieren oder löschen"
QString moreName();         // "Weitere Aktionen: Archivieren oder Löschen"
QString setupCheck();       // "Setup-Check (startet es?)"
QString setupCheckRunning(); // "Setup-Check läuft…"
QString updateDeps();       // "Dependencies aktualisieren (KI)"
QString startProject();     // "Projekt starten (KI)"
QString archive();          // "Archivieren…"
QString remove();           // "Löschen…"
QString updateDepsTask();   // the agent's task for updateDeps()
QString startProjectTask(); // the agent's task for startProject()

// Confirmations
QString quotedTitle(const QString &name, const QString &rest); // "„NAME" + rest
QString retireTitleRest();  // "“ einstellen?"
QString archiveTitleRest(); // "“ archivieren?"
QString deleteTitleRest();  // "“ endgültig löschen?"
QString retireConfirm();    // "Einstellen"
QString archiveConfirm();   // "Archivieren"
QString deleteConfirm();    // "Endgültig löschen"
QString cancel();           // "Abbrechen"
QString retireMessage();
QString deletePlaceholder(); // "Projektname zur Bestätigung"
// The paragraphs of the archive and delete messages, with the GitHub
// paragraph in front when the project has a repository slug.
QString archiveMessage(const std::optional<QString> &slug);
QString deleteMessage(const std::optional<QString> &slug, const QString &displayName);

// Overview and placeholder
QString sectionTitle();     // "Worum geht's"
QString sectionRole();      // "CEO-Blick"
QString radarTitle();       // "Reifegrad — der nächste Kreis"
QString radarWeakestNote(); // "Die nächste Aktion im Hero schließt genau diesen Kreis."
QString analyzing();        // "Analysiere…"
QString notAnalyzed();      // "Noch nicht analysiert"
QString noReportText();     // "Dieses Projekt hat noch keinen Re-Entry-Report."
QString analyzeNow();       // "🔬 Jetzt analysieren"
QString defaultAccent();    // "#bf5af2"

// Hero
QString heroCaption();      // "Hier steigst du wieder ein"
QString missing();          // "—"
QString effortChip(const std::optional<QString> &effort); // "⏱ " + effort or "?"
QString dormantDays(qint64 days);                          // "12 Tagen"
QString health(qint64 score);                              // "80/100"
QString dormantLabel();     // "Ruhend seit"
QString easeLabel();        // "Wiedereinstieg"
QString healthLabel();      // "Health"
QString editorButton();     // "Im Editor öffnen"
QString agentButton(const QString &agentName); // "Mit NAME starten"
// The ease word of a report's resumption ease: none "mittel", above 70
// "leicht", above 45 "mittel", else "teuer".
QString easeWord(std::optional<qint64> resumptionEase);

} // namespace tolvar::CockpitTexts
