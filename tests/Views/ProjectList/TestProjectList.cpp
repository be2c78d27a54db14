/*
 * Qt Test cases that check a project table, its toolbar and its stage bar from two sides: pure
 * functions fed with hand-built records, and real windows over a store that reads temporary
 * repositories. A window case calls makePortfolio() to write the records, the config and a fake gh
 * script, then resetStore() to build a store that reads them, then openWindow(). Input then
 * arrives as clicks, keys or direct changes to the view's state; settle() lets the store and
 * widgets catch up, and only then are rows, labels and selections compared. Controls are looked up
 * by object name, so those names are part of what the tests rely on. The temporary home is shared
 * by the whole run, while the store is dropped after each case.
 */
#include <QTest>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include "FakeGh.h"
#include "Models/TolvarConfig.h"
#include "Models/Uuids.h"
#include "ProbeRunner.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"
#include "Views/Cockpit/FunnelBar.h"
#include "Views/Cockpit/FunnelBarTexts.h"
#include "Views/ProjectList/ProjectListLegend.h"
#include "Views/ProjectList/ProjectListState.h"
#include "Views/ProjectList/ProjectListToolbar.h"
#include "Views/ProjectList/ProjectListView.h"
#include "Views/ProjectList/ProjectListWindow.h"
#include "Views/ProjectList/ProjectTableView.h"
#include "Views/Shell/WindowOpeners.h"

using namespace tolvar;
using namespace tolvar::testing;

// The project list: its derived rows and count label, the funnel bar's
// counts, and the window over real repositories with a fake gh.
class TestProjectList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls these private slots by name: initTestCase() once, init() and cleanup() around
    // each test function and around each row of its _data() table. A slot ending in _data supplies
    // the rows for the slot of the same name without the ending.
    void initTestCase();
    void init();
    void cleanup();

    void sourceFilterRawValues();
    void rows_data();
    void rows();
    void searchIgnoresCase_data();
    void searchIgnoresCase();
    void countLabel_data();
    void countLabel();
    void selectionRule();
    void funnelCounts();
    void funnelEstimates_data();
    void funnelEstimates();

    void windowDefaults();
    void filtersInTheWindow();
    void downFromTheSearchIntoTheResults();
    void typingMovesNothing();
    void selectionToggleTwice();
    void toolbarWhileScanning();
    void windowKeepsItsWidth_data();
    void windowKeepsItsWidth();
    void overflowMenu();
    void reloadFromDisk();
    void searchAndSortFollowChangedRecords();
    void inventorySpinner();
    void funnelFiltersChangeNoNumber();
    void funnelWrapsAtTheListsWidth_data();
    void funnelWrapsAtTheListsWidth();
    void reopenedWindowStartsFresh();
    void probeDumpAndClicks();
    void savesPictures();

private:
    // Five projects in two watch folders, four repositories on GitHub.
    void makePortfolio();
    // A sleep above zero keeps the fake gh busy, so that a test can look at the window while the
    // inventory is still loading.
    void installGh(int sleepSeconds = 0) const;
    void resetStore();
    std::unique_ptr<QWidget> openWindow();
    // Yields null if the window holds no such view; the callers use the pointer unchecked.
    static ProjectListView *viewOf(QWidget *window) { return window->findChild<ProjectListView *>(); }
    // Finds a descendant by object name and by type, so a control of that name but another class
    // counts as absent. The default type serves checks that need only QWidget; actions are
    // reachable too, as findChild() works on any QObject.
    template<typename T = QWidget>
    static T *part(QWidget *root, const char *name)
    {
        T *found = root->findChild<T *>(QString::fromLatin1(name));
        // The QVERIFY macros leave a function with a plain return, which a function returning a
        // pointer cannot use, so a missing part ends the whole run with its name in the message.
        if (!found)
            qFatal("no part %s", name);
        return found;
    }
    static QStringList rowNames(const QList<TableRow> &rows);
    // The wait that separates every input from its checks: event rounds, then an idle store, then
    // event rounds again.
    void settle() const;

    // Declared ahead of the store so that the store is destroyed first, while the directory object
    // it worked in still exists.
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<TolvarStore> m_store;
    // Raised by init(), so it also moves on for each data row, and two rows of one test never
    // share a project folder.
    int m_case = 0;
};

namespace {

// Builds a record in memory only; nothing exists at its path. The id is random on each call, so a
// test that compares ids has to keep the object. The dash is the commit text of a project without
// one, which matters to searches: it contains no letter and no space.
PriorityProject project(const QString &name, const QString &folder = QStringLiteral("code"))
{
    PriorityProject p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.path = QStringLiteral("/home/me/") + folder + QLatin1Char('/') + name;
    p.parentFolder = folder;
    p.lastCommitMessage = QStringLiteral("—");
    return p;
}

// The name is the part of the slug after the slash: "me/alpha-web" gives "alpha-web". The owner is
// therefore found only through the slug, which the "slug match" row depends on.
GitHubRepo repo(const QString &slug, bool archived = false)
{
    GitHubRepo r;
    r.slug = slug;
    r.name = slug.section(QLatin1Char('/'), 1);
    r.url = QStringLiteral("https://github.com/") + slug;
    r.isArchived = archived;
    return r;
}

// What the fake gh prints for "repo list". The entry alpha has the URL that makePortfolio()
// records for the local Alpha, so it counts as cloned; omega, Zeta and the archived old remain as
// the three repositories without a local project. Only omega carries a pushedAt, so the reader
// also has to cope with its absence.
QByteArray listJson()
{
    return R"([{"name":"omega","nameWithOwner":"me/omega","url":"https://github.com/me/omega","isPrivate":true,"isFork":false,"isArchived":false,"pushedAt":"2026-10-01T10:00:00Z"},
{"name":"Zeta","nameWithOwner":"me/Zeta","url":"https://github.com/me/Zeta","isPrivate":false,"isFork":true,"isArchived":false},
{"name":"old","nameWithOwner":"me/old","url":"https://github.com/me/old","isPrivate":false,"isFork":false,"isArchived":true},
{"name":"alpha","nameWithOwner":"me/alpha","url":"https://github.com/me/alpha","isPrivate":true,"isFork":false,"isArchived":false}])";
}

} // namespace

// The home is made once and kept for the whole run. Files in it, such as gh.log, therefore carry
// over from one case to the next.
void TestProjectList::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

void TestProjectList::init()
{
    // Raised before the test body runs, so makePortfolio() builds under a folder such as "case7"
    // that no earlier case has filled.
    ++m_case;
    // One test registers an opener that captures a local variable by reference; resetting here
    // keeps a later case from calling into a stack frame that is gone.
    WindowOpeners::reset();
}

// Takes things down in dependency order: the shared window, then the store's running work, then
// objects waiting for deletion, then the store itself. Windows from openWindow() are locals of the
// tests and are already destroyed by now.
void TestProjectList::cleanup()
{
    ProjectListWindow::close();
    // The pure cases and the probe case never build a store, so the pointer may be null here.
    if (m_store)
        QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle(), 20000);
    // processEvents() does not carry out deleteLater() requests, so they are sent explicitly. They
    // have to run before the store goes, since the objects concerned may still refer to it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_store.reset();
}

// Brings the window to rest after an input. If the store does not become idle within 20 seconds,
// the macro records the failure and returns from this helper only; the calling test carries on to
// its next line.
void TestProjectList::settle() const
{
    // These rounds come before the idle check so that work queued by a click has a chance to
    // start; asked too early, the store would look idle and the test would compare old rows.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    if (m_store)
        QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle(), 20000);
    // Once the store is idle, its results may still be waiting as queued events; these rounds let
    // the widgets take them up. Several rounds are used because handling one event can post
    // another.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QStringList TestProjectList::rowNames(const QList<TableRow> &rows)
{
    QStringList names;
    for (const TableRow &row : rows)
        names.append(row.name());
    return names;
}

// Writes the JSON to a file and a shell script named gh that prints it. The script logs its
// arguments first, then sleeps, then answers, so a call is in the log even while it is still
// waiting. Any command other than "repo list" prints nothing and still succeeds. Calling this
// again replaces the script, which is how a test changes the delay.
void TestProjectList::installGh(int sleepSeconds) const
{
    const QString data = m_home->writeFile(QStringLiteral("gh-list.json"), listJson());
    m_home->writeScript(QStringLiteral("gh"), "#!/bin/sh\n"
                                              "echo \"$@\" >> \"" + m_home->path(QStringLiteral("gh.log")).toUtf8()
                                                  + "\"\n"
                                                    "sleep "
                                                  + QByteArray::number(sleepSeconds)
                                                  + "\n"
                                                    "if [ \"$1 $2\" = 'repo list' ]; then cat \""
                                                  + data.toUtf8() + "\"; fi\n");
}

void TestProjectList::makePortfolio()
{
    // Each case gets its own root, so records written or folders removed by one test cannot show
    // up in another.
    const QString root = m_home->path(QStringLiteral("case%1").arg(m_case));
    // Both fragments are pasted into one JSON object, which fixes their commas: the record part
    // ends with one, the git part begins with one, and either may be empty. For epsilon both are
    // empty, and the result closes as "git":{"is_repo":true,"has_uncommitted_changes":false}}. A
    // comma on the wrong side would make the record unreadable.
    const auto make = [&](const QString &folder, const QString &name, const QByteArray &record,
                          const QByteArray &git) {
        const QString path = makeRepo(root + QLatin1Char('/') + folder + QLatin1Char('/') + name);
        writeRecord(path, R"({"tolvar_version":1,"project_path":")" + path.toUtf8() + "\"," + record
                              + R"("git":{"is_repo":true,"has_uncommitted_changes":false)" + git + "}}");
    };
    // The github_url here is what ties this project to the repository me/alpha, although the two
    // names differ in case. Its score of 85 and beta's 62 are the two above 60 that the stage bar
    // offers for deeper analysis.
    make(QStringLiteral("code"), QStringLiteral("Alpha"),
         R"("scoring":{"overall_gem_score":85,"impact":80},"favorite":3,)",
         R"(,"last_commit_message":"Refactor the parser","stale_days":45,"github_url":"https://github.com/me/alpha")");
    make(QStringLiteral("code"), QStringLiteral("beta"), R"("scoring":{"overall_gem_score":62},)",
         R"(,"last_commit_message":"Fix login bug","stale_days":12)");
    // Retired, so it is missing from the default rows, and with 200 days the longest idle of all.
    // Tests use it to tell what hidden projects still influence.
    make(QStringLiteral("code"), QStringLiteral("gamma"), R"("retired":true,"scoring":{"overall_gem_score":40},)",
         R"(,"stale_days":200)");
    // A score of 20 together with 150 idle days makes this the single candidate for retirement
    // that the stage bar counts.
    make(QStringLiteral("play"), QStringLiteral("delta"), R"("scoring":{"overall_gem_score":20},)",
         R"(,"last_commit_message":"Try a websocket idea","stale_days":150)");
    // No score, no commit message and no idle days: it is the one project waiting for triage, and
    // it sorts last by idle time.
    make(QStringLiteral("play"), QStringLiteral("epsilon"), "", "");
    // The config has to be saved before resetStore(), because the store is built without arguments
    // naming the folders and takes them from here.
    TolvarConfig config;
    config.watchedFolders = {WatchFolder::create(root + QStringLiteral("/code")),
                             WatchFolder::create(root + QStringLiteral("/play"))};
    config.githubUsername = QStringLiteral("me");
    config.save();
    installGh();
}

void TestProjectList::resetStore()
{
    // Normally null already, as cleanup() drops the store. If a case calls this twice, running
    // work has to end before its store is destroyed.
    if (m_store)
        QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle(), 20000);
    // Dropped before the new one is made: a plain assignment would construct the second store
    // while the first is still alive, and two stores would share the same home for a moment.
    m_store.reset();
    m_store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
}

// Shows a window that the caller owns, apart from the shared one behind ProjectListWindow::show().
// It holds a reference to m_store, so it must be gone before the store is; a local in the test
// ensures that, being destroyed before cleanup() runs. The returned window has already loaded its
// projects and the GitHub inventory.
std::unique_ptr<QWidget> TestProjectList::openWindow()
{
    std::unique_ptr<QWidget> window = ProjectListWindow::makeWindow(*m_store);
    window->show();
    settle();
    return window;
}

// -- pure parts ---------------------------------------------------------------------

void TestProjectList::sourceFilterRawValues()
{
    // The order of allCases() is checked along with the texts, since filtersInTheWindow() relies
    // on it when it clicks the third segment for "Alle".
    QStringList raw;
    for (const SourceFilter filter : SourceFilters::allCases())
        raw.append(SourceFilters::rawValue(filter));
    QCOMPARE(raw, (QStringList{"Lokal", "Nur GitHub", "Alle"}));
    QCOMPARE(SourceFilters::fromRawValue(QStringLiteral("Nur GitHub")), SourceFilter::GitHub);
    // Reading back is exact: neither another letter case nor a trailing space is accepted, and an
    // unknown text gives an empty optional and not a default.
    QCOMPARE(SourceFilters::fromRawValue(QStringLiteral("lokal")), std::nullopt);
    QCOMPARE(SourceFilters::fromRawValue(QStringLiteral("Alle ")), std::nullopt);
}

// Each row sets up the whole filter state and names the rows expected, in order. Local projects
// keep their ranking and come first, repositories follow. Sources must be spelled exactly like the
// raw values, because rows() dereferences the parsed optional.
void TestProjectList::rows_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("folder"); // empty: none
    QTest::addColumn<bool>("hideRetired");
    QTest::addColumn<bool>("onlySuggested");
    QTest::addColumn<QStringList>("names");

    // Projects in priority order: Alpha (code), beta (code, note "needs tests"),
    // gamma (code, retired), delta (play, suggested, path holds "sandbox"),
    // epsilon (—, no note). Repositories: alpha-web, old (archived), Zeta.
    // clang-format off
    QTest::newRow("defaults")            << "Lokal" << "" << "" << true << false
                                         << QStringList{"Alpha", "beta", "delta", "epsilon"};
    // One switch governs both kinds: with it off, the retired gamma and the archived old return
    // together.
    QTest::newRow("retired and archived shown") << "Alle" << "" << "" << false << false
                                         << QStringList{"Alpha", "beta", "gamma", "delta", "epsilon", "alpha-web", "old", "Zeta"};
    QTest::newRow("github only")         << "Nur GitHub" << "" << "" << true << false
                                         << QStringList{"alpha-web", "Zeta"};
    // "sandbox" occurs only in delta's path, whose folder name is "play", so this row fails if
    // paths are not searched or if case matters.
    QTest::newRow("path-only match")     << "Lokal" << "SANDBOX" << "" << true << false << QStringList{"delta"};
    QTest::newRow("note match")          << "Lokal" << "Needs" << "" << true << false << QStringList{"beta"};
    // A single space is a real query and is not trimmed away. It matches "Refactor the parser",
    // "needs tests" and "Try it"; epsilon, with only a dash for a commit message, has no space
    // anywhere and drops out.
    QTest::newRow("blank search")        << "Lokal" << " " << "" << true << false
                                         << QStringList{"Alpha", "beta", "delta"};
    QTest::newRow("search over repos")   << "Alle" << "alpha" << "" << true << false
                                         << QStringList{"Alpha", "alpha-web"};
    // The owner "other" is not in the repository's name, so only a search of the slug can find it.
    QTest::newRow("slug match")          << "Nur GitHub" << "other/" << "" << true << false << QStringList{"Zeta"};
    // The folder filter applies to local projects alone. Repositories have no watch folder and
    // stay listed; old is missing only because archived ones are hidden.
    QTest::newRow("folder leaves repos") << "Alle" << "" << "play" << true << false
                                         << QStringList{"delta", "alpha-web", "Zeta"};
    // The dash is an ordinary folder value here, distinct from the empty text that this table uses
    // for no filter.
    QTest::newRow("no folder name")      << "Lokal" << "" << "—" << true << false << QStringList{"epsilon"};
    QTest::newRow("folder is exact")     << "Lokal" << "" << "Play" << true << false << QStringList{};
    // Like the folder, the retirement filter narrows only the local part, leaving both unarchived
    // repositories in place.
    QTest::newRow("suggested leaves repos") << "Alle" << "" << "" << true << true
                                         << QStringList{"delta", "alpha-web", "Zeta"};
    // clang-format on
}

void TestProjectList::rows()
{
    QFETCH(QString, source);
    QFETCH(QString, query);
    QFETCH(QString, folder);
    QFETCH(bool, hideRetired);
    QFETCH(bool, onlySuggested);
    QFETCH(QStringList, names);

    // The five projects are spread so that each filter has something to remove: beta matches
    // through its note, gamma is retired, delta has both the odd path and the retirement flag,
    // epsilon has next to no text.
    PriorityProject alpha = project(QStringLiteral("Alpha"));
    alpha.lastCommitMessage = QStringLiteral("Refactor the parser");
    PriorityProject beta = project(QStringLiteral("beta"));
    beta.aiNote = QStringLiteral("needs tests");
    PriorityProject gamma = project(QStringLiteral("gamma"));
    gamma.retired = true;
    PriorityProject delta = project(QStringLiteral("delta"), QStringLiteral("play"));
    delta.path = QStringLiteral("/home/me/sandbox/delta");
    delta.lastCommitMessage = QStringLiteral("Try it");
    delta.retireSuggested = true;
    PriorityProject epsilon = project(QStringLiteral("epsilon"), QStringLiteral("—"));
    const QList<PriorityProject> ranked{alpha, beta, gamma, delta, epsilon};
    const QList<GitHubRepo> remote{repo(QStringLiteral("me/alpha-web")), repo(QStringLiteral("me/old"), true),
                                   repo(QStringLiteral("other/Zeta"))};

    ProjectListState state;
    state.setSourceFilter(*SourceFilters::fromRawValue(source));
    state.setSearchText(query);
    // The table writes no filter as an empty text, while the state wants an empty optional;
    // passing the empty text on would ask for a folder with that name.
    state.setFolderFilter(folder.isEmpty() ? std::nullopt : std::optional<QString>(folder));
    state.setHideRetired(hideRetired);
    state.setOnlyRetireSuggested(onlySuggested);
    // Runs the list's own sequence: search first, then the local filters, and rows() last, which
    // appends the repositories and applies the source, the search and the archived rule to them.
    const QList<PriorityProject> filtered =
        ProjectListRows::filtered(ProjectListRows::searched(ranked, state), state);
    const QList<TableRow> rows = ProjectListRows::rows(filtered, remote, state);
    QCOMPARE(rowNames(rows), names);
    // Row ids come from two namespaces that cannot clash: the upper-case UUID text for a project,
    // and "gh-" plus the slug for a repository, as in "gh-me/old".
    for (const TableRow &row : rows) {
        if (row.isLocal())
            QCOMPARE(row.id(), Uuids::toUpperText(row.project()->id));
        else
            QCOMPARE(row.id(), QStringLiteral("gh-") + row.repo()->slug);
    }
}

void TestProjectList::searchIgnoresCase_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("found");

    // Texts where lower-casing under the locale and plain case folding part
    // ways, and ones where they agree. Every query is typed into one list
    // whose other projects hold none of it.
    // clang-format off
    QTest::newRow("umlaut")               << "de_DE" << "Übersetzung fehlt"  << "überS"  << true;
    // Folding replaces letters one for one, so ß is not expanded to "ss" and the upper-case
    // spelling does not find it.
    QTest::newRow("sharp s")              << "de_DE" << "Straße"             << "STRASSE" << false;
    QTest::newRow("capital sharp s")      << "de_DE" << "STRAẞE"             << "straße" << true;
    // The note ends in ς, while the lower-case form of the query's last Σ may be σ; both have to
    // count as the same letter.
    QTest::newRow("final sigma")          << "de_DE" << "λόγος"              << "ΛΌΓΟΣ"  << true;
    // Lower-casing leaves ſ as it is, since it already is a lower-case letter; only case folding
    // maps it to s.
    QTest::newRow("long s")               << "de_DE" << "Geſchichte"         << "gesch"  << true;
    QTest::newRow("kelvin sign")          << "de_DE" << "300 \u212A"         << "300 k"  << true;
    QTest::newRow("micro sign")           << "de_DE" << "5 µs Verzug"        << "5 Μs"   << true;
    QTest::newRow("dotted capital i")     << "tr_TR" << "İstanbul"           << "istan"  << true;
    QTest::newRow("capital i in turkish") << "tr_TR" << "Import"             << "import" << true;
    QTest::newRow("no match")             << "de_DE" << "Rechnungsmodul"     << "export" << false;
    // These letters lie beyond U+FFFF and take two UTF-16 units each. The test shortens the query
    // by units, so its first prefix is half a letter, and the index has to agree with plain
    // matching even there.
    QTest::newRow("outside the plane")    << "de_DE" << "Notiz 𐐀 Ende"       << "𐐨 e"    << true;
    // clang-format on
}

void TestProjectList::searchIgnoresCase()
{
    QFETCH(QString, locale);
    QFETCH(QString, note);
    QFETCH(QString, query);
    QFETCH(bool, found);
    // A default-constructed QLocale is the current default, so this captures what to go back to.
    // It has to be taken before the next line changes it.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    // Runs on every way out, including the early return of a failed check, so that a Turkish
    // default cannot leak into later cases.
    const auto restore = qScopeGuard([&before]() { QLocale::setDefault(before); });

    // The text under test sits in the note alone. The second project holds an unrelated note, so
    // an index that returned everything would be noticed.
    PriorityProject holder = project(QStringLiteral("holder"));
    holder.aiNote = note;
    PriorityProject other = project(QStringLiteral("other"));
    other.aiNote = QStringLiteral("nichts davon");
    const QList<PriorityProject> ranked{other, holder};
    ProjectListRows::SearchIndex index;
    // update() has to return true for this first, non-empty list. The index keeps what it prepared
    // from the projects, and the searches below are asked of it without passing the list again.
    QVERIFY(index.update(ranked));
    ProjectListState state;
    // Typed letter by letter, as the list sees it: every prefix is asked.
    for (qsizetype length = 1; length <= query.size(); ++length) {
        // Goes through "i", "im", "imp" and so on with one and the same index. An index that
        // narrows its previous answer has to stay right at each length, not just for the full
        // query.
        const QString typed = query.left(length);
        state.setSearchText(typed);
        const QList<PriorityProject> listed = index.searched(state);
        QStringList names;
        for (const PriorityProject &p : listed)
            names.append(p.name);
        // The kept index answers as the plain matching of each text does.
        const auto plainly = [&typed](const PriorityProject &p) {
            return ProjectListRows::matches(p.name, typed) || ProjectListRows::matches(p.aiNote.value_or(QString()), typed)
                   || ProjectListRows::matches(p.lastCommitMessage, typed) || ProjectListRows::matches(p.path, typed);
        };
        QCOMPARE(names.contains(QStringLiteral("holder")), plainly(holder));
        QCOMPARE(names.contains(QStringLiteral("other")), plainly(other));
    }
    // The loop only shows that index and plain matching agree, which they could do while both are
    // wrong; this line ties the plain matching to the expected answer.
    QCOMPARE(ProjectListRows::matches(note, query), found);
}

// A part of the label appears only if it applies: local for any source but "Nur GitHub", GitHub
// for any source but "Lokal", the selection whenever it is not zero.
void TestProjectList::countLabel_data()
{
    QTest::addColumn<int>("local");
    QTest::addColumn<int>("remote");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("label");
    // clang-format off
    QTest::newRow("all three")      << 12 << 5 << 3 << "Alle"       << "12 lokal · 5 GitHub · 3 gewählt";
    // The twelve local projects are left out because this source does not list them.
    QTest::newRow("github only")    << 12 << 5 << 0 << "Nur GitHub" << "5 GitHub";
    // All parts may fall away at once, and the label is then empty, with no stray separator.
    QTest::newRow("empty")          << 12 << 0 << 0 << "Nur GitHub" << "";
    // Zero is written out for local projects, unlike the GitHub and selection parts, which vanish
    // at zero. The five repositories are missing because of the source.
    QTest::newRow("zero local")     << 0  << 5 << 0 << "Lokal"      << "0 lokal";
    QTest::newRow("no repos")       << 4  << 0 << 1 << "Alle"       << "4 lokal · 1 gewählt";
    QTest::newRow("selection only") << 4  << 0 << 2 << "Nur GitHub" << "2 gewählt";
    // The number is plain digits, with no thousands separator from the locale.
    QTest::newRow("no grouping")    << 1500 << 0 << 0 << "Lokal"    << "1500 lokal";
    // clang-format on
}

void TestProjectList::countLabel()
{
    QFETCH(int, local);
    QFETCH(int, remote);
    QFETCH(int, selected);
    QFETCH(QString, source);
    QFETCH(QString, label);
    QCOMPARE(ProjectListRows::countLabel(local, remote, selected, *SourceFilters::fromRawValue(source)), label);
}

// Covers the rule behind the toolbar's selection button: if every visible project is selected, the
// result is empty; otherwise it is exactly the visible set. Hidden projects never survive a press,
// in either direction.
void TestProjectList::selectionRule()
{
    const PriorityProject a = project(QStringLiteral("a"));
    const PriorityProject b = project(QStringLiteral("b"));
    const QUuid hidden = QUuid::createUuid();
    // A selection that lacks one visible project (and holds a hidden one)
    // becomes exactly the visible ones; pressed again, nothing stays.
    const QSet<QUuid> first = ProjectListRows::toggledSelection({a, b}, {a.id, hidden});
    // From {a, hidden} with a and b visible: b is missing, so the result is {a, b}. The hidden id
    // is replaced, not added to.
    QCOMPARE(first, (QSet<QUuid>{a.id, b.id}));
    QCOMPARE(ProjectListRows::toggledSelection({a, b}, first), QSet<QUuid>{});
    // All visible selected plus a hidden one: cleared, the hidden one too.
    QCOMPARE(ProjectListRows::toggledSelection({a}, {a.id, hidden}), QSet<QUuid>{});
    // Nothing visible: the selection empties.
    QCOMPARE(ProjectListRows::toggledSelection({}, {hidden}), QSet<QUuid>{});
}

// The stages are cumulative: a deep project also counts as triaged, and a triaged one as
// discovered. Retired projects count nowhere but in their own number.
void TestProjectList::funnelCounts()
{
    PriorityProject discovered = project(QStringLiteral("d"));
    PriorityProject triaged = project(QStringLiteral("t"));
    triaged.tier = TolvarStore::Tier::Triaged;
    triaged.retireSuggested = true;
    PriorityProject deep = project(QStringLiteral("x"));
    deep.tier = TolvarStore::Tier::Deep;
    // Deep and suggested as well as retired, so it would raise three other counts if retirement
    // were not looked at first.
    PriorityProject retired = project(QStringLiteral("r"));
    retired.tier = TolvarStore::Tier::Deep;
    retired.retired = true;
    retired.retireSuggested = true;

    QCOMPARE(FunnelBar::count({}), FunnelBar::Counts{});
    const FunnelBar::Counts counts = FunnelBar::count({discovered, triaged, deep, retired});
    // The three active ones d, t and x. Of these t and x are at least triaged, and x alone is
    // deep; t is the single active suggestion.
    QCOMPARE(counts.discovered, 3);
    QCOMPARE(counts.triaged, 2);
    QCOMPARE(counts.deep, 1);
    QCOMPARE(counts.suggestRetire, 1);
    QCOMPARE(counts.retired, 1);
}

// The minutes are whole, rounded down and at least 1. Triage fits 10 seconds per project: 11 make
// 110 s, shown as 1, and 12 make 120 s, shown as 2. The deep rows fit 20 seconds: 5 stay at 1, 6
// give 2 and 9 give 3.
void TestProjectList::funnelEstimates_data()
{
    QTest::addColumn<bool>("deep");
    QTest::addColumn<int>("pending");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("triage 1")   << false << 1  << "1 bewerten · ~1 Min";
    QTest::newRow("triage 8")   << false << 8  << "8 bewerten · ~1 Min";
    QTest::newRow("triage 9")   << false << 9  << "9 bewerten · ~1 Min";
    QTest::newRow("triage 11")  << false << 11 << "11 bewerten · ~1 Min";
    QTest::newRow("triage 12")  << false << 12 << "12 bewerten · ~2 Min";
    QTest::newRow("triage 30")  << false << 30 << "30 bewerten · ~5 Min";
    QTest::newRow("deep 4")     << true  << 4  << "4 vertiefen · ~1 Min";
    QTest::newRow("deep 5")     << true  << 5  << "5 vertiefen · ~1 Min";
    QTest::newRow("deep 6")     << true  << 6  << "6 vertiefen · ~2 Min";
    QTest::newRow("deep 9")     << true  << 9  << "9 vertiefen · ~3 Min";
    // clang-format on
}

void TestProjectList::funnelEstimates()
{
    QFETCH(bool, deep);
    QFETCH(int, pending);
    QFETCH(QString, text);
    QCOMPARE(deep ? FunnelBarTexts::deepButton(pending) : FunnelBarTexts::triageButton(pending), text);
}

// -- the window -------------------------------------------------------------------------

void TestProjectList::windowDefaults()
{
    // The three calls depend on each other in this order: the files have to exist when the store
    // is built, and the store when the window is.
    makePortfolio();
    resetStore();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectListView *view = viewOf(window.get());

    QCOMPARE(window->windowTitle(), QStringLiteral("Strobian — Entdeckte Projekte"));
    QVERIFY(window->height() >= 520);
    QVERIFY(window->width() >= 820);
    // The shown window asked for the inventory: four repositories, three
    // of them without a local project (alpha is Alpha's).
    QCOMPARE(m_store->githubInventory().size(), 4);
    QCOMPARE(rowNames(view->table()->rows()), (QStringList{"Alpha", "beta", "delta", "epsilon"}));
    QCOMPARE(part<QLabel>(window.get(), "count")->text(), QStringLiteral("4 lokal"));
    QCOMPARE(part<QLineEdit>(window.get(), "search")->placeholderText(), QStringLiteral("Name, Hinweis, Commit, Pfad…"));
    // isHidden() asks for the control's own flag, not whether it can be seen on screen, which
    // separates a control that is switched off from one whose parent is not shown.
    QVERIFY(part(window.get(), "clearSearch")->isHidden());

    auto *folders = part<QComboBox>(window.get(), "folders");
    QVERIFY(!folders->isHidden());
    QCOMPARE(folders->toolTip(), QStringLiteral("Nach Watch-Folder filtern"));
    QStringList choices;
    for (int i = 0; i < folders->count(); ++i)
        choices.append(folders->itemText(i));
    QCOMPARE(choices, (QStringList{"Alle Folder", "code", "play"}));
    QCOMPARE(part(window.get(), "source")->toolTip(),
             QStringLiteral("Lokal = Projekte auf diesem Rechner · Nur GitHub = nicht geklonte Repos aus deinem Account"));
    auto *reload = part<QToolButton>(window.get(), "reload");
    // The three are omega, Zeta and old. The number includes the archived repository, although the
    // table would not list it with the default filters.
    QCOMPARE(reload->toolTip(), QStringLiteral("GitHub-Inventar neu laden (aktuell: 3 nicht geklonte Repos)"));
    QCOMPARE(reload->accessibleName(), QStringLiteral("GitHub-Inventar neu laden"));
    auto *scan = part<QToolButton>(window.get(), "scan");
    QCOMPARE(scan->toolTip(),
             QStringLiteral("Git + Triage verkettet (~1s + ~10s/Projekt). Menü: Einzelstufen, Erzwingen, Disk-Reload."));
    QStringList entries;
    for (QAction *action : scan->menu()->actions())
        entries.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    QCOMPARE(entries, (QStringList{"Nur Git (schnell, ohne KI)", "Alles neu bewerten (erzwingen)", "—",
                                   "Von Disk neu einlesen"}));
    auto *deep = part<QPushButton>(window.get(), "deep");
    QCOMPARE(deep->text(), QStringLiteral("Tiefenanalyse"));
    // Without a selection there is nothing to analyse, so the button carries no number and cannot
    // be pressed.
    QVERIFY(!deep->isEnabled());
    QCOMPARE(part<QPushButton>(window.get(), "selection")->property("symbol").toString(), QStringLiteral("square"));
    QVERIFY(part(window.get(), "status")->isHidden());
    QVERIFY(part(window.get(), "progress")->isHidden());

    // Funnel: four active rows (gamma is retired), Alpha, beta and delta
    // scored; epsilon waits for triage; Alpha and beta are above 60.
    FunnelBar *funnel = view->funnelBar();
    QCOMPARE(funnel->counts().discovered, 4);
    QCOMPARE(funnel->counts().triaged, 3);
    QCOMPARE(funnel->counts().retired, 1);
    QCOMPARE(part<QPushButton>(funnel, "triage")->text(), QStringLiteral("1 bewerten · ~1 Min"));
    // 85 and 62 pass the mark of 60, delta's 20 does not. Two projects at about 20 seconds stay
    // below a minute, which the text rounds up to 1.
    QCOMPARE(part<QPushButton>(funnel, "deepBatch")->text(), QStringLiteral("2 vertiefen · ~1 Min"));
    auto *hide = part<QCheckBox>(funnel, "hideRetired");
    QVERIFY(!hide->isHidden());
    QVERIFY(hide->isChecked());
    QCOMPARE(hide->toolTip(), QStringLiteral("1 eingestellt"));
    auto *candidates = part<QAbstractButton>(funnel, "candidates");
    QVERIFY(!candidates->isHidden());
    // This is delta. The retired gamma is not offered again, though it has been idle for longer.
    QCOMPARE(candidates->text(), QStringLiteral("1 zum Einstellen"));
    QCOMPARE(candidates->accessibleName(), QStringLiteral("1 Einstellen-Kandidaten filtern"));
}

void TestProjectList::filtersInTheWindow()
{
    makePortfolio();
    resetStore();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectListView *view = viewOf(window.get());

    // The source picker: one exclusive segment per kind.
    QList<QPushButton *> segments = part(window.get(), "source")->findChildren<QPushButton *>();
    QCOMPARE(segments.size(), 3);
    // Third in the order of the raw values, which is "Alle".
    segments.at(2)->click();
    settle();
    QCOMPARE(view->state().sourceFilter(), SourceFilter::All);
    QVERIFY(segments.at(2)->isChecked() && !segments.at(0)->isChecked());
    QCOMPARE(rowNames(view->table()->rows()), (QStringList{"Alpha", "beta", "delta", "epsilon", "omega", "Zeta"}));
    // Four and three make seven, but the table has six rows: the label counts the archived old,
    // which the rows leave out.
    QCOMPARE(part<QLabel>(window.get(), "count")->text(), QStringLiteral("4 lokal · 3 GitHub"));

    // Typing filters at once; the clear button comes and goes with the text
    // and leaves the other filters alone. The search also looks at local
    // paths, whose temporary folder has a random name: "ME/ZE" matches the
    // slug "me/Zeta" in any letter case, and no local path can hold it, since
    // the folders below the temporary one have fixed names.
    auto *search = part<QLineEdit>(window.get(), "search");
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("ME/ZE"));
    settle();
    QCOMPARE(rowNames(view->table()->rows()), QStringList{"Zeta"});
    QVERIFY(!part(window.get(), "clearSearch")->isHidden());
    // The two numbers behave differently: the local one follows the search down to 0, the GitHub
    // one remains the full inventory of 3.
    QCOMPARE(part<QLabel>(window.get(), "count")->text(), QStringLiteral("0 lokal · 3 GitHub"));
    part<QToolButton>(window.get(), "clearSearch")->click();
    settle();
    QCOMPARE(search->text(), QString());
    QVERIFY(part(window.get(), "clearSearch")->isHidden());
    // Clearing resets the text alone; the source chosen before the search is still in force.
    QCOMPARE(view->state().sourceFilter(), SourceFilter::All);

    // The folder picker narrows local rows only.
    auto *folders = part<QComboBox>(window.get(), "folders");
    folders->setCurrentIndex(2);
    // QComboBox emits activated() only for a choice made by the user, not for setCurrentIndex().
    // The test emits it by hand so that the view takes the index as a choice; entry 2 is "play"
    // and entry 0 stands for all folders.
    Q_EMIT folders->activated(2);
    settle();
    QCOMPARE(view->state().folderFilter(), QStringLiteral("play"));
    QCOMPARE(rowNames(view->table()->rows()), (QStringList{"delta", "epsilon", "omega", "Zeta"}));
    folders->setCurrentIndex(0);
    Q_EMIT folders->activated(0);
    settle();
    QCOMPARE(view->state().folderFilter(), std::nullopt);

    // A chosen folder stays in force when the picker goes away (one folder
    // left after the other one's projects are gone).
    view->state().setFolderFilter(QStringLiteral("code"));
    settle();
    // Deletes the "play" folder with delta and epsilon. Discovery then has to run before the cache
    // is refreshed, so that the refreshed rows no longer contain them.
    QDir(m_store->config().watchedFolders.at(1).path).removeRecursively();
    m_store->rediscoverProjects();
    m_store->refreshCache();
    settle();
    QVERIFY(folders->isHidden());
    QCOMPARE(view->state().folderFilter(), QStringLiteral("code"));
    QCOMPARE(rowNames(view->table()->rows()), (QStringList{"Alpha", "beta", "omega", "Zeta"}));
}

// Typed into the search field, Down goes on to the results: the first
// found row, and from there through the table; Return opens that row.
void TestProjectList::downFromTheSearchIntoTheResults()
{
    // The opener is registered before the window is made and captures a local by reference. That
    // is sound only while this function runs, and init() resets the openers before the next case.
    makePortfolio();
    resetStore();
    std::optional<QUuid> opened;
    WindowOpeners::set(WindowOpeners::Window::ReEntry, [&opened](std::optional<QUuid> id) { opened = id; });
    std::unique_ptr<QWidget> window = openWindow();
    ProjectListView *view = viewOf(window.get());
    // Keyboard focus exists only in an active window, so the later checks on focusWidget() need
    // this activation to have happened.
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *search = part<QLineEdit>(window.get(), "search");
    QTest::mouseClick(search, Qt::LeftButton, Qt::NoModifier, search->rect().center());
    QTest::keyClicks(search, QStringLiteral("ta"));
    settle();
    const QList<TableRow> found = view->table()->rows();
    // beta and delta both contain "ta". More rows are allowed for, since the search also covers
    // paths and the temporary folder has a random name.
    QVERIFY2(found.size() >= 2, qPrintable(rowNames(found).join(',')));

    QTest::keyClick(search, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(view->table()));
    QCOMPARE(view->table()->currentIndex().row(), 0);
    QTest::keyClick(view->table(), Qt::Key_Down);
    QCOMPARE(view->table()->currentIndex().row(), 1);
    QTest::keyClick(view->table(), Qt::Key_Return);
    QVERIFY(opened);
    // Compared with the row list taken before the keys were pressed, so the table must not have
    // reordered or reselected on the way. The second row is a local project, as those come before
    // repositories.
    QCOMPARE(*opened, found.at(1).project()->id);
    // The search kept its text.
    QCOMPARE(search->text(), QStringLiteral("ta"));
}

// The first letter brings the clear button into the search box and the last
// backspace takes it away: the toolbar keeps its height and the table its
// place, and the button stands whole inside the box.
void TestProjectList::typingMovesNothing()
{
    makePortfolio();
    resetStore();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectListView *view = viewOf(window.get());
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *search = part<QLineEdit>(window.get(), "search");
    QWidget *box = part(window.get(), "searchBox");
    QWidget *clear = part(window.get(), "clearSearch");
    QWidget *toolbar = view->toolbar();
    ProjectTableView *table = view->table();
    // Sizes and positions are taken while the search field is empty, with the table's position in
    // window coordinates, so a shift caused by any widget above it is noticed.
    const int toolbarHeight = toolbar->height();
    const QRect tableAt(table->mapTo(window.get(), QPoint(0, 0)), table->size());
    const int boxHeight = box->height();
    QTest::mouseClick(search, Qt::LeftButton, Qt::NoModifier, search->rect().center());
    QTRY_VERIFY(search->hasFocus());

    QTest::keyClick(search, Qt::Key_A);
    settle();
    QVERIFY(clear->isVisible());
    QCOMPARE(box->height(), boxHeight);
    QCOMPARE(toolbar->height(), toolbarHeight);
    QCOMPARE(QRect(table->mapTo(window.get(), QPoint(0, 0)), table->size()), tableAt);
    // Mapped into the box's own coordinates, as the button need not be its direct child.
    // contains() fails if even one edge is cut off.
    QVERIFY(box->rect().contains(QRect(clear->mapTo(box, QPoint(0, 0)), clear->size())));
    QVERIFY(clear->height() >= 14); // its icon's side
    QVERIFY(search->hasFocus());

    QTest::keyClick(search, Qt::Key_Backspace);
    settle();
    QVERIFY(clear->isHidden());
    QCOMPARE(toolbar->height(), toolbarHeight);
    QCOMPARE(QRect(table->mapTo(window.get(), QPoint(0, 0)), table->size()), tableAt);
}

void TestProjectList::selectionToggleTwice()
{
    makePortfolio();
    resetStore();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectListView *view = viewOf(window.get());
    auto *selection = part<QPushButton>(window.get(), "selection");
    auto *deep = part<QPushButton>(window.get(), "deep");

    // The retired gamma is selected though hidden; the button's number
    // counts it.
    QUuid gamma;
    // The ids in the store do not come from this test, so the project is looked up by its name.
    for (const PriorityProject &row : m_store->prioritizedProjects()) {
        if (row.name == QLatin1String("gamma"))
            gamma = row.id;
    }
    // Selects a project that the table does not show, through the store, as no row could be
    // clicked for it.
    m_store->toggleSelection(gamma);
    settle();
    QCOMPARE(deep->text(), QStringLiteral("Tiefenanalyse (1)"));
    QVERIFY(deep->isEnabled());
    // The filled symbol stands for a selection that is not empty, not for all visible rows being
    // selected: at this point none of them is.
    QCOMPARE(selection->property("symbol").toString(), QStringLiteral("checkmark.square.fill"));

    view->state().setSourceFilter(SourceFilter::GitHub);
    settle();
    // click() works on any enabled button, visible or not, so this holds even while the button
    // sits behind the overflow button. The selection {gamma} lacks the visible four, so it turns
    // into Alpha, beta, delta and epsilon, and gamma is dropped.
    selection->click();
    settle();
    // The toggle acts on the filtered local projects whatever the source.
    QCOMPARE(m_store->selectedProjectIds().size(), 4);
    QVERIFY(!m_store->selectedProjectIds().contains(gamma));
    QCOMPARE(deep->text(), QStringLiteral("Tiefenanalyse (4)"));
    QCOMPARE(part<QLabel>(window.get(), "count")->text(), QStringLiteral("3 GitHub · 4 gewählt"));
    // Now all four visible projects are selected, which is the case that clears everything.
    selection->click();
    settle();
    QVERIFY(m_store->selectedProjectIds().isEmpty());
    QVERIFY(!deep->isEnabled());
    QCOMPARE(selection->property("symbol").toString(), QStringLiteral("square"));
}

void TestProjectList::toolbarWhileScanning()
{
    makePortfolio();
    resetStore();
    std::unique_ptr<QWidget> window = openWindow();
    m_store->toggleSelection(m_store->prioritizedProjects().first().id);
    // Only the store's flags are set; no scan runs. settle() therefore relies on isIdle() staying
    // true while the scanning flag is on.
    m_store->setIsScanning(true);
    m_store->setCurrentScanProject(QStringLiteral("beta"));
    m_store->setStatusMessage(QStringLiteral("🔍 Git 1/4: beta"));
    settle();

    auto *scan = part<QToolButton>(window.get(), "scan");
    QVERIFY(!scan->isEnabled());
    // Checked one by one: the menu can be reached on its own, so disabling the button is not
    // enough. Separators are skipped, as their enabled state has no meaning.
    for (QAction *action : scan->menu()->actions())
        QVERIFY(action->isSeparator() || !action->isEnabled());
    QVERIFY(!part(window.get(), "deep")->isEnabled());
    QVERIFY(!part<QAction>(window.get(), "deepForce")->isEnabled());
    // What only reads, filters or selects stays usable during a scan. The name is passed as the
    // message, so a failure tells which control it was.
    for (const char *usable : {"search", "folders", "source", "reload", "selection", "legend"})
        QVERIFY2(part(window.get(), usable)->isEnabled(), usable);
    QVERIFY(!part(window.get(), "progress")->isHidden());
    QCOMPARE(part<QLabel>(window.get(), "progressName")->text(), QStringLiteral("beta"));
    QVERIFY(!part(window.get(), "status")->isHidden());
    QCOMPARE(part<QLabel>(window.get(), "status")->text(), QStringLiteral("🔍 Git 1/4: beta"));
    // The funnel's batch buttons are shown but disabled; its filters work.
    FunnelBar *funnel = viewOf(window.get())->funnelBar();
    QVERIFY(!part(funnel, "triage")->isHidden() && !part(funnel, "triage")->isEnabled());
    QVERIFY(!part(funnel, "deepBatch")->isEnabled());
    QVERIFY(part(funnel, "candidates")->isEnabled() && part(funnel, "hideRetired")->isEnabled());

    // The scan entries do nothing while a scan runs, even when called.
    auto *toolbar = viewOf(window.get())->toolbar();
    const QStringList before{m_store->statusMessage()};
    // Called directly, past the disabled buttons, so the guard has to be in these methods
    // themselves. An unchanged status message shows that neither of them began anything.
    toolbar->startScan();
    toolbar->reloadFromDisk();
    QCOMPARE(QStringList{m_store->statusMessage()}, before);

    m_store->setIsScanning(false);
    m_store->setCurrentScanProject(std::nullopt);
    settle();
    QVERIFY(scan->isEnabled());
    // The test clears the flag and the project name but not the message, and the label still has
    // to disappear.
    QVERIFY(part(window.get(), "status")->isHidden());
    QVERIFY(part(window.get(), "progress")->isHidden());
}

void TestProjectList::windowKeepsItsWidth_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::newRow("default font") << 1.0;
    QTest::newRow("1.5 × font") << 1.5;
}

// The window opens at 820 × 520 and keeps that width through the toolbar's
// widest states; what does not fit goes behind the overflow button, every
// shown control lies inside the toolbar with its text whole.
void TestProjectList::windowKeepsItsWidth()
{
    QFETCH(qreal, scale);
    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPointSizeF(before.pointSizeF() * scale);
    QApplication::setFont(larger);
    // Restores the font on an early return as well. It is declared before the window, so the
    // window is destroyed first and never sees the change back.
    const auto restore = qScopeGuard([&]() { QApplication::setFont(before); });

    makePortfolio();
    resetStore();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectListView *view = viewOf(window.get());
    ProjectListToolbar *toolbar = view->toolbar();
    // Called after each state change. A failed check inside returns from the lambda only: the
    // failure is recorded, and the remaining states still run, with their name in the message.
    const auto check = [&](const char *state) {
        settle();
        const QString where = QString::fromLatin1(state);
        QVERIFY2(window->size() == QSize(820, 520),
                 qPrintable(where + QStringLiteral(": %1×%2").arg(window->width()).arg(window->height())));
        QVERIFY2(window->minimumSizeHint().width() <= 820, qPrintable(where));
        for (auto *control : toolbar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            // Overflowed controls are invisible and have no valid place. A popup that is a child
            // of the toolbar is a window of its own, and its geometry is not in toolbar
            // coordinates.
            if (!control->isVisible() || control->isWindow())
                continue;
            // right() is the last pixel inside, so the comparison is strict: in a toolbar of 820
            // px, a control ending at pixel 819 just fits.
            QVERIFY2(control->geometry().right() < toolbar->width(), qPrintable(where + QLatin1Char(' ') + control->objectName()));
        }
        auto *search = part<QLineEdit>(window.get(), "search");
        // A line edit draws its text 2 px inside its contents.
        QVERIFY2(search->fontMetrics().horizontalAdvance(search->placeholderText()) <= search->contentsRect().width() - 4,
                 qPrintable(where));
        // The segments can be measured only while the picker is on the toolbar; behind the
        // overflow button their widths mean nothing.
        if (part(window.get(), "source")->isVisible()) {
            for (auto *segment : part(window.get(), "source")->findChildren<QPushButton *>())
                QVERIFY2(segment->width() >= segment->sizeHint().width(), qPrintable(segment->text()));
        }
    };
    check("opened");
    QVERIFY(!toolbar->overflowed().isEmpty());
    QVERIFY(part(window.get(), "more")->isVisible());

    // From here the states pile up and none is undone, so the last check has every source, a
    // search text, a selection and a running scan with a long name all at once.
    view->state().setSourceFilter(SourceFilter::All);
    check("all sources");
    QTest::keyClicks(part(window.get(), "search"), QStringLiteral("a"));
    check("searching");
    m_store->setSelectedProjectIds(QSet<QUuid>{m_store->prioritizedProjects().first().id});
    check("a selection");
    m_store->setIsScanning(true);
    m_store->setCurrentScanProject(QStringLiteral("ein-projekt-mit-einem-sehr-langen-namen-fuer-die-zeile"));
    m_store->setStatusMessage(QStringLiteral("🔍 Git 1/4: ein-projekt-mit-einem-sehr-langen-namen-fuer-die-zeile"));
    check("scanning");

    // Room for all of it: nothing overflows; narrower again: it does.
    window->resize(2400, 520);
    // The overflow is worked out during layout, so the resize needs this wait before the list of
    // overflowed controls is right.
    settle();
    QVERIFY(toolbar->overflowed().isEmpty());
    QVERIFY(part(window.get(), "more")->isHidden());
    for (const char *name : {"folders", "source", "reload", "scan", "selection", "deep", "legend"})
        QVERIFY2(part(window.get(), name)->isVisible(), name);
    window->resize(820, 520);
    settle();
    QVERIFY(!toolbar->overflowed().isEmpty());
    QCOMPARE(window->width(), 820);
    m_store->setIsScanning(false);
    m_store->setCurrentScanProject(std::nullopt);
    settle();
}

void TestProjectList::funnelWrapsAtTheListsWidth_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::newRow("default font") << 1.0;
    QTest::newRow("1.5 × font") << 1.5;
}

// At the list's 820 px the funnel's row wraps instead of running beyond the
// window: every stage, button and filter is on screen and whole.
void TestProjectList::funnelWrapsAtTheListsWidth()
{
    QFETCH(qreal, scale);
    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPointSizeF(before.pointSizeF() * scale);
    QApplication::setFont(larger);
    const auto restore = qScopeGuard([&]() { QApplication::setFont(before); });

    makePortfolio();
    resetStore();
    std::unique_ptr<QWidget> window = openWindow();
    QCOMPARE(window->width(), 820);
    FunnelBar *funnel = viewOf(window.get())->funnelBar();
    settle();
    for (const char *name : {"triage", "deepBatch", "candidates", "hideRetired"})
        QVERIFY2(part(funnel, name)->isVisible(), name);
    // The region not clipped by any parent or by the window. Measured against it, a control that
    // has a place in the layout but lies beyond the window's edge still fails.
    const QRect shown = funnel->visibleRegion().boundingRect();
    QVERIFY2(funnel->width() <= window->width(), qPrintable(QString::number(funnel->width())));
    // Counts the controls checked, so that the loop cannot pass by finding nothing to look at.
    int parts = 0;
    for (QWidget *child : funnel->findChildren<QWidget *>()) {
        // Only widgets without child widgets are measured.
        if (!child->isVisible() || child->findChildren<QWidget *>().size() > 0)
            continue; // a group: its own parts are checked
        ++parts;
        const QRect at(child->mapTo(funnel, QPoint(0, 0)), child->size());
        const QString what = child->objectName() + QStringLiteral(" ") + QString::fromLatin1(child->metaObject()->className());
        QVERIFY2(shown.contains(at), qPrintable(what + QStringLiteral(" at x %1..%2").arg(at.left()).arg(at.right())));
        QVERIFY2(child->width() >= child->sizeHint().width() && child->height() >= child->sizeHint().height(),
                 qPrintable(what));
    }
    QVERIFY(parts >= 10);
    // Nothing overlaps the table: the bar is as tall as its rows.
    QCOMPARE(funnel->height(), funnel->heightForWidth(funnel->width()));
    const QString folder = QDir::currentPath() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(folder));
    // The scale is part of the file name, so the two data rows do not overwrite each other: 1.0
    // gives 10 and 1.5 gives 15. The folder is under the working directory and not in the
    // temporary home.
    QVERIFY(window->grab().save(folder + QStringLiteral("/projectlist-funnel-%1.png").arg(qRound(scale * 10))));
}

// The controls behind the overflow button are its menu's entries and act as
// the controls do.
void TestProjectList::overflowMenu()
{
    makePortfolio();
    resetStore();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectListToolbar *toolbar = viewOf(window.get())->toolbar();
    // The precondition for the rest: at the opening width the selection button has to be behind
    // the overflow button, or the menu would have no entry for it.
    QVERIFY(toolbar->overflowed().contains(part(window.get(), "selection")));
    QStringList entries;
    // Queued before the click, because an open menu can hold the clicking call until it closes;
    // the callback then runs while the menu is up. It captures locals by reference, which is fine
    // as settle() below processes it at the latest.
    QTimer::singleShot(0, this, [&]() {
        QMenu *menu = toolbar->overflowMenu();
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                entries.append(action->text());
        }
        for (QAction *action : menu->actions()) {
            if (action->text() == QLatin1String("Auswahl"))
                menu->setActiveAction(action);
        }
        // Return triggers the active entry and closes the menu, the way a user would pick it from
        // the keyboard.
        QTest::keyClick(menu, Qt::Key_Return);
    });
    auto *more = part(window.get(), "more");
    QTest::mouseClick(more, Qt::LeftButton, Qt::NoModifier, more->rect().center());
    settle();
    QVERIFY2(entries.contains(QStringLiteral("Auswahl")), qPrintable(entries.join(QLatin1Char('|'))));
    QVERIFY(entries.contains(QStringLiteral("Tiefenanalyse")));
    // Every overflowed control has its entry; the shown ones have none.
    QVERIFY(!entries.contains(QStringLiteral("Lokal")) || !part(window.get(), "source")->isVisible());
    // The entry has done what the button does: nothing was selected, so the four visible projects
    // now are.
    QCOMPARE(m_store->selectedProjectIds().size(), 4);
}

void TestProjectList::reloadFromDisk()
{
    makePortfolio();
    resetStore();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectListView *view = viewOf(window.get());
    // Set up after openWindow(), so that messages from the first load are not among the recorded
    // lines.
    StatusRecorder status(*m_store);
    // A record changed on disk shows after the reload, with no scan started.
    const QString beta = m_store->config().watchedFolders.at(0).path + QStringLiteral("/beta");
    writeRecord(beta, R"({"tolvar_version":1,"project_path":")" + beta.toUtf8()
                          + R"(","retired":true,"scoring":{},"git":{"is_repo":true,"has_uncommitted_changes":false}})");
    // Triggered as an action, so neither the button nor its menu has to be opened.
    part<QAction>(window.get(), "scanReload")->trigger();
    settle();
    QCOMPARE(status.lines(), QStringList{"✅ Aus .tolvar neu geladen"});
    QVERIFY(!m_store->isScanning());
    // beta is now retired and the default filter hides it, which shows that the record was read
    // again and the rows rebuilt.
    QCOMPARE(rowNames(view->table()->rows()), (QStringList{"Alpha", "delta", "epsilon"}));
    // The headless environment's hooks only count how often a progress window was asked for. Zero
    // tells a plain reload apart from a scan.
    auto *progress = dynamic_cast<RecordingScanProgressHooks *>(m_store->environment().scanProgress.get());
    QCOMPARE(progress->shows(), 0);
}

void TestProjectList::searchAndSortFollowChangedRecords()
{
    makePortfolio();
    resetStore();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectListView *view = viewOf(window.get());

    // The "Stale" column sorted by a click on its header: longest idle first.
    QHeaderView *header = view->table()->horizontalHeader();
    // The column is found by its title, so the test does not depend on the column order, and a
    // missing title fails at once.
    int stale = -1;
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->model()->headerData(logical, Qt::Horizontal).toString() == QLatin1String("Stale"))
            stale = logical;
    }
    QVERIFY(stale >= 0);
    // Mouse events of a header go to its viewport. The click lands in the middle of the section,
    // clear of the edges, where a press would start resizing the column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(stale) + header->sectionSize(stale) / 2, header->height() / 2));
    settle();
    // 150, 45 and 12 days, then epsilon, which has no value and goes last. gamma's 200 would lead
    // but is hidden.
    QCOMPARE(rowNames(view->table()->rows()), (QStringList{"delta", "Alpha", "beta", "epsilon"}));

    auto *search = part<QLineEdit>(window.get(), "search");
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("LOGIN"));
    settle();
    QCOMPARE(rowNames(view->table()->rows()), QStringList{"beta"});

    // A record changed on disk while the search stands: the rows follow it,
    // searched and sorted anew.
    const QString delta = m_store->config().watchedFolders.at(1).path + QStringLiteral("/delta");
    writeRecord(delta, R"({"tolvar_version":1,"project_path":")" + delta.toUtf8()
                           + R"(","scoring":{"overall_gem_score":20},"git":{"is_repo":true,"has_uncommitted_changes":false,"last_commit_message":"Login per Passkey","stale_days":30}})");
    part<QAction>(window.get(), "scanReload")->trigger();
    settle();
    // Both commit messages now contain "login", and the order follows the chosen column with the
    // new value: 30 days for delta before 12 for beta.
    QCOMPARE(rowNames(view->table()->rows()), (QStringList{"delta", "beta"}));
    QCOMPARE(part<QLabel>(window.get(), "count")->text(), QStringLiteral("2 lokal"));
    QTest::keyClick(search, Qt::Key_Backspace);
    QTest::keyClick(search, Qt::Key_Backspace);
    settle();
    QCOMPARE(search->text(), QStringLiteral("LOG"));
    QCOMPARE(rowNames(view->table()->rows()), (QStringList{"delta", "beta"}));
    part<QToolButton>(window.get(), "clearSearch")->click();
    settle();
    // The sort outlives the search, and delta has moved from the first place to the second: 45,
    // 30, 12, then no value.
    QCOMPARE(rowNames(view->table()->rows()), (QStringList{"Alpha", "delta", "beta", "epsilon"}));
}

void TestProjectList::inventorySpinner()
{
    makePortfolio();
    // Replaces the script that makePortfolio() has just written, so gh now takes a second to
    // answer. Without the delay the loading state could be over before it is looked at.
    installGh(1);
    resetStore();
    std::unique_ptr<QWidget> window = openWindow();
    auto *reload = part<QToolButton>(window.get(), "reload");
    QCOMPARE(reload->toolTip(), QStringLiteral("GitHub-Inventar neu laden (aktuell: 3 nicht geklonte Repos)"));
    QFile log(m_home->path(QStringLiteral("gh.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // gh.log collects calls from all cases of the run and from opening this window, so only the
    // difference counts. The user name "me" comes from the saved config.
    const qsizetype before = log.readAll().count("repo list me");
    // The forced reload runs although the inventory is fresh: disabled,
    // with the spinner, until gh answers.
    reload->click();
    // Two rounds let the reload start. settle() would wait for gh to finish, and the spinner would
    // already be gone.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(m_store->inventoryLoading());
    QVERIFY(!reload->isEnabled());
    QVERIFY(!part(window.get(), "reloadSpinner")->isHidden());
    settle();
    QVERIFY(reload->isEnabled());
    QVERIFY(part(window.get(), "reloadSpinner")->isHidden());
    // Back to the start, since the first readAll() left the position at the old end. Exactly one
    // more call must have been logged.
    log.seek(0);
    QCOMPARE(log.readAll().count("repo list me"), before + 1);
}

void TestProjectList::funnelFiltersChangeNoNumber()
{
    makePortfolio();
    resetStore();
    std::unique_ptr<QWidget> window = openWindow();
    ProjectListView *view = viewOf(window.get());
    FunnelBar *funnel = view->funnelBar();
    // Copied as values, so later changes to the bar cannot alter what is compared.
    const FunnelBar::Counts before = funnel->counts();
    const QString triage = part<QPushButton>(funnel, "triage")->text();

    auto *candidates = part<QAbstractButton>(funnel, "candidates");
    QCOMPARE(candidates->toolTip(),
             QStringLiteral("Tabelle auf Einstellen-Kandidaten verdichten (niedriger Score + lange ruhend)"));
    candidates->click();
    settle();
    QVERIFY(view->state().onlyRetireSuggested());
    QVERIFY(candidates->isChecked());
    QCOMPARE(candidates->toolTip(), QStringLiteral("Nur Einstellen-Kandidaten gezeigt — Klick zeigt wieder alle"));
    QCOMPARE(rowNames(view->table()->rows()), QStringList{"delta"});
    // The table is down to one row while the numbers stand still: the stage bar counts before its
    // own filters are applied, or a click on one would change the figure it shows.
    QCOMPARE(funnel->counts(), before);
    candidates->click();
    settle();
    QVERIFY(!view->state().onlyRetireSuggested());
    QCOMPARE(rowNames(view->table()->rows()), (QStringList{"Alpha", "beta", "delta", "epsilon"}));

    part<QCheckBox>(funnel, "hideRetired")->click();
    settle();
    QVERIFY(!view->state().hideRetired());
    // The full ranking from the store, gamma included, so this checks the order as well as the
    // number of rows.
    QStringList all;
    for (const PriorityProject &row : m_store->prioritizedProjects())
        all.append(row.name);
    QCOMPARE(all.size(), 5);
    QCOMPARE(rowNames(view->table()->rows()), all);
    QCOMPARE(funnel->counts(), before);
    QCOMPARE(part<QPushButton>(funnel, "triage")->text(), triage);

    // A search lowers the stage counts, not the batch buttons' numbers.
    view->state().setSearchText(QStringLiteral("alpha"));
    settle();
    QCOMPARE(funnel->counts().discovered, 1);
    QCOMPARE(part<QPushButton>(funnel, "triage")->text(), triage);
}

void TestProjectList::reopenedWindowStartsFresh()
{
    makePortfolio();
    resetStore();
    // Uses the shared window that ProjectListWindow keeps, in contrast to openWindow(). The test
    // does not own it, and cleanup() closes it.
    ProjectListWindow::show(*m_store);
    settle();
    QWidget *first = ProjectListWindow::window();
    QVERIFY(first && first->isVisible());
    viewOf(first)->state().setSearchText(QStringLiteral("beta"));
    viewOf(first)->state().setSourceFilter(SourceFilter::All);
    settle();
    // Shown again while open (also minimised): the same window, its filters kept.
    first->showMinimized();
    ProjectListWindow::show(*m_store);
    settle();
    QCOMPARE(ProjectListWindow::window(), first);
    QCOMPARE(viewOf(first)->state().searchText(), QStringLiteral("beta"));
    // Closed and shown: a fresh window at the defaults.
    first->close();
    ProjectListWindow::show(*m_store);
    settle();
    QWidget *second = ProjectListWindow::window();
    QVERIFY(second && second->isVisible());
    ProjectListView *view = viewOf(second);
    QCOMPARE(view->state().searchText(), QString());
    QCOMPARE(view->state().sourceFilter(), SourceFilter::Local);
    QVERIFY(view->state().hideRetired());
    QCOMPARE(part<QLineEdit>(second, "search")->text(), QString());
}

void TestProjectList::probeDumpAndClicks()
{
    // No store is built here: the probe makes its own from the files written by this call.
    makePortfolio();
    // The clicks are carried out in the order given, and the dump describes the state after the
    // last one.
    const ProbeOutput out =
        runProbe({"ui", "dump", "projects", "--source", "Alle", "--click", "selection", "--click", "legend"});
    QCOMPARE(out.exitCode, 0);
    const QJsonObject dump = QJsonDocument::fromJson(out.out).object();
    QCOMPARE(dump.value("title").toString(), QStringLiteral("Strobian — Entdeckte Projekte"));
    const QJsonObject toolbar = dump.value("toolbar").toObject();
    QCOMPARE(toolbar.value("count").toString(), QStringLiteral("4 lokal · 3 GitHub · 4 gewählt"));
    QCOMPARE(toolbar.value("deep").toObject().value("text").toString(), QStringLiteral("Tiefenanalyse (4)"));
    QCOMPARE(toolbar.value("source").toObject().value("selected").toString(), QStringLiteral("Alle"));
    // Four local projects plus omega and Zeta. The count label says 3 GitHub because it includes
    // the archived old.
    QCOMPARE(dump.value("rows").toArray().size(), 6);
    // Index 4 is the first row after the four local ones.
    QCOMPARE(dump.value("rows").toArray().at(4).toObject().value("id").toString(), QStringLiteral("gh-me/omega"));
    QCOMPARE(dump.value("store").toObject().value("selected").toArray(),
             (QJsonArray{"Alpha", "beta", "delta", "epsilon"}));
    // The legend: 340 × 420, every row once, the three "Farben" rows too.
    const QJsonObject legend = dump.value("legend").toObject();
    QCOMPARE(legend.value("size").toArray(), (QJsonArray{340, 420}));
    const QJsonArray rows = legend.value("rows").toArray();
    QCOMPARE(rows.size(), 13);
    QCOMPARE(rows.at(7).toArray(), (QJsonArray{"Farben", "circle.fill", "Stale: orange > 30 Tage, rot > 90 Tage"}));
    const QJsonArray lines = legend.value("lines").toArray();
    QCOMPARE(lines.first().toString(), QStringLiteral("📡 Die drei Stufen"));
    QCOMPARE(lines.last().toString(),
             QStringLiteral("Doppelklick öffnet die Detail-Seite. Sortierung per Klick auf Spaltenköpfe."));

    // A scan started from the toolbar; the progress window opened once.
    const ProbeOutput scan = runProbe({"ui", "dump", "projects", "--click", "scanGitOnly"});
    QCOMPARE(scan.exitCode, 0);
    const QJsonObject store = QJsonDocument::fromJson(scan.out).object().value("store").toObject();
    QCOMPARE(store.value("progress").toInt(), 1);
    QVERIFY(!store.value("status").toArray().isEmpty());

    // A disabled control cannot be pressed.
    const ProbeOutput refused = runProbe({"ui", "dump", "projects", "--scanning", "beta", "--click", "scan"});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY(refused.err.contains("not clickable: scan"));
    const ProbeOutput secondOne = runProbe({"ui", "dump", "projects", "--click", "selection#2"});
    QCOMPARE(secondOne.exitCode, 1);
    QVERIFY(secondOne.err.contains("not clickable: selection#2"));
}

void TestProjectList::savesPictures()
{
    // Writes pictures for a person to look at. The test itself checks only that they were saved,
    // along with the legend's size and its link to the state.
    makePortfolio();
    resetStore();
    const QString folder = QDir::currentPath() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(folder));
    std::unique_ptr<QWidget> window = openWindow();
    ProjectListView *view = viewOf(window.get());
    QVERIFY(window->grab().save(folder + QStringLiteral("/projects-default.png")));
    view->state().setSourceFilter(SourceFilter::All);
    settle();
    QVERIFY(window->grab().save(folder + QStringLiteral("/projects-all.png")));
    m_store->setIsScanning(true);
    m_store->setCurrentScanProject(QStringLiteral("beta"));
    m_store->setStatusMessage(QStringLiteral("🔍 Git 2/4: beta"));
    settle();
    QVERIFY(window->grab().save(folder + QStringLiteral("/projects-scanning.png")));
    m_store->setIsScanning(false);
    // The legend is opened through the state, and the toolbar follows; the hide() further down
    // checks the opposite direction.
    view->state().setShowInfoPopover(true);
    settle();
    ProjectListLegend *legend = view->toolbar()->legend();
    QVERIFY(legend);
    QCOMPARE(legend->size(), QSize(340, 420));
    // The window with the legend over it, as the user sees it.
    QPixmap picture = window->grab();
    {
        // The block ends the painter before the picture is saved; a pixmap should not be used
        // while a painter is still active on it.
        QPainter painter(&picture);
        // Both corners are taken in screen coordinates, and their difference is the legend's place
        // inside the picture.
        painter.drawPixmap(legend->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), legend->grab());
    }
    QVERIFY(picture.save(folder + QStringLiteral("/projects-legend.png")));
    // Closing the popup has to write back to the state; if the flag stayed on, the next request to
    // show the legend would change nothing.
    legend->hide();
    settle();
    QVERIFY(!view->state().showInfoPopover());
}

QTEST_MAIN(TestProjectList)
#include "TestProjectList.moc"
