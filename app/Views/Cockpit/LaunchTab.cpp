/*
 * Puts the landing page card at the top of the page and, below it, either the finished marketing
 * strategy or a button that asks the store to create one. What the lower part shows is condensed
 * into a small comparable value. When a new record arrives, that value is computed again and the
 * lower part is rebuilt only if it differs, while the card is kept and merely handed the record.
 */
#include "Views/Cockpit/LaunchTab.h"

#include <QLabel>

#include "Services/Store/StoreEnvironment.h"
#include "Views/Cockpit/CardFrames.h"
#include "Views/Cockpit/CockpitModel.h"
#include "Views/Cockpit/LandingUrlCard.h"
#include "Views/Cockpit/MarketingView.h"
#include "Views/Cockpit/TechnikTab.h"
#include "Views/Kit/Style.h"

namespace tolvar {

LaunchTab::LaunchTab(TolvarStore &store, const TolvarStore::FolderCache &project, QWidget *parent)
    : CockpitPage(parent), m_store(store), m_project(project)
{
    setObjectName(QStringLiteral("launchTab"));
    m_card = new LandingUrlCard(store, project);
    add(m_card);
    m_shown = strategyInputs();
    buildStrategy(m_shown);
}

// Everything buildStrategy() takes from the record or the store's running state and shows must be
// in here, or a change to it would not trigger a rebuild.
LaunchTab::StrategyInputs LaunchTab::strategyInputs() const
{
    StrategyInputs inputs;
    if (m_project.data && m_project.data->report)
        inputs.strategy = m_project.data->report->marketing;
    inputs.accent = CockpitModel::accent(m_project.data);
    // The running state only matters while the button shows.
    inputs.running = !inputs.strategy && m_store.marketingIds().contains(m_project.id);
    return inputs;
}

// The card gets the record before the early return, since its address can change while the
// strategy inputs stay equal.
void LaunchTab::setProject(const TolvarStore::FolderCache &project)
{
    m_project = project;
    m_card->setProject(project);
    const StrategyInputs inputs = strategyInputs();
    if (inputs == m_shown)
        return;
    m_shown = inputs;
    // Element 0 is the landing page card, so removal starts at 1.
    removeFrom(1);
    buildStrategy(inputs);
    // Added to a page already on screen: shown at once, not a loop turn later.
    for (qsizetype i = 1; i < elements().size(); ++i)
        elements().at(i)->setVisible(true);
}

void LaunchTab::appear()
{
    m_card->appear();
}

// Both pointers are cleared first, so that exactly one of them is set afterwards. Callers must
// have removed the old elements before.
void LaunchTab::buildStrategy(const StrategyInputs &inputs)
{
    m_marketing = nullptr;
    m_create = nullptr;
    if (inputs.strategy) {
        m_marketing = new MarketingView(*inputs.strategy, inputs.accent, m_store.environment().clipboard);
        add(m_marketing);
        return;
    }
    // The action captures the store and the id rather than the page, so it does not depend on this
    // object; the store has to outlive the button.
    TolvarStore *store = &m_store;
    const QUuid id = m_project.id;
    m_create = new AnalysisButton(QStringLiteral("Vermarktungsstrategie erstellen"), QStringLiteral("megaphone"),
                                  QStringLiteral("Strategie wird erstellt (inkl. Marktsignale)…"), inputs.running, true,
                                  true, inputs.accent, [store, id]() { store->analyzeMarketing(id); });
    m_create->button()->setObjectName(QStringLiteral("marketingCreate"));
    add(m_create);
    QLabel *note = CardFrames::label(
        QStringLiteral("Positionierung, Kanäle, Launch-Plan und fertiger Launch-Text — angereichert mit echten "
                       "HackerNews/ProductHunt-Signalen."),
        Style::font(Style::TextStyle::Caption), Style::foreground(Style::Emphasis::Secondary));
    note->setWordWrap(true);
    add(note);
}

} // namespace tolvar
