/*
 * Returns the German wording of the window, either as a fixed literal or as a sentence put
 * together from its arguments. The functions keep no state and can be called in any order.
 * Inserted queries and tags are not escaped, so a label that shows them must use plain text.
 */
#include "Views/Knowledge/PortfolioTexts.h"

namespace tolvar::PortfolioTexts {

QString windowTitle() { return QStringLiteral("Strobian — Portfolio-Wissen"); }
QString searchPlaceholder() { return QStringLiteral("Fastlane, Logging, Expo, CI…"); }
QString clearSearch() { return QStringLiteral("Suche löschen"); }
// QString::number ignores the locale, so 1200 gives "1200 Fähigkeiten" with no grouping mark.
QString capabilityCount(int n) { return QString::number(n) + QStringLiteral(" Fähigkeiten"); }
QString scanning() { return QStringLiteral("scanne…"); }
QString scanMenu() { return QStringLiteral("Wissen scannen"); }
QString scanTip()
{
    return QStringLiteral("Scannt die geänderten Projekte (Fastlane/CI/Expo/Logging) und baut den Wissens-Index neu "
                          "— oder erzwingt alles");
}
QString scanChanged() { return QStringLiteral("Geänderte scannen"); }
QString scanForce() { return QStringLiteral("Alles neu (erzwingen)"); }
QString emptyTitle() { return QStringLiteral("Noch kein Portfolio-Wissen"); }
QString emptyDescription()
{
    return QStringLiteral("Strobian hat noch nicht erfasst, was deine Projekte können.\nStarte einen Wissen-Scan — "
                          "danach findest du hier Fastlane, Logging, Expo & Co. projektübergreifend wieder.");
}
QString emptyButton() { return QStringLiteral("Wissen scannen"); }
QString hitCount(int n) { return QString::number(n) + QStringLiteral(" Treffer"); }
// The query goes between German quotation marks as typed: CI gives "Keine Treffer für „CI“.".
QString noHits(const QString &query) { return QStringLiteral("Keine Treffer für „") + query + QStringLiteral("“."); }
QString relevance(int percent) { return QString::number(percent) + QStringLiteral("% passend"); }
QString revealTip() { return QStringLiteral("Im Dateimanager zeigen"); }
QString editorTip() { return QStringLiteral("Im Editor öffnen"); }
QString mapTitle() { return QStringLiteral("Wissens-Landkarte"); }
// The order of the arguments matters, since all four are ints and a swap would still compile. The
// call (30, 112, 240, 18) gives "Top 30 von 112 Tags · 240 Fähigkeiten · 18 Projekte".
QString mapSummary(int shown, int tags, int capabilities, int projects)
{
    return QStringLiteral("Top ") + QString::number(shown) + QStringLiteral(" von ") + QString::number(tags)
           + QStringLiteral(" Tags · ") + QString::number(capabilities) + QStringLiteral(" Fähigkeiten · ")
           + QString::number(projects) + QStringLiteral(" Projekte");
}
QString legendSize() { return QStringLiteral("Größe = Anzahl Fähigkeiten"); }
QString legendRare() { return QStringLiteral("selten"); }
QString legendMany() { return QStringLiteral("in vielen Projekten"); }
QString back() { return QStringLiteral("Übersicht"); }
QString tagTitle(const QString &tag) { return QStringLiteral("🏷 ") + tag; }
// Takes the capability count first, then the projects: (3, 2) gives "3 Fähigkeiten · 2 Projekte".
QString tagSummary(int items, int projects)
{
    return QString::number(items) + QStringLiteral(" Fähigkeiten · ") + QString::number(projects)
           + QStringLiteral(" Projekte");
}
QString chatTitle() { return QStringLiteral("Frag dein Portfolio"); }
QString chatPlaceholder() { return QStringLiteral("z.B. „Welches Projekt hat das beste Logging?“"); }
QString sendTip() { return QStringLiteral("Frage an dein Portfolio stellen"); }

} // namespace tolvar::PortfolioTexts
