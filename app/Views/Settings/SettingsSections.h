#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "Models/WatchFolder.h"
#include "Services/Store/TolvarStore.h"

class QWidget;

namespace tolvar {

// The settings window's sections and what the window and its panes both
// need to know of them. The window and the panes build on this; neither
// knows the other's header.
class SettingsSections
{
public:
    // The sidebar's sections, in sidebar order. The title is the identity.
    enum class Section { Allgemein, Folder, Provider, Github, Benachrichtigungen };

    static QList<Section> allSections();
    static QString title(Section section);
    static QString symbol(Section section);
    // Spacing between the rows of the section's pane.
    static int rowSpacing(Section section);
    // The section with this title; none for any other text.
    static std::optional<Section> sectionFromTitle(const QString &title);

    // The row that starts every pane: the symbol, then the title, in the
    // title-3 style, semibold.
    static QWidget *paneTitle(const QString &title, const QString &symbol, QWidget *parent = nullptr);

    // Watch folder id -> number of discovered projects counted for it: each
    // project counts once, for the first folder (in list order) whose path
    // is a strict text prefix of the project's path. Folders without
    // projects have no entry.
    static QHash<QUuid, int> folderProjectCounts(const QList<TolvarStore::FolderCache> &projects,
                                                 const QList<WatchFolder> &folders);
};

} // namespace tolvar
