/*
 * Fills a card once, at construction, with a heading above a wrapping text, which the label alone
 * keeps for reading back.
 */
#include "Views/Cockpit/VisionPanel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Views/Cockpit/CardFrames.h"
#include "Views/Cockpit/CardTexts.h"

namespace tolvar {

using Style::TextStyle;

VisionPanel::VisionPanel(const std::optional<QString> &vision, QWidget *parent) : Panel(parent)
{
    addWidget(CardFrames::label(CardTexts::vision(), Style::font(TextStyle::Headline)));
    // Only a missing vision becomes the dash; a present but empty string stays empty.
    m_text = CardFrames::label(vision.value_or(CardTexts::dash()), Style::font(TextStyle::Body),
                               Style::foreground(Style::Emphasis::Secondary, palette()));
    m_text->setObjectName(QStringLiteral("visionText"));
    m_text->setWordWrap(true);
    addWidget(m_text);
    // Takes spare height, so both labels stay at the top.
    column()->addStretch(1);
}

QString VisionPanel::text() const
{
    return m_text->text();
}

} // namespace tolvar
