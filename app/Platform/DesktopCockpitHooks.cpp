/*
 * Forwards the cockpit's requests to the re-entry actions, the workspace and the registered window
 * opener, which is the only state used here.
 */
#include "Platform/DesktopCockpitHooks.h"

#include "Platform/ReEntryActions.h"
#include "Platform/Workspace.h"
#include "Services/Core/TolvarLogger.h"

namespace tolvar {

void DesktopCockpitHooks::showReEntry(std::optional<QUuid> projectId)
{
    // Calling an empty std::function throws std::bad_function_call, so an unset opener is caught
    // first.
    if (!m_opener) {
        TolvarLogger::warn(QStringLiteral("re-entry window not available"));
        return;
    }
    m_opener(projectId);
}

void DesktopCockpitHooks::openEditor(QString projectPath)
{
    ReEntryActions::openEditor(projectPath);
}

void DesktopCockpitHooks::startAgent(QString projectPath, QString action, QString tool)
{
    ReEntryActions::startAgent(projectPath, action, tool);
}

void DesktopCockpitHooks::openFolder(QString path)
{
    Workspace::openFolder(path);
}

} // namespace tolvar
