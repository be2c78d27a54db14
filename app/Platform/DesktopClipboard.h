#pragma once

#include "Services/Core/Clipboard.h"
#include "Services/Core/UrlOpener.h"

namespace tolvar {

// The session's clipboard through Qt (needs the GUI application).
class DesktopClipboard final : public Clipboard
{
public:
    std::optional<QString> text() const override;
    void setText(const QString &text) override;
};

// Opens addresses with the desktop's default handler (Workspace::openUrl).
class DesktopUrlOpener final : public UrlOpener
{
public:
    bool open(const QUrl &url) override;
};

} // namespace tolvar
