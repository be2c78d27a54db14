/*
 * Ties each window identifier to the function that shows that window, so code that opens windows
 * depends on WindowOpeners alone and not on the view headers included here. The navigation
 * provider and the test drive reach these entries through WindowOpeners::open and openAt.
 */
#include "AppWindows.h"

#include "Views/Cockpit/ReEntryWindow.h"
#include "Views/Feedback/BugReportWindowManager.h"
#include "Views/Finds/FindsDashboardWindow.h"
#include "Views/Knowledge/PortfolioDashboardWindow.h"
#include "Views/ProjectList/ProjectListWindow.h"
#include "Views/Resonance/ResonanzWindowManager.h"
#include "Views/Settings/SettingsWindowManager.h"
#include "Views/Shell/WindowOpeners.h"
#include "Views/TesterInbox/TesterInboxWindow.h"

namespace tolvar {

void registerAppWindowOpeners()
{
    using WindowOpeners::Window;
    WindowOpeners::set(Window::Settings, [](std::optional<QUuid>) { SettingsWindowManager::show(); });
    WindowOpeners::set(Window::ProjectList, [](std::optional<QUuid>) { ProjectListWindow::show(); });
    // The one opener here that uses the project id; the others registered with set() share its
    // signature and drop the argument.
    WindowOpeners::set(Window::ReEntry, [](std::optional<QUuid> id) { ReEntryWindow::show(id); });
    WindowOpeners::set(Window::Finds, [](std::optional<QUuid>) { FindsDashboardWindow::show(); });
    WindowOpeners::set(Window::PortfolioKnowledge, [](std::optional<QUuid>) { PortfolioDashboardWindow::show(); });
    // Keyed by cluster position instead of project id, hence setIndexed.
    WindowOpeners::setIndexed(Window::Resonance, [](std::optional<int> index) { ResonanzWindowManager::show(index); });
    WindowOpeners::set(Window::Feedback, [](std::optional<QUuid>) { BugReportWindowManager::show(); });
    WindowOpeners::set(Window::TesterInbox, [](std::optional<QUuid>) { TesterInboxWindow::show(); });
}

} // namespace tolvar
