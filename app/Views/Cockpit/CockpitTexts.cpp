/*
 * Supplies the cockpit's wording, mostly German, through functions that keep no state. Many return
 * a plain literal; others join fixed pieces around a name, a number or a repository slug, or pick
 * a word by threshold. Values are joined in rather than filled in with QString::arg, so a name
 * containing something like "%1" comes through unchanged. Confirmation titles are made of two
 * halves, and the longer messages are lists of paragraphs joined at the end.
 */
#include "Views/Cockpit/CockpitTexts.h"

#include <QStringList>

namespace tolvar::CockpitTexts {

namespace {

QString paragraphs(const QStringList &parts)
{
    // The blank line stands only between parts, so a message neither starts nor ends with one.
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace

QString windowTitle() { return QStringLiteral("Re-Entry Cockpit"); }
QString notFoundTitle() { return QStringLiteral("Projekt nicht gefunden"); }
QString notFoundSymbol() { return QStringLiteral("questionmark.folder"); }
QString notFoundText() { return QStringLiteral("Es wurde vielleicht gerade archiviert oder gelöscht."); }

QString back() { return QStringLiteral("Projekte"); }
QString folderTip() { return QStringLiteral("Im Dateimanager zeigen"); }
QString terminalTip() { return QStringLiteral("Im Terminal öffnen"); }
QString editorTip() { return QStringLiteral("In VS Code öffnen"); }
QString githubTip() { return QStringLiteral("Auf GitHub öffnen"); }
// Same wording as analyzing() below, but separate: changing one leaves the other as it is.
QString analyzingTip() { return QStringLiteral("Analysiere…"); }
QString fullAnalysisTip()
{
    return QStringLiteral("Gesamt-Analyse (Tief, Potenzial, Audit, Lohnt sich's, Vermarktung)");
}
QString deepOnly() { return QStringLiteral("Nur Tiefenanalyse"); }
QString potentialOnly() { return QStringLiteral("Nur Potenzial"); }
QString auditOnly() { return QStringLiteral("Nur Implementierungs-Audit"); }
QString retire() { return QStringLiteral("Einstellen"); }
QString reactivate() { return QStringLiteral("Reaktivieren"); }
QString moreTip() { return QStringLiteral("Archivieren oder löschen"); }
QString moreName() { return QStringLiteral("Weitere Aktionen: Archivieren oder Löschen"); }
QString setupCheck() { return QStringLiteral("Setup-Check (startet es?)"); }
QString setupCheckRunning() { return QStringLiteral("Setup-Check läuft…"); }
QString updateDeps() { return QStringLiteral("Dependencies aktualisieren (KI)"); }
QString startProject() { return QStringLiteral("Projekt starten (KI)"); }
QString archive() { return QStringLiteral("Archivieren…"); }
// Called remove because delete is a reserved word in C++.
QString remove() { return QStringLiteral("Löschen…"); }
QString updateDepsTask()
{
    // The two literals become one text, so the space before the first closing quote is needed to
    // part "Pakete," from "aktualisiere".
    return QStringLiteral("Aktualisiere die Dependencies dieses Projekts behutsam: prüfe veraltete Pakete, "
                          "aktualisiere sie in kleinen Schritten, führe die Tests aus und berichte mir das Ergebnis.");
}
QString startProjectTask()
{
    return QStringLiteral("Bringe dieses Projekt zum Laufen: installiere die Dependencies, finde den richtigen "
                          "Startbefehl, starte es und berichte mir, ob es funktioniert und was gegebenenfalls fehlt.");
}

// Opens the quotation mark but does not close it; the closing mark is the first character of each
// title rest. "Demo" with retireTitleRest() gives „Demo“ einstellen?
QString quotedTitle(const QString &name, const QString &rest) { return QStringLiteral("„") + name + rest; }
QString retireTitleRest() { return QStringLiteral("“ einstellen?"); }
QString archiveTitleRest() { return QStringLiteral("“ archivieren?"); }
QString deleteTitleRest() { return QStringLiteral("“ endgültig löschen?"); }
QString retireConfirm() { return QStringLiteral("Einstellen"); }
// Without the ellipsis of archive(): the menu entry leads to a question, while this button answers
// it.
QString archiveConfirm() { return QStringLiteral("Archivieren"); }
QString deleteConfirm() { return QStringLiteral("Endgültig löschen"); }
QString cancel() { return QStringLiteral("Abbrechen"); }
QString retireMessage()
{
    return QStringLiteral("Das Projekt wird in Strobian archiviert und verschwindet aus Empfehlungen und "
                          "Cockpit-Liste. Es wird NICHTS gelöscht — weder das Verzeichnis, noch das GitHub-Repo, "
                          "noch die Analysen. Reaktivieren ist jederzeit möglich.");
}
QString deletePlaceholder() { return QStringLiteral("Projektname zur Bestätigung"); }

QString archiveMessage(const std::optional<QString> &slug)
{
    QStringList parts{QStringLiteral("Das Verzeichnis wird nach _Archive/ verschoben — es wird NICHTS gelöscht."),
                      QStringLiteral("Das Projekt gilt in Strobian als eingestellt; die Analysen bleiben erhalten.")};
    // Only presence is tested, so a project without a repository must pass no slug rather than an
    // empty one. With a slug the message has three paragraphs, otherwise two.
    if (slug)
        parts.prepend(QStringLiteral("Das GitHub-Repo ") + *slug + QStringLiteral(" wird archiviert (jederzeit reversibel)."));
    return paragraphs(parts);
}

QString deleteMessage(const std::optional<QString> &slug, const QString &displayName)
{
    // Starts with the two paragraphs that hold for every project; the repository goes in front of
    // them and the request for the name behind.
    QStringList parts{QStringLiteral("Das Verzeichnis wird UNWIDERRUFLICH gelöscht."),
                      QStringLiteral("Alle Analysen gehen verloren.")};
    if (slug)
        parts.prepend(QStringLiteral("Das GitHub-Repo ") + *slug + QStringLiteral(" wird UNWIDERRUFLICH gelöscht."));
    // Appended last, so the request stands directly above whatever follows the message, with or
    // without a slug. It quotes the display name as given, so typed text has to be compared with
    // that same name.
    parts.append(QStringLiteral("Tippe zur Bestätigung den Projektnamen „") + displayName + QStringLiteral("“."));
    return paragraphs(parts);
}

QString sectionTitle() { return QStringLiteral("Worum geht's"); }
QString sectionRole() { return QStringLiteral("CEO-Blick"); }
QString radarTitle() { return QStringLiteral("Reifegrad — der nächste Kreis"); }
QString radarWeakestNote() { return QStringLiteral("Die nächste Aktion im Hero schließt genau diesen Kreis."); }
QString analyzing() { return QStringLiteral("Analysiere…"); }
QString notAnalyzed() { return QStringLiteral("Noch nicht analysiert"); }
QString noReportText() { return QStringLiteral("Dieses Projekt hat noch keinen Re-Entry-Report."); }
QString analyzeNow() { return QStringLiteral("🔬 Jetzt analysieren"); }
// CockpitModel::accent parses this as a hex colour, so it must remain one.
QString defaultAccent() { return QStringLiteral("#bf5af2"); }

QString heroCaption() { return QStringLiteral("Hier steigst du wieder ein"); }
QString missing() { return QStringLiteral("—"); }
QString effortChip(const std::optional<QString> &effort)
{
    // A stored effort is shown as it is; only a missing one becomes "⏱ ?".
    return QStringLiteral("⏱ ") + effort.value_or(QStringLiteral("?"));
}
// The dative form fits dormantLabel(), after which it reads "Ruhend seit" and "40 Tagen".
QString dormantDays(qint64 days) { return QString::number(days) + QStringLiteral(" Tagen"); }
// The score is not limited to a range here; it is printed as passed in.
QString health(qint64 score) { return QString::number(score) + QStringLiteral("/100"); }
QString dormantLabel() { return QStringLiteral("Ruhend seit"); }
QString easeLabel() { return QStringLiteral("Wiedereinstieg"); }
QString healthLabel() { return QStringLiteral("Health"); }
QString editorButton() { return QStringLiteral("Im Editor öffnen"); }
QString agentButton(const QString &agentName) { return QStringLiteral("Mit ") + agentName + QStringLiteral(" starten"); }

QString easeWord(std::optional<qint64> resumptionEase)
{
    // An unknown ease gets the middle word, so a missing value reads neither as easy nor as
    // costly.
    if (!resumptionEase)
        return QStringLiteral("mittel");
    // The higher bound must be tested first, since 80 also passes the check for 45. Both are
    // strict: 71 is "leicht", 70 and 46 are "mittel", 45 is "teuer".
    if (*resumptionEase > 70)
        return QStringLiteral("leicht");
    if (*resumptionEase > 45)
        return QStringLiteral("mittel");
    return QStringLiteral("teuer");
}

} // namespace tolvar::CockpitTexts
