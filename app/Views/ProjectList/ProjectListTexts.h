#pragma once

#include <QList>
#include <QString>

// The project list's own texts, byte for byte, with the desktop's words
// where the original names its platform ("auf diesem Rechner").
namespace tolvar::ProjectListTexts {

QString windowTitle();           // "Strobian — Entdeckte Projekte"

// Count label parts.
QString localCount(int count);    // "N lokal"
QString githubCount(int count);   // "N GitHub"
QString selectedCount(int count); // "N gewählt"
QString countSeparator();         // " · "

// Toolbar.
QString searchPlaceholder();
QString clearSearch();            // tooltip and accessible name
QString allFolders();             // "Alle Folder"
QString folderTip();
QString sourceTip();
QString reloadTip(int remoteOnly);
QString reloadLabel();
QString scanTitle();              // "Scannen"
QString scanTip();
QString scanGitOnly();
QString scanForce();
QString scanReload();
QString reloaded();               // the status line after a reload from disk
QString selectionTitle();         // "Auswahl"
QString selectionTip();
QString deepTitle(int selected);  // "Tiefenanalyse" / "Tiefenanalyse (N)"
QString deepTip();
QString deepForce();
QString legendTip();
// The toolbar's overflow button, which holds the controls that do not fit.
QString moreLabel();

// Legend.
QString legendStagesTitle();
QString legendStagesText();
QString legendClosing();
struct LegendRow {
    QString symbol;
    QString text;
};
struct LegendSection {
    QString title;
    QList<LegendRow> rows;
};
QList<LegendSection> legendSections();

// Table cells of a local project.
QString none();                         // "—"
QString forkByMatch();                  // "Fork (laut GitHub)"
QString ownPersonal();                  // "Eigenes Repo"
QString ownOrg();                       // "Eigene Organisation"
QString foreign();                      // "Fremd / geforkt"
QString privateShort();                 // "Privat"
QString publicShort();                  // "Öffentlich"
QString privateRepo();                  // "Privates Repo"
QString publicRepo();                   // "Öffentliches Repo"
QString retiredPrefix();                // "💤 "
QString openDetails(const QString &name); // "Details für NAME öffnen"
QString favoriteTip(qint64 value);      // "Favorit: N von 5 Strobian"
QString noFavoriteTip();
QString tierRetired();                  // "Eingestellt"
QString tierRunning();                  // "läuft…"
QString tierSuggested();                // "einstellen?"
QString staleText(qint64 days);         // "45d"
QString commitSeparator();              // " · "
QString commitTip(const QString &slug, const QString &sha);
QString commitLabel();                  // "Commit auf GitHub öffnen"
QString openFolder();                   // the file manager's button
QString openTerminal();
QString openEditor();
QString openGitHub();
QString reactivate();
QString retire();

// Table cells of a GitHub-only repository.
QString onlyOnGitHub();
QString fork();
QString archivedSuffix();               // " 📦"
QString openRepo(const QString &slug);  // "SLUG auf GitHub öffnen"
QString tierArchived();                 // "Archiviert"
QString tierGitHub();                   // "GitHub"
QString remoteOpen();
QString remoteClone();
QString remoteArchive();
QString remoteDelete();

// The two confirmations.
QString archiveQuestion(const QString &slug);
QString archiveInformation();
QString archiveButton();
QString deleteQuestion(const QString &slug);
QString deleteInformation();
QString deleteButton();
QString cancelButton();

} // namespace tolvar::ProjectListTexts
