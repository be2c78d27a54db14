/*
 * Marks an id as running for one kind of work. Apart from the deep case, each kind adds the id to
 * its own collection and then emits that collection's signal, in this order so that a directly
 * connected slot already finds the id there.
 */
#include "Services/Store/TolvarStore.h"

namespace tolvar {

void TolvarStore::markRunningForViews(RunningMark set, const QUuid &id)
{
    switch (set) {
    case RunningMark::Deep:
        // The deep mark leaves both the insert and the notice to insertDeepAnalyzing.
        insertDeepAnalyzing(id);
        return;
    case RunningMark::Full:
        m_fullAnalysisIds.insert(id);
        Q_EMIT fullAnalysisIdsChanged();
        return;
    case RunningMark::SetupCheck:
        m_setupCheckIds.insert(id);
        Q_EMIT setupCheckIdsChanged();
        return;
    case RunningMark::Potential:
        m_analyzingPotentialIds.insert(id);
        Q_EMIT analyzingPotentialIdsChanged();
        return;
    case RunningMark::Implementation:
        m_implementingIds.insert(id);
        Q_EMIT implementingIdsChanged();
        return;
    case RunningMark::Marketing:
        m_marketingIds.insert(id);
        Q_EMIT marketingIdsChanged();
        return;
    case RunningMark::Demand:
        m_validatingDemandIds.insert(id);
        Q_EMIT validatingDemandIdsChanged();
        return;
    }
}

} // namespace tolvar
