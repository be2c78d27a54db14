#pragma once

#include <QWidget>
#include <functional>

#include "Services/Store/ResonanceEngine.h"

namespace tolvar {

class TolvarStore;

// One resonance cluster in the list: its kind (or the verdict's label) and
// similarity, the member projects with gem score, note, staleness, the
// cockpit and retire buttons, and the verdict or the button asking for
// one. The chevron opens the cluster's detail through `onSelect`. A large
// cluster lists its first members and a row "… und N weitere" that opens
// the detail. The card updates in place: refresh() redraws it from the
// store only when what it shows has changed.
class ClusterCard : public QWidget
{
    Q_OBJECT
public:
    // Member rows a card shows before its "… und N weitere" row.
    static constexpr int kShownMembers = 8;

    ClusterCard(TolvarStore &store, ResonanceEngine::ResonanceCluster cluster, std::function<void()> onSelect,
                QWidget *parent = nullptr);

    const ResonanceEngine::ResonanceCluster &cluster() const { return m_cluster; }
    QString symbol() const { return m_symbol; }
    QString title() const { return m_title; }
    // Takes the cluster as the store holds it now and redraws what changed.
    void refresh(const ResonanceEngine::ResonanceCluster &cluster);

private:
    QString contentKey() const;
    void build();
    void retire(const QUuid &id);

    TolvarStore &m_store;
    ResonanceEngine::ResonanceCluster m_cluster;
    std::function<void()> m_onSelect;
    QString m_symbol;
    QString m_title;
    QString m_key;
    QWidget *m_panel = nullptr;
};

} // namespace tolvar
