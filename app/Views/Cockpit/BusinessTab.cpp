/*
 * Fills the page once, from the project as it is at construction: a finished potential assessment
 * gives the radar, otherwise a button that asks the store for one, and the demand panel follows in
 * both cases. Later changes in the store don't alter what was built here.
 */
#include "Views/Cockpit/BusinessTab.h"

#include "Views/Cockpit/CockpitModel.h"
#include "Views/Cockpit/DemandPanel.h"
#include "Views/Cockpit/RadarPanel.h"
#include "Views/Cockpit/TechnikTab.h"
#include "Views/Kit/DesignKit.h"

namespace tolvar {

BusinessTab::BusinessTab(TolvarStore &store, const TolvarStore::FolderCache &project, QWidget *parent)
    : CockpitPage(parent)
{
    setObjectName(QStringLiteral("businessTab"));
    // Missing data or a missing report becomes an empty report, so the code below needs no further
    // null checks.
    const ReEntryReport report = project.data && project.data->report ? *project.data->report : ReEntryReport{};
    const QColor accent = CockpitModel::accent(project.data);
    // The callbacks run after the constructor, so they capture this pointer and a copy of the id,
    // not `project`. The store must outlive the page.
    TolvarStore *s = &store;
    const QUuid id = project.id;
    if (report.potential) {
        add(new RadarPanel(report.potential->business, accent, QStringLiteral("Business — lässt sich damit Geld verdienen"),
                           QStringLiteral("briefcase"), PotentialAssessment::businessKeys, std::nullopt));
    } else {
        auto *radar = new AnalysisButton(QStringLiteral("Business-Radar analysieren"), QStringLiteral("sparkles"),
                                         QStringLiteral("Analysiere Potenzial…"),
                                         store.analyzingPotentialIds().contains(id), false, false, accent,
                                         [s, id]() { s->analyzePotential(id); });
        radar->button()->setObjectName(QStringLiteral("businessRadar"));
        add(radar);
    }
    add(new SectionHeader(QStringLiteral("Lohnt sich das?"), QStringLiteral("Markt-Blick")));
    add(new DemandPanel(report.demand, store.validatingDemandIds().contains(id), [s, id]() { s->validateDemand(id); }));
}

} // namespace tolvar
