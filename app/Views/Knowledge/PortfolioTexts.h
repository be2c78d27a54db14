#pragma once

#include <QString>

// Every text of the portfolio knowledge window, byte for byte.
namespace tolvar::PortfolioTexts {

QString windowTitle();          // "Strobian — Portfolio-Wissen"
QString searchPlaceholder();    // "Fastlane, Logging, Expo, CI…"
QString clearSearch();          // "Suche löschen"
QString capabilityCount(int n); // "12 Fähigkeiten"
QString scanning();             // "scanne…"
QString scanMenu();             // "Wissen scannen"
QString scanTip();
QString scanChanged();          // "Geänderte scannen"
QString scanForce();            // "Alles neu (erzwingen)"
QString emptyTitle();           // "Noch kein Portfolio-Wissen"
QString emptyDescription();     // two lines
QString emptyButton();          // "Wissen scannen"
QString hitCount(int n);        // "3 Treffer"
QString noHits(const QString &query);
QString relevance(int percent); // "73% passend"
QString revealTip();            // "Im Dateimanager zeigen"
QString editorTip();            // "Im Editor öffnen"
// Tag map and detail.
QString mapTitle();             // "Wissens-Landkarte"
QString mapSummary(int shown, int tags, int capabilities, int projects);
QString legendSize();           // "Größe = Anzahl Fähigkeiten"
QString legendRare();           // "selten"
QString legendMany();           // "in vielen Projekten"
QString back();                 // "Übersicht"
QString tagTitle(const QString &tag);
QString tagSummary(int items, int projects);
// Questions.
QString chatTitle();            // "Frag dein Portfolio"
QString chatPlaceholder();
QString sendTip();              // "Frage an dein Portfolio stellen"

} // namespace tolvar::PortfolioTexts
