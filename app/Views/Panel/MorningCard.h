#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "Services/Store/ComebackRanking.h"
#include "Services/Store/TolvarStore.h"

class QAction;
class QMenu;
class QPushButton;

namespace tolvar {

class PanelButton;

// The morning greeting for the best comeback candidate: the mascot has an
// idea, names the project and why it is worth a comeback, and offers the
// cockpit. Shows only its project, a value handed in by the panel.
class MorningCard : public QWidget
{
    Q_OBJECT
public:
    MorningCard(TolvarStore &store, PriorityProject project, QWidget *parent = nullptr);

    const PriorityProject &project() const { return m_project; }
    QPushButton *cockpitButton() const { return m_cockpit; }
    // Follows whether the cockpit window exists yet.
    void refreshAvailability();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TolvarStore &m_store;
    PriorityProject m_project;
    QPushButton *m_cockpit;
};

// Every further candidate: a click opens the cockpit; its action menu opens
// the cockpit, the editor or the folder, starts a coding agent on the next
// step, or retires (reactivates) the project.
class RecommendationRow : public QWidget
{
    Q_OBJECT
public:
    RecommendationRow(TolvarStore &store, PriorityProject project, QWidget *parent = nullptr);

    const PriorityProject &project() const { return m_project; }
    PanelButton *mainButton() const { return m_main; }
    QMenu *menu() const { return m_menu; }
    // Rebuilds the menu's labels from the store: the provider's name, the
    // retire item, whether the cockpit exists. Runs before each popup.
    void refreshMenu();

    // What the agent start does for a project: the agent on an action text
    // with a tool, or (none) the editor.
    struct AgentStart {
        QString action;
        QString tool;
        bool operator==(const AgentStart &) const = default;
    };
    static std::optional<AgentStart> agentStartFor(const QList<TolvarStore::FolderCache> &folders,
                                                   const TolvarConfig &config, const PriorityProject &project);
    // Starts the agent on the project's next step, else opens the editor.
    void startAgent();

private:
    TolvarStore &m_store;
    PriorityProject m_project;
    PanelButton *m_main;
    QMenu *m_menu;
    QAction *m_detail;
    QAction *m_agent;
    QAction *m_retire;
};

} // namespace tolvar
