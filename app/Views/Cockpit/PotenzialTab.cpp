/*
 * Fills the tab once from the project's cached report: two radar panels if an assessment exists,
 * otherwise the card that requests one. The two never appear together, because the radar branch
 * returns early.
 */
#include "Views/Cockpit/PotenzialTab.h"

#include "Views/Cockpit/CockpitModel.h"
#include "Views/Cockpit/PotentialCta.h"
#include "Views/Cockpit/RadarPanel.h"

namespace tolvar {

PotenzialTab::PotenzialTab(TolvarStore &store, const TolvarStore::FolderCache &project, QWidget *parent)
    : CockpitPage(parent)
{
    setObjectName(QStringLiteral("potenzialTab"));
    const ReEntryReport report = project.data && project.data->report ? *project.data->report : ReEntryReport{};
    const QColor accent = CockpitModel::accent(project.data);
    if (report.potential) {
        // Shown whenever the assessment exists, also with an empty list.
        add(new RadarPanel(report.potential->idee, accent, QStringLiteral("Die Idee — wie stark ist der Einfall"),
                           QStringLiteral("lightbulb"), PotentialAssessment::ideeKeys, std::nullopt));
        add(new RadarPanel(report.potential->problem, accent, QStringLiteral("Das Problem — lohnt es, es zu lösen"),
                           QStringLiteral("exclamationmark.bubble"), PotentialAssessment::problemKeys, std::nullopt));
        return;
    }
    // The click comes long after this constructor, so the lambda keeps a store pointer and a copy
    // of the id, not the project reference. The store must outlive the tab.
    TolvarStore *s = &store;
    const QUuid id = project.id;
    add(new PotentialCTA(store.analyzingPotentialIds().contains(id), [s, id]() { s->analyzePotential(id); }));
}

} // namespace tolvar
