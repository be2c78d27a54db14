/*
 * Provides the banner shown during a deep analysis and the hint that offers to start one. The
 * banner takes its text from the store through lineFor(), first in the constructor and then
 * whenever acpProgressChanged leads through m_refresh to refresh(). The hint knows no store: its
 * button runs the callback it was given, and it swaps nothing itself.
 */
#include "Views/Cockpit/DeepAnalysisViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CardTexts.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/ClampedLabel.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::Emphasis;
using Style::TextStyle;

namespace {
// A regular spinner is 20 points; the banner's is drawn at 0.7 of it.
constexpr int kSpinnerDiameter = 14;
} // namespace

DeepAnalyzingBanner::DeepAnalyzingBanner(TolvarStore &store, std::optional<QUuid> projectId, QWidget *parent)
    : Panel(parent), m_store(store), m_projectId(std::move(projectId)), m_refresh(this, [this]() { refresh(); })
{
    setObjectName(QStringLiteral("deepBanner"));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_spinner = new ActivitySpinner(kSpinnerDiameter);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = CardFrames::label(CardTexts::deepRunning(), Style::font(TextStyle::Headline));
    title->setObjectName(QStringLiteral("deepBannerTitle"));
    texts->addWidget(title);
    m_line = new ClampedLabel(lineFor(m_store, m_projectId), 2);
    m_line->setObjectName(QStringLiteral("deepBannerLine"));
    m_line->setFont(Style::font(TextStyle::Caption));
    Style::setTextColor(m_line, Style::foreground(Emphasis::Secondary, palette()));
    texts->addWidget(m_line);
    row->addLayout(texts, 1);
    addLayout(row);
    // Connected last, because the refresh this requests reads m_line, which has to exist by then.
    connect(&m_store, &TolvarStore::acpProgressChanged, this, [this]() { m_refresh.request(); });
}

QString DeepAnalyzingBanner::lineFor(const TolvarStore &store, const std::optional<QUuid> &projectId)
{
    if (projectId) {
        // Looked up by iterator rather than by value, so an entry holding an empty text is told
        // apart from a missing one: the first gives a blank line, the second the default text.
        const auto entry = store.acpProgress().constFind(*projectId);
        if (entry != store.acpProgress().constEnd())
            return *entry;
    }
    return CardTexts::deepRunningDefault();
}

QString DeepAnalyzingBanner::line() const
{
    return m_line->text();
}

void DeepAnalyzingBanner::refresh()
{
    const QString text = lineFor(m_store, m_projectId);
    // The signal is not filtered by project here, so this project's line may be unchanged; an
    // equal text is not set again.
    if (text != m_line->text())
        m_line->setText(text);
}

DeepHint::DeepHint(std::function<void()> onStart, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("deepHint"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 30, 0, 30);
    column->setSpacing(10);
    auto *symbol = new SymbolLabel(QStringLiteral("sparkles"), 28, Style::foreground(Emphasis::Secondary, palette()));
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto *title = CardFrames::label(CardTexts::noDeep(), Style::font(TextStyle::Headline));
    title->setObjectName(QStringLiteral("deepHintTitle"));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto *text = CardFrames::label(CardTexts::noDeepText(), Style::font(TextStyle::Subheadline),
                                   Style::foreground(Emphasis::Secondary, palette()));
    text->setObjectName(QStringLiteral("deepHintText"));
    // This label is added without a layout alignment, unlike its neighbours, so it gets the full
    // column width to wrap in; its own alignment centres the lines.
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    m_button = new QPushButton(CardTexts::deepStart(), this);
    m_button->setObjectName(QStringLiteral("deepStart"));
    m_button->setFont(Style::font(TextStyle::Body));
    m_button->setMinimumHeight(32);
    // A click leaves the focus where it was, so the banner can take the
    // hint's place at once.
    m_button->setFocusPolicy(Qt::TabFocus);
    CardFrames::tintButton(m_button, palette().color(QPalette::Highlight), true);
    // The lambda owns the callback from here on; an empty one makes the click do nothing.
    connect(m_button, &QPushButton::clicked, this, [onStart = std::move(onStart)]() {
        if (onStart)
            onStart();
    });
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

} // namespace tolvar
