/*
 * Supplies the wording for the cards, either as fixed literals or as literals joined with a
 * caller's label, number or text. Nothing is stored between calls, and inserted text goes in
 * unchanged. Numbers pass through QString::number, which ignores the locale, so 12345 appears
 * without a thousands separator. CardRules chooses among many of these texts, and several are
 * worded to be read in pairs, so a change to one can call for a change to its partner.
 */
#include "Views/Cockpit/CardTexts.h"

namespace tolvar::CardTexts {

// CardRules::gitRows() shows this in place of an absent branch or commit message.
QString dash() { return QStringLiteral("—"); }
QString vision() { return QStringLiteral("Vision"); }
QString healthScore() { return QStringLiteral("Health-Score"); }
QString outOfHundred() { return QStringLiteral("/100"); }
// Ends in a space because radarAccessibleName() appends the first item directly to it.
QString radarPrefix() { return QStringLiteral("Reifegrad-Radar: "); }
// Written out as words for the accessible name, where gapTitle() uses the short "/100". The value
// is not limited here: 120 gives "Code 120 von 100".
QString radarItem(const QString &label, qint64 value)
{
    return label + QLatin1Char(' ') + QString::number(value) + QStringLiteral(" von 100");
}
QString gapTitle(const QString &label, qint64 value)
{
    // The "/100" is spelled out here and not taken from outOfHundred(), so a change of scale has
    // to touch both, and radarItem() as well.
    return QStringLiteral("Größte Lücke · ") + label + QLatin1Char(' ') + QString::number(value) + QStringLiteral("/100");
}

QString gitStatus() { return QStringLiteral("Git-Status"); }
QString noGitData() { return QStringLiteral("Keine Git-Daten"); }
QString gitRefused() { return QStringLiteral("Git hat das Repository nicht gelesen:"); }
QString branch() { return QStringLiteral("Branch"); }
QString lastCommit() { return QStringLiteral("Letzter Commit"); }
QString author() { return QStringLiteral("Autor"); }
QString dormantSince() { return QStringLiteral("Ruhend seit"); }
// The dative "Tagen" continues the label "Ruhend seit" that gitRows() puts in front of it; with
// another label the form may no longer fit.
QString days(qint64 count) { return QString::number(count) + QStringLiteral(" Tagen"); }
QString commits() { return QStringLiteral("Commits"); }
QString uncommitted() { return QStringLiteral("Uncommitted"); }
QString filesChanged(qint64 count) { return QString::number(count) + QStringLiteral(" Dateien geändert"); }
QString workingTree() { return QStringLiteral("Arbeitsbaum"); }
// The value beside workingTree() when there are no uncommitted changes; otherwise gitRows() uses
// uncommitted() with filesChanged() instead.
QString clean() { return QStringLiteral("sauber"); }

QString nextStep() { return QStringLiteral("Nächster Schritt"); }
QString effort() { return QStringLiteral("Aufwand"); }
QString unknownEffort() { return QStringLiteral("?"); }
QString reEntry() { return QStringLiteral("Wiedereinstieg"); }
QString easy() { return QStringLiteral("leicht"); }
// Also the word for a project without any ease value, so it does not prove that one was measured.
QString medium() { return QStringLiteral("mittel"); }
QString expensive() { return QStringLiteral("teuer"); }

QString lastState() { return QStringLiteral("Letzter Stand"); }
QString lastStateNote() { return QStringLiteral("Die letzten Commits als Faden — so warst du unterwegs."); }
QString openThreads() { return QStringLiteral("Offene Fäden"); }
QString openThreadsNote() { return QStringLiteral("Was ungelöst war, als du weggingst."); }
QString architecture() { return QStringLiteral("Architektur"); }
QString techStack() { return QStringLiteral("Tech-Stack"); }
QString history() { return QStringLiteral("Historie"); }

QString archMap() { return QStringLiteral("Architektur-Karte"); }
QString archMapHint()
{
    return QStringLiteral("Für Verbindungspfeile das Projekt neu analysieren (die Tiefenanalyse liefert sie jetzt mit).");
}
// Puts both counts into one name: 4 layers and 9 edges give "Architektur-Karte: 4 Schichten, 9
// Verbindungen". The opening words repeat archMap(), so renaming the card means changing both.
QString archMapName(qsizetype layers, qsizetype edges)
{
    return QStringLiteral("Architektur-Karte: ") + QString::number(layers) + QStringLiteral(" Schichten, ")
           + QString::number(edges) + QStringLiteral(" Verbindungen");
}

// Each of the three headlines belongs to the assessment of the same name below; decisionLook()
// picks them as a pair.
QString resumeHeadline() { return QStringLiteral("Wiedereinstieg lohnt sich"); }
QString archiveHeadline() { return QStringLiteral("Einstellen erwägen"); }
QString neutralHeadline() { return QStringLiteral("Deine Entscheidung"); }
QString resumeAssessment()
{
    return QStringLiteral("Starke Bewertung — der Wiedereinstieg lohnt sich. Eine klare nächste Aktion wartet.");
}
QString archiveAssessment()
{
    return QStringLiteral("Niedrige Bewertung, lange ruhend — vielleicht ist es Zeit, loszulassen.");
}
QString neutralAssessment()
{
    return QStringLiteral("Schau dir die nächste Aktion an und entscheide, ob du weitermachst.");
}
// Replaces whichever assessment the recommendation chose, while that recommendation's headline
// stays above it. The wording therefore has to make sense under all three headlines.
QString retiredAssessment() { return QStringLiteral("Eingestellt. Reaktiviere es, wenn du wieder einsteigen willst."); }
QString resume() { return QStringLiteral("Wieder aufnehmen"); }

QString deepRunning() { return QStringLiteral("Tiefenanalyse läuft…"); }
QString deepRunningDefault()
{
    return QStringLiteral("Strobian liest gerade das echte Repo — Architektur, offene Fäden und Fahrplan (~1 Min).");
}
QString noDeep() { return QStringLiteral("Noch keine Tiefenanalyse"); }
QString noDeepText()
{
    return QStringLiteral("Lass Strobian das echte Repo erkunden — für Architektur, offene Fäden und einen Fahrplan.");
}
// The leading emoji is part of the text and takes two UTF-16 units in a QString, so size() counts
// one more than the visible characters.
QString deepStart() { return QStringLiteral("🔬 Tiefenanalyse starten"); }

QString setupCheck() { return QStringLiteral("Start-Check"); }
QString setupCheckName(const QString &summary) { return QStringLiteral("Start-Check: ") + summary; }
// Joined with + and not through arg(), so a "%1" inside the given text comes out as it stands. The
// same holds for the summary above and the fix below.
QString blocker(const QString &text) { return QStringLiteral("Blocker: ") + text; }
QString fix(const QString &text) { return QStringLiteral("→ ") + text; }
QString setupRerun() { return QStringLiteral("Setup-Check erneut ausführen"); }

QString radarTitle() { return QStringLiteral("Reifegrad — der nächste Kreis"); }
// "Diesen Kreis" points back to "der nächste Kreis" in radarTitle(), so the note needs that title
// near it to be understood.
QString radarNote() { return QStringLiteral("Die nächste Aktion im Hero schließt genau diesen Kreis."); }

} // namespace tolvar::CardTexts
