#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <functional>

#include "Services/Store/ComebackRanking.h"
#include "Views/Kit/DeferredRefresh.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tolvar {

class TolvarStore;

// The strip between the project list's toolbar and its table: how far the
// listed projects have come through the analysis pipeline (discovered,
// scored, analysed in depth), the two batch buttons that push the waiting
// projects one stage on, and the list's two retire filters. It keeps no
// state: the counts come from the rows it is given (the list's rows after
// its folder and search filters, before the retire filters, so switching
// those changes no number) and from the store; the two filters belong to
// the list and reach the bar as bindings.
class FunnelBar : public QWidget
{
    Q_OBJECT
public:
    // A value owned elsewhere: read at each refresh, written by a control.
    struct Binding {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    // The counts of the given rows. Retired rows count only in `retired`.
    struct Counts {
        int discovered = 0; // rows not retired
        int triaged = 0;    // of those, scored or deeper
        int deep = 0;       // of those, analysed in depth
        int suggestRetire = 0;
        int retired = 0;
        bool operator==(const Counts &) const = default;
    };
    static Counts count(const QList<PriorityProject> &projects);

    // The gem score the deep batch starts from.
    static constexpr qint64 kDeepThreshold = 60;

    FunnelBar(TolvarStore &store, Binding hideRetired, Binding onlyRetireSuggested, QWidget *parent = nullptr);

    void setProjects(QList<PriorityProject> projects);
    const Counts &counts() const { return m_counts; }
    // Re-reads the rows, the bindings and the store; done once per loop
    // turn on its own, or at once through here.
    void refresh();

private:
    QWidget *stage(const QString &label, const QColor &color, QLabel *&count);

    TolvarStore &m_store;
    Binding m_hideRetired;
    Binding m_onlyRetireSuggested;
    QList<PriorityProject> m_projects;
    Counts m_counts;

    QLabel *m_discovered;
    QLabel *m_triaged;
    QLabel *m_deep;
    QPushButton *m_triage;
    QPushButton *m_deepBatch;
    QAbstractButton *m_candidates;
    QCheckBox *m_hideRetiredBox;
    DeferredRefresh m_queue{this, [this]() { refresh(); }};
};

} // namespace tolvar
