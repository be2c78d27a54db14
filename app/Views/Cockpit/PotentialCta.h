#pragma once

#include <QPushButton>
#include <functional>

namespace tolvar {

// A card that explains one agent check and starts it: a purple header, the
// explanation, the start button (disabled with a spinner while the check
// runs) and a footnote, on a faint purple rounded rectangle.
class CallToActionCard : public QWidget
{
    Q_OBJECT
public:
    struct Texts {
        QString symbol;
        QString header;
        QString description;
        QString idle;
        QString running;
        QString footnote;
    };

    CallToActionCard(const Texts &texts, bool isRunning, std::function<void()> onRun, QWidget *parent = nullptr);

    QPushButton *button() const { return m_button; }
    bool isRunning() const { return m_running; }
    const Texts &texts() const { return m_texts; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Texts m_texts;
    bool m_running;
    QPushButton *m_button;
};

// The potential assessment's call to action on the Potenzial tab.
class PotentialCTA : public CallToActionCard
{
    Q_OBJECT
public:
    PotentialCTA(bool isRunning, std::function<void()> onRun, QWidget *parent = nullptr);
};

} // namespace tolvar
