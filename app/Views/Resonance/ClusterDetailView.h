#pragma once

#include <QWidget>
#include <functional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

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
    // Takes the view out of sight and reach at once and deletes it over the
    // next loop turns, a few batches of member cards at a time, so leaving
    // a large cluster never stalls a frame. The view must be out of any
    // layout; it stays its parent's child until it is gone.
    void dispose();

private:
    QString contentKey() const;
    QString contentKey(const QList<TolvarStore::FolderCache> &members) const;
    void build();
    // Adds the next batch of member cards below those shown, in place.
    void showMoreMembers();
    QPushButton *moreButton(qsizetype memberCount, QWidget *parent);
    QWidget *memberPage(const QList<TolvarStore::FolderCache> &members, qsizetype from,
                        const std::optional<TolvarStore::FolderCache> &target, QWidget *parent);
    QWidget *memberCard(const TolvarStore::FolderCache &member, bool isTarget, QWidget *parent);
    void confirmRetireRest();
    void disposeStep();

    TolvarStore &m_store;
    ResonanceEngine::ResonanceCluster m_cluster;
    std::function<void()> m_onBack;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_inner = nullptr;
    QWidget *m_content = nullptr;
    QString m_key;
    // The member cards' column and its "… weitere" button, in m_content.
    QVBoxLayout *m_cards = nullptr;
    QPushButton *m_more = nullptr;
    int m_memberLimit = kMemberBatch;
    // A plan was being asked for at the last drawing: the drawing after the
    // answer brings the plan into view.
    bool m_planAsked = false;
};

} // namespace tolvar
