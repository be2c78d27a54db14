#pragma once

#include <QPointer>

#include "Views/Cockpit/MarketingView.h"
#include "Views/Cockpit/TechnikTab.h"

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CockpitOverview.h"

namespace tolvar {

class AnalysisButton;
class LandingUrlCard;
class MarketingView;

// The launch tab: the landing page card, then the marketing strategy or
// the button that has it written. A reload of the record updates the page
// in place: the card keeps its field, status and running checks, and only
// the strategy part is built anew when what it shows changed.
class LaunchTab : public CockpitPage
{
    Q_OBJECT
public:
    LaunchTab(TolvarStore &store, const TolvarStore::FolderCache &project, QWidget *parent = nullptr);

    void setProject(const TolvarStore::FolderCache &project);
    // What the page runs each time it comes on screen.
    void appear();

    QUuid projectId() const { return m_project.id; }
    LandingUrlCard *landingCard() const { return m_card; }
    // Null while the strategy's button shows.
    MarketingView *marketing() const { return m_marketing; }
    // Null while the strategy shows.
    AnalysisButton *createButton() const { return m_create; }

private:
    struct StrategyInputs {
        std::optional<MarketingStrategy> strategy;
        QColor accent;
        bool running = false;
        bool operator==(const StrategyInputs &) const = default;
    };
    void buildStrategy(const StrategyInputs &inputs);
    StrategyInputs strategyInputs() const;

    TolvarStore &m_store;
    TolvarStore::FolderCache m_project;
    LandingUrlCard *m_card;
    StrategyInputs m_shown;
    QPointer<MarketingView> m_marketing;
    QPointer<AnalysisButton> m_create;
};

} // namespace tolvar
