/*
 * Builds the store's mostly German status lines and the two fallback answers to portfolio
 * questions, each function turning its arguments straight into a finished string. No state is kept
 * and no function here calls another, so the caller alone decides which line fits a pass that
 * starts, advances, ends or fails. Counts are printed as handed in, without being checked against
 * one another. Project names go in uncut; the error in projectFailed() and the setup check's
 * summary are shortened through Text::graphemePrefix.
 */
#include "Services/Store/StoreTexts.h"

#include "Models/Text.h"

namespace tolvar::StoreTexts {

QString ready()
{
    // QStringLiteral lays the UTF-16 data down at compile time, so a fixed line like this is
    // returned without a heap allocation.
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

QString gitScanProgress(int completed, int total)
{
    // QLatin1Char is enough for the slash because it is plain ASCII; the pieces with emoji or
    // umlauts need QStringLiteral, since Latin-1 has no emoji. With 3 and 12 the line reads "🔍
    // Git: 3/12 lokal".
    return QStringLiteral("🔍 Git: ") + QString::number(completed) + QLatin1Char('/') + QString::number(total)
           + QStringLiteral(" lokal");
}

QString gitScanFinished(int completed, int total)
{
    // The check mark does not depend on the counts: 3 and 5 give "✅ Git: 3/5", so the fraction
    // alone shows that projects are left out.
    return QStringLiteral("✅ Git: ") + QString::number(completed) + QLatin1Char('/') + QString::number(total);
}

QString projectFailed(const QString &projectName, const QString &error)
{
    // Only the error is cut, to keep a long message from filling the status line; the project name
    // before it stays whole.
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
    // Differs from kimiMissing() by the "(ACP)" mark and the pointer to the settings page, so the
    // two lines tell the user which kind of bridge was wanted.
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

QString protocolFailed(const QString &label, const QString &error)
{
    // The error is appended in full here, unlike in projectFailed(), so its length and any line
    // breaks reach the status line unchanged.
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

QString fastStartedAllStale(int stale)
{
    // The zero is part of the literal: the line opens the count that fastProgress() carries on, so
    // 12 stale projects show "0/12" before the first one is finished.
    return QStringLiteral("🤖 Schnell-Scan: 0/") + QString::number(stale) + QStringLiteral("…");
}

// All three arguments are plain ints, so swapping them still compiles. With fresh 3, total 10 and
// stale 7 the line reads "🤖 3/10 aktuell · scanne 7 geänderte…"; that 3 and 7 add up to 10 is up
// to the caller.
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

QString fastFinished(int scored, int total, int gems)
{
    // The fraction counts scorings and the last number counts gems: 7, 9 and 2 give "✅ 7/9
    // bewertet, 2 Gems ✨".
    return QStringLiteral("✅ ") + QString::number(scored) + QLatin1Char('/') + QString::number(total)
           + QStringLiteral(" bewertet, ") + QString::number(gems) + QStringLiteral(" Gems ✨");
}

QString fastAllFailed(int failed)
{
    return QStringLiteral("❌ ") + QString::number(failed) + QStringLiteral(" Fehler");
}

QString deepUpToDate(const QString &projectName)
{
    return QStringLiteral("✅ ") + projectName + QStringLiteral(": Tiefenanalyse ist aktuell");
}

QString deepStarted(const QString &projectName)
{
    // Three full stops, not the ellipsis character.
    return QStringLiteral("🔬 Tiefenanalyse: ") + projectName + QStringLiteral("...");
}

QString deepComplete(const QString &projectName)
{
    return QStringLiteral("✅ Tiefenanalyse: ") + projectName;
}

QString deepIncomplete(const QString &projectName)
{
    return QStringLiteral("⚠️ ") + projectName + QStringLiteral(": Tiefenanalyse unvollständig — nochmal versuchen");
}

QString deepBatchAllFresh(int total)
{
    return QStringLiteral("✅ Alle ") + QString::number(total) + QStringLiteral(" Tiefenanalysen aktuell");
}

QString deepBatchStarted(int count)
{
    // The ellipsis character here and in the next line.
    return QStringLiteral("🔬 Tiefenanalyse: ") + QString::number(count) + QStringLiteral(" Projekte…");
}

// The fraction is what is already fresh, not progress: 4, 9 and 5 give "🔬 4/9 aktuell · 5
// Tiefenanalysen…". From then on deepBatchProgress() counts against the 5, not the 9.
QString deepBatchStartedSomeFresh(int fresh, int total, int count)
{
    return QStringLiteral("🔬 ") + QString::number(fresh) + QLatin1Char('/') + QString::number(total)
           + QStringLiteral(" aktuell · ") + QString::number(count) + QStringLiteral(" Tiefenanalysen…");
}

QString deepBatchProgress(int done, int count)
{
    // Shares its prefix with deepStarted(), so only what follows the colon, a fraction or a
    // project name, tells a batch from a single analysis.
    return QStringLiteral("🔬 Tiefenanalyse: ") + QString::number(done) + QLatin1Char('/') + QString::number(count);
}

QString deepBatchFinished(int count)
{
    return QStringLiteral("✅ Tiefenanalyse fertig: ") + QString::number(count) + QStringLiteral(" Projekte");
}

QString deepThresholdNothingLeft(qint64 minGem)
{
    return QStringLiteral("✅ Alle Projekte über Gem ") + QString::number(minGem)
           + QStringLiteral(" sind bereits tief analysiert");
}

QString potentialStarted(const QString &projectName)
{
    // The ellipsis character in every opening line of these analyses.
    return QStringLiteral("✨ Potenzial: ") + projectName + QStringLiteral("…");
}

QString potentialUnreadable(const QString &projectName)
{
    return QStringLiteral("⚠️ ") + projectName + QStringLiteral(": Potenzial nicht lesbar");
}

QString potentialDone(const QString &projectName)
{
    return QStringLiteral("✅ Potenzial analysiert: ") + projectName;
}

QString auditStarted(const QString &projectName)
{
    return QStringLiteral("🔬 Implementierungs-Audit: ") + projectName + QStringLiteral("…");
}

QString auditUnreadable(const QString &projectName)
{
    return QStringLiteral("⚠️ ") + projectName + QStringLiteral(": Audit nicht lesbar");
}

QString auditDone(const QString &projectName)
{
    return QStringLiteral("✅ Implementierung bewertet: ") + projectName;
}

QString demandStarted(const QString &projectName)
{
    return QStringLiteral("💡 Lohnt sich das? — ") + projectName + QStringLiteral("…");
}

QString demandNone(const QString &projectName)
{
    return QStringLiteral("⚠️ ") + projectName + QStringLiteral(": keine Einschätzung");
}

QString demandDone(const QString &projectName, const QString &verdict)
{
    // The verdict is inserted as passed, neither cut nor translated.
    return QStringLiteral("✅ Einschätzung: ") + projectName + QStringLiteral(" — ") + verdict;
}

QString setupCheckStarted(const QString &projectName)
{
    return QStringLiteral("🧪 Setup-Check: ") + projectName + QStringLiteral(" — wird gestartet…");
}

QString setupCheckUnreadable(const QString &projectName)
{
    return QStringLiteral("⚠️ ") + projectName + QStringLiteral(": Setup-Check nicht lesbar");
}

// The status comes before the project name here, while the other lines that take a name put it
// first. All three are strings, so a swapped call compiles, and a name passed as status would give
// the red circle.
QString setupCheckDone(const QString &status, const QString &projectName, const QString &summary)
{
    // Exact words only: "Green" or "ok" read as red.
    const QString circle = status == QLatin1String("green")    ? QStringLiteral("🟢")
                           : status == QLatin1String("yellow") ? QStringLiteral("🟡")
                                                               : QStringLiteral("🔴");
    return circle + QStringLiteral(" Setup-Check ") + projectName + QStringLiteral(": ")
           + Text::graphemePrefix(summary, 60);
}

QString marketingStarted(const QString &projectName)
{
    return QStringLiteral("📣 Vermarktung: ") + projectName + QStringLiteral("…");
}

QString marketingUnreadable(const QString &projectName)
{
    return QStringLiteral("⚠️ ") + projectName + QStringLiteral(": Strategie nicht lesbar");
}

QString marketingDone(const QString &projectName)
{
    return QStringLiteral("✅ Vermarktungsstrategie: ") + projectName;
}

QString fullAnalysisStep(int step)
{
    // The total of 5 is written into every literal, so adding or removing a step means editing
    // each line as well as the cases.
    switch (step) {
    case 1:
        return QStringLiteral("🧠 Gesamt 1/5: Tiefenanalyse…");
    case 2:
        return QStringLiteral("🧠 Gesamt 2/5: Potenzial…");
    case 3:
        return QStringLiteral("🧠 Gesamt 3/5: Implementierungs-Audit…");
    case 4:
        // A straight apostrophe.
        return QStringLiteral("🧠 Gesamt 4/5: Lohnt sich's?…");
    case 5:
        return QStringLiteral("🧠 Gesamt 5/5: Vermarktung…");
    }
    // Any step outside 1 to 5 ends up here and yields a null QString, which is also empty, rather
    // than an error.
    return {};
}

QString fullAnalysisDone(const QString &projectName)
{
    return QStringLiteral("✅ Gesamt-Analyse fertig: ") + projectName;
}

// The first number counts failures, not completed steps as in the progress lines, and the second
// is the number of steps that ran rather than a fixed 5: 1 and 4 give "1/4 Schritte
// fehlgeschlagen".
QString fullAnalysisIncomplete(const QString &projectName, int failed, int run)
{
    return QStringLiteral("⚠️ ") + projectName + QStringLiteral(": Gesamt-Analyse unvollständig — ")
           + QString::number(failed) + QLatin1Char('/') + QString::number(run)
           + QStringLiteral(" Schritte fehlgeschlagen");
}

QString knowledgeNothingToScan()
{
    return QStringLiteral("✅ Wissen aktuell — nichts zu scannen");
}

QString knowledgeScanStarted(int count)
{
    return QStringLiteral("🧠 Wissen-Scan: 0/") + QString::number(count) + QStringLiteral("…");
}

QString knowledgeScanStartedSomeFresh(int fresh, int total, int count)
{
    // The fraction is the part already up to date and the last number is what remains to scan, so
    // 6, 8 and 2 give "🧠 6/8 aktuell · scanne 2…".
    return QStringLiteral("🧠 ") + QString::number(fresh) + QLatin1Char('/') + QString::number(total)
           + QStringLiteral(" aktuell · scanne ") + QString::number(count) + QStringLiteral("…");
}

QString knowledgeScanProgress(int done, int count)
{
    return QStringLiteral("🧠 Wissen-Scan: ") + QString::number(done) + QLatin1Char('/') + QString::number(count);
}

QString knowledgeScanFinished(int done, int count)
{
    return QStringLiteral("✅ Wissen-Scan fertig: ") + QString::number(done) + QLatin1Char('/')
           + QString::number(count);
}

QString questionNoProvider()
{
    // Unlike the status line, with a closing full stop.
    return QStringLiteral("⚠️ Kein AI-Provider.");
}

QString questionFailed()
{
    // Carries no error text, so a caller that wants the cause known has to report it elsewhere.
    return QStringLiteral("⚠️ Anfrage fehlgeschlagen.");
}

} // namespace tolvar::StoreTexts
