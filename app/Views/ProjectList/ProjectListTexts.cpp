#include "Views/ProjectList/ProjectListTexts.h"

namespace tolvar::ProjectListTexts {

QString windowTitle()
{
    return QStringLiteral("Strobian — Entdeckte Projekte");
}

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

QString sourceTip()
{
    return QStringLiteral("Lokal = Projekte auf diesem Rechner · Nur GitHub = nicht geklonte Repos aus deinem Account");
}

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
    return QStringLiteral("Git = Fakten (~1s/Projekt) · Triage = KI-Schnellkarte (~10s) · Tief = Agent (~60s). "
                          "„Scannen“ verkettet Git + Triage automatisch — und zählt nur lokale Projekte "
                          "(Remote-Repos werden nicht gescannt).");
}

QString legendClosing()
{
    return QStringLiteral("Doppelklick öffnet die Detail-Seite. Sortierung per Klick auf Spaltenköpfe.");
}

QList<LegendSection> legendSections()
{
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

} // namespace tolvar::ProjectListTexts
