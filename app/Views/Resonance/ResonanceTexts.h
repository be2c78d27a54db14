#pragma once

#include <QString>

#include "Services/Store/ResonanceEngine.h"

// Every text of the resonance window, its cluster cards and the cluster
// detail, byte for byte.
namespace tolvar::ResonanceTexts {

QString windowTitle();                    // "Resonanzen"
QString analysing(int scored);            // "Analysiere 4 Projekte…"
QString clusterPill(int clusters);        // "3 Cluster"
QString recomputeTip();                   // "Neu berechnen"
QString recomputeLabel();                 // "Resonanzen neu berechnen"
QString noScoredTitle();                  // "Noch keine bewerteten Projekte"
QString noScoredDescription();
QString noneTitle();                      // "Keine Resonanzen gefunden"
QString noneDescription(int scored);
QString intro();
// The card.
QString kindTitle(ResonanceEngine::Kind kind);
QString kindSymbol(ResonanceEngine::Kind kind);
// The label of a verdict's type: "Duplikat", "Merge-Kandidat", "Synergie", "Unabhängig".
QString typLabel(const QString &typ);
// The whole percent of a similarity: int(sim × 100) in 32-bit floating point.
int similarityPercent(float similarity);
QString similarity(float similarity);     // "52% ähnlich"
QString openDetail();                     // "Cluster-Details öffnen"
QString cockpitTip();                     // "Im Cockpit öffnen"
QString retireTip();                      // "Einstellen"
QString mergeTargetChip(const QString &target);
QString verdictLoading();                 // "Strobian urteilt…"
QString verdictButton();                  // "Einschätzen lassen"
// The row after the members a list shows: "… und 12 weitere".
QString moreMembers(int more);
// The detail.
QString membersTitle();                   // "Projekte in dieser Gruppe"
QString actionsTitle();                   // "Aktionen"
QString actionsRole();                    // "Gruppe"
QString mergeTargetBadge();               // "Merge-Ziel"
QString retiredBadge();                   // "Eingestellt"
QString gap(const QString &label, qint64 value); // "Lücke: Tests 20/100"
QString editorTip();                      // "Im Editor öffnen"
QString revealTip();                      // "Im Dateimanager zeigen"
QString reactivateTip();                  // "Reaktivieren"
QString planTitle();                      // "Merge-Plan"
QString planLoading();                    // "Plane…"
QString planCreate();                     // "Merge-Plan erstellen"
QString planRedo();                       // "Plan neu erstellen"
QString retireRest(const QString &target);
QString ignore();                         // "Ignorieren"
QString back();                           // "Resonanzen"
QString confirmTitle(int count);
QString confirmMessage(const QString &target);
QString confirmRetire();                  // "Einstellen"
QString confirmCancel();                  // "Abbrechen"

} // namespace tolvar::ResonanceTexts
