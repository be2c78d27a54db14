// The marketing strategy: a launch adviser turns what is known of the
// project (vision, business radar, demand verdict, landing page, real
// market signals, its text context) into channels, a launch plan and copy.

#include "Services/Agents/PromptTextsAnalyses.h"

#include <QStringList>

#include "Services/Scanning/ProjectContext.h"

namespace tolvar::PromptTexts {

namespace {

// "Vermarktungs- strategie" is written with a hyphen and a blank.
QString marketingOpening()
{
    static const QString text = QString::fromUtf8(R"tolvar(Du bist Tolvar, ein pragmatischer Launch-Berater. Erstelle eine Vermarktungs- strategie für dieses Projekt. Nutze NUR die gegebenen Daten — du hast KEINE Tools, erkunde nichts, antworte sofort mit dem JSON.

Projekt: )tolvar");
    return text;
}

QString marketingSchema()
{
    static const QString text = QString::fromUtf8(R"tolvar(

Gib NUR dieses JSON zurück (kein Markdown, kompakt):
{"positionierung":"<1-2 Sätze>","kanaele":[{"name":"<Kanal>","warum":"<1 Satz>","erster_schritt":"<konkret>"}],"launch_plan":["<Schritt 1>","<Schritt 2>","<Schritt 3>"],"tagline":"<Launch-Tagline>","launch_copy":"<~80 Wörter Launch-Text, direkt verwendbar>"}
Max. 4 Kanäle, priorisiert. Sei konkret, kein Marketing-Bla.)tolvar");
    return text;
}

} // namespace

QString marketingRadar(bool hasPotential, const QStringList &businessEntries,
                       const std::optional<std::pair<QString, QString>> &audienceAndVerdict)
{
    QString radar;
    if (hasPotential)
        radar = QStringLiteral("Business-Radar: ") + businessEntries.join(QStringLiteral(", "));
    // Also without a radar, so that the verdict then follows an empty line.
    if (audienceAndVerdict)
        radar += QStringLiteral("\nZielgruppe: ") + audienceAndVerdict->first + QStringLiteral(" · Verdict: ")
                 + audienceAndVerdict->second;
    return radar;
}

QString landingLine(const std::optional<QString> &landingUrl)
{
    return QStringLiteral("Landingpage: ") + (landingUrl ? *landingUrl : QStringLiteral("keine"));
}

QString marketingPrompt(const MarketingFacts &facts, const ProjectContext &context)
{
    QStringList lines{marketingOpening() + facts.projectName, QStringLiteral("Vision: ") + facts.vision, facts.radar,
                      facts.landingLine};
    lines.append(facts.marketSignals ? QStringLiteral("Echte Marktsignale:\n") + *facts.marketSignals : QString());
    lines.append(context.combined(kMarketingContextBytes));
    return lines.join(QLatin1Char('\n')) + marketingSchema();
}

} // namespace tolvar::PromptTexts
