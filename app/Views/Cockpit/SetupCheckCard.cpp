/*
 * Builds a card for one setup check entirely in its constructor: mark, text column and rerun
 * button, left to right. The check's status picks the light, and the light's tint colours both the
 * frame and the card's title. The check and the running state have no setters, so showing another
 * state takes a new card. A click on the button is handed to the callback given at construction.
 */
#include "Views/Cockpit/SetupCheckCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Views/Cockpit/CardTexts.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/ClampedLabel.h"
#include "Views/Kit/OneLineLabel.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::Emphasis;
using Style::SystemColor;
using Style::TextStyle;

namespace {

// The plain text format is set before the text, so markup inside a check's message is shown
// literally. The label has no parent yet; the layout it is added to provides one.
OneLineLabel *oneLine(const QString &text, const QColor &color, const QString &name)
{
    auto *label = new OneLineLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(Style::font(TextStyle::Caption2));
    Style::setTextColor(label, color);
    return label;
}

} // namespace

// The light is worked out from m_check, not from the parameter, which has already been moved from.
// This relies on m_check being declared before m_light.
SetupCheckCard::SetupCheckCard(SetupCheck check, bool isRunning, std::function<void()> onRerun, QWidget *parent)
    : TintedFrame(14, 0.07, 0.25, parent), m_check(std::move(check)), m_light(CardRules::setupLight(m_check.status)),
      m_running(isRunning)
{
    setObjectName(QStringLiteral("setupCheckCard"));
    const QColor tint = CardRules::tintColor(m_light.tint, QColor(), palette());
    setTint(tint);
    setAccessibleName(CardTexts::setupCheckName(m_check.summary));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    auto *mark = CardFrames::label(m_light.mark, Style::font(TextStyle::Title2));
    mark->setObjectName(QStringLiteral("setupMark"));
    row->addWidget(mark, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(CardFrames::label(CardTexts::setupCheck(), Style::font(TextStyle::Caption, QFont::DemiBold), tint));
    m_summary = new ClampedLabel(m_check.summary, 2);
    m_summary->setObjectName(QStringLiteral("setupSummary"));
    m_summary->setFont(Style::font(TextStyle::Caption));
    texts->addWidget(m_summary);
    // A missing blocker and an empty one are treated alike: no line is added and blockerLabel()
    // stays null, so callers must test it. The fix below follows the same rule.
    if (m_check.firstBlocker && !m_check.firstBlocker->isEmpty()) {
        m_blocker = oneLine(CardTexts::blocker(*m_check.firstBlocker), Style::foreground(Emphasis::Secondary, palette()),
                            QStringLiteral("setupBlocker"));
        texts->addWidget(m_blocker);
    }
    if (m_check.fixSuggestion && !m_check.fixSuggestion->isEmpty()) {
        m_fix = oneLine(CardTexts::fix(*m_check.fixSuggestion), Style::color(SystemColor::Orange, palette()),
                        QStringLiteral("setupFix"));
        texts->addWidget(m_fix);
    }
    // The text column joins the card's own layout here, which makes the card the parent of its
    // labels. The stretch of 1 gives it the spare width, while mark and button keep theirs.
    row->addLayout(texts, 1);

    m_rerun = new QPushButton(this);
    m_rerun->setObjectName(QStringLiteral("setupRerun"));
    m_rerun->setFlat(true);
    m_rerun->setFixedSize(24, 24);
    // A click leaves the focus where it was, so the card can show the
    // running check at once.
    m_rerun->setFocusPolicy(Qt::TabFocus);
    m_rerun->setToolTip(CardTexts::setupRerun());
    m_rerun->setAccessibleName(CardTexts::setupRerun());
    m_rerun->setEnabled(!m_running);
    // The spinner sits in a layout inside the button, in place of the icon, and exists just in
    // this state; otherwise spinner() returns null.
    if (m_running) {
        auto *inner = new QHBoxLayout(m_rerun);
        inner->setContentsMargins(0, 0, 0, 0);
        m_spinner = new ActivitySpinner(12, m_rerun);
        inner->addWidget(m_spinner, 0, Qt::AlignCenter);
    } else {
        m_rerun->setIcon(CardFrames::symbolIcon(QStringLiteral("arrow.clockwise"),
                                                Style::foreground(Emphasis::Secondary, palette()), 11));
    }
    // The callback is moved into the connection, which lives no longer than the card. It is tested
    // first because calling an empty std::function throws.
    connect(m_rerun, &QPushButton::clicked, this, [onRerun = std::move(onRerun)]() {
        if (onRerun)
            onRerun();
    });
    row->addWidget(m_rerun, 0, Qt::AlignVCenter);
}

} // namespace tolvar
