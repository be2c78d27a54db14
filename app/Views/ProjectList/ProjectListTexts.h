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

} // namespace tolvar::ProjectListTexts
