/*
 * Builds three cards about a project's last state from data handed to their constructors. Each one
 * starts with a heading, adds its content below and keeps the values it shows for its accessors.
 * Optional input is settled while building: a part is replaced by a fallback text or left out.
 * Nothing is updated later, so new data needs a new panel.
 */
#include "Views/Cockpit/StatusPanels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Views/Cockpit/CardFrames.h"
#include "Views/Cockpit/CardTexts.h"
#include "Views/Kit/RoundedFill.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::Emphasis;
using Style::SystemColor;
using Style::TextStyle;

namespace {

// A label that stays on one line and shortens its text in the middle.
class MiddleElidedLabel : public QLabel
{
public:
    // The full text is kept apart because text() is overwritten with the shortened form. The
    // ignored horizontal policy keeps a long value, such as a commit message, from forcing the
    // panel wider.
    explicit MiddleElidedLabel(const QString &text, QWidget *parent = nullptr) : QLabel(parent), m_full(text)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // Shortening starts from the full text each time, so a label that grows again gets its middle
    // back.
    QString shown() const { return fontMetrics().elidedText(m_full, Qt::ElideMiddle, width()); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        const QString s = shown();
        // Setting a text asks for a new layout, so it is done just when the shortened form has
        // changed.
        if (s != text())
            setText(s);
    }

private:
    QString m_full;
};

// The palette is passed in because a free function has no widget to ask. The closing stretch keeps
// symbol and title together at the leading edge.
QHBoxLayout *titleRow(const QString &symbol, const QString &title, const QPalette &palette)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(new SymbolLabel(symbol, 13, Style::foreground(Emphasis::Secondary, palette)));
    row->addWidget(CardFrames::label(title, Style::font(TextStyle::Headline)));
    row->addStretch(1);
    return row;
}

} // namespace

// There are three outcomes, tested in order: an error, no summary, or rows. An error wins even
// when a summary is also given. In the first two cases m_rows stays empty, so isEmpty() is true
// although the panel shows a text.
GitStatusPanel::GitStatusPanel(const std::optional<TolvarData::GitSummary> &git,
                               const std::optional<QString> &gitError, QWidget *parent)
    : Panel(parent), m_gitError(gitError)
{
    addLayout(titleRow(QStringLiteral("chart.bar.doc.horizontal"), CardTexts::gitStatus(), palette()));
    // This tests for presence, not content: an error that is present but empty still takes this
    // branch.
    if (gitError) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        auto *symbol = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 13,
                                       Style::foreground(Emphasis::Secondary, palette()));
        symbol->setFixedWidth(16);
        // Aligned to the top, so the symbol stays beside the caption when the error wraps over
        // several lines.
        line->addWidget(symbol, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *caption = CardFrames::label(CardTexts::gitRefused(), Style::font(TextStyle::Caption),
                                          Style::foreground(Emphasis::Secondary, palette()));
        caption->setWordWrap(true);
        texts->addWidget(caption);
        auto *error = CardFrames::label(*gitError, Style::font(TextStyle::Callout));
        error->setObjectName(QStringLiteral("gitError"));
        error->setWordWrap(true);
        // Lets the reader select the error with the mouse and copy it.
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(error);
        line->addLayout(texts, 1);
        addLayout(line);
        return;
    }
    if (!git) {
        addWidget(CardFrames::label(CardTexts::noGitData(), Style::font(TextStyle::Subheadline),
                                    Style::foreground(Emphasis::Secondary, palette())));
        return;
    }
    // The rows are stored before they are shown, so rows() returns what the panel displays, in the
    // same order.
    m_rows = CardRules::gitRows(*git);
    for (const CardRules::GitRow &r : m_rows)
        addWidget(row(r));
}

// The returned widget has no parent; the caller must add it to the panel, which then owns it.
QWidget *GitStatusPanel::row(const CardRules::GitRow &r)
{
    auto *line = new QWidget;
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *symbol = new SymbolLabel(r.symbol, 13, Style::foreground(Emphasis::Secondary, palette()));
    symbol->setFixedWidth(16);
    layout->addWidget(symbol);
    auto *label = CardFrames::label(r.label, Style::font(TextStyle::Caption), Style::foreground(Emphasis::Secondary, palette()));
    // The labels line up; a larger font widens their column to its longest label.
    label->setFixedWidth(std::max(110, label->fontMetrics().horizontalAdvance(CardTexts::lastCommit()) + 2));
    layout->addWidget(label);
    auto *value = new MiddleElidedLabel(r.value);
    value->setFont(Style::font(TextStyle::Callout));
    // The value takes all the remaining width, and that width decides how much of it is shortened.
    layout->addWidget(value, 1);
    return line;
}

// The fallbacks replace absent values alone; an action or effort that is present but empty is kept
// as it is.
NextStepPanel::NextStepPanel(const ReEntryReport &report, QWidget *parent)
    : Panel(parent), m_action(report.reEntryAction.value_or(CardTexts::dash())),
      m_effort(report.reEntryEffort.value_or(CardTexts::unknownEffort())), m_ease(CardRules::easeWord(report.resumptionEase))
{
    addLayout(titleRow(QStringLiteral("flag.checkered"), CardTexts::nextStep(), palette()));
    auto *action = CardFrames::label(m_action, Style::font(TextStyle::Title3, QFont::DemiBold));
    action->setWordWrap(true);
    addWidget(action);
    // An empty reason counts as none, so why() holds a value exactly when the panel shows the
    // line.
    if (report.reEntryWhy && !report.reEntryWhy->isEmpty()) {
        m_why = *report.reEntryWhy;
        auto *why = CardFrames::label(*m_why, Style::font(TextStyle::Subheadline), Style::foreground(Emphasis::Secondary, palette()));
        why->setWordWrap(true);
        addWidget(why);
    }
    auto *metrics = new QHBoxLayout;
    metrics->setContentsMargins(0, 2, 0, 0);
    metrics->setSpacing(18);
    metrics->addWidget(new Metric(CardTexts::effort(), m_effort));
    metrics->addWidget(new Metric(CardTexts::reEntry(), m_ease));
    // Takes up the spare width, so the two metrics stay side by side at the leading edge instead
    // of spreading out.
    metrics->addStretch(1);
    addLayout(metrics);
}

// The loop reads m_states because the parameter has been moved from. Entries appear in the order
// given, without sorting; an empty list leaves just the heading and its note.
TimelinePanel::TimelinePanel(QList<CommitState> states, QWidget *parent) : Panel(parent), m_states(std::move(states))
{
    addWidget(CardFrames::label(CardTexts::lastState(), Style::font(TextStyle::Headline)));
    addWidget(CardFrames::label(CardTexts::lastStateNote(), Style::font(TextStyle::Caption),
                                Style::foreground(Emphasis::Secondary, palette())));
    // The entries get a layout of their own, so their spacing of 10 is independent of the panel's
    // spacing between heading and note.
    auto *entries = new QVBoxLayout;
    entries->setSpacing(10);
    for (const CommitState &state : m_states) {
        auto *entry = new QHBoxLayout;
        entry->setSpacing(10);
        auto *dot = new RoundedFill(4);
        dot->setFixedSize(8, 8);
        dot->setFill(state.isWip ? Style::color(SystemColor::Orange, palette()) : Style::foreground(Emphasis::Secondary, palette()));
        auto *dotBox = new QVBoxLayout;
        // The top margin lowers the dot towards the middle of the message's first line, and the
        // stretch below holds it there when the text wraps.
        dotBox->setContentsMargins(0, 5, 0, 0);
        dotBox->addWidget(dot);
        dotBox->addStretch(1);
        entry->addLayout(dotBox);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *message = CardFrames::label(state.message, Style::font(TextStyle::Subheadline));
        message->setWordWrap(true);
        auto *meta = CardFrames::label(state.meta, Style::font(TextStyle::Caption), Style::foreground(Emphasis::Tertiary, palette()));
        meta->setWordWrap(true);
        texts->addWidget(message);
        texts->addWidget(meta);
        entry->addLayout(texts, 1);
        entries->addLayout(entry);
    }
    addLayout(entries);
}

} // namespace tolvar
