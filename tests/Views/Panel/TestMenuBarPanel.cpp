/*
 * Drives the menu-bar panel through its visible texts and its controls, then checks the effect in
 * the store, in the recorded cockpit calls or in the list of opened windows. For every case init()
 * provides an empty config and window openers that append to m_opened instead of opening anything.
 * The case then writes repositories with project() or candidate() below its root, and store()
 * watches that folder and builds the store, so records come before the store and the store before
 * the panel. Panels refresh after a change in a later turn of the event loop, hence settle() or a
 * retrying check between an action and its result. Cases about the tray, the keyboard and
 * scrolling put the panel into a PanelHost, and one runs the probe command against the same
 * temporary home.
 */
#include <QSignalSpy>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include "Views/Check/PaintedContrast.h"
#include "Platform/HotKeyStatus.h"
#include "ProbeRunner.h"
#include "Services/Finds/FindStore.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Kit/KeyboardHabits.h"
#include "StoreTestSupport.h"
#include "TempHome.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/Style.h"
#include "Views/Panel/FindRow.h"
#include "Views/Panel/MenuBarPanel.h"
#include "Views/Panel/MorningCard.h"
#include "Views/Shell/PanelHost.h"
#include "Views/Shell/WindowOpeners.h"

using namespace tolvar;
using namespace tolvar::testing;
using namespace tolvar::uicheck;
using WindowOpeners::Window;

// The menu-bar panel over real stores: what it shows for a portfolio, and
// that its controls reach the store, the cockpit seam and the windows.
class TestMenuBarPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Runs before each test function and each data row, so rows of one function do not share a
    // folder, a finds database or recorded windows.
    void init();
    void emptyPortfolio();
    void whileRecordsLoadClaimsNothing_data();
    void whileRecordsLoadClaimsNothing();
    void candidatesGiveCardAndRows();
    void noCandidateStillNavigates();
    void rekindledLine_data();
    void rekindledLine();
    void findSections();
    void closedPanelShowsChangesWhenOpened();
    void findRowShowsAndActs();
    void recommendationActions();
    void agentStartFor_data();
    void agentStartFor();
    void scanButtonsReachTheStore();
    void captureReadsTheClipboard();
    void opensAtItsTop();
    void hotKeyInTheOpenPanel();
    void captureNamesTheKeyOnlyWhenGrabbed();
    void windowsNotBuiltAreDisabled();
    void listInUseIsNotRebuilt();
    void keyboard_data();
    void keyboard();
    void keyboardFocusShows_data();
    void keyboardFocusShows();
    void probeDumpAndShots();
    // Has to stay the last slot, as Qt Test runs slots in the order of their declaration and this
    // one ends the application's event loop.
    void quitEndsTheApplication();

private:
    QString root() const { return m_home->path(QStringLiteral("case%1").arg(m_case)); }
    // A project with a record; `extra` goes into the record, `git` into its
    // git facts.
    QString project(const QString &name, const QByteArray &extra, const QByteArray &git = ",\"stale_days\":40") const;
    // A strong comeback candidate: impact, progress and rest time.
    QString candidate(const QString &name, int impact, int staleDays) const;
    std::unique_ptr<TolvarStore> store();
    // `count` finds captured four days ago (due), newest first by index.
    void addFinds(TolvarStore &store, int count, Find::Status status = Find::Status::New);
    // The texts come as one flat list in the panel's order, so a slice of it shows both which
    // lines are there and what follows what.
    static QStringList texts(const QWidget &panel) { return PanelPieces::visibleTexts(&panel); }
    // Runs the event loop for 20 ms, enough for a refresh queued by the panel. Work that takes
    // longer, such as a capture or a scan, is awaited with the QTRY macros instead.
    static void settle() { QTest::qWait(20); }
    // Finds the widgets of a type that would be seen if the panel were open: isVisibleTo() ignores
    // whether the panel itself is shown, but leaves out rows hidden inside it.
    template<typename T>
    static QList<T *> shown(const QWidget &panel)
    {
        QList<T *> out;
        for (T *widget : panel.findChildren<T *>()) {
            if (widget->isVisibleTo(&panel))
                out.append(widget);
        }
        return out;
    }
    // Matches the whole text, emoji included. Returns null when no entry has it; most callers use
    // the result at once, so a renamed entry has to be changed in the tests as well.
    static QAction *item(QMenu *menu, const QString &text)
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
    // The unchecked cast holds because the cases build their stores from
    // StoreEnvironment::headless(), whose cockpit is the recording one.
    static RecordingCockpitHooks &cockpit(TolvarStore &store)
    {
        return static_cast<RecordingCockpitHooks &>(*store.environment().cockpit);
    }

    std::unique_ptr<TempHome> m_home;
    int m_case = 0;
    // Numbers the finds' addresses and is not reset between calls or cases, so no two finds from
    // addFinds() share a raw value.
    int m_finds = 0;
    // What the openers were asked for, in order. The string is the project's id without braces, or
    // empty when the window was opened without one.
    QList<std::pair<Window, QString>> m_opened;
};

// The fake jcode takes its last argument as the prompt, finds the first line beginning with
// "Projekt: " and logs what follows the last slash: "Projekt: /x/ws/alpha" leaves the line
// "alpha". Its answer is JSON whose text field holds JSON again, hence the doubled backslashes,
// which printf reduces to one.
void TestMenuBarPanel::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    // Return presses the focused control, as in the app.
    KeyboardHabits::install();
    // Scores every project it is asked about and notes its name.
    m_home->writeScript(QStringLiteral("jcode"), R"sh(#!/bin/sh
for prompt; do :; done
name=$(printf '%s\n' "$prompt" | sed -n 's/^Projekt: //p' | head -n 1)
printf '%s\n' "${name##*/}" >> "$FAKE_JCODE_CALLS"
printf '{"text":"{\\"overall_gem_score\\":20}"}'
)sh");
}

void TestMenuBarPanel::init()
{
    ++m_case;
    QDir().mkpath(root());
    // The home is shared by all cases. Saving a default config removes the watched folders and the
    // provider that the case before may have left.
    TolvarConfig().save();
    // Openers are global, and windowsNotBuiltAreDisabled() clears and replaces some of them, so
    // they are dropped and set again before each case.
    WindowOpeners::reset();
    m_opened.clear();
    for (Window window : {Window::ProjectList, Window::ReEntry, Window::Settings, Window::PortfolioKnowledge,
                          Window::Resonance, Window::Finds, Window::Feedback, Window::TesterInbox}) {
        // An opener that is set is also what enables the matching button, so without this loop the
        // clicks in the cases would reach disabled controls.
        WindowOpeners::set(window, [this, window](std::optional<QUuid> id) {
            m_opened.append({window, id ? id->toString(QUuid::WithoutBraces) : QString()});
        });
    }
}

// `extra` is placed between two commas, so it must be at least one complete JSON member. `git` is
// appended inside the git object and must bring its own leading comma, as the default
// ",\"stale_days\":40" does.
QString TestMenuBarPanel::project(const QString &name, const QByteArray &extra, const QByteArray &git) const
{
    const QString repo = makeRepo(root() + QStringLiteral("/ws/") + name);
    writeRecord(repo, R"({"tolvar_version":1,"project_path":")" + repo.toUtf8() + R"(",)" + extra
                          + R"(,"git":{"is_repo":true,"has_uncommitted_changes":false)" + git + "}}");
    return repo;
}

// Score, progress and effort are the same for all candidates, so the order among them is decided
// by the impact and the days of rest passed in.
QString TestMenuBarPanel::candidate(const QString &name, int impact, int staleDays) const
{
    return project(name,
                   R"("scoring":{"overall_gem_score":80,"impact":)" + QByteArray::number(impact)
                       + R"(,"progress":70,"effort":50})",
                   ",\"stale_days\":" + QByteArray::number(staleDays));
}

std::unique_ptr<TolvarStore> TestMenuBarPanel::store()
{
    // Without a project the folder does not exist and the config stays without a watched folder;
    // that is how a case gets the empty portfolio. Projects must therefore be written before this
    // call.
    if (QDir(root() + QStringLiteral("/ws")).exists())
        watch({root() + QStringLiteral("/ws")});
    StoreEnvironment env = StoreEnvironment::headless();
    env.findsDatabase = root() + QStringLiteral("/finds.db");
    return std::make_unique<TolvarStore>(env);
}

void TestMenuBarPanel::addFinds(TolvarStore &store, int count, Find::Status status)
{
    // One base time for the whole batch. Find number i is i minutes older, so three finds lie 0,
    // 60 and 120 seconds before it and index 0 is the newest.
    const QDateTime captured = QDateTime::currentDateTimeUtc().addDays(-4);
    for (int i = 0; i < count; ++i) {
        Find find;
        find.id = QUuid::createUuid();
        find.capturedAt = captured.addSecs(-60 * i);
        find.source = QStringLiteral("clipboard");
        find.rawValue = QStringLiteral("https://example.org/%1").arg(m_finds++);
        find.kind = Find::Kind::Url;
        find.status = status;
        // Each insert is waited for, and the cache is loaded once after the last, so the caller
        // sees the whole batch in cachedFinds() on return.
        QCoro::waitFor(store.findStore().insert(find));
    }
    QCoro::waitFor(store.loadFinds());
}

void TestMenuBarPanel::emptyPortfolio()
{
    auto s = store();
    // The store has a status, yet the panel must not show it while there is no project. The exact
    // comparison of all texts below would catch the line.
    s->setStatusMessage(QStringLiteral("🔍 etwas"));
    MenuBarPanel panel(*s);
    panel.show();
    settle();
    // No project: welcome and settings, the finds block and all six
    // actions; no navigation, no status line. No hot key is grabbed here,
    // so the capture row names none.
    QCOMPARE(texts(panel), (QStringList{
        "Strobian", "Dein kleiner Kobold", MenuBarPanel::welcome(), "Füge Folder in den Einstellungen hinzu.",
        "Einstellungen öffnen…", "Merken (Clipboard)", "Alle Fundstücke…", "Geänderte KI-scannen",
        "Alle neu bewerten (erzwingen)", "Einstellungen…", "Feedback…", "Meine Reports & Hinweise…",
        "Strobian beenden"}));

    // Settings can be reached from the welcome block and from the action row, so Settings is
    // expected twice, followed by the other windows in the order of the clicks.
    panel.findChild<QPushButton *>(QStringLiteral("openSettings"))->click();
    QTest::mouseClick(panel.findChild<PanelButton *>(QStringLiteral("settings")), Qt::LeftButton);
    QTest::mouseClick(panel.findChild<PanelButton *>(QStringLiteral("allFinds")), Qt::LeftButton);
    QTest::mouseClick(panel.findChild<PanelButton *>(QStringLiteral("feedback")), Qt::LeftButton);
    QTest::mouseClick(panel.findChild<PanelButton *>(QStringLiteral("testerInbox")), Qt::LeftButton);
    QCOMPARE(m_opened, (QList<std::pair<Window, QString>>{{Window::Settings, {}},
                                                          {Window::Settings, {}},
                                                          {Window::Finds, {}},
                                                          {Window::Feedback, {}},
                                                          {Window::TesterInbox, {}}}));

}

void TestMenuBarPanel::whileRecordsLoadClaimsNothing_data()
{
    QTest::addColumn<bool>("portfolio");
    QTest::newRow("scored portfolio") << true;
    QTest::newRow("no folders") << false;
}

void TestMenuBarPanel::whileRecordsLoadClaimsNothing()
{
    QFETCH(bool, portfolio);
    // The second row writes no project and watches nothing, so its panel ends at the welcome,
    // while the first ends at a card.
    if (portfolio) {
        candidate(QStringLiteral("alpha"), 80, 200);
        watch({root() + QStringLiteral("/ws")});
    }
    StoreEnvironment env = StoreEnvironment::headless();
    env.findsDatabase = root() + QStringLiteral("/finds.db");
    // With this flag the constructor returns before the records are read, which opens the interval
    // this case is about.
    env.backgroundRecordLoad = true;
    TolvarStore s(env);
    MenuBarPanel panel(s);
    panel.show();
    // There must be no settle() between building the store and reading the texts: a turn of the
    // event loop could finish the load, and the panel would then rightly make its claims.
    QVERIFY(!s.recordsLoaded());
    // Neither a welcome nor "no scores" nor a card: the header and the rows.
    const QStringList loading = texts(panel);
    QVERIFY2(!loading.contains(MenuBarPanel::welcome()), qPrintable(loading.join(u'|')));
    QVERIFY(!loading.contains(MenuBarPanel::noScores()));
    QVERIFY(!loading.contains(QStringLiteral("💡 Am besten weitermachen")));
    QVERIFY(shown<MorningCard>(panel).isEmpty());
    for (const QString &text : {QStringLiteral("Strobian"), QStringLiteral("Merken (Clipboard)"),
                                QStringLiteral("Geänderte KI-scannen"), QStringLiteral("Strobian beenden")})
        QVERIFY2(loading.contains(text), qPrintable(text));

    QTRY_VERIFY(s.recordsLoaded());
    settle();
    const QStringList loaded = texts(panel);
    // Once loaded, the two rows part: the portfolio gets heading and card but no welcome, the
    // empty config gets the welcome and neither of the others.
    QCOMPARE(loaded.contains(MenuBarPanel::welcome()), !portfolio);
    QCOMPARE(loaded.contains(QStringLiteral("💡 Am besten weitermachen")), portfolio);
    QCOMPARE(shown<MorningCard>(panel).size(), portfolio ? 1 : 0);
}

void TestMenuBarPanel::candidatesGiveCardAndRows()
{
    candidate(QStringLiteral("alpha"), 80, 200);
    candidate(QStringLiteral("beta"), 70, 100);
    candidate(QStringLiteral("gamma"), 60, 10);
    candidate(QStringLiteral("delta"), 60, 5);
    // This project has the highest score of all but is retired, so it must not take a place among
    // the recommendations.
    project(QStringLiteral("resting"), R"("scoring":{"overall_gem_score":90,"impact":90},"retired":true)");
    auto s = store();
    // Four candidates, three places: alpha becomes the card, beta and gamma become rows, and
    // delta, with gamma's impact but only 5 days of rest, drops out.
    QCOMPARE(s->topPriorityProjects().size(), 3);
    MenuBarPanel panel(*s);
    panel.show();
    settle();

    const auto cards = shown<MorningCard>(panel);
    const auto rows = shown<RecommendationRow>(panel);
    QCOMPARE(cards.size(), 1);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(cards.first()->project().name, QStringLiteral("alpha"));
    QCOMPARE(rows.at(0)->project().name, QStringLiteral("beta"));
    QCOMPARE(rows.at(1)->project().name, QStringLiteral("gamma"));

    const QStringList all = texts(panel);
    const QString alphaReason = s->topPriorityProjects().at(0).comebackReason;
    QVERIFY(!alphaReason.isEmpty());
    const qsizetype head = all.indexOf(QStringLiteral("💡 Am besten weitermachen"));
    // indexOf() gives -1 for a missing heading, and mid() would then compare the wrong part of the
    // list. The heading also cannot be the first text, as the panel's header precedes it.
    QVERIFY(head > 0);
    // The slice runs from the heading through the card to the first row. The row's text following
    // "Cockpit" directly shows that nothing else stands between card and rows.
    QCOMPARE(all.mid(head, 6), (QStringList{"💡 Am besten weitermachen", "Ich hätt da eine Idee …", "alpha",
                                           alphaReason, "Cockpit", "💎 beta"}));
    QVERIFY(all.contains(QStringLiteral("💎 gamma")));
    QVERIFY(!all.contains(QStringLiteral("💎 delta")));
    QVERIFY(!all.contains(MenuBarPanel::noScores()));
    // The store's first status shows.
    QVERIFY(all.contains(QStringLiteral("Bereit")));

    // The card's button and a row's click open the one cockpit.
    cards.first()->cockpitButton()->click();
    QTest::mouseClick(rows.at(0)->mainButton(), Qt::LeftButton);
    // Card and row both lead to the same window and differ in the id handed over, which is
    // compared in order.
    QCOMPARE(m_opened, (QList<std::pair<Window, QString>>{
                           {Window::ReEntry, cards.first()->project().id.toString(QUuid::WithoutBraces)},
                           {Window::ReEntry, rows.at(0)->project().id.toString(QUuid::WithoutBraces)}}));

    // An empty status hides the line.
    s->setStatusMessage(QString());
    // The panel takes up the new status in a later turn, so the absence of the old text is
    // retried.
    QTRY_VERIFY(!texts(panel).contains(QStringLiteral("Bereit")));
}

void TestMenuBarPanel::noCandidateStillNavigates()
{
    // A project with a low score and no impact is known but not recommended. It tells "nothing to
    // recommend" apart from "nothing there": the welcome is gone and the navigation appears.
    project(QStringLiteral("weak"), R"("scoring":{"overall_gem_score":20})");
    auto s = store();
    MenuBarPanel panel(*s);
    panel.show();
    settle();
    const QStringList all = texts(panel);
    const qsizetype head = all.indexOf(QStringLiteral("💡 Am besten weitermachen"));
    QVERIFY(head > 0);
    QCOMPARE(all.mid(head, 5), (QStringList{"💡 Am besten weitermachen", MenuBarPanel::noScores(), "Alle Projekte",
                                           "Portfolio-Wissen", "Resonanzen"}));
    QVERIFY(!all.contains(MenuBarPanel::welcome()));
    for (const char *name : {"allProjects", "portfolio", "resonance"})
        panel.findChild<QPushButton *>(QString::fromLatin1(name))->click();
    QCOMPARE(m_opened, (QList<std::pair<Window, QString>>{
                           {Window::ProjectList, {}}, {Window::PortfolioKnowledge, {}}, {Window::Resonance, {}}}));
}

void TestMenuBarPanel::rekindledLine_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("accessible");
    // The visible line adds "u. a." when more than one project came back, while the accessible
    // name gives the number and says "Projekte" for one as well.
    QTest::newRow("one") << 1 << "🔥 1 wieder lebendig — newest" << "1 Projekte wieder lebendig — newest öffnen";
    QTest::newRow("two") << 2 << "🔥 2 wieder lebendig — newest u. a."
                         << "2 Projekte wieder lebendig — newest öffnen";
}

void TestMenuBarPanel::rekindledLine()
{
    QFETCH(int, count);
    QFETCH(QString, line);
    QFETCH(QString, accessible);
    // The dates decide which project is named: March 2025 is later than January 2025, so "newest"
    // leads the line in both rows.
    project(QStringLiteral("newest"), R"("scoring":{},"rekindled_at":"2025-03-01T10:00:00Z")", ",\"stale_days\":2");
    if (count > 1)
        project(QStringLiteral("older"), R"("scoring":{},"rekindled_at":"2025-01-01T10:00:00Z")", ",\"stale_days\":3");
    auto s = store();
    MenuBarPanel panel(*s);
    panel.show();
    settle();
    QVERIFY(texts(panel).contains(line));
    auto *button = panel.findChild<PanelButton *>(QStringLiteral("rekindled"));
    QCOMPARE(button->accessibleName(), accessible);
    QTest::mouseClick(button, Qt::LeftButton);
    // The click opens the project the line names, the first of the store's rekindled projects.
    QCOMPARE(m_opened, (QList<std::pair<Window, QString>>{
                           {Window::ReEntry, s->rekindledProjects().first().id.toString(QUuid::WithoutBraces)}}));
}

void TestMenuBarPanel::findSections()
{
    auto s = store();
    addFinds(*s, 7);
    MenuBarPanel panel(*s);
    panel.show();
    settle();
    QStringList all = texts(panel);
    QVERIFY(all.contains(MenuBarPanel::dueTitle(7)));
    QVERIFY(all.contains(MenuBarPanel::activeTitle(7)));
    // All seven finds are due and active at once. The titles count all of them, while the lists
    // stop at four due and five active rows.
    QCOMPARE(panel.findChild<QWidget *>(QStringLiteral("dueRows"))->findChildren<FindRow *>().size(), 4);
    QCOMPARE(panel.findChild<QWidget *>(QStringLiteral("activeRows"))->findChildren<FindRow *>().size(), 5);
    // Newest capture first, in both sections.
    const auto rows = shown<FindRow>(panel);
    QCOMPARE(rows.first()->find().id, s->cachedFinds().first().id);
    QCOMPARE(rows.first()->find().capturedAt, s->cachedFinds().first().capturedAt);
    // The due finds stand above the capture row and the active ones below it, so the position of
    // the same text tells the sections apart.
    QCOMPARE(all.indexOf(QStringLiteral("🔖 Wiedervorlage (7)")) < all.indexOf(QStringLiteral("Merken (Clipboard)")),
             true);
    QVERIFY(all.indexOf(MenuBarPanel::activeTitle(7)) > all.indexOf(QStringLiteral("Merken (Clipboard)")));

    // Every find done: both sections go, capture and the finds window stay.
    auto s2 = std::make_unique<TolvarStore>([this]() {
        StoreEnvironment env = StoreEnvironment::headless();
        // A second database file, so the seven finds from above do not show up in this store.
        env.findsDatabase = root() + QStringLiteral("/done.db");
        return env;
    }());
    // A used find belongs to neither section, even though these were captured four days ago like
    // the due ones.
    addFinds(*s2, 3, Find::Status::Used);
    MenuBarPanel done(*s2);
    done.show();
    settle();
    all = texts(done);
    QVERIFY(!all.contains(MenuBarPanel::dueTitle(3)));
    QVERIFY(!all.contains(MenuBarPanel::activeTitle(3)));
    QVERIFY(shown<FindRow>(done).isEmpty());
    QVERIFY(all.contains(QStringLiteral("Merken (Clipboard)")));
    QVERIFY(all.contains(QStringLiteral("Alle Fundstücke…")));
}

void TestMenuBarPanel::closedPanelShowsChangesWhenOpened()
{
    auto s = store();
    addFinds(*s, 2);
    QWidget window;
    // The panel is a child of a plain window here, so that hiding the window hides it the way a
    // closed tray popup would.
    auto *panel = new MenuBarPanel(*s, &window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(panel);
    window.show();
    settle();
    QVERIFY(texts(*panel).contains(MenuBarPanel::dueTitle(2)));

    // Changes while the panel is closed, as when it sits in the tray.
    window.hide();
    // Two finds from before and three new ones make five, the number the title has to show on
    // reopening.
    addFinds(*s, 3);
    s->setStatusMessage(QStringLiteral("Scan läuft … 3/9"));
    settle();
    window.show();
    // Whole before its first paint, not a turn later.
    auto *due = panel->findChild<QLabel *>(QStringLiteral("dueTitle"));
    // No settle() stands between show() and these checks. A panel that refreshed only in a later
    // turn would still have the old title of 2 here and fail.
    QVERIFY(due);
    QCOMPARE(due->text(), MenuBarPanel::dueTitle(5));
    QVERIFY(due->isVisibleTo(&window));
    settle();
    const QStringList all = texts(*panel);
    QVERIFY(all.contains(MenuBarPanel::dueTitle(5)));
    QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("status"))->text(), QStringLiteral("Scan läuft … 3/9"));
    // The first row must be the newest find of the second batch, so the rows were renewed as well
    // and not just the title.
    QCOMPARE(shown<FindRow>(*panel).first()->find().id, s->cachedFinds().first().id);
}

void TestMenuBarPanel::findRowShowsAndActs()
{
    auto s = store();
    Find plain;
    plain.id = QUuid::createUuid();
    plain.capturedAt = QDateTime::currentDateTimeUtc();
    plain.rawValue = QStringLiteral("https://example.org/plain");
    plain.kind = Find::Kind::Url;
    Find titled = plain;
    // The copy took over the other find's id; without a new one both rows would stand for the same
    // find.
    titled.id = QUuid::createUuid();
    titled.rawValue = QStringLiteral("https://example.org/titled");
    titled.title = QStringLiteral("Ein Titel");
    titled.summary = QStringLiteral("Worum es geht");
    titled.related = {{QStringLiteral("alpha"), QStringLiteral("passt")}, {QStringLiteral("beta"), QStringLiteral("auch")}};

    // The rows are built straight from the finds, which are not in the store yet. What a row shows
    // depends on the find it was given.
    FindRow bare(*s, plain);
    FindRow full(*s, titled);
    // Without a title the raw address is the text. With title and summary the address goes, and of
    // the two related projects the first alone is named.
    QCOMPARE(PanelPieces::visibleTexts(&bare), QStringList{QStringLiteral("https://example.org/plain")});
    QCOMPARE(PanelPieces::visibleTexts(&full),
             (QStringList{"✨ Ein Titel", "Worum es geht", "→ alpha: passt"}));
    QStringList labels;
    for (QAction *action : bare.menu()->actions())
        labels << (action->isSeparator() ? QStringLiteral("—") : action->text());
    QCOMPARE(labels, (QStringList{"Öffnen", "Link kopieren", "Analysieren", "—", "Später (7 Tage)", "Erledigt", "—",
                                  "Löschen"}));
    // The entry is called "Analysieren" for the bare find and "Neu analysieren" for the one that
    // already has a summary and related projects.
    QVERIFY(item(full.menu(), QStringLiteral("Neu analysieren")));

    // The actions reach the store with the row's find.
    QCoro::waitFor(s->findStore().insert(titled));
    // The actions work on a stored find, so it has to be in the database and the cache before they
    // are triggered. It is the only one, which is why first() is enough below.
    QCoro::waitFor(s->loadFinds());
    auto &opener = static_cast<RecordingUrlOpener &>(*s->environment().urlOpener);
    auto &clipboard = static_cast<RecordingClipboard &>(*s->environment().clipboard);
    QTest::mouseClick(full.mainButton(), Qt::LeftButton);
    item(full.menu(), QStringLiteral("Öffnen"))->trigger();
    // The same address twice: once from the click on the row, once from the menu entry.
    QCOMPARE(opener.opened(), (QList<QUrl>{QUrl(titled.rawValue), QUrl(titled.rawValue)}));
    item(full.menu(), QStringLiteral("Link kopieren"))->trigger();
    QCOMPARE(clipboard.written(), QStringList{titled.rawValue});
    QCOMPARE(s->statusMessage(), QStringLiteral("📋 Link kopiert"));
    item(full.menu(), QStringLiteral("Später (7 Tage)"))->trigger();
    // Copying reports at once, but postponing, finishing and deleting go through the database, so
    // their results are retried.
    QTRY_COMPARE(s->statusMessage(), QStringLiteral("🔖 Später erinnert"));
    QVERIFY(s->cachedFinds().first().reviewAt.has_value());
    item(full.menu(), QStringLiteral("Erledigt"))->trigger();
    QTRY_COMPARE(s->statusMessage(), QStringLiteral("✅ Erledigt: Ein Titel"));
    QCOMPARE(s->cachedFinds().first().status, Find::Status::Used);
    item(full.menu(), QStringLiteral("Löschen"))->trigger();
    // Here the empty cache is awaited and the message compared afterwards, so the message must be
    // set by the time the find has left the cache.
    QTRY_VERIFY(s->cachedFinds().isEmpty());
    QCOMPARE(s->statusMessage(), QStringLiteral("🗑 Fundstück gelöscht"));
}

void TestMenuBarPanel::recommendationActions()
{
    const QString beta = candidate(QStringLiteral("beta"), 70, 100);
    candidate(QStringLiteral("alpha"), 80, 200);
    // Replaces beta's record with one that has a report. The action contains quotation marks on
    // purpose, to show further down that they pass through as they are.
    writeRecord(beta, R"({"tolvar_version":1,"project_path":")" + beta.toUtf8()
                          + R"(","scoring":{"overall_gem_score":80,"impact":70,"progress":70,"effort":50},)"
                            R"("report":{"re_entry_action":"Tests \"grün\" machen"},)"
                            R"("git":{"is_repo":true,"has_uncommitted_changes":false,"stale_days":100}})");
    auto s = store();
    // Decides the name in the menu entry and the tool handed to the cockpit: "kimi-acp" gives "Mit
    // Kimi starten" and "kimi".
    s->updateConfig([](TolvarConfig &config) { config.aiProvider = QStringLiteral("kimi-acp"); });
    MenuBarPanel panel(*s);
    panel.show();
    settle();
    const auto rows = shown<RecommendationRow>(panel);
    // Alpha has more impact and has rested longer, so it takes the card and leaves beta as the
    // single row.
    QCOMPARE(rows.size(), 1);
    RecommendationRow *row = rows.first();
    QCOMPARE(row->project().name, QStringLiteral("beta"));
    QMenu *menu = row->menu();
    QStringList labels;
    for (QAction *action : menu->actions())
        labels << (action->isSeparator() ? QStringLiteral("—") : action->text());
    QCOMPARE(labels, (QStringList{"🚀 Detail-Seite öffnen", "—", QString::fromUtf8("\u270F\uFE0F Im Editor öffnen"),
                                  "⚡ Mit Kimi starten", "📁 Im Dateimanager zeigen", "—", "💤 Einstellen"}));

    item(menu, QStringLiteral("🚀 Detail-Seite öffnen"))->trigger();
    item(menu, QString::fromUtf8("\u270F\uFE0F Im Editor öffnen"))->trigger();
    item(menu, QStringLiteral("⚡ Mit Kimi starten"))->trigger();
    item(menu, QStringLiteral("📁 Im Dateimanager zeigen"))->trigger();
    // Only the detail entry opens a window. The other three triggers go to the cockpit and appear
    // in its calls, in the order they were triggered.
    QCOMPARE(m_opened, (QList<std::pair<Window, QString>>{{Window::ReEntry, row->project().id.toString(QUuid::WithoutBraces)}}));
    // The action reaches the seam unchanged; the terminal side quotes it.
    QCOMPARE(cockpit(*s).calls(), (QList<RecordingCockpitHooks::Call>{
                                      {"editor", beta, {}, {}},
                                      {"agent", beta, QStringLiteral("Tests \"grün\" machen"), "kimi"},
                                      {"folder", beta, {}, {}}}));

    // Another provider renames the item before the next popup.
    s->updateConfig([](TolvarConfig &config) { config.aiProvider = QStringLiteral("jcode-acp"); });
    settle();
    // The menu is asked for again after the refresh, and its entry must carry the new provider's
    // name without the menu having been opened.
    QVERIFY(item(row->menu(), QStringLiteral("⚡ Mit Jcode starten")));

    // Retiring acts at once: the row goes, the record keeps the flag.
    item(row->menu(), QStringLiteral("💤 Einstellen"))->trigger();
    QTRY_VERIFY(shown<RecommendationRow>(panel).isEmpty());
    // Read from the record on disk, not from the store, so the flag is proved to outlast the
    // store's memory.
    QCOMPARE(ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(beta))->retired, std::optional<bool>(true));
}

void TestMenuBarPanel::agentStartFor_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("action"); // empty: the editor
    QTest::addColumn<QString>("tool");
    // clang-format off
    QTest::newRow("action, kimi-acp")     << "kimi-acp" << QByteArray(R"({"re_entry_action":"A","ai_suggestion":"S"})") << "A" << "kimi";
    // Both spellings of a provider, with and without "-acp", lead to the same tool.
    QTest::newRow("action, kimi")         << "kimi"     << QByteArray(R"({"re_entry_action":"A"})")                      << "A" << "kimi";
    QTest::newRow("action, jcode-acp")    << "jcode-acp"<< QByteArray(R"({"re_entry_action":"A"})")                      << "A" << "jcode";
    // The provider is compared with its case: "Kimi" is not "kimi" and ends up with jcode.
    QTest::newRow("letter case counts")   << "Kimi"     << QByteArray(R"({"re_entry_action":"A"})")                      << "A" << "jcode";
    QTest::newRow("suggestion only")      << "kimi"     << QByteArray(R"({"ai_suggestion":"S"})")                        << "S" << "kimi";
    // An action that is present but empty still counts as the chosen one. There is no fall back to
    // the suggestion "S", and the result is the editor.
    QTest::newRow("empty action wins")    << "kimi"     << QByteArray(R"({"re_entry_action":"","ai_suggestion":"S"})")   << ""  << "";
    QTest::newRow("no report")            << "kimi"     << QByteArray()                                                  << ""  << "";
    // clang-format on
}

void TestMenuBarPanel::agentStartFor()
{
    QFETCH(QString, provider);
    QFETCH(QByteArray, report);
    QFETCH(QString, action);
    QFETCH(QString, tool);
    TolvarStore::FolderCache folder;
    folder.id = QUuid::createUuid();
    folder.path = QStringLiteral("/p");
    // An empty report column stands for a folder without any data, which is a different state from
    // data with an empty report.
    if (!report.isEmpty()) {
        TolvarData data;
        data.report = json::decodeBytes<ReEntryReport>(report);
        QVERIFY(data.report);
        folder.data = data;
    }
    TolvarConfig config;
    config.aiProvider = provider;
    PriorityProject row;
    row.id = folder.id;
    row.path = folder.path;
    // The function is static and gets folders, config and row as arguments, so no store or panel
    // is needed to test the choice.
    const auto start = RecommendationRow::agentStartFor({folder}, config, row);
    if (action.isEmpty())
        QVERIFY(!start);
    else
        QCOMPARE(start, std::optional<RecommendationRow::AgentStart>({action, tool}));
    // A project without a cache opens the editor too.
    PriorityProject unknown = row;
    unknown.id = QUuid::createUuid();
    // Only the id was changed; the path still matches the folder. The empty result shows that the
    // cache is looked up by id.
    QVERIFY(!RecommendationRow::agentStartFor({folder}, config, unknown));
}

void TestMenuBarPanel::scanButtonsReachTheStore()
{
    const QString calls = root() + QStringLiteral("/calls");
    qputenv("FAKE_JCODE_CALLS", calls.toUtf8());
    project(QStringLiteral("alpha"), R"("scoring":{})");
    project(QStringLiteral("beta"), R"("scoring":{})");
    // The config is written here instead of through store(), because the scan needs the provider
    // jcode as well as the folder.
    TolvarConfig config;
    config.aiProvider = QStringLiteral("jcode");
    config.watchedFolders.append(WatchFolder::create(root() + QStringLiteral("/ws")));
    config.save();
    StoreEnvironment env = StoreEnvironment::headless();
    env.findsDatabase = root() + QStringLiteral("/finds.db");
    TolvarStore s(env);
    MenuBarPanel panel(s);
    panel.show();
    auto *changed = panel.findChild<PanelButton *>(QStringLiteral("aiScanChanged"));
    auto *all = panel.findChild<PanelButton *>(QStringLiteral("aiScanAll"));
    const auto lines = [&calls]() {
        // The script creates the file with its first call. Until then it cannot be opened, and the
        // list is empty.
        QFile file(calls);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };

    // While a scan runs both buttons change nothing.
    s.setIsScanning(true);
    QTest::mouseClick(changed, Qt::LeftButton);
    QTest::mouseClick(all, Qt::LeftButton);
    // Three things prove the clicks were refused: no task exists, and the mode is still Git and
    // not Ai, although both buttons start AI scans.
    QVERIFY(!s.scanTask());
    QCOMPARE(s.scanMode(), TolvarStore::ScanMode::Git);
    s.setIsScanning(false);

    // Only the selected project; unforced once, then it is fresh; forced again.
    const QUuid alpha = s.discoveredProjects().at(0).name == QLatin1String("alpha") ? s.discoveredProjects().at(0).id
                                                                                    : s.discoveredProjects().at(1).id;
    // Beta is scanned in none of the runs because it is not selected; its name in the log would
    // fail the comparisons. Alpha was looked up by name, so the order of the discovered projects
    // does not matter.
    s.setSelectedProjectIds({alpha});
    QTest::mouseClick(changed, Qt::LeftButton);
    QCOMPARE(s.scanMode(), TolvarStore::ScanMode::Ai);
    QVERIFY(s.scanTask());
    // Both conditions are needed for the end of a scan: the flag is off and the store has no work
    // left. The log is read after that.
    QTRY_VERIFY_WITH_TIMEOUT(s.isIdle() && !s.isScanning(), 30000);
    QCOMPARE(lines(), QStringList{QStringLiteral("alpha")});
    QTest::mouseClick(changed, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.isIdle() && !s.isScanning(), 30000);
    // The log is unchanged after the second unforced run, as alpha was scored a moment ago. The
    // forced run afterwards adds the second "alpha".
    QCOMPARE(lines(), QStringList{QStringLiteral("alpha")});
    QTest::mouseClick(all, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.isIdle() && !s.isScanning(), 30000);
    QCOMPARE(lines(), (QStringList{QStringLiteral("alpha"), QStringLiteral("alpha")}));
}

void TestMenuBarPanel::captureReadsTheClipboard()
{
    auto s = store();
    MenuBarPanel panel(*s);
    panel.show();
    auto *capture = panel.findChild<PanelButton *>(QStringLiteral("capture"));
    // The hot key's hint stands back in the tertiary colour, as far as it reads.
    HotKeyStatus::capture().setActive(true);
    // The hot key's status is shared by all panels of the process. The guard resets it even when a
    // comparison below returns early, and captureNamesTheKeyOnlyWhenGrabbed() depends on it being
    // off.
    const auto inactive = qScopeGuard([]() { HotKeyStatus::capture().setActive(false); });
    const QList<QLabel *> parts = capture->findChildren<QLabel *>();
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(1)->text(), QStringLiteral("Super+⇧M"));
    // The expected colour is computed the way the row should get it: the tertiary foreground of
    // the panel's palette, passed through legibleText(), so the test holds for any palette.
    QCOMPARE(parts.at(1)->palette().color(QPalette::WindowText),
             Style::legibleText(Style::foreground(Style::Emphasis::Tertiary, panel.palette()), panel.palette()));
    QTest::mouseClick(capture, Qt::LeftButton);
    // Nothing has to be stored for an empty clipboard, so the message is there as soon as the
    // click returns.
    QCOMPARE(s->statusMessage(), QStringLiteral("📋 Clipboard leer — nichts zu merken"));

    static_cast<RecordingClipboard &>(*s->environment().clipboard).setUserText(QStringLiteral("  eine Notiz \n"));
    QTest::mouseClick(capture, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s->isIdle() && !s->cachedFinds().isEmpty(), 30000);
    // The text is trimmed before it is stored: "  eine Notiz \n" becomes "eine Notiz".
    QCOMPARE(s->cachedFinds().first().rawValue, QStringLiteral("eine Notiz"));
    // The new find gets its row without anyone asking.
    QTRY_VERIFY(texts(panel).contains(QStringLiteral("eine Notiz")));
    QVERIFY(texts(panel).contains(MenuBarPanel::activeTitle(1)));
}

// The tray's popup opens at its header each time, wherever the wheel left
// it the time before: a click there reaches the header, not a find row.
void TestMenuBarPanel::opensAtItsTop()
{
    candidate(QStringLiteral("alpha"), 80, 200);
    auto s = store();
    // Twelve finds together with a card make the content taller than the popup; without a scroll
    // range the wheel below would have nothing to move.
    addFinds(*s, 12);
    PanelHost host(*s);
    host.setContentFactory(
        [](TolvarStore &panelStore, QWidget *parent) -> QWidget * { return new MenuBarPanel(panelStore, parent); });
    // With true the host runs as a tray popup and shows nothing until togglePanel(); with false,
    // as in keyboardFocusShows(), it opens an ordinary window itself.
    host.start(true);
    host.togglePanel();
    QWidget &window = host.panel();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *scroll = window.findChild<QScrollArea *>();
    QVERIFY(scroll);
    // The range exists only after the content has been laid out, so it is awaited before the wheel
    // is turned.
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    const QPointF at = QRectF(scroll->viewport()->rect()).center();
    // One notch of a wheel is 120 units, so -360 stands for three notches downwards.
    QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -360), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &wheel);
    QTRY_VERIFY(scroll->verticalScrollBar()->value() > 0);

    // Toggling closes the popup and toggling again opens the same window object, which is why
    // `window` and `scroll` stay usable and the old scroll position could survive.
    host.togglePanel();
    QTRY_VERIFY(!window.isVisible());
    host.togglePanel();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    settle();
    QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    auto *header = window.findChild<QWidget *>(QStringLiteral("header"));
    const QPoint headerTop = header->mapTo(scroll->viewport(), QPoint(0, 0));
    // Beside the scroll value, the header's own position is checked: the point one pixel inside
    // its corner must lie within the visible viewport.
    QVERIFY(scroll->viewport()->rect().contains(headerTop + QPoint(1, 1)));
    // A click on the header copies nothing.
    QTest::mouseClick(header, Qt::LeftButton, {}, header->rect().center());
    settle();
    // Clicking where a find row stood before the reset could have triggered the row's action.
    // Nothing written to the clipboard shows the click went to the header.
    QCOMPARE(static_cast<RecordingClipboard &>(*s->environment().clipboard).written(), QStringList{});
}

// The capture key pressed into the open tray popup, which holds the
// keyboard: it captures the clipboard, as the desktop-wide key does.
void TestMenuBarPanel::hotKeyInTheOpenPanel()
{
    auto s = store();
    static_cast<RecordingClipboard &>(*s->environment().clipboard).setUserText(QStringLiteral("https://example.org/taste"));
    PanelHost host(*s);
    host.setContentFactory(
        [](TolvarStore &panelStore, QWidget *parent) -> QWidget * { return new MenuBarPanel(panelStore, parent); });
    host.start(true);
    host.togglePanel();
    QWidget &window = host.panel();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // An active popup receives the keyboard input, so the test waits until this window holds that
    // role before it sends the key.
    QTRY_COMPARE(QApplication::activePopupWidget(), &window);
    settle();
    // The key goes wherever the popup has its focus, a button of the panel
    // included.
    QWidget *target = QApplication::focusWidget() && window.isAncestorOf(QApplication::focusWidget())
                          ? QApplication::focusWidget()
                          : &window;
    // Meta with Shift and M is the combination the capture row displays as "Super+⇧M".
    QTest::keyClick(target, Qt::Key_M, Qt::MetaModifier | Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(s->isIdle() && !s->cachedFinds().isEmpty(), 30000);
    // Exactly one find: the key must not be handled twice, for example by the focused button and
    // by the popup around it.
    QCOMPARE(s->cachedFinds().size(), 1);
    QCOMPARE(s->cachedFinds().first().rawValue, QStringLiteral("https://example.org/taste"));
    QVERIFY(window.isVisible());
    // The letter alone, or with Shift only, captures nothing.
    static_cast<RecordingClipboard &>(*s->environment().clipboard).setUserText(QStringLiteral("https://example.org/anders"));
    // The clipboard holds another text by now, so a capture by one of these keys would add a
    // second find and show in the count.
    QTest::keyClick(target, Qt::Key_M, Qt::ShiftModifier);
    QTest::keyClick(target, Qt::Key_M);
    settle();
    QTRY_VERIFY_WITH_TIMEOUT(s->isIdle(), 30000);
    QCOMPARE(s->cachedFinds().size(), 1);
}

// The capture row names the hot key only while it is grabbed: refused (by
// another program holding it) or missing (no X11), the row offers the
// capture alone.
void TestMenuBarPanel::captureNamesTheKeyOnlyWhenGrabbed()
{
    auto s = store();
    MenuBarPanel panel(*s);
    panel.show();
    // Takes the capture label and the text after it. With the key grabbed the second is the hint,
    // otherwise it is whatever the panel shows next.
    const auto captureRow = [&panel]() {
        const QStringList all = texts(panel);
        const qsizetype at = all.indexOf(QStringLiteral("Merken (Clipboard)"));
        return at < 0 ? QStringList() : all.mid(at, 2);
    };
    const QString key = QStringLiteral("Super+⇧M");
    // The status has to start out inactive; a case that switches it on must switch it off again.
    QVERIFY(!HotKeyStatus::capture().isActive());
    QCOMPARE(captureRow().size(), 2);
    QVERIFY2(captureRow().at(1) != key, qPrintable(captureRow().join(QStringLiteral(" | "))));

    HotKeyStatus::capture().setActive(true);
    // The lambda is evaluated anew on each retry, so the row is awaited as the panel follows the
    // status change by itself.
    QTRY_COMPARE(captureRow(), (QStringList{QStringLiteral("Merken (Clipboard)"), key}));
    HotKeyStatus::capture().setActive(false);
    QTRY_VERIFY(!texts(panel).contains(key));
}

void TestMenuBarPanel::windowsNotBuiltAreDisabled()
{
    candidate(QStringLiteral("alpha"), 80, 200);
    candidate(QStringLiteral("beta"), 70, 100);
    // Removes the openers that init() set. It has to happen before the panel is built, because the
    // first state of the buttons is what the checks below read.
    WindowOpeners::reset();
    auto s = store();
    MenuBarPanel panel(*s);
    panel.show();
    settle();
    for (const char *name : {"allProjects", "portfolio", "resonance", "settings", "feedback", "testerInbox",
                             "allFinds"}) {
        auto *widget = panel.findChild<QWidget *>(QString::fromLatin1(name));
        // A missing widget and an enabled one both fail here, and the message is the name being
        // looked for.
        QVERIFY2(widget && !widget->isEnabled(), name);
        QCOMPARE(widget->toolTip(), QStringLiteral("Noch nicht verfügbar"));
    }
    MorningCard *card = shown<MorningCard>(panel).first();
    QVERIFY(!card->cockpitButton()->isEnabled());
    QCOMPARE(card->cockpitButton()->toolTip(), QStringLiteral("Noch nicht verfügbar"));
    RecommendationRow *row = shown<RecommendationRow>(panel).first();
    QVERIFY(!row->mainButton()->isEnabled());
    // The row's menu is a second way to the same window and must be closed off together with the
    // row's main button.
    QVERIFY(!item(row->menu(), QStringLiteral("🚀 Detail-Seite öffnen"))->isEnabled());
    // The store's actions never depend on a window.
    for (const char *name : {"aiScanChanged", "aiScanAll", "quit", "capture"})
        QVERIFY2(panel.findChild<QWidget *>(QString::fromLatin1(name))->isEnabled(), name);

    // A window that registers later is offered at the next refresh.
    WindowOpeners::set(Window::Settings, [this](std::optional<QUuid>) { m_opened.append({Window::Settings, {}}); });
    // An opener that does nothing is enough: the controls are enabled because one is registered,
    // not because of what it does.
    WindowOpeners::set(Window::ReEntry, [](std::optional<QUuid>) {});
    // Registering an opener does not refresh the panel by itself as far as this case goes; the new
    // status is what sets off the refresh it waits for.
    s->setStatusMessage(QStringLiteral("neu"));
    QTRY_VERIFY(panel.findChild<QWidget *>(QStringLiteral("settings"))->isEnabled());
    QCOMPARE(panel.findChild<QWidget *>(QStringLiteral("settings"))->toolTip(), QString());
    // `card` and `row` were found before the refresh. Using them here relies on the refresh
    // updating these widgets in place while the recommendations stay the same.
    QVERIFY(card->cockpitButton()->isEnabled());
    QVERIFY(row->mainButton()->isEnabled());
}

void TestMenuBarPanel::listInUseIsNotRebuilt()
{
    auto s = store();
    addFinds(*s, 2);
    MenuBarPanel panel(*s);
    panel.show();
    settle();
    FindRow *first = shown<FindRow>(panel).first();
    // A QPointer turns null when its widget is deleted, so it can tell a kept row from a replaced
    // one without touching freed memory.
    QPointer<FindRow> held(first);
    // The user has a row's menu open while the finds change underneath.
    first->menu()->popup(QPoint(0, 0));
    QTRY_VERIFY(first->menu()->isVisible());
    addFinds(*s, 1);
    // A fixed wait, because the claim is that something does not happen: the refresh for the new
    // find gets 100 ms in which it could have replaced the row.
    QTest::qWait(100);
    QVERIFY(held);
    QVERIFY(held->isVisible());
    // Once the menu closes, the list catches up.
    first->menu()->hide();
    // Two finds and the one added meanwhile make three. The refresh held back by the open menu
    // must come without another change in the store.
    QTRY_VERIFY(texts(panel).contains(MenuBarPanel::activeTitle(3)));
    QTRY_COMPARE(panel.findChild<QWidget *>(QStringLiteral("activeRows"))->findChildren<FindRow *>().size(), 3);
    // The old row is destroyed in the end, so the list was rebuilt and not merely extended.
    QTRY_VERIFY(!held);
}

void TestMenuBarPanel::keyboard_data()
{
    QTest::addColumn<bool>("tray");
    QTest::newRow("tray popup") << true;
    QTest::newRow("window without tray") << false;
}

// Tab walks the panel top to bottom (the finds rows after the navigation),
// Enter and Space press the focused control, and as the tray's popup the
// panel closes before the window it opens, every time.
void TestMenuBarPanel::keyboard()
{
    // In both rows the same keys are pressed. The difference is whether the panel's window
    // disappears when it opens another one.
    QFETCH(bool, tray);
    candidate(QStringLiteral("alpha"), 80, 200);
    auto s = store();
    addFinds(*s, 2);
    PanelHost host(*s);
    host.setContentFactory(
        [](TolvarStore &panelStore, QWidget *parent) -> QWidget * { return new MenuBarPanel(panelStore, parent); });
    host.start(tray);
    // The tray popup has to be opened by hand; the ordinary window is already shown by start().
    if (tray)
        host.togglePanel();
    QWidget &window = host.panel();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    settle();

    // The names of the controls Tab reaches, from the first on.
    const auto tabTo = [&](const QString &target) {
        QStringList walked;
        QWidget *focused = QApplication::focusWidget();
        // When nothing in the panel has the focus yet, one Tab sent to the window brings it to the
        // first control. Otherwise the walk starts where the focus is.
        if (!focused || !window.isAncestorOf(focused)) {
            QTest::keyClick(&window, Qt::Key_Tab);
            focused = QApplication::focusWidget();
        }
        // The limit of 60 ends the walk when the target is not in the tab order, where the focus
        // would go round in a circle. The last name then differs from the target, which the
        // callers compare.
        for (int step = 0; focused && step < 60; ++step) {
            const QString name = focused->objectName().isEmpty() ? QString::fromLatin1(focused->metaObject()->className())
                                                                 : focused->objectName();
            // The controls inside a find row go into the list under one common name, so the order
            // can be checked without knowing which of them takes the focus. The target is still
            // compared with the control's own name.
            walked.append(qobject_cast<FindRow *>(focused->parentWidget()) ? QStringLiteral("findRow") : name);
            if (name == target)
                break;
            QTest::keyClick(focused, Qt::Key_Tab);
            focused = QApplication::focusWidget();
        }
        return walked;
    };
    const QStringList walked = tabTo(QStringLiteral("settings"));
    QCOMPARE(walked.last(), QStringLiteral("settings"));
    // Checked on its own because a missing name gives -1, and -1 would pass as "before portfolio".
    // For the names after it, a -1 fails the comparison with the one before.
    QVERIFY2(walked.indexOf(QStringLiteral("allProjects")) >= 0, qPrintable(walked.join(',')));
    QVERIFY2(walked.indexOf(QStringLiteral("allProjects")) < walked.indexOf(QStringLiteral("portfolio"))
                 && walked.indexOf(QStringLiteral("portfolio")) < walked.indexOf(QStringLiteral("resonance"))
                 && walked.indexOf(QStringLiteral("resonance")) < walked.indexOf(QStringLiteral("findRow"))
                 && walked.indexOf(QStringLiteral("findRow")) < walked.indexOf(QStringLiteral("capture"))
                 && walked.indexOf(QStringLiteral("capture")) < walked.indexOf(QStringLiteral("allFinds"))
                 && walked.indexOf(QStringLiteral("allFinds")) < walked.indexOf(QStringLiteral("aiScanChanged")),
             qPrintable(walked.join(',')));

    // Enter on the focused row, then Space: the window opens each time; the
    // popup is gone before it, the ordinary window stays.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    QCOMPARE(m_opened, (QList<std::pair<Window, QString>>{{Window::Settings, {}}}));
    // The tray popup must be gone after the key, while the ordinary window must still be there;
    // hence the negated flag.
    QCOMPARE(window.isVisible(), !tray);
    if (tray) {
        // The popup closed itself with the first key, so it is opened again and the walk to the
        // settings row repeated. In the ordinary window the focus is still on that row.
        host.togglePanel();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        QCOMPARE(tabTo(QStringLiteral("settings")).last(), QStringLiteral("settings"));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    QCOMPARE(m_opened.size(), 2);
    // Two entries, both for the settings: Space opened the window a second time, and the popup's
    // reopening opened none.
    QCOMPARE(m_opened.last().first, Window::Settings);
    QCOMPARE(window.isVisible(), !tray);

    // Enter on the morning card's button opens the cockpit.
    if (tray) {
        host.togglePanel();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
    }
    auto *card = window.findChild<MorningCard *>();
    QVERIFY(card);
    card->cockpitButton()->setFocus(Qt::TabFocusReason);
    // The Enter key of the number pad is a key of its own in Qt, apart from Return, and must press
    // the button as well.
    QTest::keyClick(card->cockpitButton(), Qt::Key_Enter, Qt::KeypadModifier);
    settle();
    QCOMPARE(m_opened.last(), (std::pair<Window, QString>{Window::ReEntry,
                                                          card->project().id.toString(QUuid::WithoutBraces)}));
    QCOMPARE(window.isVisible(), !tray);
}

void TestMenuBarPanel::keyboardFocusShows_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark scheme") << true;
}

// Every control Tab reaches in the panel shows the focus, 3:1 against what
// it replaces on the painted pixels, the first one too: the rows, the find
// rows and their menus, the navigation buttons.
void TestMenuBarPanel::keyboardFocusShows()
{
    QFETCH(bool, dark);
    const QPalette before = QApplication::palette();
    // The palette belongs to the whole application. The guard puts the old one back even if a
    // check returns early, so later cases keep their colours.
    const auto restore = qScopeGuard([before]() { QApplication::setPalette(before); });
    if (dark)
        QApplication::setPalette(darkSchemePalette());
    candidate(QStringLiteral("alpha"), 80, 200);
    candidate(QStringLiteral("beta"), 70, 100);
    auto s = store();
    addFinds(*s, 1);
    PanelHost host(*s);
    host.setContentFactory(
        [](TolvarStore &panelStore, QWidget *parent) -> QWidget * { return new MenuBarPanel(panelStore, parent); });
    // Started as an ordinary window, which stays open and can be the active one; the focus is
    // measured on its painted pixels.
    host.start(false);
    QWidget &window = host.panel();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    // Controls take and show the keyboard focus in the active window, so measuring earlier would
    // find no ring.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    settle();

    // From the panel as it opens on the desktop, with no control holding
    // the focus yet, Tab after Tab to the last row.
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    QStringList walked;
    QStringList unseen;
    // The first Tab goes to the window because no control has the focus; after that the key goes
    // to the control reached last.
    QWidget *sent = &window;
    for (int step = 0; step < 40; ++step) {
        QTest::keyClick(sent, Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        // Leaving the panel or losing the focus ends the case at once, as the next steps would
        // measure something foreign to it.
        QVERIFY(focused && window.isAncestorOf(focused));
        const QString name = focused->objectName().isEmpty()
                                 ? QString::fromLatin1(focused->metaObject()->className())
                                 : focused->objectName();
        walked.append(name);
        const FocusIndicator ring = focusIndicator(focused);
        // Stops without a visible ring are collected and not reported one by one, so a failure
        // names all of them with their step number and measured share.
        if (!ring.shows())
            unseen.append(QStringLiteral("%1 (stop %2: %3 of %4)").arg(name).arg(step + 1).arg(ring.changed).arg(ring.perimeter));
        // The focus left for the measure: back to where Tab had put it.
        focused->setFocus(Qt::TabFocusReason);
        sent = focused;
        if (name == QLatin1String("quit"))
            break;
    }
    // Proves that the walk ended at the last row and not at the limit of 40 steps; otherwise an
    // empty `unseen` would say nothing about the rows not reached.
    QCOMPARE(walked.last(), QStringLiteral("quit"));
    QVERIFY2(walked.contains(QStringLiteral("settings")) && walked.contains(QStringLiteral("allProjects")),
             qPrintable(walked.join(',')));
    QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(QStringLiteral(", "))));
}

void TestMenuBarPanel::probeDumpAndShots()
{
    // The pictures land below the directory the test is started in, and the probe gets their
    // absolute paths.
    QDir().mkpath(QStringLiteral("artifacts"));
    const auto shot = [](const QString &file) {
        const QString out = QDir::current().absoluteFilePath(QStringLiteral("artifacts/") + file);
        const ProbeOutput run = runProbe({QStringLiteral("ui"), QStringLiteral("shot"), QStringLiteral("panel"), out});
        QCOMPARE(run.exitCode, 0);
        const QImage picture(out);
        // The picture is counted in device pixels. Divided by its ratio it must have the panel's
        // fixed size, so a picture twice as large at ratio 2 passes too.
        QCOMPARE(picture.size() / picture.devicePixelRatio(), QSize(PanelHost::kWidth, PanelHost::kHeight));
    };
    QJsonObject dumped;
    // Runs the probe once, keeps its whole JSON in `dumped` and returns the texts. enabled() reads
    // that kept object, so it describes the most recent dump() and has to be called after one.
    const auto dump = [&dumped]() {
        const ProbeOutput run = runProbe({QStringLiteral("ui"), QStringLiteral("dump"), QStringLiteral("panel")});
        // A failing probe only warns here; its output then yields an empty list, on which the
        // comparisons of the caller fail.
        if (run.exitCode != 0)
            qWarning("%s", run.err.constData());
        dumped = QJsonDocument::fromJson(run.out).object();
        QStringList out;
        for (const QJsonValue &value : dumped.value(QStringLiteral("texts")).toArray())
            out << value.toString();
        return out;
    };
    // Which of the dumped buttons are enabled, by object name.
    const auto enabled = [&dumped]() {
        QMap<QString, bool> out;
        for (const QJsonValue &value : dumped.value(QStringLiteral("buttons")).toArray())
            out.insert(value[QStringLiteral("name")].toString(), value[QStringLiteral("enabled")].toBool());
        return out;
    };
    QCOMPARE(dump().mid(0, 3), (QStringList{"Strobian", "Dein kleiner Kobold", MenuBarPanel::welcome()}));
    // The probe registers the app's windows, so their buttons are enabled
    // as in the app, not shown as not yet available.
    QCOMPARE(enabled().value(QStringLiteral("openSettings")), true);
    QCOMPARE(enabled().value(QStringLiteral("settings")), true);
    QCOMPARE(enabled().value(QStringLiteral("feedback")), true);
    QCOMPARE(enabled().value(QStringLiteral("testerInbox")), true);
    shot(QStringLiteral("panel-empty.png"));

    // A filled portfolio in the environment the probe reads.
    candidate(QStringLiteral("alpha"), 80, 200);
    candidate(QStringLiteral("beta"), 70, 100);
    project(QStringLiteral("newest"), R"("scoring":{},"rekindled_at":"2025-03-01T10:00:00Z")", ",\"stale_days\":2");
    // The probe learns of the projects from the config on disk, which init() had left without a
    // folder.
    watch({root() + QStringLiteral("/ws")});
    {
        // Opened without a path, so the find goes to the default database in the temporary home,
        // which the probe reads. The block ends this store before the probe starts.
        FindStore finds;
        Find find;
        find.id = QUuid::createUuid();
        find.capturedAt = QDateTime::currentDateTimeUtc().addDays(-5);
        find.rawValue = QStringLiteral("https://example.org/tool");
        find.kind = Find::Kind::Url;
        find.title = QStringLiteral("Ein Werkzeug");
        find.summary = QStringLiteral("Hilft beim Aufräumen");
        find.related = {{QStringLiteral("alpha"), QStringLiteral("gleiches Thema")}};
        QCoro::waitFor(finds.insert(find));
    }
    const QStringList texts = dump();
    const qsizetype head = texts.indexOf(QStringLiteral("💡 Am besten weitermachen"));
    QVERIFY(head > 0);
    // The reason line is built from alpha's record: impact 80, progress 70 and 200 days of rest,
    // which are given as 6 months.
    QCOMPARE(texts.mid(head, 6), (QStringList{"💡 Am besten weitermachen", "Ich hätt da eine Idee …", "alpha",
                                             "starke Idee · schon weit · 6 Monate ruht", "Cockpit", "💎 beta"}));
    QVERIFY(texts.contains(QStringLiteral("🔥 1 wieder lebendig — newest")));
    QVERIFY(texts.contains(MenuBarPanel::dueTitle(1)));
    // The find is five days old and unfinished, so it appears among the due finds and again among
    // the active ones.
    QCOMPARE(texts.count(QStringLiteral("✨ Ein Werkzeug")), 2);
    QVERIFY(texts.contains(QStringLiteral("→ alpha: gleiches Thema")));
    QCOMPARE(texts.last(), QStringLiteral("Strobian beenden"));
    const QMap<QString, bool> buttons = enabled();
    // A button missing from the dump reads as false and fails like a disabled one.
    for (const char *name : {"allProjects", "portfolio", "resonance", "allFinds", "settings", "feedback", "testerInbox"})
        QVERIFY2(buttons.value(QString::fromLatin1(name), false), name);
    shot(QStringLiteral("panel-filled.png"));
}

void TestMenuBarPanel::quitEndsTheApplication()
{
    // Last: it runs and ends the application's own event loop, whose end
    // is where the delegate's termination hangs.
    auto s = store();
    MenuBarPanel panel(*s);
    panel.show();
    // Set up before the loop starts, so that the signal sent on the way out is counted.
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    // The timer fires once exec() is running. A click before that would ask a loop to quit that
    // has not begun.
    QTimer::singleShot(0, &panel, [&panel]() {
        QTest::mouseClick(panel.findChild<PanelButton *>(QStringLiteral("quit")), Qt::LeftButton);
    });
    // Keeps a quit button without effect from blocking the run: after five seconds the loop ends
    // with 7, and the comparison with 0 fails.
    QTimer::singleShot(5000, qApp, []() { QCoreApplication::exit(7); });
    QCOMPARE(QCoreApplication::exec(), 0);
    // The signal must come once: the button leads to an orderly end, and it does so a single time.
    QCOMPARE(quitting.count(), 1);
}

QTEST_MAIN(TestMenuBarPanel)
#include "TestMenuBarPanel.moc"
