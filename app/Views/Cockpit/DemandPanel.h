#pragma once

#include <QPushButton>
#include <functional>
#include <optional>

#include "Models/AnalysisRecords.h"
#include "Views/Kit/Style.h"

namespace tolvar {

class CallToActionCard;

// Whether the project is worth it, as the demand check answered: the
// verdict card with score, audience, the council's voices, the riskiest
// assumption and the cheapest test; without an answer the call to action
// that starts the check.
class DemandPanel : public QWidget
{
    Q_OBJECT
public:
    struct VerdictStyle {
        Style::SystemColor tint;
        QString icon;
        QString label;
    };

    DemandPanel(std::optional<DemandVerdict> verdict, bool isRunning, std::function<void()> onRun,
                QWidget *parent = nullptr);

    static VerdictStyle style(const QString &verdict);
    static QString voiceIcon(const QString &role);

    // The call to action (without a verdict) or the rerun button.
    QPushButton *button() const { return m_button; }
    CallToActionCard *cta() const { return m_cta; }
    QString scoreText() const { return m_score; }
    const std::optional<DemandVerdict> &verdict() const { return m_verdict; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<DemandVerdict> m_verdict;
    QPushButton *m_button = nullptr;
    CallToActionCard *m_cta = nullptr;
    QString m_score;
};

} // namespace tolvar
