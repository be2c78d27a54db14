#pragma once

#include <QColor>
#include <QList>
#include <QWidget>
#include <utility>
#include <memory>

#include "Models/AnalysisRecords.h"

class QLabel;
class QPushButton;

namespace tolvar {

class Clipboard;

// The positioning card: caption, tagline and positioning in white over a
// rounded gradient of the accent, as wide as its texts need.
class PositioningCard : public QWidget
{
    Q_OBJECT
public:
    PositioningCard(const QString &tagline, const QString &positioning, const QColor &accent, QWidget *parent = nullptr);

    QLabel *caption() const { return m_caption; }
    QLabel *tagline() const { return m_tagline; }
    QLabel *positioning() const { return m_positioning; }
    QColor accent() const { return m_accent; }
    // The gradient's two colours on `palette`: the accent, deepened until
    // the faintest white of the card (the caption at 0.8) reads on it, then
    // that colour at 0.6 over the window, or as much more opaque as that
    // white needs to read there too.
    std::pair<QColor, QColor> gradient(const QPalette &palette) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_accent;
    QLabel *m_caption;
    QLabel *m_tagline;
    QLabel *m_positioning;
};

// The marketing strategy of a project: positioning, the channels in the
// agent's order of priority, the numbered launch plan, the launch text with
// its copy button and, when gathered, the market signals. Every text of the
// strategy is shown literally. The view keeps no state; copying goes
// through the store's clipboard.
class MarketingView : public QWidget
{
    Q_OBJECT
public:
    struct ChannelCell {
        QLabel *name;
        QLabel *warum;
        QLabel *step;
        QWidget *cell;
    };
    struct PlanRow {
        QLabel *number;
        QLabel *text;
    };

    MarketingView(const MarketingStrategy &strategy, const QColor &accent, std::shared_ptr<Clipboard> clipboard,
                  QWidget *parent = nullptr);

    const MarketingStrategy &strategy() const { return m_strategy; }
    PositioningCard *positioningCard() const { return m_positioning; }
    const QList<ChannelCell> &channels() const { return m_channels; }
    const QList<PlanRow> &plan() const { return m_plan; }
    QLabel *copyLabel() const { return m_copy; }
    QPushButton *copyButton() const { return m_copyButton; }
    // Null without market signals.
    QLabel *signalsLabel() const { return m_signals; }
    // The section headers' titles, in order.
    QStringList sections() const;

private:
    MarketingStrategy m_strategy;
    std::shared_ptr<Clipboard> m_clipboard;
    PositioningCard *m_positioning;
    QList<ChannelCell> m_channels;
    QList<PlanRow> m_plan;
    QLabel *m_copy;
    QPushButton *m_copyButton;
    QLabel *m_signals = nullptr;
};

} // namespace tolvar
