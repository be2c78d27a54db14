// The cockpit seam's terminal: a terminal window in the project folder,
// through the re-entry actions.

#include "Platform/DesktopCockpitHooks.h"
#include "Platform/ReEntryActions.h"

namespace tolvar {

void DesktopCockpitHooks::openTerminal(QString projectPath)
{
    ReEntryActions::openTerminal(projectPath);
}

} // namespace tolvar
