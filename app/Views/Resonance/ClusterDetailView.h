#pragma once

#include <QWidget>
#include <functional>

class QScrollArea;

#include "Services/Store/TolvarStore.h"

namespace tolvar {

class TolvarStore;

// The detail of one cluster: the verdict, one card per member (gem score,
// name, merge-target and retired badges, tier, staleness, vision or note,
// weakest dimension, cockpit, editor, folder and retire buttons), the merge
// plan and the cluster's actions: ask for a plan, retire all but the merge
// target after a confirmation, ignore the cluster. `onBack` leaves it.
// A large cluster shows its first member cards and a button "… und N
// weitere" that adds the next ones. The view updates in place: refresh()
// redraws its content from the store only when what it shows has changed,
// keeping the scroll position, and an open confirmation stays open.
class ClusterDetailView : public QWidget
{
    Q_OBJECT
public:
    // Member cards made at first, and added by each press of "… weitere".
    static constexpr int kMemberBatch = 12;

    ClusterDetailView(TolvarStore &store, ResonanceEngine::ResonanceCluster cluster, std::function<void()> onBack,
                      QWidget *parent = nullptr);

    const ResonanceEngine::ResonanceCluster &cluster() const { return m_cluster; }
    // Members neither the merge target nor retired.
    int bulkCount() const;
    // Takes the cluster as the store holds it now and redraws what changed.
    void refresh(const ResonanceEngine::ResonanceCluster &cluster);

private:
    QString contentKey() const;
    void build();
    QWidget *memberCard(const TolvarStore::FolderCache &member, bool isTarget, QWidget *parent);
    void confirmRetireRest();

    TolvarStore &m_store;
    ResonanceEngine::ResonanceCluster m_cluster;
    std::function<void()> m_onBack;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_inner = nullptr;
    QWidget *m_content = nullptr;
    QString m_key;
    int m_memberLimit = kMemberBatch;
    // A plan was being asked for at the last drawing: the drawing after the
    // answer brings the plan into view.
    bool m_planAsked = false;
};

} // namespace tolvar
