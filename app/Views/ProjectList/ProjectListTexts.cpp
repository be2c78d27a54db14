/*
 * Supplies the German wording of the project list: labels, tooltips, table cell texts, legend
 * content and the questions put before archiving or deleting a repo. Each function builds its
 * string from literals and its arguments alone, with no shared state, so calls may come in any
 * order. Values are joined on with plain concatenation, and pieces meant for joining carry their
 * own spaces. Umlauts, typographic quotes and emoji stand directly in the literals, so the source
 * has to stay UTF-8. Nothing passes through Qt's translation system, so the language is fixed
 * here.
 */
#include "Views/ProjectList/ProjectListTexts.h"

namespace tolvar::ProjectListTexts {

QString windowTitle()
{
    return QStringLiteral("Strobian — Entdeckte Projekte");
}

// The number is printed without digit grouping, so 1200 gives "1200 lokal". The wording has no
// separate singular, and 1 gives "1 lokal".
QString localCount(int count)
{
    return QString::number(count) + QStringLiteral(" lokal");
}

QString githubCount(int count)
{
    return QString::number(count) + QStringLiteral(" GitHub");
}

QString selectedCount(int count)
{
    return QString::number(count) + QStringLiteral(" gewählt");
}

// The spaces on both sides belong to the separator, so callers join the count parts without adding
// their own.
QString countSeparator()
{
    return QStringLiteral(" · ");
}

QString searchPlaceholder()
{
    return QStringLiteral("Name, Hinweis, Commit, Pfad…");
}

QString clearSearch()
{
    return QStringLiteral("Suche löschen");
}

QString allFolders()
{
    return QStringLiteral("Alle Folder");
}

QString folderTip()
{
    return QStringLiteral("Nach Watch-Folder filtern");
}

// Spells out the name of a filter choice in running text, while the toolbar takes the segment
// labels from SourceFilters::rawValue(). A renamed choice has to be changed here as well.
QString sourceTip()
{
    return QStringLiteral("Lokal = Projekte auf diesem Rechner · Nur GitHub = nicht geklonte Repos aus deinem Account");
}

// The count is frozen into the text when it is built: 12 gives "(aktuell: 12 nicht geklonte
// Repos)". The toolbar therefore sets the tip again on each refresh.
QString reloadTip(int remoteOnly)
{
    return QStringLiteral("GitHub-Inventar neu laden (aktuell: ") + QString::number(remoteOnly)
        + QStringLiteral(" nicht geklonte Repos)");
}

QString reloadLabel()
{
    return QStringLiteral("GitHub-Inventar neu laden");
}

QString scanTitle()
{
    return QStringLiteral("Scannen");
}

QString scanTip()
{
    return QStringLiteral("Git + Triage verkettet (~1s + ~10s/Projekt). Menü: Einzelstufen, Erzwingen, Disk-Reload.");
}

QString scanGitOnly()
{
    return QStringLiteral("Nur Git (schnell, ohne KI)");
}

QString scanForce()
{
    return QStringLiteral("Alles neu bewerten (erzwingen)");
}

QString scanReload()
{
    return QStringLiteral("Von Disk neu einlesen");
}

QString reloaded()
{
    return QStringLiteral("✅ Aus .tolvar neu geladen");
}

QString selectionTitle()
{
    return QStringLiteral("Auswahl");
}

QString selectionTip()
{
    return QStringLiteral("Die sichtbaren Projekte aus-/abwählen (für die Tiefenanalyse)");
}

// Only zero drops the brackets: 0 gives "Tiefenanalyse" and 3 gives "Tiefenanalyse (3)". The
// button grows with the number, which matters to the toolbar's width calculation.
QString deepTitle(int selected)
{
    if (selected == 0)
        return QStringLiteral("Tiefenanalyse");
    return QStringLiteral("Tiefenanalyse (") + QString::number(selected) + QStringLiteral(")");
}

QString deepTip()
{
    return QStringLiteral(
        "Stufe 2: Agentische Tiefenanalyse — nur geänderte der Auswahl (~60s/Projekt). Rechtsklick erzwingt alle.");
}

QString deepForce()
{
    return QStringLiteral("Tiefenanalyse erzwingen");
}

QString moreLabel()
{
    return QStringLiteral("Weitere Aktionen");
}

QString legendTip()
{
    return QStringLiteral("Legende: Was bedeuten Symbole, Farben und Spalten?");
}

QString legendStagesTitle()
{
    return QStringLiteral("📡 Die drei Stufen");
}

QString legendStagesText()
{
    // The adjacent literals are joined into one string with no line break, so each piece but the
    // last must end in its own space.
    return QStringLiteral("Git = Fakten (~1s/Projekt) · Triage = KI-Schnellkarte (~10s) · Tief = Agent (~60s). "
                          "„Scannen“ verkettet Git + Triage automatisch — und zählt nur lokale Projekte "
                          "(Remote-Repos werden nicht gescannt).");
}

QString legendClosing()
{
    return QStringLiteral("Doppelklick öffnet die Detail-Seite. Sortierung per Klick auf Spaltenköpfe.");
}

// Builds a new list on each call, in the order the sections and rows are listed. The limits and
// colours are prose only; no function here applies them, so a changed threshold elsewhere also
// needs its wording changed here.
QList<LegendSection> legendSections()
{
    // The braces fill the structs by position: a section is title then rows, a row is symbol name
    // then text. Swapping two strings would still compile. The rows under "Farben" share one
    // symbol name, so only their text tells them apart.
    return {
        {QStringLiteral("Badges (vor dem Namen)"),
         {{QStringLiteral("person.fill"), QStringLiteral("Eigenes Repo (dein Username)")},
          {QStringLiteral("building.2.fill"), QStringLiteral("Eigene Organisation (z. B. halvik-dev)")},
          {QStringLiteral("arrow.triangle.branch"), QStringLiteral("Fork / fremdes Repo (orange)")},
          {QStringLiteral("lock.fill"), QStringLiteral("Privates Repo")},
          {QStringLiteral("globe"), QStringLiteral("Öffentliches Repo")},
          {QStringLiteral("icloud"), QStringLiteral("Nur auf GitHub — nicht geklont")}}},
        {QStringLiteral("Farben"),
         {{QStringLiteral("circle.fill"), QStringLiteral("Score: orange ≥ 80 (Gem), blau ≥ 60")},
          {QStringLiteral("circle.fill"), QStringLiteral("Stale: orange > 30 Tage, rot > 90 Tage")},
          {QStringLiteral("circle.fill"), QStringLiteral("Stufe: grau Entdeckt, blau Bewertet, lila Tief")}}},
        {QStringLiteral("Spalten & Zeilen"),
         {{QStringLiteral("checkmark.square"), QStringLiteral("☐ = Auswahl für Batch-Tiefenanalyse")},
          {QStringLiteral("star.fill"), QStringLiteral("🧌 = deine Favoriten (1–5, im Detail vergeben)")},
          {QStringLiteral("link"), QStringLiteral("Name klicken → Detail · Commit klicken → GitHub")},
          {QStringLiteral("arrow.down.circle"), QStringLiteral("Bei GitHub-Zeilen: Klonen · Archivieren · Löschen")}}},
    };
}

QString none()
{
    return QStringLiteral("—");
}

QString forkByMatch()
{
    return QStringLiteral("Fork (laut GitHub)");
}

QString ownPersonal()
{
    return QStringLiteral("Eigenes Repo");
}

QString ownOrg()
{
    return QStringLiteral("Eigene Organisation");
}

QString foreign()
{
    return QStringLiteral("Fremd / geforkt");
}

QString privateShort()
{
    return QStringLiteral("Privat");
}

QString publicShort()
{
    return QStringLiteral("Öffentlich");
}

QString privateRepo()
{
    return QStringLiteral("Privates Repo");
}

QString publicRepo()
{
    return QStringLiteral("Öffentliches Repo");
}

// Ends in a space so that a name can follow directly.
QString retiredPrefix()
{
    return QStringLiteral("💤 ");
}

QString openDetails(const QString &name)
{
    return QStringLiteral("Details für ") + name + QStringLiteral(" öffnen");
}

// The value is printed as given, with no check against the range of 1 to 5: 3 gives "Favorit: 3
// von 5 Strobian". The case without a favourite has its own text in noFavoriteTip().
QString favoriteTip(qint64 value)
{
    return QStringLiteral("Favorit: ") + QString::number(value) + QStringLiteral(" von 5 Strobian");
}

QString noFavoriteTip()
{
    return QStringLiteral("Kein Favorit (im Detail vergeben)");
}

QString tierRetired()
{
    return QStringLiteral("Eingestellt");
}

QString tierRunning()
{
    return QStringLiteral("läuft…");
}

QString tierSuggested()
{
    return QStringLiteral("einstellen?");
}

// Takes whole days and adds the unit without a space, which keeps the cell narrow.
QString staleText(qint64 days)
{
    return QString::number(days) + QStringLiteral("d");
}

QString commitSeparator()
{
    return QStringLiteral(" · ");
}

// Both parts go in unchanged and the sha is not shortened: "a/b" and "1f2e" give "Auf GitHub
// öffnen: a/b/commit/1f2e". This is display text without scheme or host, so it cannot serve as a
// link.
QString commitTip(const QString &slug, const QString &sha)
{
    return QStringLiteral("Auf GitHub öffnen: ") + slug + QStringLiteral("/commit/") + sha;
}

QString commitLabel()
{
    return QStringLiteral("Commit auf GitHub öffnen");
}

QString openFolder()
{
    return QStringLiteral("Dateimanager");
}

QString openTerminal()
{
    return QStringLiteral("Terminal");
}

QString openEditor()
{
    return QStringLiteral("VS Code");
}

QString openGitHub()
{
    return QStringLiteral("GitHub");
}

QString reactivate()
{
    return QStringLiteral("Reaktivieren");
}

QString retire()
{
    return QStringLiteral("Einstellen (archivieren)");
}

QString onlyOnGitHub()
{
    return QStringLiteral("Nur auf GitHub (nicht geklont)");
}

QString fork()
{
    return QStringLiteral("Fork");
}

// Begins with a space because it is put straight after a name.
QString archivedSuffix()
{
    return QStringLiteral(" 📦");
}

QString openRepo(const QString &slug)
{
    return slug + QStringLiteral(" auf GitHub öffnen");
}

QString tierArchived()
{
    return QStringLiteral("Archiviert");
}

QString tierGitHub()
{
    return QStringLiteral("GitHub");
}

QString remoteOpen()
{
    return QStringLiteral("Auf GitHub öffnen");
}

QString remoteClone()
{
    return QStringLiteral("Klonen (wird lokales Projekt)");
}

QString remoteArchive()
{
    return QStringLiteral("Auf GitHub archivieren (reversibel)");
}

QString remoteDelete()
{
    return QStringLiteral("Auf GitHub löschen (unwiderruflich)");
}

// The slug is concatenated rather than filled in with arg(), so a percent sign in it stays as it
// is. The quotes are the German pair, low at the start and high at the end.
QString archiveQuestion(const QString &slug)
{
    return QStringLiteral("„") + slug + QStringLiteral("“ auf GitHub archivieren?");
}

QString archiveInformation()
{
    return QStringLiteral("Das Repo wird auf GitHub als archiviert markiert (jederzeit reversibel). Es wird NICHTS gelöscht.");
}

QString archiveButton()
{
    return QStringLiteral("Archivieren");
}

QString deleteQuestion(const QString &slug)
{
    return QStringLiteral("„") + slug + QStringLiteral("“ UNWIDERRUFLICH löschen?");
}

// Asks the user to type the repo name, so it belongs in a dialog that has an input field.
// Comparing the typed name is up to that dialog.
QString deleteInformation()
{
    return QStringLiteral("Das GitHub-Repo wird gelöscht – das ist nicht umkehrbar. Tippe den Repo-Namen zur Bestätigung.");
}

QString deleteButton()
{
    return QStringLiteral("Endgültig löschen");
}

QString cancelButton()
{
    return QStringLiteral("Abbrechen");
}

} // namespace tolvar::ProjectListTexts
