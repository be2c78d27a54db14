/*
 * Joins fixed German fragments with the caller's values to form the agent prompt, and builds the
 * short status lines shown around a find. The prompt runs from role and captured value through
 * page text and project list to the demanded JSON shape. The functions share only constants and
 * change no state, so they can be called in any order.
 */
#include "Services/Finds/FindTexts.h"

#include "Models/Text.h"

namespace tolvar::FindTexts {

namespace {

const char kPromptOpening[] =
    "Du bist Tolvar, ein hilfreicher Kobold, der dem User hilft, gefundene Tools/Links zu verstehen und zu "
    "seinen eigenen Projekten in Bezug zu setzen.\n"
    "\n"
    "Der User hat sich das hier gemerkt:\n";

// The first line break ends the text before it and the second leaves a blank line, so the inserted
// value needs no trailing newline of its own.
const char kPromptContentHeading[] = "\n"
                                     "\n"
                                     "Inhalt der Seite (gekürzt, evtl. HTML-Reste):\n";

const char kPromptPortfolioHeading[] = "\n"
                                       "\n"
                                       "Die aktuellen Projekte des Users (Name — Notiz — Impact):\n";

const char kPromptNoPortfolio[] = "(keine bewerteten Projekte vorhanden)";

// Comes after the project list because "related" asks for exact names from the list above ("Liste
// oben").
const char kPromptAnswerFormat[] =
    "\n"
    "\n"
    "Gib NUR dieses JSON zurück (deutsche Werte, kein Markdown, keine Code-Fences):\n"
    "{\n"
    "  \"title\": \"<kurzer Name des Tools/Dings>\",\n"
    "  \"summary\": \"<1-2 Sätze: was ist das>\",\n"
    "  \"what_for\": \"<wie könnte der User es konkret nutzen>\",\n"
    "  \"related\": [\n"
    "    {\"project\": \"<exakter Projektname aus der Liste oben>\", \"why\": \"<warum es diesem Projekt helfen "
    "könnte>\"}\n"
    "  ]\n"
    "}\n"
    "Nimm in \"related\" nur Projekte mit echtem Bezug auf; [] wenn keines passt.";

} // namespace

QString enrichmentPrompt(const QString &rawValue, const QString &content, const QString &portfolio)
{
    QString prompt = QString::fromUtf8(kPromptOpening);
    prompt += rawValue;
    prompt += QString::fromUtf8(kPromptContentHeading);
    // Only the page text is cut: 9000 characters shrink to 7000, while the raw value and portfolio
    // go in at full length.
    prompt += Text::graphemePrefix(content, kPromptContentCharacters);
    prompt += QString::fromUtf8(kPromptPortfolioHeading);
    // A null string counts as empty too, but one holding only spaces is inserted as it is.
    prompt += portfolio.isEmpty() ? QString::fromUtf8(kPromptNoPortfolio) : portfolio;
    prompt += QString::fromUtf8(kPromptAnswerFormat);
    return prompt;
}

QString clipboardEmpty()
{
    return QStringLiteral("📋 Clipboard leer — nichts zu merken");
}

QString alreadyKnown(const QString &label)
{
    // The label is appended, not filled into a pattern, so a "%1" inside it stays literal.
    return QStringLiteral("📌 Schon gemerkt — wieder hochgeholt: ") + label;
}

QString capturedAnalysing()
{
    return QStringLiteral("📌 Gemerkt — analysiere…");
}

QString analysed(const QString &label)
{
    return QStringLiteral("✨ ") + label;
}

QString reanalysing(const QString &label)
{
    return QStringLiteral("🔬 Analysiere ") + label + QStringLiteral("…");
}

QString linkCopied()
{
    return QStringLiteral("📋 Link kopiert");
}

QString copiedToClipboard()
{
    return QStringLiteral("📋 In Clipboard kopiert");
}

QString snoozed()
{
    return QStringLiteral("🔖 Später erinnert");
}

QString markedDone(const QString &label)
{
    return QStringLiteral("✅ Erledigt: ") + label;
}

QString deleted()
{
    return QStringLiteral("🗑 Fundstück gelöscht");
}

} // namespace tolvar::FindTexts
