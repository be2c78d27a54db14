#pragma once

#include <functional>

#include "Models/AnalysisRecords.h"
#include "Views/Cockpit/CardFrames.h"
#include "Views/Cockpit/CardRules.h"

class QLabel;
class QPushButton;

namespace tolvar {

class ActivitySpinner;
class ClampedLabel;
class OneLineLabel;
class SymbolLabel;

// The setup check's verdict: the traffic-light mark, "Start-Check", the
// summary (two lines), the first blocker and the suggested fix (one line
// each, only when not empty) and the rerun button, a spinner and disabled
// while a check runs.
class SetupCheckCard : public TintedFrame
{
    Q_OBJECT
public:
    SetupCheckCard(SetupCheck check, bool isRunning, std::function<void()> onRerun, QWidget *parent = nullptr);

    const SetupCheck &check() const { return m_check; }
    const CardRules::SetupLight &light() const { return m_light; }
    bool isRunning() const { return m_running; }
    QPushButton *rerunButton() const { return m_rerun; }
    ActivitySpinner *spinner() const { return m_spinner; }
    ClampedLabel *summaryLabel() const { return m_summary; }
    OneLineLabel *blockerLabel() const { return m_blocker; }
    OneLineLabel *fixLabel() const { return m_fix; }

private:
    SetupCheck m_check;
    CardRules::SetupLight m_light;
    bool m_running;
    ClampedLabel *m_summary;
    OneLineLabel *m_blocker = nullptr;
    OneLineLabel *m_fix = nullptr;
    QPushButton *m_rerun;
    ActivitySpinner *m_spinner = nullptr;
};

} // namespace tolvar
