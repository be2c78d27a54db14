/*
 * Drives the cockpit window over real repositories in a temporary home and checks what it shows,
 * starts and changes on disk. A case writes repositories and records with project(), lets the
 * store find them with reload(), opens the window through ReEntryWindow::show() and reads the
 * dashboard from shown(). The window, the answers to questions and the window openers are global,
 * so init() and cleanup() reset them around each case and each data row. Much of the work is
 * asynchronous: settle() runs what is already queued, while the QTRY macros wait for analyses,
 * file work and sections that come later. New content may replace a page, so widgets have to be
 * looked up again after an update.
 */
#include <QWheelEvent>
#include <QTest>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>

#include <unistd.h>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QTextBlock>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QAccessible>

#include "AnalysisTestSupport.h"
#include "Views/Check/LayoutCheck.h"
#include "Models/Json.h"
#include "Models/TolvarData.h"
#include "ProbeRunner.h"
#include "Services/Core/UrlOpener.h"
#include "Services/Store/CockpitHooks.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"
#include "Views/Cockpit/CockpitDashboard.h"
#include "Views/Cockpit/CockpitHeader.h"
#include "Views/Cockpit/CockpitOverview.h"
#include "Views/Cockpit/CardFrames.h"
#include "Views/Cockpit/DeepPanels.h"
#include "Views/Cockpit/HeroSection.h"
#include "Views/Cockpit/RadarChart.h"
#include "Views/Cockpit/ReadmePanel.h"
#include "Views/Cockpit/StatusPanels.h"
#include "Views/Cockpit/TechnikTab.h"
#include "Views/Cockpit/ReEntryWindow.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/Confirmations.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Shell/WindowOpeners.h"

using namespace tolvar;

// The cockpit window offscreen over real repositories with records, as a
// person uses it: what it shows, what its buttons start, and what the
// confirmations do to records and folders.
class TestCockpitWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void projectWithoutRecord();
    void fullReport();
    void overviewEnd_data();
    void overviewEnd();
    void headerActions();
    void heroButtons();
    void analysisButtons();
    void retireConfirmedCancelledAndReactivated();
    void archiveAndDelete_data();
    void archiveAndDelete();
    void windowReuse();
    void reloadKeepsThePage();
    void pageFollowsWhileFocused_data();
    void pageFollowsWhileFocused();
    void resultKeepsTheReadersPlace();
    void readmeKeepsFocusAndSelection();
    void keptTabPages();
    void longTextsStayInTheWindow();
    void technikFirstVisitShowsItAll();
    void technikLeftEarlyComesWhole();
    void technikStatesAndThreadsJoinWhole_data();
    void technikStatesAndThreadsJoinWhole();
    void technikReadmeStartsWithItsView();
    void refusedRepositoryShowsWhy_data();
    void refusedRepositoryShowsWhy();
    void longReadmeIsShortened();
    void probeDumpAndClicks();
    void dialogConfirmations();
    void savesPictures();

private:
    QString project(const QString &name, const std::optional<TolvarData> &record);
    void reload();
    QUuid idOf(const QString &name) const;
    DashboardView *shown() const;
    std::optional<TolvarData> recordOf(const QString &name) const;
    static QStringList elementNames(const DashboardView *view);
    static void settle();
    // Questions are answered so from now on: the first button or cancel.
    static void answerWith(bool accept, const QString &typed = QString());

    // Shows the window on the project, active, so clicks move the focus.
    DashboardView *showActive(const QString &name);
    void useFakeAgent();

    // Stands before the agent and the store so that it is destroyed after them; the agent is built
    // on it.
    std::unique_ptr<testing::TempHome> m_home;
    std::unique_ptr<testing::FakeAnalysisAgent> m_agent;
    // Empty at the start of each case. A case that needs a certain configuration creates it first,
    // otherwise reload() does.
    std::unique_ptr<TolvarStore> m_store;
    // The folder watched in the current case; its repositories lie directly below it.
    QString m_root;
    // Counts how often the project list was asked for, since init() puts a counter in place of
    // that window.
    int m_listOpened = 0;
    // Numbers the cases so that each gets a project folder of its own.
    int m_case = 0;
};

namespace {

// The project's README, written whole.
bool writeReadme(const QString &path, const QByteArray &content)
{
    // Replaces the README that the repository was made with. The file is closed when this object
    // goes out of scope, so it is complete before the caller reloads the store.
    QFile readme(path + QStringLiteral("/README.md"));
    return readme.open(QIODevice::WriteOnly | QIODevice::Truncate) && readme.write(content) == content.size();
}

// A record that takes the rich path through the window: 80 recommends resume in green, 71 reads as
// "leicht", the address yields devs/tool, and the one dimension counts as a deep result and brings
// the radar. The quotes and the markup in the texts are there to show that they come out as plain
// text.
TolvarData fullRecord()
{
    TolvarData data;
    data.git.isRepo = true;
    data.git.staleDays = 42;
    data.git.githubUrl = QStringLiteral("https://github.com/devs/tool.git");
    data.favorite = 4;
    ReEntryReport report;
    report.overallGemScore = 80;
    report.resumptionEase = 71;
    report.reEntryAction = QStringLiteral("Schreibe \"echte\" Tests für den Parser");
    report.reEntryWhy = QStringLiteral("<b>Tests</b> fehlen");
    report.reEntryEffort = QStringLiteral("2 Std.");
    report.accent = QStringLiteral("#0a84ff");
    report.setupCheck = SetupCheck{QStringLiteral("green"), QStringLiteral("läuft"), std::nullopt, std::nullopt};
    report.dimensions = QList<DimensionScore>{DimensionScore{QStringLiteral("tests"), QStringLiteral("Tests"), 20,
                                                             QStringLiteral("fehlen")}};
    data.report = report;
    return data;
}

// The smallest useful report: a score and nothing else. Rest days, address, action and lists stay
// unset, so the views have to show their substitutes.
TolvarData reportOnly(qint64 gem)
{
    TolvarData data;
    data.git.isRepo = true;
    data.report = ReEntryReport{};
    data.report->overallGemScore = gem;
    return data;
}

// Only the kinds of the recorded calls, in the order they were made. The cast is to a reference,
// so an environment with other hooks throws instead of quietly giving an empty list.
QStringList callKinds(const TolvarStore &store)
{
    QStringList kinds;
    for (const auto &call : dynamic_cast<const RecordingCockpitHooks &>(*store.environment().cockpit).calls())
        kinds.append(call.what);
    return kinds;
}

} // namespace

// Built once for all cases. What keeps the cases apart is the numbered project folder and the
// reset of store and agent in cleanup().
void TestCockpitWindow::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
    m_agent = std::make_unique<testing::FakeAnalysisAgent>(*m_home, m_home->path(QStringLiteral("agent")));
}

void TestCockpitWindow::init()
{
    // Qt Test calls init() before every data row too, so two rows of one test never share a
    // folder: the first gets projects1, the second projects2.
    ++m_case;
    m_root = m_home->path(QStringLiteral("projects%1").arg(m_case));
    QDir().mkpath(m_root);
    testing::watch({m_root});
    // The default is to cancel, so a question that a case does not expect changes nothing and
    // opens no dialog that would wait for a person.
    answerWith(false);
    // The list of asked questions is global; without this the counts in a case would include those
    // of earlier ones.
    Confirmations::clearAsked();
    WindowOpeners::reset();
    m_listOpened = 0;
    // Goes after the reset, which would otherwise remove it again. The list window is never built
    // here, only counted.
    WindowOpeners::set(WindowOpeners::Window::ProjectList, [this](std::optional<QUuid>) { ++m_listOpened; });
}

void TestCockpitWindow::cleanup()
{
    // No held analysis outlives its case; no agent stays for the next.
    for (const QString &kind : {QStringLiteral("potential"), QStringLiteral("audit"), QStringLiteral("demand")})
        m_agent->release(kind);
    // The order of the rest matters: first the window, then the wait for running work, then the
    // widgets still waiting for deletion, and the store last, because views and analyses use it
    // until then.
    ReEntryWindow::close();
    if (m_store)
        QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle(), 20000);
    // Deferred deletions are sent by hand, as nothing here promises another turn of the event loop
    // before the store is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_store.reset();
    m_agent->reset(false);
}

// Makes a repository below the case's root and, if a record is given, stores it there. Returns the
// folder's path. Nothing is shown until reload() lets the store find it.
QString TestCockpitWindow::project(const QString &name, const std::optional<TolvarData> &record)
{
    const QString path = testing::makeRepo(m_root + QLatin1Char('/') + name);
    if (record) {
        TolvarData data = *record;
        // The templates know no path, so the copy gets the one of the repository it is written to.
        data.projectPath = path;
        testing::writeRecord(path, json::encodeBytes(data));
    }
    return path;
}

void TestCockpitWindow::reload()
{
    // A store made earlier by the case is kept, together with its configuration.
    if (!m_store)
        m_store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    // Folders first, records second: a repository created since the last call has to be known
    // before its record can be read into the cache.
    m_store->rediscoverProjects();
    m_store->refreshCache();
    settle();
}

// The display name is the folder's name in these cases, so the name given to project() finds the
// id again.
QUuid TestCockpitWindow::idOf(const QString &name) const
{
    for (const auto &folder : m_store->cachedFolders()) {
        if (folder.displayName == name)
            return folder.id;
    }
    // Ends the whole run. An unknown name is a mistake in the case, and going on with a null id
    // would only make it fail later in a less clear place.
    qFatal("no project %s", qPrintable(name));
}

// Gives the record as the store holds it now, not as the file has it. An empty result stands for
// an unknown project as well as for one without a record, so a caller that goes on with -> has to
// have written a record before.
std::optional<TolvarData> TestCockpitWindow::recordOf(const QString &name) const
{
    for (const auto &folder : m_store->cachedFolders()) {
        if (folder.displayName == name)
            return folder.data;
    }
    return std::nullopt;
}

DashboardView *TestCockpitWindow::shown() const
{
    ReEntryRootView *root = ReEntryWindow::root();
    // Null without a window content and also while the placeholder for a missing project is shown.
    // Ask again after each show(), since another project brings other content.
    return root ? root->dashboard() : nullptr;
}

// Class names of the overview's sections in order, without their namespace: "tolvar::HeroSection"
// becomes "HeroSection". On another tab the list is empty, so a comparison fails instead of
// crashing.
QStringList TestCockpitWindow::elementNames(const DashboardView *view)
{
    QStringList names;
    auto *overview = qobject_cast<OverviewTab *>(view->page());
    if (!overview)
        return names;
    for (const QWidget *element : overview->elements())
        names.append(QString::fromLatin1(element->metaObject()->className()).section(QStringLiteral("::"), -1));
    return names;
}

void TestCockpitWindow::settle()
{
    // More than one pass, because handling an event can post the next one, such as a layout
    // request after a rebuild. No time is spent waiting, so this does not replace a QTRY for work
    // in other processes.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// The answer is copied into the function, which stays installed after this call returns. Button 0
// is the first one, the confirming one in these questions; -1 means cancelled.
void TestCockpitWindow::answerWith(bool accept, const QString &typed)
{
    Confirmations::setAnswerer([accept, typed](const Confirmations::Question &) {
        return Confirmations::Answer{accept ? 0 : -1, typed};
    });
}

// A repository without a record: no tabs, no tint, neutral, and one card that offers the analysis.
// The header still has to show values, so rating, rest days and address are checked in their empty
// form.
void TestCockpitWindow::projectWithoutRecord()
{
    project(QStringLiteral("Bare"), std::nullopt);
    reload();
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("Bare")));
    settle();
    DashboardView *view = shown();
    QVERIFY(view);
    QCOMPARE(ReEntryWindow::window()->windowTitle(), QStringLiteral("Re-Entry Cockpit"));
    QVERIFY(!view->showsTabs());
    QCOMPARE(view->tint(), std::nullopt);
    QCOMPARE(view->recommendation(), ReEntryRecommendation::Neutral);
    QVERIFY(view->noReport());
    QCOMPARE(view->noReport()->title(), QStringLiteral("Noch nicht analysiert"));
    QVERIFY(view->noReport()->button()->isVisibleTo(view));
    QCOMPARE(view->noReport()->button()->text(), QStringLiteral("🔬 Jetzt analysieren"));

    CockpitHeader *header = view->header();
    // Without a stored address the globe icon is absent, not merely disabled.
    QCOMPARE(header->icon(QStringLiteral("globe")), nullptr);
    QCOMPARE(header->rating()->value(), std::nullopt);
    // Unknown rest days show as 0 in the badge.
    QCOMPARE(header->staleBadge()->days(), 0);
    QCOMPARE(header->retireButton()->text(), QStringLiteral("Einstellen"));
    // No address also means no paragraph on GitHub in the archive question.
    QCOMPARE(CockpitHeader::archiveMessage(view->project()).count(QStringLiteral("GitHub")), 0);

    // A running analysis: the spinner and no button.
    m_store->markRunningForViews(TolvarStore::RunningMark::Deep, idOf(QStringLiteral("Bare")));
    // The mark changes what the views show without starting an analysis; the open window has to
    // follow by itself, without another show().
    settle();
    QCOMPARE(view->noReport()->title(), QStringLiteral("Analysiere…"));
    QVERIFY(view->noReport()->spinner()->isVisibleTo(view));
    QVERIFY(!view->noReport()->button()->isVisibleTo(view));
    // The README is read apart from building the window, so it may arrive later. The text is the
    // one that the helper puts into a new repository.
    QTRY_VERIFY(view->readmeLoaded());
    QCOMPARE(view->readme(), QStringLiteral("# project\n"));
}

// One rich project seen from header to hero section: which sections appear, in which order, and
// how the stored numbers become words.
void TestCockpitWindow::fullReport()
{
    // Created here rather than in reload(), so that the provider is set before the window is
    // built; the label of the hero's second button depends on it.
    m_store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    m_store->updateConfig([](TolvarConfig &config) { config.aiProvider = QStringLiteral("kimi-acp"); });
    const QString path = project(QStringLiteral("Tool"), fullRecord());
    reload();
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("Tool")));
    settle();
    DashboardView *view = shown();
    QVERIFY(view);
    QVERIFY(view->showsTabs());
    QCOMPARE(view->tabButtons().size(), 5);
    QCOMPARE(view->tab(), CockpitModel::DetailTab::Overview);
    // The score of 80 is above the limit for resume, and green is the tint that belongs to it.
    QCOMPARE(view->recommendation(), ReEntryRecommendation::Resume);
    QCOMPARE(view->tint(), Style::SystemColor::Green);
    // The whole list is compared, so an additional section fails as well as a missing one. The
    // dimension in the record makes the radar take the place of the hint at the end.
    QCOMPARE(elementNames(view),
             (QStringList{"HeroSection", "DecisionBlock", "SetupCheckCard", "SectionHeader", "VisionPanel",
                          "HealthPanel", "RadarPanel"}));

    CockpitHeader *header = view->header();
    QCOMPARE(header->name(), QStringLiteral("Tool"));
    QCOMPARE(header->path(), path);
    QCOMPARE(header->rating()->value(), 4);
    QCOMPARE(header->staleBadge()->days(), 42);
    QStringList symbols;
    for (ActionIcon *icon : header->icons())
        symbols.append(icon->icon());
    // Five icons, in this order, with the globe among them because the record holds an address.
    QCOMPARE(symbols, (QStringList{"folder", "terminal", "chevron.left.forwardslash.chevron.right", "globe", "sparkles"}));
    QCOMPARE(header->icon(QStringLiteral("folder"))->toolTip(), QStringLiteral("Im Dateimanager zeigen"));
    QCOMPARE(header->moreButton()->accessibleName(), QStringLiteral("Weitere Aktionen: Archivieren oder Löschen"));
    // The address ends in .git; the message names owner and project without it.
    QVERIFY(CockpitHeader::archiveMessage(view->project())
                .startsWith(QStringLiteral("Das GitHub-Repo devs/tool wird archiviert (jederzeit reversibel).\n\n")));

    auto *overview = qobject_cast<OverviewTab *>(view->page());
    HeroSection *hero = overview->hero();
    QCOMPARE(hero->actionLine(), QStringLiteral("Schreibe \"echte\" Tests für den Parser"));
    QCOMPARE(hero->reasonLine(), QStringLiteral("<b>Tests</b> fehlen")); // plain text, as stored
    QCOMPARE(hero->chipText(), QStringLiteral("⏱ 2 Std."));
    QCOMPARE(hero->cardColor().name(), QStringLiteral("#0a84ff"));
    QStringList stats;
    // Label and value are joined, so one comparison covers wording and order of all stats: 42
    // days, 71 as "leicht", 80 out of 100.
    for (HeroStat *stat : hero->stats())
        stats << stat->label() + QLatin1Char('=') + stat->value();
    QCOMPARE(stats, (QStringList{"Ruhend seit=42 Tagen", "Wiedereinstieg=leicht", "Health=80/100"}));
    QCOMPARE(hero->buttons().size(), 2);
    // The provider kimi-acp is shown under the name of the tool it starts.
    QCOMPARE(hero->buttons().at(1)->text(), QStringLiteral("Mit Kimi starten"));
}

// What closes the overview depends on two things, the deep results in the record and a running
// analysis. The rows go through the four outcomes: hint, banner, nothing and radar.
void TestCockpitWindow::overviewEnd_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QStringList>("tail"); // the elements after the header

    QTest::newRow("no deep result: the hint") << QStringLiteral("plain") << false
                                              << QStringList{"VisionPanel", "HealthPanel", "DeepHint"};
    QTest::newRow("while analysing: the banner") << QStringLiteral("plain") << true
                                                 << QStringList{"VisionPanel", "HealthPanel", "DeepAnalyzingBanner"};
    // A roadmap counts as a deep result, so the hint goes, but an empty list of dimensions leaves
    // nothing to draw as a radar.
    QTest::newRow("a roadmap, no dimensions: nothing") << QStringLiteral("roadmap") << false
                                                       << QStringList{"VisionPanel", "HealthPanel"};
    // Existing dimensions win over the running state: the radar stays and no banner takes its
    // place.
    QTest::newRow("dimensions while analysing: the radar")
        << QStringLiteral("dimensions") << true << QStringList{"VisionPanel", "HealthPanel", "RadarPanel"};
}

void TestCockpitWindow::overviewEnd()
{
    QFETCH(QString, kind);
    QFETCH(bool, running);
    QFETCH(QStringList, tail);
    TolvarData data = reportOnly(50);
    if (kind == QLatin1String("roadmap")) {
        data.report->dimensions = QList<DimensionScore>{};
        data.report->roadmap = QList<RoadmapItem>{RoadmapItem{QStringLiteral("Release"), QString(), std::nullopt, true}};
    } else if (kind == QLatin1String("dimensions")) {
        QList<DimensionScore> six;
        // One entry for each standard key, all with the same value, since only their presence
        // matters here.
        for (const QString &key : DimensionScore::standardKeys)
            six.append(DimensionScore{key, key, 50, QString()});
        data.report->dimensions = six;
    }
    project(QStringLiteral("P"), data);
    reload();
    // Marked before the window is shown, so the page is built in the running state and needs no
    // update.
    if (running)
        m_store->markRunningForViews(TolvarStore::RunningMark::Deep, idOf(QStringLiteral("P")));
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("P")));
    settle();
    // Without a setup check the header follows the decision block.
    QCOMPARE(elementNames(shown()), QStringList({"HeroSection", "DecisionBlock", "SectionHeader"}) + tail);
}

// Clicks through the header and compares what reached the recording hooks, so no file manager,
// editor or browser is started. The second project differs in its address, which is a file path.
void TestCockpitWindow::headerActions()
{
    m_store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    m_store->updateConfig([](TolvarConfig &config) { config.aiProvider = QStringLiteral("jcode-acp"); });
    const QString path = project(QStringLiteral("Tool"), fullRecord());
    TolvarData cloned = reportOnly(10);
    cloned.git.githubUrl = QStringLiteral("file:///srv/mirror/tool");
    // Written before reload(), so both projects are known to the store from the start and the case
    // can switch between them later.
    const QString clonePath = project(QStringLiteral("Clone"), cloned);
    reload();
    const QUuid id = idOf(QStringLiteral("Tool"));
    ReEntryWindow::show(*m_store, id);
    settle();
    CockpitHeader *header = shown()->header();
    // Six actions follow but only five reach the cockpit hooks: the globe goes through the URL
    // opener, which is compared on its own below.
    header->icon(QStringLiteral("folder"))->click();
    header->icon(QStringLiteral("terminal"))->click();
    header->icon(QStringLiteral("chevron.left.forwardslash.chevron.right"))->click();
    header->icon(QStringLiteral("globe"))->click();
    header->action(QStringLiteral("updateDeps"))->trigger();
    header->action(QStringLiteral("startProject"))->trigger();
    const auto &calls = dynamic_cast<const RecordingCockpitHooks &>(*m_store->environment().cockpit).calls();
    // The last two entries come from the menu; both start the agent and differ only in the text
    // they hand over.
    QCOMPARE(callKinds(*m_store), (QStringList{"folder", "terminal", "editor", "agent", "agent"}));
    QCOMPARE(calls.at(0).first, path);
    // A call holds its kind, the folder, the text for the agent and the tool. The tool is jcode
    // because the provider set above is jcode-acp.
    QCOMPARE(calls.at(3), (RecordingCockpitHooks::Call{
                              QStringLiteral("agent"), path,
                              QStringLiteral("Aktualisiere die Dependencies dieses Projekts behutsam: prüfe veraltete "
                                             "Pakete, aktualisiere sie in kleinen Schritten, führe die Tests aus und "
                                             "berichte mir das Ergebnis."),
                              QStringLiteral("jcode")}));
    QVERIFY(calls.at(4).second.startsWith(QStringLiteral("Bringe dieses Projekt zum Laufen:")));
    const auto &opened = dynamic_cast<const RecordingUrlOpener &>(*m_store->environment().urlOpener).opened();
    // The address is opened as stored, with its .git ending.
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://github.com/devs/tool.git"))});

    // Rating: another value sets it, the same value again clears it.
    header->rating()->button(2)->click();
    // The rating travels to the record and back into the view, so both are waited for. The header
    // is fetched again through shown() each time, as the update may have replaced widgets.
    QTRY_COMPARE(recordOf(QStringLiteral("Tool"))->favorite, std::optional<qint64>(2));
    QTRY_COMPARE(shown()->header()->rating()->value(), 2);
    shown()->header()->rating()->button(2)->click();
    // Cleared means unset, not 0.
    QTRY_COMPARE(recordOf(QStringLiteral("Tool"))->favorite, std::nullopt);

    // While analysing: sparkles disabled with its running tip; "Nur
    // Tiefenanalyse" starts nothing more.
    m_store->markRunningForViews(TolvarStore::RunningMark::Deep, id);
    settle();
    ActionIcon *full = shown()->header()->icon(QStringLiteral("sparkles"));
    QVERIFY(!full->isEnabled());
    QCOMPARE(full->toolTip(), QStringLiteral("Analysiere…"));
    shown()->header()->action(QStringLiteral("deepOnly"))->trigger();
    // The mark from above is for the views only and the store still counts as idle. Had the menu
    // entry started an analysis, this would fail.
    QVERIFY(m_store->isIdle());

    // A clone's file: address shows the icon but opens nothing.
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("Clone")));
    settle();
    QVERIFY(shown()->header()->icon(QStringLiteral("globe")));
    shown()->header()->icon(QStringLiteral("globe"))->click();
    // Still the one address from the first project.
    QCOMPARE(opened.size(), 1);
    QCOMPARE(shown()->project().path, clonePath);
}

// Starts the real analyses from the header, with no agent to answer them, and then looks at the
// buttons under each running mark. What is checked is the way into and out of the running sets,
// not any result.
void TestCockpitWindow::analysisButtons()
{
    project(QStringLiteral("Tool"), fullRecord());
    reload();
    const QUuid id = idOf(QStringLiteral("Tool"));
    ReEntryWindow::show(*m_store, id);
    settle();
    // Each start puts the project into its running set at once.
    shown()->header()->icon(QStringLiteral("sparkles"))->click();
    // Checked without a wait: the id has to be in the set when click() returns, so that a second
    // click finds the analysis already running.
    QVERIFY(m_store->fullAnalysisIds().contains(id));
    shown()->header()->action(QStringLiteral("potentialOnly"))->trigger();
    QVERIFY(m_store->analyzingPotentialIds().contains(id));
    shown()->header()->action(QStringLiteral("auditOnly"))->trigger();
    QVERIFY(m_store->implementingIds().contains(id));
    shown()->header()->action(QStringLiteral("setupCheck"))->trigger();
    QVERIFY(m_store->setupCheckIds().contains(id));
    // Without an agent every analysis ends without a result.
    QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle(), 30000);
    settle();
    // A failed analysis has to take its mark back too, otherwise the button would stay disabled
    // for good.
    QVERIFY(m_store->fullAnalysisIds().isEmpty());
    QVERIFY(shown()->header()->icon(QStringLiteral("sparkles"))->isEnabled());

    // While they run: the full analysis counts as analysing, the setup
    // check entry waits; the single analyses stay open.
    m_store->markRunningForViews(TolvarStore::RunningMark::Full, id);
    m_store->markRunningForViews(TolvarStore::RunningMark::SetupCheck, id);
    settle();
    CockpitHeader *header = shown()->header();
    QVERIFY(!header->icon(QStringLiteral("sparkles"))->isEnabled());
    QCOMPARE(header->icon(QStringLiteral("sparkles"))->toolTip(), QStringLiteral("Analysiere…"));
    QCOMPARE(header->action(QStringLiteral("setupCheck"))->text(), QStringLiteral("Setup-Check läuft…"));
    QVERIFY(!header->action(QStringLiteral("setupCheck"))->isEnabled());
    // These two stay usable although a full analysis is marked: they are not tied to the same
    // state as the sparkles icon.
    QVERIFY(header->action(QStringLiteral("potentialOnly"))->isEnabled());
    QVERIFY(header->action(QStringLiteral("deepOnly"))->isEnabled());
}

// Three records for three states of the suggested action: unset, set but empty, and filled. Only
// the filled one offers the second button, which hands the action to the agent.
void TestCockpitWindow::heroButtons()
{
    TolvarData noAction = reportOnly(50);
    const QString bare = project(QStringLiteral("Bare"), noAction);
    TolvarData empty = reportOnly(50);
    // Set to an empty text, which is not the same as unset: the line then stays empty instead of
    // showing a dash.
    empty.report->reEntryAction = QString();
    project(QStringLiteral("Empty"), empty);
    const QString tool = project(QStringLiteral("Tool"), fullRecord());
    reload();

    ReEntryWindow::show(*m_store, idOf(QStringLiteral("Bare")));
    settle();
    HeroSection *hero = qobject_cast<OverviewTab *>(shown()->page())->hero();
    // The substitutes for an almost empty report: dashes for the texts, a question mark for the
    // effort, 0 days, the middle word for the ease and a fixed card colour in place of the
    // report's own.
    QCOMPARE(hero->actionLine(), QStringLiteral("—"));
    QCOMPARE(hero->reasonLine(), QStringLiteral("—"));
    QCOMPARE(hero->chipText(), QStringLiteral("⏱ ?"));
    QCOMPARE(hero->stats().at(0)->value(), QStringLiteral("0 Tagen"));
    QCOMPARE(hero->stats().at(1)->value(), QStringLiteral("mittel"));
    QCOMPARE(hero->cardColor().name(), QStringLiteral("#bf5af2"));
    QCOMPARE(hero->buttons().size(), 1);
    // The button that is left opens the editor, as the first recorded call shows below.
    hero->buttons().at(0)->click();

    ReEntryWindow::show(*m_store, idOf(QStringLiteral("Empty")));
    settle();
    hero = qobject_cast<OverviewTab *>(shown()->page())->hero();
    QCOMPARE(hero->actionLine(), QString());
    // An agent without a task makes no sense, so an empty action gives no start button either.
    QCOMPARE(hero->buttons().size(), 1);

    ReEntryWindow::show(*m_store, idOf(QStringLiteral("Tool")));
    settle();
    hero = qobject_cast<OverviewTab *>(shown()->page())->hero();
    hero->buttons().at(1)->click();
    const auto &calls = dynamic_cast<const RecordingCockpitHooks &>(*m_store->environment().cockpit).calls();
    // Exactly two clicks on hero buttons were made, so there are exactly two calls: the editor for
    // the first project, the agent for the last.
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0), (RecordingCockpitHooks::Call{QStringLiteral("editor"), bare, {}, {}}));
    // The default provider is kimi-acp.
    QCOMPARE(calls.at(1), (RecordingCockpitHooks::Call{QStringLiteral("agent"), tool,
                                                       QStringLiteral("Schreibe \"echte\" Tests für den Parser"),
                                                       QStringLiteral("kimi")}));
}

// Retiring asks first and reactivating does not. The record goes through three states: unset after
// a cancelled question, true after a confirmed one and false after reactivating.
void TestCockpitWindow::retireConfirmedCancelledAndReactivated()
{
    project(QStringLiteral("Tool"), fullRecord());
    reload();
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("Tool")));
    settle();
    shown()->header()->retireButton()->click();
    settle();
    // The question was cancelled by the default answer from init() but is still kept in the list,
    // so its wording can be read afterwards.
    QCOMPARE(Confirmations::asked().size(), 1);
    const Confirmations::Question question = Confirmations::asked().at(0);
    QCOMPARE(question.title, QStringLiteral("„Tool“ einstellen?"));
    QCOMPARE(question.buttons, (QStringList{"Einstellen", "Abbrechen"}));
    QCOMPARE(question.severity, Confirmations::Severity::Critical);
    QVERIFY(question.message.startsWith(QStringLiteral("Das Projekt wird in Strobian archiviert")));
    // Wait for the store before looking, so that a wrongly started change would have been written
    // by then.
    QTRY_VERIFY(m_store->isIdle());
    settle();
    // Unset, as before the question: cancelling must not write a false either.
    QCOMPARE(recordOf(QStringLiteral("Tool"))->retired, std::nullopt);

    answerWith(true);
    shown()->header()->retireButton()->click();
    QTRY_COMPARE(recordOf(QStringLiteral("Tool"))->retired, std::optional<bool>(true));
    QTRY_COMPARE(shown()->header()->retireButton()->text(), QStringLiteral("Reaktivieren"));
    // The score is still 80, but retired goes before it, so the green tint turns gray.
    QCOMPARE(shown()->tint(), Style::SystemColor::Gray);

    // Reactivating asks nothing.
    shown()->header()->retireButton()->click();
    // Now an explicit false, unlike the unset value of a project that was never retired.
    QTRY_COMPARE(recordOf(QStringLiteral("Tool"))->retired, std::optional<bool>(false));
    // One cancelled and one confirmed question; the third click has added none.
    QCOMPARE(Confirmations::asked().size(), 2);
}

// The answer to a question and the text typed into it are varied independently, and the last
// column says what has to be left on disk.
void TestCockpitWindow::archiveAndDelete_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("outcome"); // "kept", "archived" or "deleted"

    QTest::newRow("archive cancelled") << "archive" << false << QString() << "kept";
    QTest::newRow("archive confirmed") << "archive" << true << QString() << "archived";
    // The button stays disabled: the answer cannot press it.
    QTest::newRow("delete, other letter case") << "delete" << true << "tool" << "kept";
    QTest::newRow("delete, trailing blank") << "delete" << true << "Tool " << "kept";
    // The right name alone deletes nothing: cancelling wins over what was typed.
    QTest::newRow("delete cancelled after typing") << "delete" << false << "Tool" << "kept";
    QTest::newRow("delete confirmed") << "delete" << true << "Tool" << "deleted";
}

// Runs one menu entry with one prepared answer, then compares the question, the folder and the
// window. For deletion the typed name has to match exactly; archiving asks for no text.
void TestCockpitWindow::archiveAndDelete()
{
    QFETCH(QString, entry);
    QFETCH(bool, accept);
    QFETCH(QString, typed);
    QFETCH(QString, outcome);
    const QString path = project(QStringLiteral("Tool"), fullRecord());
    reload();
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("Tool")));
    settle();
    // Has to come before the click, since the answer is taken from the function installed at that
    // time.
    answerWith(accept, typed);
    shown()->header()->action(entry)->trigger();
    QCOMPARE(Confirmations::asked().size(), 1);
    // Copied, so it can be read after the store and the window have gone on.
    const Confirmations::Question question = Confirmations::asked().at(0);
    if (entry == QLatin1String("delete")) {
        QCOMPARE(question.title, QStringLiteral("„Tool“ endgültig löschen?"));
        QCOMPARE(question.buttons, (QStringList{"Endgültig löschen", "Abbrechen"}));
        QCOMPARE(question.placeholder, QStringLiteral("Projektname zur Bestätigung"));
        // The name that must be typed is the project's display name, in its own letter case.
        QCOMPARE(question.requiredText, QStringLiteral("Tool"));
        QVERIFY(question.message.startsWith(QStringLiteral("Das GitHub-Repo devs/tool wird UNWIDERRUFLICH gelöscht.")));
    } else {
        QCOMPARE(question.title, QStringLiteral("„Tool“ archivieren?"));
        QCOMPARE(question.buttons, (QStringList{"Archivieren", "Abbrechen"}));
        // No text is required here, so the confirming button needs nothing but the click.
        QCOMPARE(question.requiredText, std::nullopt);
    }
    settle();
    // Moving or deleting runs in the store after the answer; the folder may be looked at only once
    // it is idle.
    QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle(), 20000);
    settle();
    const bool gone = outcome != QLatin1String("kept");
    QCOMPARE(QFileInfo::exists(path), !gone);
    // Deleted and archived projects both leave their old place, so this line tells them apart:
    // only the archived one turns up below _Archive, under its own name.
    QCOMPARE(QFileInfo::exists(m_root + QStringLiteral("/_Archive/Tool")), outcome == QLatin1String("archived"));
    if (gone) {
        // The window stays open on an id that no longer exists and says so, instead of closing or
        // keeping the old content.
        QTRY_VERIFY(ReEntryWindow::root()->placeholder());
        QCOMPARE(ReEntryWindow::root()->placeholder()->title(), QStringLiteral("Projekt nicht gefunden"));
        QCOMPARE(ReEntryWindow::root()->placeholder()->icon(), QStringLiteral("questionmark.folder"));
    } else {
        QVERIFY(shown());
    }
}

// There is one cockpit window: showing another project swaps its content and keeps the window, its
// place and its size. Only after closing is a new one built.
void TestCockpitWindow::windowReuse()
{
    project(QStringLiteral("B"), fullRecord());
    project(QStringLiteral("C"), reportOnly(50));
    reload();
    // No id: the project list, and the cockpit stays as it is.
    ReEntryWindow::show(*m_store, std::nullopt);
    QCOMPARE(m_listOpened, 1);
    QCOMPARE(ReEntryWindow::window(), nullptr);

    // The counter runs on across cases, so the checks below compare with its value at this point.
    const int built = ReEntryWindow::windowsBuilt();
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("B")));
    settle();
    QWidget *window = ReEntryWindow::window();
    QCOMPARE(window->size(), QSize(900, 700));
    // Leaves the overview on purpose, so that the change of project has a tab to reset.
    shown()->tabButtons().at(2)->click();
    QCOMPARE(shown()->tab(), CockpitModel::DetailTab::Technik);
    // Moves the window away from where it was opened; a window that was built or placed anew would
    // not have this geometry.
    window->move(window->pos() + QPoint(7, 5));
    settle();
    const QRect frame = window->geometry();

    ReEntryWindow::show(*m_store, idOf(QStringLiteral("C")));
    settle();
    QCOMPARE(ReEntryWindow::window(), window);
    QCOMPARE(ReEntryWindow::windowsBuilt(), built + 1);
    QCOMPARE(window->geometry(), frame);
    QCOMPARE(shown()->project().displayName, QStringLiteral("C"));
    QCOMPARE(shown()->tab(), CockpitModel::DetailTab::Overview);

    // An open question goes with the content it belongs to: its answer
    // arrives for content that is no longer shown and does nothing.
    answerWith(true);
    shown()->header()->action(QStringLiteral("archive"))->trigger();
    // No settle() before this: the answer to the archive question must still be on its way when
    // the content changes.
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("B")));
    settle();
    QTRY_VERIFY(m_store->isIdle());
    answerWith(false);
    // The accepted answer has come to nothing: the folder is still in its place, not in the
    // archive.
    QVERIFY(QFileInfo::exists(m_root + QStringLiteral("/C")));

    // Minimised counts as shown.
    window->showMinimized();
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("C")));
    QCOMPARE(ReEntryWindow::window(), window);

    // Closed: a new window, 900 × 700.
    window->close();
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("C")));
    settle();
    // One window for the first show, one after closing; switching projects and restoring from
    // minimised added none.
    QCOMPARE(ReEntryWindow::windowsBuilt(), built + 2);
    QVERIFY(ReEntryWindow::window()->isVisible());
    QCOMPARE(ReEntryWindow::window()->size(), QSize(900, 700));
    // Still the one call from the start of the case, where no id was given.
    QCOMPARE(m_listOpened, 1);
    // The back button leads to the list; the cockpit stays open.
    shown()->header()->backButton()->click();
    QCOMPARE(m_listOpened, 2);
    QVERIFY(ReEntryWindow::window()->isVisible());

    // A project that is not there: the placeholder.
    ReEntryWindow::show(*m_store, QUuid::createUuid());
    settle();
    QVERIFY(ReEntryWindow::root()->placeholder());
    // The placeholder takes the dashboard's place, so there is no dashboard to ask.
    QCOMPARE(shown(), nullptr);
}

// A refresh without a change must not touch the page, or the reader would lose focus and place for
// nothing. The pointers are compared because a rebuilt page would look the same.
void TestCockpitWindow::reloadKeepsThePage()
{
    project(QStringLiteral("Tool"), fullRecord());
    reload();
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("Tool")));
    settle();
    DashboardView *view = shown();
    CockpitPage *page = view->page();
    m_store->refreshCache();
    settle();
    QCOMPARE(shown(), view);
    QCOMPARE(view->page(), page);

    // A new report: the same dashboard, a fresh page.
    TolvarData changed = fullRecord();
    changed.report->reEntryAction = QStringLiteral("Neu");
    // The record must name the folder it lies in, and the template has no path.
    changed.projectPath = view->project().path;
    testing::writeRecord(view->project().path, json::encodeBytes(changed));
    m_store->refreshCache();
    settle();
    QCOMPARE(shown(), view);
    QCOMPARE(qobject_cast<OverviewTab *>(view->page())->hero()->actionLine(), QStringLiteral("Neu"));
}


// Shows a project and tries to give its window the focus, which the cases with real mouse clicks
// and Tab presses rely on.
DashboardView *TestCockpitWindow::showActive(const QString &name)
{
    ReEntryWindow::show(*m_store, idOf(name));
    settle();
    QWidget *window = ReEntryWindow::window();
    window->activateWindow();
    // Only a warning, so a case that does not need the focus can still pass; one that does will
    // fail at its own focus check.
    if (!QTest::qWaitForWindowActive(window))
        qWarning("cockpit window not active");
    return shown();
}

// Lets analyses reach the fake agent. Needs the store, so it comes after reload(), and before
// answer() and hold(), which prepare the agent for the case.
void TestCockpitWindow::useFakeAgent()
{
    m_agent->reset();
    m_store->updateConfig([](TolvarConfig &config) {
        // The provider and its model go together: both are set here so that nothing depends on the
        // defaults, which name another tool.
        config.aiProvider = QStringLiteral("jcode");
        config.jcodeModel = QStringLiteral("jm");
    });
}

namespace {

// A JSON list with one object per key. For the key "a" and the value 60 the entry is
// {"k":"a","l":"a","v":60,"g":"Lücke"}; %1 stands in it twice and both are filled by the first
// arg().
QString dimensionList(const QStringList &keys, int value)
{
    QStringList items;
    for (const QString &key : keys)
        items << QStringLiteral(R"({"k":"%1","l":"%1","v":%2,"g":"Lücke"})").arg(key).arg(value);
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

// The answer the fake agent gives for one kind of analysis, in the short JSON form that the store
// has to read. A kind other than "potential" and "audit" gets the answer on demand.
QString agentAnswer(const QString &kind)
{
    if (kind == QLatin1String("potential"))
        return QStringLiteral("{\"idee\":") + dimensionList(PotentialAssessment::ideeKeys, 60)
               + QStringLiteral(",\"problem\":") + dimensionList(PotentialAssessment::problemKeys, 50)
               + QStringLiteral(",\"business\":") + dimensionList(PotentialAssessment::businessKeys, 40)
               + QStringLiteral(",\"architektur\":") + dimensionList(PotentialAssessment::architekturKeys, 30)
               + QLatin1Char('}');
    if (kind == QLatin1String("audit"))
        return QStringLiteral("{\"dimensions\":") + dimensionList(ImplementationAudit::keys, 45)
               + QStringLiteral(",\"befunde\":[\"src/a.cpp: roh\"]}");
    // The verdict "pursue" is what the page later shows as "Dranbleiben — lohnt sich".
    return QStringLiteral(R"({"demand_score":72,"audience":"Entwickler","riskiest_assumption":"Zahlen sie?",)"
                          R"("cheapest_proof_step":"Landingpage","verdict":"pursue"})");
}

// The page's widgets a user sees (shown, inside the visible window).
QList<QWidget *> visibleIn(const QWidget *page)
{
    // isVisible() needs all parents shown too, but says nothing on scrolling: a widget below the
    // viewport counts as seen. A null page gives an empty list, so a polling caller may ask while
    // no page is there.
    QList<QWidget *> seen;
    if (!page)
        return seen;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (w->isVisible())
            seen.append(w);
    }
    return seen;
}

// A visible label or button of the page shows exactly this text.
bool shows(const QWidget *page, const QString &text)
{
    // The whole text has to match, not a part of it, and a button counts as well as a label.
    for (QWidget *w : visibleIn(page)) {
        if (auto *label = qobject_cast<QLabel *>(w); label && label->text() == text)
            return true;
        if (auto *button = qobject_cast<QAbstractButton *>(w); button && button->text() == text)
            return true;
    }
    return false;
}

// Finds a button by its object name only while it is shown; a button hidden in favour of a spinner
// gives null. Cases that need the hidden one use findChild() instead.
QPushButton *visibleButton(const QWidget *page, const QString &name)
{
    for (QWidget *w : visibleIn(page)) {
        if (auto *button = qobject_cast<QPushButton *>(w); button && button->objectName() == name)
            return button;
    }
    return nullptr;
}

void clickCentre(QWidget *widget)
{
    // A mouse event rather than click(), because a press also moves the focus to the widget, and
    // several cases check where the focus is afterwards.
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace

// One row for each button on the tab pages that starts an analysis. Several of them start the same
// kind, "potential", from different tabs and wait for different parts of its result.
void TestCockpitWindow::pageFollowsWhileFocused_data()
{
    QTest::addColumn<int>("tab");           // index of the tab button clicked first
    QTest::addColumn<QString>("control");   // object name of the button clicked
    QTest::addColumn<QString>("kind");      // the analysis it starts
    QTest::addColumn<bool>("withVerdict");  // the record holds a demand verdict already
    QTest::addColumn<QString>("idle");      // its text before the click
    QTest::addColumn<QString>("running");   // its text while it runs (empty: a spinner alone)
    QTest::addColumn<QString>("result");    // a text the page shows once the result is stored

    // clang-format off
    QTest::newRow("Einschätzen lassen") << 3 << "validateDemand" << "demand" << false << "Einschätzen lassen"
                                        << "Strobian überlegt…" << "Dranbleiben — lohnt sich";
    // The only row that starts from an existing verdict, as this button belongs to a result that
    // is already there. It has no running text because the spinner takes its place.
    QTest::newRow("Neu einschätzen")    << 3 << "demandRerun" << "demand" << true << "Neu einschätzen"
                                        << "" << "Dranbleiben — lohnt sich";
    QTest::newRow("Business-Radar analysieren") << 3 << "businessRadar" << "potential" << false
                                        << "Business-Radar analysieren" << "Analysiere Potenzial…"
                                        << "Business — lässt sich damit Geld verdienen";
    QTest::newRow("Analysieren lassen") << 1 << "analyzePotential" << "potential" << false << "Analysieren lassen"
                                        << "Strobian bewertet…" << "Die Idee — wie stark ist der Einfall";
    QTest::newRow("Architektur bewerten") << 2 << "architectureRate" << "potential" << false << "Architektur bewerten"
                                        << "Analysiere…" << "Architektur — wie tragfähig ist der Bau";
    QTest::newRow("Implementierungs-Audit starten") << 2 << "implementationAudit" << "audit" << false
                                        << "Implementierungs-Audit starten" << "Audit läuft — das Modell liest den Code…"
                                        << "Implementierung — wie sauber ist der Code";
    // clang-format on
}

// Starts an analysis with a real click, stops it half way through the held agent and checks the
// page in each state: idle, running and with the result. The page has to follow even though the
// focus is inside it.
void TestCockpitWindow::pageFollowsWhileFocused()
{
    QFETCH(int, tab);
    QFETCH(QString, control);
    QFETCH(QString, kind);
    QFETCH(bool, withVerdict);
    QFETCH(QString, idle);
    QFETCH(QString, running);
    QFETCH(QString, result);
    TolvarData data = fullRecord();
    // This verdict is the opposite of the one the agent will give, so the expected text cannot be
    // there before the new answer is stored.
    if (withVerdict)
        data.report->demand = DemandVerdict{30, QStringLiteral("Niemand"), QStringLiteral("?"), QStringLiteral("?"),
                                            QStringLiteral("park"), std::nullopt};
    project(QStringLiteral("Tool"), data);
    reload();
    useFakeAgent();
    // Answer and hold are set before the click. The agent then waits until release(), which makes
    // the running state last as long as the checks need.
    m_agent->answer(kind, agentAnswer(kind));
    m_agent->hold(kind);
    DashboardView *view = showActive(QStringLiteral("Tool"));
    QVERIFY(view);

    clickCentre(view->tabButtons().at(tab));
    QPushButton *button = nullptr;
    // The assignment inside the condition is repeated with each poll, so the pointer always
    // belongs to the page as it is now.
    QTRY_VERIFY((button = visibleButton(view->page(), control)) != nullptr);
    QCOMPARE(button->text(), idle);
    QVERIFY(!shows(view->page(), result));
    settle();
    // The button may lie below the visible part of the page; a user could not click it there.
    view->scrollArea()->ensureWidgetVisible(button);
    settle();
    clickCentre(button);
    // The click put the focus on the button, as it does for a user.
    QCOMPARE(QApplication::focusWidget(), button);

    // While it runs, the page says so, with the focus still in it.
    QTRY_VERIFY_WITH_TIMEOUT(m_agent->calls().contains(kind), 10000);
    // (The rerun button gives its place to the spinner.)
    QTRY_VERIFY((button = view->page()->findChild<QPushButton *>(control)) != nullptr && !button->isEnabled());
    if (!running.isEmpty()) {
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), running);
    }
    const QList<QWidget *> seen = visibleIn(view->page());
    // Whichever form the running state takes, a spinner has to be visible somewhere in the page.
    QVERIFY(std::any_of(seen.cbegin(), seen.cend(), [](QWidget *w) { return qobject_cast<ActivitySpinner *>(w); }));
    // If the rebuilt page could not keep the focus on the same control, it may hold it itself;
    // what must not happen is that it leaves the page.
    QVERIFY(view->page()->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == view->page());

    // The answer stored: the page shows it at once, no other click needed.
    m_agent->release(kind);
    // Nothing is clicked and no refresh is called between the release and this check: storing the
    // answer has to be enough.
    QTRY_VERIFY_WITH_TIMEOUT(shows(view->page(), result), 20000);
    QVERIFY(QApplication::focusWidget());
    // The result may have removed the button that had the focus. Some widget of the same window
    // has to have it then, so the keyboard still works.
    QCOMPARE(QApplication::focusWidget()->window(), ReEntryWindow::window());
}

// Scrolled down the technical page, the user starts the audit: neither the
// running state nor the answer (which rebuilds the page more than once in
// one turn) moves the page from where the reader left it.
void TestCockpitWindow::resultKeepsTheReadersPlace()
{
    project(QStringLiteral("Tool"), fullRecord());
    reload();
    useFakeAgent();
    const QString kind = QStringLiteral("audit");
    // Held like in the other cases, so the scroll position can be compared once while the audit
    // runs and once after its answer.
    m_agent->answer(kind, agentAnswer(kind));
    m_agent->hold(kind);
    DashboardView *view = showActive(QStringLiteral("Tool"));
    QVERIFY(view);
    // Lower than the page, so the reader scrolls down to the button.
    ReEntryWindow::window()->resize(ReEntryWindow::window()->width(), 420);
    // The third tab. Its page is taller than the window, which was made low just above, so there
    // is something to scroll.
    clickCentre(view->tabButtons().at(2));
    QPushButton *button = nullptr;
    QTRY_VERIFY((button = visibleButton(view->page(), QStringLiteral("implementationAudit"))) != nullptr);
    QScrollArea *scroll = view->scrollArea();
    QScrollBar *bar = scroll->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    // True only if the whole widget lies in the viewport, after its corner has been mapped there
    // from its own coordinates.
    const auto inView = [scroll](QWidget *widget) {
        const QRect shown(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
        return scroll->viewport()->rect().contains(shown);
    };
    const QPointF at = QRectF(scroll->viewport()->rect()).center();
    // Small steps of 40, a third of an ordinary wheel notch, so the loop does not jump past the
    // button. It goes on until the page has moved and the button is entirely in view, and gives up
    // after 40 steps.
    for (int notch = 0; notch < 40 && (bar->value() == 0 || !inView(button)); ++notch) {
        QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -40), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &wheel);
    }
    QVERIFY(inView(button));
    const int place = bar->value();
    // A position of 0 would prove nothing, since a page thrown back to its top would have it too.
    QVERIFY(place > 0);
    clickCentre(button);
    QTRY_VERIFY_WITH_TIMEOUT(m_agent->calls().contains(kind), 10000);
    // Looked up again: the page was rebuilt for the running state, so the pointer from before the
    // click must not be used.
    QTRY_VERIFY((button = view->page()->findChild<QPushButton *>(QStringLiteral("implementationAudit"))) != nullptr
                && !button->isEnabled());
    settle();
    // The position must match to the point, not roughly: the reader should see no movement.
    QCOMPARE(bar->value(), place);

    m_agent->release(kind);
    QTRY_VERIFY_WITH_TIMEOUT(shows(view->page(), QStringLiteral("Implementierung — wie sauber ist der Code")), 20000);
    // The text can appear before the last rebuild has happened, so the position is compared only
    // after the store has finished.
    QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle(), 20000);
    settle();
    QCOMPARE(bar->value(), place);
}

// The README is the one text on the page that a reader marks and copies, so updates around it must
// leave the widget itself alone. The audit is started from the header, which means the page
// changes without a click in it.
void TestCockpitWindow::readmeKeepsFocusAndSelection()
{
    const QString path = project(QStringLiteral("Tool"), fullRecord());
    QVERIFY(writeReadme(path, "# Tool\n\nEin Absatz zum Markieren, lang genug für einen Klick mitten hinein.\n"));
    reload();
    useFakeAgent();
    m_agent->answer(QStringLiteral("audit"), agentAnswer(QStringLiteral("audit")));
    m_agent->hold(QStringLiteral("audit"));
    DashboardView *view = showActive(QStringLiteral("Tool"));
    clickCentre(view->tabButtons().at(2));
    ReadmeMarkdown *text = nullptr;
    // Page, panel and text come one after the other. Each poll starts again at the current page
    // and stops at the first part that is still missing.
    QTRY_VERIFY(qobject_cast<TechnikTab *>(view->page()) && qobject_cast<TechnikTab *>(view->page())->readmePanel()
                && (text = qobject_cast<TechnikTab *>(view->page())->readmePanel()->markdown()));
    view->scrollArea()->ensureWidgetVisible(text);
    // Enough of the text has to be in view for the click below to hit it.
    QTRY_VERIFY(text->visibleRegion().boundingRect().height() > 10);
    // The centre of what is visible, not of the widget, whose middle may lie outside the window.
    const QPoint inside = text->visibleRegion().boundingRect().center();
    // A text view takes its mouse events in its viewport, so the point is mapped there first.
    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, text->viewport()->mapFrom(text, inside));
    QCOMPARE(QApplication::focusWidget(), text);
    text->selectAll();
    const QString selected = text->textCursor().selectedText();
    // Makes sure the selection holds the text, so the comparisons below cannot pass on two empty
    // strings.
    QVERIFY(selected.contains(QStringLiteral("Absatz")));

    // An audit started from the header: the page shows it running, and the
    // README keeps the focus and the selection.
    view->header()->action(QStringLiteral("auditOnly"))->trigger();
    QPushButton *audit = nullptr;
    QTRY_VERIFY((audit = visibleButton(view->page(), QStringLiteral("implementationAudit"))) && !audit->isEnabled());
    QCOMPARE(audit->text(), QStringLiteral("Audit läuft — das Modell liest den Code…"));
    // The pointer is the one from before the audit: the same widget has to be there with the
    // focus, not a new one with equal text.
    QCOMPARE(QApplication::focusWidget(), text);
    QCOMPARE(text->textCursor().selectedText(), selected);

    m_agent->release(QStringLiteral("audit"));
    QTRY_VERIFY_WITH_TIMEOUT(shows(view->page(), QStringLiteral("Implementierung — wie sauber ist der Code")), 20000);
    QCOMPARE(QApplication::focusWidget(), text);
    // Checked again after the result, because storing it changes the page a second time.
    QCOMPARE(text->textCursor().selectedText(), selected);
}

// Tab pages are built on the first visit and then kept. They are replaced only when something they
// show has changed, the visible one at once and a hidden one on its next visit.
void TestCockpitWindow::keptTabPages()
{
    project(QStringLiteral("Tool"), fullRecord());
    reload();
    DashboardView *view = showActive(QStringLiteral("Tool"));
    // Each tab builds its page once; coming back shows the same page, at its
    // top.
    QList<QPointer<CockpitPage>> pages;
    // The pages are kept as guarded pointers, which turn null when a page is destroyed; a plain
    // pointer would go on looking valid.
    for (int i = 0; i < 5; ++i) {
        clickCentre(view->tabButtons().at(i));
        QTRY_VERIFY(view->page());
        QVERIFY(view->page()->isVisible());
        pages.append(view->page());
    }
    // Leaves the last page scrolled as far as it goes, so the zeros below mean that a change of
    // tab really returns to the top.
    view->scrollArea()->verticalScrollBar()->setValue(view->scrollArea()->verticalScrollBar()->maximum());
    for (int i = 0; i < 5; ++i) {
        clickCentre(view->tabButtons().at(i));
        // The same object, not merely an equal page.
        QCOMPARE(view->page(), pages.at(i).data());
        QVERIFY(view->page()->isVisible());
        QCOMPARE(view->scrollArea()->verticalScrollBar()->value(), 0);
    }
    // A running analysis changes what the tabs show: the shown page follows
    // at once, a hidden one when it comes up again.
    clickCentre(view->tabButtons().at(3));
    m_store->markRunningForViews(TolvarStore::RunningMark::Potential, view->project().id);
    // No click is needed for the page in view: the mark alone replaces it.
    QTRY_VERIFY(view->page() != pages.at(3).data());
    QVERIFY(visibleButton(view->page(), QStringLiteral("businessRadar")));
    QVERIFY(!visibleButton(view->page(), QStringLiteral("businessRadar"))->isEnabled());
    // The hidden page still exists at this point although it is out of date; it is replaced by the
    // click that follows.
    QVERIFY(pages.at(1));
    clickCentre(view->tabButtons().at(1));
    QTRY_VERIFY(view->page() != pages.at(1).data());
    QVERIFY(!visibleButton(view->page(), QStringLiteral("analyzePotential"))->isEnabled());
    QCOMPARE(view->page()->isVisible(), true);
    // Unchanged, the overview stays.
    clickCentre(view->tabButtons().at(0));
    // The overview shows nothing of the running potential analysis, so it does not count as
    // changed.
    QCOMPARE(view->page(), pages.at(0).data());
}


namespace {

// About 140 characters of ordinary words, ending in `tail`.
QString longText(const QString &tail)
{
    // 93 characters to start with. Each " weiter" adds 7, so the loop ends at 135 after six
    // rounds, and a space with "Vision" makes 142. The tail tells the texts apart when one of them
    // is reported as cut.
    QString text = QStringLiteral("Eine sehr ausführliche Beschreibung mit Donaudampfschifffahrt und noch viel mehr Worten darin");
    while (text.size() < 130)
        text += QStringLiteral(" weiter");
    return text + QLatin1Char(' ') + tail;
}

// One word of 140 characters, as agents write module names.
QString longWord()
{
    // 56 characters, and 21 times "Teil" brings it to exactly 140. Without a space there is no
    // ordinary place to wrap, which makes it the hardest case for a narrow column.
    QString word = QStringLiteral("Verbindungsdatenzwischenspeicherverwaltungsschnittstelle");
    while (word.size() < 140)
        word += QStringLiteral("Teil");
    return word.left(140);
}

// The full record with long texts in the sections of all tabs, used to show that the content
// adapts to the window and not the other way round.
TolvarData longRecord()
{
    TolvarData data = fullRecord();
    ReEntryReport &report = *data.report;
    report.vision = longText(QStringLiteral("Vision"));
    report.reEntryAction = longText(QStringLiteral("Aktion"));
    report.reEntryWhy = longText(QStringLiteral("Grund"));
    QList<DimensionScore> dims;
    for (const QString &key : DimensionScore::standardKeys)
        dims.append(DimensionScore{key, longText(key), 40, longText(QStringLiteral("Lücke"))});
    report.dimensions = dims;
    CommitState commit;
    commit.message = longText(QStringLiteral("Commit"));
    commit.meta = longText(QStringLiteral("vor 3 Tagen"));
    report.lastState = QList<CommitState>{commit};
    OpenThread thread;
    thread.icon = QStringLiteral("🧵");
    thread.title = longText(QStringLiteral("Faden"));
    thread.subtitle = longText(QStringLiteral("src/a.cpp"));
    report.threads = QList<OpenThread>{thread};
    ArchLayer layer;
    layer.label = longText(QStringLiteral("Schicht"));
    // A long and a short word side by side, so the layout has to handle both in one row.
    layer.modules = {longWord(), QStringLiteral("kurz")};
    report.architecture = QList<ArchLayer>{layer};
    StackItem item;
    item.name = longWord();
    item.percentage = QStringLiteral("80%");
    report.stack = QList<StackItem>{item};
    report.history = QStringList{longText(QStringLiteral("Historie"))};
    RoadmapItem next;
    next.title = longText(QStringLiteral("Titel"));
    next.description = longText(QStringLiteral("Beschreibung"));
    next.tag = longWord();
    next.isNext = true;
    report.roadmap = QList<RoadmapItem>{next};
    PotentialAssessment potential;
    // The keys of the first block serve for all four blocks and for the audit below. The layout
    // depends on the number and length of the entries, so the keys need not fit their block.
    for (const QString &key : PotentialAssessment::ideeKeys)
        potential.idee.append(DimensionScore{key, longText(key), 50, longText(QStringLiteral("Lücke"))});
    potential.problem = potential.idee;
    potential.business = potential.idee;
    potential.architektur = potential.idee;
    report.potential = potential;
    ImplementationAudit audit;
    audit.dimensions = potential.idee;
    audit.befunde = QStringList{longText(QStringLiteral("Befund"))};
    report.implementation = audit;
    // The optional list of voices is filled here, unlike in the other records, so that part of the
    // verdict is laid out too.
    report.demand = DemandVerdict{55, longText(QStringLiteral("Publikum")), longText(QStringLiteral("Annahme")),
                                  longText(QStringLiteral("Test")), QStringLiteral("park"),
                                  QList<DemandVoice>{DemandVoice{QStringLiteral("CEO"), longText(QStringLiteral("Satz"))}}};
    return data;
}

} // namespace

// Two ways to make git refuse a folder: a .git file that leads to nothing, and files that belong
// to another user. Each row names the start of the line git prints for it.
void TestCockpitWindow::refusedRepositoryShowsWhy_data()
{
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow(".git points nowhere") << QStringLiteral("gitfile") << QStringLiteral("fatal: not a git repository: ");
    QTest::newRow("other owner") << QStringLiteral("chown")
                                 << QStringLiteral("fatal: detected dubious ownership in repository at '");
}

// When git cannot read a repository, the panel has to show git's own reason and must not show
// values that were never read.
void TestCockpitWindow::refusedRepositoryShowsWhy()
{
    QFETCH(QString, breakage);
    QFETCH(QString, firstLine);
    if (breakage == QLatin1String("chown") && ::geteuid() != 0)
        QSKIP("only root can give a repository to another user");
    qputenv("GIT_CONFIG_NOSYSTEM", "1"); // nothing outside the test's home allows the folder
    // Run by root through sudo, git also accepts folders of the user named in this variable, so
    // the second breakage would depend on how the test was started.
    qunsetenv("SUDO_UID");
    const QString path = project(QStringLiteral("Fremd"), fullRecord());
    if (breakage == QLatin1String("chown")) {
        // The list is complete before the first owner is changed, so the walk does not run over a
        // tree that is being altered.
        QStringList entries{path};
        // Hidden entries have to be included, since .git and what it holds are what git looks at.
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << it.next();
        // lchown() changes a link itself and not what it points to, so nothing outside the
        // repository gets another owner.
        for (const QString &entry : entries)
            QVERIFY(::lchown(QFile::encodeName(entry).constData(), 4242, 4242) == 0);
    } else {
        // The directory has to go first, as the file that replaces it has the same name. Git
        // follows the path in that file and finds nothing there.
        QVERIFY(QDir(path + QStringLiteral("/.git")).removeRecursively());
        testing::writeText(path + QStringLiteral("/.git"), "gitdir: " + QFile::encodeName(m_root) + "/weg/.git\n");
    }
    reload();
    m_store->gitScanOnly();
    QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle(), 30000);
    // The refused project counts as scanned: the scan goes through to its end instead of stopping
    // there.
    QCOMPARE(m_store->statusMessage(), QStringLiteral("✅ Git: 1/1"));

    DashboardView *view = showActive(QStringLiteral("Fremd"));
    clickCentre(view->tabButtons().at(2));
    GitStatusPanel *panel = nullptr;
    // The page may not be there yet when the first poll runs, and the panel comes with it, so both
    // are looked up each time.
    QTRY_VERIFY((panel = view->page() ? view->page()->findChild<GitStatusPanel *>() : nullptr));
    view->scrollArea()->ensureWidgetVisible(panel);
    QTRY_VERIFY(panel->isVisible());
    QStringList shown;
    const QLabel *error = nullptr;
    // Gathers the texts a reader can see in the panel; empty and hidden labels are left out. The
    // list serves the checks below and the message if the error line is missing.
    for (const QLabel *label : panel->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(view) || label->text().isEmpty())
            continue;
        shown << label->text();
        if (label->text().startsWith(firstLine))
            error = label;
    }
    QVERIFY2(error, qPrintable(shown.join(QStringLiteral(" | "))));
    QVERIFY(!error->text().contains(u'\n')); // git's first line only
    // Nothing that was not read is shown as if it had been.
    for (const QString &text : shown) {
        // "sauber" or a number of days would claim a state that git never reported.
        QVERIFY2(text != QStringLiteral("sauber") && !text.endsWith(QStringLiteral(" Tagen")), qPrintable(text));
    }
    QVERIFY(shown.contains(QStringLiteral("Git hat das Repository nicht gelesen:")));
    // The error is drawn whole.
    QWidget *window = ReEntryWindow::window();
    // The other texts in the window do not matter here, so only reports that contain git's message
    // make the case fail.
    const QStringList cut = uicheck::LayoutCheck::cutTexts(*window);
    for (const QString &fault : cut)
        QVERIFY2(!fault.contains(QStringLiteral("fatal:")), qPrintable(fault));
    // A wrapped label needs the height that its text takes at the given width; anything less would
    // hide its last line.
    QVERIFY(error->height() >= error->heightForWidth(error->width()));
}

// Opens each tab with long texts and checks the layout by numbers: no page is wider than the
// viewport, no widget runs out to the right, and wrapped texts have the height they need.
void TestCockpitWindow::longTextsStayInTheWindow()
{
    // A 140-character project name and 140-character agent texts on every
    // tab, at the window's 900 points.
    QString name = QStringLiteral("Projekt");
    // 7 characters and 34 times 4 make 143, which the cut below brings to 140. The folder on disk
    // carries this name too.
    while (name.size() < 140)
        name += QStringLiteral("Name");
    name = name.left(140);
    project(name, longRecord());
    reload();
    DashboardView *view = showActive(name);
    QVERIFY(view);
    QWidget *window = ReEntryWindow::window();
    QCOMPARE(window->width(), ReEntryWindow::kWidth);
    // If the content asked for more, the window would be forced wider than it should open.
    QVERIFY2(window->minimumSizeHint().width() <= ReEntryWindow::kWidth,
             qPrintable(QString::number(window->minimumSizeHint().width())));

    // The header's name: elided where it is drawn, whole in its tooltip.
    auto *nameLabel = view->header()->findChild<QLabel *>(QStringLiteral("projectName"));
    QVERIFY(nameLabel && nameLabel->isVisible());
    // text() gives the whole name although it is drawn shortened, so a comparison of names does
    // not depend on the width.
    QCOMPARE(nameLabel->text(), name);
    QCOMPARE(nameLabel->toolTip(), name);
    // Proves that the name really does not fit; otherwise the checks on shortening would say
    // nothing.
    QVERIFY(nameLabel->fontMetrics().horizontalAdvance(name) > nameLabel->width());
    QVERIFY(nameLabel->geometry().right() < view->header()->width());

    // The pictures go below the folder the test is started in, one for each tab, to be looked at
    // by a person.
    const QString folder = QDir::currentPath() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(folder));
    for (int tab = 0; tab < 5; ++tab) {
        clickCentre(view->tabButtons().at(tab));
        QTRY_VERIFY(view->page() && view->page()->isVisible());
        // The technical page's lower sections come after its first paint.
        if (auto *technik = qobject_cast<TechnikTab *>(view->page()))
            QTRY_VERIFY(technik->isComplete());
        settle();
        QVERIFY(window->grab().save(folder + QStringLiteral("/cockpit-long-texts-%1.png").arg(tab)));
        QWidget *page = view->page();
        const int viewport = view->scrollArea()->viewport()->width();
        const QString where = CockpitModel::label(CockpitModel::allTabs().at(tab));
        QString widest;
        int widestWidth = 0;
        // Finds the widget that demands the most width, solely for the message below: a page that
        // is too wide does not say by itself who is to blame. Nested pages are skipped, as they
        // only pass on the demand of their content.
        for (QWidget *w : visibleIn(page)) {
            if (w->minimumSizeHint().width() > widestWidth && !qobject_cast<CockpitPage *>(w)) {
                widestWidth = w->minimumSizeHint().width();
                widest = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
                if (auto *label = qobject_cast<QLabel *>(w))
                    widest += QStringLiteral(" \"") + label->text().left(30) + QLatin1Char('"');
            }
        }
        QVERIFY2(page->minimumSizeHint().width() <= viewport,
                 qPrintable(QStringLiteral("%1: page needs %2 of %3; widest: %4 (%5)")
                                .arg(where).arg(page->minimumSizeHint().width()).arg(viewport).arg(widest).arg(widestWidth)));
        // Neither narrower nor wider: the page fills the viewport and needs no horizontal
        // scrolling.
        QCOMPARE(page->width(), viewport);
        for (QWidget *w : visibleIn(page)) {
            // Positions are mapped to the page first, since a widget knows its place only in
            // relation to its own parent.
            const QRect inPage(w->mapTo(page, QPoint(0, 0)), w->size());
            QVERIFY2(inPage.right() <= page->width(),
                     qPrintable(where + QStringLiteral(": ") + QString::fromLatin1(w->metaObject()->className())
                                + QStringLiteral(" ") + w->objectName() + QStringLiteral(" runs out")));
            auto *label = qobject_cast<QLabel *>(w);
            if (label && label->wordWrap()) {
                // Every line of a wrapped text has its room.
                QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                         qPrintable(where + QStringLiteral(": cut: ") + label->text().left(40)));
            }
        }
        for (RadarChart *chart : page->findChildren<RadarChart *>()) {
            // Long labels beside the chart may take only so much: below 200 points it could not be
            // read.
            if (chart->isVisible())
                QVERIFY2(chart->width() >= 200, qPrintable(where + QStringLiteral(": radar squeezed")));
        }
        for (Chip *chip : page->findChildren<Chip *>()) {
            if (!chip->isVisible())
                continue;
            // A chip may be shortened to fit its row, and then its tooltip has to carry the full
            // text.
            QVERIFY(chip->width() <= chip->parentWidget()->width());
            QCOMPARE(chip->label()->toolTip(), chip->text());
        }
    }
}

// The first visit of the technical page by a click, at the window's size:
// once it is all there, it holds every section in order, no text is cut
// anywhere down the page, Tab goes through its buttons top to bottom, and
// the wheel takes the reader down to the README's last line.
void TestCockpitWindow::technikFirstVisitShowsItAll()
{
    TolvarData data = longRecord();
    // Without the two single analyses their buttons stand in the page.
    data.report->potential.reset();
    // Buttons instead of results change the list of sections expected below; with both results in
    // place there would be two radars in their stead.
    data.report->implementation.reset();
    const QString path = project(QStringLiteral("Tool"), data);
    QFile readme(path + QStringLiteral("/README.md"));
    QVERIFY(readme.open(QIODevice::WriteOnly | QIODevice::Truncate));
    readme.write("# Tool\n\n");
    // Enough paragraphs that the README is much longer than the window and cannot come in one
    // small piece.
    for (int i = 1; i <= 200; ++i)
        readme.write(QStringLiteral("Absatz %1 mit genug Worten, damit er im Fenster umbricht und Platz braucht.\n\n")
                         .arg(i).toUtf8());
    readme.write("Das Ende der Datei.\n");
    readme.close();
    reload();
    DashboardView *view = showActive(QStringLiteral("Tool"));
    QVERIFY(view);
    // The file is in memory before the tab is opened, so what is waited for later is the building
    // of the page and not the reading.
    QTRY_VERIFY(view->readmeLoaded());
    QWidget *window = ReEntryWindow::window();
    clickCentre(view->tabButtons().at(2));
    TechnikTab *page = nullptr;
    QTRY_VERIFY((page = qobject_cast<TechnikTab *>(view->page())) && page->isVisible());
    // Class names of the sections as they are at the time of the call, without the namespace. The
    // page adds to them while it is built.
    const auto names = [page] {
        QStringList out;
        for (const QWidget *element : page->elements())
            out << QString::fromLatin1(element->metaObject()->className()).section(QStringLiteral("::"), -1);
        return out;
    };
    // Polled, because the lower sections join after the first paint. The comparison holds only
    // once the list is complete and in the right order.
    QTRY_COMPARE(names(),
                 (QStringList{"SectionHeader", "SectionHeader", "GitStatusPanel", "TimelinePanel", "ThreadsPanel",
                              "SectionHeader", "AnalysisButton", "ArchDiagramView", "SectionHeader", "ArchPanel",
                              "StackPanel", "SectionHeader", "AnalysisButton", "QLabel", "SectionHeader",
                              "NextStepPanel", "RoadmapPanel", "SectionHeader", "ReadmePanel"}));
    for (QWidget *element : page->elements())
        QVERIFY2(element->isVisible(), element->metaObject()->className());
    // The README panel being there does not mean its text is: the text joins in parts, and the
    // last block is reliable only after this.
    QTRY_VERIFY(page->readmePanel()->markdown()->isComplete());
    QCOMPARE(page->readmePanel()->markdown()->shownBlocks().last().text, QStringLiteral("Das Ende der Datei."));

    // Tab from the first button reaches the second and then the README.
    QPushButton *rate = visibleButton(page, QStringLiteral("architectureRate"));
    QPushButton *audit = visibleButton(page, QStringLiteral("implementationAudit"));
    QVERIFY(rate && audit);
    // A screen reader must announce each button by the words it shows.
    for (QPushButton *button : {rate, audit}) {
        QAccessibleInterface *named = QAccessible::queryAccessibleInterface(button);
        QVERIFY(named);
        QCOMPARE(named->text(QAccessible::Name), button->text());
    }
    // Focus is set as if by Tab, the way a keyboard user arrives at the first button.
    rate->setFocus(Qt::TabFocusReason);
    QWidget *expected[] = {audit, page->readmePanel()->markdown()};
    for (QWidget *next : expected) {
        // Other widgets may take the focus in between, so up to 20 presses are allowed for each
        // target. The order still counts, as each search goes on from the previous target.
        for (int presses = 0; presses < 20 && QApplication::focusWidget() != next; ++presses)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }

    // Down the page with the wheel: nothing cut on the way, and at the end
    // the README's last line is in view.
    QScrollArea *scroll = view->scrollArea();
    QScrollBar *bar = scroll->verticalScrollBar();
    const QPointF at = QRectF(scroll->viewport()->rect()).center();
    QStringList cut;
    // The first turn is always made, even if there is nothing to scroll yet. After that the loop
    // runs to the end of the page and gives up after 400 turns.
    for (int notch = 0; notch < 400 && (notch == 0 || bar->value() < bar->maximum()); ++notch) {
        QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &wheel);
        // Looking for cut texts covers the whole window, so it is done at every fifth turn only,
        // after the layout has come to rest.
        if (notch % 5 == 0) {
            settle();
            cut << uicheck::LayoutCheck::cutTexts(*window);
        }
    }
    settle();
    // Once more at the end, since the last turn need not have been one of those checked.
    cut << uicheck::LayoutCheck::cutTexts(*window);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    QVERIFY(bar->maximum() > 0);
    // Shows that the loop ended at the bottom and did not run out of turns.
    QCOMPARE(bar->value(), bar->maximum());
    ReadmeMarkdown *text = page->readmePanel()->markdown();
    const QTextBlock last = text->document()->lastBlock();
    QTextBlock shown = last;
    // The document may end in empty blocks, which have no visible line; go back to the last one
    // with text.
    while (shown.isValid() && shown.text().isEmpty())
        shown = shown.previous();
    QCOMPARE(shown.text(), QStringLiteral("Das Ende der Datei."));
    // The block's box is in the document's coordinates. Mapping its lower edge from the text's
    // viewport to that of the page tells where the reader sees it.
    const QRectF box = text->document()->documentLayout()->blockBoundingRect(shown);
    const QPoint bottom = text->viewport()->mapTo(scroll->viewport(), box.bottomLeft().toPoint());
    QVERIFY2(bottom.y() <= scroll->viewport()->height(),
             qPrintable(QStringLiteral("%1 below %2").arg(bottom.y()).arg(scroll->viewport()->height())));
}

namespace {

// A README card as a page adds it (its first part in), and what its text
// view shows when it is first painted, read at that paint.
class ReadmeWatch : public QObject
{
public:
    // Installed on the application, so it sees the events of all widgets, including those that do
    // not exist yet. That is why it has to be created before the click that builds the page.
    ReadmeWatch() { qApp->installEventFilter(this); }
    ~ReadmeWatch() override { qApp->removeEventFilter(this); }

    // Null until a card has been added, and again once its text is destroyed.
    ReadmeMarkdown *text() const { return m_text; }
    // The text's wrap width and laid out height as the card was added.
    qreal addedWidth() const { return m_addedWidth; }
    qreal addedHeight() const { return m_addedHeight; }
    bool painted() const { return m_painted; }
    const QStringList &paintedBlocks() const { return m_blocks; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The cast succeeds only for a card that was finished before it got its parent; while a
        // base class is still being constructed, the object is not yet known as a ReadmePanel. The
        // first card found is kept and later ones are ignored.
        if (event->type() == QEvent::ChildAdded && !m_text) {
            if (auto *card = qobject_cast<ReadmePanel *>(static_cast<QChildEvent *>(event)->child())) {
                m_text = card->markdown();
                m_addedWidth = m_text->document()->textWidth();
                m_addedHeight = m_text->document()->size().height();
            }
        } else if (event->type() == QEvent::Paint && m_text && !m_painted && watched == m_text->viewport()) {
            // A filter is called before the widget gets the event, so the blocks read here are the
            // ones that this first paint is about to draw.
            m_painted = true;
            for (const ReadmeMarkdown::ShownBlock &block : m_text->shownBlocks())
                m_blocks << block.text;
        }
        // Nothing is swallowed: the event goes on to its widget, and the page behaves as it would
        // without the watcher.
        return false;
    }

private:
    QPointer<ReadmeMarkdown> m_text;
    // -1 means that no card was seen, which no real width or height would be.
    qreal m_addedWidth = -1;
    qreal m_addedHeight = -1;
    bool m_painted = false;
    QStringList m_blocks;
};

// The text of each block as shown, in order; used to compare a README that grew in parts with one
// built at once.
QStringList blockTexts(const ReadmeMarkdown &text)
{
    QStringList out;
    for (const ReadmeMarkdown::ShownBlock &block : text.shownBlocks())
        out << block.text;
    return out;
}

} // namespace

// A long README on the technical page starts with what fills the reader's
// view, laid out at its own width from the first line; the rest joins below
// it in order, a window resized meanwhile included, and once all of it is in
// the text, its layout and the page's scroll range are those of the README
// built in one go.
void TestCockpitWindow::technikReadmeStartsWithItsView()
{
    const QString path = project(QStringLiteral("Tool"), longRecord());
    QString content = QStringLiteral("# Tool\n\n");
    for (int i = 1; i <= 1500; ++i) {
        // Every 25th entry is a heading with a code block, which makes 60 of them among 1440
        // paragraphs, so parts of different kinds have to be joined. The one arg() fills all
        // places marked %1.
        if (i % 25 == 0)
            content += QStringLiteral("## Abschnitt %1\n\n```\nlet x_%1 = lies(%1);\n```\n\n").arg(i);
        else
            content += QStringLiteral("Absatz %1 mit genug Worten, damit er im schmalen Fenster umbricht.\n\n").arg(i);
    }
    content += QStringLiteral("Das Ende der Datei.\n");
    QVERIFY(writeReadme(path, content.toUtf8()));
    reload();
    DashboardView *view = showActive(QStringLiteral("Tool"));
    QVERIFY(view);
    QTRY_VERIFY(view->readmeLoaded());
    QWidget *window = ReEntryWindow::window();

    // Has to be in place before the click, as it reads the card at the moment it is added.
    ReadmeWatch watch;
    clickCentre(view->tabButtons().at(2));
    TechnikTab *page = nullptr;
    QTRY_VERIFY((page = qobject_cast<TechnikTab *>(view->page())) && page->isVisible());
    QScrollArea *scroll = view->scrollArea();
    QCOMPARE(scroll->widget(), page);
    // Wheel turns down the page as it grows, until the README has shown.
    const QPointF at = QRectF(scroll->viewport()->rect()).center();
    // Turns the wheel once and reports whether the README has been painted. Used as the condition
    // of a wait, so each poll scrolls a little further down a page that is still growing.
    const auto turnedToShown = [&] {
        QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -1200), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &wheel);
        return watch.painted();
    };
    QTRY_VERIFY_WITH_TIMEOUT(turnedToShown(), 30000);
    ReadmeMarkdown *text = page->readmePanel()->markdown();
    QCOMPARE(watch.text(), text);
    // Its first part holds about what fills the view: not all of it, not
    // many screens more, and it was laid out at the width it shows at.
    const int seen = scroll->viewport()->height();
    // At least one view high, so no empty space shows below the text, and under three, so the
    // reader does not wait for more than needed. For a view of 500 points that allows 500 up to
    // just under 1500.
    QVERIFY2(watch.addedHeight() >= seen, qPrintable(QStringLiteral("%1 < %2").arg(watch.addedHeight()).arg(seen)));
    QVERIFY2(watch.addedHeight() < 3 * seen,
             qPrintable(QStringLiteral("%1 >= 3 × %2").arg(watch.addedHeight()).arg(seen)));
    // Had the first part been laid out at another width, its lines would break anew in front of
    // the reader.
    QCOMPARE(watch.addedWidth(), qreal(text->viewport()->width()));
    // Painted whole: nothing in the window cut, the README's start in view.
    settle();
    const QStringList cut = uicheck::LayoutCheck::cutTexts(*window);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    // Without this the check of the first block would have nothing to look at.
    QVERIFY(!watch.paintedBlocks().isEmpty());
    QCOMPARE(watch.paintedBlocks().first(), QStringLiteral("Tool"));

    // A narrower window while the rest joins.
    window->resize(window->width() - 120, window->height());
    // The resize just before came while parts were still missing, so those already shown and those
    // yet to come both have to take on the new width.
    QTRY_VERIFY_WITH_TIMEOUT(text->isComplete(), 30000);
    settle();
    QCOMPARE(text->document()->textWidth(), qreal(text->viewport()->width()));
    const QStringList whole = blockTexts(*text);
    QCOMPARE(whole.last(), QStringLiteral("Das Ende der Datei."));
    // What was painted first must be the beginning of the finished text: the rest was added below
    // it and replaced nothing.
    QCOMPARE(whole.mid(0, watch.paintedBlocks().size()), watch.paintedBlocks());
    // The same content in one go, as a measure for the text that grew: same blocks and same height
    // at the same width.
    ReadmeMarkdown reference(content);
    reference.complete();
    QCOMPARE(whole, blockTexts(reference));
    QCOMPARE(text->height(), reference.heightForWidth(text->width()));
    QScrollBar *bar = scroll->verticalScrollBar();
    // The page takes exactly the height its content asks for, with no gap left from the time of
    // building.
    QCOMPARE(page->height(), page->heightForWidth(page->width()));
    // The scroll range is what does not fit into the view. A page of 3000 points in a view of 500
    // could be scrolled by 2500.
    QCOMPARE(bar->maximum(), page->height() - scroll->viewport()->height());
}

namespace {

// Whether a commit-state or threads card was painted while it was not yet
// one of its page's sections.
class LooseCardWatch : public QObject
{
public:
    // Installed on the application before the page is built, since the cards it looks for do not
    // exist yet. It does nothing until a page has been set.
    LooseCardWatch() { qApp->installEventFilter(this); }
    ~LooseCardWatch() override { qApp->removeEventFilter(this); }
    // Set by the case right after the click. Guarded, so a destroyed page switches the watcher off
    // instead of leaving a dangling pointer.
    QPointer<CockpitPage> page;
    bool looseSeen = false; // a card there, not yet in the page
    bool loosePainted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A card is whole by the time it is polished or painted (when added
        // to its parent it is still being built).
        if (event->type() == QEvent::Paint || event->type() == QEvent::Polish) {
            auto *card = qobject_cast<QWidget *>(watched);
            // Loose means below the page in the widget tree but not among its sections. The
            // classes are compared by name, so any card of the two kinds counts, without a pointer
            // to it.
            if (page && card && (card->inherits("tolvar::TimelinePanel") || card->inherits("tolvar::ThreadsPanel"))
                && !page->elements().contains(card) && page->isAncestorOf(card)) {
                looseSeen = true;
                // Being polished early is fine and only tells that a card is waiting; being
                // painted is what must not happen. Once set, the flag stays.
                loosePainted = loosePainted || event->type() == QEvent::Paint;
            }
        }
        return false;
    }
};

} // namespace

// The commit states and the open threads join the technical page while it
// is on screen, the window resized or another tab shown in between: they
// end side by side under the git panel across the column, laid out at the
// widths they have, nothing cut, and neither shows before it is in its
// place.
void TestCockpitWindow::technikStatesAndThreadsJoinWhole_data()
{
    QTest::addColumn<int>("narrower");
    QTest::addColumn<bool>("leave");
    QTest::addColumn<QString>("icon");
    const QString thread = QStringLiteral("🧵");
    // The rows combine two disturbances, a narrower window and a visit to another tab, with one
    // undisturbed run to compare with.
    QTest::newRow("as it is") << 0 << false << thread;
    QTest::newRow("resized") << 160 << false << thread;
    QTest::newRow("another tab") << 0 << true << thread;
    QTest::newRow("resized, another tab") << 200 << true << thread;
    // An agent that writes words where the emoji belongs: wrapped in the
    // card, never widening it.
    QTest::newRow("words for a symbol")
        << 400 << false
        << QStringLiteral("Faden ohne Emoji, dafür ein langer Satz des Agenten, der in keine halbe Spalte passt");
}

void TestCockpitWindow::technikStatesAndThreadsJoinWhole()
{
    // Disturbs the page while it is being built and then checks the finished row of two cards in
    // full: number, order, place, widths and heights.
    QFETCH(int, narrower);
    QFETCH(bool, leave);
    QFETCH(QString, icon);
    TolvarData record = longRecord();
    // The long record has a thread, but the next line writes into the list, so that is made
    // certain first.
    QVERIFY(record.report && record.report->threads && !record.report->threads->isEmpty());
    (*record.report->threads)[0].icon = icon;
    const QString path = project(QStringLiteral("Tool"), record);
    // A short README, so the end of building is not held up by a long text.
    QVERIFY(writeReadme(path, "# Tool\n\nKurz.\n"));
    reload();
    DashboardView *view = showActive(QStringLiteral("Tool"));
    QVERIFY(view);
    QTRY_VERIFY(view->readmeLoaded());
    QWidget *window = ReEntryWindow::window();
    LooseCardWatch watch;
    clickCentre(view->tabButtons().at(2));
    QPointer<TechnikTab> page = qobject_cast<TechnikTab *>(view->page());
    QVERIFY(page);
    // Given to the watcher at once, before the event loop runs on and the cards are built.
    watch.page = page.data();
    if (leave) {
        // As soon as the first card waits in its row, away and back: one
        // pass of the loop at a time, as a wait would run on past it.
        for (int pass = 0; pass < 100000 && !watch.looseSeen && !page->isComplete(); ++pass)
            QCoreApplication::processEvents();
        // If the waiting card was never met, leaving the page now would test nothing.
        QVERIFY(watch.looseSeen);
        QVERIFY(!page->isComplete());
        clickCentre(view->tabButtons().at(3));
        QTRY_VERIFY(view->page() && view->page() != page && view->page()->isVisible());
        settle();
        // Resized while the page is hidden, so it has to be laid out for the new width when it
        // comes back.
        if (narrower)
            window->resize(window->width() - narrower, window->height());
        clickCentre(view->tabButtons().at(2));
        // The kept page goes on from where it was; no second one is started.
        QCOMPARE(view->page(), page.data());
    } else if (narrower) {
        // Without a change of tab the window is resized as soon as the page is visible, whatever
        // has been built by then.
        QTRY_VERIFY(page->isVisible());
        window->resize(window->width() - narrower, window->height());
    }
    QTRY_VERIFY(page->isComplete());
    settle();
    // Neither card may have been drawn in a place it did not keep.
    QVERIFY(!watch.loosePainted);

    auto *timeline = page->findChild<TimelinePanel *>();
    auto *threads = page->findChild<ThreadsPanel *>();
    QVERIFY(timeline && threads);
    // Interrupted building must not begin again from the start and leave a card twice.
    QCOMPARE(page->findChildren<TimelinePanel *>().size(), 1);
    QCOMPARE(page->findChildren<ThreadsPanel *>().size(), 1);
    const qsizetype at = page->elements().indexOf(timeline);
    // Two headers and the git panel stand before the two cards, which puts them at 3 and 4.
    QCOMPARE(at, 3);
    QCOMPARE(page->elements().at(at + 1), threads);
    // Both cards share a parent of their own, the row, which is no section itself; the page lists
    // the cards.
    QWidget *row = timeline->parentWidget();
    QCOMPARE(threads->parentWidget(), row);
    QVERIFY(row->isVisible() && timeline->isVisible() && threads->isVisible());
    // The row fills the column under the git panel, its cards side by side.
    const QMargins inset = page->layout()->contentsMargins();
    // Full column width means the page without the margins of its layout.
    QCOMPARE(row->width(), page->width() - inset.left() - inset.right());
    QWidget *git = page->elements().at(2);
    QVERIFY(row->geometry().top() > git->geometry().bottom());
    // Section 5 is the next header; the row must end above it, or the two would overlap.
    QVERIFY(row->geometry().bottom() < page->elements().at(5)->geometry().top());
    QVERIFY(timeline->geometry().right() < threads->geometry().left());
    QVERIFY(threads->geometry().right() < row->width());
    bool iconShown = false;
    // The agent's text in place of a symbol has to be visible and unchanged, however long it is.
    for (QLabel *label : threads->findChildren<QLabel *>())
        iconShown = iconShown || (label->text() == icon && label->isVisible());
    QVERIFY(iconShown);
    for (QWidget *card : {static_cast<QWidget *>(timeline), static_cast<QWidget *>(threads)}) {
        // Cards side by side are narrower than a full column, so their texts wrap more often. Each
        // card needs the height for the width it really has.
        QVERIFY2(card->height() >= card->heightForWidth(card->width()), card->metaObject()->className());
        for (QLabel *label : card->findChildren<QLabel *>()) {
            QVERIFY(label->isVisible());
            // A symbol measures as any label of its text and font does.
            QLabel plain;
            plain.setTextFormat(Qt::PlainText);
            plain.setText(label->text());
            plain.setFont(label->font());
            if (!label->wordWrap() && !label->inherits("tolvar::OneLineLabel"))
                QVERIFY2(label->width() >= plain.sizeHint().width(), qPrintable(label->text()));
        }
    }
    const QStringList cut = uicheck::LayoutCheck::cutTexts(*window);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

// Left for another tab right after the click, the technical page builds
// nothing behind it, and shown again it comes whole, the same page.
void TestCockpitWindow::technikLeftEarlyComesWhole()
{
    // The long record brings potential and audit results, so the finished page has radars where
    // the page without them has buttons.
    const QString path = project(QStringLiteral("Tool"), longRecord());
    QVERIFY(writeReadme(path, "# Tool\n\nKurz.\n"));
    reload();
    DashboardView *view = showActive(QStringLiteral("Tool"));
    QVERIFY(view);
    QTRY_VERIFY(view->readmeLoaded());
    clickCentre(view->tabButtons().at(2));
    QPointer<TechnikTab> page = qobject_cast<TechnikTab *>(view->page());
    QVERIFY(page);
    // Right after the click only the upper sections are there; this is the state the case needs to
    // leave in.
    QVERIFY(!page->isComplete());
    const qsizetype top = page->elements().size();
    clickCentre(view->tabButtons().at(3));
    QTRY_VERIFY(view->page() && view->page()->isVisible());
    settle();
    QVERIFY(page);
    // The same number as before: while another tab is shown, the hidden page adds no section.
    QCOMPARE(page->elements().size(), top);

    clickCentre(view->tabButtons().at(2));
    QCOMPARE(view->page(), page.data());
    QTRY_VERIFY(page->isComplete());
    QStringList names;
    for (const QWidget *element : page->elements()) {
        QVERIFY2(element->isVisible(), element->metaObject()->className());
        names << QString::fromLatin1(element->metaObject()->className()).section(QStringLiteral("::"), -1);
    }
    // Compared with the page without analyses, radars stand where the two start buttons were, and
    // a panel with the findings replaces the plain label.
    QCOMPARE(names, (QStringList{"SectionHeader", "SectionHeader", "GitStatusPanel", "TimelinePanel", "ThreadsPanel",
                                 "SectionHeader", "RadarPanel", "ArchDiagramView", "SectionHeader", "ArchPanel",
                                 "StackPanel", "SectionHeader", "RadarPanel", "Panel", "SectionHeader",
                                 "NextStepPanel", "RoadmapPanel", "SectionHeader", "ReadmePanel"}));
}

void TestCockpitWindow::longReadmeIsShortened()
{
    // 30 000 lines, about 2 MB: its first MiB shows, cut at a line end, with
    // one line saying it was shortened.
    const QString path = project(QStringLiteral("Tool"), fullRecord());
    QFile readme(path + QStringLiteral("/README.md"));
    QVERIFY(readme.open(QIODevice::WriteOnly | QIODevice::Truncate));
    readme.write("# Handbuch\n");
    // A line in the middle takes 72 bytes in UTF-8, so 29,999 of them make a little over 2 million
    // bytes, well past the 1 MiB that is shown.
    for (int i = 1; i < 30000; ++i)
        readme.write(QStringLiteral("Zeile %1 des Handbuchs, mit genug Worten für eine volle Zeile Text.\n").arg(i).toUtf8());
    readme.close();
    // Guards the case itself: a shorter file would pass without being shortened at all.
    QVERIFY(readme.size() > 2 * 1024 * 1024 - 200 * 1024);
    reload();
    DashboardView *view = showActive(QStringLiteral("Tool"));
    clickCentre(view->tabButtons().at(2));
    QTRY_VERIFY(view->readmeLoaded());
    TechnikTab *page = nullptr;
    QTRY_VERIFY((page = qobject_cast<TechnikTab *>(view->page())) && page->readmePanel());
    // A long file is still a README and must not be treated as a missing one.
    QVERIFY(!page->findChild<EmptyTabState *>());
    ReadmePanel *panel = page->readmePanel();
    QVERIFY(panel->isVisible());
    QVERIFY(panel->shortNote() && panel->shortNote()->isVisible());
    QCOMPARE(panel->shortNote()->text(), ReadmePanel::shortenedText());
    const QString text = panel->markdown()->text();
    // Measured in bytes and not in characters, since the limit is on the file and the umlaut takes
    // two bytes.
    QVERIFY(text.toUtf8().size() <= 1024 * 1024);
    // Going back to a line end costs less than one line, here at most 72 bytes, so the text has to
    // end within 100 bytes of the limit.
    QVERIFY(text.toUtf8().size() > 1024 * 1024 - 100);
    // The end of a whole line, with its line break: the cut fell between two lines.
    QVERIFY(text.endsWith(QStringLiteral(" Text.\n")));
    QCOMPARE(panel->markdown()->shownBlocks().first().text, QStringLiteral("Handbuch"));
}

// The probe takes its steps from the command line in the order given and prints the window's state
// as JSON. Each part here runs it once and reads the exit code, the dump or both.
void TestCockpitWindow::probeDumpAndClicks()
{
    project(QStringLiteral("Tool"), fullRecord());
    project(QStringLiteral("Bare"), std::nullopt);
    testing::ProbeOutput out = testing::runProbe(
        {"ui", "dump", "cockpit", "--open", "Tool", "--tab", "Technik", "--open", "Bare", "--running", "deep"});
    QCOMPARE(out.exitCode, 0);
    QJsonObject dump = QJsonDocument::fromJson(out.out).object();
    // Two projects were opened but one window was built, so the second took over the first one's
    // window.
    QCOMPARE(dump.value("built").toInt(), 1);
    QJsonObject window = dump.value("window").toObject();
    QCOMPARE(window.value("size").toArray(), (QJsonArray{900, 700}));
    // The Technik tab was chosen for the first project; the second has no report and so no tabs at
    // all, which the dump gives as null.
    QCOMPARE(window.value("tabs"), QJsonValue(QJsonValue::Null));
    QCOMPARE(window.value("noReport").toObject().value("title").toString(), QStringLiteral("Analysiere…"));
    QCOMPARE(window.value("noReport").toObject().value("button"), QJsonValue(QJsonValue::Null));
    QCOMPARE(window.value("noReport").toObject().value("spinner").toBool(), true);

    out = testing::runProbe({"ui", "dump", "cockpit", "--open", "Tool", "--running", "full", "--running", "setup"});
    QCOMPARE(out.exitCode, 0);
    const QJsonObject header =
        QJsonDocument::fromJson(out.out).object().value("window").toObject().value("header").toObject();
    // An icon is dumped as symbol, tooltip and whether it is enabled; the sparkles icon is the
    // last one in the row.
    QCOMPARE(header.value("icons").toArray().last().toArray(),
             (QJsonArray{"sparkles", QStringLiteral("Analysiere…"), false}));
    // A menu entry is dumped as its text and whether it is enabled. The setup check stands first.
    QCOMPARE(header.value("more").toObject().value("entries").toArray().first().toArray(),
             (QJsonArray{QStringLiteral("Setup-Check läuft…"), false}));

    // The typed name and the answer come before the click that raises the question, because they
    // have to be ready when it is asked.
    out = testing::runProbe({"ui", "dump", "cockpit", "--open", "Tool", "--type", "Tool", "--answer", "accept",
                             "--click", "delete", "--click", "favorite#5"});
    QCOMPARE(out.exitCode, 1); // no favourite to click: the project is gone
    out = testing::runProbe({"ui", "dump", "cockpit", "--open", "Bare", "--click", "heroEditor"});
    QCOMPARE(out.exitCode, 1); // no hero without a report
    out = testing::runProbe({"ui", "dump", "cockpit", "--open", "none"});
    QCOMPARE(out.exitCode, 0);
    dump = QJsonDocument::fromJson(out.out).object();
    QCOMPARE(dump.value("window"), QJsonValue(QJsonValue::Null));
    // The deletion by the probe was a real one, so the folder is gone from the disk.
    QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/Tool")));

    // A "KILL" verdict is named in the red the panel draws.
    TolvarData killed = fullRecord();
    killed.report->demand = DemandVerdict{12, QStringLiteral("Niemand"), QStringLiteral("?"), QStringLiteral("?"),
                                          QStringLiteral("KILL"), std::nullopt};
    project(QStringLiteral("Killed"), killed);
    out = testing::runProbe({"ui", "dump", "cockpit", "--open", "Killed", "--tab", "Business"});
    QCOMPARE(out.exitCode, 0);
    QJsonObject demand;
    // The page is a list of elements with a kind each; the verdict is looked up by its kind, so
    // its place in the list does not matter.
    for (const QJsonValue &element :
         QJsonDocument::fromJson(out.out).object().value("window").toObject().value("page").toArray()) {
        if (element.toObject().value("kind").toString() == QLatin1String("demand"))
            demand = element.toObject();
    }
    // The stored verdict is in capitals and still gets its label and colour.
    QCOMPARE(demand.value("label").toString(), QStringLiteral("Einstellen — lohnt kaum"));
    QCOMPARE(demand.value("tint").toString(), QStringLiteral("red"));
}

void TestCockpitWindow::dialogConfirmations()
{
    // The desktop's question with a required name: window-modal, answered
    // later, the first button enabled only on the exact name; a question
    // whose widget goes is answered never.
    Confirmations::setAnswerer({});
    // Any widget may own a question. It is held by a smart pointer so that the case can destroy it
    // while a question is open.
    auto owner = std::make_unique<QWidget>();
    owner->show();
    Confirmations::Question question;
    question.title = QStringLiteral("„Tool“ endgültig löschen?");
    question.message = QStringLiteral("weg");
    question.buttons = {QStringLiteral("Endgültig löschen"), QStringLiteral("Abbrechen")};
    question.placeholder = QStringLiteral("Projektname zur Bestätigung");
    question.requiredText = QStringLiteral("Tool");
    QList<Confirmations::Answer> answers;
    // The list is declared before the question is asked, as the callback keeps a reference to it
    // and may run at any later time.
    Confirmations::ask(owner.get(), question, [&answers](Confirmations::Answer answer) { answers.append(answer); });
    QVERIFY(answers.isEmpty()); // returns at once, no nested loop
    auto *dialog = owner->findChild<QDialog *>(QStringLiteral("confirmation"));
    QVERIFY(dialog);
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("confirmationField"));
    QPushButton *remove = nullptr;
    // The button is found by its text, since the dialog holds more than one.
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Endgültig löschen"))
            remove = button;
    }
    QVERIFY(remove);
    QVERIFY(!remove->isEnabled());
    // Another letter case, a blank at the end and a blank at the start: the text is compared as
    // typed and nothing is trimmed.
    for (const QString &typed : {QStringLiteral("tool"), QStringLiteral("Tool "), QStringLiteral(" Tool")}) {
        field->setText(typed);
        QVERIFY2(!remove->isEnabled(), qPrintable(typed));
    }
    field->setText(QStringLiteral("Tool"));
    QVERIFY(remove->isEnabled());
    remove->click();
    // The answer comes after click() has returned, so it is waited for.
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(answers.at(0).button, 0);
    // The answer carries the typed text along with the index of the button.
    QCOMPARE(answers.at(0).text, QStringLiteral("Tool"));

    Confirmations::ask(owner.get(), question, [&answers](Confirmations::Answer answer) { answers.append(answer); });
    // Destroys the widget with the second question still open, and the dialog as its child with
    // it.
    owner.reset();
    settle();
    // Still the one answer from the first question.
    QCOMPARE(answers.size(), 1);
}

void TestCockpitWindow::savesPictures()
{
    project(QStringLiteral("Tool"), fullRecord());
    project(QStringLiteral("Bare"), std::nullopt);
    TolvarData archive = reportOnly(12);
    // A score of 12 after 300 days falls under archive, so the pictures cover resume, no report
    // and archive.
    archive.git.staleDays = 300;
    project(QStringLiteral("Old"), archive);
    reload();
    const QString folder = QDir::currentPath() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(folder));
    for (const QString &name : {QStringLiteral("Tool"), QStringLiteral("Bare"), QStringLiteral("Old")}) {
        ReEntryWindow::show(*m_store, idOf(name));
        settle();
        const QPixmap picture = ReEntryWindow::window()->grab();
        // The picture has the window's own size, which also shows that the content did not stretch
        // it.
        QCOMPARE(picture.size(), QSize(900, 700));
        QVERIFY(picture.save(folder + QStringLiteral("/cockpit-") + name.toLower() + QStringLiteral(".png")));
    }
    // The delete question as the desktop asks it.
    Confirmations::setAnswerer({});
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("Tool")));
    settle();
    shown()->header()->action(QStringLiteral("delete"))->trigger();
    settle();
    auto *dialog = ReEntryWindow::window()->findChild<QDialog *>(QStringLiteral("confirmation"));
    QVERIFY(dialog && dialog->isVisible());
    // One letter short of the name, so the picture shows the question with text typed in and the
    // confirming button still disabled.
    dialog->findChild<QLineEdit *>()->setText(QStringLiteral("Too"));
    settle();
    QVERIFY(dialog->grab().save(folder + QStringLiteral("/cockpit-delete-question.png")));
    // Closes the question as cancelled, so the project is not deleted.
    dialog->reject();
    // Back to prepared answers, so no real dialog opens after this one.
    answerWith(false);
}

// A full application is needed for widgets, unlike for the pure rules. The generated file is
// included below because the class with its Q_OBJECT stands in this source file and not in a
// header.
QTEST_MAIN(TestCockpitWindow)
#include "TestCockpitWindow.moc"
