#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The folder chooser behind "Hinzufügen" in the watched-folders pane: one
// folder, no files, no multiple selection, confirmed with "Ordner
// hinzufügen". Tests install a chooser of their own in its place.
namespace tolvar::FolderChooser {

// Runs modally over `parent`; the chosen folder's path, none on cancel.
using Chooser = std::function<std::optional<QString>(QWidget *parent)>;

QString confirmText(); // "Ordner hinzufügen"

std::optional<QString> choose(QWidget *parent);
// Replaces the desktop dialog; an empty chooser brings it back.
void install(Chooser chooser);

} // namespace tolvar::FolderChooser
