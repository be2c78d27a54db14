#pragma once

#include <QHash>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "Services/Store/TolvarStore.h"
#include "Views/Kit/DeferredRefresh.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tolvar {

class ActivitySpinner;
class ClusterCard;
class ClusterDetailView;
class Pill;
class TolvarStore;

// The resonance window's content: the header (title, progress while the
// store computes, the cluster count, recompute) over either a cluster's
// detail, a placeholder, or the intro and one card per cluster. Its only
// state is the id of the cluster whose detail is open; a change of the
// store's focus to a cluster opens that one. Redrawn once per loop turn
// from the store, in place: the list keeps its cards (each redraws only
// what changed) and its scroll position, the open detail stays the same
// view (so its confirmation stays open); nothing is redrawn while the user
// is typing in the part that would change.
class ResonanzView : public QWidget
{
    Q_OBJECT
public:
    enum class State { Detail, NoScored, NoClusters, List };

    ResonanzView(TolvarStore &store, std::optional<int> initialClusterIndex, QWidget *parent = nullptr);

    std::optional<QUuid> selectedId() const { return m_selectedId; }
    void select(const QUuid &id);
    // Leaves the detail: no selection, and no focus in the store.
    void back();
    State state() const { return m_state; }
    QWidget *body() const { return m_body; }

    void refresh();

private:
    QWidget *showList(const QList<TolvarStore::ResonanceCluster> &clusters);
    QWidget *showPlaceholder(const QString &symbol, const QString &title, const QString &description);
    void dropDetail();

    TolvarStore &m_store;
    std::optional<QUuid> m_selectedId;
    State m_state = State::List;

    ActivitySpinner *m_spinner = nullptr;
    QLabel *m_progress = nullptr;
    Pill *m_pill = nullptr;
    QToolButton *m_recompute = nullptr;
    QVBoxLayout *m_bodyColumn = nullptr;
    QWidget *m_body = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_cardColumn = nullptr;
    QHash<QUuid, ClusterCard *> m_cards;
    ClusterDetailView *m_detail = nullptr;
    QWidget *m_placeholder = nullptr;
    QString m_placeholderKey;
    DeferredRefresh m_queue{this, [this]() { refresh(); }};
};

} // namespace tolvar
