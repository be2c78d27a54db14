// The cockpit's launch tab as a user sees it: the landing page card checked
// against a loopback HTTP server, the marketing strategy with its copy
// button, the tab's buttons while the strategy is written, and the reload
// that leaves the card alone.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "LoopbackHttpServer.h"
#include "Services/Core/Clipboard.h"
#include "Services/Core/UrlOpener.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"
#include "Views/Cockpit/CockpitDashboard.h"
#include "Views/Cockpit/LandingUrlCard.h"
#include "Views/Cockpit/LaunchTab.h"
#include "Views/Cockpit/MarketingView.h"
#include "Views/Cockpit/ReadmePanel.h"
#include "Views/Cockpit/TechnikTab.h"
#include "Views/Kit/ActivitySpinner.h"

using namespace tolvar;
using namespace tolvar::testing;

namespace {

// Builds the record by joining text. `path` goes in as it is, so it must need no JSON escaping,
// and `extra` is a list of members without outer braces, such as `"report":{...}`.
QByteArray record(const QString &path, const QByteArray &extra)
{
    return QByteArray(R"({"tolvar_version":1,"project_path":")") + path.toUtf8()
           + R"(","git":{"is_repo":true,"has_uncommitted_changes":false},"scoring":{},)" + extra + "}";
}

// Several tests lean on this shape: an odd number of channels leaves the last grid row half full,
// twelve steps reach two-digit numbers, and the first and last step share the text "a". The
// asterisks and brackets show whether text is displayed literally.
const QByteArray kStrategy = R"({"positionierung":"Für *alle*, die [zu viel] anfangen.","tagline":"Weniger liegen lassen",
  "kanaele":[{"name":"HackerNews","warum":"Entwickler","erster_schritt":"Show HN schreiben"},
             {"name":"Reddit","warum":"Nischen","erster_schritt":"r/selfhosted"},
             {"name":"Blog","warum":"Suche","erster_schritt":"Artikel"}],
  "launch_plan":["a","b","c","d","e","f","g","h","i","j","k","a"],
  "launch_copy":"Tolvar **merkt** sich, was liegen blieb.","marktsignale":"HN: 120 Punkte"})";

// Gives the class names of the page's elements in order, cut to the part after the last "::".
// `tolvar::LandingUrlCard` becomes "LandingUrlCard", while a name without a namespace, such as
// "QLabel", stays whole.
QStringList elementNames(const CockpitPage *page)
{
    QStringList names;
    for (const QWidget *element : page->elements())
        names.append(QString::fromLatin1(element->metaObject()->className()).section(QStringLiteral("::"), -1));
    return names;
}

// A port nothing listens on: bound once, then closed.
quint16 closedPort()
{
    QTcpServer server;
    // No port is given, so the system picks a free one; it has to be read before `close`.
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Runs the probe and returns its standard output, or nothing when it can't be started. A non-zero
// exit is only logged, so callers notice it through output that doesn't match.
QByteArray runProbeServing(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(TOLVAR_PROBE_PATH), args);
    if (!process.waitForStarted(10000))
        return QByteArray();
    // Waiting with `waitForFinished` would block the event loop, and the probe's requests to the
    // server in this process would go unanswered until the timeout. A probe still running after 60
    // seconds is killed when `process` is destroyed.
    QElapsedTimer waited;
    waited.start();
    // The loopback server answers from this loop while the probe runs.
    while (process.state() != QProcess::NotRunning && waited.elapsed() < 60000)
        QTest::qWait(10);
    if (process.exitCode() != 0)
        qWarning("probe failed: %s", process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

// The folder lies below the current working directory. `mkpath` also succeeds when it exists
// already, so each caller can ask for it afresh.
QString artifacts()
{
    const QString folder = QDir::currentPath() + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

// The home with its two repositories is made once and shared by all tests, while the server and
// the store are new for each test and each data row. What a test saves in a record therefore stays
// on disk for the next one, and `init` clears the address of `plain` for that reason.
class TestLaunchTab : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void landingCheck_data();
    void landingCheck();
    void latestCheckWins();
    void blankSaveEndsTheCheck();
    void goneCardTakesNoAnswer();
    void openButton_data();
    void openButton();
    void launchStates();
    void reloadKeepsTheCard();
    void marketingView();
    void readmeLinks_data();
    void readmeLinks();
    void probeLaunchTab();
    void probeFunnelAndHeatmap();
    void probeReadme();

private:
    const TolvarStore::FolderCache &cached(const QString &name) const;
    void waitIdle();
    void setStored(const QString &name, const std::optional<QString> &url);
    static void waitChecks(LandingUrlCard &card);
    RecordingUrlOpener &opener() const;

    // Declared first and so destroyed last, after the store and the server.
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<TolvarStore> m_store;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

// `plain` has a report without a strategy, and `launched` has one with an accent colour and
// `kStrategy`. Both records are written before any store is built, so the first store already
// finds them.
void TestLaunchTab::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    const QString plain = makeRepo(m_home->root() + QStringLiteral("/plain"));
    writeRecord(plain, record(plain, R"("report":{"overall_gem_score":50})"));
    const QString launched = makeRepo(m_home->root() + QStringLiteral("/launched"));
    writeRecord(launched, record(launched, R"("report":{"overall_gem_score":70,"accent":"#0a84ff","marketing":)" + kStrategy + "}"));
    watch({m_home->root()});
}

void TestLaunchTab::init()
{
    m_server = std::make_unique<LoopbackHttpServer>();
    m_server->route("HEAD", "/ok", {LoopbackHttpServer::answer(200)});
    // The redirect points at a route that exists, so following it would show up as an additional
    // request to "/ok".
    m_server->route("HEAD", "/moved", {LoopbackHttpServer::redirect("/ok", 301)});
    m_server->route("HEAD", "/missing", {LoopbackHttpServer::answer(404)});
    LoopbackHttpServer::Reply slow = LoopbackHttpServer::answer(200);
    // The delay leaves 1.5 seconds in which a test can start another check, empty the field or
    // destroy the card while the answer is outstanding.
    slow.delayMs = 1500;
    m_server->route("HEAD", "/slow", {slow});
    m_store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    // An earlier test may have left an address in the record on disk. Without this, `appear` could
    // start a check that the test doesn't expect.
    setStored(QStringLiteral("plain"), std::nullopt);
}

// Pending work is finished before the store goes, and the server goes last so it is still there
// for anything the store has running. The store can be null when `init` stopped early.
void TestLaunchTab::cleanup()
{
    if (m_store)
        waitIdle();
    m_store.reset();
    m_server.reset();
}

const TolvarStore::FolderCache &TestLaunchTab::cached(const QString &name) const
{
    for (const auto &entry : m_store->cachedFolders()) {
        if (entry.displayName == name)
            return entry;
    }
    // An unknown name is a mistake in the test, so the run is aborted. `qFatal` doesn't return,
    // which is why no return value follows.
    qFatal("no cached project %s", qPrintable(name));
}

void TestLaunchTab::waitIdle()
{
    // A store that is idle already may not send the signal again, and the spy would then wait its
    // full 30 seconds and fail.
    if (m_store->isIdle())
        return;
    QSignalSpy idle(m_store.get(), &TolvarStore::idle);
    QVERIFY(idle.wait(30000));
}

// Saves the address and returns only when the cache shows it. To remove an address pass `nullopt`:
// it is sent as an empty string and expected back as no value.
void TestLaunchTab::setStored(const QString &name, const std::optional<QString> &url)
{
    m_store->setLandingUrl(cached(name).id, url.value_or(QString()));
    waitIdle();
    // The entry is looked up again on each try, so a cache refreshed in the meantime is seen.
    QTRY_COMPARE(cached(name).data->landingUrl, url);
}

// Waits until no check is outstanding, whatever the checks found. The 20 seconds leave room for
// addresses that answer slowly or not at all.
void TestLaunchTab::waitChecks(LandingUrlCard &card)
{
    QTRY_COMPARE_WITH_TIMEOUT(card.runningChecks(), 0, 20000);
}

RecordingUrlOpener &TestLaunchTab::opener() const
{
    // Relies on the headless environment holding a `RecordingUrlOpener`; with another opener the
    // cast would give null.
    return *dynamic_cast<RecordingUrlOpener *>(m_store->environment().urlOpener.get());
}

// -- landing page card ----------------------------------------------------------

void TestLaunchTab::landingCheck_data()
{
    QTest::addColumn<QString>("typed");   // %1 is the server's address
    QTest::addColumn<QString>("stored");  // empty: no address kept
    QTest::addColumn<QString>("status");  // empty: none shown
    QTest::addColumn<bool>("green");
    QTest::addColumn<int>("requests");    // HEAD requests the server saw

    // clang-format off
    QTest::newRow("200")            << "%1/ok"            << "%1/ok"       << "✅ erreichbar (200)"        << true  << 1;
    // The redirect itself counts as reachable. A single request shows that its target was not
    // fetched.
    QTest::newRow("301 not followed") << "%1/moved"       << "%1/moved"    << "✅ erreichbar (301)"        << true  << 1;
    QTest::newRow("404")            << "%1/missing"       << "%1/missing"  << "⚠️ nicht erreichbar (404)"  << false << 1;
    // "%2" becomes a port nobody listens on. Without an HTTP answer the status code reads 000, and
    // the test server sees no request.
    QTest::newRow("closed port")    << "http://127.0.0.1:%2/" << "http://127.0.0.1:%2/" << "⚠️ nicht erreichbar (000)" << false << 0;
    // The spaces and the tab are dropped from the stored address but stay in the field.
    QTest::newRow("padded")         << "  %1/ok \t"       << "%1/ok"       << "✅ erreichbar (200)"        << true  << 1;
    QTest::newRow("blank")          << "   "              << ""            << ""                           << false << 0;
    // Text starting with a dash is kept and reported like any other address that can't be reached.
    QTest::newRow("option-like")    << "-o/dev/stdout"    << "-o/dev/stdout" << "⚠️ nicht erreichbar (000)" << false << 0;
    QTest::newRow("no other scheme") << "file:///etc/hostname" << "file:///etc/hostname" << "⚠️ nicht erreichbar (000)" << false << 0;
    // clang-format on
}

void TestLaunchTab::landingCheck()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, status);
    QFETCH(bool, green);
    QFETCH(int, requests);
    const QString port = QString::number(closedPort());
    // Plain replacement is used because `arg` fills the lowest-numbered marker it finds. In the
    // row with only "%2" it would put the server's address where the port belongs.
    typed = typed.replace(QStringLiteral("%1"), m_server->baseUrl()).replace(QStringLiteral("%2"), port);
    stored = stored.replace(QStringLiteral("%1"), m_server->baseUrl()).replace(QStringLiteral("%2"), port);

    LandingUrlCard card(*m_store, cached(QStringLiteral("plain")));
    card.show();
    card.appear();
    // `init` removed the stored address, so appearing has nothing to check and the counts below
    // start from zero.
    QCOMPARE(card.runningChecks(), 0);
    card.field()->insert(typed);
    QTest::keyClick(card.field(), Qt::Key_Return);
    // No events have been processed since the key press, so the answer can't have come in yet.
    if (!status.isEmpty())
        QCOMPARE(card.status(), std::nullopt); // nothing shown while it runs
    waitChecks(card);
    QCOMPARE(card.status().value_or(QString()), status);
    QCOMPARE(card.statusLabel()->isVisible(), !status.isEmpty());
    if (!status.isEmpty())
        QCOMPARE(card.statusColor(), Style::color(green ? Style::SystemColor::Green : Style::SystemColor::Red));
    // The three paths are added up so that a followed redirect would be noticed: "/moved" and then
    // "/ok" would make 2 instead of 1.
    QCOMPARE(m_server->requestsTo("HEAD", "/ok").size() + m_server->requestsTo("HEAD", "/moved").size()
                 + m_server->requestsTo("HEAD", "/missing").size(),
             requests);
    QCOMPARE(card.field()->text(), typed); // the field keeps what was typed
    // The record read back.
    waitIdle();
    // An empty `stored` column stands for no address at all, so it is compared as `nullopt` and
    // not as an empty string.
    QTRY_COMPARE(cached(QStringLiteral("plain")).data->landingUrl,
                 stored.isEmpty() ? std::nullopt : std::optional<QString>(stored));
}

// The slower check is started first, so the answers arrive in the opposite order to the clicks.
void TestLaunchTab::latestCheckWins()
{
    LandingUrlCard card(*m_store, cached(QStringLiteral("plain")));
    card.show();
    card.field()->setText(m_server->baseUrl() + QStringLiteral("/slow"));
    card.saveButton()->click();
    card.field()->setText(m_server->baseUrl() + QStringLiteral("/missing"));
    card.saveButton()->click();
    // The second save doesn't remove the first check from the count; both are under way together.
    QCOMPARE(card.runningChecks(), 2);
    QTRY_COMPARE(card.status().value_or(QString()), QStringLiteral("⚠️ nicht erreichbar (404)"));
    // The slow answer arrives last and changes nothing.
    waitChecks(card);
    // Proves that the slow request really reached the server, so the unchanged status below isn't
    // just due to a check that was never sent.
    QCOMPARE(m_server->requestsTo("HEAD", "/slow").size(), 1);
    QCOMPARE(card.status().value_or(QString()), QStringLiteral("⚠️ nicht erreichbar (404)"));
}

void TestLaunchTab::blankSaveEndsTheCheck()
{
    // A slow check runs; the user empties the field and saves (Return): no
    // address is "not checked", and the old check's answer shows nothing.
    LandingUrlCard card(*m_store, cached(QStringLiteral("plain")));
    // The clicks below are aimed at widget centres, so the card needs a real size and has to be on
    // screen.
    card.resize(600, card.sizeHint().height());
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QTest::mouseClick(card.field(), Qt::LeftButton, {}, card.field()->rect().center());
    QTest::keyClicks(card.field(), m_server->baseUrl() + QStringLiteral("/slow"));
    QTest::mouseClick(card.saveButton(), Qt::LeftButton, {}, card.saveButton()->rect().center());
    // The field is emptied only after the server has seen the request. Otherwise the test might
    // pass without an answer being on its way.
    QTRY_COMPARE(m_server->requestsTo("HEAD", "/slow").size(), 1);
    QCOMPARE(card.runningChecks(), 1);
    QTest::mouseClick(card.field(), Qt::LeftButton, {}, card.field()->rect().center());
    card.field()->selectAll();
    QTest::keyClick(card.field(), Qt::Key_Backspace);
    QTest::keyClick(card.field(), Qt::Key_Return);
    // The old check may still be counted until its answer is in, so the status is judged only once
    // none is left.
    waitChecks(card);
    QCOMPARE(card.status(), std::nullopt);
    QVERIFY(!card.statusLabel()->isVisible());
    waitIdle();
    QTRY_COMPARE(cached(QStringLiteral("plain")).data->landingUrl, std::nullopt);
}

void TestLaunchTab::goneCardTakesNoAnswer()
{
    // With an address stored beforehand, `appear` alone starts the check, without typing or
    // saving.
    setStored(QStringLiteral("plain"), m_server->baseUrl() + QStringLiteral("/slow"));
    auto first = std::make_unique<LandingUrlCard>(*m_store, cached(QStringLiteral("plain")));
    first->appear();
    QCOMPARE(first->runningChecks(), 1);
    // The card must be destroyed while the server is holding back its answer, not before the
    // request has gone out.
    QTRY_COMPARE(m_server->requestsTo("HEAD", "/slow").size(), 1);
    first.reset();
    // The answer comes after the card is gone: nothing to crash on, and the
    // card that took its place shows only its own result.
    LandingUrlCard second(*m_store, cached(QStringLiteral("plain")));
    // The answer is due 1.5 seconds after the request, so this wait runs past it by about a
    // second. `appear` isn't called on the second card, so any status on it would have come from
    // the first.
    QTest::qWait(2500);
    QCOMPARE(second.status(), std::nullopt);
}

// The button needs an http or https address with a host. The port in the second row and the path
// in the first make no difference.
void TestLaunchTab::openButton_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("shown");
    // clang-format off
    QTest::newRow("https")        << "https://tolvar.example/launch" << true;
    QTest::newRow("http")         << "http://127.0.0.1:8080/"        << true;
    QTest::newRow("no scheme")    << "tolvar.example"                << false;
    QTest::newRow("no host")      << "https://"                      << false;
    QTest::newRow("file")         << "file:///etc/passwd"            << false;
    QTest::newRow("script")       << "javascript:alert(1)"           << false;
    // clang-format on
}

void TestLaunchTab::openButton()
{
    QFETCH(QString, stored);
    QFETCH(bool, shown);
    setStored(QStringLiteral("plain"), stored);
    LandingUrlCard card(*m_store, cached(QStringLiteral("plain")));
    card.show();
    card.appear();
    // Only the end of the check matters here. Its result isn't compared, so the rows don't depend
    // on the example address answering.
    waitChecks(card);
    // The accessor returns null when there is no button, and that is how its absence is tested.
    QCOMPARE(card.openButton() != nullptr, shown);
    if (!shown)
        return;
    // Edited, not saved: the button still opens the stored address.
    card.field()->setText(QStringLiteral("https://other.example/"));
    card.openButton()->click();
    QCOMPARE(opener().opened(), QList<QUrl>{QUrl(stored)});
    // Emptying the field takes the button away at once, although the address is still stored.
    card.field()->clear();
    QVERIFY(!card.openButton());
}

// -- the tab -------------------------------------------------------------------

void TestLaunchTab::launchStates()
{
    // Walks one view through three states: no strategy, a strategy being written, and a finished
    // one.
    DashboardView view(*m_store, cached(QStringLiteral("plain")), {});
    view.resize(900, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setTab(CockpitModel::DetailTab::Vermarktung);
    QTRY_COMPARE(elementNames(view.page()), (QStringList{"LandingUrlCard", "AnalysisButton", "QLabel"}));
    auto *launch = qobject_cast<LaunchTab *>(view.page());
    QVERIFY(launch->createButton()->button()->isEnabled());
    QCOMPARE(launch->createButton()->button()->text(), QStringLiteral("Vermarktungsstrategie erstellen"));
    QVERIFY(!launch->createButton()->findChild<ActivitySpinner *>());

    // The running state is set directly on the store; the test starts no job of its own.
    m_store->markRunningForViews(TolvarStore::RunningMark::Marketing, cached(QStringLiteral("plain")).id);
    // The button is fetched again on each try and tested for null first, since the page may be
    // rebuilding it while this polls.
    QTRY_VERIFY(launch->createButton() && launch->createButton()->isRunning());
    QVERIFY(!launch->createButton()->button()->isEnabled());
    QCOMPARE(launch->createButton()->button()->text(), QStringLiteral("Strategie wird erstellt (inkl. Marktsignale)…"));
    QVERIFY(launch->createButton()->findChild<ActivitySpinner *>());
    QCOMPARE(qobject_cast<LaunchTab *>(view.page()), launch); // the same page, updated in place
    // The pictures are meant for looking at; whether saving worked isn't checked.
    view.grab().save(artifacts() + QStringLiteral("/cockpit-launch-running.png"));

    // A strategy: the card and the marketing view.
    view.setProject(cached(QStringLiteral("launched")));
    QTRY_COMPARE(elementNames(view.page()), (QStringList{"LandingUrlCard", "MarketingView"}));
    // The marketing view needs more height than the window had, and the short wait lets the new
    // layout settle before the picture is taken.
    view.resize(900, 1700);
    QTest::qWait(50);
    view.grab().save(artifacts() + QStringLiteral("/cockpit-launch.png"));
}

// The number of requests to "/ok" is the measure throughout: 1 after the first showing, still no
// new check after the reload, 2 after the tab change and 3 after hiding and showing the window.
void TestLaunchTab::reloadKeepsTheCard()
{
    setStored(QStringLiteral("plain"), m_server->baseUrl() + QStringLiteral("/ok"));
    DashboardView view(*m_store, cached(QStringLiteral("plain")), {});
    view.resize(900, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setTab(CockpitModel::DetailTab::Vermarktung);
    auto *launch = qobject_cast<LaunchTab *>(view.page());
    QVERIFY(launch);
    LandingUrlCard *card = launch->landingCard();
    // Shown: the stored address is checked once.
    waitChecks(*card);
    QCOMPARE(card->status().value_or(QString()), QStringLiteral("✅ erreichbar (200)"));
    QCOMPARE(m_server->requestsTo("HEAD", "/ok").size(), 1);

    // An unsaved edit, then a reload of the record with a strategy: the card,
    // its field and its status stay, and no new check runs.
    card->field()->setText(QStringLiteral("https://halb.example"));
    // The reload is played by giving the view a project with the strategy borrowed from
    // `launched`; the test writes no record for it.
    TolvarStore::FolderCache reloaded = cached(QStringLiteral("plain"));
    reloaded.data->report->marketing = cached(QStringLiteral("launched")).data->report->marketing;
    view.setProject(reloaded);
    QTRY_VERIFY(launch->marketing());
    // Compares pointers, so a new card holding the same text would fail here.
    QCOMPARE(launch->landingCard(), card);
    QCOMPARE(card->field()->text(), QStringLiteral("https://halb.example"));
    QCOMPARE(card->status().value_or(QString()), QStringLiteral("✅ erreichbar (200)"));
    QCOMPARE(card->runningChecks(), 0);

    // Another tab and back: a new card with the stored address, checked anew.
    view.setTab(CockpitModel::DetailTab::Technik);
    view.setTab(CockpitModel::DetailTab::Vermarktung);
    // The page is fetched again because the tab change made a new one; `launch` and `card` belong
    // to the old page and must not be used from here on.
    auto *again = qobject_cast<LaunchTab *>(view.page());
    QCOMPARE(again->landingCard()->field()->text(), m_server->baseUrl() + QStringLiteral("/ok"));
    waitChecks(*again->landingCard());
    QCOMPARE(m_server->requestsTo("HEAD", "/ok").size(), 2);

    // The window hidden and shown again runs the appearance once more.
    view.hide();
    view.show();
    waitChecks(*again->landingCard());
    QCOMPARE(m_server->requestsTo("HEAD", "/ok").size(), 3);
}

void TestLaunchTab::marketingView()
{
    // One recording clipboard serves all views in this test, so its list keeps growing and the
    // checks further down look at the last entry.
    auto clipboard = std::make_shared<RecordingClipboard>();
    const MarketingStrategy strategy = *cached(QStringLiteral("launched")).data->report->marketing;
    MarketingView view(strategy, QColor(QStringLiteral("#0a84ff")), clipboard);
    // `heightForWidth` is negative for a widget whose height doesn't depend on its width; 1200 is
    // used then.
    view.resize(800, view.heightForWidth(800) > 0 ? view.heightForWidth(800) : 1200);
    view.show();
    QCOMPARE(view.sections(), (QStringList{"Kanäle", "Launch-Plan", "Launch-Text"}));
    QCOMPARE(view.positioningCard()->positioning()->text(), QStringLiteral("Für *alle*, die [zu viel] anfangen."));
    // With plain text the label shows the asterisks and brackets as they are instead of reading
    // them as markup.
    QCOMPARE(view.positioningCard()->positioning()->textFormat(), Qt::PlainText);
    // Three channels: the third alone in the left column of the second row.
    QCOMPARE(view.channels().size(), 3);
    QCOMPARE(view.channels().at(2).name->text(), QStringLiteral("Blog"));
    // Cells 0 and 2 share a left edge and cells 0 and 1 share a top edge, which together describe
    // two columns filled row by row.
    QCOMPARE(view.channels().at(2).cell->x(), view.channels().at(0).cell->x());
    QVERIFY(view.channels().at(2).cell->y() > view.channels().at(0).cell->y());
    QCOMPARE(view.channels().at(1).cell->y(), view.channels().at(0).cell->y());
    // Twelve steps numbered 1 to 12, right-aligned in their frame; the
    // repeated text keeps its own row.
    QCOMPARE(view.plan().size(), 12);
    QCOMPARE(view.plan().at(0).number->text(), QStringLiteral("1."));
    QCOMPARE(view.plan().at(11).number->text(), QStringLiteral("12."));
    QCOMPARE(view.plan().at(11).text->text(), QStringLiteral("a"));
    QVERIFY(view.plan().at(9).number->alignment() & Qt::AlignTrailing);
    // The frame has a fixed width, so "9." and "10." end at the same right edge.
    QCOMPARE(view.plan().at(9).number->width(), 20);
    QCOMPARE(view.signalsLabel()->text(), QStringLiteral("HN: 120 Punkte"));
    QCOMPARE(view.copyLabel()->text(), QStringLiteral("Tolvar **merkt** sich, was liegen blieb."));

    view.copyButton()->click();
    // The copied text is the raw launch copy, with its double asterisks.
    QCOMPARE(clipboard->written(), QStringList{QStringLiteral("Tolvar **merkt** sich, was liegen blieb.")});

    // Market signals: absent and empty leave the block out, blanks show.
    for (const auto &[signal, shown] : {std::pair{std::optional<QString>(), false},
                                        std::pair{std::optional<QString>(QString()), false},
                                        std::pair{std::optional<QString>(QStringLiteral("  ")), true}}) {
        MarketingStrategy other = strategy;
        other.marktsignale = signal;
        // Without launch copy the button still writes, and what it writes is an empty string. In
        // the first round the last entry was the strategy's text, so an empty one shows that the
        // click did it.
        other.launchCopy.clear();
        MarketingView without(other, Qt::red, clipboard);
        QCOMPARE(without.signalsLabel() != nullptr, shown);
        without.copyButton()->click();
        QCOMPARE(clipboard->written().last(), QString());
    }
}

// -- README links --------------------------------------------------------------

void TestLaunchTab::readmeLinks_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<bool>("opened");
    // clang-format off
    QTest::newRow("https")      << "https://tolvar.example/doc" << true;
    QTest::newRow("http")       << "http://127.0.0.1:8000/x"    << true;
    QTest::newRow("relative")   << "docs/setup.md"              << false;
    QTest::newRow("file")       << "file:///etc/passwd"         << false;
    QTest::newRow("mail")       << "mailto:a@b.example"         << false;
    // Three slashes leave the host empty and make "pfad" part of the path, so the right scheme
    // alone isn't enough.
    QTest::newRow("no host")    << "https:///pfad"              << false;
    // clang-format on
}

void TestLaunchTab::readmeLinks()
{
    QFETCH(QString, href);
    QFETCH(bool, opened);
    // The callback given to the panel appends here, so the list shows exactly what the panel
    // passed on.
    QList<QUrl> seen;
    ReadmePanel panel(QStringLiteral("# Titel\n- [erst](%1) und [zwei](https://zwei.example)\n").arg(href),
                      [&seen](const QUrl &url) { seen.append(url); });
    // The list holds both links in document order, including those that will not be opened.
    // Whether a link opens is decided only on activation.
    QCOMPARE(panel.markdown()->links(), (QStringList{href, QStringLiteral("https://zwei.example")}));
    // The return value has to agree with the callback: true with one URL seen, false with none.
    QCOMPARE(panel.markdown()->activate(href), opened);
    QCOMPARE(seen, opened ? QList<QUrl>{QUrl(href)} : QList<QUrl>{});
    // The view hands a click to the panel instead of following it.
    QVERIFY(!panel.markdown()->openLinks());
    QVERIFY(!panel.markdown()->openExternalLinks());
}

// -- probe ---------------------------------------------------------------------

void TestLaunchTab::probeLaunchTab()
{
    // `setStored` returns after the store has finished its work, so the probe starts with this
    // address in the record.
    setStored(QStringLiteral("launched"), m_server->baseUrl() + QStringLiteral("/ok"));
    // The actions are given in the order a user would take them: copy the launch text, type a
    // padded address, press Return, then press the open button.
    const QJsonObject out = QJsonDocument::fromJson(runProbeServing(
        {"ui", "dump", "cockpit", "--open", "launched", "--tab", "Launch", "--click", "copyLaunch", "--type",
         "landingField", "  " + m_server->baseUrl() + "/missing ", "--enter", "landingField", "--click", "landingOpen"})).object();
    const QJsonArray page = out.value("window").toObject().value("page").toArray();
    QCOMPARE(page.size(), 2);
    const QJsonObject landing = page.at(0).toObject();
    QCOMPARE(landing.value("kind").toString(), QStringLiteral("landing"));
    QCOMPARE(landing.value("placeholder").toString(), QStringLiteral("https://… (optional)"));
    // The check after Return ran on the trimmed address and was waited for.
    QCOMPARE(landing.value("status").toString(), QStringLiteral("⚠️ nicht erreichbar (404)"));
    QCOMPARE(landing.value("statusColor").toString(), Style::color(Style::SystemColor::Red).name());
    const QJsonObject marketing = page.at(1).toObject();
    QCOMPARE(marketing.value("kind").toString(), QStringLiteral("marketing"));
    QCOMPARE(marketing.value("plan").toArray().at(11).toArray(), (QJsonArray{"12.", "a"}));
    QCOMPARE(marketing.value("channels").toArray().size(), 3);
    const QJsonObject store = out.value("store").toObject();
    QCOMPARE(store.value("clipboard").toArray(), QJsonArray{"Tolvar **merkt** sich, was liegen blieb."});
    // The open button opened the address stored when it was pressed.
    QCOMPARE(store.value("opened").toArray().size(), 1);
    // Both endings are accepted because the saved address may or may not have reached the card by
    // the time the button is pressed.
    QVERIFY(store.value("opened").toArray().at(0).toString().endsWith(QStringLiteral("/missing"))
            || store.value("opened").toArray().at(0).toString().endsWith(QStringLiteral("/ok")));
    // The check made when the tab appears goes to "/ok", so this one request belongs to the Return
    // press alone.
    QCOMPARE(m_server->requestsTo("HEAD", "/missing").size(), 1);
}

void TestLaunchTab::probeFunnelAndHeatmap()
{
    const QJsonObject funnel = QJsonDocument::fromJson(runProbeServing({"ui", "dump", "funnel", "--width", "900"})).object();
    const QJsonArray stages = funnel.value("stages").toArray();
    QCOMPARE(stages.size(), 3);
    QCOMPARE(stages.at(0).toObject().value("label").toString(), QStringLiteral("Entdeckt"));
    // These are the two repositories made in `initTestCase`; adding another there changes this
    // number.
    QCOMPARE(stages.at(0).toObject().value("count").toInt(), 2);

    // The two figures rank the tags differently on purpose. By count the order is sync, auth, ci,
    // and by projects it is sync, ci, auth, so tile order and colour can be told apart.
    const QString stats = QStringLiteral(R"([{"tag":"sync","count":6,"projectCount":3},{"tag":"auth","count":3,"projectCount":1},
        {"tag":"ci","count":1,"projectCount":2}])");
    const QJsonObject map = QJsonDocument::fromJson(runProbeServing(
        {"ui", "dump", "heatmap", "--size", "600x430", "--stats", stats, "--click", "tile#2"})).object();
    const QJsonArray tiles = map.value("tiles").toArray();
    QCOMPARE(tiles.size(), 3);
    QCOMPARE(tiles.at(0).toObject().value("tag").toString(), QStringLiteral("sync"));
    // Most projects: the hot end; fewest: the cool end.
    QCOMPARE(tiles.at(0).toObject().value("color").toArray(), (QJsonArray{0.95, 0.46, 0.15}));
    QCOMPARE(tiles.at(1).toObject().value("color").toArray(), (QJsonArray{0.27, 0.31, 0.42}));
    // Tile numbers on the command line start at 1, so "tile#2" is the entry at index 1, "auth".
    QCOMPARE(map.value("selected").toArray(), QJsonArray{"auth"});
    const QByteArray shot = runProbeServing({"ui", "shot", "heatmap", artifacts() + "/heatmap.png", "--stats", stats});
    Q_UNUSED(shot);
    // The command's output is not looked at; the picture on disk is the result.
    QVERIFY(QFile::exists(artifacts() + QStringLiteral("/heatmap.png")));
}

// The README as the probe reads it from the technical tab's document, and
// a click on its links through the panel.
void TestLaunchTab::probeReadme()
{
    const QString file = cached(QStringLiteral("launched")).path + QStringLiteral("/README.md");
    QFile readme(file);
    QVERIFY(readme.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Written with CRLF line ends and an indented line in the code block, to show that the
    // carriage returns go and the indentation stays.
    readme.write("# Launched\r\n\r\nEin **Tool** mit `code` und [Doku](https://doku.example/a).\r\n"
                 "## Installation\r\n- Bauen mit *make*\r\n- Siehe [lokal](file:///etc/passwd)\r\n"
                 "```sh\r\ncmake -B build\r\n  make\r\n```\r\n### Lizenz\r\n<b>MIT</b>\r\n");
    readme.close();
    // Links are counted from 1 in document order. The file link is clicked first, so the run also
    // shows that a link which isn't opened doesn't stop the next click.
    const QJsonObject out = QJsonDocument::fromJson(runProbeServing(
        {"ui", "dump", "cockpit", "--open", "launched", "--tab", "Technik", "--click", "readmeLink#2", "--click",
         "readmeLink#1"})).object();
    runProbeServing({"ui", "shot", "cockpit", artifacts() + "/cockpit-technik-readme.png", "--open", "launched",
                     "--tab", "Technik", "--full"});
    // Removed after the second probe run and before the comparisons, because a failing comparison
    // returns at once and would leave the file for later tests.
    QFile::remove(file);
    QJsonObject panel;
    // The tab holds other elements too, so the panel is picked by its kind. If none matches,
    // `panel` stays empty and the comparison of the links fails.
    for (const QJsonValue &element : out.value("window").toObject().value("page").toArray()) {
        if (element.toObject().value("kind").toString() == QLatin1String("readme"))
            panel = element.toObject();
    }
    QCOMPARE(panel.value("links").toArray(), (QJsonArray{"https://doku.example/a", "file:///etc/passwd"}));
    const QJsonArray blocks = panel.value("blocks").toArray();
    QStringList types;
    for (const QJsonValue &block : blocks)
        types << block.toObject().value("type").toString();
    // Blank lines make no block of their own, and the fence lines with everything between them
    // make a single "code" block.
    QCOMPARE(types, (QStringList{"h1", "paragraph", "h2", "bullet", "bullet", "code", "h3", "paragraph"}));
    // Each run pairs a piece of text with its list of styles, which is empty for plain text. The
    // spaces around a styled word belong to the plain runs beside it.
    QCOMPARE(blocks.at(1).toObject().value("runs").toArray(),
             (QJsonArray{QJsonArray{"Ein ", QJsonArray{}}, QJsonArray{"Tool", QJsonArray{"bold"}},
                         QJsonArray{" mit ", QJsonArray{}}, QJsonArray{"code", QJsonArray{"code"}},
                         QJsonArray{" und ", QJsonArray{}}, QJsonArray{"Doku", QJsonArray{"link"}},
                         QJsonArray{".", QJsonArray{}}}));
    // The block's text has lost its markers: "*make*" in the source reads "make" here.
    QCOMPARE(blocks.at(3).toObject().value("text").toString(), QStringLiteral("Bauen mit make"));
    QCOMPARE(blocks.at(5).toObject().value("text").toString(), QStringLiteral("cmake -B build\n  make"));
    // HTML in the README is kept as text, so the tags appear literally and make nothing bold.
    QCOMPARE(blocks.at(7).toObject().value("text").toString(), QStringLiteral("<b>MIT</b>"));
    // Only the web link was opened.
    QCOMPARE(out.value("store").toObject().value("opened").toArray(), QJsonArray{"https://doku.example/a"});
}

QTEST_MAIN(TestLaunchTab)
#include "TestLaunchTab.moc"
