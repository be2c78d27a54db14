/*
 * Shows the re-entry recommendation for one project with two buttons and turns their clicks into
 * calls on the store or the cockpit hooks. The constructor derives texts, symbol and tints from
 * the recommendation and the project's retired state, and the class has no method to update them
 * later. Resuming acts at once, while retiring goes through an asynchronous question whose
 * callback may run after the card is gone. m_asking spans that time, and questionClosed() marks
 * its end for the owner.
 */
#include "Views/Cockpit/DecisionBlock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Views/Cockpit/CardTexts.h"
#include "Views/Cockpit/CockpitHeader.h"
#include "Views/Cockpit/CockpitTexts.h"
#include "Views/Kit/Confirmations.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::Emphasis;
using Style::TextStyle;

namespace {

QPushButton *bigButton(const QString &text, const QString &symbol, const QColor &tint, bool prominent, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("symbol", symbol);
    button->setFont(Style::font(TextStyle::Body));
    button->setMinimumHeight(32);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A click does not take the focus (the keyboard still reaches it), so
    // the card can be replaced when the record changes.
    button->setFocusPolicy(Qt::TabFocus);
    // The tint comes before the icon because tintButton() returns the ink colour in which the
    // symbol is then drawn.
    const QColor ink = CardFrames::tintButton(button, tint, prominent);
    button->setIcon(CardFrames::symbolIcon(symbol, ink, 14));
    return button;
}

} // namespace

// m_look is initialised with isRetired(), which reads m_project, so m_project must stay declared
// before m_look in the class.
DecisionBlock::DecisionBlock(ReEntryReport report, TolvarStore::FolderCache project, ReEntryRecommendation rec,
                             TolvarStore &store, QWidget *parent)
    : TintedFrame(20, 0.08, 0.25, parent), m_report(std::move(report)), m_project(std::move(project)), m_store(store),
      m_look(CardRules::decisionLook(rec, isRetired()))
{
    setObjectName(QStringLiteral("decisionBlock"));
    // The card has no accent of its own: "accent" buttons take the
    // palette's highlight.
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor tint = CardRules::tintColor(m_look.tint, accent, palette());
    setTint(tint);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *headline = new QHBoxLayout;
    headline->setSpacing(6);
    headline->addWidget(new SymbolLabel(m_look.symbol, 15, tint));
    auto *title = CardFrames::label(m_look.headline, Style::font(TextStyle::Headline));
    title->setObjectName(QStringLiteral("decisionHeadline"));
    headline->addWidget(title);
    headline->addStretch(1);
    column->addLayout(headline);

    auto *assessment = CardFrames::label(m_look.assessment, Style::font(TextStyle::Subheadline),
                                         Style::foreground(Emphasis::Secondary, palette()));
    assessment->setObjectName(QStringLiteral("decisionAssessment"));
    assessment->setWordWrap(true);
    column->addWidget(assessment);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_resume = bigButton(CardTexts::resume(), QStringLiteral("play.fill"),
                         CardRules::tintColor(m_look.resumeTint, accent, palette()), true, this);
    m_resume->setObjectName(QStringLiteral("decisionResume"));
    connect(m_resume, &QPushButton::clicked, this, &DecisionBlock::resume);
    // The same test decides in retireClicked(), so the caption matches what a click does.
    const bool retired = isRetired();
    m_retire = bigButton(retired ? CockpitTexts::reactivate() : CockpitTexts::retire(),
                         retired ? QStringLiteral("arrow.uturn.backward") : QStringLiteral("archivebox"),
                         CardRules::tintColor(m_look.retireTint, accent, palette()), false, this);
    m_retire->setObjectName(QStringLiteral("decisionRetire"));
    connect(m_retire, &QPushButton::clicked, this, &DecisionBlock::retireClicked);
    buttons->addWidget(m_resume, 1);
    buttons->addWidget(m_retire, 1);
    column->addLayout(buttons);
}

bool DecisionBlock::isRetired() const
{
    // Missing data and an unset flag both count as not retired.
    return m_project.data && m_project.data->retired.value_or(false);
}

void DecisionBlock::resume()
{
    CockpitHooks *hooks = m_store.environment().cockpit.get();
    if (!hooks)
        return;
    // Any action of at least one character goes to the agent as written.
    if (m_report.reEntryAction && !m_report.reEntryAction->isEmpty())
        hooks->startAgent(m_project.path, *m_report.reEntryAction, m_store.agentTool());
    else
        hooks->openEditor(m_project.path);
}

void DecisionBlock::retireClicked()
{
    if (isRetired()) {
        m_store.toggleRetired(m_project.id);
        return;
    }
    // A second click while the question is open is dropped; two confirmed questions would toggle
    // the state twice.
    if (m_asking)
        return;
    const Confirmations::Question question = CockpitHeader::retireQuestion(m_project.displayName);
    // Set before asking, so that an answer arriving during the call is not overwritten by a late
    // true.
    m_asking = true;
    // The answer goes to the project asked about, held by value: the store
    // may have reloaded the record by then.
    QPointer<DecisionBlock> self(this);
    // Copied so the callback needs no live card; the store itself must outlive the question.
    TolvarStore *store = &m_store;
    const QUuid id = m_project.id;
    Confirmations::ask(this, question, [self, store, id](Confirmations::Answer answer) {
        // Button 0 confirms; other answers leave the project as it is.
        if (answer.button == 0)
            store->toggleRetired(id);
        // Tested after the toggle, not before it, since the toggle may lead to the card being
        // deleted.
        if (self) {
            // Cleared before the signal, so a listener that checks isAsking() already sees the
            // question as closed.
            self->m_asking = false;
            Q_EMIT self->questionClosed();
        }
    });
}

} // namespace tolvar
