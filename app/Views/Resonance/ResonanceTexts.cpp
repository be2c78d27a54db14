/*
 * Builds the German texts and symbol names that the resonance views show. The functions keep no
 * state: they return a fixed literal, join literals with the numbers and names passed in, or pick
 * a literal by kind or type. Numbers are written as plain digits without grouping, so 1234 stays
 * "1234". The umlauts, dashes and quotation marks stand directly in the literals, so the compiler
 * must read the source as UTF-8.
 */
#include "Views/Resonance/ResonanceTexts.h"

namespace tolvar::ResonanceTexts {

using Kind = ResonanceEngine::Kind;

QString windowTitle() { return QStringLiteral("Resonanzen"); }
QString analysing(int scored)
{
    return QStringLiteral("Analysiere ") + QString::number(scored) + QStringLiteral(" Projekte…");
}
QString clusterPill(int clusters) { return QString::number(clusters) + QStringLiteral(" Cluster"); }
QString recomputeTip() { return QStringLiteral("Neu berechnen"); }
// Set as the button's accessible name, because the shorter tip does not say what is recomputed.
QString recomputeLabel() { return QStringLiteral("Resonanzen neu berechnen"); }
QString noScoredTitle() { return QStringLiteral("Noch keine bewerteten Projekte"); }
QString noScoredDescription()
{
    return QStringLiteral(
        "Starte eine Triage über deine Projekte — dann findet Strobian hier Überlappungen und Merge-Kandidaten.");
}
QString noneTitle() { return QStringLiteral("Keine Resonanzen gefunden"); }
// ResonanzView asks for this text when `scored` is at least 1; a count of 0 gets the noScored
// texts instead.
QString noneDescription(int scored)
{
    return QStringLiteral("Deine ") + QString::number(scored)
           + QStringLiteral(" bewerteten Projekte überlappen sich semantisch nicht nennenswert.");
}
QString intro()
{
    return QStringLiteral("Semantisch ähnliche Projekte — Duplikate erkennen, Ideen mergen, Synergien nutzen.");
}
QString kindTitle(Kind kind)
{
    // There is no default label, so a compiler that checks enum switches can point out a kind left
    // unlisted. A value that matches no case gets the overlap title.
    switch (kind) {
    case Kind::duplikat:
        return QStringLiteral("Duplikat");
    case Kind::mergeKandidat:
        return QStringLiteral("Merge-Kandidat");
    case Kind::ueberlappung:
        break;
    }
    return QStringLiteral("Überlappung");
}
QString kindSymbol(Kind kind)
{
    // Mirrors the cases of kindTitle(); a new kind needs an entry in both, or its title and symbol
    // fall back to the overlap.
    switch (kind) {
    case Kind::duplikat:
        return QStringLiteral("square.on.square");
    case Kind::mergeKandidat:
        return QStringLiteral("arrow.triangle.merge");
    case Kind::ueberlappung:
        break;
    }
    return QStringLiteral("circle.hexagongrid");
}
QString typLabel(const QString &typ)
{
    // Case is ignored but spaces are not: "MERGE" gives "Merge-Kandidat", while " merge", an empty
    // text or an unknown type ends at "Unabhängig".
    const QString lower = typ.toLower();
    if (lower == QLatin1String("duplikat"))
        return QStringLiteral("Duplikat");
    if (lower == QLatin1String("merge"))
        return QStringLiteral("Merge-Kandidat");
    if (lower == QLatin1String("synergie"))
        return QStringLiteral("Synergie");
    return QStringLiteral("Unabhängig");
}
int similarityPercent(float similarity)
{
    // Storing the product in a float rounds it to 32 bits before int() cuts the fraction. For
    // 0.29f the exact product is just under 29 and rounds to 29.0f, giving 29; a double would keep
    // it below and give 28. The cut never rounds up: 0.529f gives 52.
    const float product = similarity * 100.0f;
    return int(product);
}
QString similarity(float value) { return QString::number(similarityPercent(value)) + QStringLiteral("% ähnlich"); }
QString openDetail() { return QStringLiteral("Cluster-Details öffnen"); }
QString cockpitTip() { return QStringLiteral("Im Cockpit öffnen"); }
QString retireTip() { return QStringLiteral("Einstellen"); }
QString mergeTargetChip(const QString &target) { return QStringLiteral("→ Merge-Ziel: ") + target; }
QString verdictLoading() { return QStringLiteral("Strobian urteilt…"); }
QString verdictButton() { return QStringLiteral("Einschätzen lassen"); }
// `more` is the number of members left out. A 0 would be written as "… und 0 weitere", so the
// caller decides whether the row appears.
QString moreMembers(int more) { return QStringLiteral("… und ") + QString::number(more) + QStringLiteral(" weitere"); }
QString membersTitle() { return QStringLiteral("Projekte in dieser Gruppe"); }
QString actionsTitle() { return QStringLiteral("Aktionen"); }
QString actionsRole() { return QStringLiteral("Gruppe"); }
QString mergeTargetBadge() { return QStringLiteral("Merge-Ziel"); }
QString retiredBadge() { return QStringLiteral("Eingestellt"); }
QString gap(const QString &label, qint64 value)
{
    // The value is not clamped to the range the "/100" suggests.
    return QStringLiteral("Lücke: ") + label + QLatin1Char(' ') + QString::number(value) + QStringLiteral("/100");
}
QString editorTip() { return QStringLiteral("Im Editor öffnen"); }
QString revealTip() { return QStringLiteral("Im Dateimanager zeigen"); }
QString reactivateTip() { return QStringLiteral("Reaktivieren"); }
QString planTitle() { return QStringLiteral("Merge-Plan"); }
QString planLoading() { return QStringLiteral("Plane…"); }
QString planCreate() { return QStringLiteral("Merge-Plan erstellen"); }
QString planRedo() { return QStringLiteral("Plan neu erstellen"); }
QString retireRest(const QString &target)
{
    return QStringLiteral("Rest einstellen (außer ") + target + QStringLiteral(")");
}
QString ignore() { return QStringLiteral("Ignorieren"); }
QString back() { return QStringLiteral("Resonanzen"); }
QString confirmTitle(int count)
{
    // "Projekt(e)" covers one and several, so the count needs no separate wording.
    return QStringLiteral("Wirklich ") + QString::number(count) + QStringLiteral(" Projekt(e) einstellen?");
}
QString confirmMessage(const QString &target)
{
    return QStringLiteral("Nur „") + target
           + QStringLiteral("“ bleibt aktiv. Eingestellte Projekte lassen sich in der Projektliste reaktivieren.");
}
QString confirmRetire() { return QStringLiteral("Einstellen"); }
QString confirmCancel() { return QStringLiteral("Abbrechen"); }

} // namespace tolvar::ResonanceTexts
