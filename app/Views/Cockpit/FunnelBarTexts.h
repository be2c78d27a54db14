#pragma once

#include <QString>

// The funnel bar's own texts, byte for byte.
namespace tolvar::FunnelBarTexts {

QString discovered();                    // "Entdeckt"
QString triaged();                       // "Bewertet"
QString deep();                          // "Tief"
// "~1 Min" below 90 s, else "~" + whole minutes + " Min".
QString estimate(int seconds);
QString triageButton(int pending);       // "N bewerten · ~M Min"
QString triageTip();
QString deepButton(int pending);         // "N vertiefen · ~M Min"
QString deepTip();
QString candidates(int count);           // "N zum Einstellen"
QString candidatesTip(bool on);
QString candidatesLabel(int count);      // "N Einstellen-Kandidaten filtern"
QString hideRetired();                   // "Eingestellte ausblenden"
QString hideRetiredTip(int retired);     // "N eingestellt"

} // namespace tolvar::FunnelBarTexts
