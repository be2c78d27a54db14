#pragma once

#include <QString>

// The fixed German texts of the cockpit's report cards, byte for byte.
namespace tolvar::CardTexts {

QString dash();                 // "—"
QString vision();               // "Vision"
QString healthScore();          // "Health-Score"
QString outOfHundred();         // "/100"
QString radarPrefix();          // "Reifegrad-Radar: "
QString radarItem(const QString &label, qint64 value); // "Code 40 von 100"
QString gapTitle(const QString &label, qint64 value);  // "Größte Lücke · Code 40/100"

QString gitStatus();            // "Git-Status"
QString noGitData();            // "Keine Git-Daten"
QString gitRefused();           // "Git hat das Repository nicht gelesen:"
QString branch();               // "Branch"
QString lastCommit();           // "Letzter Commit"
QString author();               // "Autor"
QString dormantSince();         // "Ruhend seit"
QString days(qint64 count);     // "12 Tagen"
QString commits();              // "Commits"
QString uncommitted();          // "Uncommitted"
QString filesChanged(qint64 count); // "3 Dateien geändert"
QString workingTree();          // "Arbeitsbaum"
QString clean();                // "sauber"

QString nextStep();             // "Nächster Schritt"
QString effort();               // "Aufwand"
QString unknownEffort();        // "?"
QString reEntry();              // "Wiedereinstieg"
QString easy();                 // "leicht"
QString medium();               // "mittel"
QString expensive();            // "teuer"

QString lastState();            // "Letzter Stand"
QString lastStateNote();        // "Die letzten Commits als Faden — so warst du unterwegs."
QString openThreads();          // "Offene Fäden"
QString openThreadsNote();      // "Was ungelöst war, als du weggingst."
QString architecture();         // "Architektur"
QString techStack();            // "Tech-Stack"
QString history();              // "Historie"

QString archMap();              // "Architektur-Karte"
QString archMapHint();
QString archMapName(qsizetype layers, qsizetype edges);

QString resumeHeadline();       // "Wiedereinstieg lohnt sich"
QString archiveHeadline();      // "Einstellen erwägen"
QString neutralHeadline();      // "Deine Entscheidung"
QString resumeAssessment();
QString archiveAssessment();
QString neutralAssessment();
QString retiredAssessment();
QString resume();               // "Wieder aufnehmen"

QString deepRunning();          // "Tiefenanalyse läuft…"
QString deepRunningDefault();
QString noDeep();               // "Noch keine Tiefenanalyse"
QString noDeepText();
QString deepStart();            // "🔬 Tiefenanalyse starten"

QString setupCheck();           // "Start-Check"
QString setupCheckName(const QString &summary); // "Start-Check: SUMMARY"
QString blocker(const QString &text);           // "Blocker: TEXT"
QString fix(const QString &text);               // "→ TEXT"
QString setupRerun();           // "Setup-Check erneut ausführen"

QString radarTitle();           // "Reifegrad — der nächste Kreis"
QString radarNote();            // "Die nächste Aktion im Hero schließt genau diesen Kreis."

} // namespace tolvar::CardTexts
