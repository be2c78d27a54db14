#pragma once

#include <QUuid>

#include "Models/ReEntryReport.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CardFrames.h"
#include "Views/Cockpit/CardRules.h"

class QLabel;
class QPushButton;

namespace tolvar {

class SymbolLabel;

// The decision under the hero: the recommendation as headline and
// assessment on a card in its tint, "Wieder aufnehmen" (the agent on the
// report's next action, else the editor) and "Einstellen" after a
// confirmation, or "Reaktivieren" at once for a retired project. The card
// writes nothing itself: the store retires, the cockpit hooks launch.
class DecisionBlock : public TintedFrame
{
    Q_OBJECT
public:
    DecisionBlock(ReEntryReport report, TolvarStore::FolderCache project, ReEntryRecommendation rec, TolvarStore &store,
                  QWidget *parent = nullptr);

    bool isRetired() const;
    const CardRules::DecisionLook &look() const { return m_look; }
    QPushButton *resumeButton() const { return m_resume; }
    QPushButton *retireButton() const { return m_retire; }
    // The retire question is open: the card must not be replaced until it
    // is answered.
    bool isAsking() const { return m_asking; }

    void resume();

Q_SIGNALS:
    // The retire question was answered or closed.
    void questionClosed();

private:
    void retireClicked();

    ReEntryReport m_report;
    TolvarStore::FolderCache m_project;
    TolvarStore &m_store;
    CardRules::DecisionLook m_look;
    QPushButton *m_resume;
    QPushButton *m_retire;
    bool m_asking = false;
};

} // namespace tolvar
