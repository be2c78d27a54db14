/*
 * Runs the resonance window's views and a real store against project records written to disk, and
 * checks what the widgets show. A test writes records with project(), builds a store() over them,
 * lets settle() drain its background work, then drives a view and compares texts, widget identity,
 * focus or scroll positions. Records must exist before the store is built, and settle() has to
 * follow whatever starts work in the store. Agent answers come from a FakeProvider handed to the
 * store. The counting operator new and delete at the top serve the test that looks for blocks left
 * behind by redraws.
 */
#include <QTest>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "FakeProvider.h"
#include "Models/TolvarConfig.h"
#include "Models/WatchFolder.h"
#include "Services/Store/CockpitHooks.h"
#include "Services/Store/ResonanceEngine.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"
#include "Views/Kit/ClampedLabel.h"
#include "Views/Kit/Confirmations.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/KeyboardHabits.h"
#include "Views/Resonance/ClusterCard.h"
#include "Views/Resonance/ClusterDetailView.h"
#include "Views/Resonance/ResonanceMembers.h"
#include "Views/Resonance/ResonanceTexts.h"
#include "Views/Resonance/ResonanzView.h"
#include "Views/Resonance/ResonanzWindowManager.h"
#include "Views/Shell/WindowOpeners.h"

// Every allocation of this test program is counted, so a test can see how
// many blocks a repeated step leaves alive: a leak grows with the repeats.
namespace {
// Blocks handed out by operator new and not yet given back. Direct malloc() calls do not pass
// through here and are not counted. It is atomic because work on other threads allocates too.
std::atomic<long long> g_liveBlocks{0};
}

// Replaces the global operator new for the whole program. The default array forms forward to this
// pair, so new[] and delete[] are counted as well.
void *operator new(std::size_t size)
{
    // malloc(0) may return null, which would look like a failure here, while operator new must
    // give a valid pointer for size 0. So a request for 0 bytes asks for 1.
    void *block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    // Counted after the null check, so a failed allocation leaves the number alone. Relaxed order
    // is enough, since no other data is published through the counter.
    g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void operator delete(void *block) noexcept
{
    // Deleting null is legal and was never counted by operator new. Without this return it would
    // push the count below the real number of live blocks.
    if (!block)
        return;
    g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

// The compiler may call this form when it knows the size. It forwards to the plain form, so a
// block is subtracted once whichever form is chosen.
void operator delete(void *block, std::size_t) noexcept
{
    operator delete(block);
}

using namespace tolvar;
using namespace tolvar::testing;

// The resonance window on real project records: offline clusters from
// crafted notes, a verdict from a fake agent, the cluster detail with its
// confirmation, the focus, an index, and a minimised window rebuilt.
class TestResonanceWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QTest runs initTestCase() once, and init() and cleanup() around each test function. For a
    // data-driven test they run around each row, so every row gets its own case number and folder.
    void initTestCase();
    void init();
    void cleanup();

    void typLabels_data();
    void typLabels();
    void similarityPercent();
    void placeholders();
    void offlineCluster();
    void verdictAndDetail();
    void keyboardIntoTheDetailAndBack();
    void listUpdatesInPlace();
    void confirmationOutlivesRedraws();
    void retireRecomputesWhenWritten();
    void largeClusterCapped();
    void pagingKeepsTheDrawing();
    void pagingAfterAChange();
    void pagedCardsDrawnWhole();
    void planKeepsThePlace();
    void redrawsFreeWhatTheyReplace_data();
    void redrawsFreeWhatTheyReplace();
    void windowLifecycle();

private:
    void project(const QString &name, const QByteArray &fields) const;
    std::unique_ptr<TolvarStore> store() const;
    QUuid idOf(TolvarStore &store, const QString &name) const;
    // Waits until the store is idle and then delivers queued events, three times over, because
    // handling those events can start new work, such as a recomputation after a written record.
    // One pass could return between two such steps. A timeout is 20 seconds per pass, and a failed
    // check leaves this helper, not the calling test.
    static void settle(TolvarStore &store)
    {
        for (int i = 0; i < 3; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 20000);
            QApplication::processEvents();
        }
    }
    // Two scored projects whose notes share 53 of 100 words.
    void craftedPair() const;
    // The folder of the running case. It depends on m_case, so it is meaningful once init() has
    // counted up, and projects of an earlier case stay out of a later store's watched folder.
    QString root() const { return m_home->path(QStringLiteral("case%1").arg(m_case)); }

    // One home for the whole run, created in initTestCase(). The cases are kept apart by their
    // folders below it, not by separate homes.
    std::unique_ptr<TempHome> m_home;
    int m_case = 0;
    // Windows requested through the opener that init() registers, with the project id as text
    // without braces, or an empty string when no id was passed.
    QList<QPair<WindowOpeners::Window, QString>> m_opened;
};

namespace {

// Builds `count` distinct four-letter words from a prefix: words('s', 53) runs from "saax" to
// "scax", since index 52 gives 52 / 26 = 2 and 52 % 26 = 0. Different prefixes give disjoint sets,
// which makes word overlaps exact. The scheme holds up to 676 words; beyond that the second letter
// leaves the alphabet.
QString words(char prefix, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QString(QLatin1Char(prefix)) + QChar(u'a' + i / 26) + QChar(u'a' + i % 26) + QStringLiteral("x"));
    return list.join(QLatin1Char(' '));
}

QString label(QWidget *root, const char *name)
{
    auto *found = root->findChild<QLabel *>(QString::fromLatin1(name));
    return found ? found->text() : QStringLiteral("<none>");
}

// A real mouse click in the widget's centre. The checks return from this helper for a null or
// hidden widget, so mouseClick() is not reached; the test is marked as failed, but its caller
// carries on.
void click(QWidget *widget)
{
    QVERIFY(widget);
    QVERIFY(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A wrapped text with room for every line it draws.
bool whole(const QWidget *text)
{
    return text->isVisible() && text->height() >= text->heightForWidth(text->width());
}

// Turns the mouse wheel over the scroll area by `notches` towards the end.
void scrollBy(QScrollArea *scroll, int notches)
{
    QWidget *viewport = scroll->viewport();
    const QPointF at = QRectF(viewport->rect()).center();
    // One wheel notch is 120 units of angle delta, and a negative y moves towards the end, so
    // notches = 1 sends -120. The event goes to the viewport because a scroll area handles wheel
    // events that arrive there.
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    QApplication::processEvents();
}

// Finds the question by its object name among the top-level windows, null if there is none. The
// visibility test skips a dialog that was closed but is not deleted yet.
QDialog *openConfirmation()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("confirmation") && widget->isVisible())
            return qobject_cast<QDialog *>(widget);
    }
    return nullptr;
}

// One cluster of every project the store holds, in the store's order.
ResonanceEngine::ResonanceCluster clusterOfAll(const TolvarStore &store)
{
    // A hand-made cluster with a fresh id, so tests get an exact member count without depending on
    // how similar the notes are. The store holds no verdict under this id.
    ResonanceEngine::ResonanceCluster cluster;
    cluster.id = QUuid::createUuid();
    for (const TolvarStore::FolderCache &folder : store.cachedFolders())
        cluster.memberIds.append(folder.id);
    return cluster;
}

} // namespace

void TestResonanceWindow::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    // Return presses the focused button, as in the app.
    KeyboardHabits::install();
}

// Gives the case an empty folder and clears what the previous one left in the openers and in the
// list of asked confirmations, so counts such as m_opened.size() and asked().size() start at 0.
void TestResonanceWindow::init()
{
    ++m_case;
    QDir().mkpath(root());
    WindowOpeners::reset();
    m_opened.clear();
    WindowOpeners::set(WindowOpeners::Window::ReEntry, [this](std::optional<QUuid> id) {
        m_opened.append({WindowOpeners::Window::ReEntry, id ? id->toString(QUuid::WithoutBraces) : QString()});
    });
    Confirmations::clearAsked();
}

// QTest calls this after a failed test too. An answerer left in place would reply to the next
// test's question, which in some tests has to appear as a real dialog.
void TestResonanceWindow::cleanup()
{
    Confirmations::setAnswerer({});
    ResonanzWindowManager::close();
}

// Writes one project folder with its record. `fields` is pasted as raw JSON members after a comma,
// so it must be non-empty, without outer braces and without a leading comma. The name becomes the
// folder name and part of project_path.
void TestResonanceWindow::project(const QString &name, const QByteArray &fields) const
{
    const QString path = root() + QLatin1Char('/') + name;
    QDir().mkpath(path + QStringLiteral("/.git"));
    writeRecord(path, R"({"tolvar_version":1,"project_path":")" + path.toUtf8()
                          + R"(","git":{"is_repo":true,"has_uncommitted_changes":false,"stale_days":20},)" + fields
                          + "}");
}

// Builds a store over the current case's folder. The constructor receives the environment, not the
// config, so config.save() has to come first for the watched folder and provider to reach it. Each
// call gives a separate store; a second one in the same test sees the records written in between.
std::unique_ptr<TolvarStore> TestResonanceWindow::store() const
{
    TolvarConfig config;
    config.aiProvider = QStringLiteral("jcode"); // no such tool here: offline grouping
    config.watchedFolders.append(WatchFolder::create(root()));
    config.save();
    StoreEnvironment env = StoreEnvironment::headless();
    env.findsDatabase = root() + QStringLiteral("/finds.db");
    return std::make_unique<TolvarStore>(env);
}

// Returns the null id when no cached folder has that name, so a comparison with a real id fails.
QUuid TestResonanceWindow::idOf(TolvarStore &store, const QString &name) const
{
    for (const TolvarStore::FolderCache &folder : store.cachedFolders()) {
        if (folder.displayName == name)
            return folder.id;
    }
    return {};
}

void TestResonanceWindow::craftedPair() const
{
    // With the project name counted as a word, eins has 1 + 53 + 23 words and zwei 1 + 53 + 22.
    // The union is 53 + 24 + 23 = 100, which makes the overlap 53 / 100. Changing one of the
    // counts, or a name into one of the crafted words, shifts the similarity expected by
    // offlineCluster().
    const QString shared = words('s', 53);
    // Eins alone has report dimensions, Code 70 and Tests 20. The detail test relies on them for
    // its gap line.
    project(QStringLiteral("eins"), R"("scoring":{"overall_gem_score":80,"ai_note":")"
                                        + (shared + QLatin1Char(' ') + words('a', 23)).toUtf8()
                                        + R"("},"report":{"dimensions":[{"k":"code","l":"Code","v":70,"g":"g"},{"k":"tests","l":"Tests","v":20,"g":"g"}]})");
    project(QStringLiteral("zwei"), R"("scoring":{"overall_gem_score":40,"ai_note":")"
                                        + (shared + QLatin1Char(' ') + words('b', 22)).toUtf8() + R"("})");
}

// The agent's type is matched without regard to case, and an unknown or empty type falls back to
// "Unabhängig".
void TestResonanceWindow::typLabels_data()
{
    QTest::addColumn<QString>("typ");
    QTest::addColumn<QString>("label");
    QTest::newRow("duplikat") << "Duplikat" << "Duplikat";
    QTest::newRow("merge mixed") << "mErGe" << "Merge-Kandidat";
    QTest::newRow("synergie") << "SYNERGIE" << "Synergie";
    QTest::newRow("unabhaengig") << "unabhaengig" << "Unabhängig";
    QTest::newRow("other") << "irgendwas" << "Unabhängig";
    QTest::newRow("empty") << "" << "Unabhängig";
}

void TestResonanceWindow::typLabels()
{
    QFETCH(QString, typ);
    QFETCH(QString, label);
    QCOMPARE(ResonanceTexts::typLabel(typ), label);
}

void TestResonanceWindow::similarityPercent()
{
    // The percentage is cut, not rounded. 0.53f is stored slightly below 0.53, so times 100 it
    // gives 52.99… and shows 52; 0.8765 gives 87 and 0.005 gives 0. Rounding would turn these into
    // 53, 88 and possibly 1.
    QCOMPARE(ResonanceTexts::similarityPercent(0.53f), 52);
    QCOMPARE(ResonanceTexts::similarityPercent(0.8765f), 87);
    QCOMPARE(ResonanceTexts::similarity(0.005f), QStringLiteral("0% ähnlich"));
    QCOMPARE(ResonanceTexts::confirmTitle(0), QStringLiteral("Wirklich 0 Projekt(e) einstellen?"));
    QCOMPARE(ResonanceTexts::confirmMessage(QStringLiteral("–")),
             QStringLiteral("Nur „–“ bleibt aktiv. Eingestellte Projekte lassen sich in der Projektliste reaktivieren."));
}

// Covers the two empty states in turn: no scored project at all, then one scored project that has
// nothing to be compared with. The second half adds a record to the same folder and builds a
// second store over all three.
void TestResonanceWindow::placeholders()
{
    // Only a retired or unscored project: nothing to compare.
    project(QStringLiteral("alt"), R"("scoring":{"overall_gem_score":90},"retired":true)");
    project(QStringLiteral("neu"), R"("scoring":{})");
    auto s = store();
    ResonanzView view(*s, std::nullopt);
    view.show();
    settle(*s);
    // The view was created while the store was still loading. An explicit refresh() makes the
    // checks below independent of when the view redraws by itself.
    view.refresh();
    QCOMPARE(view.state(), ResonanzView::State::NoScored);
    QCOMPARE(label(view.body(), "placeholderTitle"), QStringLiteral("Noch keine bewerteten Projekte"));
    // A wrapped label's height depends on its width, so the window gets a fixed size and the
    // layout has to run before whole() can judge it.
    view.resize(820, 600);
    QApplication::processEvents();
    QVERIFY(whole(view.body()->findChild<QLabel *>(QStringLiteral("placeholderDescription"))));
    QCOMPARE(view.findChild<Pill *>(QStringLiteral("pill"))->text(), QStringLiteral("0 Cluster"));

    // A score only in the report counts.
    project(QStringLiteral("report"), R"("scoring":{},"report":{"overall_gem_score":55,"vision":"Kalender"})");
    auto s2 = store();
    ResonanzView view2(*s2, std::nullopt);
    view2.show();
    // No events are processed between this call and the refresh, so the view is seen while the
    // computation is still running. A settle() here would skip the progress state.
    s2->computeResonances();
    view2.refresh();
    // While it computes: the progress and no recompute.
    QVERIFY(!view2.findChild<QToolButton *>(QStringLiteral("recompute"))->isEnabled());
    // The count is 1 out of three records: the retired project and the unscored one are left out,
    // and the score found in the report is enough for the third.
    QCOMPARE(label(&view2, "progress"), QStringLiteral("Analysiere 1 Projekte…"));
    settle(*s2);
    view2.refresh();
    QCOMPARE(view2.state(), ResonanzView::State::NoClusters);
    QCOMPARE(label(view2.body(), "placeholderDescription"),
             QStringLiteral("Deine 1 bewerteten Projekte überlappen sich semantisch nicht nennenswert."));
    view2.resize(820, 600);
    QApplication::processEvents();
    QVERIFY(whole(view2.body()->findChild<QLabel *>(QStringLiteral("placeholderDescription"))));
    QVERIFY(view2.findChild<QToolButton *>(QStringLiteral("recompute"))->isEnabled());
}

void TestResonanceWindow::offlineCluster()
{
    craftedPair();
    auto s = store();
    // Rebuilds the compared texts as project name, full stop and note, so the exact similarity can
    // be checked apart from the store. The same 0.53 then has to appear on the card as 52%.
    const QString a = QStringLiteral("eins. ") + words('s', 53) + QLatin1Char(' ') + words('a', 23);
    const QString b = QStringLiteral("zwei. ") + words('s', 53) + QLatin1Char(' ') + words('b', 22);
    QCOMPARE(ResonanceEngine::tokenSimilarity(a, b), 0.53f);
    ResonanzView view(*s, std::nullopt);
    view.show();
    s->computeResonances();
    settle(*s);
    view.refresh();
    QCOMPARE(view.state(), ResonanzView::State::List);
    QCOMPARE(label(view.body(), "intro"),
             QStringLiteral("Semantisch ähnliche Projekte — Duplikate erkennen, Ideen mergen, Synergien nutzen."));
    const QList<ClusterCard *> cards = view.body()->findChildren<ClusterCard *>();
    QCOMPARE(cards.size(), 1);
    ClusterCard *card = cards.first();
    QCOMPARE(label(card, "similarity"), QStringLiteral("52% ähnlich"));
    // Without a verdict the card is titled after the kind the grouping found. Once a verdict
    // exists, its type takes over the title, as verdictAndDetail() checks.
    QCOMPARE(card->title(), ResonanceTexts::kindTitle(card->cluster().kind));
    QCOMPARE(card->findChildren<QWidget *>(QStringLiteral("memberRow")).size(), 2);
    // One divider, between the rows.
    QCOMPARE(card->findChildren<QWidget *>(QStringLiteral("memberDivider")).size(), 1);
    QCOMPARE(card->findChild<QPushButton *>(QStringLiteral("verdictButton"))->text(),
             QStringLiteral("Einschätzen lassen"));
    QCOMPARE(view.findChild<Pill *>(QStringLiteral("pill"))->text(), QStringLiteral("1 Cluster"));

    // The cockpit opens through the window openers.
    card->findChild<ActionIcon *>(QStringLiteral("cockpit"))->click();
    QCOMPARE(m_opened.size(), 1);
    // The first cockpit icon belongs to the first row, so this also fixes eins as the first
    // member. The tests that use index 1 for zwei depend on that order.
    QCOMPARE(m_opened.first().second, idOf(*s, QStringLiteral("eins")).toString(QUuid::WithoutBraces));

    // Retiring on the card recomputes after the record is written: the
    // pair is gone.
    card->findChildren<ActionIcon *>(QStringLiteral("retire")).at(1)->click();
    settle(*s);
    // The clusters are replaced by a recomputation that follows the write, so the condition is
    // polled. The second settle() lets that recomputation finish before the view is read.
    QTRY_VERIFY(s->resonanceClusters().isEmpty());
    settle(*s);
    view.refresh();
    QCOMPARE(view.state(), ResonanzView::State::NoClusters);
}

// Follows a cluster from the list through a verdict into the detail and to retiring the rest, once
// cancelled and once accepted. The order matters: the verdict names eins as the target, and that
// is what turns "the rest" into zwei alone.
void TestResonanceWindow::verdictAndDetail()
{
    craftedPair();
    auto s = store();
    s->computeResonances();
    settle(*s);
    QCOMPARE(s->resonanceClusters().size(), 1);
    // The fake agent is adopted after the clusters exist, so the grouping stays the offline one
    // and the agent answers the verdict alone.
    auto provider = std::make_shared<FakeProvider>();
    // The answer is awkward on purpose: the type and the target are in capitals although the
    // project is called "eins", and the reason carries markup.
    provider->answer = [](const QString &) {
        return QStringLiteral(R"({"typ":"MERGE","begruendung":"<b>Gleich</b>","empfehlung":"Zusammenlegen","merge_ziel":"EINS"})");
    };
    s->adoptProvider(provider);
    ResonanzView view(*s, 0);
    view.show();
    settle(*s);
    view.refresh();
    // The index opened the detail.
    QCOMPARE(view.state(), ResonanzView::State::Detail);
    // Going back also clears the focus held in the store. If it stayed set, the next refresh would
    // have a reason to open the detail again.
    view.back();
    QCOMPARE(s->resonanceFocus(), std::nullopt);
    view.refresh();
    ClusterCard *card = view.body()->findChild<ClusterCard *>();
    card->findChild<QPushButton *>(QStringLiteral("verdictButton"))->click();
    settle(*s);
    view.refresh();
    // Looked up again after the refresh, so the test does not rely on the card surviving it.
    // Whether it does is checked in listUpdatesInPlace().
    card = view.body()->findChild<ClusterCard *>();
    QCOMPARE(card->symbol(), QStringLiteral("sparkles"));
    QCOMPARE(card->title(), QStringLiteral("Merge-Kandidat"));
    QCOMPARE(label(card, "begruendung"), QStringLiteral("<b>Gleich</b>"));
    // Agent text is shown as plain text. With automatic format detection the <b> tags would be
    // interpreted instead of displayed.
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("begruendung"))->textFormat(), Qt::PlainText);
    QCOMPARE(label(card, "mergeZielText"), QStringLiteral("→ Merge-Ziel: EINS"));

    card->findChild<QToolButton *>(QStringLiteral("open"))->click();
    settle(*s);
    view.refresh();
    QCOMPARE(view.state(), ResonanzView::State::Detail);
    // body() returns a plain QWidget. The cast is valid because the state was just checked to be
    // Detail.
    auto *detail = static_cast<ClusterDetailView *>(view.body());
    QCOMPARE(detail->findChild<SectionHeader *>(QStringLiteral("membersHeader"))->role(), QStringLiteral("2"));
    QCOMPARE(label(detail, "verdictLabel"), QStringLiteral("Merge-Kandidat"));
    const QList<QWidget *> members = detail->findChildren<QWidget *>(QStringLiteral("memberCard"));
    QCOMPARE(members.size(), 2);
    // The verdict says "EINS" and the project is "eins", so the target is found regardless of
    // case, while the card above still shows the agent's own spelling.
    QVERIFY(members.at(0)->property("target").toBool());
    QVERIFY(members.at(0)->findChild<QWidget *>(QStringLiteral("targetBadge")));
    QVERIFY(!members.at(1)->property("target").toBool());
    // Of eins's two dimensions, Code 70 and Tests 20, the lower one is named as the gap.
    QCOMPARE(label(members.at(0), "gap"), QStringLiteral("Lücke: Tests 20/100"));
    // The long note: two whole lines, the second cut with "…".
    view.resize(820, 600);
    QApplication::processEvents();
    auto *note = members.at(0)->findChild<ClampedLabel *>(QStringLiteral("memberLine"));
    QVERIFY(note);
    QCOMPARE(note->shownLines().size(), 2);
    QVERIFY(note->shownLines().last().endsWith(QStringLiteral("…")));
    QVERIFY(whole(note));
    QCOMPARE(label(members.at(0), "tier"), QStringLiteral("Bewertet"));
    QCOMPARE(detail->findChild<QPushButton *>(QStringLiteral("retireRest"))->text(),
             QStringLiteral("Rest einstellen (außer eins)"));
    QCOMPARE(detail->findChild<QPushButton *>(QStringLiteral("plan"))->text(), QStringLiteral("Merge-Plan erstellen"));
    // Two members minus the target leave one to retire. The same number appears in the question's
    // title below.
    QCOMPARE(detail->bulkCount(), 1);

    // Cancelled: asked, nothing retired.
    Confirmations::setAnswerer([](const Confirmations::Question &) { return Confirmations::Answer{-1, {}}; });
    detail->findChild<QPushButton *>(QStringLiteral("retireRest"))->click();
    QTRY_COMPARE(Confirmations::asked().size(), 1);
    QCOMPARE(Confirmations::asked().first().title, QStringLiteral("Wirklich 1 Projekt(e) einstellen?"));
    QCOMPARE(Confirmations::asked().first().message,
             QStringLiteral("Nur „eins“ bleibt aktiv. Eingestellte Projekte lassen sich in der Projektliste reaktivieren."));
    settle(*s);
    QCOMPARE(view.state(), ResonanzView::State::Detail);

    // Accepted: the rest retired in its record, back to the list.
    Confirmations::setAnswerer([](const Confirmations::Question &) { return Confirmations::Answer{0, {}}; });
    detail->findChild<QPushButton *>(QStringLiteral("retireRest"))->click();
    QTRY_COMPARE(Confirmations::asked().size(), 2);
    settle(*s);
    view.refresh();
    QCOMPARE(view.selectedId(), std::nullopt);
    QVERIFY(view.state() != ResonanzView::State::Detail);
    // The flag is read from the store's folders, not from the widgets. For eins an unset flag
    // counts as not retired.
    for (const TolvarStore::FolderCache &folder : s->cachedFolders()) {
        if (folder.displayName == QLatin1String("zwei"))
            QCOMPARE(folder.data->retired, std::optional<bool>(true));
        else
            QVERIFY(!folder.data->retired.value_or(false));
    }
}

// By keys alone: Tab to a card's "open", Return opens the detail, and
// Escape, wherever the focus is in it, leads back to the clusters.
void TestResonanceWindow::keyboardIntoTheDetailAndBack()
{
    craftedPair();
    auto s = store();
    s->computeResonances();
    settle(*s);
    QCOMPARE(s->resonanceClusters().size(), 1);
    ResonanzView view(*s, std::nullopt);
    view.resize(600, 700);
    view.show();
    // Key focus needs an active window; focusWidget() is null while none of the program's windows
    // is active.
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    settle(*s);
    view.refresh();
    QCOMPARE(view.state(), ResonanzView::State::List);
    auto *open = view.body()->findChild<QToolButton *>(QStringLiteral("open"));
    QVERIFY(open);
    // Starts at the view itself because nothing may have the focus yet. Thirty steps bound the
    // walk, so a button that Tab cannot reach fails the comparison below instead of looping
    // forever.
    QWidget *focused = &view;
    for (int step = 0; step < 30 && focused != open; ++step) {
        QTest::keyClick(focused, Qt::Key_Tab);
        focused = QApplication::focusWidget();
        QVERIFY(focused);
    }
    QCOMPARE(focused, open);
    // Return on a focused button works through the KeyboardHabits installed in initTestCase().
    QTest::keyClick(open, Qt::Key_Return);
    QTRY_COMPARE(view.state(), ResonanzView::State::Detail);

    // Into the detail, then out with Escape.
    auto *detail = static_cast<ClusterDetailView *>(view.body());
    // The focus may be null after the list was replaced; isAncestorOf() gives false for null, and
    // the key then goes to the view.
    for (int step = 0; step < 30 && !detail->isAncestorOf(QApplication::focusWidget()); ++step)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &view, Qt::Key_Tab);
    QVERIFY(detail->isAncestorOf(QApplication::focusWidget()));
    // One more Tab moves off the first stop in the detail, so Escape is tried from a place that
    // was not chosen by the search loop.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_COMPARE(view.state(), ResonanzView::State::List);
    QCOMPARE(s->resonanceFocus(), std::nullopt);
}

void TestResonanceWindow::listUpdatesInPlace()
{
    craftedPair();
    auto s = store();
    s->computeResonances();
    settle(*s);
    auto provider = std::make_shared<FakeProvider>();
    provider->answer = [](const QString &) {
        return QStringLiteral(R"({"typ":"duplikat","begruendung":"Gleich","empfehlung":"Zusammenlegen"})");
    };
    s->adoptProvider(provider);
    ResonanzView view(*s, std::nullopt);
    view.resize(820, 220); // lower than the list
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    settle(*s);
    QCOMPARE(view.state(), ResonanzView::State::List);
    // QPointers turn null when their object is deleted. They show whether the redraw kept the
    // scroll area and card or built new ones.
    QPointer<QScrollArea> scroll = view.findChild<QScrollArea *>(QStringLiteral("content"));
    QPointer<ClusterCard> card = scroll->findChild<ClusterCard *>();
    scrollBy(scroll, 1);
    const int scrolled = scroll->verticalScrollBar()->value();
    // The position must lie strictly between both ends. At 0 or at the maximum, clamping could
    // hide a jump when the card grows with the verdict.
    QVERIFY(scrolled > 0);
    QVERIFY(scrolled < scroll->verticalScrollBar()->maximum());

    // A verdict arrives: the same card shows it where the user scrolled to.
    s->resonanceVerdict(card->cluster());
    // There is no view.refresh() here: the verdict has to reach the card through the store's own
    // notification while events are processed.
    settle(*s);
    QVERIFY(scroll && card);
    QCOMPARE(view.findChild<QScrollArea *>(QStringLiteral("content")), scroll.data());
    QCOMPARE(scroll->findChild<ClusterCard *>(), card.data());
    QCOMPARE(label(card, "begruendung"), QStringLiteral("Gleich"));
    QCOMPARE(card->title(), QStringLiteral("Duplikat"));
    QCOMPARE(scroll->verticalScrollBar()->value(), scrolled);
    // A redraw with nothing changed keeps it too.
    s->setResonanceFocus(std::nullopt);
    view.refresh();
    QApplication::processEvents();
    QCOMPARE(scroll->verticalScrollBar()->value(), scrolled);
}

void TestResonanceWindow::confirmationOutlivesRedraws()
{
    craftedPair();
    auto s = store();
    s->computeResonances();
    settle(*s);
    auto provider = std::make_shared<FakeProvider>();
    // One fake agent serves two requests. The verdict prompt mentions the "merge_ziel" field it
    // wants back, so that word tells it from the request for a plan.
    provider->answer = [](const QString &prompt) {
        if (prompt.contains(QStringLiteral("merge_ziel")))
            return QStringLiteral(R"({"typ":"merge","begruendung":"Gleich","empfehlung":"Zusammen","merge_ziel":"eins"})");
        return QStringLiteral("1. Code von zwei nach eins holen");
    };
    s->adoptProvider(provider);
    const ResonanceEngine::ResonanceCluster cluster = s->resonanceClusters().first();
    s->resonanceVerdict(cluster);
    settle(*s);
    QVERIFY(s->resonanceVerdicts().contains(cluster.id));
    ResonanzView view(*s, 0);
    view.resize(820, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    settle(*s);
    QCOMPARE(view.state(), ResonanzView::State::Detail);
    // Held weakly, because the test has to notice if the arriving plan replaces the detail that
    // asked the question.
    QPointer<ClusterDetailView> detail = static_cast<ClusterDetailView *>(view.body());

    // The real question, asked by a click.
    click(detail->findChild<QPushButton *>(QStringLiteral("retireRest")));
    // No answerer is set in this case, so a real dialog opens. The click has to return while it is
    // open, since the test goes on to change the store behind it.
    QTRY_VERIFY(openConfirmation());
    QPointer<QDialog> dialog = openConfirmation();
    // A merge plan arrives while it is open: the detail shows it in place,
    // and the question stays.
    s->mergePlan(cluster);
    settle(*s);
    QVERIFY(dialog);
    QVERIFY(detail);
    QCOMPARE(view.body(), detail.data());
    QTRY_COMPARE(label(detail, "planText"), QStringLiteral("1. Code von zwei nach eins holen"));
    QVERIFY(dialog->isVisible());

    // Answered: the rest is retired and the list shows again.
    QPushButton *retire = nullptr;
    // The button is found by its text. If none matches, retire stays null and click() reports it.
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == ResonanceTexts::confirmRetire())
            retire = button;
    }
    click(retire);
    settle(*s);
    QTRY_VERIFY(view.state() != ResonanzView::State::Detail);
    for (const TolvarStore::FolderCache &folder : s->cachedFolders())
        QCOMPARE(folder.data->retired.value_or(false), folder.displayName == QLatin1String("zwei"));
}

void TestResonanceWindow::retireRecomputesWhenWritten()
{
    craftedPair();
    auto s = store();
    s->computeResonances();
    settle(*s);
    // A slow agent keeps the store busy with a verdict.
    auto provider = std::make_shared<FakeProvider>();
    // The verdict takes 4000 ms and the clusters must be gone within 2500 ms. If the recomputation
    // waited for an idle store, it could not start before the answer and the shorter limit would
    // run out.
    provider->delayMs = 4000;
    provider->answer = [](const QString &) { return QString(); };
    s->adoptProvider(provider);
    ResonanzView view(*s, std::nullopt);
    view.resize(820, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QApplication::processEvents();
    ClusterCard *card = view.body()->findChild<ClusterCard *>();
    const QUuid cluster = card->cluster().id;
    click(card->findChild<QPushButton *>(QStringLiteral("verdictButton")));
    QApplication::processEvents();
    QApplication::processEvents();
    // Fetched again after the events, because the loading state may have redrawn the list.
    card = view.body()->findChild<ClusterCard *>();
    QVERIFY(s->verdictLoading().contains(cluster));
    QVERIFY(!s->isIdle());

    // "Einstellen" on a row: the recomputation starts once the flag is
    // written, while the verdict is still being asked.
    QList<ActionIcon *> retire = card->findChildren<ActionIcon *>(QStringLiteral("retire"));
    click(retire.at(1));
    QTRY_VERIFY_WITH_TIMEOUT(s->resonanceClusters().isEmpty(), 2500);
    // The verdict is still pending at this point, which proves that the clusters disappeared
    // during the request and not after it.
    QVERIFY(s->verdictLoading().contains(cluster));
    QVERIFY(ResonanceMembers::isRetired(*std::find_if(
        s->cachedFolders().cbegin(), s->cachedFolders().cend(),
        [](const TolvarStore::FolderCache &folder) { return folder.displayName == QLatin1String("zwei"); })));
    // Waits for the slow answer while the store and view still exist; the 20 second limit in
    // settle() leaves ample room for the 4 second delay.
    settle(*s);
}

// Uses a hand-made cluster of thirty, shown once in a card and once in a detail that stands alone
// without the window. Numbers padded to two digits give the names one length, p00 to p29.
void TestResonanceWindow::largeClusterCapped()
{
    // Thirty projects in one cluster.
    for (int i = 0; i < 30; ++i)
        project(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')), R"("scoring":{"overall_gem_score":50})");
    auto s = store();
    settle(*s);
    ResonanceEngine::ResonanceCluster cluster = clusterOfAll(*s);
    QCOMPARE(cluster.memberIds.size(), 30);
    bool selected = false;
    // The callback is the card's "select this cluster" action. The button for the remaining
    // members triggers it too, instead of unfolding the card.
    ClusterCard card(*s, cluster, [&selected]() { selected = true; });
    card.resize(776, 400);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    const int shown = ClusterCard::kShownMembers;
    QCOMPARE(card.findChildren<QWidget *>(QStringLiteral("memberRow")).size(), shown);
    // A divider between the rows and before the last one, never above the first.
    QCOMPARE(card.findChildren<QWidget *>(QStringLiteral("memberDivider")).size(), shown);
    auto *more = card.findChild<QPushButton *>(QStringLiteral("moreMembers"));
    QCOMPARE(more->text(), QStringLiteral("… und %1 weitere").arg(30 - shown));
    click(more);
    QVERIFY(selected);

    // The detail: the first cards, and "… weitere" adds the next ones
    // until every member has its card.
    ClusterDetailView detail(*s, cluster, {});
    detail.resize(820, 600);
    detail.show();
    QVERIFY(QTest::qWaitForWindowExposed(&detail));
    QCOMPARE(detail.findChild<SectionHeader *>(QStringLiteral("membersHeader"))->role(), QStringLiteral("30"));
    int cards = int(detail.findChildren<QWidget *>(QStringLiteral("memberCard")).size());
    QCOMPARE(cards, ClusterDetailView::kMemberBatch);
    // Ends when the button is gone. The check that the number of cards grew keeps a click without
    // effect from repeating forever.
    while (auto *next = detail.findChild<QPushButton *>(QStringLiteral("moreMembers"))) {
        QCOMPARE(next->text(), QStringLiteral("… und %1 weitere").arg(30 - cards));
        click(next);
        QApplication::processEvents();
        const int now = int(detail.findChildren<QWidget *>(QStringLiteral("memberCard")).size());
        QVERIFY(now > cards);
        cards = now;
    }
    QCOMPARE(cards, 30);
    // No verdict names a target for this cluster, so the bulk action counts all thirty members,
    // unlike the pair where the target is left out.
    QCOMPARE(detail.bulkCount(), 30);
}

// Paging through a large cluster in the window, with real clicks: each
// "… weitere" adds the next members below those shown, in the members'
// order, the cards already shown staying as they are and the view where
// the user was; after the last batch the focus goes to the plan's place.
// Going back shows the list, and the detail with all its cards goes.
void TestResonanceWindow::pagingKeepsTheDrawing()
{
    // Two notes share 60 of at most 66 words, so the real grouping puts all thirty into one
    // cluster. Own words repeat where harmless: m26 uses the prefix of m00, and m18 gets 's',
    // whose three words are already in the shared part.
    const QString shared = words('s', 60);
    for (int i = 0; i < 30; ++i)
        project(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')),
                R"("scoring":{"overall_gem_score":50,"ai_note":")"
                    + (shared + QLatin1Char(' ') + words(char('a' + i % 26), 3)).toUtf8() + R"("})");
    auto s = store();
    s->computeResonances();
    settle(*s);
    QCOMPARE(s->resonanceClusters().size(), 1);
    const ResonanceEngine::ResonanceCluster cluster = s->resonanceClusters().first();
    QStringList names;
    for (const TolvarStore::FolderCache &member : ResonanceMembers::members(*s, cluster))
        names << member.displayName;
    QCOMPARE(names.size(), 30);

    ResonanzView view(*s, 0);
    view.resize(820, 600);
    view.show();
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    settle(*s);
    QCOMPARE(view.state(), ResonanzView::State::Detail);
    QWidget *detail = view.body();
    auto *scroll = detail->findChild<QScrollArea *>(QStringLiteral("detailScroll"));
    // Searches anew on each call, since cards are added while paging. shownNames() builds on it
    // and reads the names in the order the cards were found.
    const auto cards = [detail]() { return detail->findChildren<QWidget *>(QStringLiteral("memberCard")); };
    const auto shownNames = [&cards]() {
        QStringList shown;
        for (QWidget *card : cards())
            shown << card->findChild<QLabel *>(QStringLiteral("memberName"))->text();
        return shown;
    };
    QList<QWidget *> before = cards();
    QCOMPARE(shownNames(), names.mid(0, ClusterDetailView::kMemberBatch));
    while (auto *more = detail->findChild<QPushButton *>(QStringLiteral("moreMembers"))) {
        // Scroll first, then note the position: the button must be in view to be clicked, and the
        // noted place should be the one the user sees before the click.
        scroll->ensureWidgetVisible(more);
        QApplication::processEvents();
        const int place = scroll->verticalScrollBar()->value();
        click(more);
        QApplication::processEvents();
        const QList<QWidget *> after = cards();
        // The last batch may be shorter, so the expected count is capped at the 30 names.
        const int count = int(std::min<qsizetype>(before.size() + ClusterDetailView::kMemberBatch, names.size()));
        QCOMPARE(shownNames(), names.mid(0, count));
        // Compares pointers, not texts: the earlier cards have to be the same widgets, so
        // redrawing all of them with equal content would fail here.
        QCOMPARE(after.mid(0, before.size()), before);
        QCOMPARE(scroll->verticalScrollBar()->value(), place);
        // The button, when there are more, under the last card.
        if (auto *next = detail->findChild<QPushButton *>(QStringLiteral("moreMembers"))) {
            QCOMPARE(next->text(), QStringLiteral("… und %1 weitere").arg(names.size() - count));
            QVERIFY(next->isVisible());
            // Both positions are mapped into the detail to be comparable. The check is repeated
            // for a while because the layout may place the button after it was created.
            QTRY_VERIFY(next->mapTo(detail, QPoint()).y() >= after.last()->mapTo(detail, QPoint(0, after.last()->height())).y());
            // The focus moves to the new button, so paging can go on by keyboard without searching
            // for it.
            QCOMPARE(QApplication::focusWidget(), next);
        }
        before = after;
    }
    QCOMPARE(before.size(), 30);
    QCOMPARE(QApplication::focusWidget(), detail->findChild<QPushButton *>(QStringLiteral("plan")));
    for (QWidget *card : std::as_const(before))
        QVERIFY(card->isVisible());

    // The old detail may outlive the click for a moment. The checks below therefore accept either
    // a deleted widget or one that is hidden or outside the window, and later wait for the
    // deletion.
    QPointer<QWidget> gone(detail);
    QPointer<QWidget> lastCard(before.last());
    click(detail->findChild<QPushButton *>(QStringLiteral("back")));
    QTRY_COMPARE(view.state(), ResonanzView::State::List);
    QVERIFY(view.body()->findChild<ClusterCard *>()->isVisible());
    // Out of sight and out of reach from the first moment: nothing of it
    // drawn in the window, no click lands on it, the focus left it.
    QVERIFY(!gone || !gone->isVisible() || !view.rect().intersects(gone->geometry()));
    QWidget *under = view.childAt(view.body()->geometry().center());
    QVERIFY(under && view.body()->isAncestorOf(under));
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(!focus || (focus->isVisible() && (!gone || !gone->isAncestorOf(focus))));
    QTRY_VERIFY(!gone);
    // The cards are children of the detail, so they have to go with it. A card still alive here
    // would have been detached.
    QVERIFY(!lastCard);
    QCOMPARE(s->resonanceFocus(), std::nullopt);
}

// A member changed since the detail was drawn: the next "… weitere" draws
// it as it is now, beside the next members.
void TestResonanceWindow::pagingAfterAChange()
{
    for (int i = 0; i < 20; ++i)
        project(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')), R"("scoring":{"overall_gem_score":50})");
    auto s = store();
    settle(*s);
    ResonanceEngine::ResonanceCluster cluster = clusterOfAll(*s);
    ClusterDetailView detail(*s, cluster, {});
    detail.resize(820, 600);
    detail.show();
    QVERIFY(QTest::qWaitForWindowExposed(&detail));
    // The pointer serves up to the toggle click. After the next page the cards are searched again,
    // because the changed one may have been redrawn.
    QWidget *first = detail.findChildren<QWidget *>(QStringLiteral("memberCard")).first();
    QVERIFY(!first->findChild<QWidget *>(QStringLiteral("retiredBadge")));
    click(first->findChild<QWidget *>(QStringLiteral("toggle")));
    settle(*s);
    // Confirms that the store already has the change before paging. The third argument limits the
    // lookup to one member, which is enough for the first.
    QVERIFY(ResonanceMembers::isRetired(ResonanceMembers::members(*s, cluster, 1).first()));
    click(detail.findChild<QPushButton *>(QStringLiteral("moreMembers")));
    QApplication::processEvents();
    const QList<QWidget *> cards = detail.findChildren<QWidget *>(QStringLiteral("memberCard"));
    // One click has to complete the twenty, so this test needs a batch size from 10 to 19: below
    // 10 a second click would be missing, from 20 on there would be no button.
    QCOMPARE(cards.size(), 20);
    QVERIFY(cards.first()->findChild<QWidget *>(QStringLiteral("retiredBadge")));
    // Exactly one badge: the redraw must not add a second one to a card that already shows it.
    QCOMPARE(cards.first()->findChildren<QWidget *>(QStringLiteral("retiredBadge")).size(), 1);
    QVERIFY(!detail.findChild<QPushButton *>(QStringLiteral("moreMembers")));
}

// Paged in with real clicks, every card stands in member order below the
// one before, as tall as its content asks, its name and note drawn whole;
// a card on the last page shows its record's change.
void TestResonanceWindow::pagedCardsDrawnWhole()
{
    const QString shared = words('s', 60);
    // The notes come in three lengths: 60 + 40 words with 499 characters, all 60 shared words plus
    // 2 with 309, and the first 80 characters plus 2 words with 90. The scores run from 40 to 79.
    for (int i = 0; i < 40; ++i) {
        // Short notes on one line, long ones cut after two, some with a gap.
        const QString note = i % 3 == 0 ? shared + QLatin1Char(' ') + words(char('a' + i % 26), 40)
                                        : shared.left(i % 3 == 1 ? 300 : 80) + QLatin1Char(' ') + words(char('a' + i % 26), 2);
        QByteArray fields = R"("scoring":{"overall_gem_score":)" + QByteArray::number(40 + i) + R"(,"ai_note":")"
                            + note.toUtf8() + R"("})";
        // Every fourth project gets a weak dimension, so cards with and without a gap line
        // alternate and their heights are not all alike.
        if (i % 4 == 0)
            fields += R"(,"report":{"dimensions":[{"k":"tests","l":"Tests","v":20,"g":"g"}]})";
        project(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), fields);
    }
    auto s = store();
    settle(*s);
    ResonanceEngine::ResonanceCluster cluster = clusterOfAll(*s);
    std::reverse(cluster.memberIds.begin(), cluster.memberIds.end()); // not the store's order
    QStringList names;
    for (const TolvarStore::FolderCache &member : ResonanceMembers::members(*s, cluster))
        names << member.displayName;
    QCOMPARE(names.size(), 40);

    ClusterDetailView detail(*s, cluster, {});
    detail.resize(700, 500);
    detail.show();
    QVERIFY(QTest::qWaitForWindowExposed(&detail));
    auto *scroll = detail.findChild<QScrollArea *>(QStringLiteral("detailScroll"));
    while (auto *more = detail.findChild<QPushButton *>(QStringLiteral("moreMembers"))) {
        scroll->ensureWidgetVisible(more);
        QApplication::processEvents();
        click(more);
        QApplication::processEvents();
    }
    const QList<QWidget *> cards = detail.findChildren<QWidget *>(QStringLiteral("memberCard"));
    QCOMPARE(cards.size(), 40);
    QWidget *content = detail.findChild<QWidget *>(QStringLiteral("detailContent"));
    // Positions are taken relative to the scrolled content, so they do not depend on how far the
    // paging has scrolled.
    const auto top = [content](QWidget *w) { return w->mapTo(content, QPoint()).y(); };
    for (qsizetype i = 0; i < cards.size(); ++i) {
        QWidget *card = cards.at(i);
        QVERIFY(card->isVisible());
        auto *name = card->findChild<QLabel *>(QStringLiteral("memberName"));
        QCOMPARE(name->text(), names.at(i));
        // The height a card needs follows from its width. The check is repeated because the layout
        // may still be settling after the last page.
        QTRY_COMPARE(card->height(), card->heightForWidth(card->width()));
        if (i > 0)
            QCOMPARE(top(card), top(cards.at(i - 1)) + cards.at(i - 1)->height() + 10);
        // Visible and tall enough is not sufficient, as a label can still reach past its card. The
        // rectangle test below maps it into the card to exclude that.
        QVERIFY(name->isVisible() && name->height() >= name->sizeHint().height());
        QVERIFY(QRect(QPoint(), card->size()).contains(QRect(name->mapTo(card, QPoint()), name->size())));
        auto *note = card->findChild<ClampedLabel *>(QStringLiteral("memberLine"));
        QVERIFY(note);
        QVERIFY2(whole(note), qPrintable(names.at(i)));
        QVERIFY(QRect(QPoint(), card->size()).contains(QRect(note->mapTo(card, QPoint()), note->size())));
        QVERIFY(!note->shownLines().isEmpty() && note->shownLines().size() <= 2);
        // As tall as the lines it draws: no line cut off, no gap below.
        QCOMPARE(note->height(), int(note->shownLines().size()) * QFontMetrics(note->font()).lineSpacing());
        const bool cut = note->shownLines().last().endsWith(QStringLiteral("…"));
        // The lines shown are joined by a space, standing for the one at the break. The margin of
        // 1 covers the short notes: their 80 characters end in a space and another is added, so a
        // note drawn whole may come back one character shorter, 89 instead of 90.
        QCOMPARE(cut, note->shownLines().join(QLatin1Char(' ')).size() < note->text().size() - 1);
    }
    // Some notes are cut, some are whole on one line.
    QVERIFY(std::any_of(cards.cbegin(), cards.cend(), [](QWidget *card) {
        return card->findChild<ClampedLabel *>(QStringLiteral("memberLine"))->shownLines().size() == 1;
    }));
    QVERIFY(std::any_of(cards.cbegin(), cards.cend(), [](QWidget *card) {
        return card->findChild<ClampedLabel *>(QStringLiteral("memberLine"))->shownLines().size() == 2;
    }));

    // The last card's member retired by its own button.
    QVERIFY(!cards.last()->findChild<QWidget *>(QStringLiteral("retiredBadge")));
    auto *toggle = cards.last()->findChild<QWidget *>(QStringLiteral("toggle"));
    scroll->ensureWidgetVisible(toggle);
    QApplication::processEvents();
    click(toggle);
    settle(*s);
    detail.refresh(cluster);
    // Looked up on each try, because the refresh may replace the card that was toggled.
    const auto lastCard = [&detail]() { return detail.findChildren<QWidget *>(QStringLiteral("memberCard")).last(); };
    QTRY_VERIFY(lastCard()->findChild<QWidget *>(QStringLiteral("retiredBadge")));
    QCOMPARE(lastCard()->findChild<QLabel *>(QStringLiteral("memberName"))->text(), names.last());
    // A refresh keeps the pages already opened. Falling back to the first batch would show fewer
    // than 40 cards.
    QCOMPARE(detail.findChildren<QWidget *>(QStringLiteral("memberCard")).size(), 40);
    QVERIFY(lastCard()->findChild<QWidget *>(QStringLiteral("retiredBadge"))->isVisible());
}

// In a large cluster scrolled down to its actions, asking for a plan keeps
// the view and the focus where the user was; the plan comes into view when
// it arrives, and "Plan neu erstellen" asks again, the old plan shown until
// the new one replaces it.
void TestResonanceWindow::planKeepsThePlace()
{
    const QString shared = words('s', 60);
    for (int i = 0; i < 16; ++i) {
        // Sixteen members use the prefixes 'a' to 'p', so no own word meets the shared 's' words.
        // Two notes share 60 of 72 words.
        const QString own = words(char('a' + i), 6);
        project(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')),
                R"("scoring":{"overall_gem_score":50,"ai_note":")" + (shared + QLatin1Char(' ') + own).toUtf8() + R"("})");
    }
    auto s = store();
    s->computeResonances();
    settle(*s);
    QCOMPARE(s->resonanceClusters().size(), 1);
    QVERIFY(s->resonanceClusters().first().memberIds.size() > ClusterDetailView::kMemberBatch);
    auto provider = std::make_shared<FakeProvider>();
    QString answer = QStringLiteral("1. Alles nach m00\n2. Den Rest einstellen");
    // The answer is captured by reference, so the test can change the next plan later without a
    // new provider.
    provider->answer = [&answer](const QString &) { return answer; };
    // The delay leaves time to look at the busy state before the answer arrives.
    provider->delayMs = 1500;
    s->adoptProvider(provider);

    ResonanzView view(*s, 0);
    view.resize(820, 600);
    view.show();
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    settle(*s);
    QCOMPARE(view.state(), ResonanzView::State::Detail);
    auto *scroll = view.body()->findChild<QScrollArea *>(QStringLiteral("detailScroll"));
    QVERIFY(scroll);
    QScrollBar *bar = scroll->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    const QPointF at = QRectF(scroll->viewport()->rect()).center();
    // Scrolls notch by notch to the very end, where the plan's button stands. There a change in
    // the content's height would move the position at once.
    while (bar->value() < bar->maximum()) {
        QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &wheel);
    }
    const int place = bar->value();
    QVERIFY(place > 0);
    // Both are searched on each call, because a redraw may replace the button and the box does not
    // exist before the first plan.
    const auto planButton = [&view]() { return view.body()->findChild<QPushButton *>(QStringLiteral("plan")); };
    const auto planBox = [&view]() { return view.body()->findChild<QWidget *>(QStringLiteral("planBox")); };
    // Counts a widget as in view when its top left corner and the left edge at half height lie in
    // the viewport. A long plan may therefore run out at the bottom.
    const auto inView = [scroll](QWidget *widget) {
        const QRect shown(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
        return widget->isVisible() && scroll->viewport()->rect().contains(shown.topLeft())
               && scroll->viewport()->rect().contains(QPoint(shown.left(), shown.top() + shown.height() / 2));
    };
    QCOMPARE(planButton()->text(), QStringLiteral("Merge-Plan erstellen"));
    QVERIFY(inView(planButton()));
    QVERIFY(!planBox());

    click(planButton());
    // While it is asked for: the same place, the focus at the plan's place.
    QTRY_VERIFY(!planButton()->isEnabled());
    QCOMPARE(planButton()->property("label").toString(), QStringLiteral("Plane…"));
    // Further rounds of events give a late redraw the chance to move the view before the position
    // is compared.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    QVERIFY(!planButton()->isEnabled());
    QCOMPARE(bar->value(), place);
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    // A disabled button cannot keep the focus. Its container takes it, so the focus does not jump
    // to another part of the window.
    QVERIFY2(focus->objectName() == QLatin1String("planActions"), qPrintable(focus->objectName()));

    // The answer: the plan in view, the focus back on its button.
    QTRY_VERIFY_WITH_TIMEOUT(planBox() && planButton()->isEnabled(), 20000);
    QCOMPARE(label(view.body(), "planText"), answer);
    QCOMPARE(planButton()->text(), QStringLiteral("Plan neu erstellen"));
    QTRY_VERIFY(inView(planBox()));
    QCOMPARE(QApplication::focusWidget(), planButton());
    // One click, one request: redraws while waiting must not ask the agent again.
    QCOMPARE(provider->prompts.size(), 1);

    // Asked anew: the old plan stays while it runs, the new one replaces it.
    answer = QStringLiteral("1. Doch alles nach m01");
    click(planButton());
    QTRY_VERIFY(!planButton()->isEnabled());
    // Compared with the literal text, because `answer` already holds the new plan.
    QCOMPARE(label(view.body(), "planText"), QStringLiteral("1. Alles nach m00\n2. Den Rest einstellen"));
    QTRY_VERIFY_WITH_TIMEOUT(planButton()->isEnabled(), 20000);
    QCOMPARE(provider->prompts.size(), 2);
    QCOMPARE(label(view.body(), "planText"), answer);
    QCOMPARE(QApplication::focusWidget(), planButton());
}

void TestResonanceWindow::redrawsFreeWhatTheyReplace_data()
{
    QTest::addColumn<bool>("detail");
    QTest::newRow("cluster card") << false;
    QTest::newRow("cluster detail") << true;
}

// A redraw replaces the drawing and everything it held: after many redraws
// no more blocks are alive than after a few.
void TestResonanceWindow::redrawsFreeWhatTheyReplace()
{
    // The same measurement runs for the card and for the detail, chosen by the data row. Both are
    // created without a callback, as nothing is clicked.
    QFETCH(bool, detail);
    craftedPair();
    auto s = store();
    s->computeResonances();
    settle(*s);
    QCOMPARE(s->resonanceClusters().size(), 1);
    const ResonanceEngine::ResonanceCluster cluster = s->resonanceClusters().first();
    std::unique_ptr<QWidget> view;
    if (detail)
        view = std::make_unique<ClusterDetailView>(*s, cluster, std::function<void()>());
    else
        view = std::make_unique<ClusterCard>(*s, cluster, std::function<void()>());
    view->resize(820, 600);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // Two drawings, told apart by a value each one shows.
    const auto redraw = [&](int times) {
        for (int i = 0; i < times; ++i) {
            ResonanceEngine::ResonanceCluster shown = cluster;
            // Even steps show 0.62 as an overlap, odd ones 0.61 as a duplicate. Both calls run an
            // even number of steps, so the alternation continues across them and no refresh gets
            // the values already shown.
            shown.maxSimilarity = i % 2 ? 0.61f : 0.62f;
            shown.kind = i % 2 ? ResonanceEngine::Kind::duplikat : ResonanceEngine::Kind::ueberlappung;
            if (detail)
                static_cast<ClusterDetailView *>(view.get())->refresh(shown);
            else
                static_cast<ClusterCard *>(view.get())->refresh(shown);
            // Widgets released with deleteLater() are freed by this event, which processEvents()
            // alone does not reliably deliver outside a running event loop. Without this line,
            // replaced widgets could pile up and look like a leak.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents();
        }
    };
    // Warms up first, so that caches and other one-time allocations are filled before the starting
    // value is taken.
    redraw(20);
    const long long before = g_liveBlocks.load();
    const int repeats = 300;
    redraw(repeats);
    const long long grown = g_liveBlocks.load() - before;
    // The limit is 300 / 3 = 100 blocks. Losing a single block per redraw would add about 300,
    // while small one-off allocations stay below it.
    QVERIFY2(grown < repeats / 3, qPrintable(QStringLiteral("%1 blocks more after %2 redraws").arg(grown).arg(repeats)));
}

// Walks one window through its states in order: opened on an index, asked for again while visible,
// moved by the store's focus, minimised and rebuilt, closed. Each step relies on the selection
// left by the one before.
void TestResonanceWindow::windowLifecycle()
{
    craftedPair();
    auto s = store();
    s->computeResonances();
    settle(*s);
    const QUuid cluster = s->resonanceClusters().first().id;
    // The focus set by the bridge, then the window on an index.
    ResonanzWindowManager::show(*s, 0);
    QWidget *first = ResonanzWindowManager::window();
    auto *view = first->findChild<ResonanzView *>();
    QCOMPARE(view->selectedId(), std::optional<QUuid>(cluster));
    settle(*s);
    // Clears the selection first, so the next show() with index 0 would visibly change something
    // if a visible window obeyed it.
    view->back();
    settle(*s);
    // A visible window: an index changes nothing, the focus does.
    ResonanzWindowManager::show(*s, 0);
    QCOMPARE(ResonanzWindowManager::window(), first);
    QCOMPARE(view->selectedId(), std::nullopt);
    s->setResonanceFocus(cluster);
    // Checked without processing events: the view follows the store's focus within the call.
    QCOMPARE(view->selectedId(), std::optional<QUuid>(cluster));
    // A minimised window is rebuilt fresh.
    first->showMinimized();
    QApplication::processEvents();
    // Not every platform plugin really minimises a window, so the rebuild is checked only where it
    // happened. From here on `first` and `view` may belong to a replaced window and are not used
    // again.
    if (first->isMinimized()) {
        ResonanzWindowManager::show(*s, std::nullopt);
        QVERIFY(ResonanzWindowManager::window() != first);
        // The focus was on the cluster just before, yet the rebuilt window starts on the list
        // because no index was given.
        QCOMPARE(ResonanzWindowManager::window()->findChild<ResonanzView *>()->selectedId(), std::nullopt);
    }
    // Closing empties the slot.
    ResonanzWindowManager::window()->close();
    // Polled, because the manager may drop its window after close() has returned.
    QTRY_VERIFY(!ResonanzWindowManager::window());
    settle(*s);
}

// Supplies main() with a QApplication and runs the private slots in the order they are declared.
// The class lives in a .cpp file, so its generated .moc has to be included below.
QTEST_MAIN(TestResonanceWindow)
#include "TestResonanceWindow.moc"
