/*
 * Tests the project table from its pure functions up to the whole window. The sort and cell tests
 * pass hand-built rows and a fixed clock straight to the functions under test. The window tests
 * first write a portfolio of repositories, a configuration and a fake gh script, then open the
 * window over a headless store and drive it by mouse, wheel and keys. That order matters, because
 * the store built by openWindow works on what makePortfolio has left in the temporary home. After
 * an action the tests wait for the store to fall idle, then compare model cells, recorded hook
 * calls, gh arguments, or the texts and pixels painted.
 */
#include <QTest>
#include <QPainter>
#include <QPaintEngine>
#include <QPaintEvent>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include "Models/TolvarConfig.h"
#include "ProbeRunner.h"
#include <QJsonArray>
#include "Models/Uuids.h"
#include "Services/Store/CockpitHooks.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"
#include "Views/Kit/Confirmations.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/ProjectList/ProjectListView.h"
#include "Views/ProjectList/ProjectListWindow.h"
#include "Views/ProjectList/ProjectTableCells.h"
#include "Views/ProjectList/ProjectTableColumns.h"
#include "Views/ProjectList/ProjectTableDelegate.h"
#include <QHelpEvent>
#include <QToolTip>
#include "Views/ProjectList/ProjectTableModel.h"
#include "Views/ProjectList/ProjectTableView.h"
#include "Views/Shell/WindowOpeners.h"

using namespace tolvar;
using namespace tolvar::testing;
using ProjectTableColumns::Column;
using Tint = ProjectTableCells::Tint;

// Lets Tint travel through a QVariant, which is how QTest::addColumn and QFETCH carry the expected
// colour of a data row. It has to stand at global scope and ahead of the first use of Tint as a
// column type.
Q_DECLARE_METATYPE(ProjectTableCells::Tint)

// The project table: its sort, its cells, and every row action over real
// repositories with a fake gh that logs its arguments.
class TestProjectTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once for the whole class, while init and cleanup run around each data row.
    // A test with ten rows therefore gets ten fresh stores but shares one temporary home with the
    // others.
    void initTestCase();
    void init();
    void cleanup();

    // The tests down to addressesThatOpen need neither a store nor a window. A slot ending in
    // _data is no test of its own: Qt Test calls it to fill the table that the slot of the same
    // name then reads row by row.
    void sortKeys_data();
    void sortKeys();
    void scoreAndStale_data();
    void scoreAndStale();
    void tierPrecedence_data();
    void tierPrecedence();
    void commitCell_data();
    void commitCell();
    void nameIconsAndFavourite();
    void addressesThatOpen_data();
    void addressesThatOpen();

    // From here on each test writes its own portfolio first. Those that work on the live table
    // open a window afterwards; probeTable instead hands the portfolio to the probe.
    void headerClicksAndDeliveries();
    void columnLimits();
    void selectedRowInk();
    void columnsFitTheirTexts_data();
    void columnsFitTheirTexts();
    void drawnTexts_data();
    void drawnTexts();
    void iconsFollowAReloadedInventory();
    void localActions();
    void tooltips();
    void retireAndReactivate();
    void doubleClicks();
    void keyboard();
    void firstClickActsUnderPointer_data();
    void firstClickActsUnderPointer();
    void keystrokesAndTheCurrentRow();
    void typingUnderTheStaleSort();
    void headerMeasuresAsThePlainOne();
    void archiveAndDelete();
    void cloneAndRemoteOpen();
    void probeTable();
    void savesPictures();

private:
    // Writes the repositories, the configuration and the fake gh of the current case. Has to run
    // before openWindow or runProbe, and at most once per case, because its folder is named after
    // m_case.
    void makePortfolio();
    // Builds a new m_store and a window over it, and returns once both have settled. The caller
    // owns the window; as a local of the test it is destroyed before cleanup resets the store that
    // it was built on.
    std::unique_ptr<QWidget> openWindow();
    // The pointer belongs to the window and ends with it. It would be null for a window without a
    // table; the callers use it unchecked.
    ProjectTableView *tableOf(QWidget *window) const { return window->findChild<ProjectTableView *>(); }
    void settle() const;
    QStringList ghCalls() const;
    // Finds a row by its exact name, so "zeta" and "Zeta" are different rows. Gives -1 if no row
    // has it. The result holds only until the rows are next sorted, filtered or delivered.
    int rowNamed(ProjectTableView *table, const QString &name) const;
    // False means that the row has no such control, in which case no click was sent. Callers wrap
    // it in QVERIFY, so that a missing control fails the test instead of passing unnoticed.
    bool click(ProjectTableView *table, const QString &rowName, const QString &control) const;
    QString folderOf(const QString &name) const;

    // Shared by all cases. Their portfolios are kept apart by a folder per case, while the
    // configuration and the fake gh are written anew by each makePortfolio.
    std::unique_ptr<TempHome> m_home;
    // Empty in tests that open no window; settle and cleanup therefore check it before they wait.
    std::unique_ptr<TolvarStore> m_store;
    // What the opener registered in init was asked to open, in order: the kind of window and the
    // project it was asked for. No real window comes up for these requests.
    QList<std::pair<WindowOpeners::Window, std::optional<QUuid>>> m_opened;
    // Counts the data rows run so far and names the portfolio folder: the first row that runs
    // would use "case1".
    int m_case = 0;
};

namespace {

// Local time, so that whole calendar days are whole days apart.
const QDateTime kNow(QDate(2026, 12, 20), QTime(12, 0));

// A local project with a fresh random id and a made-up path, for tests that never touch the disk.
// Tier, origin, favourite, note and GitHub address keep their defaults, so a test sets just the
// fields it is about.
PriorityProject local(const QString &name, qint64 score = 0, qint64 stale = 0)
{
    PriorityProject p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.path = QStringLiteral("/p/") + name;
    p.gemScore = score;
    p.staleDays = stale;
    p.lastCommitMessage = QStringLiteral("—");
    return p;
}

// A repository known from GitHub alone. No value for daysAgo leaves pushedAt unset, which stands
// for "never pushed" and is not the same as zero days.
GitHubRepo remote(const QString &name, std::optional<int> daysAgo)
{
    GitHubRepo r;
    r.name = name;
    r.slug = QStringLiteral("me/") + name;
    r.url = QStringLiteral("https://github.com/me/") + name;
    // Counted back from the fixed clock: 10 days gives noon on 10 December 2026. The cells and the
    // sort must be handed the same kNow, or the days they compute would drift with the real date.
    if (daysAgo)
        r.pushedAt = kNow.addDays(-*daysAgo);
    return r;
}

// Reduces rows to their names, so that an order can be compared as one list and a failure shows
// readable text.
QStringList names(const QList<TableRow> &rows)
{
    QStringList out;
    for (const TableRow &row : rows)
        out.append(row.name());
    return out;
}

// The least a cell needs: a clock. No project counts as running and no GitHub match can be looked
// up; tests that need either add it to the context they get from here.
ProjectTableCells::Context noStore()
{
    ProjectTableCells::Context context;
    context.now = kNow;
    return context;
}

// A paint device that keeps the texts drawn on it, as the painter hands
// them to the engine (after any eliding), and draws nothing else.
class TextRecorder : public QPaintDevice
{
public:
    // The size is what QPainter and QWidget::render learn about the device, so it must match the
    // area to be painted for clipping to behave as on screen.
    explicit TextRecorder(QSize size) : m_size(size) {}
    QPaintEngine *paintEngine() const override { return &m_engine; }
    QStringList texts() const { return m_engine.texts; }

protected:
    // Answers as an ordinary 32-bit screen of 96 dpi would. Fonts are measured against these
    // values, so they decide how wide a text comes out and thus where it is elided.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        // This metric is a fixed-point number: the ratio times devicePixelRatioFScale(). Returning
        // the scale itself means a ratio of exactly 1.0, whereas the default of 1 below would be
        // read as a tiny fraction.
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 1;
        }
    }

private:
    // Collects the text items and swallows everything else. The empty overrides are needed because
    // the engine claims to support every feature and so is handed shapes and pictures too.
    class Engine : public QPaintEngine
    {
    public:
        // With all features claimed, QPainter has no reason to emulate a missing one by other
        // means, and a text arrives here as a text.
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        // Called once per text item, in painting order. The item holds the string after the
        // delegate has shortened it, so an elided name shows up with its ellipsis.
        void drawTextItem(const QPointF &, const QTextItem &item) override { texts.append(item.text()); }
        Type type() const override { return QPaintEngine::User; }
        QStringList texts;
    };
    // Mutable because paintEngine() is const in QPaintDevice and yet has to hand out an engine
    // that can be written to.
    mutable Engine m_engine;
    QSize m_size;
};

// The rows' names the table draws, top to bottom.
QStringList namesDrawnIn(ProjectTableView &table)
{
    // As large as the viewport, so that the rows rendered are those the user would see; rows
    // scrolled out of view leave no text.
    TextRecorder device(table.viewport()->size());
    table.viewport()->render(&device);
    // A row also draws scores, badges, notes and icon glyphs. Keeping only texts equal to a whole
    // row name filters these out: of "r10" and "me/r10" the first counts, the second does not. A
    // name drawn elided would be missing from the result as well.
    QSet<QString> all;
    for (const TableRow &row : table.rows())
        all.insert(row.name());
    QStringList drawn;
    for (const QString &text : device.texts()) {
        if (all.contains(text))
            drawn.append(text);
    }
    return drawn;
}

} // namespace

void TestProjectTable::initTestCase()
{
    // Made before the first store or configuration, since both are to live in the temporary home
    // and not in the real one.
    m_home = std::make_unique<TempHome>();
    // Makes the tint known to the meta-type system at run time, in addition to the declaration at
    // the top of the file.
    qRegisterMetaType<ProjectTableCells::Tint>();
}

void TestProjectTable::init()
{
    // Counted up before the test body, so that makePortfolio finds a folder name no earlier case
    // has used.
    ++m_case;
    m_opened.clear();
    // The openers are global, so those of the case before are dropped first. The new one notes the
    // request in m_opened, which the tests read to see which project was opened.
    WindowOpeners::reset();
    WindowOpeners::set(WindowOpeners::Window::ReEntry,
                       [this](std::optional<QUuid> id) { m_opened.append({WindowOpeners::Window::ReEntry, id}); });
    // Questions are recorded globally too; without this, asked().size() would count those of
    // earlier cases.
    Confirmations::clearAsked();
    // No automatic answer by default. A question then comes up as its dialog, which savesPictures
    // relies on; tests that click archive or delete set an answerer of their own first.
    Confirmations::setAnswerer({});
}

void TestProjectTable::cleanup()
{
    // The order here matters: windows close first, then running work ends, then widgets queued for
    // deletion go, and the store they may still refer to is destroyed last.
    ProjectListWindow::close();
    if (m_store)
        QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle(), 20000);
    // Deferred deletions are not carried out by processEvents() when called from outside an event
    // loop, as here, so they are sent explicitly while the store is still alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_store.reset();
    // Answerers set by a test capture its local variables by reference; dropping the answerer
    // keeps a later question from reaching them.
    Confirmations::setAnswerer({});
}

void TestProjectTable::settle() const
{
    // Lets queued events run before the store is asked whether it is idle. Otherwise a click whose
    // work has not begun yet would look like one already finished.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Waits up to 20 seconds for git, gh and file work to end, and goes on as soon as it has.
    // Without a store only the events are run.
    if (m_store)
        QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle(), 20000);
    // What the finished work has posted, such as new rows, layout and repaints, is delivered in
    // these rounds. Several are run because one event may post the next.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// -- sort ----------------------------------------------------------------------------------

void TestProjectTable::sortKeys_data()
{
    // The expected orders share one rule: local projects stand before the GitHub-only ones in
    // either direction, and the sort works within each of the two groups. "name down" therefore
    // ends with Zeta, omega, alpha-web although Zeta would come first overall.
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("order");
    // Delivered: beta, Alpha, gamma, delta, then omega, Zeta, alpha-web.
    // clang-format off
    QTest::newRow("name up")      << "name" << false
        << QStringList{"Alpha", "beta", "delta", "gamma", "alpha-web", "omega", "Zeta"};
    // Names compare without regard to case: Alpha stands next to beta, and Zeta next to omega. A
    // comparison by character code would put the capitals first.
    QTest::newRow("name down")    << "name" << true
        << QStringList{"gamma", "delta", "beta", "Alpha", "Zeta", "omega", "alpha-web"};
    // beta and gamma both score 62 and keep their delivered order, beta first, in this row and in
    // the next. Descending is thus not the ascending list reversed. The repositories have no
    // score, so all three tie and stay as delivered.
    QTest::newRow("score down, tie kept") << "gemScore" << true
        << QStringList{"Alpha", "beta", "gamma", "delta", "omega", "Zeta", "alpha-web"};
    QTest::newRow("score up, tie kept")   << "gemScore" << false
        << QStringList{"delta", "beta", "gamma", "Alpha", "omega", "Zeta", "alpha-web"};
    // The favourites are 5, 3 and 1; beta has none and ranks below 1.
    QTest::newRow("favourite down") << "favorite" << true
        << QStringList{"gamma", "Alpha", "delta", "beta", "omega", "Zeta", "alpha-web"};
    // gamma is Deep, beta and Alpha are both Triaged and stay as delivered, and delta with its
    // default tier comes last.
    QTest::newRow("tier down")    << "tier" << true
        << QStringList{"gamma", "beta", "Alpha", "delta", "omega", "Zeta", "alpha-web"};
    // Local days are 200, 150, 45 and 12. Of the repositories alpha-web has 100 and omega 10; Zeta
    // was never pushed and ranks below both, so it is last here and first in the ascending row.
    QTest::newRow("stale down")   << "staleDays" << true
        << QStringList{"gamma", "delta", "Alpha", "beta", "alpha-web", "omega", "Zeta"};
    QTest::newRow("stale up")     << "staleDays" << false
        << QStringList{"beta", "Alpha", "delta", "gamma", "Zeta", "omega", "alpha-web"};
    // The messages in order are "apply", "fix", "Refactor", "Zed", again regardless of case.
    // Repositories have no commit to compare and stay as delivered.
    QTest::newRow("commit up")    << "commit" << false
        << QStringList{"gamma", "beta", "Alpha", "delta", "omega", "Zeta", "alpha-web"};
    // beta has no note and counts as an empty text, which sorts before "A", "b" and "c".
    QTest::newRow("note up, none as empty") << "ainote" << false
        << QStringList{"beta", "gamma", "Alpha", "delta", "omega", "Zeta", "alpha-web"};
    QTest::newRow("note down")    << "ainote" << true
        << QStringList{"delta", "Alpha", "gamma", "beta", "omega", "Zeta", "alpha-web"};
    // clang-format on
}

void TestProjectTable::sortKeys()
{
    QFETCH(QString, key);
    QFETCH(bool, descending);
    QFETCH(QStringList, order);
    // Each project gets values that put it in a different place under each key, so that a sort by
    // the wrong field would show. The one deliberate tie is the score of 62, shared with gamma.
    PriorityProject beta = local(QStringLiteral("beta"), 62, 12);
    beta.tier = TolvarStore::Tier::Triaged;
    beta.lastCommitMessage = QStringLiteral("fix");
    PriorityProject alpha = local(QStringLiteral("Alpha"), 85, 45);
    alpha.tier = TolvarStore::Tier::Triaged;
    alpha.favorite = 3;
    alpha.lastCommitMessage = QStringLiteral("Refactor");
    alpha.aiNote = QStringLiteral("b");
    PriorityProject gamma = local(QStringLiteral("gamma"), 62, 200);
    gamma.tier = TolvarStore::Tier::Deep;
    gamma.favorite = 5;
    gamma.retired = true; // sorts by its depth, not as retired
    gamma.lastCommitMessage = QStringLiteral("apply");
    gamma.aiNote = QStringLiteral("A");
    PriorityProject delta = local(QStringLiteral("delta"), 20, 150);
    delta.favorite = 1;
    delta.lastCommitMessage = QStringLiteral("Zed");
    delta.aiNote = QStringLiteral("c");
    // The delivered order is part of the test: rows that tie under a key are expected to keep
    // exactly this order.
    const QList<TableRow> rows{TableRow::local(beta),  TableRow::local(alpha), TableRow::local(gamma),
                               TableRow::local(delta), TableRow::remote(remote(QStringLiteral("omega"), 10)),
                               TableRow::remote(remote(QStringLiteral("Zeta"), std::nullopt)),
                               TableRow::remote(remote(QStringLiteral("alpha-web"), 100))};
    // The clock is passed in because a repository's stale days are computed from its last push,
    // while a local project carries its number ready made.
    QCOMPARE(names(ProjectTableColumns::sorted(rows, {key, descending}, kNow)), order);
}

// -- cells -----------------------------------------------------------------------------

void TestProjectTable::scoreAndStale_data()
{
    // The column travels as an int because Column is not declared as a meta-type here; the test
    // casts it back.
    QTest::addColumn<int>("column"); // Score or Stale
    QTest::addColumn<bool>("repo");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Tint>("tint");
    const int score = int(Column::Score);
    const int stale = int(Column::Stale);
    // clang-format off
    QTest::newRow("score 0")   << score << false << 0  << "0"  << Tint::Default;
    // Both sides of each limit are tried: 59 is plain and 60 blue, 79 blue and 80 orange. A limit
    // moved by one fails one of these rows.
    QTest::newRow("score 59")  << score << false << 59 << "59" << Tint::Default;
    QTest::newRow("score 60")  << score << false << 60 << "60" << Tint::Blue;
    QTest::newRow("score 79")  << score << false << 79 << "79" << Tint::Blue;
    QTest::newRow("score 80")  << score << false << 80 << "80" << Tint::Orange;
    QTest::newRow("score 95")  << score << false << 95 << "95" << Tint::Orange;
    // A repository has no score at all and shows a dash, unlike a local project with a score of 0,
    // which shows "0".
    QTest::newRow("repo score") << score << true << 0  << "—"  << Tint::Tertiary;
    QTest::newRow("stale 0")   << stale << false << 0  << "—"   << Tint::Default;
    // Up to 30 days is plain, 31 to 90 orange, from 91 on red. Zero days shows a dash instead of
    // "0d". The repository rows further down repeat the same limits, since their days are computed
    // on another path.
    QTest::newRow("stale 30")  << stale << false << 30 << "30d" << Tint::Default;
    QTest::newRow("stale 31")  << stale << false << 31 << "31d" << Tint::Orange;
    QTest::newRow("stale 90")  << stale << false << 90 << "90d" << Tint::Orange;
    QTest::newRow("stale 91")  << stale << false << 91 << "91d" << Tint::Red;
    // -1 is this table's sign for "never pushed"; the test turns a negative value into an absent
    // push date. The cell then looks the same as for a push today.
    QTest::newRow("repo never pushed") << stale << true << -1 << "—" << Tint::Default;
    QTest::newRow("repo 0")    << stale << true << 0  << "—"   << Tint::Default;
    QTest::newRow("repo 30")   << stale << true << 30 << "30d" << Tint::Default;
    QTest::newRow("repo 31")   << stale << true << 31 << "31d" << Tint::Orange;
    QTest::newRow("repo 90")   << stale << true << 90 << "90d" << Tint::Orange;
    QTest::newRow("repo 91")   << stale << true << 91 << "91d" << Tint::Red;
    // clang-format on
}

void TestProjectTable::scoreAndStale()
{
    QFETCH(int, column);
    QFETCH(bool, repo);
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(Tint, tint);
    const Column which = Column(column);
    ProjectTableCells::Cell cell;
    // Local projects and repositories have separate cell functions; the flag picks the one under
    // test, and both must agree on limits and texts.
    if (repo) {
        cell = ProjectTableCells::remoteCell(remote(QStringLiteral("r"), value < 0 ? std::nullopt : std::optional(value)),
                                             which, noStore());
    } else {
        // The value is given as score and as stale days alike. The column asked for decides which
        // of the two the cell reads, so one data column serves both kinds of row.
        cell = ProjectTableCells::localCell(local(QStringLiteral("p"), value, value), which, noStore());
    }
    QCOMPARE(cell.text, text);
    QCOMPARE(cell.tint, tint);
    // Tested as a flag, so the cell is free to combine it with a vertical alignment.
    QVERIFY(cell.alignment & Qt::AlignRight);
}

void TestProjectTable::tierPrecedence_data()
{
    // Four things compete for one badge. The first three rows take away the strongest flag one at
    // a time: with all set, "Eingestellt" wins; without retired, "läuft…" does; without running,
    // "einstellen?"; and only with none of them does the tier itself show.
    QTest::addColumn<bool>("retired");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("suggested");
    QTest::addColumn<int>("tier");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Tint>("tint");
    const int discovered = int(TolvarStore::Tier::Discovered);
    const int triaged = int(TolvarStore::Tier::Triaged);
    const int deep = int(TolvarStore::Tier::Deep);
    // clang-format off
    QTest::newRow("retired wins")      << true  << true  << true  << deep       << "Eingestellt" << Tint::Tertiary;
    QTest::newRow("running")           << false << true  << true  << deep       << "läuft…"      << Tint::Orange;
    QTest::newRow("suggested")         << false << false << true  << triaged    << "einstellen?" << Tint::Orange;
    QTest::newRow("discovered")        << false << false << false << discovered << "Entdeckt"    << Tint::Tertiary;
    QTest::newRow("triaged")           << false << false << false << triaged    << "Bewertet"    << Tint::Blue;
    QTest::newRow("deep")              << false << false << false << deep       << "Tief"        << Tint::Purple;
    // clang-format on
}

void TestProjectTable::tierPrecedence()
{
    QFETCH(bool, retired);
    QFETCH(bool, running);
    QFETCH(bool, suggested);
    QFETCH(int, tier);
    QFETCH(QString, text);
    QFETCH(Tint, tint);
    PriorityProject project = local(QStringLiteral("p"));
    project.retired = retired;
    project.retireSuggested = suggested;
    project.tier = TolvarStore::Tier(tier);
    // Whether a deep run is under way is no field of the project. It is a set of ids in the
    // context, so the id has to be taken from this very project.
    ProjectTableCells::Context context = noStore();
    if (running)
        context.deepRunning.insert(project.id);
    const ProjectTableCells::Cell cell = ProjectTableCells::localCell(project, Column::Tier, context);
    QCOMPARE(cell.text, text);
    QCOMPARE(cell.tint, tint);
}

void TestProjectTable::commitCell_data()
{
    // An empty string in the first two columns means that the field is left unset, and an empty
    // tip means that the cell is a plain label without a link.
    QTest::addColumn<QString>("githubUrl"); // empty: none
    QTest::addColumn<QString>("sha");       // empty: none
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip"); // empty: a plain label
    // Sixty characters, longer than either limit. With a link the text is the first 42 characters,
    // a separator of 3 and the short hash of 7, 52 in all; without a link the message alone may
    // take 50.
    const QString message = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX"); // 60
    // clang-format off
    QTest::newRow("link") << "https://github.com/me/alpha.git" << "3f2a9c1"
                          << message.left(42) + " · 3f2a9c1" << "Auf GitHub öffnen: me/alpha/commit/3f2a9c1";
    // The ssh form has to lead to the same page as the web form, with the ".git" ending dropped
    // from both.
    QTest::newRow("ssh address") << "git@github.com:me/alpha.git" << "3f2a9c1"
                          << message.left(42) + " · 3f2a9c1" << "Auf GitHub öffnen: me/alpha/commit/3f2a9c1";
    // Address and hash are both needed for a link. This row and the next leave out one of them,
    // and the one after has both but on another host.
    QTest::newRow("no address") << "" << "3f2a9c1" << message.left(50) << "";
    QTest::newRow("no head")    << "https://github.com/me/alpha" << "" << message.left(50) << "";
    QTest::newRow("not github") << "https://gitlab.com/me/alpha" << "3f2a9c1" << message.left(50) << "";
    // clang-format on
}

void TestProjectTable::commitCell()
{
    QFETCH(QString, githubUrl);
    QFETCH(QString, sha);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    PriorityProject project = local(QStringLiteral("p"));
    // Has to be the same text as in the data function, where the expected strings are cut from it.
    project.lastCommitMessage = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX");
    // Empty values are not assigned, so that the cell sees a missing field and not one that is
    // present but empty.
    if (!githubUrl.isEmpty())
        project.githubUrl = githubUrl;
    if (!sha.isEmpty())
        project.headSha = sha;
    const ProjectTableCells::Cell cell = ProjectTableCells::localCell(project, Column::Commit, noStore());
    QCOMPARE(cell.text, text);
    QCOMPARE(cell.tip, tip);
    // The cell is clickable exactly when it has a tip; one without the other would be a link that
    // does nothing, or a label that promises one.
    QCOMPARE(cell.control.isEmpty(), tip.isEmpty());
    QCOMPARE(cell.tint, Tint::Secondary);
    QCOMPARE(cell.points, 10.0);
    if (!tip.isEmpty())
        QCOMPARE(cell.accessible, QStringLiteral("Commit auf GitHub öffnen"));
}

void TestProjectTable::nameIconsAndFavourite()
{
    using Icons = QList<ProjectTableCells::Icon>;
    ProjectTableCells::Context context = noStore();
    // The lambda below captures this variable by reference. Assigning to match later on therefore
    // changes what the same context finds, without building a new one. The project asked about
    // plays no part in the answer.
    std::optional<GitHubRepo> match;
    context.match = [&match](const PriorityProject &) { return match; };

    // One project is changed step by step through the whole test. Each block builds on the fields
    // set before it, so the order of the blocks cannot be changed freely.
    PriorityProject project = local(QStringLiteral("Alpha"));
    // A repository that exists only locally gets no origin icon, which makes the empty list the
    // baseline for the steps after it.
    project.origin = ProjectLifecycle::RepoOrigin::local;
    ProjectTableCells::Cell cell = ProjectTableCells::localCell(project, Column::Name, context);
    QCOMPARE(cell.icons, Icons{});
    QCOMPARE(cell.text, QStringLiteral("Alpha"));
    QCOMPARE(cell.tint, Tint::Blue);
    QCOMPARE(cell.accessible, QStringLiteral("Details für Alpha öffnen"));
    QVERIFY(cell.tip.isEmpty());

    project.origin = ProjectLifecycle::RepoOrigin::ownOrg;
    QCOMPARE(ProjectTableCells::localCell(project, Column::Name, context).icons,
             (Icons{{"building.2.fill", "Eigene Organisation", Tint::Orange, {}}}));
    project.origin = ProjectLifecycle::RepoOrigin::foreign;
    QCOMPARE(ProjectTableCells::localCell(project, Column::Name, context).icons,
             (Icons{{"arrow.triangle.branch", "Fremd / geforkt", Tint::Orange, {}}}));

    // A match decides the fork icon over the origin and adds visibility.
    project.origin = ProjectLifecycle::RepoOrigin::ownPersonal;
    // From here on a match is found. It adds a second icon for the visibility; the first still
    // comes from the origin, because this match is not a fork.
    match = remote(QStringLiteral("alpha"), 3);
    match->isPrivate = true;
    QCOMPARE(ProjectTableCells::localCell(project, Column::Name, context).icons,
             (Icons{{"person.fill", "Eigenes Repo", Tint::Orange, {}},
                    {"lock.fill", "Privates Repo", Tint::Tertiary, "Privat"}}));
    // The origin still says ownPersonal, yet the fork icon shows: what GitHub reports outranks
    // what was worked out locally. The tip names GitHub as the source, unlike the one for a
    // foreign origin above.
    match->isFork = true;
    match->isPrivate = false;
    QCOMPARE(ProjectTableCells::localCell(project, Column::Name, context).icons,
             (Icons{{"arrow.triangle.branch", "Fork (laut GitHub)", Tint::Orange, {}},
                    {"globe", "Öffentliches Repo", Tint::Tertiary, "Öffentlich"}}));

    // Retired: the sleep prefix and the tertiary colour; the label keeps the
    // plain name; the retire button turns into "Reaktivieren".
    project.retired = true;
    cell = ProjectTableCells::localCell(project, Column::Name, context);
    QCOMPARE(cell.text, QStringLiteral("💤 Alpha"));
    QCOMPARE(cell.tint, Tint::Tertiary);
    QCOMPARE(cell.accessible, QStringLiteral("Details für Alpha öffnen"));
    const auto actions = ProjectTableCells::localCell(project, Column::Actions, context).actions;
    QCOMPARE(actions.size(), 5);
    // A missing action keeps its slot as an empty entry. The retire icon thus stays at index 4
    // with or without an address, and the icons line up from row to row.
    QCOMPARE(actions.at(3), std::nullopt); // no GitHub address: the gap
    QCOMPARE(actions.at(0)->tip, QStringLiteral("Dateimanager"));
    QCOMPARE(actions.at(4)->symbol, QStringLiteral("arrow.uturn.backward"));
    QCOMPARE(actions.at(4)->tip, QStringLiteral("Reaktivieren"));
    // A suggestion to retire leaves the symbol and the tip of the action as usual and only tints
    // it orange. The address set here fills the gap at index 3.
    project.retired = false;
    project.retireSuggested = true;
    project.githubUrl = QStringLiteral("https://github.com/me/alpha");
    const auto suggested = ProjectTableCells::localCell(project, Column::Actions, context).actions;
    QCOMPARE(suggested.at(3)->symbol, QStringLiteral("globe"));
    QCOMPARE(suggested.at(4)->symbol, QStringLiteral("archivebox"));
    QCOMPARE(suggested.at(4)->tip, QStringLiteral("Einstellen (archivieren)"));
    QCOMPARE(suggested.at(4)->tint, Tint::Orange);

    // Favourite dots and tooltip.
    project.favorite = 3;
    cell = ProjectTableCells::localCell(project, Column::Fav, context);
    QCOMPARE(cell.dots, 3);
    QCOMPARE(cell.tip, QStringLiteral("Favorit: 3 von 5 Strobian"));
    // Unset is a state of its own with its own tip, which also tells the user where a favourite is
    // given.
    project.favorite.reset();
    cell = ProjectTableCells::localCell(project, Column::Fav, context);
    QCOMPARE(cell.dots, 0);
    QCOMPARE(cell.tip, QStringLiteral("Kein Favorit (im Detail vergeben)"));

    // A GitHub-only repository.
    GitHubRepo repo = remote(QStringLiteral("old"), 5);
    repo.isArchived = true;
    repo.isPrivate = true;
    cell = ProjectTableCells::remoteCell(repo, Column::Name, context);
    QCOMPARE(cell.icons, (Icons{{"icloud", "Nur auf GitHub (nicht geklont)", Tint::Tertiary, {}},
                               {"lock.fill", "Privates Repo", Tint::Tertiary, {}}}));
    QCOMPARE(cell.text, QStringLiteral("old 📦"));
    QCOMPARE(cell.tint, Tint::Tertiary);
    QCOMPARE(cell.tip, QStringLiteral("https://github.com/me/old"));
    QCOMPARE(cell.accessible, QStringLiteral("me/old auf GitHub öffnen"));
    QCOMPARE(ProjectTableCells::remoteCell(repo, Column::Tier, context).text, QStringLiteral("Archiviert"));
    QCOMPARE(ProjectTableCells::remoteCell(repo, Column::AiNote, context).text, QStringLiteral("me/old"));
    // A repository without a clone has no box at all, which is more than an unticked one: it can
    // never join the selection of projects.
    QVERIFY(!ProjectTableCells::remoteCell(repo, Column::Select, context).checkbox);
    QVERIFY(!ProjectTableCells::remoteCell(repo, Column::Fav, context).dots);
    // Tip and tint are joined into one string per action, so a single comparison covers the
    // number, the order and the colours. Each entry is dereferenced, since a repository's actions
    // have no gaps. Deletion alone is red.
    QStringList tips;
    for (const auto &action : ProjectTableCells::remoteCell(repo, Column::Actions, context).actions)
        tips.append(action->tip + QLatin1Char('/') + ProjectTableCells::tintName(action->tint));
    QCOMPARE(tips, (QStringList{"Auf GitHub öffnen/default", "Klonen (wird lokales Projekt)/default",
                                "Auf GitHub archivieren (reversibel)/default", "Auf GitHub löschen (unwiderruflich)/red"}));
}

void TestProjectTable::addressesThatOpen_data()
{
    // A page and a commit are judged apart: an address may open although no commit link can be
    // built from it, but no row expects the reverse.
    QTest::addColumn<QString>("githubUrl");
    QTest::addColumn<QString>("sha");
    QTest::addColumn<bool>("pageOpens");
    QTest::addColumn<QString>("commit"); // empty: does not open
    // clang-format off
    QTest::newRow("plain")       << "https://github.com/me/alpha" << "3f2a" << true
                                 << "https://github.com/me/alpha/commit/3f2a";
    // Three hex digits are refused, while the four of the row above are accepted.
    QTest::newRow("sha too short") << "https://github.com/me/alpha" << "3f2" << true << "";
    // The hash becomes the last part of the link's path, so anything other than hex digits, such
    // as slashes and dots, must not get into it.
    QTest::newRow("sha not hex") << "https://github.com/me/alpha" << "3f2a/../x" << true << "";
    // 65 digits, to test the upper limit on the length.
    QTest::newRow("sha too long") << "https://github.com/me/alpha" << QString(65, QLatin1Char('a')) << true << "";
    // Only web addresses open. A script or a file address opens neither as a page nor as the base
    // of a commit link, even with a proper hash.
    QTest::newRow("script")      << "javascript:alert(1)" << "3f2a" << false << "";
    QTest::newRow("file")        << "file:///etc/passwd" << "3f2a" << false << "";
    // The third slash leaves the host empty, so the address has the right scheme but leads
    // nowhere.
    QTest::newRow("no host")     << "https:///me/alpha" << "3f2a" << false << "";
    // An owner name may not begin with a hyphen. The page still opens as an ordinary web address,
    // but no commit link is derived from it.
    QTest::newRow("bad owner")   << "https://github.com/-me/alpha" << "3f2a" << true << "";
    // clang-format on
}

void TestProjectTable::addressesThatOpen()
{
    QFETCH(QString, githubUrl);
    QFETCH(QString, sha);
    QFETCH(bool, pageOpens);
    QFETCH(QString, commit);
    PriorityProject project = local(QStringLiteral("p"));
    project.githubUrl = githubUrl;
    project.headSha = sha;
    // The result is optional: a refused address gives no value, which the callers can tell from a
    // valid one without looking at the text.
    QCOMPARE(ProjectTableCells::webUrl(githubUrl).has_value(), pageOpens);
    const std::optional<QUrl> url = ProjectTableCells::commitUrl(project);
    // No link is compared as an empty string, the way the data rows write it.
    QCOMPARE(url ? url->toString() : QString(), commit);
}

// -- the table in the window ---------------------------------------------------------------

void TestProjectTable::makePortfolio()
{
    // One folder per case, so repositories left by earlier cases lie outside the watched folder.
    const QString root = m_home->path(QStringLiteral("case%1").arg(m_case));
    // Both fragments are pasted into one JSON text: record goes before "git" and must end in a
    // comma, git goes inside that object and must begin with one. For beta this gives
    // "scoring":{…},"git":{…,"stale_days":12}. A fragment with its comma on the wrong side yields
    // a record that cannot be parsed.
    const auto make = [&](const QString &name, const QByteArray &record, const QByteArray &git) {
        const QString path = makeRepo(root + QStringLiteral("/code/") + name);
        writeRecord(path, R"({"tolvar_version":1,"project_path":")" + path.toUtf8() + "\"," + record
                              + R"("git":{"is_repo":true,"has_uncommitted_changes":false)" + git + "}}");
    };
    // Alpha is the project with everything: favourite, commit message and a GitHub address, which
    // also ties it to the repository "alpha" in the list below.
    make(QStringLiteral("Alpha"), R"("scoring":{"overall_gem_score":85},"favorite":3,)",
         R"(,"last_commit_message":"Refactor the parser","stale_days":45,"github_url":"https://github.com/me/alpha")");
    // beta has no address, which the tests use for the row without a GitHub icon and with one menu
    // entry fewer.
    make(QStringLiteral("beta"), R"("scoring":{"overall_gem_score":62},)", R"(,"stale_days":12)");
    // Matches the repository Zeta by name only.
    make(QStringLiteral("zeta"), R"("scoring":{"overall_gem_score":30},)", R"(,"stale_days":3)");
    // Has to be saved before a store or the probe starts, because they take the watched folder and
    // the user name from it. Just this case's folder is watched.
    TolvarConfig config;
    config.watchedFolders = {WatchFolder::create(root + QStringLiteral("/code"))};
    config.githubUsername = QStringLiteral("me");
    config.save();

    // This folder is shared by all cases and removed first, so that the log holds only the current
    // case's calls. The script logs its arguments, prints the list for "repo list" and reports
    // success for any command. Archive, delete and clone thus leave a log line but change nothing:
    // omega stays in the table even after it was "deleted".
    const QString fake = m_home->path(QStringLiteral("fake-gh"));
    QDir(fake).removeRecursively();
    QDir().mkpath(fake);
    // Three repositories, of which two belong to local projects: alpha to Alpha and Zeta,
    // differing in case, to zeta. Only omega gets a row of its own, so the table starts with four
    // rows. Zeta is the fork and has no push date.
    m_home->writeFile(QStringLiteral("fake-gh/list.json"),
                      R"([{"name":"omega","nameWithOwner":"me/omega","url":"https://github.com/me/omega","isPrivate":true,"isFork":false,"isArchived":false,"pushedAt":"2026-10-01T10:00:00Z"},
{"name":"Zeta","nameWithOwner":"me/Zeta","url":"https://github.com/me/Zeta","isPrivate":false,"isFork":true,"isArchived":false},
{"name":"alpha","nameWithOwner":"me/alpha","url":"https://github.com/me/alpha","isPrivate":true,"isFork":false,"isArchived":false}])");
    // Each run appends its arguments, one line, separated by "|".
    m_home->writeScript(QStringLiteral("gh"), "#!/bin/sh\n"
                                              "d='" + fake.toUtf8() + "'\n"
                                              "printf '%s|' \"$@\" >> \"$d/log\"; echo >> \"$d/log\"\n"
                                              "if [ \"$1 $2\" = 'repo list' ]; then cat \"$d/list.json\"; fi\n"
                                              "exit 0\n");
}

// The calls that matter to a test, one string each, as in "repo|archive|me/omega|--yes|". Every
// argument is followed by a bar, the last one too.
QStringList TestProjectTable::ghCalls() const
{
    QFile log(m_home->path(QStringLiteral("fake-gh/log")));
    // No log yet means that gh was never run, which is an empty list and no failure.
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList calls;
    for (const QByteArray &line : log.readAll().split('\n')) {
        // Listing happens in the background whenever the inventory is loaded, so these lines are
        // left out. The empty piece after the final newline is skipped as well.
        if (!line.isEmpty() && !line.startsWith("repo|list|"))
            calls.append(QString::fromUtf8(line));
    }
    return calls;
}

std::unique_ptr<QWidget> TestProjectTable::openWindow()
{
    m_store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    std::unique_ptr<QWidget> window = ProjectListWindow::makeWindow(*m_store);
    // Set before the window shows, so the rows include the GitHub-only repositories from the
    // start. Tests that count on omega depend on it.
    window->findChild<ProjectListView *>()->state().setSourceFilter(SourceFilter::All);
    window->show();
    // The window comes back with the folders scanned, the inventory loaded and the rows laid out,
    // so a test may look up rows at once.
    settle();
    return window;
}

int TestProjectTable::rowNamed(ProjectTableView *table, const QString &name) const
{
    for (int row = 0; row < table->rows().size(); ++row) {
        if (table->rows().at(row).name() == name)
            return row;
    }
    return -1;
}

// Clicks the control of the named row with the mouse, at its place.
bool TestProjectTable::click(ProjectTableView *table, const QString &rowName, const QString &control) const
{
    // Looked up for each click, because the click before may have sorted or filtered the table.
    const int row = rowNamed(table, rowName);
    // Has to come before controlRect, whose result is in viewport coordinates: a rectangle taken
    // first would be off by the distance scrolled, and a control outside the viewport cannot be
    // hit.
    table->scrollTo(table->model()->index(row, 0));
    const std::optional<QRect> rect = table->controlRect(row, control);
    if (!rect)
        return false;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect->center());
    // Clicks start work in the store; waiting here lets the caller check the outcome on its very
    // next line.
    settle();
    return true;
}

// Takes the path from the store rather than building it from the case folder, since this is the
// form in which the hooks are handed it. Empty if the store knows no such folder.
QString TestProjectTable::folderOf(const QString &name) const
{
    for (const auto &cached : m_store->cachedFolders()) {
        if (cached.displayName == name)
            return cached.path;
    }
    return QString();
}

void TestProjectTable::headerClicksAndDeliveries()
{
    makePortfolio();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectTableView *table = tableOf(window.get());
    QHeaderView *header = table->horizontalHeader();
    QStringList titles;
    for (int i = 0; i < header->count(); ++i)
        titles.append(table->model()->headerData(i, Qt::Horizontal).toString());
    // The position in this list is also the logical index that int(Column::…) yields throughout
    // the tests, so it checks the numbering along with the titles.
    QCOMPARE(titles, (QStringList{"☐", "Projekt", "Score", "🧌", "Stufe", "Stale", "Commit", "AI-Hinweis", "Öffnen"}));
    // Unsorted: the delivered order, no indicator.
    QCOMPARE(names(table->rows()), (QStringList{"Alpha", "beta", "zeta", "omega"}));
    QVERIFY(!header->isSortIndicatorShown());

    // Aims at the middle of the section: near its edge a press would grab the handle that resizes
    // the column. The position is asked for at each click, because a sort can change widths.
    const auto clickHeader = [&](Column column) {
        const int logical = int(column);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2,
                                 header->height() / 2));
        settle();
    };
    // The box and the action column have no sort key, so a click on either leaves the table
    // unsorted and without an indicator.
    clickHeader(Column::Select);
    clickHeader(Column::Actions);
    QCOMPARE(table->currentSort(), std::nullopt);
    QVERIFY(!header->isSortIndicatorShown());

    clickHeader(Column::Score);
    // The first click on the score sorts from high to low: 85, 62, 30. The second one turns it
    // round, and omega, which has no score, stays last both times.
    QCOMPARE(table->currentSort(), (ProjectTableColumns::Sort{"gemScore", true}));
    QCOMPARE(names(table->rows()), (QStringList{"Alpha", "beta", "zeta", "omega"}));
    QCOMPARE(header->sortIndicatorSection(), int(Column::Score));
    clickHeader(Column::Score);
    QCOMPARE(names(table->rows()), (QStringList{"zeta", "beta", "Alpha", "omega"}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // A header without a sort leaves sort and indicator as they were.
    clickHeader(Column::Actions);
    QCOMPARE(header->sortIndicatorSection(), int(Column::Score));
    QCOMPARE(table->currentSort(), (ProjectTableColumns::Sort{"gemScore", false}));

    // An equal delivery repaints without a reset; a new one is sorted again.
    QSignalSpy resets(table->model(), &QAbstractItemModel::modelReset);
    // Ticking a box makes the store deliver the rows again with the same content. The model must
    // not reset for that, since a reset would lose the scroll position and the current row.
    m_store->toggleSelection(m_store->prioritizedProjects().first().id);
    settle();
    QCOMPARE(resets.count(), 0);
    // Alpha stands at index 2 because the table is still sorted by ascending score.
    QCOMPARE(table->rows().at(2).name(), QStringLiteral("Alpha"));
    QVERIFY(table->tableModel().cellAt(table->model()->index(2, int(Column::Select))).checkbox.value());
    window->findChild<ProjectListView *>()->state().setSearchText(QStringLiteral("eta")); // too long to hit the random name of the temporary folder
    settle();
    // One change of the search may cause one reset, not several.
    QCOMPARE(resets.count(), 1);
    // "eta" is found in beta and zeta. They appear by ascending score, 30 before 62, so the chosen
    // sort was applied to the new rows too.
    QCOMPARE(names(table->rows()), (QStringList{"zeta", "beta"}));
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), int(Column::Score));
}

void TestProjectTable::columnLimits()
{
    makePortfolio();
    std::unique_ptr<QWidget> window = openWindow();
    QHeaderView *header = tableOf(window.get())->horizontalHeader();
    // Taken before any resizing, as the widths the table chose itself. The last check compares
    // against them.
    QList<int> widths;
    for (int i = 0; i < header->count(); ++i)
        widths.append(header->sectionSize(i));
    // The table's widths, where the header's title (with room for the sort
    // indicator) fits; the others are wider by that room (see
    // columnsFitTheirTexts).
    const QList<int> table{30, 170, 50, 46, 72, 55, 160, 150, 130};
    // For these columns the title needs no extra room, so the width is exactly the table's own
    // value; for the others only the lower bound below is checked.
    for (const Column fits : {Column::Select, Column::Name, Column::Tier, Column::Commit, Column::AiNote, Column::Actions})
        QCOMPARE(widths.at(int(fits)), table.at(int(fits)));
    for (int i = 0; i < widths.size(); ++i)
        QVERIFY(widths.at(i) >= table.at(i));
    QVERIFY(header->sectionsMovable());
    QCOMPARE(header->sectionResizeMode(int(Column::Select)), QHeaderView::Fixed);
    // 100 is asked for and 60 is kept: the column has an upper limit. The steps after it test the
    // lower limits in the same way, 10 becoming 80 for the name and 50 becoming 100 for the
    // actions.
    header->resizeSection(int(Column::Fav), 100);
    QCOMPARE(header->sectionSize(int(Column::Fav)), 60);
    header->resizeSection(int(Column::Name), 10);
    QCOMPARE(header->sectionSize(int(Column::Name)), 80);
    header->resizeSection(int(Column::Actions), 50);
    QCOMPARE(header->sectionSize(int(Column::Actions)), 100);
    // The commit column takes 400 as given, which shows that the limits belong to single columns
    // and not to the header as a whole.
    header->resizeSection(int(Column::Commit), 400);
    QCOMPARE(header->sectionSize(int(Column::Commit)), 400);
    // The box column is fixed at 30 for code as well as for the mouse.
    header->resizeSection(int(Column::Select), 80);
    QCOMPARE(header->sectionSize(int(Column::Select)), 30);
    // Moving a column changes neither rows nor widths.
    const QStringList before = names(tableOf(window.get())->rows());
    // moveSection takes visual positions. Nothing has been moved yet, so the logical number of the
    // score column is still its visual one; from here on the two differ, while sectionSize keeps
    // going by the logical number.
    header->moveSection(int(Column::Score), 1);
    QCOMPARE(names(tableOf(window.get())->rows()), before);
    QCOMPARE(header->sectionSize(int(Column::Score)), widths.at(int(Column::Score)));
}

namespace {

// The pixel of `area` farthest in colour from its top-left corner (the row's
// fill): the core of what is painted on it.
QColor inkOn(const QImage &image, const QRect &area)
{
    // The caller has to pass an area whose top-left pixel is bare fill; a border or a letter there
    // would turn the measure round.
    const QColor fill = image.pixelColor(area.topLeft());
    QColor farthest = fill;
    // Starts below any possible distance, so an area of one colour returns that colour, meaning no
    // ink was found.
    int best = -1;
    // The bounds are inclusive, as QRect's bottom() and right() name the last pixel inside.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green())
                          + std::abs(c.blue() - fill.blue());
            if (d > best) {
                best = d;
                farthest = c;
            }
        }
    }
    return farthest;
}

// Sum of the differences of the three channels, from 0 for equal colours to 765 between black and
// white. Alpha is ignored.
int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

// On a selected row the tinted texts and symbols are drawn in the palette's
// highlighted text colour, read back from the painted pixels.
void TestProjectTable::selectedRowInk()
{
    makePortfolio();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectTableView *table = tableOf(window.get());
    // Fixed colours make the result independent of the desktop's theme. The two lie far apart: 226
    // + 176 + 79 = 481 by distance(), so the tolerance of 40 used below cannot confuse them.
    QPalette palette = table->palette();
    palette.setColor(QPalette::Highlight, QColor(0x1d, 0x4f, 0x91));
    palette.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xe0));
    table->setPalette(palette);
    const int row = rowNamed(table, QStringLiteral("Alpha"));
    QVERIFY(row >= 0);
    // A click on the score cell, which holds no control, selects the row.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(table->model()->index(row, int(Column::Score))).center());
    settle();
    // The colours below mean something only if the row is really selected, so this is settled
    // before the picture is taken.
    QVERIFY(table->selectionModel()->isRowSelected(row, QModelIndex()));
    // One picture serves both halves of the test: the selected row and an unselected one, painted
    // in the same pass.
    const QImage shot = table->viewport()->grab().toImage();
    const QColor onSelection = palette.color(QPalette::HighlightedText);
    // Alpha: blue name, orange score 85, orange 45 stale days, a tier badge.
    for (const Column column : {Column::Name, Column::Score, Column::Stale, Column::Tier}) {
        const QModelIndex index = table->model()->index(row, int(column));
        const Tint tint = table->tableModel().cellAt(index).tint;
        // One pixel is taken off each side, so that a grid line or frame is not mistaken for the
        // fill or the ink.
        const QColor ink = inkOn(shot, table->visualRect(index).adjusted(1, 1, -1, -1));
        // Smoothed letters may not contain one pixel of the pure colour, hence a tolerance instead
        // of equality.
        QVERIFY2(distance(ink, onSelection) < 40,
                 qPrintable(QStringLiteral("column %1 drawn in %2").arg(int(column)).arg(ink.name())));
        // For tinted cells it is also shown that the tint itself was not used. A cell without a
        // tint has no colour of its own to be told apart from.
        if (tint != Tint::Default)
            QVERIFY(distance(ink, ProjectTableCells::color(tint, palette)) > 100);
    }
    // An unselected row keeps its tints, moved only as far as they need to
    // read on the row's own ground.
    const int other = rowNamed(table, QStringLiteral("beta"));
    // beta scores 62, which lies in the blue range from 60 to 79.
    const QModelIndex score = table->model()->index(other, int(Column::Score));
    QCOMPARE(table->tableModel().cellAt(score).tint, Tint::Blue);
    const QRect cell = table->visualRect(score).adjusted(1, 1, -1, -1);
    const QColor ink = inkOn(shot, cell);
    // Read from the picture and not from the palette, so it holds for whichever fill this row was
    // painted with.
    const QColor ground = shot.pixelColor(cell.topLeft());
    const QColor blue = ProjectTableCells::color(Tint::Blue, palette);
    QVERIFY2(distance(ink, Style::readableOn(blue, ground, 5.5)) < 60, qPrintable(ink.name()));
    // Hue is an angle in degrees. Blue lies far from the point where 359 meets 0, so the plain
    // difference is good enough. Lightness may have moved for contrast, the colour family may not.
    QVERIFY2(qAbs(ink.hsvHue() - blue.hsvHue()) <= 12, qPrintable(ink.name()));
}

void TestProjectTable::columnsFitTheirTexts_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::newRow("default font") << 1.0;
    QTest::newRow("1.5 × font") << 1.5;
}

// Every header title and every short value shows whole at the desktop's
// font, and the table fills its window: the spare width goes to the AI note.
void TestProjectTable::columnsFitTheirTexts()
{
    QFETCH(qreal, scale);
    // Restored by the guard below even when a check ends the test early. The window is declared
    // after the guard and therefore goes first, so it never sees the font change back.
    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPointSizeF(before.pointSizeF() * scale);
    QApplication::setFont(larger);
    const auto restore = qScopeGuard([&]() { QApplication::setFont(before); });

    // Built after the font is set, so that the table measures its columns with the larger font
    // from the start.
    makePortfolio();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectTableView *table = tableOf(window.get());
    // Long and short values side by side: a score of 100 with 803 days, and a score of 7 with 0
    // days, which shows as a dash.
    PriorityProject old = local(QStringLiteral("old"), 100, 803);
    old.tier = TolvarStore::Tier::Deep;
    // Given straight to the table, past the store, because no repository on disk would offer such
    // values.
    table->setRows({TableRow::local(old), TableRow::local(local(QStringLiteral("fresh"), 7, 0))});
    settle();
    QHeaderView *header = table->horizontalHeader();
    const int indicator = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // Starts at 1, since the box column keeps its fixed width whatever the font.
    for (int logical = 1; logical < header->count(); ++logical) {
        const ProjectTableColumns::Spec &spec = ProjectTableColumns::spec(ProjectTableColumns::columnAt(logical));
        // What a title needs: its text, a margin on either side and, if the column can be sorted,
        // the indicator. A title of 40 pixels with a margin of 4 and a mark of 12 would need 40 +
        // 8 + 12 = 60.
        const int title = header->fontMetrics().horizontalAdvance(spec.title) + 2 * margin + (spec.sortKey ? indicator : 0);
        QVERIFY2(header->sectionSize(logical) >= title,
                 qPrintable(QStringLiteral("%1: %2 < %3").arg(spec.title).arg(header->sectionSize(logical)).arg(title)));
    }
    for (int row = 0; row < 2; ++row) {
        for (const Column column : {Column::Score, Column::Tier, Column::Stale}) {
            const QModelIndex index = table->model()->index(row, int(column));
            const ProjectTableCells::Cell cell = table->tableModel().cellAt(index);
            // The parts come from the function the delegate also offers to the other tests here,
            // so the rectangles checked are its own and not an estimate from the column width.
            const QList<ProjectTableDelegate::Part> parts =
                ProjectTableDelegate::layout(cell, table->visualRect(index), table->font());
            // A cell has its own font size, so measuring with the table's font would give the
            // wrong width. Eliding to the part's width and getting the same text back means that
            // it fits.
            const QFontMetricsF metrics(ProjectTableModel::fontOf(cell, table->font()));
            for (const ProjectTableDelegate::Part &part : parts) {
                if (part.kind == ProjectTableDelegate::Part::Kind::Text)
                    QVERIFY2(metrics.elidedText(cell.text, Qt::ElideRight, part.rect.width()) == cell.text,
                             qPrintable(cell.text));
            }
        }
    }
    // Guards the loop above: the wide value was really in the table while the widths were checked.
    QCOMPARE(table->tableModel().cellAt(table->model()->index(0, int(Column::Stale))).text, QStringLiteral("803d"));

    // Wider than its columns: the AI note takes the rest; narrower again:
    // it shrinks back to its own width, and the window keeps the user's size.
    window->resize(1500, 520);
    settle();
    // Equal lengths mean neither an empty strip at the right nor a need to scroll sideways.
    QCOMPARE(header->length(), table->viewport()->width());
    const int note = header->sectionSize(int(Column::AiNote));
    QVERIFY(note > 150);
    window->resize(820, 520);
    settle();
    // The window must not be pushed wider by its columns, or a user could never make it small
    // again.
    QCOMPARE(window->width(), 820);
    QVERIFY(header->sectionSize(int(Column::AiNote)) < note);
    // 150 is the note column's own width, the one columnLimits expects; it gives back the spare
    // width and no more.
    QVERIFY(header->sectionSize(int(Column::AiNote)) >= 150);
}

void TestProjectTable::drawnTexts_data()
{
    // The width is that of the cell to paint into, not of the column, and "whole" says whether the
    // full name is expected.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("whole");
    const QString longName = QStringLiteral("ein-sehr-langer-projektname-der-nicht-passt");
    QTest::newRow("short name, wide cell") << QStringLiteral("kurz") << 400 << true;
    QTest::newRow("long name, wide cell") << longName << 900 << true;
    QTest::newRow("long name, narrow cell") << longName << 90 << false;
}

// What the name cell draws: a text with room shows whole, one without ends
// in an ellipsis after a prefix of itself, however often it is painted.
void TestProjectTable::drawnTexts()
{
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(bool, whole);
    makePortfolio();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectTableView *table = tableOf(window.get());
    // A single row without GitHub data, whose name cell has no icons, so exactly one text is to be
    // drawn.
    table->setRows({TableRow::local(local(name, 42, 3))});
    settle();
    const QModelIndex index = table->model()->index(0, int(Column::Name));
    // The option is built by hand, which lets the test choose the width freely; through the view
    // it would be bound to the column's limits. Font and widget are filled in as the delegate
    // reads them from here.
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.rect = QRect(0, 0, width, table->rowHeight(0));
    option.font = table->font();
    option.widget = table;
    // The second round paints the same cell again. Whatever was kept from the first must give the
    // same text.
    for (int round = 1; round <= 2; ++round) {
        TextRecorder device(option.rect.size());
        {
            // In a block of its own, so the painter ends before the recorded texts are read and
            // before the device goes away.
            QPainter painter(&device);
            table->itemDelegate()->paint(&painter, option, index);
        }
        const QStringList drawn = device.texts();
        QCOMPARE(drawn.size(), 1);
        if (whole) {
            QCOMPARE(drawn.first(), name);
        } else {
            const QString shown = drawn.first();
            // U+2026 is the single ellipsis character, not three dots.
            QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
            // Without its last character the text has to be the beginning of the name, and at
            // least one letter must be left: a lone ellipsis would tell the user nothing.
            QVERIFY2(shown.size() > 1 && name.startsWith(shown.chopped(1)), qPrintable(shown));
            const QFontMetricsF metrics(ProjectTableModel::fontOf(table->tableModel().cellAt(index), table->font()));
            // Measured in the cell's own font: the shortened text, ellipsis included, stays inside
            // the cell.
            QVERIFY(metrics.horizontalAdvance(shown) <= width);
        }
    }
}

// The name cell's GitHub icons come from the inventory; typed after a
// reload that turned the fork into an own repository, the drawn row shows
// the new state, not the one drawn before.
void TestProjectTable::iconsFollowAReloadedInventory()
{
    makePortfolio();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectTableView *table = tableOf(window.get());
    // Waits for the three repositories of the list. A store that is not loading may simply not
    // have begun yet, so the number is checked as well.
    QTRY_VERIFY(!m_store->inventoryLoading() && m_store->githubInventory().size() == 3);
    // The icons are looked for as drawn characters of the symbol font. Without the font there
    // would be none to find, and the later check that one is absent would prove nothing.
    QVERIFY(Symbols::fontAvailable());
    auto *search = window->findChild<QLineEdit *>(QStringLiteral("search"));
    QVERIFY(search);
    QTest::mouseClick(search, Qt::LeftButton, Qt::NoModifier, search->rect().center());
    // Keys go to the widget that has the focus, and the focus may arrive a little after the click.
    QTRY_VERIFY(search->hasFocus());

    // Turns a symbol's name into the one-character text the recorder would hold. The name must be
    // one that Symbols knows, as the result is used unchecked.
    const auto glyph = [](const char *name) {
        const char32_t code = *Symbols::codePoint(QString::fromLatin1(name));
        return QString::fromUcs4(&code, 1);
    };
    const auto drawn = [&] {
        TextRecorder device(table->viewport()->size());
        table->viewport()->render(&device);
        return device.texts();
    };
    QTest::keyClicks(search, QStringLiteral("zeta"));
    // Polled because the filter may follow the typing with a delay.
    QTRY_COMPARE(table->rows().size(), 1);
    settle();
    QStringList texts = drawn();
    QVERIFY2(texts.contains(QStringLiteral("zeta")), qPrintable(texts.join(u'|')));
    QVERIFY2(texts.contains(glyph("arrow.triangle.branch")), qPrintable(texts.join(u'|')));

    // The same three repositories, but Zeta is now private and no longer a fork. The local project
    // zeta is untouched, so its name and score give no hint that anything changed.
    m_home->writeFile(QStringLiteral("fake-gh/list.json"),
                      R"([{"name":"omega","nameWithOwner":"me/omega","url":"https://github.com/me/omega","isPrivate":true,"isFork":false,"isArchived":false},
{"name":"Zeta","nameWithOwner":"me/Zeta","url":"https://github.com/me/Zeta","isPrivate":true,"isFork":false,"isArchived":false},
{"name":"alpha","nameWithOwner":"me/alpha","url":"https://github.com/me/alpha","isPrivate":true,"isFork":false,"isArchived":false}])");
    m_store->refreshGitHubInventory(true);
    // Checked together with inventoryLoading(), which can also be false before the reload has
    // begun; a list without a fork can only be the new one.
    const auto noFork = [this] {
        const QList<GitHubRepo> &repos = m_store->githubInventory();
        return std::none_of(repos.begin(), repos.end(), [](const GitHubRepo &repo) { return repo.isFork; });
    };
    QTRY_VERIFY(!m_store->inventoryLoading() && noFork());
    // Takes away the last letter and types it again. The search text ends as it was, so the same
    // row is shown again and any difference must come from the inventory.
    QTest::keyClick(search, Qt::Key_Backspace);
    QTest::keyClick(search, Qt::Key_A);
    QTRY_COMPARE(table->rows().size(), 1);
    settle();
    texts = drawn();
    QVERIFY2(texts.contains(QStringLiteral("zeta")), qPrintable(texts.join(u'|')));
    QVERIFY2(!texts.contains(glyph("arrow.triangle.branch")), qPrintable(texts.join(u'|')));
    // The lock replaces the globe: the visibility has followed too, not just the fork icon.
    QVERIFY2(texts.contains(glyph("lock.fill")), qPrintable(texts.join(u'|')));
}

void TestProjectTable::localActions()
{
    makePortfolio();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectTableView *table = tableOf(window.get());
    const QString alpha = folderOf(QStringLiteral("Alpha"));
    QVERIFY(click(table, QStringLiteral("Alpha"), QStringLiteral("folder")));
    QVERIFY(click(table, QStringLiteral("Alpha"), QStringLiteral("terminal")));
    QVERIFY(click(table, QStringLiteral("Alpha"), QStringLiteral("editor")));
    QVERIFY(click(table, QStringLiteral("Alpha"), QStringLiteral("github")));
    // beta has no address, so its row has no such control. The gap is not clickable.
    QVERIFY(!table->controlRect(rowNamed(table, QStringLiteral("beta")), QStringLiteral("github")));
    // The cast works because the headless environment holds the recording class. The object
    // belongs to the environment; hooks->calls() grows with later clicks, so the pointer can be
    // asked again at the end.
    const auto *hooks = dynamic_cast<const RecordingCockpitHooks *>(m_store->environment().cockpit.get());
    // Three calls although four icons were clicked: the GitHub icon goes through the address
    // opener, checked next.
    QCOMPARE(hooks->calls(), (QList<RecordingCockpitHooks::Call>{{"folder", alpha, {}, {}},
                                                                 {"terminal", alpha, {}, {}},
                                                                 {"editor", alpha, {}, {}}}));
    const auto *opener = dynamic_cast<const RecordingUrlOpener *>(m_store->environment().urlOpener.get());
    QCOMPARE(opener->opened(), QList<QUrl>{QUrl(QStringLiteral("https://github.com/me/alpha"))});

    // The check box toggles the selection; the name opens the cockpit.
    QVERIFY(click(table, QStringLiteral("beta"), QStringLiteral("check")));
    // The id is read from the row, since projects are identified by id in the selection and in the
    // opened windows.
    const QUuid beta = table->rows().at(rowNamed(table, QStringLiteral("beta"))).project()->id;
    QCOMPARE(m_store->selectedProjectIds(), QSet<QUuid>{beta});
    // A second click on the same box takes the project out again, and the selection ends empty
    // before the next step.
    QVERIFY(click(table, QStringLiteral("beta"), QStringLiteral("check")));
    QVERIFY(m_store->selectedProjectIds().isEmpty());
    QVERIFY(click(table, QStringLiteral("beta"), QStringLiteral("name")));
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.at(0).second, beta);

    // The name-matched zeta carries Zeta's fork and visibility icons.
    const int zeta = rowNamed(table, QStringLiteral("zeta"));
    QStringList icons;
    for (const auto &icon : table->tableModel().cellAt(table->model()->index(zeta, int(Column::Name))).icons)
        icons.append(icon.symbol);
    // Both come from the repository Zeta, a public fork. The project's record has no address, so
    // the match can only have been made by name, with case ignored.
    QCOMPARE(icons, (QStringList{"arrow.triangle.branch", "globe"}));

    // A control whose row is gone does nothing.
    const QString alphaId = table->rows().at(rowNamed(table, QStringLiteral("Alpha"))).id();
    // Filters Alpha out while its id is still held, as may happen when a click arrives after the
    // rows have changed.
    window->findChild<ProjectListView *>()->state().setSearchText(QStringLiteral("beta"));
    settle();
    table->activate(alphaId, QStringLiteral("folder"));
    // Still the three calls from above. activate() finds rows by id and leaves one it cannot find
    // alone.
    QCOMPARE(hooks->calls().size(), 3);
}

void TestProjectTable::tooltips()
{
    makePortfolio();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectTableView *table = tableOf(window.get());
    QApplication::setActiveWindow(window.get());
    // The part is an index into the delegate's layout of the cell: icons come first, then the
    // text. In omega's name cell 0 is the cloud, 1 the lock and 2 the name itself.
    const auto tipAt = [&](int row, Column column, int part) {
        const QModelIndex index = table->model()->index(row, int(column));
        const QList<ProjectTableDelegate::Part> parts = ProjectTableDelegate::layout(
            table->tableModel().cellAt(index), table->visualRect(index), table->font());
        const QPoint at = parts.at(part).rect.center();
        // The help event is sent directly, so the test need not hover and wait for the desktop's
        // delay. It carries the position both in the viewport and on the screen.
        QHelpEvent help(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &help);
        // No visible tip is returned as an empty text, so that an old text is not taken for the
        // answer.
        const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
        // Hidden again right away, or the next call could find this tip still showing.
        QToolTip::hideText();
        return text;
    };
    const int alpha = rowNamed(table, QStringLiteral("Alpha"));
    const int omega = rowNamed(table, QStringLiteral("omega"));
    // Alpha is tied to the private repository "alpha", hence the lock beside its origin icon.
    QCOMPARE(tipAt(alpha, Column::Name, 0), QStringLiteral("Eigenes Repo"));
    QCOMPARE(tipAt(alpha, Column::Name, 1), QStringLiteral("Privates Repo"));
    QCOMPARE(tipAt(alpha, Column::Fav, 0), QStringLiteral("Favorit: 3 von 5 Strobian"));
    QCOMPARE(tipAt(alpha, Column::Actions, 0), QStringLiteral("Dateimanager"));
    QCOMPARE(tipAt(alpha, Column::Actions, 3), QStringLiteral("GitHub"));
    QCOMPARE(tipAt(omega, Column::Name, 2), QStringLiteral("https://github.com/me/omega"));
    QCOMPARE(tipAt(omega, Column::Actions, 3), QStringLiteral("Auf GitHub löschen (unwiderruflich)"));
}

void TestProjectTable::retireAndReactivate()
{
    makePortfolio();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectListView *view = window->findChild<ProjectListView *>();
    // Retired projects have to stay listed, because the test reads the row after retiring it and
    // clicks it once more.
    view->state().setHideRetired(false);
    settle();
    ProjectTableView *table = tableOf(window.get());
    const QString beta = folderOf(QStringLiteral("beta"));
    // Reads the record from disk at each call, so it shows what was written and not what the store
    // holds in memory. A missing key would give an undefined value, which equals neither true nor
    // false.
    const auto recordRetired = [&]() {
        QFile file(beta + QStringLiteral("/.tolvar"));
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("retired"));
    };
    QVERIFY(click(table, QStringLiteral("beta"), QStringLiteral("retire")));
    QCOMPARE(recordRetired(), QJsonValue(true));
    // Looked up after the click, since retiring can move the row.
    const int row = rowNamed(table, QStringLiteral("beta"));
    const auto &model = table->tableModel();
    QCOMPARE(model.cellAt(model.index(row, int(Column::Name))).text, QStringLiteral("💤 beta"));
    QCOMPARE(model.cellAt(model.index(row, int(Column::Tier))).text, QStringLiteral("Eingestellt"));
    QCOMPARE(model.cellAt(model.index(row, int(Column::Actions))).actions.at(4)->tip, QStringLiteral("Reaktivieren"));
    // The control keeps its name in both states; only its icon, its tip and its effect change.
    QVERIFY(click(table, QStringLiteral("beta"), QStringLiteral("retire")));
    // The record must hold an explicit false; a key that was merely removed would fail here.
    QCOMPARE(recordRetired(), QJsonValue(false));
    QCOMPARE(model.cellAt(model.index(rowNamed(table, QStringLiteral("beta")), int(Column::Name))).text,
             QStringLiteral("beta"));
}

void TestProjectTable::doubleClicks()
{
    makePortfolio();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectTableView *table = tableOf(window.get());
    // The GitHub-only row exists, so the double click is delivered, but there is no local project
    // to open.
    QVERIFY(table->doubleClickRow(rowNamed(table, QStringLiteral("omega"))));
    settle();
    QVERIFY(m_opened.isEmpty());
    QVERIFY(table->doubleClickRow(rowNamed(table, QStringLiteral("Alpha"))));
    settle();
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.at(0).second, table->rows().at(rowNamed(table, QStringLiteral("Alpha"))).project()->id);
    // On a control the double-click event is that control's click (QTest
    // sends it alone, without the press and release before it) and opens
    // nothing.
    const int beta = rowNamed(table, QStringLiteral("beta"));
    // The box's position is taken before the click and stays right, because nothing scrolls in
    // between.
    const QPoint box = table->controlRect(beta, QStringLiteral("check"))->center();
    // Counts changes and not just the end state: two toggles would cancel out, and so would a
    // click handled both as a press and as a double click.
    QSignalSpy toggles(m_store.get(), &TolvarStore::selectedProjectIdsChanged);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, box);
    settle();
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(toggles.count(), 1);
    QCOMPARE(m_store->selectedProjectIds(), QSet<QUuid>{table->rows().at(beta).project()->id});
}

// The table by keyboard: one Tab stop, arrows move the current row, Space
// ticks its box, Enter opens it, and the menu key or Shift+F10 lists the
// row's action icons, which then act as their clicks do.
void TestProjectTable::keyboard()
{
    makePortfolio();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectTableView *table = tableOf(window.get());
    // Key events and focus depend on the window being the active one, so the test waits for that
    // before it asks for the focus widget.
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    const int alpha = rowNamed(table, QStringLiteral("Alpha"));
    // The score cell has no control, so the click sets the focus and the current row without
    // triggering anything.
    const QModelIndex score = table->model()->index(alpha, int(Column::Score));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(score).center());
    QCOMPARE(QApplication::focusWidget(), table);

    // Tab leaves at once, Shift+Tab comes back: no walk through the cells.
    QTest::keyClick(table, Qt::Key_Tab);
    QWidget *next = QApplication::focusWidget();
    // The next widget must be outside the table, not a child of it or another cell.
    QVERIFY(next && next != table && !table->isAncestorOf(next));
    QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), table);
    // Leaving and coming back keeps the current row, so a keyboard user goes on where they were.
    QCOMPARE(table->currentIndex().row(), alpha);

    QTest::keyClick(table, Qt::Key_Down);
    const int beta = rowNamed(table, QStringLiteral("beta"));
    QCOMPARE(table->currentIndex().row(), beta);
    const QUuid betaId = table->rows().at(beta).project()->id;
    // Space ticks and does not open; Return opens and does not tick. m_opened is checked as empty
    // in between to tell the two apart.
    QTest::keyClick(table, Qt::Key_Space);
    settle();
    QCOMPARE(m_store->selectedProjectIds(), QSet<QUuid>{betaId});
    QTest::keyClick(table, Qt::Key_Space);
    settle();
    QVERIFY(m_store->selectedProjectIds().isEmpty());
    QVERIFY(m_opened.isEmpty());
    QTest::keyClick(table, Qt::Key_Return);
    settle();
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.at(0).second, betaId);

    // The menu holds the icons' entries, in their order.
    const auto openMenu = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) -> QMenu * {
        // The menu is opened by a key on the table and found afterwards, as the key click gives no
        // pointer to it.
        QTest::keyClick(table, key, modifiers);
        QTest::qWait(50);
        // Menus used before may still exist as hidden children of the table, so it is the visible
        // one that counts.
        for (QMenu *menu : table->findChildren<QMenu *>(QStringLiteral("projectRowMenu"))) {
            if (menu->isVisible())
                return menu;
        }
        return nullptr;
    };
    const auto entries = [](QMenu *menu) {
        QStringList texts;
        for (QAction *action : menu->actions())
            texts.append(action->text());
        return texts;
    };
    QMenu *menu = openMenu(Qt::Key_F10, Qt::ShiftModifier);
    QVERIFY(menu);
    // Four entries: beta has no GitHub address, and the gap in its icons does not turn into an
    // empty menu entry.
    QCOMPARE(entries(menu), (QStringList{"Dateimanager", "Terminal", "VS Code", "Einstellen (archivieren)"}));
    // One step down leads to the second entry, Terminal, because the menu opens with its first
    // entry already current.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    settle();
    const auto *hooks = dynamic_cast<const RecordingCockpitHooks *>(m_store->environment().cockpit.get());
    // The same call that a click on the terminal icon makes, for the row that was current when the
    // menu opened.
    QCOMPARE(hooks->calls(), (QList<RecordingCockpitHooks::Call>{{"terminal", folderOf(QStringLiteral("beta")), {}, {}}}));

    // On Alpha, with its GitHub address, the menu key and the globe entry.
    QTest::keyClick(table, Qt::Key_Up);
    menu = openMenu(Qt::Key_Menu, Qt::NoModifier);
    QVERIFY(menu);
    QCOMPARE(entries(menu), (QStringList{"Dateimanager", "Terminal", "VS Code", "GitHub", "Einstellen (archivieren)"}));
    // Three steps from the first entry reach the fourth, which is GitHub in Alpha's list of five.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    settle();
    const auto *opener = dynamic_cast<const RecordingUrlOpener *>(m_store->environment().urlOpener.get());
    QCOMPARE(opener->opened(), QList<QUrl>{QUrl(QStringLiteral("https://github.com/me/alpha"))});

    // A GitHub-only row has no box: Space ticks nothing, Enter opens nothing.
    table->setCurrentIndex(table->model()->index(rowNamed(table, QStringLiteral("omega")), int(Column::Score)));
    QTest::keyClick(table, Qt::Key_Space);
    QTest::keyClick(table, Qt::Key_Return);
    settle();
    QVERIFY(m_store->selectedProjectIds().isEmpty());
    // Still the one window from Return on beta: neither key had an effect on the GitHub-only row.
    QCOMPARE(m_opened.size(), 1);
}

// The click that gives the table its focus acts on what is under the
// pointer, on a table the wheel has moved away from its top while the search
// field held the focus: it neither scrolls nor picks another row first.
void TestProjectTable::firstClickActsUnderPointer_data()
{
    // The row to click is wheelRows + below. With 1 + 1 it is row 2, the local zeta, which has a
    // folder icon and a box; with 12 + 2 it is row 14, past the three local projects, and so a
    // GitHub-only one with a delete icon.
    QTest::addColumn<int>("wheelRows");
    QTest::addColumn<int>("below"); // rows between the top one and the one clicked
    QTest::addColumn<QString>("control");
    // clang-format off
    QTest::newRow("folder icon")          << 1  << 1 << "folder";
    QTest::newRow("check box")            << 1  << 1 << "check";
    QTest::newRow("GitHub-only deletion") << 12 << 2 << "delete";
    // clang-format on
}

void TestProjectTable::firstClickActsUnderPointer()
{
    QFETCH(int, wheelRows);
    QFETCH(int, below);
    QFETCH(QString, control);
    makePortfolio();
    // Enough GitHub-only rows that the table scrolls.
    QByteArray list = "[";
    // Names are padded to two digits, r01 to r24, so that sorting by name and by number agree. The
    // fourth row of the table is r01, and row 14 is r12.
    for (int i = 1; i <= 24; ++i) {
        const QByteArray name = QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')).toUtf8();
        list += QByteArray(i > 1 ? "," : "") + R"({"name":")" + name + R"(","nameWithOwner":"me/)" + name
                + R"(","url":"https://github.com/me/)" + name + R"(","isPrivate":false,"isFork":false,"isArchived":false})";
    }
    // Replaces the list that makePortfolio wrote, so it has to come after that and before the
    // window loads the inventory.
    m_home->writeFile(QStringLiteral("fake-gh/list.json"), list + "]");
    // Every question is answered as cancelled. The deletion row thus proves that the question
    // names the right repository while gh is never called.
    Confirmations::setAnswerer([](const Confirmations::Question &) { return Confirmations::Answer{-1, QString()}; });
    std::unique_ptr<QWidget> window = openWindow();
    ProjectTableView *table = tableOf(window.get());
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *search = window->findChild<QLineEdit *>(QStringLiteral("search"));
    QVERIFY(search);
    QTest::mouseClick(search, Qt::LeftButton, Qt::NoModifier, search->rect().center());
    QTRY_VERIFY(search->hasFocus());
    // No row is current yet. This is the situation in question: taking the focus could make the
    // table choose and scroll to a row of its own before the click counts.
    QVERIFY(!table->currentIndex().isValid());

    // A high-resolution wheel turns a third of a notch per row.
    QScrollBar *bar = table->verticalScrollBar();
    // The angle is given in eighths of a degree, 120 to a notch. At three rows per notch, -40
    // moves down by one row, and the pixel delta is left empty.
    const auto turn = [table](QPoint delta) {
        const QPoint at = table->viewport()->rect().center();
        QWheelEvent wheel(QPointF(at), QPointF(table->viewport()->mapToGlobal(at)), QPoint(), delta, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(table->viewport(), &wheel);
    };
    for (int i = 0; i < wheelRows; ++i)
        turn(QPoint(0, -40));
    // Confirms that each turn moved exactly one row; the row number below is worked out from it.
    QTRY_COMPARE(bar->value(), wheelRows);
    const int row = wheelRows + below;
    const QString rowName = table->rows().at(row).name();
    // Sideways too, where the control lies right of the viewport.
    for (int i = 0; i < 20 && !table->viewport()->rect().contains(table->controlRect(row, control)->center()); ++i)
        turn(QPoint(-120, 0));
    // Asked for again after the scrolling, as the rectangle moves with the table. It must now lie
    // inside the viewport, or the click would miss the table.
    const std::optional<QRect> rect = table->controlRect(row, control);
    QVERIFY(rect);
    QVERIFY(table->viewport()->rect().contains(rect->center()));
    // The sideways position is kept as well, since making a cell current could scroll the table to
    // it.
    const int across = table->horizontalScrollBar()->value();

    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect->center());
    settle();
    QCOMPARE(QApplication::focusWidget(), table);
    // Neither bar has moved, so the row under the pointer is still the one aimed at.
    QCOMPARE(bar->value(), wheelRows);
    QCOMPARE(table->horizontalScrollBar()->value(), across);
    const auto *hooks = dynamic_cast<const RecordingCockpitHooks *>(m_store->environment().cockpit.get());
    if (control == QLatin1String("folder")) {
        QCOMPARE(hooks->calls(), (QList<RecordingCockpitHooks::Call>{{"folder", folderOf(rowName), {}, {}}}));
    } else if (control == QLatin1String("check")) {
        // Compares with the row's own project: ticking any other box would fail here, as would
        // ticking two.
        QCOMPARE(m_store->selectedProjectIds(), QSet<QUuid>{table->rows().at(row).project()->id});
    } else {
        QCOMPARE(Confirmations::asked().size(), 1);
        // The title names the repository, which shows that the row under the pointer was taken and
        // not its neighbour.
        QCOMPARE(Confirmations::asked().at(0).title, QStringLiteral("„me/%1“ UNWIDERRUFLICH löschen?").arg(rowName));
    }
    QVERIFY(hooks->calls().size() <= 1);
    // Folder and box have nothing to do with gh, and the deletion was cancelled.
    QCOMPARE(ghCalls(), QStringList{});
}

// Keys typed into the search field while a row of the scrolled table is
// current and selected: a key that leaves the rows as they are keeps the
// row, its selection and the scroll position; one that changes the rows
// starts the table afresh, and Down then goes to the first row found. After
// every key the table draws the rows it holds, from its top row down.
void TestProjectTable::keystrokesAndTheCurrentRow()
{
    makePortfolio();
    // r01 to r24, then s1 to s4.
    QByteArray list = "[";
    // Two groups of names, 24 with r and 4 with s, so that typing "r" removes rows and the "1"
    // after it removes more.
    for (int i = 1; i <= 28; ++i) {
        const QByteArray name = (i <= 24 ? QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0'))
                                         : QStringLiteral("s%1").arg(i - 24))
                                    .toUtf8();
        list += QByteArray(i > 1 ? "," : "") + R"({"name":")" + name + R"(","nameWithOwner":"me/)" + name
                + R"(","url":"https://github.com/me/)" + name + R"(","isPrivate":false,"isFork":false,"isArchived":false})";
    }
    m_home->writeFile(QStringLiteral("fake-gh/list.json"), list + "]");
    std::unique_ptr<QWidget> window = openWindow();
    auto *view = window->findChild<ProjectListView *>();
    // Only the repositories: their names and slugs are all the search sees.
    view->state().setSourceFilter(SourceFilter::GitHub);
    settle();
    ProjectTableView *table = tableOf(window.get());
    // Just the list: the local projects are filtered out.
    QCOMPARE(table->rows().size(), 28);
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    const auto drawnNames = [table]() { return namesDrawnIn(*table); };
    // The rows that ought to be painted, by geometry: from the one at the top edge to the one at
    // the bottom edge, both counted even if cut off. This is set against what the painter really
    // drew.
    const auto shownNames = [table]() {
        const int top = table->rowAt(0);
        int bottom = table->rowAt(table->viewport()->height() - 1);
        // rowAt gives -1 below the last row, which is the case when the rows do not fill the
        // viewport. The last row is then the bottom one.
        if (bottom < 0)
            bottom = int(table->rows().size()) - 1;
        return names(table->rows().mid(top, bottom - top + 1));
    };

    QScrollBar *bar = table->verticalScrollBar();
    // Whole notches this time; how far they go is left to the table, and the position reached is
    // kept in scrolled.
    for (int i = 0; i < 4; ++i) {
        const QPoint at = table->viewport()->rect().center();
        QWheelEvent wheel(QPointF(at), QPointF(table->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(table->viewport(), &wheel);
    }
    QTRY_VERIFY(bar->value() > 0);
    const int scrolled = bar->value();
    // The second visible row and not the first, which might be cut off at the top and would then
    // be scrolled into view by the click.
    const int row = table->rowAt(0) + 1;
    const QString rowName = table->rows().at(row).name();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(table->model()->index(row, int(Column::Score))).center());
    settle();
    QCOMPARE(table->currentIndex().row(), row);
    auto *search = window->findChild<QLineEdit *>(QStringLiteral("search"));
    QTest::mouseClick(search, Qt::LeftButton, Qt::NoModifier, search->rect().center());
    QTRY_VERIFY(search->hasFocus());

    // Every slug starts with "me/".
    QSignalSpy resets(table->model(), &QAbstractItemModel::modelReset);
    // "m", "me" and "me/" each match all 28 slugs, so the rows stay equal and everything tied to
    // them has to stay as well.
    for (const Qt::Key key : {Qt::Key_M, Qt::Key_E, Qt::Key_Slash}) {
        QTest::keyClick(search, key);
        settle();
        QCOMPARE(table->rows().size(), 28);
        QCOMPARE(table->currentIndex().row(), row);
        QCOMPARE(table->rows().at(row).name(), rowName);
        QVERIFY(table->selectionModel()->isRowSelected(row, QModelIndex()));
        QCOMPARE(bar->value(), scrolled);
        QCOMPARE(drawnNames(), shownNames());
    }
    // The reason for the above: no reset took place, as an equal set of rows does not rebuild the
    // model.
    QCOMPARE(resets.count(), 0);
    QCOMPARE(search->text(), QStringLiteral("me/"));

    // "me/r" drops the four s-repositories below: the rows start afresh.
    QTest::keyClick(search, Qt::Key_R);
    settle();
    QCOMPARE(table->rows().size(), 24);
    // The row picked before may still be among the 24, but it is not searched for: a changed set
    // of rows starts with nothing picked.
    QVERIFY(!table->currentIndex().isValid());
    QVERIFY(!table->selectionModel()->hasSelection());
    // The scroll position stays, within the shorter range.
    QVERIFY(bar->maximum() > 0);
    // With fewer rows the bar's end can lie above the old position. The smaller of the two is
    // where the view must stand.
    QCOMPARE(bar->value(), std::min(scrolled, bar->maximum()));
    QCOMPARE(drawnNames(), shownNames());
    // "me/r1": ten rows, which need no scrolling.
    QTest::keyClick(search, Qt::Key_1);
    settle();
    // The text is searched as a piece of the slug, so "me/r1" finds r10 to r19 and not r01 or r21.
    QCOMPARE(names(table->rows()), (QStringList{"r10", "r11", "r12", "r13", "r14", "r15", "r16", "r17", "r18", "r19"}));
    QCOMPARE(bar->value(), 0);
    QCOMPARE(drawnNames(), shownNames());

    // Taken back: every repository again, drawn from the table's top row.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(search, Qt::Key_Backspace);
    // Five steps back, one for each character of "me/r1".
    settle();
    QCOMPARE(search->text(), QString());
    QCOMPARE(table->rows().size(), 28);
    // At the top, where the ten rows left it.
    QCOMPARE(bar->value(), 0);
    QCOMPARE(drawnNames(), shownNames());
    QTest::keyClick(search, Qt::Key_Down);
    // Down in the search field hands the focus to the table and makes its first row current, so
    // the user can go on without the mouse.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(table));
    QCOMPARE(table->currentIndex().row(), 0);
}

// Typed under the "Stale" sort, chosen by a click on its header: after
// every key the rows stand in stale order, the painted rows are the rows
// shown, the sorted columns have room for their titles and the indicator,
// the stale days show whole, and the horizontal scroll bar reaches the
// last column. A row picked before stays picked until the rows change.
void TestProjectTable::typingUnderTheStaleSort()
{
    makePortfolio();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectTableView *table = tableOf(window.get());
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QHeaderView *header = table->horizontalHeader();
    const int stale = int(Column::Stale);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(stale) + header->sectionSize(stale) / 2, header->height() / 2));
    settle();
    // A first click on Stale sorts the longest untouched first.
    QCOMPARE(table->currentSort(), (ProjectTableColumns::Sort{"staleDays", true}));
    // Narrower than its columns: the scroll bar's range follows every width.
    window->resize(window->minimumSizeHint().width(), window->height());
    settle();
    // Without this the later checks of the scroll bar would compare 0 with 0.
    QVERIFY(table->horizontalScrollBar()->maximum() > 0);
    // The only repository without a clone below the local projects.
    const QStringList everyRow{"Alpha", "beta", "zeta", "omega"};
    // Stale days are 45, 12 and 3 for the local projects; omega comes after them however long ago
    // it was pushed.
    QCOMPARE(names(table->rows()), everyRow);

    const int row = rowNamed(table, QStringLiteral("beta"));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(table->model()->index(row, int(Column::Score))).center());
    settle();
    QVERIFY(table->selectionModel()->isRowSelected(row, QModelIndex()));

    // Counts paints of the whole viewport. Smaller updates, such as those of a single cell, do not
    // show that the new rows were drawn.
    int paints = 0;
    const auto countPaints = [&paints, viewport = table->viewport()](QObject *watched, QEvent *event) {
        if (watched == viewport && event->type() == QEvent::Paint
            && static_cast<QPaintEvent *>(event)->rect() == viewport->rect())
            ++paints;
    };
    // A plain QObject is enough for an event filter, and a local class could not have signals or
    // slots of its own. It is declared after the window and so goes first; Qt drops a destroyed
    // filter by itself.
    struct Watch : QObject {
        std::function<void(QObject *, QEvent *)> seen;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            seen(watched, event);
            // False passes the event on. The table must paint as usual, since its painting is what
            // is being observed.
            return false;
        }
    } watch;
    watch.seen = countPaints;
    table->viewport()->installEventFilter(&watch);

    const auto drawnNames = [table]() { return namesDrawnIn(*table); };
    // The real clock this time, because the window computes the days from it and not from kNow. It
    // is read once, so that all comparisons use the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const auto staleOf = [&now](const TableRow &each) {
        // A repository's days are widened so that both branches have one type.
        return each.project() ? each.project()->staleDays : qint64(each.repo()->staleDays(now));
    };
    auto *search = window->findChild<QLineEdit *>(QStringLiteral("search"));
    QTest::mouseClick(search, Qt::LeftButton, Qt::NoModifier, search->rect().center());
    QTRY_VERIFY(search->hasFocus());
    // Everything that must hold after a key, whatever rows it left. The argument is the list of
    // names before the key, which tells whether a repaint is due.
    const auto check = [&](const QStringList &before) {
        const QList<TableRow> &rows = table->rows();
        // Neighbours are compared in pairs, which needs no expected list. A local row may stand
        // before a remote one but not after it, and within a kind the days may not rise.
        for (int i = 1; i < rows.size(); ++i) {
            const TableRow &a = rows.at(i - 1);
            const TableRow &b = rows.at(i);
            QVERIFY2(a.isLocal() || !b.isLocal(), qPrintable(a.name() + " before " + b.name()));
            if (a.isLocal() == b.isLocal())
                QVERIFY2(staleOf(a) >= staleOf(b), qPrintable(a.name() + " before " + b.name()));
        }
        // paints is set to 0 before each key, so a changed list needs at least one full repaint
        // since then. An unchanged one may do without.
        if (names(rows) != before)
            QTRY_VERIFY(paints > 0);
        QCOMPARE(drawnNames(), names(rows));
        for (int logical = 0; logical < header->count(); ++logical) {
            // A column that cannot be sorted has no indicator to make room for and is left out.
            if (ProjectTableColumns::all().at(logical).sortKey)
                QVERIFY2(header->sectionSize(logical) >= header->sectionSizeHint(logical),
                         qPrintable(ProjectTableColumns::all().at(logical).title));
        }
        for (int i = 0; i < rows.size(); ++i) {
            const QModelIndex index = table->model()->index(i, stale);
            for (const ProjectTableDelegate::Part &part :
                 ProjectTableDelegate::layout(table->tableModel().cellAt(index), table->visualRect(index), table->font()))
                QVERIFY(!part.narrowed);
        }
        QScrollBar *bar = table->horizontalScrollBar();
        // The range is what sticks out: columns of 900 pixels in a viewport of 820 give 80, and
        // columns that fit give 0.
        QCOMPARE(bar->maximum(), std::max(0, header->length() - table->viewport()->width()));
        // At the far end the right edge of the last column has to meet the viewport's edge. The
        // last column is found by its visual place, since columns can be moved.
        bar->setValue(bar->maximum());
        QCOMPARE(table->columnViewportPosition(header->logicalIndex(header->count() - 1))
                     + header->sectionSize(header->logicalIndex(header->count() - 1)),
                 table->viewport()->width());
        // Back to the left, so that the next key starts from the same view.
        bar->setValue(0);
    };
    // Each key either leaves the rows as they were, and the picked row
    // with them, or changes them, and nothing is picked from then on.
    QString typed;
    // Stays true once set. The key that first drops a row is not fixed, since the search may also
    // hit the random name of the temporary folder, so the test follows what it sees instead of
    // assuming it.
    bool changed = false;
    for (const Qt::Key key : {Qt::Key_Z, Qt::Key_E, Qt::Key_T, Qt::Key_A}) {
        const QStringList before = names(table->rows());
        paints = 0;
        QTest::keyClick(search, key);
        // Qt's code for a letter key is that of the capital letter, while a key click without
        // Shift types the small one.
        typed += QChar(key).toLower();
        QTRY_COMPARE(window->findChild<ProjectListView *>()->state().searchText(), typed);
        settle();
        check(before);
        // QVERIFY inside the lambda returns only from the lambda. Without this question the loop
        // would go on after a failure and bury the first message.
        if (QTest::currentTestFailed())
            return;
        changed = changed || names(table->rows()) != before;
        if (changed) {
            QVERIFY(!table->selectionModel()->hasSelection());
        } else {
            QVERIFY(table->selectionModel()->isRowSelected(row, QModelIndex()));
            QCOMPARE(table->rows().at(row).name(), QStringLiteral("beta"));
        }
    }
    QCOMPARE(names(table->rows()), QStringList{"zeta"});
    // The way back adds rows instead of dropping them and has to keep the same rules after each
    // step.
    for (int i = 0; i < 4; ++i) {
        const QStringList before = names(table->rows());
        paints = 0;
        QTest::keyClick(search, Qt::Key_Backspace);
        settle();
        check(before);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(search->text(), QString());
    QCOMPARE(names(table->rows()), everyRow);
    // The rows are the old ones again, yet beta is not picked once more: what a reset dropped does
    // not come back.
    QVERIFY(!table->selectionModel()->hasSelection());
}

// The table's header keeps its sections' sizes from their titles; they are
// those a plain header beside it measures, before and after a sort by a
// click, a second click, a larger font and a reset of the rows.
void TestProjectTable::headerMeasuresAsThePlainOne()
{
    makePortfolio();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectTableView *table = tableOf(window.get());
    QHeaderView *header = table->horizontalHeader();
    // Measures the same model in the plain way. It is a child of the table, so it inherits the
    // table's font and is freed with it.
    auto *plain = new QHeaderView(Qt::Horizontal, table);
    plain->setModel(table->model());
    plain->hide();
    // A widget that is never shown is not polished by itself, and its size hints could then lack
    // what the style sets.
    plain->ensurePolished();
    // Both limits are copied, because they enter the size hints and would otherwise cause
    // differences unrelated to the titles.
    plain->setMinimumSectionSize(header->minimumSectionSize());
    plain->setMaximumSectionSize(header->maximumSectionSize());
    // The sort indicator is carried over first, since a section that shows it needs more room.
    // After that each section and the header as a whole must match to the pixel.
    const auto same = [&](const char *step) {
        plain->setSortIndicatorShown(header->isSortIndicatorShown());
        plain->setSortIndicator(header->sortIndicatorSection(), header->sortIndicatorOrder());
        for (int logical = 0; logical < header->count(); ++logical)
            QVERIFY2(header->sectionSizeHint(logical) == plain->sectionSizeHint(logical),
                     qPrintable(QStringLiteral("%1, column %2").arg(QLatin1String(step)).arg(logical)));
        QVERIFY2(header->sizeHint() == plain->sizeHint(), step);
    };
    const auto clickHeader = [&](Column column) {
        const int logical = int(column);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2,
                                 header->height() / 2));
        settle();
    };
    same("unsorted");
    // same() returns to this point even when it fails, so each step asks whether to go on; its
    // text names the step in the message.
    if (QTest::currentTestFailed())
        return;
    clickHeader(Column::Stale);
    QVERIFY(header->isSortIndicatorShown());
    same("sorted by Stale");
    if (QTest::currentTestFailed())
        return;
    clickHeader(Column::Stale);
    same("Stale reversed");
    if (QTest::currentTestFailed())
        return;
    // Sizes kept for the old font would now be too small. Comparing with the plain header shows
    // whether they were measured anew.
    QFont larger = table->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.6);
    table->setFont(larger);
    settle();
    // The table hands its font down to the header; if it did not, the comparison after it would
    // hold without testing anything.
    QCOMPARE(header->font().pointSizeF(), larger.pointSizeF());
    same("larger font");
    if (QTest::currentTestFailed())
        return;
    // Changes the rows and thereby resets the model, the last event after which kept sizes could
    // be out of date.
    window->findChild<ProjectListView *>()->state().setSearchText(QStringLiteral("eta"));
    settle();
    same("rows reset");
}

void TestProjectTable::archiveAndDelete()
{
    makePortfolio();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectTableView *table = tableOf(window.get());
    // Both are captured by reference, so the steps below steer one answerer by setting them. 0 is
    // the first button, the one that confirms, and -1 stands for none.
    bool accept = false;
    QString typed;
    Confirmations::setAnswerer([&](const Confirmations::Question &) {
        return Confirmations::Answer{accept ? 0 : -1, typed};
    });

    QVERIFY(click(table, QStringLiteral("omega"), QStringLiteral("archive")));
    // The first attempt is declined: the question was asked, but gh was not called.
    QCOMPARE(ghCalls(), QStringList{});
    QCOMPARE(Confirmations::asked().size(), 1);
    const Confirmations::Question archive = Confirmations::asked().at(0);
    QCOMPARE(archive.title, QStringLiteral("„me/omega“ auf GitHub archivieren?"));
    QCOMPARE(archive.message,
             QStringLiteral("Das Repo wird auf GitHub als archiviert markiert (jederzeit reversibel). Es wird NICHTS gelöscht."));
    QCOMPARE(archive.buttons, (QStringList{"Archivieren", "Abbrechen"}));
    // Archiving can be undone and therefore asks for no typed name, unlike deleting.
    QCOMPARE(archive.placeholder, std::nullopt);
    accept = true;
    QVERIFY(click(table, QStringLiteral("omega"), QStringLiteral("archive")));
    QCOMPARE(ghCalls(), QStringList{"repo|archive|me/omega|--yes|"});

    // Delete: only the exact name, in its case, untrimmed.
    for (const QString &wrong : {QStringLiteral("Omega"), QStringLiteral("me/omega"), QStringLiteral(" omega"),
                                 QString()}) {
        // accept is still true from the archiving, so the wrong name is the only thing that holds
        // the deletion back. "Omega" differs in case, "me/omega" is the slug, and " omega" has a
        // space in front.
        typed = wrong;
        QVERIFY(click(table, QStringLiteral("omega"), QStringLiteral("delete")));
    }
    // The one call is the archiving from before; four confirmed but misnamed deletions have added
    // none.
    QCOMPARE(ghCalls().size(), 1);
    const Confirmations::Question deletion = Confirmations::asked().last();
    QCOMPARE(deletion.title, QStringLiteral("„me/omega“ UNWIDERRUFLICH löschen?"));
    QCOMPARE(deletion.message, QStringLiteral("Das GitHub-Repo wird gelöscht – das ist nicht umkehrbar. Tippe den "
                                              "Repo-Namen zur Bestätigung."));
    QCOMPARE(deletion.buttons, (QStringList{"Endgültig löschen", "Abbrechen"}));
    // The placeholder shows what is to be typed: the bare name, not the slug from the title.
    QCOMPARE(deletion.placeholder, QStringLiteral("omega"));
    typed = QStringLiteral("omega");
    // The right name but the wrong button: typing the name confirms nothing by itself.
    accept = false;
    QVERIFY(click(table, QStringLiteral("omega"), QStringLiteral("delete")));
    QCOMPARE(ghCalls().size(), 1);
    accept = true;
    QVERIFY(click(table, QStringLiteral("omega"), QStringLiteral("delete")));
    // Passes --yes, as the user has already confirmed in the window and gh would otherwise ask
    // again. The row is still there for the second round, because the fake gh deletes nothing.
    QCOMPARE(ghCalls(), (QStringList{"repo|archive|me/omega|--yes|", "repo|delete|me/omega|--yes|"}));
}

void TestProjectTable::cloneAndRemoteOpen()
{
    makePortfolio();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectTableView *table = tableOf(window.get());
    // The name and the globe icon are two controls that lead to the same page, so the address is
    // expected twice.
    QVERIFY(click(table, QStringLiteral("omega"), QStringLiteral("remoteName")));
    QVERIFY(click(table, QStringLiteral("omega"), QStringLiteral("remoteOpen")));
    const auto *opener = dynamic_cast<const RecordingUrlOpener *>(m_store->environment().urlOpener.get());
    QCOMPARE(opener->opened(), (QList<QUrl>{QUrl(QStringLiteral("https://github.com/me/omega")),
                                            QUrl(QStringLiteral("https://github.com/me/omega"))}));
    QVERIFY(click(table, QStringLiteral("omega"), QStringLiteral("clone")));
    // Cloning destroys nothing and starts without a question.
    QCOMPARE(Confirmations::asked().size(), 0);
    QCOMPARE(ghCalls().size(), 1);
    // Only the beginning is compared; the target folder follows it and depends on the case.
    QVERIFY(ghCalls().first().startsWith(QStringLiteral("repo|clone|me/omega|")));
}

void TestProjectTable::probeTable()
{
    makePortfolio();
    // One run with many steps: sorting by name twice ends in descending order, 90 is asked for a
    // column limited to 60, and "Omega" is typed where "omega" is needed. The deletion must
    // therefore fail although it is accepted, while the archiving, which needs no name, goes
    // through.
    const ProbeOutput out = runProbe({"ui", "dump", "projects", "--source", "Alle", "--sort", "Projekt", "--sort",
                                      "Projekt", "--resize", "🧌", "90", "--double", "1", "--answer", "accept",
                                      "--type", "Omega", "--click", "delete", "--click", "archive"});
    QCOMPARE(out.exitCode, 0);
    // The probe prints its state as JSON; the checks below read it in place of a window. m_store
    // stays empty in this test.
    const QJsonObject dump = QJsonDocument::fromJson(out.out).object();
    const QJsonObject table = dump.value("table").toObject();
    QCOMPARE(table.value("sort").toObject().value("column").toString(), QStringLiteral("Projekt"));
    QVERIFY(table.value("sort").toObject().value("descending").toBool());
    // The fourth width belongs to the favourite column, cut to its limit as in columnLimits.
    QCOMPARE(table.value("widths").toArray().at(3).toInt(), 60);
    const QJsonArray rows = table.value("rows").toArray();
    QStringList order;
    for (const QJsonValue &row : rows)
        order.append(row.toObject().value("name").toObject().value("text").toString());
    // The local names in descending order, and omega after them all the same.
    QCOMPARE(order, (QStringList{"zeta", "beta", "Alpha", "omega"}));
    const QJsonObject first = rows.at(0).toObject();
    QCOMPARE(first.value("icons").toArray().at(0).toArray(),
             (QJsonArray{"arrow.triangle.branch", "Fork (laut GitHub)", "orange"}));
    // zeta has no GitHub address, and the gap in its actions is written as null so that the
    // positions stay the same.
    QCOMPARE(first.value("actions").toArray().at(3), QJsonValue(QJsonValue::Null));
    const QJsonObject store = dump.value("store").toObject();
    // The double click opened zeta; the wrong name deleted nothing; the
    // archive went through.
    QCOMPARE(store.value("windows").toArray().size(), 1);
    // The opened window is identified by the project's id, which must be that of the first row.
    QCOMPARE(store.value("windows").toArray().at(0).toArray().at(1).toString(), first.value("id").toString());
    const QJsonArray asked = store.value("asked").toArray();
    // Two questions in the order of the clicks: the deletion with a name to type, then the
    // archiving without one.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.at(0).toObject().value("placeholder").toString(), QStringLiteral("omega"));
    QCOMPARE(asked.at(1).toObject().value("placeholder"), QJsonValue(QJsonValue::Null));
    QCOMPARE(ghCalls(), QStringList{"repo|archive|me/omega|--yes|"});
    QVERIFY(store.value("status").toArray().contains(QJsonValue(QStringLiteral("📦 Archiviere me/omega…"))));

    // A real click on a row's box puts the focus into the table; the keys
    // then act there: Down to the next row, Space ticks it, Return opens it.
    const ProbeOutput keyed = runProbe({"ui", "dump", "projects", "--click", "check#1", "--key", "Down Space Return"});
    QCOMPARE(keyed.exitCode, 0);
    const QJsonObject keyedStore = QJsonDocument::fromJson(keyed.out).object().value("store").toObject();
    // The click has ticked Alpha, the first row; Down moved to beta, and Space added it. Return
    // then opened one window.
    QCOMPARE(keyedStore.value("selected").toArray(), (QJsonArray{"Alpha", "beta"}));
    QCOMPARE(keyedStore.value("windows").toArray().size(), 1);

    // The row's menu by keys: Shift+F10 opens it on its first entry, and
    // the keys after it go to the open menu, as on the desktop: Down to the
    // second entry, Return chooses it. Nothing reaches the table behind.
    const ProbeOutput menuKeyed =
        runProbe({"ui", "dump", "projects", "--click", "check#1", "--key", "Shift+F10 Down Return"});
    QCOMPARE(menuKeyed.exitCode, 0);
    const QJsonObject menuStore = QJsonDocument::fromJson(menuKeyed.out).object().value("store").toObject();
    const QJsonArray calls = menuStore.value("cockpit").toArray();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).toArray().at(0).toString(), QStringLiteral("terminal"));
    QCOMPARE(menuStore.value("windows").toArray().size(), 0);
    // Alpha is still the only one ticked: Down and Return acted in the menu and neither moved nor
    // opened a row.
    QCOMPARE(menuStore.value("selected").toArray(), (QJsonArray{"Alpha"}));

    // This run asks for no source and has no row with a delete control. The probe must say so and
    // end with 1 instead of quietly going on.
    const ProbeOutput refused = runProbe({"ui", "dump", "projects", "--click", "delete"});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY(refused.err.contains("not clickable: delete"));
}

void TestProjectTable::savesPictures()
{
    makePortfolio();
    std::unique_ptr<QWidget> window = openWindow();
    // Beneath the folder the test is started from. The test checks that the pictures can be saved;
    // what they show is left to whoever looks at them.
    const QString folder = QDir::currentPath() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(folder));
    ProjectTableView *table = tableOf(window.get());
    m_store->toggleSelection(table->rows().at(0).project()->id);
    settle();
    QVERIFY(window->grab().save(folder + QStringLiteral("/table-all.png")));
    // Calls the table's slot directly instead of clicking the header, as the click itself is
    // tested elsewhere.
    table->headerClicked(int(Column::Stale));
    settle();
    QVERIFY(window->grab().save(folder + QStringLiteral("/table-by-stale.png")));
    // The delete question as the desktop shows it.
    Confirmations::ask(window.get(),
                       {QStringLiteral("„me/omega“ UNWIDERRUFLICH löschen?"), QStringLiteral("Tippe den Repo-Namen."),
                        {QStringLiteral("Endgültig löschen"), QStringLiteral("Abbrechen")}, QStringLiteral("omega"),
                        Confirmations::Severity::Critical, std::nullopt},
                       [](Confirmations::Answer) {});
    settle();
    // init has left no answerer, so a real dialog is up. ask() returns at once and reports through
    // its callback, which is why the dialog can be looked up here.
    auto *dialog = window->findChild<QDialog *>(QStringLiteral("confirmation"));
    QVERIFY(dialog);
    QVERIFY(dialog->grab().save(folder + QStringLiteral("/table-delete-question.png")));
    // Closes the question before the window it belongs to goes away.
    dialog->reject();
}

// Starts a QApplication and runs the slots in the order of their declaration. The include after it
// is needed because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(TestProjectTable)
#include "TestProjectTable.moc"
