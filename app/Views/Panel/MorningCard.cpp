/*
 * Builds the two widgets that show comeback candidates: a painted card, and a flat row with an
 * action menu. Each takes its project by value and fills its labels once in the constructor, so a
 * project that changed needs a new widget. Only what can change in between is read again, such as
 * whether the cockpit window is available and, for the row's menu, the provider's name. Clicks
 * pass the project's id or path on to WindowOpeners, the store or its cockpit hooks.
 */
#include "Views/Panel/MorningCard.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

#include "Views/Kit/ClampedLabel.h"
#include "Views/Kit/Mascot.h"
#include "Views/Kit/OneLineLabel.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/Style.h"
#include "Views/Shell/WindowOpeners.h"

namespace tolvar {

namespace {

using Style::Emphasis;
using Style::TextStyle;
using WindowOpeners::Window;

constexpr qreal kCardRadius = 16;
// The strip left free above and below the painted card. The layout adds it to the inset and
// paintEvent() takes it off the card, so both must use the same value: the content starts at 12 +
// 2 = 14 pixels, which is 12 inside a card edge at 2.
constexpr int kCardOutside = 2;
constexpr int kCardInset = 12;

void openCockpit(const QUuid &id)
{
    WindowOpeners::open(Window::ReEntry, id);
}

// Enabled with no tooltip while the cockpit exists, otherwise disabled
// with the short note.
template<typename Item>
void followCockpit(Item *item)
{
    // A template, because QAction and the buttons share setEnabled() and setToolTip() by name
    // only, without a common base class that declares them.
    const bool available = WindowOpeners::isAvailable(Window::ReEntry);
    item->setEnabled(available);
    item->setToolTip(available ? QString() : PanelPieces::unavailableTip());
}

} // namespace

// -- MorningCard -------------------------------------------------------------

MorningCard::MorningCard(TolvarStore &store, PriorityProject project, QWidget *parent)
    : QWidget(parent), m_store(store), m_project(std::move(project)),
      m_cockpit(new QPushButton(QStringLiteral("Cockpit"), this))
{
    setObjectName(QStringLiteral("morningCard"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kCardInset, kCardInset + kCardOutside, kCardInset, kCardInset + kCardOutside);
    row->setSpacing(10);

    row->addWidget(new Mascot(MascotMood::Idea, 44, this), 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    const QColor secondary = Style::foreground(Emphasis::Secondary, palette());
    column->addWidget(PanelPieces::label(QStringLiteral("Ich hätt da eine Idee …"), TextStyle::Caption, this, secondary));

    auto *name = new OneLineLabel(this);
    name->setText(m_project.name);
    name->setFont(Style::font(TextStyle::Subheadline, QFont::DemiBold));
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(name);

    if (!m_project.comebackReason.isEmpty()) {
        auto *reason = new ClampedLabel(m_project.comebackReason, 2, this);
        reason->setFont(Style::font(TextStyle::Caption));
        Style::setTextColor(reason, secondary);
        column->addWidget(reason);
    }

    column->addSpacing(2);
    m_cockpit->setFont(Style::font(TextStyle::Footnote));
    m_cockpit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QUuid id = m_project.id;
    connect(m_cockpit, &QPushButton::clicked, this, [id]() { openCockpit(id); });
    column->addWidget(m_cockpit, 0, Qt::AlignLeft);

    row->addLayout(column, 1);
    // Sets the button's first state. Nothing here listens for the cockpit appearing later, so the
    // owner has to call this again then.
    refreshAvailability();
}

void MorningCard::refreshAvailability()
{
    followCockpit(m_cockpit);
}

void MorningCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixels put the one-pixel outline in the middle of a pixel row, which keeps it sharp
    // under antialiasing. In a widget 100 high the card runs from 2.5 to 97.5.
    const QRectF card = QRectF(rect()).adjusted(0.5, kCardOutside + 0.5, -0.5, -kCardOutside - 0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, kCardRadius, kCardRadius);
    const QColor orange = Style::color(Style::SystemColor::Orange, palette());
    painter.fillPath(shape, Style::withOpacity(orange, 0.08));
    painter.setPen(QPen(Style::withOpacity(orange, 0.22), 1));
    painter.drawPath(shape);
}

// -- RecommendationRow -------------------------------------------------------

RecommendationRow::RecommendationRow(TolvarStore &store, PriorityProject project, QWidget *parent)
    : QWidget(parent), m_store(store), m_project(std::move(project)), m_main(new PanelButton(true, this)),
      m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("recommendationRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(8);

    m_main->content()->setSpacing(1);
    auto *name = PanelPieces::label(QStringLiteral("💎 ") + m_project.name, TextStyle::Subheadline, m_main, QColor(),
                                    QFont::Medium);
    name->setWordWrap(true);
    m_main->content()->addWidget(name);
    if (!m_project.comebackReason.isEmpty()) {
        auto *reason = PanelPieces::label(m_project.comebackReason, TextStyle::Caption, m_main,
                                          Style::foreground(Emphasis::Secondary, palette()));
        reason->setWordWrap(true);
        m_main->content()->addWidget(reason);
    }
    m_main->setAccessibleName(m_project.name);
    const QUuid id = m_project.id;
    connect(m_main, &PanelButton::clicked, this, [id]() { openCockpit(id); });
    row->addWidget(m_main, 1, Qt::AlignTop);

    m_detail = m_menu->addAction(QStringLiteral("🚀 Detail-Seite öffnen"), this, [id]() { openCockpit(id); });
    m_menu->addSeparator();
    const QString path = m_project.path;
    // The cockpit hooks are looked up when the item is chosen, not now, so the pointer has to be
    // set by then.
    m_menu->addAction(QStringLiteral("✏\uFE0F Im Editor öffnen"), this,
                      [this, path]() { m_store.environment().cockpit->openEditor(path); });
    // The text stays empty here because it depends on the store; refreshMenu() fills it in, as it
    // does for the retire item.
    m_agent = m_menu->addAction(QString(), this, [this]() { startAgent(); });
    m_menu->addAction(QStringLiteral("📁 Im Dateimanager zeigen"), this,
                      [this, path]() { m_store.environment().cockpit->openFolder(path); });
    m_menu->addSeparator();
    m_retire = m_menu->addAction(QString(), this, [this, id]() { m_store.toggleRetired(id); });
    connect(m_menu, &QMenu::aboutToShow, this, &RecommendationRow::refreshMenu);
    row->addWidget(PanelPieces::actionMenuButton(m_menu, this), 0, Qt::AlignTop);

    // Has to come after the actions are made, since it writes to m_detail, m_agent and m_retire.
    refreshMenu();
    followCockpit(m_main);
}

void RecommendationRow::refreshMenu()
{
    m_agent->setText(QStringLiteral("⚡ Mit ") + m_store.providerDisplayName() + QStringLiteral(" starten"));
    // The retired flag is the row's own copy, so after toggleRetired() the label changes only once
    // the row is rebuilt with the new project.
    m_retire->setText(m_project.retired ? QStringLiteral("↩\uFE0E Reaktivieren") : QStringLiteral("💤 Einstellen"));
    followCockpit(m_detail);
    followCockpit(m_main);
}

std::optional<RecommendationRow::AgentStart>
RecommendationRow::agentStartFor(const QList<TolvarStore::FolderCache> &folders, const TolvarConfig &config,
                                 const PriorityProject &project)
{
    QString action;
    for (const TolvarStore::FolderCache &folder : folders) {
        // The first entry with the project's id decides: the loop ends there even if that entry
        // has no data or no report.
        if (folder.id != project.id)
            continue;
        if (folder.data && folder.data->report) {
            const ReEntryReport &report = *folder.data->report;
            // A next step that is there wins, even an empty one.
            if (report.reEntryAction)
                action = *report.reEntryAction;
            else if (report.aiSuggestion)
                action = *report.aiSuggestion;
        }
        break;
    }
    // A project without an entry, without a report or without either text ends here. So does one
    // with a reEntryAction of "" beside an aiSuggestion of "Tests", as the suggestion is then not
    // tried.
    if (action.isEmpty())
        return std::nullopt;
    return AgentStart{action, TolvarStore::agentToolFor(config.aiProvider)};
}

void RecommendationRow::startAgent()
{
    CockpitHooks &cockpit = *m_store.environment().cockpit;
    // Folders and config are read at the moment of the click, so the agent gets the step and the
    // tool that hold now.
    const std::optional<AgentStart> start = agentStartFor(m_store.cachedFolders(), m_store.config(), m_project);
    if (start)
        cockpit.startAgent(m_project.path, start->action, start->tool);
    else
        cockpit.openEditor(m_project.path);
}

} // namespace tolvar
