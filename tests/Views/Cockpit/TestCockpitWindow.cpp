#include <QTest>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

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
#include "Views/Cockpit/HeroSection.h"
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

    std::unique_ptr<testing::TempHome> m_home;
    std::unique_ptr<TolvarStore> m_store;
    QString m_root;
    int m_listOpened = 0;
    int m_case = 0;
};

namespace {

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

TolvarData reportOnly(qint64 gem)
{
    TolvarData data;
    data.git.isRepo = true;
    data.report = ReEntryReport{};
    data.report->overallGemScore = gem;
    return data;
}

QStringList callKinds(const TolvarStore &store)
{
    QStringList kinds;
    for (const auto &call : dynamic_cast<const RecordingCockpitHooks &>(*store.environment().cockpit).calls())
        kinds.append(call.what);
    return kinds;
}

} // namespace

void TestCockpitWindow::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
}

void TestCockpitWindow::init()
{
    ++m_case;
    m_root = m_home->path(QStringLiteral("projects%1").arg(m_case));
    QDir().mkpath(m_root);
    testing::watch({m_root});
    answerWith(false);
    Confirmations::clearAsked();
    WindowOpeners::reset();
    m_listOpened = 0;
    WindowOpeners::set(WindowOpeners::Window::ProjectList, [this](std::optional<QUuid>) { ++m_listOpened; });
}

void TestCockpitWindow::cleanup()
{
    ReEntryWindow::close();
    if (m_store)
        QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle(), 20000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_store.reset();
}

QString TestCockpitWindow::project(const QString &name, const std::optional<TolvarData> &record)
{
    const QString path = testing::makeRepo(m_root + QLatin1Char('/') + name);
    if (record) {
        TolvarData data = *record;
        data.projectPath = path;
        testing::writeRecord(path, json::encodeBytes(data));
    }
    return path;
}

void TestCockpitWindow::reload()
{
    if (!m_store)
        m_store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    m_store->rediscoverProjects();
    m_store->refreshCache();
    settle();
}

QUuid TestCockpitWindow::idOf(const QString &name) const
{
    for (const auto &folder : m_store->cachedFolders()) {
        if (folder.displayName == name)
            return folder.id;
    }
    qFatal("no project %s", qPrintable(name));
}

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
    return root ? root->dashboard() : nullptr;
}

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
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

void TestCockpitWindow::answerWith(bool accept, const QString &typed)
{
    Confirmations::setAnswerer([accept, typed](const Confirmations::Question &) {
        return Confirmations::Answer{accept ? 0 : -1, typed};
    });
}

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
    QCOMPARE(header->icon(QStringLiteral("globe")), nullptr);
    QCOMPARE(header->rating()->value(), std::nullopt);
    QCOMPARE(header->staleBadge()->days(), 0);
    QCOMPARE(header->retireButton()->text(), QStringLiteral("Einstellen"));
    QCOMPARE(CockpitHeader::archiveMessage(view->project()).count(QStringLiteral("GitHub")), 0);

    // A running analysis: the spinner and no button.
    m_store->markRunningForViews(TolvarStore::RunningMark::Deep, idOf(QStringLiteral("Bare")));
    settle();
    QCOMPARE(view->noReport()->title(), QStringLiteral("Analysiere…"));
    QVERIFY(view->noReport()->spinner()->isVisibleTo(view));
    QVERIFY(!view->noReport()->button()->isVisibleTo(view));
    QTRY_VERIFY(view->readmeLoaded());
    QCOMPARE(view->readme(), QStringLiteral("# project\n"));
}

void TestCockpitWindow::fullReport()
{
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
    QCOMPARE(view->recommendation(), ReEntryRecommendation::Resume);
    QCOMPARE(view->tint(), Style::SystemColor::Green);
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
    QCOMPARE(symbols, (QStringList{"folder", "terminal", "chevron.left.forwardslash.chevron.right", "globe", "sparkles"}));
    QCOMPARE(header->icon(QStringLiteral("folder"))->toolTip(), QStringLiteral("Im Dateimanager zeigen"));
    QCOMPARE(header->moreButton()->accessibleName(), QStringLiteral("Weitere Aktionen: Archivieren oder Löschen"));
    QVERIFY(CockpitHeader::archiveMessage(view->project())
                .startsWith(QStringLiteral("Das GitHub-Repo devs/tool wird archiviert (jederzeit reversibel).\n\n")));

    auto *overview = qobject_cast<OverviewTab *>(view->page());
    HeroSection *hero = overview->hero();
    QCOMPARE(hero->actionLine(), QStringLiteral("Schreibe \"echte\" Tests für den Parser"));
    QCOMPARE(hero->reasonLine(), QStringLiteral("<b>Tests</b> fehlen")); // plain text, as stored
    QCOMPARE(hero->chipText(), QStringLiteral("⏱ 2 Std."));
    QCOMPARE(hero->cardColor().name(), QStringLiteral("#0a84ff"));
    QStringList stats;
    for (HeroStat *stat : hero->stats())
        stats << stat->label() + QLatin1Char('=') + stat->value();
    QCOMPARE(stats, (QStringList{"Ruhend seit=42 Tagen", "Wiedereinstieg=leicht", "Health=80/100"}));
    QCOMPARE(hero->buttons().size(), 2);
    QCOMPARE(hero->buttons().at(1)->text(), QStringLiteral("Mit Kimi starten"));
}

void TestCockpitWindow::overviewEnd_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QStringList>("tail"); // the elements after the header

    QTest::newRow("no deep result: the hint") << QStringLiteral("plain") << false
                                              << QStringList{"VisionPanel", "HealthPanel", "DeepHint"};
    QTest::newRow("while analysing: the banner") << QStringLiteral("plain") << true
                                                 << QStringList{"VisionPanel", "HealthPanel", "DeepAnalyzingBanner"};
    QTest::newRow("a roadmap, no dimensions: nothing") << QStringLiteral("roadmap") << false
                                                       << QStringList{"VisionPanel", "HealthPanel"};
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
        for (const QString &key : DimensionScore::standardKeys)
            six.append(DimensionScore{key, key, 50, QString()});
        data.report->dimensions = six;
    }
    project(QStringLiteral("P"), data);
    reload();
    if (running)
        m_store->markRunningForViews(TolvarStore::RunningMark::Deep, idOf(QStringLiteral("P")));
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("P")));
    settle();
    // Without a setup check the header follows the decision block.
    QCOMPARE(elementNames(shown()), QStringList({"HeroSection", "DecisionBlock", "SectionHeader"}) + tail);
}

void TestCockpitWindow::headerActions()
{
    m_store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    m_store->updateConfig([](TolvarConfig &config) { config.aiProvider = QStringLiteral("jcode-acp"); });
    const QString path = project(QStringLiteral("Tool"), fullRecord());
    TolvarData cloned = reportOnly(10);
    cloned.git.githubUrl = QStringLiteral("file:///srv/mirror/tool");
    const QString clonePath = project(QStringLiteral("Clone"), cloned);
    reload();
    const QUuid id = idOf(QStringLiteral("Tool"));
    ReEntryWindow::show(*m_store, id);
    settle();
    CockpitHeader *header = shown()->header();
    header->icon(QStringLiteral("folder"))->click();
    header->icon(QStringLiteral("terminal"))->click();
    header->icon(QStringLiteral("chevron.left.forwardslash.chevron.right"))->click();
    header->icon(QStringLiteral("globe"))->click();
    header->action(QStringLiteral("updateDeps"))->trigger();
    header->action(QStringLiteral("startProject"))->trigger();
    const auto &calls = dynamic_cast<const RecordingCockpitHooks &>(*m_store->environment().cockpit).calls();
    QCOMPARE(callKinds(*m_store), (QStringList{"folder", "terminal", "editor", "agent", "agent"}));
    QCOMPARE(calls.at(0).first, path);
    QCOMPARE(calls.at(3), (RecordingCockpitHooks::Call{
                              QStringLiteral("agent"), path,
                              QStringLiteral("Aktualisiere die Dependencies dieses Projekts behutsam: prüfe veraltete "
                                             "Pakete, aktualisiere sie in kleinen Schritten, führe die Tests aus und "
                                             "berichte mir das Ergebnis."),
                              QStringLiteral("jcode")}));
    QVERIFY(calls.at(4).second.startsWith(QStringLiteral("Bringe dieses Projekt zum Laufen:")));
    const auto &opened = dynamic_cast<const RecordingUrlOpener &>(*m_store->environment().urlOpener).opened();
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://github.com/devs/tool.git"))});

    // Rating: another value sets it, the same value again clears it.
    header->rating()->button(2)->click();
    QTRY_COMPARE(recordOf(QStringLiteral("Tool"))->favorite, std::optional<qint64>(2));
    QTRY_COMPARE(shown()->header()->rating()->value(), 2);
    shown()->header()->rating()->button(2)->click();
    QTRY_COMPARE(recordOf(QStringLiteral("Tool"))->favorite, std::nullopt);

    // While analysing: sparkles disabled with its running tip; "Nur
    // Tiefenanalyse" starts nothing more.
    m_store->markRunningForViews(TolvarStore::RunningMark::Deep, id);
    settle();
    ActionIcon *full = shown()->header()->icon(QStringLiteral("sparkles"));
    QVERIFY(!full->isEnabled());
    QCOMPARE(full->toolTip(), QStringLiteral("Analysiere…"));
    shown()->header()->action(QStringLiteral("deepOnly"))->trigger();
    QVERIFY(m_store->isIdle());

    // A clone's file: address shows the icon but opens nothing.
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("Clone")));
    settle();
    QVERIFY(shown()->header()->icon(QStringLiteral("globe")));
    shown()->header()->icon(QStringLiteral("globe"))->click();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(shown()->project().path, clonePath);
}

void TestCockpitWindow::analysisButtons()
{
    project(QStringLiteral("Tool"), fullRecord());
    reload();
    const QUuid id = idOf(QStringLiteral("Tool"));
    ReEntryWindow::show(*m_store, id);
    settle();
    // Each start puts the project into its running set at once.
    shown()->header()->icon(QStringLiteral("sparkles"))->click();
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
    QVERIFY(header->action(QStringLiteral("potentialOnly"))->isEnabled());
    QVERIFY(header->action(QStringLiteral("deepOnly"))->isEnabled());
}

void TestCockpitWindow::heroButtons()
{
    TolvarData noAction = reportOnly(50);
    const QString bare = project(QStringLiteral("Bare"), noAction);
    TolvarData empty = reportOnly(50);
    empty.report->reEntryAction = QString();
    project(QStringLiteral("Empty"), empty);
    const QString tool = project(QStringLiteral("Tool"), fullRecord());
    reload();

    ReEntryWindow::show(*m_store, idOf(QStringLiteral("Bare")));
    settle();
    HeroSection *hero = qobject_cast<OverviewTab *>(shown()->page())->hero();
    QCOMPARE(hero->actionLine(), QStringLiteral("—"));
    QCOMPARE(hero->reasonLine(), QStringLiteral("—"));
    QCOMPARE(hero->chipText(), QStringLiteral("⏱ ?"));
    QCOMPARE(hero->stats().at(0)->value(), QStringLiteral("0 Tagen"));
    QCOMPARE(hero->stats().at(1)->value(), QStringLiteral("mittel"));
    QCOMPARE(hero->cardColor().name(), QStringLiteral("#bf5af2"));
    QCOMPARE(hero->buttons().size(), 1);
    hero->buttons().at(0)->click();

    ReEntryWindow::show(*m_store, idOf(QStringLiteral("Empty")));
    settle();
    hero = qobject_cast<OverviewTab *>(shown()->page())->hero();
    QCOMPARE(hero->actionLine(), QString());
    QCOMPARE(hero->buttons().size(), 1);

    ReEntryWindow::show(*m_store, idOf(QStringLiteral("Tool")));
    settle();
    hero = qobject_cast<OverviewTab *>(shown()->page())->hero();
    hero->buttons().at(1)->click();
    const auto &calls = dynamic_cast<const RecordingCockpitHooks &>(*m_store->environment().cockpit).calls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0), (RecordingCockpitHooks::Call{QStringLiteral("editor"), bare, {}, {}}));
    // The default provider is kimi-acp.
    QCOMPARE(calls.at(1), (RecordingCockpitHooks::Call{QStringLiteral("agent"), tool,
                                                       QStringLiteral("Schreibe \"echte\" Tests für den Parser"),
                                                       QStringLiteral("kimi")}));
}

void TestCockpitWindow::retireConfirmedCancelledAndReactivated()
{
    project(QStringLiteral("Tool"), fullRecord());
    reload();
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("Tool")));
    settle();
    shown()->header()->retireButton()->click();
    settle();
    QCOMPARE(Confirmations::asked().size(), 1);
    const Confirmations::Question question = Confirmations::asked().at(0);
    QCOMPARE(question.title, QStringLiteral("„Tool“ einstellen?"));
    QCOMPARE(question.buttons, (QStringList{"Einstellen", "Abbrechen"}));
    QCOMPARE(question.severity, Confirmations::Severity::Critical);
    QVERIFY(question.message.startsWith(QStringLiteral("Das Projekt wird in Strobian archiviert")));
    QTRY_VERIFY(m_store->isIdle());
    settle();
    QCOMPARE(recordOf(QStringLiteral("Tool"))->retired, std::nullopt);

    answerWith(true);
    shown()->header()->retireButton()->click();
    QTRY_COMPARE(recordOf(QStringLiteral("Tool"))->retired, std::optional<bool>(true));
    QTRY_COMPARE(shown()->header()->retireButton()->text(), QStringLiteral("Reaktivieren"));
    QCOMPARE(shown()->tint(), Style::SystemColor::Gray);

    // Reactivating asks nothing.
    shown()->header()->retireButton()->click();
    QTRY_COMPARE(recordOf(QStringLiteral("Tool"))->retired, std::optional<bool>(false));
    QCOMPARE(Confirmations::asked().size(), 2);
}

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
    QTest::newRow("delete cancelled after typing") << "delete" << false << "Tool" << "kept";
    QTest::newRow("delete confirmed") << "delete" << true << "Tool" << "deleted";
}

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
    answerWith(accept, typed);
    shown()->header()->action(entry)->trigger();
    QCOMPARE(Confirmations::asked().size(), 1);
    const Confirmations::Question question = Confirmations::asked().at(0);
    if (entry == QLatin1String("delete")) {
        QCOMPARE(question.title, QStringLiteral("„Tool“ endgültig löschen?"));
        QCOMPARE(question.buttons, (QStringList{"Endgültig löschen", "Abbrechen"}));
        QCOMPARE(question.placeholder, QStringLiteral("Projektname zur Bestätigung"));
        QCOMPARE(question.requiredText, QStringLiteral("Tool"));
        QVERIFY(question.message.startsWith(QStringLiteral("Das GitHub-Repo devs/tool wird UNWIDERRUFLICH gelöscht.")));
    } else {
        QCOMPARE(question.title, QStringLiteral("„Tool“ archivieren?"));
        QCOMPARE(question.buttons, (QStringList{"Archivieren", "Abbrechen"}));
        QCOMPARE(question.requiredText, std::nullopt);
    }
    settle();
    QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle(), 20000);
    settle();
    const bool gone = outcome != QLatin1String("kept");
    QCOMPARE(QFileInfo::exists(path), !gone);
    QCOMPARE(QFileInfo::exists(m_root + QStringLiteral("/_Archive/Tool")), outcome == QLatin1String("archived"));
    if (gone) {
        QTRY_VERIFY(ReEntryWindow::root()->placeholder());
        QCOMPARE(ReEntryWindow::root()->placeholder()->title(), QStringLiteral("Projekt nicht gefunden"));
        QCOMPARE(ReEntryWindow::root()->placeholder()->icon(), QStringLiteral("questionmark.folder"));
    } else {
        QVERIFY(shown());
    }
}

void TestCockpitWindow::windowReuse()
{
    project(QStringLiteral("B"), fullRecord());
    project(QStringLiteral("C"), reportOnly(50));
    reload();
    // No id: the project list, and the cockpit stays as it is.
    ReEntryWindow::show(*m_store, std::nullopt);
    QCOMPARE(m_listOpened, 1);
    QCOMPARE(ReEntryWindow::window(), nullptr);

    const int built = ReEntryWindow::windowsBuilt();
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("B")));
    settle();
    QWidget *window = ReEntryWindow::window();
    QCOMPARE(window->size(), QSize(900, 700));
    shown()->tabButtons().at(2)->click();
    QCOMPARE(shown()->tab(), CockpitModel::DetailTab::Technik);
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
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("B")));
    settle();
    QTRY_VERIFY(m_store->isIdle());
    answerWith(false);
    QVERIFY(QFileInfo::exists(m_root + QStringLiteral("/C")));

    // Minimised counts as shown.
    window->showMinimized();
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("C")));
    QCOMPARE(ReEntryWindow::window(), window);

    // Closed: a new window, 900 × 700.
    window->close();
    ReEntryWindow::show(*m_store, idOf(QStringLiteral("C")));
    settle();
    QCOMPARE(ReEntryWindow::windowsBuilt(), built + 2);
    QVERIFY(ReEntryWindow::window()->isVisible());
    QCOMPARE(ReEntryWindow::window()->size(), QSize(900, 700));
    QCOMPARE(m_listOpened, 1);
    // The back button leads to the list; the cockpit stays open.
    shown()->header()->backButton()->click();
    QCOMPARE(m_listOpened, 2);
    QVERIFY(ReEntryWindow::window()->isVisible());

    // A project that is not there: the placeholder.
    ReEntryWindow::show(*m_store, QUuid::createUuid());
    settle();
    QVERIFY(ReEntryWindow::root()->placeholder());
    QCOMPARE(shown(), nullptr);
}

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
    changed.projectPath = view->project().path;
    testing::writeRecord(view->project().path, json::encodeBytes(changed));
    m_store->refreshCache();
    settle();
    QCOMPARE(shown(), view);
    QCOMPARE(qobject_cast<OverviewTab *>(view->page())->hero()->actionLine(), QStringLiteral("Neu"));
}

void TestCockpitWindow::probeDumpAndClicks()
{
    project(QStringLiteral("Tool"), fullRecord());
    project(QStringLiteral("Bare"), std::nullopt);
    testing::ProbeOutput out = testing::runProbe(
        {"ui", "dump", "cockpit", "--open", "Tool", "--tab", "Technik", "--open", "Bare", "--running", "deep"});
    QCOMPARE(out.exitCode, 0);
    QJsonObject dump = QJsonDocument::fromJson(out.out).object();
    QCOMPARE(dump.value("built").toInt(), 1);
    QJsonObject window = dump.value("window").toObject();
    QCOMPARE(window.value("size").toArray(), (QJsonArray{900, 700}));
    QCOMPARE(window.value("tabs"), QJsonValue(QJsonValue::Null));
    QCOMPARE(window.value("noReport").toObject().value("title").toString(), QStringLiteral("Analysiere…"));
    QCOMPARE(window.value("noReport").toObject().value("button"), QJsonValue(QJsonValue::Null));
    QCOMPARE(window.value("noReport").toObject().value("spinner").toBool(), true);

    out = testing::runProbe({"ui", "dump", "cockpit", "--open", "Tool", "--running", "full", "--running", "setup"});
    QCOMPARE(out.exitCode, 0);
    const QJsonObject header =
        QJsonDocument::fromJson(out.out).object().value("window").toObject().value("header").toObject();
    QCOMPARE(header.value("icons").toArray().last().toArray(),
             (QJsonArray{"sparkles", QStringLiteral("Analysiere…"), false}));
    QCOMPARE(header.value("more").toObject().value("entries").toArray().first().toArray(),
             (QJsonArray{QStringLiteral("Setup-Check läuft…"), false}));

    out = testing::runProbe({"ui", "dump", "cockpit", "--open", "Tool", "--type", "Tool", "--answer", "accept",
                             "--click", "delete", "--click", "favorite#5"});
    QCOMPARE(out.exitCode, 1); // no favourite to click: the project is gone
    out = testing::runProbe({"ui", "dump", "cockpit", "--open", "Bare", "--click", "heroEditor"});
    QCOMPARE(out.exitCode, 1); // no hero without a report
    out = testing::runProbe({"ui", "dump", "cockpit", "--open", "none"});
    QCOMPARE(out.exitCode, 0);
    dump = QJsonDocument::fromJson(out.out).object();
    QCOMPARE(dump.value("window"), QJsonValue(QJsonValue::Null));
    QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/Tool")));
}

void TestCockpitWindow::dialogConfirmations()
{
    // The desktop's question with a required name: window-modal, answered
    // later, the first button enabled only on the exact name; a question
    // whose widget goes is answered never.
    Confirmations::setAnswerer({});
    auto owner = std::make_unique<QWidget>();
    owner->show();
    Confirmations::Question question;
    question.title = QStringLiteral("„Tool“ endgültig löschen?");
    question.message = QStringLiteral("weg");
    question.buttons = {QStringLiteral("Endgültig löschen"), QStringLiteral("Abbrechen")};
    question.placeholder = QStringLiteral("Projektname zur Bestätigung");
    question.requiredText = QStringLiteral("Tool");
    QList<Confirmations::Answer> answers;
    Confirmations::ask(owner.get(), question, [&answers](Confirmations::Answer answer) { answers.append(answer); });
    QVERIFY(answers.isEmpty()); // returns at once, no nested loop
    auto *dialog = owner->findChild<QDialog *>(QStringLiteral("confirmation"));
    QVERIFY(dialog);
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("confirmationField"));
    QPushButton *remove = nullptr;
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Endgültig löschen"))
            remove = button;
    }
    QVERIFY(remove);
    QVERIFY(!remove->isEnabled());
    for (const QString &typed : {QStringLiteral("tool"), QStringLiteral("Tool "), QStringLiteral(" Tool")}) {
        field->setText(typed);
        QVERIFY2(!remove->isEnabled(), qPrintable(typed));
    }
    field->setText(QStringLiteral("Tool"));
    QVERIFY(remove->isEnabled());
    remove->click();
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(answers.at(0).button, 0);
    QCOMPARE(answers.at(0).text, QStringLiteral("Tool"));

    Confirmations::ask(owner.get(), question, [&answers](Confirmations::Answer answer) { answers.append(answer); });
    owner.reset();
    settle();
    QCOMPARE(answers.size(), 1);
}

void TestCockpitWindow::savesPictures()
{
    project(QStringLiteral("Tool"), fullRecord());
    project(QStringLiteral("Bare"), std::nullopt);
    TolvarData archive = reportOnly(12);
    archive.git.staleDays = 300;
    project(QStringLiteral("Old"), archive);
    reload();
    const QString folder = QDir::currentPath() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(folder));
    for (const QString &name : {QStringLiteral("Tool"), QStringLiteral("Bare"), QStringLiteral("Old")}) {
        ReEntryWindow::show(*m_store, idOf(name));
        settle();
        const QPixmap picture = ReEntryWindow::window()->grab();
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
    dialog->findChild<QLineEdit *>()->setText(QStringLiteral("Too"));
    settle();
    QVERIFY(dialog->grab().save(folder + QStringLiteral("/cockpit-delete-question.png")));
    dialog->reject();
    answerWith(false);
}

QTEST_MAIN(TestCockpitWindow)
#include "TestCockpitWindow.moc"
