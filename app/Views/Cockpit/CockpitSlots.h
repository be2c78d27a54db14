#pragma once

#include <QWidget>

// The places of the overview's report cards that the cockpit's card views
// fill: each is an empty, hidden widget named after its card, so the
// overview's order and conditions hold already and a card takes its slot
// without the layout changing.
namespace tolvar {

class CardSlot : public QWidget
{
    Q_OBJECT
public:
    explicit CardSlot(QWidget *parent = nullptr) : QWidget(parent)
    {
        setVisible(false);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
};

class DecisionBlock : public CardSlot
{
    Q_OBJECT
public:
    explicit DecisionBlock(QWidget *parent = nullptr) : CardSlot(parent) {}
};

class SetupCheckCard : public CardSlot
{
    Q_OBJECT
public:
    explicit SetupCheckCard(QWidget *parent = nullptr) : CardSlot(parent) {}
};

class VisionPanel : public CardSlot
{
    Q_OBJECT
public:
    explicit VisionPanel(QWidget *parent = nullptr) : CardSlot(parent) {}
};

class HealthPanel : public CardSlot
{
    Q_OBJECT
public:
    explicit HealthPanel(QWidget *parent = nullptr) : CardSlot(parent) {}
};

class RadarPanel : public CardSlot
{
    Q_OBJECT
public:
    explicit RadarPanel(QWidget *parent = nullptr) : CardSlot(parent) {}
};

class DeepAnalyzingBanner : public CardSlot
{
    Q_OBJECT
public:
    explicit DeepAnalyzingBanner(QWidget *parent = nullptr) : CardSlot(parent) {}
};

class DeepHint : public CardSlot
{
    Q_OBJECT
public:
    explicit DeepHint(QWidget *parent = nullptr) : CardSlot(parent) {}
};

} // namespace tolvar
