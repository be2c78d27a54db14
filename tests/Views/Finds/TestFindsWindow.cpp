/*
 * Drives the finds view and its window through Qt Test against real database files, with time
 * supplied by a manual clock. A case opens a store in its own directory, writes finds through the
 * insert helpers and loads them, and then a view built on that store is read through its cards,
 * its labels and its list of shown finds. A shared map from short keys to generated ids lets
 * expectations name finds as words or numbers. Because store work and list updates can finish
 * later, the cases settle the store, refresh the view or poll before they compare. Most of the
 * longer cases check that a small set of card widgets, rebound to other finds while scrolling or
 * typing, keeps its order, content, focus and actions right.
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
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <qcorotask.h>

#include "Models/TolvarConfig.h"
#include "ProbeRunner.h"
#include "Services/Core/Clipboard.h"
#include "Services/Core/Clock.h"
#include "Services/Core/UrlOpener.h"
#include "Services/Finds/FindStore.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Check/LayoutCheck.h"
#include "Views/Check/PaintedContrast.h"
#include "TempHome.h"
#include "Views/Cockpit/HeroSection.h"
#include "Views/Finds/FindCard.h"
#include "Views/Finds/FindsDashboardWindow.h"
#include "Views/Finds/FindsFilter.h"
#include "Views/Finds/FindsTexts.h"
#include "Views/Finds/FindsView.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/KeyboardHabits.h"

using namespace tolvar;
using namespace tolvar::testing;
using namespace tolvar::uicheck;

// The finds window over a real finds database and a manual clock: what
// every filter and query lists, the placeholders, the cards and their
// actions reaching the database, the single window, and the probe's dump.
class TestFindsWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the first test, and `init` again before each test function
    // and each data row.
    void initTestCase();
    void init();

    void texts_data();
    void texts();
    void filterRawValues();
    void listed_data();
    void listed();
    void emptyState();
    void cards();
    void snippetTitleIsOneLine();
    void manyFindsCostWhatIsOnScreen();
    void typingKeepsTheCardsInPlace();
    void reusedCardsShowTheirFindsChips();
    void firstKeyLeavesTheListInPlace();
    void typedChipsDrawTheirTexts();
    void scrollBarSpansEveryFind();
    void keyboardAcrossReusedCards();
    void longerQueryFollowsTheStoreAndTheClock();
    void actionsReachTheDatabase();
    void cardMenuByKeyboard();
    void everyTabStopShowsItsFocus_data();
    void everyTabStopShowsItsFocus();
    void singleWindow();
    void probeDump();

private:
    // A new store on the current case's database file. The caller owns it, and a view built on it
    // must go first, which the local declaration order in the tests ensures.
    std::unique_ptr<TolvarStore> store();
    // Writes to the database alone. The finds appear in a view after `loadFinds`, so that a test
    // can insert many and load once.
    void add(TolvarStore &store, const QString &key, Find find);
    // Waits until the store is idle and the events it posted have been handled.
    static void settle(TolvarStore &store);
    // The six finds of the small cases, inserted and loaded. Unlike it, `seedWithChips` leaves the
    // loading to its caller.
    void seed(TolvarStore &store);
    // `count` finds "Fund 0" (newest) to "Fund count-1", of mixed makes:
    // no summary, one line, three lines; chips on every fourth.
    void seedMany(TolvarStore &store, int count);
    // `count` finds "Fund 0" (newest) onwards, their chips the project
    // names of `projects`, taken in turn.
    void seedWithChips(TolvarStore &store, int count, const QList<QStringList> &projects);
    // The directory changes with `m_case`, so a case never opens the database of an earlier one.
    QString root() const { return m_home->path(QStringLiteral("case%1").arg(m_case)); }

    // Lives as long as the test object, as `root` asks it for paths in each case.
    std::unique_ptr<TempHome> m_home;
    // Raised by `init` before its first use, so directories start at "case1". Data rows count too:
    // the rows of `listed` get a database each.
    int m_case = 0;
    // Shared with the environment handed to the store, so advancing it here moves the store's time
    // as well.
    std::shared_ptr<ManualClock> m_clock;
    // Key to id. The tests also search it backwards with `key()`, which scans the map and gives an
    // empty string for an id that was not added by `add`.
    QHash<QString, QUuid> m_ids;
};

namespace {

// The fixed present of the tests. Capture and review times are offsets from it, which makes the
// limits around "due" exact to the second.
const QDateTime kNow = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// `secondsAgo` counts back from `kNow`, so a larger number is an older find. Title, summary and
// review date stay unset; a test that needs them sets them before `add`.
Find make(const QString &raw, Find::Kind kind, Find::Status status, qint64 secondsAgo)
{
    Find find;
    find.id = QUuid::createUuid();
    find.capturedAt = kNow.addSecs(-secondsAgo);
    find.source = QStringLiteral("clipboard");
    find.rawValue = raw;
    find.kind = kind;
    find.status = status;
    return find;
}

} // namespace

void TestFindsWindow::initTestCase()
{
    // Must come before the first `init`, which builds its directory from this home.
    m_home = std::make_unique<TempHome>();
    // Return presses the focused button, as in the app.
    KeyboardHabits::install();
}

void TestFindsWindow::init()
{
    ++m_case;
    QDir().mkpath(root());
    // A default configuration is written before each case, so that settings saved by an earlier
    // one do not carry over.
    TolvarConfig().save();
    // Many cases use the keys "0", "1" and so on. Old entries would leave ids in the map that the
    // new database does not hold.
    m_ids.clear();
    // A fresh clock at `kNow`, since a case may have advanced the previous one.
    m_clock = std::make_shared<ManualClock>(kNow);
}

std::unique_ptr<TolvarStore> TestFindsWindow::store()
{
    // The environment is headless and carries the manual clock. Its clipboard and URL opener are
    // recorders, which later cases reach by a cast to read what was written or opened.
    StoreEnvironment env = StoreEnvironment::headless(m_clock);
    // Replaces the default database with one in the case's directory. `probeDump` leaves this out
    // on purpose, since the probe reads the default one.
    env.findsDatabase = root() + QStringLiteral("/finds.db");
    return std::make_unique<TolvarStore>(env);
}

void TestFindsWindow::add(TolvarStore &store, const QString &key, Find find)
{
    // The id is noted here because `make` generates it at random; nothing else ties the key to the
    // stored find.
    m_ids.insert(key, find.id);
    // `waitFor` runs an event loop until the insert has finished, so finds are stored in the order
    // of the calls.
    QCoro::waitFor(store.findStore().insert(find));
}

void TestFindsWindow::seedWithChips(TolvarStore &store, int count, const QList<QStringList> &projects)
{
    for (int i = 0; i < count; ++i) {
        // Find 0 is one minute old, find 1 two minutes and so on, so the list, newest first, runs
        // in the order of the numbers. With up to 60 finds the oldest is an hour old, far from
        // being due.
        Find find = make(QStringLiteral("https://example.org/fund/%1").arg(i), Find::Kind::Url, Find::Status::New,
                         60 * (i + 1));
        find.title = QStringLiteral("Fund %1").arg(i);
        // Taken in turn: with four lists, find 5 gets list 1 and find 40 list 0. `projects` must
        // not be empty, as its size is the divisor; an empty inner list gives a find without
        // chips.
        for (const QString &project : projects.at(i % projects.size()))
            find.related.append({project, QStringLiteral("passt")});
        add(store, QString::number(i), find);
    }
}

void TestFindsWindow::settle(TolvarStore &store)
{
    // One wait is not enough, because handling the events of a finished job can start another.
    // Three rounds of idle, then events, cover such chains; each wait gives up and fails the test
    // after 20 s.
    for (int round = 0; round < 3; ++round) {
        QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 20000);
        QApplication::processEvents();
    }
}

// Six finds around the due boundary, newest capture first:
//   soon    new, review date a minute past, captured a minute ago, empty title
//   young   new, 259 199 s old, titled, with a related project
//   ripe    reviewed, 259 200 s old, untitled link with a blank in it
//   later   new, 30 days old, review date an hour ahead, a text
//   used    used, 40 days old;  archived  archived, 50 days old
void TestFindsWindow::seed(TolvarStore &store)
{
    Find soon = make(QStringLiteral("https://soon.example"), Find::Kind::Url, Find::Status::New, 60);
    // Set but empty, which differs from unset: such a find counts as titled, so its card reads "✨
    // " and its menu offers "Neu analysieren".
    soon.title = QString();
    // Ten seconds past. The find is only a minute old, so this date alone makes it due.
    soon.reviewAt = kNow.addSecs(-10);
    add(store, QStringLiteral("soon"), soon);
    // One second short of three days (3 × 86400 = 259200), the last age at which a find without a
    // review date is not yet due.
    Find young = make(QStringLiteral("https://github.com/acme/logger"), Find::Kind::GithubRepo, Find::Status::New,
                      259199);
    young.title = QStringLiteral("Logger");
    young.summary = QStringLiteral("Strukturiertes Logging");
    young.whatFor = QStringLiteral("Für die Fehlersuche");
    // Two projects with reasons. The chips and the search use the names; the word "Kotlin" stands
    // in a reason alone, so that a query for it must find nothing.
    young.related = {{QStringLiteral("Alpha"), QStringLiteral("nutzt Kotlin")},
                     {QStringLiteral("Beta"), QStringLiteral("auch")}};
    add(store, QStringLiteral("young"), young);
    // Exactly three days old and therefore due: the limit is inclusive. "Reviewed" still counts as
    // open, and the blank in the address lets the query " " match this find.
    add(store, QStringLiteral("ripe"),
        make(QStringLiteral("https://example.org/a b"), Find::Kind::Url, Find::Status::Reviewed, 259200));
    // Ten times older than the three-day limit, yet not due, because a review date takes
    // precedence over the age.
    Find later = make(QStringLiteral("plain text"), Find::Kind::Text, Find::Status::New, 30 * 86400);
    later.reviewAt = kNow.addSecs(3600);
    // Set but empty, so the card must hide the line just as it does for an unset summary.
    later.summary = QString();
    add(store, QStringLiteral("later"), later);
    // This find and the next are past three days and have no review date. What keeps them out of
    // the due list is their status.
    Find used = make(QStringLiteral("https://used.example"), Find::Kind::Url, Find::Status::Used, 40 * 86400);
    used.title = QStringLiteral("Fertig");
    add(store, QStringLiteral("used"), used);
    add(store, QStringLiteral("archived"),
        make(QStringLiteral("archiv"), Find::Kind::Text, Find::Status::Archived, 50 * 86400));
    // The view lists what the store has loaded, so without this it would show nothing of the six
    // inserts.
    QCoro::waitFor(store.loadFinds());
}

void TestFindsWindow::seedMany(TolvarStore &store, int count)
{
    for (int i = 0; i < count; ++i) {
        // Captures are a minute apart, find 0 the newest. Even with 2000 finds the oldest is
        // 120000 s old, below the 259200 s at which it would be due.
        Find find = make(QStringLiteral("https://example.org/fund/%1").arg(i), Find::Kind::Url, Find::Status::New,
                         60 * (i + 1));
        find.title = QStringLiteral("Fund %1").arg(i);
        // The remainder by 3 picks the summary and the one by 4 the chips, so card heights repeat
        // after 12 finds. Find 0 has chips but no summary, find 4 chips and one line, find 8 chips
        // and three lines. Mixed heights keep a view from passing by assuming one height for all
        // cards.
        if (i % 3 == 1)
            find.summary = QStringLiteral("Eine kurze Beschreibung");
        else if (i % 3 == 2)
            find.summary = QStringLiteral("Eine lange Beschreibung, die über mehrere Zeilen läuft, weil sie so viel "
                                          "erzählt: wozu der Fund taugt, woher er kommt, was daran neu ist, und "
                                          "noch mehr, bis die dritte Zeile voll ist und endet.");
        if (i % 4 == 0)
            find.related = {{QStringLiteral("Alpha"), QStringLiteral("passt")}};
        add(store, QString::number(i), find);
    }
    // Loaded once after the last insert, rather than for each of up to thousands of finds.
    QCoro::waitFor(store.loadFinds());
}

namespace {

// Where the style draws the handle, in the bar's own coordinates. The bar offers no public call
// for this, so its state is copied into a style option and the style is asked.
QRect handleOf(QScrollBar *bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    // Range, value and page step decide the handle's length and place. Leaving one out would give
    // a rectangle beside the real handle, and a press there would page instead of drag.
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
}

// The scroll bar's handle pressed, dragged `by` pixels and let go, as the
// mouse does it.
void drag(QScrollBar *bar, int by)
{
    // The press has to land on the handle, so its place is read anew for each drag. Only the y
    // coordinate changes, which makes this a helper for vertical bars.
    const QPoint from = handleOf(bar).center();
    const QPoint to(from.x(), from.y() + by);
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    // Two moves, half-way and then the full distance, so the bar sees a drag in progress before
    // the release. A `by` larger than the free track ends at the limit of the range.
    QTest::mouseMove(bar, (from + to) / 2);
    QTest::mouseMove(bar, to);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
}

} // namespace

// The expected strings are written out here, not taken from `FindsTexts`, so that a changed
// wording is noticed. Both columns are evaluated while the rows are built.
void TestFindsWindow::texts_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    // `untitled` has no title and falls back to its raw value. `titled` is a copy that differs in
    // the title alone, so the paired rows show what the title decides.
    Find untitled;
    untitled.rawValue = QStringLiteral("raw");
    Find titled = untitled;
    titled.title = QStringLiteral("Titel");
    QTest::newRow("title") << FindsTexts::windowTitle() << QStringLiteral("Strobian — Fundstücke");
    QTest::newRow("placeholder") << FindsTexts::searchPlaceholder() << QStringLiteral("Titel, Inhalt, Projekt…");
    QTest::newRow("clear") << FindsTexts::clearSearch() << QStringLiteral("Suche löschen");
    // The plural stays even for one find.
    QTest::newRow("count 1") << FindsTexts::count(1) << QStringLiteral("1 Fundstücke");
    QTest::newRow("capture") << FindsTexts::captureButton() << QStringLiteral("Merken (Clipboard)");
    QTest::newRow("capture tip") << FindsTexts::captureTip()
                                 << QStringLiteral("Den aktuellen Clipboard-Inhalt merken (Super+⇧M) — Dubletten "
                                                   "werden zusammengeführt");
    QTest::newRow("empty title") << FindsTexts::emptyTitle() << QStringLiteral("Noch keine Fundstücke");
    QTest::newRow("empty description")
        << FindsTexts::emptyDescription()
        << QStringLiteral("Kopiere einen Link, ein Tool oder einen Schnipsel und drücke Super+⇧M — Strobian merkt "
                          "es sich, erklärt es und verknüpft es mit deinen Projekten.");
    QTest::newRow("empty button") << FindsTexts::emptyButton() << QStringLiteral("Clipboard merken");
    QTest::newRow("nothing") << FindsTexts::nothingTitle() << QStringLiteral("Nichts hier");
    QTest::newRow("nothing subtitle") << FindsTexts::nothingSubtitle(QStringLiteral("x"))
                                      << QStringLiteral("Kein Fundstück passt zu „x“.");
    QTest::newRow("card titled") << FindsTexts::cardTitle(titled) << QStringLiteral("✨ Titel");
    QTest::newRow("card untitled") << FindsTexts::cardTitle(untitled) << QStringLiteral("raw");
    QTest::newRow("due") << FindsTexts::dueBadge() << QStringLiteral("fällig");
    QTest::newRow("what for") << FindsTexts::whatForLine(QStringLiteral("x")) << QStringLiteral("→ x");
    QTest::newRow("chip") << FindsTexts::relatedChip(QStringLiteral("A")) << QStringLiteral("🔗 A");
    QTest::newRow("copy") << FindsTexts::copyButton() << QStringLiteral("Kopieren");
    QTest::newRow("copy tip") << FindsTexts::copyTip() << QStringLiteral("Inhalt zurück ins Clipboard kopieren");
    QTest::newRow("open") << FindsTexts::menuOpen() << QStringLiteral("Öffnen");
    // The same call gives two labels: a find with a title is analyzed again, one without for the
    // first time.
    QTest::newRow("reanalyze") << FindsTexts::menuAnalyze(titled) << QStringLiteral("Neu analysieren");
    QTest::newRow("analyze") << FindsTexts::menuAnalyze(untitled) << QStringLiteral("Analysieren");
    QTest::newRow("snooze") << FindsTexts::menuSnooze() << QStringLiteral("Später (7 Tage)");
    QTest::newRow("done") << FindsTexts::menuDone() << QStringLiteral("Erledigt");
    QTest::newRow("delete") << FindsTexts::menuDelete() << QStringLiteral("Löschen");
}

void TestFindsWindow::texts()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestFindsWindow::filterRawValues()
{
    QStringList labels;
    // Each filter must survive the way to its raw value and back. The labels are gathered in the
    // order of `allCases`, so the comparison below fixes the order as well as the names.
    for (const FindsFilter filter : FindsFilters::allCases()) {
        labels.append(FindsFilters::rawValue(filter));
        QCOMPARE(FindsFilters::fromRawValue(labels.last()), std::optional(filter));
    }
    QCOMPARE(labels, (QStringList{QStringLiteral("Offen"), QStringLiteral("Wiedervorlage"),
                                  QStringLiteral("Erledigt"), QStringLiteral("Alle")}));
    // Reading is exact: a small first letter or a trailing blank gives no filter, not the nearest
    // one.
    QCOMPARE(FindsFilters::fromRawValue(QStringLiteral("offen")), std::nullopt);
    QCOMPARE(FindsFilters::fromRawValue(QStringLiteral("Offen ")), std::nullopt);
}

void TestFindsWindow::listed_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("subtitle");
    // Turns "soon ripe" into a list of keys in the order the view must show them. `SkipEmptyParts`
    // makes an empty text an empty list, not a list with one empty key.
    const auto keys = [](const char *text) { return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts); };
    // An empty filter query lists by status alone. The `subtitle` column is compared only in rows
    // whose list is empty, so it stays blank here.
    QTest::newRow("open") << "Offen" << "" << keys("soon young ripe later") << "";
    // 259 199 s is not due yet, 259 200 s is; a past review date is due at
    // once, a future one never, whatever the age.
    QTest::newRow("due") << "Wiedervorlage" << "" << keys("soon ripe") << "";
    // Finished means used or archived.
    QTest::newRow("done") << "Erledigt" << "" << keys("used archived") << "";
    QTest::newRow("all") << "Alle" << "" << keys("soon young ripe later used archived") << "";
    // The match ignores case and takes in related projects: "alpha" finds "Alpha" on the find
    // "young".
    QTest::newRow("related name") << "Offen" << "alpha" << keys("young") << "";
    QTest::newRow("related reason") << "Alle" << "kotlin" << QStringList() << "Kein Fundstück passt zu „kotlin“.";
    // The query is not trimmed. A single blank matches "young" through its texts, "ripe" through
    // "a b" and "later" through "plain text"; "soon" has no blank anywhere and drops out.
    QTest::newRow("single blank") << "Alle" << " " << keys("young ripe later") << "";
    QTest::newRow("case") << "Alle" << "FERTIG" << keys("used") << "";
    // "Logger" does exist, but at 259199 s it is not due. Filter and query must both hold, and the
    // placeholder quotes the query.
    QTest::newRow("query names itself") << "Wiedervorlage" << "logger" << QStringList()
                                        << "Kein Fundstück passt zu „logger“.";
}

void TestFindsWindow::listed()
{
    QFETCH(QString, filter);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    QFETCH(QString, subtitle);
    auto s = store();
    seed(*s);
    FindsView view(*s);
    view.resize(720, 580);
    view.show();
    // The filter name comes from the row and is dereferenced unchecked, so rows must use the exact
    // raw values.
    view.setFilter(*FindsFilters::fromRawValue(filter));
    view.setQuery(query);
    // Brings the list up to date now, so the cards read below belong to both the filter and the
    // query.
    view.refresh();
    QStringList shown;
    // Ids are random, so the cards are translated back into keys before the comparison; their
    // order is part of it.
    for (FindCard *card : view.cards())
        shown.append(m_ids.key(card->find().id));
    QCOMPARE(shown, expected);
    // The count is every find, whatever is shown.
    QCOMPARE(view.countLabel()->text(), QStringLiteral("6 Fundstücke"));
    // The placeholder exists exactly when the list is empty.
    QCOMPARE(view.placeholder() != nullptr, expected.isEmpty());
    if (view.placeholder()) {
        QCOMPARE(view.placeholder()->title(), QStringLiteral("Nichts hier"));
        QCOMPARE(view.placeholder()->subtitle(), subtitle);
    }
    // The clear button shows with a query and clears it.
    auto *clear = view.findChild<QToolButton *>(QStringLiteral("clearSearch"));
    // `isVisible` is true only while the window is shown too, which is why the view was shown
    // first.
    QCOMPARE(clear->isVisible(), !query.isEmpty());
    if (!query.isEmpty()) {
        clear->click();
        view.refresh();
        QVERIFY(!clear->isVisible());
        // The query and the text of the search field are held apart, so both are checked after the
        // click.
        QCOMPARE(view.query(), QString());
        QCOMPARE(view.findChild<QLineEdit *>(QStringLiteral("search"))->text(), QString());
    }
}

void TestFindsWindow::emptyState()
{
    auto s = store();
    // Loading an empty database tells the view that there are no finds, as opposed to not knowing
    // yet.
    QCoro::waitFor(s->loadFinds());
    FindsView view(*s);
    view.resize(720, 580);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.showsEmptyState());
    QVERIFY(!view.findChild<QWidget *>(QStringLiteral("filters"))->isVisible());
    QCOMPARE(view.countLabel()->text(), QStringLiteral("0 Fundstücke"));
    // The wrapped description gets the height of every line it draws.
    auto *description = view.findChild<QLabel *>(QStringLiteral("emptyDescription"));
    // The label's final width comes from the layout, and the height it needs depends on that
    // width, so the layout has to run before measuring.
    QApplication::processEvents();
    QVERIFY(description->isVisible());
    // `heightForWidth` gives what the wrapped text needs at the width it got. A smaller height
    // would cut the last lines.
    QVERIFY2(description->height() >= description->heightForWidth(description->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(description->height())
                            .arg(description->heightForWidth(description->width()))));
    // It does wrap at this width, whatever the font: more than one line.
    QVERIFY(description->heightForWidth(description->width()) > description->fontMetrics().lineSpacing());

    // The empty state's button keeps the clipboard; the list replaces it.
    auto *clipboard = dynamic_cast<RecordingClipboard *>(s->environment().clipboard.get());
    // Blanks around the address and a line break after it: the stored raw value below must come
    // out trimmed.
    clipboard->setUserText(QStringLiteral("  https://example.org/neu \n"));
    view.findChild<QPushButton *>(QStringLiteral("captureEmpty"))->click();
    // Capturing runs in the store after `click` has returned, so it is waited for before the view
    // is asked.
    settle(*s);
    QTRY_VERIFY(!view.showsEmptyState());
    QCOMPARE(view.cards().size(), 1);
    QCOMPARE(view.cards().first()->find().rawValue, QStringLiteral("https://example.org/neu"));
    QVERIFY(view.findChild<QWidget *>(QStringLiteral("filters"))->isVisible());
    QCOMPARE(view.countLabel()->text(), QStringLiteral("1 Fundstücke"));
}

void TestFindsWindow::cards()
{
    auto s = store();
    seed(*s);
    FindsView view(*s);
    // Tall enough for all six cards at once.
    view.resize(720, 1000);
    view.show();
    view.setFilter(FindsFilter::All);
    view.refresh();
    // These pointers stay matched to their finds only while the list is left alone, as a refresh
    // may hand a card another find. No refresh follows in this case.
    QHash<QString, FindCard *> byKey;
    for (FindCard *card : view.cards())
        byKey.insert(m_ids.key(card->find().id), card);
    const auto title = [](FindCard *card) { return card->findChild<QLabel *>(QStringLiteral("title"))->text(); };
    // Separators have no text of their own and are written as "—", so that the comparison also
    // fixes where the groups end.
    const auto menu = [](FindCard *card) {
        QStringList items;
        for (QAction *action : card->menu()->actions())
            items.append(action->isSeparator() ? QStringLiteral("—") : action->text());
        return items;
    };
    // Titled, empty-titled and untitled.
    QCOMPARE(title(byKey.value(QStringLiteral("young"))), QStringLiteral("✨ Logger"));
    // The empty title still gets the mark of a titled find, with nothing after it.
    QCOMPARE(title(byKey.value(QStringLiteral("soon"))), QStringLiteral("✨ "));
    QCOMPARE(title(byKey.value(QStringLiteral("ripe"))), QStringLiteral("https://example.org/a b"));
    const QStringList titledMenu{QStringLiteral("Öffnen"), QStringLiteral("Neu analysieren"), QStringLiteral("—"),
                                 QStringLiteral("Später (7 Tage)"), QStringLiteral("Erledigt"), QStringLiteral("—"),
                                 QStringLiteral("Löschen")};
    QCOMPARE(menu(byKey.value(QStringLiteral("young"))), titledMenu);
    QCOMPARE(menu(byKey.value(QStringLiteral("soon"))), titledMenu);
    QStringList untitledMenu = titledMenu;
    // Only the second entry depends on the title; the rest of the menu is the same for both kinds.
    untitledMenu[1] = QStringLiteral("Analysieren");
    QCOMPARE(menu(byKey.value(QStringLiteral("ripe"))), untitledMenu);
    QCOMPARE(menu(byKey.value(QStringLiteral("archived"))), untitledMenu);

    // A card hides the lines its find has not.
    const auto shows = [](FindCard *card, const char *name) {
        // `isVisibleTo(card)` leaves out whether the card itself is on screen, so a hidden line is
        // told from a card that is merely scrolled away.
        QWidget *part = card->findChild<QWidget *>(QString::fromLatin1(name));
        return part && part->isVisibleTo(card);
    };
    // The due badge at the clock's time; never on finished finds.
    QStringList due;
    for (FindCard *card : view.cards()) {
        if (shows(card, "due"))
            due.append(m_ids.key(card->find().id));
    }
    // "later" is missing in spite of its 30 days because its review date is ahead; the two
    // finished finds are missing by status.
    QCOMPARE(due, (QStringList{QStringLiteral("soon"), QStringLiteral("ripe")}));

    // Lines only when they have text; chips name projects only.
    FindCard *young = byKey.value(QStringLiteral("young"));
    QVERIFY(shows(young, "summary"));
    QVERIFY(shows(young, "whatFor"));
    QStringList chips;
    for (GlassChip *chip : young->findChildren<GlassChip *>()) {
        chips.append(chip->text());
        QVERIFY(chip->isOnLightSurface()); // readable on the light card
    }
    // Names in the order they were related, without the reasons.
    QCOMPARE(chips, (QStringList{QStringLiteral("🔗 Alpha"), QStringLiteral("🔗 Beta")}));
    FindCard *later = byKey.value(QStringLiteral("later"));
    QVERIFY(!shows(later, "summary"));
    QVERIFY(!shows(later, "chips"));
    // The symbol follows from the kind alone, so it can be asked without a card.
    QCOMPARE(FindCard::symbol(later->find().kind), QStringLiteral("doc.text"));
    QCOMPARE(FindCard::symbol(young->find().kind), QStringLiteral("chevron.left.forwardslash.chevron.right"));
    QVERIFY(!later->findChild<QLabel *>(QStringLiteral("date"))->text().isEmpty());
    // Captured text is never read as markup.
    QCOMPARE(young->findChild<QLabel *>(QStringLiteral("title"))->textFormat(), Qt::PlainText);
}

void TestFindsWindow::snippetTitleIsOneLine()
{
    // A 27-line snippet without a title: its card is as high as that of the
    // same words on one line, its title one line, the whole in the tooltip.
    QStringList lines;
    for (int i = 0; i < 27; ++i)
        lines.append(QStringLiteral("Zeile %1 des Schnipsels").arg(i + 1));
    auto s = store();
    // Both finds hold the same words, joined once by line breaks and once by blanks. Any
    // difference in card height therefore comes from the breaks.
    add(*s, QStringLiteral("snippet"), make(lines.join(QLatin1Char('\n')), Find::Kind::Text, Find::Status::New, 60));
    add(*s, QStringLiteral("flat"), make(lines.join(QLatin1Char(' ')), Find::Kind::Text, Find::Status::New, 120));
    QCoro::waitFor(s->loadFinds());
    FindsView view(*s);
    view.resize(720, 580);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QApplication::processEvents();
    QHash<QString, FindCard *> byKey;
    for (FindCard *card : view.cards())
        byKey.insert(m_ids.key(card->find().id), card);
    FindCard *snippet = byKey.value(QStringLiteral("snippet"));
    FindCard *flat = byKey.value(QStringLiteral("flat"));
    QVERIFY(snippet && flat);
    auto *title = snippet->findChild<QLabel *>(QStringLiteral("title"));
    // Less than twice the line spacing leaves room for one line and some padding, but not for two.
    QVERIFY(title->height() < 2 * title->fontMetrics().lineSpacing());
    QCOMPARE(title->height(), flat->findChild<QLabel *>(QStringLiteral("title"))->height());
    QCOMPARE(snippet->height(), flat->height());
    // The tooltip keeps the line breaks that the title gives up.
    QCOMPARE(title->toolTip(), lines.join(QLatin1Char('\n')));
}

void TestFindsWindow::manyFindsCostWhatIsOnScreen()
{
    constexpr int kCount = 300;
    auto s = store();
    for (int i = 0; i < kCount; ++i) {
        Find find = make(QStringLiteral("https://example.org/fund/%1").arg(i), Find::Kind::Url, Find::Status::New,
                         60 * (i + 1));
        find.title = QStringLiteral("Fund %1").arg(i);
        // The finds have the same make, a title and a one-line summary, so the number of cards on
        // screen stays about the same along the whole list.
        find.summary = QStringLiteral("Eine kurze Beschreibung");
        add(*s, QString::number(i), find);
    }
    QCoro::waitFor(s->loadFinds());
    FindsView view(*s);
    view.resize(720, 580);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QApplication::processEvents();
    // `shown` lists the finds that pass filter and query; `cards` holds widgets for only a stretch
    // of them. The first must be complete while the second stays small.
    QCOMPARE(view.shown().size(), kCount);
    const auto keys = [&]() {
        QStringList listed;
        for (FindCard *card : view.cards())
            listed.append(m_ids.key(card->find().id));
        return listed;
    };
    // Opening makes cards for the first screens only, the newest first.
    const qsizetype atOpen = view.findChildren<FindCard *>().size();
    // `findChildren` also counts card widgets that are kept but not in use, so building a widget
    // for each find would show up here as 300.
    QVERIFY2(atOpen >= 4 && atOpen <= 40, qPrintable(QString::number(atOpen)));
    QCOMPARE(keys().first(), QStringLiteral("0"));

    // The wheel scrolls down to the last find; every find shows its card
    // on the way, in the store's order, while the cards that exist stay
    // about those on screen.
    auto *scroll = view.findChild<QScrollArea *>(QStringLiteral("content"));
    QScrollBar *bar = scroll->verticalScrollBar();
    QWidget *viewport = scroll->viewport();
    QStringList seen;
    // Notes a find the first time its card touches the viewport, so `seen` records the order of
    // first appearance.
    const auto look = [&]() {
        for (FindCard *card : view.cards()) {
            const QRect at(card->mapTo(viewport, QPoint(0, 0)), card->size());
            const QString key = m_ids.key(card->find().id);
            // Existing is not enough: a card prepared outside the viewport must not count as seen.
            if (card->isVisible() && viewport->rect().intersects(at) && !seen.contains(key))
                seen.append(key);
        }
    };
    // A bar without a range has value and maximum both at 0, which would pass for the end; hence
    // the second condition.
    const auto atEnd = [&]() { return bar->value() == bar->maximum() && bar->maximum() > 0; };
    qsizetype most = 0;
    look();
    // The limit of 2000 notches ends the loop even if the view does not move; the check after it
    // then fails.
    for (int turn = 0; turn < 2000 && !atEnd(); ++turn) {
        const QPointF at = QRectF(viewport->rect()).center();
        // One notch of an ordinary wheel, 120 units down, placed at the centre of the viewport. No
        // pixel delta is given, so the angle decides the distance.
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        // Lets the view move and rebind its cards before they are looked at again.
        QApplication::processEvents();
        look();
        // The peak during the scroll, not the number at its end, is what the limit below is about.
        most = std::max(most, view.findChildren<FindCard *>().size());
    }
    QVERIFY(atEnd());
    QStringList all;
    for (int i = 0; i < kCount; ++i)
        all.append(QString::number(i));
    // One comparison for two faults: a find that never reached the screen leaves a gap, one that
    // came too early breaks the order.
    QCOMPARE(seen, all);
    QVERIFY2(most <= 40, qPrintable(QString::number(most)));
    FindCard *last = view.cards().last();
    QCOMPARE(m_ids.key(last->find().id), QString::number(kCount - 1));
    // The scroll range must reach far enough for the last card to be on screen in full.
    QVERIFY(viewport->rect().contains(QRect(last->mapTo(viewport, QPoint(0, 0)), last->size())));

    // Typing filters the finds; the count stays the total.
    auto *search = view.findChild<QLineEdit *>(QStringLiteral("search"));
    QTest::mouseClick(search, Qt::LeftButton, {}, search->rect().center());
    QTest::keyClicks(search, QStringLiteral("Fund 29"));
    // Eleven titles contain "Fund 29": 29 itself and 290 to 299.
    QTRY_COMPARE(view.shown().size(), 11);
    QApplication::processEvents();
    const QStringList matching{QStringLiteral("29"),  QStringLiteral("290"), QStringLiteral("291"),
                               QStringLiteral("292"), QStringLiteral("293"), QStringLiteral("294"),
                               QStringLiteral("295"), QStringLiteral("296"), QStringLiteral("297"),
                               QStringLiteral("298"), QStringLiteral("299")};
    QStringList listed;
    for (const Find &find : view.shown())
        listed.append(m_ids.key(find.id));
    QCOMPARE(listed, matching);
    // The cards from the top, as far as the screen reaches.
    QVERIFY(keys().size() >= 4);
    // The cards must be the first part of the matches, with none skipped; how many there are
    // depends on the height of the window.
    QCOMPARE(keys(), matching.mid(0, keys().size()));
    for (FindCard *card : view.cards())
        QVERIFY(card->isVisible());
    QCOMPARE(view.countLabel()->text(), QStringLiteral("300 Fundstücke"));
    // Clearing lists every find again, from the top.
    auto *clear = view.findChild<QToolButton *>(QStringLiteral("clearSearch"));
    QTest::mouseClick(clear, Qt::LeftButton, {}, clear->rect().center());
    QTRY_COMPARE(view.shown().size(), kCount);
    QCOMPARE(keys().first(), QStringLiteral("0"));
}

void TestFindsWindow::typingKeepsTheCardsInPlace()
{
    // Typing narrows and widens the list; the cards of finds that stay
    // listed on screen are kept (the same widgets), stand in the list's
    // order one below the other, and their menus open on a click.
    constexpr int kCount = 40;
    auto s = store();
    for (int i = 0; i < kCount; ++i) {
        Find find = make(QStringLiteral("https://example.org/fund/%1").arg(i), Find::Kind::Url, Find::Status::New,
                         60 * (i + 1));
        find.title = QStringLiteral("Fund %1").arg(i);
        find.summary = QStringLiteral("Eine Beschreibung, die bei schmalem Fenster auf zwei Zeilen läuft");
        add(*s, QString::number(i), find);
    }
    QCoro::waitFor(s->loadFinds());
    FindsView view(*s);
    view.resize(720, 580);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QApplication::processEvents();
    const auto keys = [&]() {
        QStringList listed;
        for (FindCard *card : view.cards())
            listed.append(m_ids.key(card->find().id));
        return listed;
    };
    // Finds the widget by the id it currently shows, and gives null when no card shows that find.
    // The pointer is compared later to tell a kept widget from a new one.
    const auto card = [&](const QString &key) -> FindCard * {
        for (FindCard *c : view.cards()) {
            if (c->find().id == m_ids.value(key))
                return c;
        }
        return nullptr;
    };
    // Shown, in order, one below the other, none overlapping.
    const auto stacked = [&]() {
        const QList<FindCard *> cards = view.cards();
        // `bottom()` is the last pixel row inside a rectangle, so a card may begin right below its
        // neighbour. An empty list counts as a failure.
        for (qsizetype i = 0; i < cards.size(); ++i) {
            if (!cards.at(i)->isVisible() || cards.at(i)->height() <= 0)
                return false;
            if (i > 0 && cards.at(i)->y() < cards.at(i - 1)->geometry().bottom())
                return false;
        }
        return !cards.isEmpty();
    };
    FindCard *first = card(QStringLiteral("0"));
    FindCard *second = card(QStringLiteral("1"));
    QVERIFY(first && second);
    QVERIFY(stacked());

    auto *search = view.findChild<QLineEdit *>(QStringLiteral("search"));
    QTest::mouseClick(search, Qt::LeftButton, {}, search->rect().center());
    QTest::keyClicks(search, QStringLiteral("Fund 1"));
    // Of 40 finds, "Fund 1" matches 1 and 10 to 19.
    QTRY_COMPARE(view.shown().size(), 11);
    QApplication::processEvents();
    QCOMPARE(keys().mid(0, 3), (QStringList{QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("11")}));
    // The same pointer as before typing: the card was moved up, not built again.
    QCOMPARE(card(QStringLiteral("1")), second);
    QVERIFY(!card(QStringLiteral("0")));
    QVERIFY(stacked());

    // The kept card's menu opens on a click at its button's centre.
    auto *button = second->findChild<QToolButton *>(QStringLiteral("findMenuButton"));
    QVERIFY(button && button->isVisible());
    QStringList items;
    // Armed before the click, because a menu opened by a tool button runs an event loop of its own
    // and the click returns when that menu closes. The timer fires inside that loop and reads the
    // entries there.
    QTimer::singleShot(0, second->menu(), [&]() {
        if (second->menu()->isVisible()) {
            for (QAction *action : second->menu()->actions()) {
                if (!action->isSeparator())
                    items.append(action->text());
            }
        }
        // Closed whether or not it was visible, so that the click can return and a failure shows
        // as an empty list, not as a hang.
        second->menu()->close();
    });
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QTRY_COMPARE(items, (QStringList{QStringLiteral("Öffnen"), QStringLiteral("Neu analysieren"),
                                     QStringLiteral("Später (7 Tage)"), QStringLiteral("Erledigt"),
                                     QStringLiteral("Löschen")}));

    // Widening again: the first cards come back in the store's order, the
    // kept ones among them.
    search->setFocus();
    // Leaves "Fund " with its blank, which every one of the 40 titles contains.
    QTest::keyClick(search, Qt::Key_Backspace);
    QTRY_COMPARE(view.shown().size(), kCount);
    QApplication::processEvents();
    QCOMPARE(keys().mid(0, 3), (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
    QCOMPARE(card(QStringLiteral("1")), second);
    QVERIFY(stacked());
}

void TestFindsWindow::reusedCardsShowTheirFindsChips()
{
    // Cards that take another find as the user types show that find's
    // chips only, each whole: two in a row, one, none, or two too wide to
    // share a row, whatever the card showed before.
    constexpr int kCount = 60;
    const QString wide = QStringLiteral("Ein Projekt mit einem sehr langen Namen, fast eine Zeile breit");
    // Four kinds of chip row, taken in turn: two short names, one long, none, and two that do not
    // fit on one line. A card moving from one kind to another has to add, remove or wrap chips.
    const QList<QStringList> projects{{QStringLiteral("Alpha"), QStringLiteral("Beta")},
                                      {QStringLiteral("Ein recht langer Projektname Gamma")},
                                      {},
                                      {wide + QStringLiteral(" A"), wide + QStringLiteral(" B")}};
    auto s = store();
    seedWithChips(*s, kCount, projects);
    QCoro::waitFor(s->loadFinds());
    FindsView view(*s);
    view.resize(720, 580);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QApplication::processEvents();

    // Direct children only, so each chip counts once, and a leftover from an earlier find would
    // show up as an extra text.
    const auto chipsOf = [](FindCard *card) {
        QStringList texts;
        for (GlassChip *chip : card->findChild<QWidget *>(QStringLiteral("chips"))
                                   ->findChildren<GlassChip *>(Qt::FindDirectChildrenOnly))
            texts.append(chip->text());
        return texts;
    };
    const auto wanted = [](const Find &find) {
        QStringList texts;
        for (const Find::Related &related : find.related)
            texts.append(QStringLiteral("🔗 ") + related.project);
        return texts;
    };
    // Every card on screen: its find's chips and no other, each drawn
    // whole inside the card, side by side without overlap; the wide pair
    // on two rows.
    const auto check = [&]() {
        const QList<FindCard *> cards = view.cards();
        QVERIFY(!cards.isEmpty());
        // The expected texts come from the find the card holds now, so the check works for
        // whichever card shows whichever find.
        for (FindCard *card : cards) {
            QCOMPARE(chipsOf(card), wanted(card->find()));
            auto *row = card->findChild<QWidget *>(QStringLiteral("chips"));
            // A find without projects hides the row as a whole, so that no gap stays in the card.
            QCOMPARE(row->isVisibleTo(card), !card->find().related.isEmpty());
            // Starts as a null rectangle, which intersects nothing, so the first chip passes the
            // overlap test.
            QRect before;
            for (GlassChip *chip : row->findChildren<GlassChip *>(Qt::FindDirectChildrenOnly)) {
                QVERIFY(chip->isVisibleTo(card));
                const QRect at(chip->mapTo(card, QPoint(0, 0)), chip->size());
                QVERIFY2(card->rect().contains(at), qPrintable(chip->text()));
                // A chip or label narrower than its size hint would cut its text. The label is
                // checked as well, because it could stay at the width of an earlier, shorter text
                // inside a chip that has grown.
                QVERIFY2(chip->width() >= chip->sizeHint().width(), qPrintable(chip->text()));
                auto *label = chip->findChild<QLabel *>();
                QCOMPARE(label->text(), chip->text());
                QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(chip->text()));
                QVERIFY2(chip->rect().contains(label->geometry()), qPrintable(chip->text()));
                QVERIFY(!at.intersects(before));
                before = at;
            }
            const QList<GlassChip *> chips = row->findChildren<GlassChip *>(Qt::FindDirectChildrenOnly);
            // `value(0)` gives an empty entry when there are no related projects, so cards without
            // chips pass by. For the wide pair the second chip must stand lower than the first.
            if (card->find().related.value(0).project.startsWith(wide))
                QVERIFY(chips.at(1)->y() > chips.at(0)->y());
        }
    };
    check();
    // What each widget showed at the start, kept by pointer, to find out below whether widgets
    // were really reused.
    QHash<FindCard *, QStringList> atOpen;
    for (FindCard *card : view.cards())
        atOpen.insert(card, chipsOf(card));

    // "Fund 4" lists 4 and 40 to 49: mostly other chips on the same cards.
    auto *search = view.findChild<QLineEdit *>(QStringLiteral("search"));
    QTest::mouseClick(search, Qt::LeftButton, {}, search->rect().center());
    QTest::keyClicks(search, QStringLiteral("Fund 4"));
    QTRY_COMPARE(view.shown().size(), 11);
    QApplication::processEvents();
    check();
    int changed = 0;
    // Counts widgets from the start that now show other chips. Without at least two of them the
    // checks would pass without having tested any reuse.
    for (FindCard *card : view.cards()) {
        if (atOpen.contains(card) && atOpen.value(card) != chipsOf(card))
            ++changed;
    }
    QVERIFY2(changed >= 2, qPrintable(QString::number(changed)));

    // On to "Fund 41" and back to "Fund 4" and every find.
    QTest::keyClick(search, Qt::Key_1);
    // "Fund 41" is a single find, so most cards fall out of use and have to come back clean at the
    // next step.
    QTRY_COMPARE(view.shown().size(), 1);
    QApplication::processEvents();
    check();
    QTest::keyClick(search, Qt::Key_Backspace);
    QTRY_COMPARE(view.shown().size(), 11);
    QApplication::processEvents();
    check();
    // Clears the field in one key press, going from 11 finds to 60 without steps in between.
    search->selectAll();
    QTest::keyClick(search, Qt::Key_Backspace);
    QTRY_COMPARE(view.shown().size(), kCount);
    QApplication::processEvents();
    check();
}

void TestFindsWindow::firstKeyLeavesTheListInPlace()
{
    // The first key shows the clear button in the search box; the list
    // below stays where it was, drawn the same to the pixel, and so it does
    // when the query is taken back.
    auto s = store();
    seedMany(*s, 24);
    FindsView view(*s);
    view.resize(720, 580);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QApplication::processEvents();
    auto *content = view.findChild<QScrollArea *>(QStringLiteral("content"));
    auto *clear = view.findChild<QToolButton *>(QStringLiteral("clearSearch"));
    auto *search = view.findChild<QLineEdit *>(QStringLiteral("search"));
    QVERIFY(content && clear && search);
    QVERIFY(!clear->isVisible());
    // The place is taken relative to the window, so a shift caused by a parent of the list is
    // noticed too.
    const auto placed = [&]() { return QRect(content->mapTo(&view, QPoint(0, 0)), content->size()); };
    const QRect before = placed();
    // Taken before the search field gets the focus. The picture covers the scroll area alone, so
    // the focus and the clear button do not alter it.
    const QImage drawnBefore = content->grab().toImage();

    QTest::mouseClick(search, Qt::LeftButton, {}, search->rect().center());
    QTRY_VERIFY(search->hasFocus());
    // "F" keeps every find listed: "Fund 0" to "Fund 23".
    QTest::keyClick(search, 'F');
    QTRY_COMPARE(view.query(), QStringLiteral("F"));
    // Waits for the button to be visible and for the layout to have moved it clear of the field.
    // Measuring between the two would catch a half-finished state.
    QTRY_VERIFY(clear->isVisible() && search->geometry().right() < clear->geometry().left());
    QTRY_COMPARE(view.shown().size(), 24);
    QApplication::processEvents();
    // Place and size first, then the pixels: the first tells a moved list from one that was drawn
    // differently.
    QCOMPARE(placed(), before);
    QCOMPARE(content->grab().toImage(), drawnBefore);
    QVERIFY(search->hasFocus());

    QTest::keyClick(search, Qt::Key_Backspace);
    QTRY_VERIFY(!clear->isVisible());
    QTRY_COMPARE(view.query(), QString());
    QApplication::processEvents();
    QCOMPARE(placed(), before);
    // Hiding the button must undo nothing but itself, so the picture from before the first key
    // still fits.
    QCOMPARE(content->grab().toImage(), drawnBefore);
}

void TestFindsWindow::typedChipsDrawTheirTexts()
{
    // As the user types, reused cards take other finds' chips: each chip's
    // text is drawn as a label of that text in the chip's font draws it,
    // not as the text the card showed before, and measures as wide.
    constexpr int kCount = 40;
    // Texts of clearly different widths and numbers, so a size or picture left over from another
    // find cannot match by chance.
    const QList<QStringList> projects{{QStringLiteral("Kalender")},
                                      {QStringLiteral("Rechnung"), QStringLiteral("Notizen")},
                                      {QStringLiteral("Ein recht langer Projektname")}};
    auto s = store();
    seedWithChips(*s, kCount, projects);
    QCoro::waitFor(s->loadFinds());
    FindsView view(*s);
    view.resize(720, 580);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QApplication::processEvents();

    // An opaque ground under both pictures. Translucent edges of the letters then blend with the
    // same colour, and the images can be compared exactly.
    const QColor ground(40, 48, 70);
    const auto picture = [&](QLabel &label) {
        QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(ground);
        // Drawn without the window background flag, so that no widget background covers the ground
        // just filled in.
        label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // Every chip on a shown card against a plain label of its text.
    const auto check = [&]() {
        int chips = 0;
        for (FindCard *card : view.cards()) {
            QStringList texts;
            for (GlassChip *chip : card->findChild<QWidget *>(QStringLiteral("chips"))
                                       ->findChildren<GlassChip *>(Qt::FindDirectChildrenOnly)) {
                auto *label = chip->findChild<QLabel *>();
                QVERIFY(label && label->isVisibleTo(card));
                texts.append(label->text());
                // The reference: a new label that never held another text, given the chip label's
                // format, font and palette. What still differs must come from the reused label.
                QLabel plain;
                plain.setTextFormat(Qt::PlainText);
                plain.setText(label->text());
                plain.setFont(label->font());
                plain.setPalette(label->palette());
                // The hint is compared before resizing, as it tells whether the label measures its
                // present text or an older one.
                QCOMPARE(label->sizeHint(), plain.sizeHint());
                // Both need one size, or the images would differ in their dimensions and in where
                // the text sits.
                plain.resize(label->size());
                QCOMPARE(picture(*label), picture(plain));
                ++chips;
            }
            QStringList wanted;
            for (const Find::Related &related : card->find().related)
                wanted.append(QStringLiteral("🔗 ") + related.project);
            QCOMPARE(texts, wanted);
        }
        // Guards against a pass in which no chip was compared.
        QVERIFY(chips > 0);
    };
    check();
    auto *search = view.findChild<QLineEdit *>(QStringLiteral("search"));
    QTest::mouseClick(search, Qt::LeftButton, {}, search->rect().center());
    // "Fund 1" lists 1 and 10 to 19, "Fund 2" 2 and 20 to 29: other
    // chips on the same cards at each step.
    QTest::keyClicks(search, QStringLiteral("Fund 1"));
    QTRY_COMPARE(view.shown().size(), 11);
    QApplication::processEvents();
    check();
    QTest::keyClick(search, Qt::Key_Backspace);
    QTest::keyClick(search, Qt::Key_2);
    // "Fund 1" listed 11 finds too, so the count alone could be met by the old list. The title of
    // the first find shows that the new one has arrived.
    QTRY_COMPARE(view.shown().size(), 11);
    QTRY_COMPARE(view.shown().first().title, std::optional<QString>(QStringLiteral("Fund 2")));
    QApplication::processEvents();
    check();
}

// With thousands of finds the scroll bar spans them all: its handle dragged
// to the end, and End, show the last find's card whole; back at the top the
// first. A query narrows and widens the list from its top; cards that show
// another find after scrolling act on the find they show.
void TestFindsWindow::scrollBarSpansEveryFind()
{
    // Large enough that cards for all finds would be far too many; the bar's range must come from
    // the finds, not from the widgets that exist.
    constexpr int kCount = 2000;
    auto s = store();
    seedMany(*s, kCount);
    FindsView view(*s);
    view.resize(720, 580);
    view.show();
    QApplication::setActiveWindow(&view);
    // Keys and focus go to the active window only, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QApplication::processEvents();
    auto *scroll = view.findChild<QScrollArea *>(QStringLiteral("content"));
    QScrollBar *bar = scroll->verticalScrollBar();
    QWidget *viewport = scroll->viewport();
    const auto shownCard = [&](const QString &key) -> FindCard * {
        for (FindCard *card : view.cards()) {
            if (card->find().id == m_ids.value(key))
                return card;
        }
        return nullptr;
    };
    // On screen, all of it, with its own title.
    const auto whole = [&](const QString &key) {
        FindCard *card = shownCard(key);
        // Besides lying fully inside the viewport, the card's title label must carry the key. That
        // catches a card that was given a find but still draws the previous one.
        return card && card->isVisible()
               && viewport->rect().contains(QRect(card->mapTo(viewport, QPoint(0, 0)), card->size()))
               && card->findChild<QLabel *>(QStringLiteral("title"))->text() == QStringLiteral("✨ Fund ") + key;
    };
    // The cards on screen in the list's order, one under the other, each as
    // high as its texts need, none cut.
    const auto inOrder = [&]() {
        // Returns descriptions of what is wrong, not a flag, so a comparison with an empty list
        // prints the places at fault.
        const QList<FindCard *> cards = view.cards();
        QStringList faults;
        for (qsizetype i = 1; i < cards.size(); ++i) {
            const int before = m_ids.key(cards.at(i - 1)->find().id).toInt();
            if (m_ids.key(cards.at(i)->find().id).toInt() <= before)
                faults.append(QStringLiteral("order at %1").arg(before));
            if (cards.at(i)->y() < cards.at(i - 1)->geometry().bottom() + 1)
                faults.append(QStringLiteral("overlap at %1").arg(before));
        }
        // Adds the texts in the view that are cut, since card heights vary and a reused card must
        // take the height of its new find.
        faults += LayoutCheck::cutTexts(view);
        return faults;
    };
    QVERIFY(whole(QStringLiteral("0")));

    // The bar's full height is more than the handle can travel, so the drag ends at the bottom
    // wherever the handle was.
    drag(bar, bar->height());
    QTRY_VERIFY(whole(QString::number(kCount - 1)));
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(inOrder(), QStringList());

    drag(bar, -bar->height());
    QTRY_VERIFY(whole(QStringLiteral("0")));
    QCOMPARE(bar->value(), 0);
    QCOMPARE(inOrder(), QStringList());

    // End and Home on the scroll area, by the keyboard.
    scroll->setFocus(Qt::TabFocusReason);
    QTest::keyClick(scroll, Qt::Key_End);
    QTRY_VERIFY(whole(QString::number(kCount - 1)));
    QTest::keyClick(scroll, Qt::Key_Home);
    QTRY_VERIFY(whole(QStringLiteral("0")));
    // Leaves the list at its end, from where the half-way drag below starts.
    QTest::keyClick(scroll, Qt::Key_End);
    QTRY_VERIFY(whole(QString::number(kCount - 1)));

    // Half-way: every card on screen is one that showed another find at the
    // top or the end; its copy button and its menu act on the find it shows.
    const QList<FindCard *> made = view.findChildren<FindCard *>();
    // The widgets that exist before the jump. A card found in this set afterwards has been given
    // another find.
    const QSet<FindCard *> before(made.cbegin(), made.cend());
    drag(bar, -bar->height() / 2);
    // Strictly between the ends, so the finds on screen are neither the first nor the last.
    QTRY_VERIFY(bar->value() > 0 && bar->value() < bar->maximum());
    QCOMPARE(inOrder(), QStringList());
    FindCard *reused = nullptr;
    for (FindCard *card : view.cards()) {
        const QRect at(card->mapTo(viewport, QPoint(0, 0)), card->size());
        // Takes the first such card that lies fully in the viewport, because the clicks below need
        // its buttons on screen.
        if (!reused && before.contains(card) && viewport->rect().contains(at))
            reused = card;
    }
    QVERIFY(reused);
    const QString key = m_ids.key(reused->find().id);
    QVERIFY(whole(key));
    auto *clipboard = dynamic_cast<RecordingClipboard *>(s->environment().clipboard.get());
    auto *copy = reused->findChild<QPushButton *>(QStringLiteral("copy"));
    QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
    // The address ends in the key of the find shown now; a button still tied to the earlier find
    // would write another number.
    QCOMPARE(clipboard->written(), QStringList{QStringLiteral("https://example.org/fund/") + key});
    // Runs inside the menu's own loop and clicks where "done" is drawn. If the menu is not visible
    // nothing is clicked, it is closed, and the check of the status fails.
    QTimer::singleShot(0, reused->menu(), [menu = reused->menu()]() {
        QAction *done = menu->findChild<QAction *>(QStringLiteral("done"));
        if (menu->isVisible() && done)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(done).center());
        menu->close();
    });
    auto *menuButton = reused->findChild<QToolButton *>(QStringLiteral("findMenuButton"));
    QTest::mouseClick(menuButton, Qt::LeftButton, {}, menuButton->rect().center());
    settle(*s);
    std::optional<Find> stored;
    // Read from the database, not from the view, to show that the action was stored and hit the
    // right find.
    for (const Find &find : QCoro::waitFor(s->findStore().all())) {
        if (find.id == m_ids.value(key))
            stored = find;
    }
    QVERIFY(stored);
    QCOMPARE(stored->status, Find::Status::Used);
    // It leaves the open finds; the reader stays where they were.
    QTRY_VERIFY(!shownCard(key));
    // One neighbour of the removed find must still be whole on screen. A list that jumped to its
    // top or rebuilt itself elsewhere would have neither.
    QVERIFY(whole(QString::number(key.toInt() + 1)) || whole(QString::number(key.toInt() - 1)));
    QCOMPARE(view.shown().size(), kCount - 1);

    // A query narrows the list from its top, End reaches its end; a shorter
    // one widens it again.
    auto *search = view.findChild<QLineEdit *>(QStringLiteral("search"));
    QTest::mouseClick(search, Qt::LeftButton, {}, search->rect().center());
    QTest::keyClicks(search, QStringLiteral("Fund 19"));
    // 19, 190 to 199 and 1900 to 1999 make 1 + 10 + 100 = 111. The find marked done above must not
    // be among them.
    QTRY_COMPARE(view.shown().size(), 111);
    QTRY_VERIFY(whole(QStringLiteral("19")));
    QCOMPARE(m_ids.key(view.cards().first()->find().id), QStringLiteral("19"));
    QCOMPARE(m_ids.key(view.cards().at(1)->find().id), QStringLiteral("190"));
    QCOMPARE(bar->value(), 0);
    QCOMPARE(inOrder(), QStringList());
    scroll->setFocus(Qt::TabFocusReason);
    QTest::keyClick(scroll, Qt::Key_End);
    QTRY_VERIFY(whole(QStringLiteral("1999")));
    QCOMPARE(inOrder(), QStringList());
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Backspace);
    // "Fund 1" matches 1, 10 to 19, 100 to 199 and 1000 to 1999: 1 + 10 + 100 + 1000 = 1111. The
    // number holds because the half-way drag, measured on the whole bar and not on the handle's
    // shorter travel, stops in the upper half, on a find below 1000.
    QTRY_COMPARE(view.shown().size(), 1111);
    QTRY_VERIFY(whole(QStringLiteral("1")));
    QCOMPARE(m_ids.key(view.cards().at(1)->find().id), QStringLiteral("10"));
    QCOMPARE(inOrder(), QStringList());

    // A narrower window wraps every card anew: the find at the top of the
    // viewport stays there, and no text is cut.
    drag(bar, bar->height() / 3);
    QTRY_VERIFY(bar->value() > 0);
    const auto topmost = [&]() {
        for (FindCard *card : view.cards()) {
            const int top = card->mapTo(viewport, QPoint(0, 0)).y();
            // The first card whose lower edge is below the top of the viewport, which may be
            // partly scrolled out.
            if (top + card->height() > 0)
                return m_ids.key(card->find().id);
        }
        return QString();
    };
    const QString reading = topmost();
    QWidget *column = view.findChild<QWidget *>(QStringLiteral("cards"));
    const int wide = column->width();
    // Narrower than 720, but not below what the window allows, as a smaller request would be
    // raised anyway.
    view.resize(std::max(view.minimumSizeHint().width(), 560), 580);
    // The column must really have shrunk; otherwise nothing was wrapped anew and the checks below
    // would say nothing.
    QTRY_VERIFY(column->width() < wide);
    QApplication::processEvents();
    QCOMPARE(topmost(), reading);
    QCOMPARE(inOrder(), QStringList());
}

// Tab walks the cards in the list's order, whichever card shows which
// find, and scrolls each into view; a focused card scrolled far away keeps
// the focus and Tab goes on from it.
void TestFindsWindow::keyboardAcrossReusedCards()
{
    constexpr int kCount = 300;
    auto s = store();
    seedMany(*s, kCount);
    FindsView view(*s);
    view.resize(720, 580);
    view.show();
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QApplication::processEvents();
    auto *scroll = view.findChild<QScrollArea *>(QStringLiteral("content"));
    QWidget *viewport = scroll->viewport();
    // Names the find whose card holds the focus, or gives an empty string when the focus is
    // elsewhere or nowhere.
    const auto focusedFind = [&]() -> QString {
        for (FindCard *card : view.cards()) {
            if (card->isAncestorOf(QApplication::focusWidget()))
                return m_ids.key(card->find().id);
        }
        return QString();
    };
    const auto focusInView = [&]() {
        QWidget *focus = QApplication::focusWidget();
        return focus && viewport->rect().contains(QRect(focus->mapTo(viewport, QPoint(0, 0)), focus->size()));
    };
    // Down the page by keys, so the cards shown first show others now.
    scroll->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(scroll, Qt::Key_PageDown);
    QTRY_VERIFY(scroll->verticalScrollBar()->value() > 0);
    FindCard *start = nullptr;
    // Starts from a card fully in view, because it is clicked to give its copy button the focus.
    for (FindCard *card : view.cards()) {
        const QRect at(card->mapTo(viewport, QPoint(0, 0)), card->size());
        if (!start && viewport->rect().contains(at))
            start = card;
    }
    QVERIFY(start);
    const int from = m_ids.key(start->find().id).toInt();
    auto *startCopy = start->findChild<QPushButton *>(QStringLiteral("copy"));
    QTest::mouseClick(startCopy, Qt::LeftButton, {}, startCopy->rect().center());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(startCopy));
    for (int step = 1; step <= 12; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Two stops a card, so the find advances at every second step: step 1 is the menu button
        // of `from`, step 2 the copy button of `from + 1`, step 12 that of `from + 6`.
        const int expected = from + step / 2;
        QCOMPARE(focusedFind(), QString::number(expected));
        QCOMPARE(QApplication::focusWidget()->objectName(),
                 QString::fromLatin1(step % 2 == 0 ? "copy" : "findMenuButton"));
        // Polled, as scrolling the focused button into view may follow the change of focus.
        QTRY_VERIFY(focusInView());
    }
    // Shift+Tab goes back the same way.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // Step 12 ended on the copy button of `from + 6`, so one step back is the menu button of `from
    // + 5`.
    QCOMPARE(focusedFind(), QString::number(from + 5));

    // The wheel takes the focused card far off; it keeps the focus and its
    // find, and Tab goes on to the next find, brought into view.
    QWidget *focused = QApplication::focusWidget();
    // Sixty notches move the list many cards on, enough that an unfocused card would have been
    // given another find.
    for (int turn = 0; turn < 60; ++turn) {
        const QPointF at = QRectF(viewport->rect()).center();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        QApplication::processEvents();
    }
    QVERIFY(!focusInView());
    // The same widget and the same find: a card with the focus must not be reused, or the next key
    // would act on a find the user did not choose.
    QCOMPARE(QApplication::focusWidget(), focused);
    QCOMPARE(focusedFind(), QString::number(from + 5));
    QTest::keyClick(focused, Qt::Key_Tab);
    // The first Tab reaches the copy button of `from + 6`, the second its menu button, so the find
    // is the same after both.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusedFind(), QString::number(from + 6));
    QTRY_VERIFY(focusInView());
}

void TestFindsWindow::longerQueryFollowsTheStoreAndTheClock()
{
    // A longer query looks only among what the shorter one listed, but a
    // find added in between, or one that became due as time went on, is
    // listed all the same.
    auto s = store();
    for (int i = 0; i < 3; ++i) {
        Find find = make(QStringLiteral("https://example.org/fund/%1").arg(i), Find::Kind::Url, Find::Status::New,
                         60 * (i + 1));
        find.title = QStringLiteral("Fund %1").arg(i);
        // Due in one, two and three hours, so time alone can move them one by one into the due
        // list.
        find.reviewAt = kNow.addSecs(3600 * (i + 1));
        add(*s, QString::number(i), find);
    }
    QCoro::waitFor(s->loadFinds());
    FindsView view(*s);
    view.resize(720, 580);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto listed = [&]() {
        QStringList keys;
        for (const Find &find : view.shown())
            keys.append(m_ids.key(find.id));
        return keys;
    };
    auto *search = view.findChild<QLineEdit *>(QStringLiteral("search"));
    QTest::mouseClick(search, Qt::LeftButton, {}, search->rect().center());
    QTest::keyClicks(search, QStringLiteral("fund"));
    QTRY_COMPARE(listed(), (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));

    // Ten seconds old and so the newest: it has to appear above find 0, not at the end.
    Find added = make(QStringLiteral("https://example.org/neu"), Find::Kind::Url, Find::Status::New, 10);
    added.title = QStringLiteral("Fund neu");
    add(*s, QStringLiteral("neu"), added);
    QCoro::waitFor(s->loadFinds());
    settle(*s);
    QTRY_COMPARE(listed(), (QStringList{QStringLiteral("neu"), QStringLiteral("0"), QStringLiteral("1"),
                                        QStringLiteral("2")}));
    // Makes the query "fund n". The find was not there when "fund" was first typed, so a search
    // among the old matches would miss it.
    QTest::keyClicks(search, QStringLiteral(" n"));
    QTRY_COMPARE(listed(), QStringList{QStringLiteral("neu")});

    // Due ones only: none is due yet; an hour and a half later the first is.
    search->clear();
    QTest::keyClicks(search, QStringLiteral("Fund"));
    view.setFilter(FindsFilter::Due);
    QTRY_COMPARE(view.filter(), FindsFilter::Due);
    // None of the four is due at `kNow`: three have dates ahead and the new one is seconds old.
    QTRY_VERIFY(view.placeholder());
    QCOMPARE(listed(), QStringList());
    // One and a half hours pass the first review date (3600 s) but not the second (7200 s).
    m_clock->advance(5400);
    // The added blank only lengthens the query, and "Fund " still fits the titles. The previous
    // list was empty, so find 0 can appear only if the due ones are worked out again.
    QTest::keyClicks(search, QStringLiteral(" "));
    QTRY_COMPARE(listed(), QStringList{QStringLiteral("0")});
}

void TestFindsWindow::actionsReachTheDatabase()
{
    auto s = store();
    seed(*s);
    FindsView view(*s);
    view.show();
    const auto card = [&](const QString &key) -> FindCard * {
        for (FindCard *c : view.cards()) {
            if (c->find().id == m_ids.value(key))
                return c;
        }
        return nullptr;
    };
    // Triggers the action without opening the menu, waits for the store and refreshes the view.
    // Card pointers taken before the call may show another find afterwards, so they are looked up
    // again by key.
    const auto trigger = [&](const QString &key, const char *name) {
        FindCard *c = card(key);
        QVERIFY2(c, qPrintable(key));
        QAction *action = c->menu()->findChild<QAction *>(QString::fromLatin1(name));
        QVERIFY2(action, name);
        action->trigger();
        settle(*s);
        view.refresh();
    };
    // Reads the finds afresh from the database at each call, which makes the checks independent of
    // the view. No value means that the find was deleted.
    const auto stored = [&](const QString &key) -> std::optional<Find> {
        for (const Find &find : QCoro::waitFor(s->findStore().all())) {
            if (find.id == m_ids.value(key))
                return find;
        }
        return std::nullopt;
    };

    view.setFilter(FindsFilter::Due);
    view.refresh();
    trigger(QStringLiteral("ripe"), "snooze");
    // Seven days (7 × 86400 = 604800 s) from the clock's present, not from the capture time. The
    // status stays as it was.
    QCOMPARE(stored(QStringLiteral("ripe"))->reviewAt, std::optional(kNow.addSecs(604800)));
    QCOMPARE(stored(QStringLiteral("ripe"))->status, Find::Status::Reviewed);
    QVERIFY(!card(QStringLiteral("ripe"))); // no longer due

    view.setFilter(FindsFilter::Open);
    view.refresh();
    trigger(QStringLiteral("young"), "done");
    // "Done" stores the status "Used", which takes the find off the open list but keeps it in the
    // database.
    QCOMPARE(stored(QStringLiteral("young"))->status, Find::Status::Used);
    QVERIFY(!card(QStringLiteral("young")));

    // Deleting asks nothing.
    trigger(QStringLiteral("later"), "delete");
    QVERIFY(!stored(QStringLiteral("later")));
    // Of the three actions only the deletion lowers the total; snoozed and finished finds still
    // count.
    QCOMPARE(view.countLabel()->text(), QStringLiteral("5 Fundstücke"));

    // Copy puts the raw value on the clipboard; opening a link opens it.
    auto *clipboard = dynamic_cast<RecordingClipboard *>(s->environment().clipboard.get());
    card(QStringLiteral("soon"))->findChild<QPushButton *>(QStringLiteral("copy"))->click();
    // Exactly one entry, so nothing else was written to the clipboard on the way.
    QCOMPARE(clipboard->written(), QStringList{QStringLiteral("https://soon.example")});
    trigger(QStringLiteral("soon"), "open");
    auto *opener = dynamic_cast<RecordingUrlOpener *>(s->environment().urlOpener.get());
    QCOMPARE(opener->opened(), QList<QUrl>{QUrl(QStringLiteral("https://soon.example"))});
}

// A card's "⋯" opens with Return as with Space, and the menu's entry
// chosen by keys reaches the database.
void TestFindsWindow::cardMenuByKeyboard()
{
    auto s = store();
    seed(*s);
    FindsView view(*s);
    view.resize(700, 600);
    view.show();
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    settle(*s);
    view.refresh();
    QVERIFY(!view.cards().isEmpty());
    FindCard *first = view.cards().first();
    const QUuid id = first->find().id;
    auto *menuButton = first->findChild<QToolButton *>(QStringLiteral("findMenuButton"));
    QWidget *focused = &view;
    // Walks by Tab as a user would, for at most 30 stops, so a button that cannot be reached fails
    // the comparison below and does not loop on.
    for (int step = 0; step < 30 && focused != menuButton; ++step) {
        QTest::keyClick(focused, Qt::Key_Tab);
        focused = QApplication::focusWidget();
        QVERIFY(focused);
    }
    QCOMPARE(focused, static_cast<QWidget *>(menuButton));

    // Down to "Erledigt", then Return.
    QPointer<QWidget> opened;
    // Set up before Return is pressed, since the open menu keeps that key press from returning. It
    // fires while the menu is up.
    QTimer::singleShot(0, &view, [&]() {
        opened = QApplication::activePopupWidget();
        // If another popup or none is open, the card's menu is closed and the keys are not sent;
        // the comparison of `opened` then reports it.
        if (opened != first->menu()) {
            first->menu()->close();
            return;
        }
        QAction *done = first->menu()->findChild<QAction *>(QStringLiteral("done"));
        // Moves down until "done" is the current entry, so the test does not depend on its
        // position. Ten steps are more than the menu has entries.
        for (int step = 0; step < 10 && first->menu()->activeAction() != done; ++step)
            QTest::keyClick(first->menu(), Qt::Key_Down);
        QTest::keyClick(first->menu(), Qt::Key_Return);
    });
    QTest::keyClick(menuButton, Qt::Key_Return);
    QCOMPARE(opened.data(), static_cast<QWidget *>(first->menu()));
    settle(*s);
    std::optional<Find> stored;
    for (const Find &find : QCoro::waitFor(s->findStore().all())) {
        // The id was taken before the action, because the card may show another find once this one
        // has left the list.
        if (find.id == id)
            stored = find;
    }
    QVERIFY(stored);
    QCOMPARE(stored->status, Find::Status::Used);
}

void TestFindsWindow::everyTabStopShowsItsFocus_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark scheme") << true;
}

// Tab goes round the whole window, and each stop shows that it has the
// focus: 3:1 against what it replaces, on the painted pixels.
void TestFindsWindow::everyTabStopShowsItsFocus()
{
    QFETCH(bool, dark);
    const QPalette before = QApplication::palette();
    // The palette belongs to the whole application, and a failed check returns early. The guard
    // puts it back on every way out, so later tests keep their colours.
    const auto restore = qScopeGuard([before]() { QApplication::setPalette(before); });
    // Set before the view is built, so that its widgets take their colours from it from the start.
    if (dark)
        QApplication::setPalette(darkSchemePalette());
    auto s = store();
    seed(*s);
    FindsView view(*s);
    view.resize(700, 900);
    view.show();
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    settle(*s);
    view.refresh();
    // A query shows the clear button too.
    QTest::keyClicks(view.findChild<QLineEdit *>(QStringLiteral("search")), QStringLiteral("e"));
    // The finds and the clear button must be in their final state first, or the chain of Tab stops
    // could change during the walk.
    settle(*s);
    view.refresh();

    QStringList walked;
    QStringList unseen;
    QWidget *sent = view.findChild<QLineEdit *>(QStringLiteral("search"));
    QWidget *start = nullptr;
    for (int step = 0; step < 60; ++step) {
        // The key goes to the widget that had the focus last, beginning with the search field.
        QTest::keyClick(sent, Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused && view.isAncestorOf(focused));
        // Back at the first stop, the round is complete. That stop is the one after the search
        // field, so the field itself is visited last.
        if (focused == start)
            break;
        if (!start)
            start = focused;
        // A stop without an object name is listed by its class, so that a failure message still
        // points to it.
        const QString name = focused->objectName().isEmpty() ? QString::fromLatin1(focused->metaObject()->className())
                                                             : focused->objectName();
        walked.append(name);
        const FocusIndicator ring = focusIndicator(focused);
        // The message gives the changed part and the whole perimeter, which tells a faint ring
        // from a missing one.
        if (!ring.shows())
            unseen.append(QStringLiteral("%1 (%2 of %3)").arg(name).arg(ring.changed).arg(ring.perimeter));
        // Measuring may have taken the focus away to compare the two states. It is given back with
        // the Tab reason, so the next key goes on from here.
        focused->setFocus(Qt::TabFocusReason);
        sent = focused;
    }
    // Without this list the walk could pass by skipping controls, since it judges only the stops
    // it reached.
    for (const char *name : {"search", "clearSearch", "capture", "filterSegment", "copy", "findMenuButton"})
        QVERIFY2(walked.contains(QString::fromLatin1(name)), qPrintable(walked.join(',')));
    QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(QStringLiteral(", "))));
}

void TestFindsWindow::singleWindow()
{
    auto s = store();
    seed(*s);
    FindsDashboardWindow::show(*s);
    QWidget *first = FindsDashboardWindow::window();
    QVERIFY(first && first->isVisible());
    QCOMPARE(first->windowTitle(), QStringLiteral("Strobian — Fundstücke"));
    auto *view = first->findChild<FindsView *>();
    // Both are changed from what a fresh view has, an empty query and the open filter, so a
    // replaced view is told from a kept one.
    view->setQuery(QStringLiteral("logger"));
    view->setFilter(FindsFilter::All);
    // A visible window keeps its search and filter.
    FindsDashboardWindow::show(*s);
    // Showing again while the window is visible brings back the same one.
    QCOMPARE(FindsDashboardWindow::window(), first);
    QCOMPARE(view->query(), QStringLiteral("logger"));
    // A closed one is replaced by a fresh view.
    first->close();
    FindsDashboardWindow::show(*s);
    QWidget *second = FindsDashboardWindow::window();
    auto *fresh = second->findChild<FindsView *>();
    // Either a new view or a new window will do. The old pointers are only compared here, not
    // followed, as closing may have ended their objects.
    QVERIFY(fresh != view || second != first);
    QCOMPARE(fresh->query(), QString());
    QCOMPARE(fresh->filter(), FindsFilter::Open);
    // The window works on the store of this function, so it is closed before the store goes out of
    // scope.
    FindsDashboardWindow::close();
}

void TestFindsWindow::probeDump()
{
    // The probe's store keeps its finds in the default database; seed that.
    {
        // The database path is left at its default here, so this store and the probe use the same
        // file.
        StoreEnvironment env = StoreEnvironment::headless(m_clock);
        TolvarStore s(env);
        // The store ends with this block, so its database is closed before the probe opens it.
        seed(s);
    }
    // `--now` gives the probe the tests' present, without which the ages would be measured from
    // the real date. The due list is "soon", "ripe"; "snooze#2" takes the second card away, and
    // "copy" then acts on the one that is left.
    const ProbeOutput out = runProbe({"ui", "dump", "finds", "--now", kNow.toString(Qt::ISODate), "--filter",
                                      "Wiedervorlage", "--click", "snooze#2", "--click", "copy"});
    QVERIFY2(out.exitCode == 0, out.err.constData());
    const QJsonObject dump = QJsonDocument::fromJson(out.out).object();
    QCOMPARE(dump.value(QStringLiteral("title")).toString(), QStringLiteral("Strobian — Fundstücke"));
    QCOMPARE(dump.value(QStringLiteral("filter")).toString(), QStringLiteral("Wiedervorlage"));
    // A snoozed find still counts, so the total stays at six while one card is listed.
    QCOMPARE(dump.value(QStringLiteral("count")).toString(), QStringLiteral("6 Fundstücke"));
    const QJsonArray cards = dump.value(QStringLiteral("cards")).toArray();
    QCOMPARE(cards.size(), 1);
    // The empty title marks this card as "soon".
    QCOMPARE(cards.at(0).toObject().value(QStringLiteral("title")).toString(), QStringLiteral("✨ "));
    QCOMPARE(cards.at(0).toObject().value(QStringLiteral("due")).toBool(), true);
    const QJsonObject storeSection = dump.value(QStringLiteral("store")).toObject();
    QCOMPARE(storeSection.value(QStringLiteral("status")).toArray().first().toString(),
             QStringLiteral("🔖 Später erinnert"));
    // The recorded clipboard shows that the second click came after the first had taken effect and
    // reached the remaining card.
    QCOMPARE(storeSection.value(QStringLiteral("clipboard")).toArray(), QJsonArray{"https://soon.example"});

    // A name that no control answers to ends the probe with exit code 1 and names it on the error
    // output.
    const ProbeOutput missing = runProbe({"ui", "dump", "finds", "--click", "nothing"});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY(missing.err.contains("not clickable: nothing"));
}

// Provides `main` with an application object and runs the private slots. The class is declared in
// a source file, so the generated meta-object code has to be included after it.
QTEST_MAIN(TestFindsWindow)
#include "TestFindsWindow.moc"
