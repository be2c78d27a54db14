/*
 * Checks the portfolio view by writing project records to disk, building a store over them and
 * reading the resulting widgets by object name. A case writes its records first, then calls
 * store(), which saves a config watching the case's root before it constructs the TolvarStore,
 * then builds a PortfolioView on that store. After a change it calls settle(), so that background
 * work and queued events have run before labels, rows or tiles are compared. The temporary home is
 * shared by the whole class, while a running case number gives each run its own folder, finds
 * database and call log below it. The layout, colour and relevance cases need no store and call
 * the view's helpers directly.
 */
#include <QTest>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "Models/TolvarConfig.h"
#include "Models/WatchFolder.h"
#include "ProbeRunner.h"
#include "Services/Store/CockpitHooks.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"
#include "Views/Cockpit/CapabilityHeatmap.h"
#include "Views/Knowledge/HitRow.h"
#include "Views/Knowledge/PortfolioDashboardWindow.h"
#include "Views/Knowledge/PortfolioTexts.h"
#include "Views/Knowledge/PortfolioView.h"

using namespace tolvar;
using namespace tolvar::testing;

// The portfolio knowledge window on real project records and the real
// embedder: the tag map and its detail, the search with its relevance, the
// index rebuilt on appearance, the scan menu during scans, questions with no
// agent and with a fake jcode; and the heat map's layout and colours.
class TestPortfolioWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Qt Test runs this before every test function and again for every data row, so the case
    // number counts rows as well. In a full run the four rows of squarifyLayout take case1 to
    // case4 and heatColours gets case5.
    void init();

    void squarifyLayout_data();
    void squarifyLayout();
    void heatColours();
    void relevance_data();
    void relevance();
    void emptyPortfolio();
    void tagMapAndDetail();
    void topThirtyOfMore();
    void searchAfterTheRebuild();
    void scanMenuDuringAnyScan();
    void questionWithoutAgent();
    void questionWithFakeJcode();
    void probeDump();

private:
    // `capabilities` is the inside of a JSON array: objects from capability(), joined with commas
    // by the caller, or empty for a report without any.
    void project(const QString &name, const QByteArray &capabilities) const;
    std::unique_ptr<TolvarStore> store(const QString &provider = QStringLiteral("claude"));
    // Waits up to 20 seconds for the store to become idle, then lets the event loop run. On a
    // timeout the macro records the failure and returns from this helper, not from the test
    // function that called it.
    static void settle(TolvarStore &store)
    {
        QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 20000);
        // An idle store says nothing about events still queued for the widgets, so two rounds of
        // the loop give queued refreshes their turn before a test reads the view.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    QString root() const { return m_home->path(QStringLiteral("case%1").arg(m_case)); }

    // Created once in initTestCase() and kept for all cases, so a script written into it by one
    // case is still there for the ones after it.
    std::unique_ptr<TempHome> m_home;
    int m_case = 0;
};

namespace {

// Splices the bytes into JSON without escaping, so name and detail must not contain quotes or
// backslashes. `tags` is the inside of the array, quotes included: capability("Log B", "",
// "\"Logging\"") gives {"name":"Log B","detail":"","tags":["Logging"]}.
QByteArray capability(const QByteArray &name, const QByteArray &detail, const QByteArray &tags)
{
    return R"({"name":")" + name + R"(","detail":")" + detail + R"(","tags":[)" + tags + "]}";
}

QString labelText(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// Clicks the middle of the first tile carrying the tag. The tag must be written as the map holds
// it, lower-cased and trimmed. QFAIL at the end leaves this helper only; the calling test goes on.
void clickTile(CapabilityHeatmap *map, const QString &tag)
{
    for (const CapabilityHeatmap::Tile &tile : map->tiles()) {
        if (tile.stat.tag == tag) {
            QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, tile.rect.center().toPoint());
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no tile ") + tag));
}

} // namespace

void TestPortfolioWindow::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

void TestPortfolioWindow::init()
{
    ++m_case;
    QDir().mkpath(root());
}

// Makes the project folder and an empty .git folder inside it in one call; no git command runs.
// What counts as git facts comes from the record, which claims a clean repository.
void TestPortfolioWindow::project(const QString &name, const QByteArray &capabilities) const
{
    const QString path = root() + QLatin1Char('/') + name;
    QDir().mkpath(path + QStringLiteral("/.git"));
    writeRecord(path, R"({"tolvar_version":1,"project_path":")" + path.toUtf8()
                          + R"(","git":{"is_repo":true,"has_uncommitted_changes":false},"report":{"capabilities":[)"
                          + capabilities + R"(]},"scoring":{}})");
}

// Call it after the project records are written. The config has to be on disk before the store is
// constructed, because the environment handed over carries no provider or folder list from here.
std::unique_ptr<TolvarStore> TestPortfolioWindow::store(const QString &provider)
{
    TolvarConfig config;
    config.aiProvider = provider;
    config.watchedFolders.append(WatchFolder::create(root()));
    config.save();
    StoreEnvironment env = StoreEnvironment::headless();
    // A database below the case's own root keeps finds of one case out of the next.
    env.findsDatabase = root() + QStringLiteral("/finds.db");
    return std::make_unique<TolvarStore>(env);
}

void TestPortfolioWindow::squarifyLayout_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QList<QRectF>>("expected");
    // The values add up to 24, the area of 6 × 4, so a value equals its tile's area. The two sixes
    // form a column 12 / 4 = 3 wide. In the 3 × 4 left over, 4 and 3 share a row 7/3 high and are
    // 12/7 and 9/7 wide. The last three stand side by side in the remaining 3 × 5/3, with widths
    // 1.2, 1.2 and 0.6.
    QTest::newRow("seven in 6 × 4") << QList<double>{6, 6, 4, 3, 2, 2, 1} << QRectF(0, 0, 6, 4)
                                    << QList<QRectF>{{0, 0, 3, 2},
                                                     {0, 2, 3, 2},
                                                     {3, 0, 12.0 / 7, 7.0 / 3},
                                                     {33.0 / 7, 0, 9.0 / 7, 7.0 / 3},
                                                     {3, 7.0 / 3, 1.2, 5.0 / 3},
                                                     {4.2, 7.0 / 3, 1.2, 5.0 / 3},
                                                     {5.4, 7.0 / 3, 0.6, 5.0 / 3}};
    // Here values must be scaled: 60000 of area over a sum of 9. The 5 gets 33333.3, a full-height
    // column 500/3 wide; in the 400/3 beside it, 3 gets 20000 and is 150 high, 1 gets 6666.7 and
    // is 50 high.
    QTest::newRow("three in 300 × 200") << QList<double>{5, 3, 1} << QRectF(0, 0, 300, 200)
                                        << QList<QRectF>{{0, 0, 500.0 / 3, 200},
                                                         {500.0 / 3, 0, 400.0 / 3, 150},
                                                         {500.0 / 3, 150, 400.0 / 3, 50}};
    // A rectangle without area and an empty list both give no tiles at all, rather than tiles of
    // zero size.
    QTest::newRow("no width") << QList<double>{1, 2} << QRectF(0, 0, 0, 10) << QList<QRectF>{};
    QTest::newRow("no items") << QList<double>{} << QRectF(0, 0, 10, 10) << QList<QRectF>{};
}

void TestPortfolioWindow::squarifyLayout()
{
    QFETCH(QList<double>, values);
    QFETCH(QRectF, rect);
    QFETCH(QList<QRectF>, expected);
    QList<QPair<QString, double>> items;
    // The id is the position in the input, which lets the loop below prove that tiles come back in
    // the order they went in.
    for (qsizetype i = 0; i < values.size(); ++i)
        items.append({QString::number(i), values.at(i)});
    const QList<TreemapTile> tiles = squarify(items, rect);
    // Compared first because the loop indexes `expected` by tile number; a differing count ends
    // the test here.
    QCOMPARE(tiles.size(), expected.size());
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        QCOMPARE(tiles.at(i).id, QString::number(i));
        const QRectF &got = tiles.at(i).rect;
        const QRectF &want = expected.at(i);
        // Edges such as 7/3 have no exact binary form, so coordinates are compared within 1e-9
        // instead of for equality.
        QVERIFY2(std::abs(got.x() - want.x()) < 1e-9 && std::abs(got.y() - want.y()) < 1e-9
                     && std::abs(got.width() - want.width()) < 1e-9 && std::abs(got.height() - want.height()) < 1e-9,
                 qPrintable(QStringLiteral("tile %1").arg(i)));
    }
}

void TestPortfolioWindow::heatColours()
{
    // The second number is the count of capabilities, the third the count of projects, and heat
    // follows the third. Projects run from 1 to 5 here, so 3 lies at (3 - 1) / (5 - 1) = 0.5.
    const QList<TagStat> spread{{QStringLiteral("a"), 1, 1}, {QStringLiteral("b"), 1, 3}, {QStringLiteral("c"), 0, 5}};
    QCOMPARE(CapabilityHeatmap::heatColor(1, spread), HeatColor::cool());
    QCOMPARE(CapabilityHeatmap::heatColor(5, spread), HeatColor::hot());
    QCOMPARE(CapabilityHeatmap::heatColor(3, spread), HeatColor::at(0.5));
    // One row, or all alike: the middle colour.
    const QColor middle = CapabilityHeatmap::heatColor(4, {{QStringLiteral("x"), 2, 4}});
    QVERIFY(std::abs(middle.redF() - 0.61) < 0.01 && std::abs(middle.greenF() - 0.385) < 0.01
            && std::abs(middle.blueF() - 0.285) < 0.01);
    // The noun follows the number of projects: "1 Projekt" but "2 Projekten", with the count of
    // capabilities the same in both.
    QCOMPARE(CapabilityHeatmap::tooltip({QStringLiteral("ci"), 3, 1}), QStringLiteral("ci: 3 Fähigkeiten in 1 Projekt"));
    QCOMPARE(CapabilityHeatmap::tooltip({QStringLiteral("ci"), 3, 2}),
             QStringLiteral("ci: 3 Fähigkeiten in 2 Projekten"));

    // Labels only past 46 × 26; a zero count counts as one; a click selects.
    QStringList picked;
    // `picked` is declared before the map, so it outlives the callback that refers to it.
    CapabilityHeatmap map({{QStringLiteral("big"), 9, 2}, {QStringLiteral("zero"), 0, 1}},
                          [&picked](const QString &tag) { picked.append(tag); });
    // At a height of 26 no tile can be taller than the limit, whatever its width, so none may
    // carry a label.
    map.resize(100, 26);
    map.show();
    for (const CapabilityHeatmap::Tile &tile : map.tiles())
        QVERIFY(!tile.labelled);
    map.resize(460, 430);
    const QList<CapabilityHeatmap::Tile> tiles = map.tiles();
    QCOMPARE(tiles.size(), 2);
    QVERIFY(tiles.at(0).labelled);
    QCOMPARE(tiles.at(0).tagPoints, 15.0);
    // The zero count is weighed as 1 beside the 9, so its tile must cover a tenth of 460 × 430,
    // which is 19780.
    QVERIFY(std::abs(tiles.at(1).rect.width() * tiles.at(1).rect.height() - 460.0 * 430 / 10) < 1e-6);
    clickTile(&map, QStringLiteral("zero"));
    QCOMPARE(picked, QStringList{QStringLiteral("zero")});
}

void TestPortfolioWindow::relevance_data()
{
    QTest::addColumn<float>("score");
    QTest::addColumn<int>("percent");
    // Scores become percentages by truncation, not rounding: 0.999 gives 99. Values outside 0 to 1
    // are clamped, so 1.2 gives 100 and -0.3 gives 0.
    QTest::newRow("minimum") << 0.25f << 25;
    QTest::newRow("almost one") << 0.999f << 99;
    QTest::newRow("above one") << 1.2f << 100;
    QTest::newRow("negative") << -0.3f << 0;
}

void TestPortfolioWindow::relevance()
{
    QFETCH(float, score);
    QFETCH(int, percent);
    QCOMPARE(HitRow::relevanceOf(score), percent);
}

void TestPortfolioWindow::emptyPortfolio()
{
    // The project exists and has a report, but its capability list is empty. That is enough for
    // the empty state, which must still offer an enabled scan button.
    project(QStringLiteral("alpha"), QByteArray());
    auto s = store();
    PortfolioView view(*s);
    view.show();
    settle(*s);
    QVERIFY(view.showsEmptyState());
    QCOMPARE(labelText(&view, "count"), QStringLiteral("0 Fähigkeiten"));
    QCOMPARE(labelText(&view, "emptyTitle"), QStringLiteral("Noch kein Portfolio-Wissen"));
    QVERIFY(view.findChild<QPushButton *>(QStringLiteral("scanEmpty"))->isEnabled());
    QCOMPARE(view.section(), PortfolioView::Section::None);
}

void TestPortfolioWindow::tagMapAndDetail()
{
    // Three capabilities in two projects. Once trimmed and lower-cased, "ci" appears in Log A and
    // Pipeline, so 2 capabilities in 2 projects; "logging" appears in Log A and Log B, so 2
    // capabilities in 1 project.
    project(QStringLiteral("alpha"), capability("Log A", "Rotiert Logs.", R"(" logging","ci")") + ","
                                         + capability("Log B", "", R"("Logging")"));
    project(QStringLiteral("beta"), capability("Pipeline", "Baut.", R"("CI")"));
    auto s = store();
    PortfolioView view(*s);
    view.resize(760, 900);
    view.show();
    settle(*s);
    view.refresh();
    QCOMPARE(view.section(), PortfolioView::Section::TagMap);
    QWidget *map = view.sectionWidget();
    QCOMPARE(labelText(map, "mapHeader"), QStringLiteral("Wissens-Landkarte"));
    // " logging" and "Logging" are one tile; the universe counts them apart
    // (lower-cased, not trimmed): " logging", "logging", "ci".
    QCOMPARE(labelText(map, "mapSummary"), QStringLiteral("Top 2 von 3 Tags · 3 Fähigkeiten · 2 Projekte"));
    auto *heatmap = map->findChild<CapabilityHeatmap *>();
    QCOMPARE(heatmap->height(), 430);
    QCOMPARE(heatmap->stats(), (QList<TagStat>{{QStringLiteral("ci"), 2, 2}, {QStringLiteral("logging"), 2, 1}}));
    QCOMPARE(labelText(map, "legendSize"), QStringLiteral("Größe = Anzahl Fähigkeiten"));

    // Picking a tile clears the answer and the query, and shows the detail:
    // the padded tag is not matched there.
    clickTile(heatmap, QStringLiteral("logging"));
    settle(*s);
    QCOMPARE(view.section(), PortfolioView::Section::TagDetail);
    // The section widget is asked for again after a change of section, so the lookups by name
    // search the one now showing.
    QWidget *detail = view.sectionWidget();
    QCOMPARE(labelText(detail, "tagTitle"), QStringLiteral("🏷 logging"));
    // The tile counted two capabilities, the detail finds one: Log A carries " logging" with its
    // leading blank and does not match the picked "logging", so Log B is left.
    QCOMPARE(labelText(detail, "tagSummary"), QStringLiteral("1 Fähigkeiten · 1 Projekte"));
    QList<HitRow *> rows = detail->findChildren<HitRow *>();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first()->capability().name, QStringLiteral("Log B"));
    // Relevance belongs to search hits. A row reached through a tag has no value, and its label is
    // not even created.
    QVERIFY(!rows.first()->relevance());
    QVERIFY(!rows.first()->findChild<QLabel *>(QStringLiteral("relevance")));

    // The row's buttons reach the store's hooks.
    rows.first()->findChild<QAbstractButton *>(QStringLiteral("finder"))->click();
    rows.first()->findChild<QAbstractButton *>(QStringLiteral("editor"))->click();
    // The calls are read back from the recording hooks in the store's environment. Both carry what
    // the row stands for; Log B belongs to alpha, hence alpha's folder.
    const auto *hooks = dynamic_cast<const RecordingCockpitHooks *>(s->environment().cockpit.get());
    QCOMPARE(hooks->calls().size(), 2);
    QCOMPARE(hooks->calls().at(0).what, QStringLiteral("folder"));
    QCOMPARE(hooks->calls().at(1).what, QStringLiteral("editor"));
    QCOMPARE(hooks->calls().at(1).first, root() + QStringLiteral("/alpha"));

    // A query hides the detail; clearing it brings the same detail back.
    view.setQuery(QStringLiteral("  "));
    settle(*s);
    // Blanks count as a query: two spaces switch to the results, and the message quotes them
    // untrimmed.
    QCOMPARE(view.section(), PortfolioView::Section::Results);
    QCOMPARE(labelText(view.sectionWidget(), "countLine"), QStringLiteral("Keine Treffer für „  “."));
    view.findChild<QToolButton *>(QStringLiteral("clearSearch"))->click();
    settle(*s);
    QCOMPARE(view.section(), PortfolioView::Section::TagDetail);
    // Clearing the search kept the picked tag; the back button is what drops it, so selectedTag()
    // is empty afterwards.
    view.sectionWidget()->findChild<QPushButton *>(QStringLiteral("back"))->click();
    settle(*s);
    QCOMPARE(view.section(), PortfolioView::Section::TagMap);
    QCOMPARE(view.selectedTag(), std::nullopt);
}

void TestPortfolioWindow::topThirtyOfMore()
{
    QByteArray tags;
    // Builds "t100" to "t130" for a single capability, one tag more than the map draws. The
    // summary must still name all 31.
    for (int i = 0; i < 31; ++i)
        tags += (i ? "," : "") + QByteArray("\"t") + QByteArray::number(100 + i) + "\"";
    project(QStringLiteral("alpha"), capability("Viele", "", tags));
    auto s = store();
    PortfolioView view(*s);
    view.resize(760, 900);
    view.show();
    settle(*s);
    view.refresh();
    QCOMPARE(labelText(view.sectionWidget(), "mapSummary"),
             QStringLiteral("Top 30 von 31 Tags · 1 Fähigkeiten · 1 Projekte"));
    QCOMPARE(view.sectionWidget()->findChild<CapabilityHeatmap *>()->tiles().size(), 30);
}

void TestPortfolioWindow::searchAfterTheRebuild()
{
    project(QStringLiteral("alpha"), capability("Log-Rotation", "Rotiert Logdateien täglich.", R"("logging")"));
    project(QStringLiteral("beta"), capability("OAuth-Login", "Login über GitHub.", R"("auth")"));
    auto s = store();
    // Precondition of the case: with an index already there, the rebuild on showing the view would
    // not be what produces the hits.
    QVERIFY(s->capabilityIndex().isEmpty());
    PortfolioView view(*s);
    view.resize(760, 900);
    view.show();
    // Shown with capabilities and no index: the index is rebuilt, and the
    // results follow without further input.
    view.setQuery(QStringLiteral("Logdateien rotieren"));
    settle(*s);
    // The rebuild may finish after the first settle(), so the index is awaited on its own, and the
    // second settle() lets the results that depend on it arrive.
    QTRY_VERIFY(!s->capabilityIndex().isEmpty());
    settle(*s);
    QCOMPARE(view.section(), PortfolioView::Section::Results);
    // The same search made directly on the store is the yardstick, so the test does not fix which
    // scores the embedder gives: the rows must match its hits in number, and the first row its
    // first hit.
    const QList<CapabilityHit> hits = s->searchPortfolio(QStringLiteral("Logdateien rotieren"), 8, 0.25f);
    QVERIFY(!hits.isEmpty());
    const QList<HitRow *> rows = view.sectionWidget()->findChildren<HitRow *>();
    QCOMPARE(rows.size(), hits.size());
    QCOMPARE(labelText(view.sectionWidget(), "countLine"), PortfolioTexts::hitCount(int(hits.size())));
    QCOMPARE(rows.first()->capability().name, hits.first().capability.name);
    QCOMPARE(labelText(rows.first(), "relevance"),
             QString::number(int(std::trunc(hits.first().score * 100.0f))) + QStringLiteral("% passend"));
}

void TestPortfolioWindow::scanMenuDuringAnyScan()
{
    project(QStringLiteral("alpha"), capability("A", "", R"("x")"));
    auto s = store();
    PortfolioView view(*s);
    view.show();
    settle(*s);
    auto *menu = view.findChild<QToolButton *>(QStringLiteral("scanMenu"));
    QVERIFY(menu->isEnabled());
    QCOMPARE(labelText(&view, "count"), QStringLiteral("1 Fähigkeiten"));
    // Sets the flag without starting a scan, so the view is tested for a scan it did not begin
    // itself. No project is named yet, which is why the placeholder shows until
    // setCurrentScanProject().
    s->setIsScanning(true);
    settle(*s);
    QVERIFY(!menu->isEnabled());
    QVERIFY(view.findChild<QWidget *>(QStringLiteral("scanStatus"))->isVisible());
    QCOMPARE(labelText(&view, "scanName"), QStringLiteral("scanne…"));
    s->setCurrentScanProject(QStringLiteral("alpha"));
    settle(*s);
    QCOMPARE(labelText(&view, "scanName"), QStringLiteral("alpha"));
    // The entry point itself refuses while any scan runs.
    const auto before = s->scanTask();
    view.startScan(true);
    // An unchanged task shows that startScan() was refused, even when called past the disabled
    // menu.
    QCOMPARE(s->scanTask(), before);
    s->setIsScanning(false);
    s->setCurrentScanProject(std::nullopt);
}

void TestPortfolioWindow::questionWithoutAgent()
{
    project(QStringLiteral("alpha"), capability("A", "", R"("x")"));
    // This case relies on no jcode being found. It has to run before questionWithFakeJcode(),
    // which writes a jcode script into the shared home.
    auto s = store(QStringLiteral("jcode"));
    PortfolioView view(*s);
    view.show();
    settle(*s);
    auto *question = view.findChild<QLineEdit *>(QStringLiteral("question"));
    auto *send = view.findChild<QPushButton *>(QStringLiteral("send"));
    // A question of blanks is no question: the button stays disabled, and Return, which does not
    // go through the button, must refuse it too.
    question->setText(QStringLiteral(" \t "));
    QVERIFY(!send->isEnabled());
    QTest::keyClick(question, Qt::Key_Return);
    QVERIFY(!view.isAsking());
    question->setText(QStringLiteral("Wo?"));
    QVERIFY(send->isEnabled());
    send->click();
    QTRY_VERIFY(!view.isAsking());
    QCOMPARE(view.chatAnswer(), QStringLiteral("⚠️ Kein AI-Provider."));
    QCOMPARE(view.renderedAnswer(), QStringLiteral("⚠️ Kein AI-Provider."));
    // The question stays in the field after a failed attempt, so it can be sent again.
    QCOMPARE(question->text(), QStringLiteral("Wo?"));
}

void TestPortfolioWindow::questionWithFakeJcode()
{
    const QString calls = root() + QStringLiteral("/calls");
    // The script runs as a child process and learns the log's path through the inherited
    // environment.
    qputenv("FAKE_JCODE_CALLS", calls.toUtf8());
    // The script logs a line for prompts that contain the question, so other calls of jcode do not
    // disturb the count. The one-second sleep keeps the request open long enough for the second
    // Return. printf turns the doubled backslash into one, so the JSON holds \n and decodes to a
    // line break.
    m_home->writeScript(QStringLiteral("jcode"), R"sh(#!/bin/sh
case "$*" in *"Wer loggt"*) echo x >> "$FAKE_JCODE_CALLS" ;; esac
sleep 1
printf '{"text":"Das **Logging** steckt in `alpha`.\\nZweite Zeile"}'
)sh");
    project(QStringLiteral("alpha"), capability("Log", "Rotiert.", R"("logging")"));
    auto s = store(QStringLiteral("jcode"));
    PortfolioView view(*s);
    view.resize(760, 900);
    view.show();
    settle(*s);
    auto *question = view.findChild<QLineEdit *>(QStringLiteral("question"));
    question->setText(QStringLiteral("  Wer loggt?\t"));
    QTest::keyClick(question, Qt::Key_Return);
    QVERIFY(view.isAsking());
    QVERIFY(!view.findChild<QPushButton *>(QStringLiteral("send"))->isEnabled());
    // Return while asking asks nothing more.
    QTest::keyClick(question, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!view.isAsking(), 30000);
    QFile file(calls);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // One line in the log means one request, although Return was pressed twice.
    QCOMPARE(file.readAll().count('\n'), 1);
    // Inline Markdown rendered, the single line break kept.
    QCOMPARE(view.renderedAnswer(), QStringLiteral("Das Logging steckt in alpha.\nZweite Zeile"));
    QCOMPARE(question->text(), QStringLiteral("  Wer loggt?\t"));

    // A tile pick clears the answer.
    view.refresh();
    clickTile(view.sectionWidget()->findChild<CapabilityHeatmap *>(), QStringLiteral("logging"));
    QCOMPARE(view.renderedAnswer(), QString());
    QCOMPARE(view.chatAnswer(), QString());
}

void TestPortfolioWindow::probeDump()
{
    project(QStringLiteral("alpha"), capability("Log", "Rotiert.", R"("logging")"));
    TolvarConfig config;
    config.aiProvider = QStringLiteral("claude");
    config.watchedFolders.append(WatchFolder::create(root()));
    config.save();
    // No store is built in this case: the command finds the project through the config saved
    // above, opens the tag's detail and clicks the row's editor button, whose recorded call comes
    // back in the dump.
    const ProbeOutput out = runProbe({"ui", "dump", "portfolio", "--tag", "logging", "--click", "editor"});
    QVERIFY2(out.exitCode == 0, out.err.constData());
    const QJsonObject dump = QJsonDocument::fromJson(out.out).object();
    QCOMPARE(dump.value(QStringLiteral("title")).toString(), QStringLiteral("Strobian — Portfolio-Wissen"));
    QCOMPARE(dump.value(QStringLiteral("section")).toString(), QStringLiteral("tagDetail"));
    const QJsonObject detail = dump.value(QStringLiteral("tagDetail")).toObject();
    QCOMPARE(detail.value(QStringLiteral("summary")).toString(), QStringLiteral("1 Fähigkeiten · 1 Projekte"));
    QCOMPARE(detail.value(QStringLiteral("rows")).toArray().size(), 1);
    const QJsonArray cockpit = dump.value(QStringLiteral("store")).toObject().value(QStringLiteral("cockpit")).toArray();
    QCOMPARE(cockpit, (QJsonArray{QJsonArray{"editor", root() + QStringLiteral("/alpha")}}));

    // With a scan simulated, the menu entry cannot be clicked. The command reports that by exit
    // code 1 and by naming the control.
    const ProbeOutput scanning = runProbe({"ui", "dump", "portfolio", "--scanning", "alpha", "--click", "scanForce"});
    QCOMPARE(scanning.exitCode, 1);
    QVERIFY(scanning.err.contains("not clickable: scanForce"));
}

QTEST_MAIN(TestPortfolioWindow)
#include "TestPortfolioWindow.moc"
