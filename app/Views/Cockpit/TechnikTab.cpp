#include "Views/Cockpit/TechnikTab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <memory>

#include "Views/Cockpit/ArchDiagramView.h"
#include "Views/Cockpit/CardFrames.h"
#include "Views/Cockpit/CockpitModel.h"
#include "Views/Cockpit/DeepAnalysisViews.h"
#include "Views/Cockpit/DeepPanels.h"
#include "Views/Cockpit/RadarPanel.h"
#include "Views/Cockpit/ReadmePanel.h"
#include "Views/Cockpit/StatusPanels.h"
#include "Services/Core/UrlOpener.h"
#include "Services/Store/StoreEnvironment.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::Emphasis;
using Style::TextStyle;

namespace {

template <typename T>
QList<T> orEmpty(const std::optional<QList<T>> &list)
{
    return list ? *list : QList<T>{};
}

QLabel *captionNote(const QString &text)
{
    auto *note = CardFrames::label(text, Style::font(TextStyle::Caption), Style::foreground(Emphasis::Secondary));
    note->setWordWrap(true);
    return note;
}

QWidget *findingsCard(const QStringList &findings)
{
    auto *panel = new Panel;
    panel->setObjectName(QStringLiteral("findingsCard"));
    auto *title = new QWidget(panel);
    auto *row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolLabel(QStringLiteral("magnifyingglass"), 13, Style::color(Style::SystemColor::Orange), title));
    row->addWidget(CardFrames::label(QStringLiteral("Konkrete Befunde"), Style::font(TextStyle::Headline), QColor(), title));
    row->addStretch(1);
    panel->addWidget(title);
    auto *list = new QWidget(panel);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const QString &finding : findings) {
        auto *item = new QWidget(list);
        auto *line = new QHBoxLayout(item);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(CardFrames::label(QStringLiteral("•"), Style::font(TextStyle::Callout),
                                          Style::foreground(Emphasis::Secondary), item),
                        0, Qt::AlignTop);
        auto *text = CardFrames::label(finding, Style::font(TextStyle::Callout), QColor(), item);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        column->addWidget(item);
    }
    panel->addWidget(list);
    return panel;
}

} // namespace

AnalysisButton::AnalysisButton(const QString &title, const QString &symbol, const QString &runningText, bool running,
                               bool prominent, bool large, const QColor &accent, std::function<void()> start,
                               QWidget *parent)
    : QWidget(parent), m_button(new QPushButton(this)), m_running(running)
{
    setObjectName(QStringLiteral("analysisButton"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_button->setFont(Style::font(large ? TextStyle::Body : TextStyle::Subheadline));
    if (large)
        m_button->setMinimumHeight(30);
    const QColor ink = CardFrames::tintButton(m_button, accent, prominent);
    if (running) {
        auto *spinner = new ActivitySpinner(large ? 14 : 11, this);
        row->addWidget(spinner);
        m_button->setText(runningText);
        m_button->setEnabled(false);
    } else {
        m_button->setText(title);
        m_button->setIcon(CardFrames::symbolIcon(symbol, ink, large ? 14 : 12));
    }
    row->addWidget(m_button);
    row->addStretch(1);
    connect(m_button, &QPushButton::clicked, this, [this, start = std::move(start)]() {
        if (!m_running)
            start();
    });
}

TechnikTab::TechnikTab(TolvarStore &store, const TolvarStore::FolderCache &project,
                       const Readme &readme, TechnikTab *previous, QWidget *parent)
    : CockpitPage(parent)
{
    setObjectName(QStringLiteral("technikTab"));
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, [this]() {
        // Only a page on screen goes on, once its top has been painted: a
        // page behind another tab or taken out of its view waits until it
        // shows again, and takes no time from the one the user looks at.
        if (!isVisible() || !m_painted)
            return;
        if (addNext())
            m_next.start();
    });

    // What the page shows is decided now, from the record and the store's
    // running sets as they are; a later section shows the same as if it
    // had been built at once (a change of either builds a new page).
    const auto report = std::make_shared<const ReEntryReport>(
        project.data && project.data->report ? *project.data->report : ReEntryReport{});
    const QColor accent = CockpitModel::accent(project.data);
    const QUuid id = project.id;
    TolvarStore *s = &store;
    const bool deep = CockpitModel::hasDeep(project.data);
    const bool analyzing = CockpitModel::isAnalyzing(store, id);
    const bool rating = store.analyzingPotentialIds().contains(id);
    const bool auditing = store.implementingIds().contains(id);
    // A deep section: its content with a deep result, else the running
    // banner or the hint that starts the forced deep analysis.
    const auto deepSection = [this, s, id, deep, analyzing](const std::function<void()> &content) {
        if (deep)
            content();
        else if (analyzing)
            add(new DeepAnalyzingBanner(*s, id));
        else
            add(new DeepHint([s, id]() {
                if (!s->deepAnalyzingIds().contains(id))
                    s->deepAnalyze(id, true);
            }));
    };

    // The top: where the project stands in git.
    add(new SectionHeader(QStringLiteral("Verlauf"), QStringLiteral("Lead-Dev-Blick")));
    add(new SectionHeader(QStringLiteral("Wo standst du"), QStringLiteral("Lead-Dev-Blick")));
    add(new GitStatusPanel(project.data ? std::optional(project.data->git) : std::nullopt, project.gitError));

    // Below it, one section at a time; a header comes with what it heads.
    // The commit states and threads come first, each with many texts to
    // measure: built in the click, they would hold its answer up. Laid out
    // in one turn they take longer than a turn should, so with a deep
    // result each card is built in a turn of its own in its row, the row
    // hidden and not yet in the column, its texts measured at the width its
    // column will give it; a third turn sets the row in. A width guessed
    // wrong costs only time: a card is laid out again where it ends up.
    if (deep) {
        const auto cards = std::make_shared<std::array<QPointer<QWidget>, 3>>();
        m_pending.push_back([this, report, cards] {
            (*cards)[0] = pairRow();
            // Hidden, so that the page showing again in between does not
            // show the row at its corner.
            (*cards)[0]->hide();
            (*cards)[1] = measuredHalf(new TimelinePanel(orEmpty(report->lastState), (*cards)[0]));
        });
        m_pending.push_back([this, report, cards] {
            if ((*cards)[0])
                (*cards)[2] = measuredHalf(new ThreadsPanel(orEmpty(report->threads), (*cards)[0]));
        });
        m_pending.push_back([this, report, cards] {
            const auto &[row, left, right] = *cards;
            if (row && left && right) {
                addPair(left, right, row);
                // From now on it shows with the page, as any section does.
                row->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
            } else
                addPair(new TimelinePanel(orEmpty(report->lastState)), new ThreadsPanel(orEmpty(report->threads)));
        });
    } else {
        m_pending.push_back([deepSection] { deepSection([] {}); });
    }
    m_pending.push_back([this, report, accent, s, id, rating] {
        add(new SectionHeader(QStringLiteral("Architektur"), QStringLiteral("Architekt-Blick")));
        if (report->potential && report->potential->architektur) {
            add(new RadarPanel(*report->potential->architektur, accent,
                               QStringLiteral("Architektur — wie tragfähig ist der Bau"), QStringLiteral("building.2"),
                               PotentialAssessment::architekturKeys, std::nullopt));
        } else {
            auto *rate = new AnalysisButton(QStringLiteral("Architektur bewerten"), QStringLiteral("sparkles"),
                                            QStringLiteral("Analysiere…"), rating, false, false, accent,
                                            [s, id]() { s->analyzePotential(id); });
            rate->button()->setObjectName(QStringLiteral("architectureRate"));
            add(rate);
        }
    });
    // The architecture's deep section in two steps: the diagram (or the
    // banner or hint in the section's place), then the layers and stack.
    m_pending.push_back([this, report, accent, deepSection] {
        deepSection([&] {
            if (report->architecture && !report->architecture->isEmpty())
                add(new ArchDiagramView(*report->architecture, orEmpty(report->edges), accent));
        });
    });
    if (deep) {
        m_pending.push_back([this, report] {
            add(new SectionHeader(QStringLiteral("Wie es gebaut ist"), QStringLiteral("Architekt-Blick")));
            addPair(new ArchPanel(orEmpty(report->architecture)),
                    new StackPanel(orEmpty(report->stack), report->history ? *report->history : QStringList{}));
        });
    }

    m_pending.push_back([this, report, accent, s, id, auditing] {
        add(new SectionHeader(QStringLiteral("Implementierung"), QStringLiteral("Code-Audit")));
        if (report->implementation) {
            add(new RadarPanel(report->implementation->dimensions, accent,
                               QStringLiteral("Implementierung — wie sauber ist der Code"),
                               QStringLiteral("wrench.and.screwdriver"), ImplementationAudit::keys, std::nullopt));
            if (report->implementation->befunde && !report->implementation->befunde->isEmpty())
                add(findingsCard(*report->implementation->befunde));
        } else {
            auto *audit = new AnalysisButton(QStringLiteral("Implementierungs-Audit starten"),
                                             QStringLiteral("sparkles"),
                                             QStringLiteral("Audit läuft — das Modell liest den Code…"), auditing,
                                             true, true, accent, [s, id]() { s->analyzeImplementation(id); });
            audit->button()->setObjectName(QStringLiteral("implementationAudit"));
            add(audit);
            add(captionNote(QStringLiteral(
                "Das Modell liest den echten Code (read-only) und bewertet AI-Slop, Drift, Wartbarkeit & Co.")));
        }
    });

    m_pending.push_back([this, report] {
        add(new SectionHeader(QStringLiteral("Was als Nächstes"), QStringLiteral("Fahrplan")));
        add(new NextStepPanel(*report));
    });
    m_pending.push_back([this, report, deepSection] {
        deepSection([&] { add(new RoadmapPanel(orEmpty(report->roadmap))); });
    });

    m_pending.push_back([this, s, readme, previous] {
        add(new SectionHeader(QStringLiteral("README"), QStringLiteral("Original")));
        if (readme.text) {
            ReadmePanel *kept = previous ? previous->m_readme : nullptr;
            if (kept && kept->markdown()->text() == *readme.text && kept->isShortened() == readme.shortened) {
                previous->take(kept);
                previous->m_readme = nullptr;
                m_readme = kept;
            } else {
                m_readme = new ReadmePanel(*readme.text,
                                           [s](const QUrl &url) { s->environment().urlOpener->open(url); },
                                           readme.shortened, firstView());
            }
            add(m_readme);
        } else if (readme.loaded)
            add(new EmptyTabState(QStringLiteral("doc.text"), QStringLiteral("Kein README"),
                                  QStringLiteral("Dieses Projekt hat keine README-Datei im Wurzelverzeichnis.")));
        else {
            auto *loading = new QWidget;
            loading->setObjectName(QStringLiteral("readmeLoading"));
            auto *row = new QHBoxLayout(loading);
            row->setContentsMargins(0, 40, 0, 40);
            row->addStretch(1);
            row->addWidget(new ActivitySpinner(16, loading));
            row->addStretch(1);
            add(loading);
        }
    });

    // `previous` is only read while this constructor runs.
    if (previous)
        complete();
    else
        m_next.start();
}

bool TechnikTab::addNext()
{
    if (m_pending.empty())
        return false;
    const std::function<void()> step = std::move(m_pending.front());
    m_pending.pop_front();
    const qsizetype before = elements().size();
    // The width the page's column gives a new section (read before the
    // section is added: adding it drops the layout's geometry).
    const QMargins inset = layout()->contentsMargins();
    const int column = width() - inset.left() - inset.right();
    step();
    // On a page on screen a new section shows in this turn, laid out with
    // it, not a turn later as a layout would show it. It shows at the
    // column's width, so its texts are laid out there at once, not first
    // at a made-up width and again at the real one.
    if (isVisible()) {
        for (qsizetype i = before; i < elements().size(); ++i) {
            QWidget *element = elements().at(i);
            QWidget *top = element->parentWidget() == this ? element : element->parentWidget();
            if (top->isHidden() && !top->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
                if (column > 0)
                    top->resize(column, top->height());
                top->show();
            }
        }
    }
    if (!m_pending.empty())
        return true;
    Q_EMIT completed();
    return false;
}

void TechnikTab::complete()
{
    m_next.stop();
    while (addNext()) {
    }
}

QWidget *TechnikTab::measuredHalf(QWidget *card) const
{
    const int column = firstView().width();
    if (column <= 0)
        return card;
    // Two columns of equal stretch, split by the grid's spacing; the odd
    // pixel goes to one of them.
    const int spacing = std::max(style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this), 0);
    const int shared = column - spacing;
    card->ensurePolished();
    card->heightForWidth(shared / 2);
    if (shared % 2)
        card->heightForWidth(shared / 2 + 1);
    return card;
}

QSize TechnikTab::firstView() const
{
    // Only a page on screen knows its column and the height of its view
    // (the scroll area's viewport around it).
    if (!isVisible() || !parentWidget())
        return {};
    const QMargins inset = layout()->contentsMargins();
    return {width() - inset.left() - inset.right(), parentWidget()->height()};
}

QSize TechnikTab::sizeHint() const
{
    // The scroll area asks for the page's hint whenever the page changes,
    // and Qt answers for a page whose height follows its width with the
    // height at the hint's own width, one the page never gets: every text
    // on it, the README's whole document too, laid out once more there and
    // then again at the real width. A page that has its width answers with
    // the height it has there.
    if (!testAttribute(Qt::WA_Resized))
        return CockpitPage::sizeHint();
    const QMargins margins = contentsMargins();
    const QSize own = layout()->sizeHint();
    return {own.width() + margins.left() + margins.right(), heightForWidth(width())};
}

void TechnikTab::paintEvent(QPaintEvent *event)
{
    CockpitPage::paintEvent(event);
    if (!m_painted) {
        m_painted = true;
        if (!m_pending.empty())
            m_next.start();
    }
}

void TechnikTab::showEvent(QShowEvent *event)
{
    CockpitPage::showEvent(event);
    if (!m_pending.empty() && !m_next.isActive())
        m_next.start();
}

} // namespace tolvar
