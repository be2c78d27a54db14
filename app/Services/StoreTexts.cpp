/*
 * Builds the German status lines from fixed pieces and the caller's counts, names and errors,
 * without any state. The pieces are joined by concatenation and not by arg(), so a percent sign in
 * a name or an error stays as it is.
 */
#include "Services/StoreTexts.h"

#include "Models/Text.h"

namespace tolvar::StoreTexts {

QString ready()
{
    return QStringLiteral("Bereit");
}

QString scanCancelled()
{
    return QStringLiteral("Scan abgebrochen");
}

QString gitScanStarted(int total)
{
    // Three full stops, not the ellipsis character.
    return QStringLiteral("🔍 Git: ") + QString::number(total)
           + QStringLiteral(" lokale Projekte (GitHub-Repos werden nicht gescannt)...");
}

// With 3 of 12 done the line reads "🔍 Git: 3/12 lokal"; the counts are written as given, without a
// check that completed stays within total.
QString gitScanProgress(int completed, int total)
{
    return QStringLiteral("🔍 Git: ") + QString::number(completed) + QLatin1Char('/') + QString::number(total)
           + QStringLiteral(" lokal");
}

QString gitScanFinished(int completed, int total)
{
    return QStringLiteral("✅ Git: ") + QString::number(completed) + QLatin1Char('/') + QString::number(total);
}

// The cut applies to the error alone; a long project name goes in whole.
QString projectFailed(const QString &projectName, const QString &error)
{
    return QStringLiteral("⚠️ ") + projectName + QStringLiteral(": ") + Text::graphemePrefix(error, 40);
}

QString kimiReady()
{
    return QStringLiteral("Kimi bereit ✅");
}

QString jcodeReady()
{
    return QStringLiteral("Jcode bereit ✅");
}

QString kimiMissing()
{
    return QStringLiteral("⚠️ Kimi CLI nicht gefunden");
}

QString jcodeMissing()
{
    return QStringLiteral("⚠️ Jcode nicht gefunden");
}

QString kimiProtocolMissing()
{
    return QStringLiteral("⚠️ Kimi CLI nicht gefunden (ACP) — Settings → KI-Provider");
}

QString jcodeProtocolMissing()
{
    return QStringLiteral("⚠️ Jcode nicht gefunden (ACP) — Settings → KI-Provider");
}

QString protocolChecking(const QString &label)
{
    // The ellipsis character, not three full stops.
    return label + QStringLiteral(" (ACP) wird geprüft…");
}

QString protocolReady(const QString &label)
{
    return label + QStringLiteral(" (ACP) bereit ✅");
}

// Unlike projectFailed, this takes the error at full length.
QString protocolFailed(const QString &label, const QString &error)
{
    return QStringLiteral("⚠️ ") + label + QStringLiteral(" ACP: ") + error;
}

QString noProvider()
{
    return QStringLiteral("⚠️ Kein AI-Provider");
}

QString fastNothingStale(int total)
{
    return QStringLiteral("✅ Alle ") + QString::number(total) + QStringLiteral(" aktuell — nichts zu scannen");
}

// The 0 is fixed text, since nothing is done yet: 5 stale projects give "🤖 Schnell-Scan: 0/5…".
QString fastStartedAllStale(int stale)
{
    return QStringLiteral("🤖 Schnell-Scan: 0/") + QString::number(stale) + QStringLiteral("…");
}

// For 7 fresh of 10 with 3 stale: "🤖 7/10 aktuell · scanne 3 geänderte…". Nothing here checks that
// fresh and stale add up to total, so the caller must pass matching numbers.
QString fastStartedSomeFresh(int fresh, int total, int stale)
{
    return QStringLiteral("🤖 ") + QString::number(fresh) + QLatin1Char('/') + QString::number(total)
           + QStringLiteral(" aktuell · scanne ") + QString::number(stale) + QStringLiteral(" geänderte…");
}

QString fastProgress(int completed, int total)
{
    return QStringLiteral("🤖 Schnell-Scan: ") + QString::number(completed) + QLatin1Char('/') + QString::number(total)
           + QStringLiteral(" lokal");
}

// For 8 scored of 10 with 2 gems: "✅ 8/10 bewertet, 2 Gems ✨".
QString fastFinished(int scored, int total, int gems)
{
    return QStringLiteral("✅ ") + QString::number(scored) + QLatin1Char('/') + QString::number(total)
           + QStringLiteral(" bewertet, ") + QString::number(gems) + QStringLiteral(" Gems ✨");
}

QString fastAllFailed(int failed)
{
    return QStringLiteral("❌ ") + QString::number(failed) + QStringLiteral(" Fehler");
}

} // namespace tolvar::StoreTexts
