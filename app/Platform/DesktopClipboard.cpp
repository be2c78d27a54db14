/*
 * Reads and writes plain text on the session's clipboard and passes addresses on to
 * Workspace::openUrl; neither class keeps any state.
 */
#include "Platform/DesktopClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "Platform/Workspace.h"

namespace tolvar {

std::optional<QString> DesktopClipboard::text() const
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    // A missing clipboard and content without text, such as a lone image, both give nullopt, so
    // callers cannot tell them apart.
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void DesktopClipboard::setText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // setText replaces every format the clipboard held.
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
}

bool DesktopUrlOpener::open(const QUrl &url)
{
    return Workspace::openUrl(url);
}

} // namespace tolvar
