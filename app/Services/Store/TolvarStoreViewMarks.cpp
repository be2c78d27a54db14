#include "Services/Store/TolvarStore.h"

namespace tolvar {

void TolvarStore::markRunningForViews(RunningMark set, const QUuid &id)
{
    switch (set) {
    case RunningMark::Deep:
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
    }
}

} // namespace tolvar
