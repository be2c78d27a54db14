/*
 * Opens five of the app's windows one after another on a shared store, closes each with the
 * keyboard and opens it again, comparing the texts drawn before and after. The data rows carry a
 * function that shows the window and returns it, so one test body serves them all. That body takes
 * a snapshot of the texts, keeps guarded pointers to the widgets and watches them become null
 * after the close. The store is filled once and must be idle before a snapshot is taken, because
 * results that arrive later would change the texts.
 */
#include <QTest>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <functional>

#include "Models/Find.h"
#include "Models/TolvarConfig.h"
#include "Models/WatchFolder.h"
#include "Services/Finds/FindStore.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"
#include "Views/Cockpit/ReEntryWindow.h"
#include "Views/Finds/FindsDashboardWindow.h"
#include "Views/Knowledge/PortfolioDashboardWindow.h"
#include "Views/ProjectList/ProjectListWindow.h"
#include "Views/Resonance/ResonanzWindowManager.h"

using namespace tolvar;
using namespace tolvar::testing;

// The app's single windows on one store: closed with Ctrl+W, as the user
// does, a window lets go of its content at once (it does not wait, hidden,
// for its next opening), and opened again it shows what it showed before:
// the same texts, a fresh search.
class TestWindowReopen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void closedWindowIsReleasedAndReopensTheSame_data();
    void closedWindowIsReleasedAndReopensTheSame();

private:
    // Members are destroyed in reverse order, so the store goes before the home that holds its
    // finds database.
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<TolvarStore> m_store;
};

namespace {

using Opener = std::function<QWidget *(TolvarStore &)>;

// What the window draws in words: every text of a label, button or field
// shown in it, in the order of its widgets.
QStringList drawnTexts(QWidget *window)
{
    QStringList texts;
    for (QWidget *child : window->findChildren<QWidget *>()) {
        // isVisibleTo() asks whether the child would show whenever the window does, so widgets on
        // hidden pages or in collapsed parts are left out.
        if (!child->isVisibleTo(window))
            continue;
        if (auto *label = qobject_cast<QLabel *>(child))
            texts << label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(child))
            texts << button->text();
        else if (auto *field = qobject_cast<QLineEdit *>(child))
            texts << QStringLiteral("[%1|%2]").arg(field->text(), field->placeholderText());
    }
    return texts;
}

// The path goes into the JSON unescaped, so it must contain no quote or backslash. The score is
// the one value that differs between the projects apart from the path: 60, 61 and 62.
QByteArray record(const QString &path, int score)
{
    return R"({"tolvar_version":1,"project_path":")" + path.toUtf8()
        + R"(","git":{"is_repo":true,"has_uncommitted_changes":false},"scoring":{"overall_gem_score":)"
        + QByteArray::number(score)
        + R"(},"report":{"vision":"Ein Kalender für Vereine mit Terminen Mitgliedern und Erinnerungen",)"
          R"("capabilities":[{"name":"Strukturiertes Logging","detail":"JSON-Zeilen","tags":["infra"]}]}})";
}

} // namespace

void TestWindowReopen::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    const QString root = m_home->path(QStringLiteral("projekte"));
    for (int i = 0; i < 3; ++i) {
        const QString path = root + QStringLiteral("/verein-%1").arg(i);
        QDir().mkpath(path + QStringLiteral("/.git"));
        writeRecord(path, record(path, 60 + i));
    }
    // The store below is never told the root folder, so the configuration naming it has to be
    // saved before the store is built.
    TolvarConfig config;
    config.aiProvider = QStringLiteral("none");
    config.watchedFolders.append(WatchFolder::create(root));
    config.save();
    StoreEnvironment env = StoreEnvironment::headless();
    env.findsDatabase = m_home->path(QStringLiteral("finds.db"));
    m_store = std::make_unique<TolvarStore>(env);
    for (int i = 0; i < 4; ++i) {
        Find find;
        find.id = QUuid::createUuid();
        // The finds lie ten minutes apart, from now back to 30 minutes ago, so no two share a
        // capture time and an order by time is definite.
        find.capturedAt = QDateTime::currentDateTimeUtc().addSecs(-600 * i);
        find.source = QStringLiteral("clipboard");
        find.rawValue = QStringLiteral("https://example.org/fund/%1").arg(i);
        find.kind = Find::Kind::Url;
        find.status = Find::Status::New;
        find.title = QStringLiteral("Fundstück %1").arg(i);
        QCoro::waitFor(m_store->findStore().insert(find));
    }
    // The finds were inserted through findStore(), beneath the store itself, so the store is asked
    // to load them afterwards.
    QCoro::waitFor(m_store->loadFinds());
    QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle(), 20000);
    // Also guards the cockpit row, which takes the first cached folder and would have none to take
    // from an empty list.
    QCOMPARE(m_store->cachedFolders().size(), 3);
}

// Qt Test runs this after each data row, failed ones included, so a window left open by a failed
// check does not reach the next row.
void TestWindowReopen::cleanup()
{
    FindsDashboardWindow::close();
    PortfolioDashboardWindow::close();
    ProjectListWindow::close();
    ReEntryWindow::close();
    ResonanzWindowManager::close();
}

void TestWindowReopen::closedWindowIsReleasedAndReopensTheSame_data()
{
    QTest::addColumn<Opener>("open");
    // The text typed into the window's focused field before it is closed;
    // a fresh window starts without it.
    QTest::addColumn<QString>("typed");
    // clang-format off
    QTest::newRow("finds") << Opener([](TolvarStore &s) {
        FindsDashboardWindow::show(s);
        return FindsDashboardWindow::window();
    }) << QStringLiteral("fund 2");
    QTest::newRow("knowledge") << Opener([](TolvarStore &s) {
        PortfolioDashboardWindow::show(s);
        return PortfolioDashboardWindow::window();
    }) << QStringLiteral("Logging");
    QTest::newRow("project list") << Opener([](TolvarStore &s) {
        ProjectListWindow::show(s);
        return ProjectListWindow::window();
    }) << QStringLiteral("verein-1");
    QTest::newRow("cockpit") << Opener([](TolvarStore &s) {
        ReEntryWindow::show(s, s.cachedFolders().first().id);
        // This window and the next have no text to type; the empty string skips that step in the
        // test.
        return ReEntryWindow::window();
    }) << QString();
    QTest::newRow("resonance") << Opener([](TolvarStore &s) {
        ResonanzWindowManager::show(s, std::nullopt);
        return ResonanzWindowManager::window();
    }) << QString();
    // clang-format on
}

void TestWindowReopen::closedWindowIsReleasedAndReopensTheSame()
{
    QFETCH(Opener, open);
    QFETCH(QString, typed);
    // A QPointer becomes null when its widget is destroyed, which makes the release observable; a
    // plain pointer would dangle.
    QPointer<QWidget> first = open(*m_store);
    QVERIFY(first);
    QVERIFY(QTest::qWaitForWindowExposed(first));
    // The snapshot has to wait for background work, resonances included. Texts that appeared after
    // it would make the reopened window look different.
    QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle() && !m_store->computingResonances(), 20000);
    QApplication::processEvents();
    const QStringList before = drawnTexts(first);
    QVERIFY(!before.isEmpty());
    // The children are listed while the window still exists. Checking them one by one later also
    // catches a widget that was moved to another parent and outlived the window.
    QList<QPointer<QWidget>> content;
    for (QWidget *child : first->findChildren<QWidget *>())
        content.append(child);

    first->activateWindow();
    // focusWidget() below needs an active window; in an inactive one it could be null, and the
    // typed text would have no target.
    QVERIFY(QTest::qWaitForWindowActive(first));
    if (!typed.isEmpty()) {
        QWidget *field = QApplication::focusWidget();
        QVERIFY(qobject_cast<QLineEdit *>(field));
        QTest::keyClicks(field, typed);
        // Shows that the typing really changed the drawn texts. Otherwise the final comparison
        // could not tell a fresh search from a kept one.
        QTRY_VERIFY(drawnTexts(first) != before);
    }
    // Hiding is checked right after the key press, while the destruction gets time in the event
    // loop, since Qt may defer the deletion of a widget.
    QTest::keyClick(first, Qt::Key_W, Qt::ControlModifier);
    QVERIFY(!first->isVisible());
    // Released with everything in it, not kept hidden until the next show.
    QTRY_VERIFY(first.isNull());
    for (const QPointer<QWidget> &child : content)
        QVERIFY(child.isNull());

    QPointer<QWidget> second = open(*m_store);
    QVERIFY(second);
    QVERIFY(QTest::qWaitForWindowExposed(second));
    QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle() && !m_store->computingResonances(), 20000);
    // Compared with the snapshot from before the typing, so a search text that survived the close
    // would fail here.
    QTRY_COMPARE(drawnTexts(second), before);
}

QTEST_MAIN(TestWindowReopen)
#include "TestWindowReopen.moc"
