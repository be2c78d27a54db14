/*
 * Builds the demand card in one of two shapes, chosen once in the constructor by whether a verdict
 * is present: a call to action that starts the check, or the full result with a rerun button. The
 * verdict's word goes through style() twice, once for the header and once in paintEvent(), so text
 * and frame share one tint. The running state and the callback arrive as constructor arguments and
 * have no setters, so a change of either needs a new panel.
 */
#include "Views/Cockpit/DemandPanel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Views/Cockpit/CardFrames.h"
#include "Views/Cockpit/PotentialCta.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::Emphasis;
using Style::SystemColor;
using Style::TextStyle;

namespace {

// The row is created without a parent; the layout the caller adds it to adopts it. Its own
// children hang on the row, so they go with it.
QWidget *infoRow(const QString &symbol, const QColor &tint, const QString &title, const QString &text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new SymbolLabel(symbol, 13, tint, row), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(CardFrames::label(title, Style::font(TextStyle::Caption), Style::foreground(Emphasis::Secondary), row));
    auto *body = CardFrames::label(text, Style::font(TextStyle::Callout), QColor(), row);
    body->setWordWrap(true);
    texts->addWidget(body);
    // The stretch of 1 hands the text column the width left beside the symbol, and the body wraps
    // within it.
    layout->addLayout(texts, 1);
    return row;
}

} // namespace

// Maps the verdict's word to its look, ignoring case: "Pursue" and "PURSUE" both give green.
// Whatever is neither "pursue" nor "kill", an empty or unknown word included, falls through to the
// orange "Parken" look, so a tint and a label come back for each input.
DemandPanel::VerdictStyle DemandPanel::style(const QString &verdict)
{
    const QString word = verdict.toLower();
    if (word == QLatin1String("pursue"))
        return {SystemColor::Green, QStringLiteral("arrow.up.forward.circle.fill"), QStringLiteral("Dranbleiben — lohnt sich")};
    if (word == QLatin1String("kill"))
        return {SystemColor::Red, QStringLiteral("xmark.circle.fill"), QStringLiteral("Einstellen — lohnt kaum")};
    return {SystemColor::Orange, QStringLiteral("pause.circle.fill"), QStringLiteral("Parken — erst validieren")};
}

// Searches for parts of the role's name, as roles are free text, and the first match wins.
// "Lead-Dev" matches the second test, "Skeptiker" the third, and a role naming both a CEO and a
// lead gets the CEO's icon because that test runs first. Roles without a match share the last
// icon.
QString DemandPanel::voiceIcon(const QString &role)
{
    const QString lower = role.toLower();
    if (lower.contains(QLatin1String("ceo")))
        return QStringLiteral("\U0001F454");
    if (lower.contains(QLatin1String("dev")) || lower.contains(QLatin1String("lead")))
        return QStringLiteral("\U0001F6E0");
    if (lower.contains(QLatin1String("skeptik")) || lower.contains(QLatin1String("skeptic")))
        return QStringLiteral("\U0001F928");
    return QStringLiteral("\u2728");
}

DemandPanel::DemandPanel(std::optional<DemandVerdict> verdict, bool isRunning, std::function<void()> onRun,
                         QWidget *parent)
    : QWidget(parent), m_verdict(std::move(verdict))
{
    setObjectName(QStringLiteral("demandPanel"));
    auto *outer = new QVBoxLayout(this);
    // This branch has to return early, since the code below reads the verdict. The score text
    // stays empty here.
    if (!m_verdict) {
        outer->setContentsMargins(0, 0, 0, 0);
        m_cta = new CallToActionCard(
            {QStringLiteral("eurosign.circle"), QStringLiteral("Lohnt sich das?"),
             QStringLiteral("Strobian holt CEO, Lead-Dev, Skeptiker und sein Bauchgefühl an einen Tisch — wer's nutzt, "
                            "die riskanteste Annahme und den billigsten Test, um sie zu prüfen."),
             QStringLiteral("Einschätzen lassen"), QStringLiteral("Strobian überlegt…"),
             QStringLiteral("Einschätzung, keine Marktdaten.")},
            isRunning, std::move(onRun), this);
        // The card's own button is published as m_button, so button() answers in both shapes. The
        // object names differ: "validateDemand" here, "demandRerun" on the result card.
        m_button = m_cta->button();
        m_button->setObjectName(QStringLiteral("validateDemand"));
        m_cta->setObjectName(QStringLiteral("demandCta"));
        outer->addWidget(m_cta);
        return;
    }
    // Read from the member: the constructor's parameter was moved from in the initialiser list.
    const DemandVerdict &v = *m_verdict;
    const VerdictStyle look = style(v.verdict);
    const QColor tint = Style::color(look.tint);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->addWidget(new SymbolLabel(look.icon, 15, tint, this));
    header->addWidget(CardFrames::label(look.label, Style::font(TextStyle::Headline), tint, this));
    header->addStretch(1);
    // The score is shown as it comes, without clamping: 72 becomes "72/100". The string is kept
    // because scoreText() returns it.
    m_score = QString::number(v.demandScore) + QStringLiteral("/100");
    header->addWidget(CardFrames::label(m_score, Style::font(TextStyle::Title3, QFont::Bold), tint, this));
    outer->addLayout(header);

    auto *audience = new QHBoxLayout;
    audience->setSpacing(6);
    audience->addWidget(new SymbolLabel(QStringLiteral("person.2"), 11, Style::foreground(Emphasis::Secondary), this));
    auto *who = CardFrames::label(v.audience, Style::font(TextStyle::Subheadline), QColor(), this);
    who->setWordWrap(true);
    audience->addWidget(who, 1);
    outer->addLayout(audience);

    // A missing list and an empty one are treated alike: the council's section is left out.
    if (v.voices && !v.voices->isEmpty()) {
        auto *council = new QVBoxLayout;
        council->setSpacing(10);
        for (const DemandVoice &voice : *v.voices) {
            auto *row = new QHBoxLayout;
            row->setSpacing(10);
            auto *emoji = CardFrames::label(voiceIcon(voice.role), Style::font(TextStyle::Title3), QColor(), this);
            // Emoji differ in width; the fixed column keeps the roles and takes of all voices on
            // one left edge.
            emoji->setFixedWidth(26);
            emoji->setAlignment(Qt::AlignCenter);
            row->addWidget(emoji, 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(1);
            texts->addWidget(CardFrames::label(voice.role, Style::font(TextStyle::Caption, QFont::DemiBold),
                                               Style::foreground(Emphasis::Secondary), this));
            auto *take = CardFrames::label(voice.take, Style::font(TextStyle::Callout), QColor(), this);
            take->setWordWrap(true);
            texts->addWidget(take);
            row->addLayout(texts, 1);
            council->addLayout(row);
        }
        outer->addLayout(council);
    }

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // The colour is written with its alpha (#AARRGGBB). The plain name() would drop the alpha and
    // draw the line at full strength.
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(Style::foreground(Emphasis::Quaternary).name(QColor::HexArgb)));
    outer->addWidget(divider);
    outer->addWidget(infoRow(QStringLiteral("exclamationmark.triangle.fill"), Style::color(SystemColor::Orange),
                             QStringLiteral("Riskanteste Annahme"), v.riskiestAssumption));
    outer->addWidget(infoRow(QStringLiteral("checkmark.seal.fill"), Style::color(SystemColor::Green),
                             QStringLiteral("Billigster Test"), v.cheapestProofStep));

    auto *footer = new QHBoxLayout;
    footer->addWidget(CardFrames::label(QStringLiteral("Einschätzung, keine Marktdaten."), Style::font(TextStyle::Caption2),
                                        Style::foreground(Emphasis::Tertiary), this));
    footer->addStretch(1);
    if (isRunning)
        footer->addWidget(new ActivitySpinner(12, this));
    // The button is created even while a check runs, so button() is not null then; it is merely
    // disabled and hidden, and the spinner takes its place.
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("demandRerun"));
    m_button->setFlat(true);
    m_button->setFont(Style::font(TextStyle::Caption));
    Style::setTextColor(m_button, Style::foreground(Emphasis::Secondary));
    if (isRunning) {
        m_button->setEnabled(false);
        m_button->hide();
    } else {
        m_button->setText(QStringLiteral("Neu einschätzen"));
        m_button->setIcon(CardFrames::symbolIcon(QStringLiteral("arrow.clockwise"), Style::foreground(Emphasis::Secondary), 11));
    }
    footer->addWidget(m_button);
    outer->addLayout(footer);
    // The handler owns the callback from here on, so onRun must not be used after this line. An
    // empty callback is skipped, as calling an empty std::function throws.
    connect(m_button, &QPushButton::clicked, this, [isRunning, onRun = std::move(onRun)]() {
        if (!isRunning && onRun)
            onRun();
    });
}

// Paints the tinted frame behind the child widgets, on the result card only; with the call to
// action the panel draws nothing itself.
void DemandPanel::paintEvent(QPaintEvent *)
{
    if (!m_verdict)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tint is looked up again with the current palette at each paint, so the frame follows a
    // palette change.
    const QColor tint = Style::color(style(m_verdict->verdict).tint, palette());
    QPainterPath path;
    // The outline is 1 wide and centred on its path. The inset of 0.5 keeps its outer half inside
    // the widget, where it would otherwise be clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    painter.fillPath(path, Style::withOpacity(tint, 0.07));
    painter.setPen(QPen(Style::withOpacity(tint, 0.3), 1));
    painter.drawPath(path);
}

} // namespace tolvar
