#pragma once

// The cards of where a project stood when it was left: its git facts, the
// next step back in and the last commit states.

#include <QList>
#include <optional>

#include "Models/ReEntryReport.h"
#include "Models/TolvarData.h"
#include "Views/Cockpit/CardRules.h"
#include "Views/Kit/DesignKit.h"

class QLabel;

namespace tolvar {

// "Git-Status" and one row per git fact (symbol, label in a 110-point
// column, the value on one line, elided in the middle), or "Keine
// Git-Daten" without a summary. When git refused the repository
// (`gitError`, its first error line), no fact was read: the error stands in
// place of the rows, whole and wrapped.
class GitStatusPanel : public Panel
{
    Q_OBJECT
public:
    explicit GitStatusPanel(const std::optional<TolvarData::GitSummary> &git,
                            const std::optional<QString> &gitError = std::nullopt, QWidget *parent = nullptr);

    bool isEmpty() const { return m_rows.isEmpty(); }
    const QList<CardRules::GitRow> &rows() const { return m_rows; }
    const std::optional<QString> &gitError() const { return m_gitError; }

private:
    QWidget *row(const CardRules::GitRow &row);

    QList<CardRules::GitRow> m_rows;
    std::optional<QString> m_gitError;
};

// "Nächster Schritt": the action (or "—"), its reason when it has one, and
// the effort and the ease word as metrics.
class NextStepPanel : public Panel
{
    Q_OBJECT
public:
    explicit NextStepPanel(const ReEntryReport &report, QWidget *parent = nullptr);

    QString action() const { return m_action; }
    std::optional<QString> why() const { return m_why; }
    QString effort() const { return m_effort; }
    QString ease() const { return m_ease; }

private:
    QString m_action;
    std::optional<QString> m_why;
    QString m_effort;
    QString m_ease;
};

// "Letzter Stand": one dot and two lines per commit state, the dot orange
// for work in progress.
class TimelinePanel : public Panel
{
    Q_OBJECT
public:
    explicit TimelinePanel(QList<CommitState> states, QWidget *parent = nullptr);

    const QList<CommitState> &states() const { return m_states; }

private:
    QList<CommitState> m_states;
};

} // namespace tolvar
