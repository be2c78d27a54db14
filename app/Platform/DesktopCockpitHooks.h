#pragma once

#include <functional>

#include "Services/Store/CockpitHooks.h"

namespace tolvar {

// The cockpit seam on the desktop: the re-entry actions start the editor and
// the agent terminal, the file manager shows folders, and the re-entry window
// is opened through whatever the view layer registers.
class DesktopCockpitHooks final : public CockpitHooks
{
public:
    using WindowOpener = std::function<void(std::optional<QUuid>)>;

    // The view layer hands in how the re-entry window opens; until then a
    // request to open it is logged and dropped.
    void setWindowOpener(WindowOpener opener) { m_opener = std::move(opener); }

    void showReEntry(std::optional<QUuid> projectId) override;
    void openEditor(QString projectPath) override;
    void startAgent(QString projectPath, QString action, QString tool) override;
    void openFolder(QString path) override;
    // In DesktopCockpitTerminal.cpp.
    void openTerminal(QString projectPath) override;

private:
    WindowOpener m_opener;
};

} // namespace tolvar
