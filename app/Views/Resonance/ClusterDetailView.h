#pragma once

#include <QWidget>
#include <functional>

#include "Services/Store/TolvarStore.h"

namespace tolvar {

class TolvarStore;

// The detail of one cluster: the verdict, one card per member (gem score,
// name, merge-target and retired badges, tier, staleness, vision or note,
// weakest dimension, cockpit, editor, folder and retire buttons), the merge
// plan and the cluster's actions: ask for a plan, retire all but the merge
// target after a confirmation, ignore the cluster. `onBack` leaves it.
class ClusterDetailView : public QWidget
{
    Q_OBJECT
public:
    ClusterDetailView(TolvarStore &store, ResonanceEngine::ResonanceCluster cluster, std::function<void()> onBack,
                      QWidget *parent = nullptr);

    const ResonanceEngine::ResonanceCluster &cluster() const { return m_cluster; }
    // Members neither the merge target nor retired.
    int bulkCount() const;

private:
    QWidget *memberCard(const TolvarStore::FolderCache &member, bool isTarget, QWidget *parent);
    void confirmRetireRest();

    TolvarStore &m_store;
    ResonanceEngine::ResonanceCluster m_cluster;
    std::function<void()> m_onBack;
};

} // namespace tolvar
