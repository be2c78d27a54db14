#pragma once

#include <QList>
#include <QWidget>
#include <functional>

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CockpitModel.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tolvar {

class ActivitySpinner;
class DecisionBlock;
class HeroSection;

// The frame every tab layout shares: one column, leading, 22 points between
// its elements, inset 22 points and 62 at the bottom.
class CockpitPage : public QWidget
{
    Q_OBJECT
public:
    explicit CockpitPage(QWidget *parent = nullptr);

    // Adds an element at the bottom; `grid` pairs are the two columns of
    // one row.
    void add(QWidget *element);
    void addPair(QWidget *left, QWidget *right, QWidget *row = nullptr);
    // A pair's row, on the page but not yet in its column: cards built in
    // it keep the fonts and style they are measured with when `addPair`
    // sets the row at the bottom.
    QWidget *pairRow();
    // Takes away the single elements from `index` on (a page that updates
    // part of itself in place).
    void removeFrom(qsizetype index);
    // Takes one single element out of the page without deleting it, so
    // another page can adopt it.
    void take(QWidget *element);
    // The elements in order, a pair's two cards one after the other.
    const QList<QWidget *> &elements() const { return m_elements; }

private:
    QVBoxLayout *m_column;
    QList<QWidget *> m_elements;
};

// What the overview is built from; a new page is built only when this
// changes, so a reload that changed nothing keeps the page as it is.
struct OverviewInputs {
    std::optional<TolvarData> data;
    QString path;
    QString agentName;
    QString agentTool;
    bool setupRunning = false;
    bool analyzing = false;
    bool operator==(const OverviewInputs &) const = default;

    static OverviewInputs of(const TolvarStore &store, const TolvarStore::FolderCache &project);
};

// The overview tab: hero, decision block, setup check card (only with a
// check), the "Worum geht's" header, vision beside health, then the maturity
// radar or the deep section in its place.
class OverviewTab : public CockpitPage
{
    Q_OBJECT
public:
    OverviewTab(TolvarStore &store, const TolvarStore::FolderCache &project, QWidget *parent = nullptr);

    HeroSection *hero() const { return m_hero; }
    DecisionBlock *decision() const { return m_decision; }

private:
    HeroSection *m_hero = nullptr;
    DecisionBlock *m_decision = nullptr;
};

// The content while the project has no report: the sparkles, "Analysiere…"
// over a spinner while a deep or full analysis runs, else "Noch nicht
// analysiert", the explanation and the button that starts the first
// analysis.
class NoReportState : public QWidget
{
    Q_OBJECT
public:
    NoReportState(TolvarStore &store, QUuid projectId, QWidget *parent = nullptr);

    void setAnalyzing(bool analyzing);
    bool isAnalyzing() const { return m_analyzing; }
    QString title() const;
    QString text() const;
    QPushButton *button() const { return m_button; }
    ActivitySpinner *spinner() const { return m_spinner; }

private:
    TolvarStore &m_store;
    QUuid m_id;
    bool m_analyzing = false;
    QLabel *m_title;
    QLabel *m_text;
    QPushButton *m_button;
    ActivitySpinner *m_spinner;
};

} // namespace tolvar
