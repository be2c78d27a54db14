#pragma once

#include <QDateTime>
#include <QString>

#include "Models/Find.h"

// Every text of the finds window and its cards, byte for byte.
namespace tolvar::FindsTexts {

QString windowTitle();        // "Strobian — Fundstücke"
QString searchPlaceholder();  // "Titel, Inhalt, Projekt…"
QString clearSearch();        // "Suche löschen"
QString count(int total);     // "4 Fundstücke" (one word for every number)
QString captureButton();      // "Merken (Clipboard)"
QString captureTip();
QString emptyTitle();         // "Noch keine Fundstücke"
QString emptyDescription();
QString emptyButton();        // "Clipboard merken"
QString nothingTitle();       // "Nichts hier"
// "Kein Fundstück passt zu „…“." naming the query, else the filter.
QString nothingSubtitle(const QString &queryOrFilter);

// The card.
QString cardTitle(const Find &find); // "✨ " and the title, else the raw value
QString dueBadge();                  // "fällig"
QString whatForLine(const QString &whatFor);
QString relatedChip(const QString &project);
QString capturedDate(const QDateTime &when);
QString copyButton();                // "Kopieren"
QString copyTip();
QString menuOpen();                  // "Öffnen"
QString menuAnalyze(const Find &find); // "Neu analysieren" / "Analysieren"
QString menuSnooze();                // "Später (7 Tage)"
QString menuDone();                  // "Erledigt"
QString menuDelete();                // "Löschen"

} // namespace tolvar::FindsTexts
