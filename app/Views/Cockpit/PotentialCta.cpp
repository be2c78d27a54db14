/*
 * Lays out a card that explains a task and starts it through a callback, then reuses it for the
 * potential assessment. The constructor builds the child widgets once for the given running flag
 * and wires the button's click to the callback, while paintEvent draws just the tinted background
 * behind them. The flag has no setter, so showing the other state takes a new card. PotentialCTA
 * adds nothing but its texts and object names.
 */
#include "Views/Cockpit/PotentialCta.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Views/Cockpit/CardFrames.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::Emphasis;
using Style::SystemColor;
using Style::TextStyle;

CallToActionCard::CallToActionCard(const Texts &texts, bool isRunning, std::function<void()> onRun, QWidget *parent)
    : QWidget(parent), m_texts(texts), m_running(isRunning), m_button(new QPushButton)
{
    // Looked up once for the symbol and the button; paintEvent looks its purple up again on each
    // repaint, with the palette of that moment.
    const QColor purple = Style::color(SystemColor::Purple);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolLabel(texts.symbol, 15, purple, header));
    row->addWidget(CardFrames::label(texts.header, Style::font(TextStyle::Headline), QColor(), header));
    row->addStretch(1);
    column->addWidget(header);

    auto *description = CardFrames::label(texts.description, Style::font(TextStyle::Subheadline),
                                          Style::foreground(Emphasis::Secondary), this);
    description->setWordWrap(true);
    column->addWidget(description);

    auto *buttonRow = new QWidget(this);
    auto *buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    // The button was created without a parent in the initialiser list; from here on the row owns
    // and deletes it.
    m_button->setParent(buttonRow);
    m_button->setFont(Style::font(TextStyle::Body));
    m_button->setMinimumHeight(30);
    CardFrames::tintButton(m_button, purple, true);
    if (isRunning) {
        buttons->addWidget(new ActivitySpinner(14, buttonRow));
        m_button->setText(texts.running);
        m_button->setEnabled(false);
    } else {
        m_button->setText(texts.idle);
        m_button->setIcon(CardFrames::symbolIcon(QStringLiteral("sparkles"), Qt::white, 14));
    }
    buttons->addWidget(m_button);
    buttons->addStretch(1);
    column->addWidget(buttonRow);

    column->addWidget(CardFrames::label(texts.footnote, Style::font(TextStyle::Caption2),
                                        Style::foreground(Emphasis::Tertiary), this));
    // The callback lives in the connection, which ends with the card. The running test still holds
    // if a caller enables the button through button(), and the second test is needed because
    // calling an empty std::function throws.
    connect(m_button, &QPushButton::clicked, this, [this, onRun = std::move(onRun)]() {
        if (!m_running && onRun)
            onRun();
    });
}

void CallToActionCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor purple = Style::color(SystemColor::Purple, palette());
    QPainterPath path;
    // The one-pixel border is centred on the path, so a left edge at 0.5 covers 0 to 1. Without
    // the inset half of the line would be clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    painter.fillPath(path, Style::withOpacity(purple, 0.06));
    painter.setPen(QPen(Style::withOpacity(purple, 0.22), 1));
    painter.drawPath(path);
}

// The texts are filled by position, so their order must follow the fields of Texts.
PotentialCTA::PotentialCTA(bool isRunning, std::function<void()> onRun, QWidget *parent)
    : CallToActionCard({QStringLiteral("star.leadinghalf.filled"), QStringLiteral("Potenzial analysieren"),
                        QStringLiteral("Strobian bewertet die Idee selbst, das gelöste Problem und das Business — drei "
                                       "Radare, je sechs Dimensionen, ehrlich aus den echten Projektdaten."),
                        QStringLiteral("Analysieren lassen"), QStringLiteral("Strobian bewertet…"),
                        QStringLiteral("Ein gezielter AI-Call, nur auf Klick.")},
                       isRunning, std::move(onRun), parent)
{
    setObjectName(QStringLiteral("potentialCta"));
    button()->setObjectName(QStringLiteral("analyzePotential"));
}

} // namespace tolvar
