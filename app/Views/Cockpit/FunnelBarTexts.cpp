/*
 * Supplies the funnel bar's German texts as plain functions without state. The two batch buttons
 * join a pending count with a rough duration, which estimate() makes from the count times a fixed
 * number of seconds per project.
 */
#include "Views/Cockpit/FunnelBarTexts.h"

namespace tolvar::FunnelBarTexts {

namespace {

// The rough time a batch takes per project, in seconds.
constexpr int kTriageSeconds = 10;
constexpr int kDeepSeconds = 20;

} // namespace

QString discovered()
{
    return QStringLiteral("Entdeckt");
}

QString triaged()
{
    return QStringLiteral("Bewertet");
}

QString deep()
{
    return QStringLiteral("Tief");
}

QString estimate(int seconds)
{
    // Whole division rounds down: 89 s gives "~1 Min" by this branch, 119 s still gives 1 below,
    // and 120 s gives 2.
    if (seconds < 90)
        return QStringLiteral("~1 Min");
    return QStringLiteral("~") + QString::number(seconds / 60) + QStringLiteral(" Min");
}

QString triageButton(int pending)
{
    // 15 projects take 15 * 10 = 150 s, shown as "~2 Min".
    return QString::number(pending) + QStringLiteral(" bewerten · ") + estimate(pending * kTriageSeconds);
}

QString triageTip()
{
    return QStringLiteral("Triage für alle unbewerteten/geänderten Projekte (Stufe 1)");
}

QString deepButton(int pending)
{
    // 9 projects take 9 * 20 = 180 s, shown as "~3 Min".
    return QString::number(pending) + QStringLiteral(" vertiefen · ") + estimate(pending * kDeepSeconds);
}

QString deepTip()
{
    // The 60 is written out here and does not follow FunnelBar::kDeepThreshold; change both
    // together.
    return QStringLiteral("Tiefenanalyse für alle bewerteten Projekte mit Gem ≥ 60 (Stufe 2, 3 parallel)");
}

QString candidates(int count)
{
    return QString::number(count) + QStringLiteral(" zum Einstellen");
}

QString candidatesTip(bool on)
{
    return on ? QStringLiteral("Nur Einstellen-Kandidaten gezeigt — Klick zeigt wieder alle")
              : QStringLiteral("Tabelle auf Einstellen-Kandidaten verdichten (niedriger Score + lange ruhend)");
}

QString candidatesLabel(int count)
{
    return QString::number(count) + QStringLiteral(" Einstellen-Kandidaten filtern");
}

QString hideRetired()
{
    return QStringLiteral("Eingestellte ausblenden");
}

QString hideRetiredTip(int retired)
{
    return QString::number(retired) + QStringLiteral(" eingestellt");
}

} // namespace tolvar::FunnelBarTexts
