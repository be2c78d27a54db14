// The cockpit's technical cards for one project, for `ui shot cockpit-cards
// OUT.png --project NAME [--width W]` and `ui dump cockpit-cards --project
// NAME [--width W]`: git status, next step, timeline, threads, architecture,
// stack and roadmap, the architecture map (only when the report has a
// layer), a deep-analysis banner and a hint, all from the project's record
// (without one: no git summary, an empty report). Then, in order:
//   --progress TEXT    the project's progress line of a running analysis
//   --click NAME[#N]   presses a control ("deepStart" starts the deep
//                      analysis unless one runs)
// The dump is one object: "project", "width", "cards" and "store".

#include "Probe.h"
#include "ProbeUiCards.h"
#include "ProbeUiDrive.h"

#include <QJsonObject>
#include <QVBoxLayout>

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/ArchDiagramView.h"
#include "Views/Cockpit/CardRules.h"
#include "Views/Cockpit/DeepAnalysisViews.h"
#include "Views/Cockpit/DeepPanels.h"
#include "Views/Cockpit/StatusPanels.h"

namespace {

using namespace tolvar;

std::unique_ptr<QWidget> gallery(TolvarStore &store)
{
    const QStringList &options = probe::viewOptions();
    QString name;
    int width = 856;
    for (int i = 0; i + 1 < options.size(); ++i) {
        if (options.at(i) == QLatin1String("--project"))
            name = options.at(++i);
        else if (options.at(i) == QLatin1String("--width"))
            width = options.at(++i).toInt();
    }
    const TolvarStore::FolderCache *project = nullptr;
    for (const auto &entry : store.cachedFolders()) {
        if (entry.displayName == name)
            project = &entry;
    }
    if (!project) {
        probe::ui::setFailure(QStringLiteral("no project named ") + name);
        return nullptr;
    }
    if (width < 200) {
        probe::ui::setFailure(QStringLiteral("--width needs 200 or more"));
        return nullptr;
    }
    const TolvarStore::FolderCache entry = *project;
    const ReEntryReport report = entry.data ? entry.data->report.value_or(ReEntryReport{}) : ReEntryReport{};
    const std::optional<TolvarData::GitSummary> git = entry.data ? std::optional(entry.data->git) : std::nullopt;
    const QColor accent = colorFromHex(report.accent.value_or(QStringLiteral("#bf5af2")));

    auto page = std::make_unique<QWidget>();
    page->setObjectName(QStringLiteral("cockpitCards"));
    page->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(page.get());
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(22);
    column->addWidget(new GitStatusPanel(git, entry.gitError));
    column->addWidget(new NextStepPanel(report));
    column->addWidget(new TimelinePanel(report.lastState.value_or(QList<CommitState>{})));
    column->addWidget(new ThreadsPanel(report.threads.value_or(QList<OpenThread>{})));
    column->addWidget(new ArchPanel(report.architecture.value_or(QList<ArchLayer>{})));
    column->addWidget(new StackPanel(report.stack.value_or(QList<StackItem>{}), report.history.value_or(QStringList{})));
    column->addWidget(new RoadmapPanel(report.roadmap.value_or(QList<RoadmapItem>{})));
    if (report.architecture && !report.architecture->isEmpty())
        column->addWidget(new ArchDiagramView(*report.architecture, report.edges.value_or(QList<ArchEdge>{}), accent));
    column->addWidget(new DeepAnalyzingBanner(store, entry.id));
    TolvarStore *s = &store;
    const QUuid id = entry.id;
    column->addWidget(new DeepHint([s, id]() {
        if (!s->deepAnalyzingIds().contains(id))
            s->deepAnalyze(id, true);
    }));
    column->addStretch(1);
    // The cards wrap: the page is as tall as its width needs.
    page->setFixedWidth(width);
    page->setFixedHeight(std::max(page->sizeHint().height(), page->layout()->totalHeightForWidth(width)));
    page->show();
    probe::ui::settle(store);

    for (int i = 0; i < options.size(); ++i) {
        const bool hasValue = i + 1 < options.size();
        const QString &word = options.at(i);
        if (word == QLatin1String("--project") || word == QLatin1String("--width")) {
            ++i;
        } else if (word == QLatin1String("--progress") && hasValue) {
            store.setAcpProgressForViews(id, options.at(++i));
        } else if (word == QLatin1String("--click") && hasValue) {
            if (!probe::ui::click(*page, options.at(++i)))
                return nullptr;
        } else {
            probe::ui::setFailure(QStringLiteral("unknown option: ") + word);
            return nullptr;
        }
    }
    page->setProperty("projectName", name);
    return page;
}

QJsonValue describe(QWidget &page)
{
    TolvarStore *store = probe::ui::attachedStore();
    return QJsonObject{
        {QStringLiteral("project"), page.property("projectName").toString()},
        {QStringLiteral("width"), page.width()},
        {QStringLiteral("cards"), probe::ui::cardsOf(page)},
        {QStringLiteral("store"), store ? QJsonValue(probe::ui::storeSection(*store)) : QJsonValue(QJsonValue::Null)},
    };
}

const probe::ShotKind cardsShot("cockpit-cards", [](TolvarStore &store) { return gallery(store); });
const probe::DumpKind cardsDump("cockpit-cards", [](QWidget &page) { return describe(page); });

} // namespace
