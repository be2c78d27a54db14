/*
 * Lays out a project's overview page and the placeholder that offers a first analysis. CockpitPage
 * keeps a column that ends in a stretch and, beside it, a flat list of its elements. OverviewTab
 * fills such a page once, in its constructor; OverviewInputs records what it was built from, so
 * that a caller can compare and rebuild. NoReportState is changed in place through setAnalyzing.
 * Both hand the store to button callbacks by pointer or reference, so the store must outlive these
 * widgets.
 */
#include "Views/Cockpit/CockpitOverview.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Services/Store/CockpitHooks.h"
#include "Views/Cockpit/CardTexts.h"
#include "Views/Cockpit/DecisionBlock.h"
#include "Views/Cockpit/DeepAnalysisViews.h"
#include "Views/Cockpit/HealthPanel.h"
#include "Views/Cockpit/RadarPanel.h"
#include "Views/Cockpit/SetupCheckCard.h"
#include "Views/Cockpit/VisionPanel.h"
#include "Views/Cockpit/CockpitTexts.h"
#include "Views/Cockpit/HeroSection.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

namespace {

using Style::TextStyle;

constexpr int kPageInset = 22;
// Made up of a 40 point margin and the 22 points of spacing that fall before the stretch.
constexpr int kPageBottom = 62;
constexpr int kPageSpacing = 22;
constexpr int kGridRowSpacing = 14;

// The deep analysis the cockpit starts by hand always runs, also over a
// fresh stored one; a second press while it runs starts nothing.
void startDeep(TolvarStore &store, const QUuid &id)
{
    if (store.deepAnalyzingIds().contains(id))
        return;
    store.deepAnalyze(id, true);
}

} // namespace

// -- CockpitPage ------------------------------------------------------------------

CockpitPage::CockpitPage(QWidget *parent) : QWidget(parent), m_column(new QVBoxLayout(this))
{
    // The elements stand at the top over a closing stretch. (An aligned
    // column would be laid out at its size hint, the height its wrapped
    // texts need at their widest, and squeeze them at the page's width.)
    // The stretch takes a spacing before it, so the foot's inset is that
    // much smaller.
    m_column->setContentsMargins(kPageInset, kPageInset, kPageInset, kPageBottom - kPageSpacing);
    m_column->setSpacing(kPageSpacing);
    // This stretch must stay the column's last item: the inserts below count on finding it at
    // count() - 1.
    m_column->addStretch(1);
}

void CockpitPage::add(QWidget *element)
{
    // The page becomes the owner, so a card created without a parent is deleted along with it.
    element->setParent(this);
    // With two elements and the stretch, count() is 3, so the new one goes in at index 2 and
    // pushes the stretch to 3.
    m_column->insertWidget(m_column->count() - 1, element);
    m_elements.append(element);
}

void CockpitPage::removeFrom(qsizetype index)
{
    // The index counts entries of m_elements and must not be negative; one at or past the end
    // removes nothing. A pair's cards lie in their row's grid rather than in m_column, so only
    // single elements may stand from the index on.
    while (m_elements.size() > index) {
        QWidget *element = m_elements.takeLast();
        m_column->removeWidget(element);
        // deleteLater frees the element only once control is back in the event loop, so it is
        // hidden now to keep it from showing at its old place until then.
        element->hide();
        element->deleteLater();
    }
}

void CockpitPage::take(QWidget *element)
{
    // An element that is not listed is left alone. A taken one remains a child of this page, and
    // would be deleted with it, until another page's add() gives it a new parent.
    if (m_elements.removeOne(element))
        m_column->removeWidget(element);
}

QWidget *CockpitPage::pairRow()
{
    auto *grid = new QWidget(this);
    grid->setObjectName(QStringLiteral("twoColumns"));
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setVerticalSpacing(kGridRowSpacing);
    // Equal stretch shares the width evenly as far as the cards' own minimum widths allow.
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    layout->setColumnMinimumWidth(0, 10);
    layout->setColumnMinimumWidth(1, 10);
    return grid;
}

void CockpitPage::addPair(QWidget *left, QWidget *right, QWidget *row)
{
    QWidget *grid = row ? row : pairRow();
    // The cast is unchecked, so a row passed in must come from pairRow(), which gives it a grid
    // layout.
    auto *layout = static_cast<QGridLayout *>(grid->layout());
    left->setParent(grid);
    right->setParent(grid);
    // Aligned vertically only, a card fills its column's width but keeps its own height, and the
    // shorter one is centred beside the taller.
    layout->addWidget(left, 0, 0, Qt::AlignVCenter);
    layout->addWidget(right, 0, 1, Qt::AlignVCenter);
    m_column->insertWidget(m_column->count() - 1, grid);
    // The cards are listed, not their row, so a pair takes two indexes. On an overview without a
    // setup card, hero, decision and header are 0 to 2, vision is 3 and health 4.
    m_elements.append(left);
    m_elements.append(right);
}

// -- OverviewTab ------------------------------------------------------------------

OverviewInputs OverviewInputs::of(const TolvarStore &store, const TolvarStore::FolderCache &project)
{
    // The values follow the order of the fields. The neighbouring texts and the two flags share
    // their types, so a swap would compile unnoticed.
    return {project.data,
            project.path,
            store.providerDisplayName(),
            store.agentTool(),
            store.setupCheckIds().contains(project.id),
            CockpitModel::isAnalyzing(store, project.id)};
}

OverviewTab::OverviewTab(TolvarStore &store, const TolvarStore::FolderCache &project, QWidget *parent)
    : CockpitPage(parent)
{
    setObjectName(QStringLiteral("overviewTab"));
    // An empty report stands in for a missing one, so the cards below can be built without a
    // check.
    const ReEntryReport report = project.data && project.data->report ? *project.data->report : ReEntryReport{};
    std::shared_ptr<CockpitHooks> hooks = store.environment().cockpit;
    HeroSection::Actions actions;
    // The callbacks hold a copy of the shared pointer, which keeps the hooks alive as long as the
    // actions exist.
    actions.openEditor = [hooks](const QString &path) { hooks->openEditor(path); };
    actions.startAgent = [hooks](const QString &path, const QString &action, const QString &tool) {
        hooks->startAgent(path, action, tool);
    };
    m_hero = new HeroSection(report, project, store.providerDisplayName(), store.agentTool(), actions);
    add(m_hero);
    m_decision = new DecisionBlock(report, project, CockpitModel::recommendation(project.data), store);
    add(m_decision);
    // The callbacks outlive this constructor, so they copy a pointer to the store and the id
    // instead of referring to the project argument.
    TolvarStore *s = &store;
    const QUuid id = project.id;
    if (report.setupCheck)
        add(new SetupCheckCard(*report.setupCheck, store.setupCheckIds().contains(id), [s, id]() { s->runSetupCheck(id); }));
    add(new SectionHeader(CockpitTexts::sectionTitle(), CockpitTexts::sectionRole()));
    addPair(new VisionPanel(report.vision), new HealthPanel(report));
    // The radar or what replaces it is chosen once, here. A change in the running analysis alters
    // OverviewInputs and so calls for a new page.
    if (report.dimensions && !report.dimensions->isEmpty()) {
        add(new RadarPanel(*report.dimensions, CockpitModel::accent(project.data), CardTexts::radarTitle(),
                           QStringLiteral("hexagon"), std::nullopt, CardTexts::radarNote()));
    } else if (!CockpitModel::hasDeep(project.data)) {
        // The deep section of the radar: its content is empty, so with a
        // deep result elsewhere nothing stands here.
        if (CockpitModel::isAnalyzing(store, id))
            add(new DeepAnalyzingBanner(store, id));
        else
            add(new DeepHint([s, id]() { startDeep(*s, id); }));
    }
}

// -- NoReportState ----------------------------------------------------------------

NoReportState::NoReportState(TolvarStore &store, QUuid projectId, QWidget *parent)
    : QWidget(parent), m_store(store), m_id(projectId)
{
    setObjectName(QStringLiteral("noReportState"));
    auto *outer = new QVBoxLayout(this);
    // Together with the stretch at the end this centres the group vertically.
    outer->addStretch(1);
    auto *group = new QWidget(this);
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *symbol = new SymbolLabel(QStringLiteral("sparkles"), 28, Style::foreground(Style::Emphasis::Secondary),
                                   group);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    m_title = PanelPieces::label(CockpitTexts::notAnalyzed(), TextStyle::Headline, group);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_spinner = new ActivitySpinner(20, group);
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_text = PanelPieces::label(CockpitTexts::noReportText(), TextStyle::Subheadline, group,
                                Style::foreground(Style::Emphasis::Secondary));
    column->addWidget(m_text, 0, Qt::AlignHCenter);
    m_button = new QPushButton(CockpitTexts::analyzeNow(), group);
    m_button->setObjectName(QStringLiteral("analyze"));
    m_button->setFont(Style::font(TextStyle::Body, QFont::DemiBold));
    m_button->setMinimumHeight(32);
    m_button->setDefault(true);
    // Deepened until its white text reads.
    const QColor accent = Style::deepenedFor(Style::color(Style::SystemColor::Purple), Qt::white, 4.8);
    // The pressed colour has its brightness divided by 1.2.
    m_button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 7px; "
                                           "padding: 6px 16px; } QPushButton:pressed { background: %2; }")
                                .arg(accent.name(), accent.darker(120).name()));
    // A styled button draws no focus frame: the ring in its white.
    DesignKit::addFocusRing(m_button, 7, []() { return QColor(Qt::white); }, 2);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    outer->addWidget(group, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    // A press only starts the analysis; the look changes when setAnalyzing is called.
    connect(m_button, &QPushButton::clicked, this, [this]() { startDeep(m_store, m_id); });
    // Comes last because it uses the title, spinner, text and button made above.
    setAnalyzing(CockpitModel::isAnalyzing(store, projectId));
}

void NoReportState::setAnalyzing(bool analyzing)
{
    m_analyzing = analyzing;
    m_title->setText(analyzing ? CockpitTexts::analyzing() : CockpitTexts::notAnalyzed());
    m_spinner->setVisible(analyzing);
    m_text->setVisible(!analyzing);
    // Hiding the button also prevents a press during a full analysis, which startDeep does not
    // check for.
    m_button->setVisible(!analyzing);
}

QString NoReportState::title() const
{
    return m_title->text();
}

QString NoReportState::text() const
{
    // Returns the explanation even while the label is hidden.
    return m_text->text();
}

} // namespace tolvar
