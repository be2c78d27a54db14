#pragma once

// The two stand-ins of a card that only the deep analysis fills: the
// banner while an analysis runs (with the agent's latest line) and the
// hint that starts one.

#include <QUuid>
#include <functional>
#include <optional>

#include "Views/Cockpit/CardFrames.h"
#include "Views/Kit/DeferredRefresh.h"
#include "Views/Kit/DesignKit.h"

class QLabel;
class QPushButton;

namespace tolvar {

class ActivitySpinner;
class ClampedLabel;
class TolvarStore;

// A spinner, "Tiefenanalyse läuft…" and the progress line of the project
// in the store's acpProgress (also an empty one), else the fixed line, cut
// to two lines. Follows the store's progress as it changes.
class DeepAnalyzingBanner : public Panel
{
    Q_OBJECT
public:
    DeepAnalyzingBanner(TolvarStore &store, std::optional<QUuid> projectId, QWidget *parent = nullptr);

    QString line() const;
    ClampedLabel *lineLabel() const { return m_line; }
    ActivitySpinner *spinner() const { return m_spinner; }

    static QString lineFor(const TolvarStore &store, const std::optional<QUuid> &projectId);

private:
    void refresh();

    TolvarStore &m_store;
    std::optional<QUuid> m_projectId;
    ActivitySpinner *m_spinner;
    ClampedLabel *m_line;
    DeferredRefresh m_refresh;
};

// "Noch keine Tiefenanalyse", what it brings, and the button that runs
// `onStart`.
class DeepHint : public QWidget
{
    Q_OBJECT
public:
    explicit DeepHint(std::function<void()> onStart, QWidget *parent = nullptr);

    QPushButton *button() const { return m_button; }

private:
    QPushButton *m_button;
};

} // namespace tolvar
