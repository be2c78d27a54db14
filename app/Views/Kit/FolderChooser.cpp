/*
 * Asks the user for one folder: choose() passes the request to the function held in installed() if
 * there is one, and otherwise runs a modal file dialog of its own. Either way the answer is a path
 * or nothing.
 */
#include "Views/Kit/FolderChooser.h"

#include <QFileDialog>
#include <QStringList>

namespace tolvar::FolderChooser {

namespace {

Chooser &installed()
{
    static Chooser chooser;
    return chooser;
}

std::optional<QString> desktopDialog(QWidget *parent)
{
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, confirmText());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    // Accepted without a selection counts as a cancel, so this dialog never yields an empty path.
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

} // namespace

QString confirmText()
{
    return QStringLiteral("Ordner hinzufügen");
}

std::optional<QString> choose(QWidget *parent)
{
    if (installed())
        return installed()(parent);
    return desktopDialog(parent);
}

void install(Chooser chooser)
{
    installed() = std::move(chooser);
}

} // namespace tolvar::FolderChooser
