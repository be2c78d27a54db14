/*
 * Drives the scan progress view and its window through a live store and checks what a user would
 * see: texts, colours, visible parts, log lines, focus and window lifetime. A test sets values on
 * the store, lets the event loop turn so the view's deferred refresh runs, then finds child
 * widgets by object name and compares them. The store and the temporary home are made once and
 * shared, so the state is put back before each test. Some tests build a bare view, while others go
 * through the window's static functions or the desktop hooks, which open the window later. Log
 * tests write to the logger's own file, which the view reads back.
 */
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QElapsedTimer>
#include <QScreen>

#include "Services/Core/TolvarLogger.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "TempHome.h"
#include "Views/Kit/KeyboardHabits.h"
#include "Views/Kit/RoundedFill.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Shell/DesktopScanProgress.h"
#include "Views/Shell/ScanProgressWindow.h"

using namespace tolvar;
using AgentProgress = TolvarStore::AgentProgress;

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data fills
// the table for the test of the same name, which then runs once per row. Helpers must stay out of
// the slots section, or they would be run as tests.
class TestScanProgressWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // initTestCase runs once before the first test, while init and cleanup run around each test
    // and each data row.
    void initTestCase();
    void init();
    void cleanup();
    void windowShape();
    void titlePerMode_data();
    void titlePerMode();
    void countsAndPercentage_data();
    void countsAndPercentage();
    void burstOfFinishedProjectsRedrawsOncePerFrame();
    void currentProjectOnlyWhileScanning_data();
    void currentProjectOnlyWhileScanning();
    void agentsBlock();
    void readsLogTail_data();
    void readsLogTail();
    void logBlockShowsLastEightColoured();
    void logFollowsFileOnlyWhileScanning();
    void newestLogLineIsInView();
    void buttonsWhileScanningAndAfter();
    void cancelStopsScan();
    void backgroundAndCloseDismiss();
    void returnPressesTheFocusedButton_data();
    void returnPressesTheFocusedButton();
    void escapeCloses_data();
    void escapeCloses();
    void showTwiceKeepsOneWindow();
    void titleBarCloseGivesFreshCentredWindow();
    void desktopHooksDriveWindow();
    void desktopHooksOpenAfterLoopTurns();
    void desktopHooksOpeningCancelled_data();
    void desktopHooksOpeningCancelled();
    void savesPictures();

private:
    // A view of the store, shown, with its deferred refresh done.
    std::unique_ptr<ScanProgressView> shownView();
    // Finds a descendant by object name and type; the root itself is not looked at. A missing part
    // ends the whole run through qFatal, so callers can use the result without a null check. A
    // widget with the right name but another type counts as missing too.
    template<typename T = QWidget>
    static T *part(QWidget *root, const char *name)
    {
        T *found = root->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no part %s", name);
        return found;
    }
    // Reads the colour from the widget's palette, so it sees colours set through the palette and
    // not what ends up painted.
    static QColor textColor(QWidget *w) { return w->palette().color(QPalette::WindowText); }
    void writeLog(const QByteArray &content);
    void appendLog(const QByteArray &line);

    // Declared before the store, so it is destroyed after it: members go in reverse order, and the
    // store never outlives its home.
    std::unique_ptr<testing::TempHome> m_home;
    std::unique_ptr<TolvarStore> m_store;
};

// The home comes first so that it is in place when the store is built. Store and keyboard habits
// then last for the whole run.
void TestScanProgressWindow::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
    // Headless stores run no start-up task, so nothing else writes the
    // status line.
    m_store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    // Return presses the focused button, as in the app.
    KeyboardHabits::install();
}

// Puts the shared store back to an idle Git scan with no counts, project, agents or job, and
// empties the log. The window is closed first, so an old one does not react to the reset. A store
// property that a new test changes needs a line here, or its value leaks into the next test.
void TestScanProgressWindow::init()
{
    ScanProgressWindow::close();
    TolvarStore &s = *m_store;
    s.setIsScanning(false);
    s.setScanMode(TolvarStore::ScanMode::Git);
    s.setStatusMessage(QStringLiteral("Bereit"));
    s.setScanTotal(0);
    s.setScanCompleted(0);
    s.setCurrentScanProject(std::nullopt);
    s.setAgentStatus(std::nullopt);
    s.setScanTask(nullptr);
    writeLog(QByteArray());
}

void TestScanProgressWindow::cleanup()
{
    ScanProgressWindow::close();
    // Delivers pending deleteLater requests now. The null receiver means all objects, so a window
    // dismissed by the test is gone before the next one starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The caller owns the view, and it must go before the store it refers to. Its callback does
// nothing, as there is no window around it to dismiss.
std::unique_ptr<ScanProgressView> TestScanProgressWindow::shownView()
{
    auto view = std::make_unique<ScanProgressView>(*m_store, []() {});
    view->show();
    QCoreApplication::processEvents();
    return view;
}

// Replaces the whole log. Flushing comes first so that lines the logger still holds land before
// the truncation and not after the new content. The folder is made here because opening a file for
// writing does not create it. A failed QVERIFY marks the test as failed but leaves only this
// helper; the calling test goes on.
void TestScanProgressWindow::writeLog(const QByteArray &content)
{
    TolvarLogger::flush();
    QDir().mkpath(QFileInfo(TolvarLogger::filePath()).absolutePath());
    QFile f(TolvarLogger::filePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Adds the line feed itself, so pass the line without one. The folder must exist already, which
// the writeLog call in init sees to. The file is closed on return, so a reader finds the complete
// line.
void TestScanProgressWindow::appendLog(const QByteArray &line)
{
    TolvarLogger::flush();
    QFile f(TolvarLogger::filePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.write(line + '\n');
}

void TestScanProgressWindow::windowShape()
{
    ScanProgressWindow::show(*m_store);
    QWidget *w = ScanProgressWindow::window();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Strobian Scan"));
    QCOMPARE(w->size(), QSize(480, 340));
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QCOMPARE(part(w, "scanProgressView")->width(), 460);
}

void TestScanProgressWindow::titlePerMode_data()
{
    QTest::addColumn<bool>("ai");
    QTest::addColumn<QString>("title");
    QTest::newRow("git") << false << QStringLiteral("🔍 Git-Scan");
    QTest::newRow("ai") << true << QStringLiteral("🤖 KI-Scan");
}

// The view is on screen before the mode and status change, so this checks that a change reaches an
// existing view, not just that a new one starts out right. The expected colour is worked out from
// the view's own palette, so the test holds for light and dark themes.
void TestScanProgressWindow::titlePerMode()
{
    QFETCH(bool, ai);
    QFETCH(QString, title);
    auto view = shownView();
    m_store->setScanMode(ai ? TolvarStore::ScanMode::Ai : TolvarStore::ScanMode::Git);
    m_store->setStatusMessage(QStringLiteral("Scanne 3/9…"));
    QCoreApplication::processEvents();
    QCOMPARE(part<QLabel>(view.get(), "title")->text(), title);
    QLabel *status = part<QLabel>(view.get(), "status");
    QCOMPARE(status->text(), QStringLiteral("Scanne 3/9…"));
    QCOMPARE(textColor(status), Style::legibleText(Style::foreground(Style::Emphasis::Secondary, view->palette()), view->palette()));
}

// Percentages are cut off, not rounded, and the bar counts in thousandths: 2 of 3 is 66.6…, giving
// 66% and 666.
void TestScanProgressWindow::countsAndPercentage_data()
{
    QTest::addColumn<int>("completed");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<int>("bar"); // of 1000
    QTest::addColumn<bool>("green");
    // clang-format off
    QTest::newRow("nothing to do")   << 0  << 0   << "0 / 0 Projekte"    << "0%"   << 0    << false;
    QTest::newRow("seven of ten")    << 7  << 10  << "7 / 10 Projekte"   << "70%"  << 700  << false;
    QTest::newRow("nine of ten")     << 9  << 10  << "9 / 10 Projekte"   << "90%"  << 900  << false;
    // With the row above, this brackets the change of colour: 90% is still blue and 95% is already
    // green.
    QTest::newRow("19 of 20")        << 19 << 20  << "19 / 20 Projekte"  << "95%"  << 950  << true;
    QTest::newRow("all ten")         << 10 << 10  << "10 / 10 Projekte"  << "100%" << 1000 << true;
    // Guards against floating-point loss: 0.29 * 100 comes out just below 29 in doubles, and
    // cutting that off would show 28%.
    QTest::newRow("29 of 100")       << 29 << 100 << "29 / 100 Projekte" << "29%"  << 290  << false;
    QTest::newRow("two of three")    << 2  << 3   << "2 / 3 Projekte"    << "66%"  << 666  << false;
    // A total of zero must not be divided by, so the percentage stays at 0 even though projects
    // were counted.
    QTest::newRow("counted, no total") << 4 << 0  << "4 / 0 Projekte"    << "0%"   << 0    << false;
    // clang-format on
}

// Total and completed are both set before the loop turns, so the view refreshes from the final
// pair and not from a half-set one.
void TestScanProgressWindow::countsAndPercentage()
{
    QFETCH(int, completed);
    QFETCH(int, total);
    QFETCH(QString, count);
    QFETCH(QString, percent);
    QFETCH(int, bar);
    QFETCH(bool, green);
    auto view = shownView();
    m_store->setIsScanning(true);
    m_store->setScanTotal(total);
    m_store->setScanCompleted(completed);
    QCoreApplication::processEvents();
    QCOMPARE(part<QLabel>(view.get(), "count")->text(), count);
    QCOMPARE(part<QLabel>(view.get(), "percent")->text(), percent);
    auto *progress = part<QProgressBar>(view.get(), "progress");
    QCOMPARE(progress->value(), bar);
    const auto tint = green ? Style::SystemColor::Green : Style::SystemColor::Blue;
    // The bar takes its tint from the palette's highlight colour, so the threshold shows up there.
    QCOMPARE(progress->palette().color(QPalette::Highlight), Style::color(tint, view->palette()));
}

// Checks that the number of repaints depends on the time passed and not on the number of store
// changes, and that the last change is still drawn although refreshes are merged.
void TestScanProgressWindow::burstOfFinishedProjectsRedrawsOncePerFrame()
{
    auto view = shownView();
    m_store->setIsScanning(true);
    m_store->setScanTotal(1000);
    QCoreApplication::processEvents();
    auto *count = part<QLabel>(view.get(), "count");
    // Paints of the count: what the user sees of each change.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            // Returning false lets the event through, so the label still paints itself while being
            // counted.
            return false;
        }
    } counter;
    count->installEventFilter(&counter);

    // Finished projects every turn for a while, as a scan's hand-backs come:
    // a turn each, far more turns than frames.
    QElapsedTimer spent;
    spent.start();
    int completed = 0;
    int turns = 0;
    // Both limits must be met: 200 ms so that several frames pass, and 100 turns so that a slow
    // machine still makes far more changes than frames.
    while (spent.elapsed() < 200 || turns < 100) {
        m_store->setScanCompleted(++completed);
        m_store->setStatusMessage(QStringLiteral("🔍 Git: %1/1000 lokal").arg(completed));
        QCoreApplication::processEvents();
        ++turns;
    }
    // The last change is drawn, whole.
    const QString last = QStringLiteral("%1 / 1000 Projekte").arg(completed);
    // The last refresh may still be waiting for its frame when the loop ends, so both texts are
    // polled for instead of compared at once.
    QTRY_COMPARE(count->text(), last);
    QTRY_COMPARE(part<QLabel>(view.get(), "status")->text(), QStringLiteral("🔍 Git: %1/1000 lokal").arg(completed));
    count->removeEventFilter(&counter);
    // Counts 16 ms frames, rounded up. A burst of 200 ms gives 200 / 16 + 1 = 13 frames, so up to
    // 15 paints pass, against at least 100 changes. The filter is removed before the time is read,
    // so no paint is counted that falls outside the measured time.
    const qint64 frames = spent.elapsed() / 16 + 1;
    QVERIFY(count->isVisible());
    // The text grows from one digit to several during the burst, so the label must have been laid
    // out again or the end would be cut off.
    QVERIFY(count->width() >= count->fontMetrics().horizontalAdvance(last));
    QVERIFY2(counter.paints <= frames + 2,
             qPrintable(QStringLiteral("%1 paints in %2 frames, %3 turns").arg(counter.paints).arg(frames).arg(turns)));
    // Without a lower bound, a label that was never painted would pass the check above.
    QVERIFY(counter.paints >= 1);
}

void TestScanProgressWindow::currentProjectOnlyWhileScanning_data()
{
    QTest::addColumn<bool>("scanning");
    QTest::addColumn<QString>("project"); // empty: none
    QTest::addColumn<bool>("shown");
    QTest::newRow("scanning a project") << true << QStringLiteral("Halde") << true;
    QTest::newRow("scanning, none in hand") << true << QString() << false;
    // The project name alone does not show the row; the scan must be running as well.
    QTest::newRow("ended with a name left") << false << QStringLiteral("Halde") << false;
}

void TestScanProgressWindow::currentProjectOnlyWhileScanning()
{
    QFETCH(bool, scanning);
    QFETCH(QString, project);
    QFETCH(bool, shown);
    auto view = shownView();
    m_store->setIsScanning(scanning);
    // The data column holds a plain string, so an empty one stands for "no project" and becomes an
    // empty optional here.
    m_store->setCurrentScanProject(project.isEmpty() ? std::nullopt : std::optional<QString>(project));
    QCoreApplication::processEvents();
    QWidget *row = part(view.get(), "currentProject");
    QCOMPARE(row->isVisible(), shown);
    if (shown) {
        QCOMPARE(part<QLabel>(row, "currentProjectName")->text(), project);
        auto *icon = row->findChild<SymbolLabel *>();
        QCOMPARE(icon->symbol(), QStringLiteral("arrow.triangle.2.circlepath"));
        QCOMPARE(icon->color(), Style::color(Style::SystemColor::Blue, view->palette()));
        // The cast is unchecked: the row has to be a RoundedFill, or this reads through a wrong
        // type.
        QCOMPARE(static_cast<RoundedFill *>(row)->fill(),
                 Style::withOpacity(Style::foreground(Style::Emphasis::Quaternary, view->palette()), 0.5));
    }
}

// The block needs two things at once: AI mode and an agent list that is set. A list that is set
// but empty counts as set, unlike an empty optional. Each step below changes one of these and lets
// the loop turn before looking.
void TestScanProgressWindow::agentsBlock()
{
    auto view = shownView();
    QWidget *block = part(view.get(), "agents");
    m_store->setIsScanning(true);

    // Git scan: no agents block even with agent rows.
    m_store->setAgentStatus(QList<AgentProgress>{{QStringLiteral("vision"), true, false}});
    QCoreApplication::processEvents();
    QVERIFY(!block->isVisible());

    // AI scan without agent state: none either.
    m_store->setScanMode(TolvarStore::ScanMode::Ai);
    m_store->setAgentStatus(std::nullopt);
    QCoreApplication::processEvents();
    QVERIFY(!block->isVisible());

    // An empty list still shows the label.
    m_store->setAgentStatus(QList<AgentProgress>{});
    QCoreApplication::processEvents();
    QVERIFY(block->isVisible());
    QCOMPARE(part<QLabel>(block, "agentsLabel")->text(), QStringLiteral("Agents"));
    QCOMPARE(block->findChildren<QWidget *>(QStringLiteral("agentDot")).size(), 0);

    // The first flag marks an agent at work, with a blue dot and a spinner; the second marks a
    // finished one, with a green dot. With neither flag the dot is faint.
    m_store->setAgentStatus(QList<AgentProgress>{{QStringLiteral("vision"), false, true},
                                                 {QStringLiteral("roadmap"), true, false},
                                                 {QStringLiteral("threads"), false, false}});
    QCoreApplication::processEvents();
    const QPalette &pal = view->palette();
    struct Expect {
        const char *name;
        QColor dot;
        bool spinning;
    };
    const Expect rows[] = {
        {"vision", Style::color(Style::SystemColor::Green, pal), false},
        {"roadmap", Style::color(Style::SystemColor::Blue, pal), true},
        {"threads", Style::withOpacity(Style::foreground(Style::Emphasis::Secondary, pal), 0.3), false},
    };
    QWidget *previous = nullptr;
    for (const Expect &e : rows) {
        // Rows are named "agent:" plus the agent's name, so each can be found without relying on
        // its position.
        QWidget *row = part(block, (QByteArray("agent:") + e.name).constData());
        QCOMPARE(part<QLabel>(row, "agentName")->text(), QString::fromLatin1(e.name));
        QCOMPARE(part<RoundedFill>(row, "agentDot")->fill(), e.dot);
        QCOMPARE(part(row, "agentSpinner")->isVisible(), e.spinning);
        if (previous)
            QVERIFY(row->y() > previous->y()); // list order
        previous = row;
    }

    // A state change updates the rows in place.
    QWidget *roadmap = part(block, "agent:roadmap");
    m_store->setAgentStatus(QList<AgentProgress>{{QStringLiteral("vision"), false, true},
                                                 {QStringLiteral("roadmap"), false, true},
                                                 {QStringLiteral("threads"), true, false}});
    QCoreApplication::processEvents();
    // Same pointer, so the row was kept and only its dot and spinner changed. This holds here for
    // a list with the same names in the same order.
    QCOMPARE(part(block, "agent:roadmap"), roadmap);
    QCOMPARE(part<RoundedFill>(roadmap, "agentDot")->fill(), Style::color(Style::SystemColor::Green, pal));
    QVERIFY(!part(roadmap, "agentSpinner")->isVisible());
}

// The reader splits the file at line feeds, keeps the last 50 pieces and only then drops the empty
// ones, so fewer than 50 lines can come back even from a long file.
void TestScanProgressWindow::readsLogTail_data()
{
    QTest::addColumn<QByteArray>("content"); // "<missing>": no file
    QTest::addColumn<QStringList>("lines");

    QByteArray twoHundred;
    QStringList last50;
    for (int i = 1; i <= 200; ++i) {
        twoHundred += "line " + QByteArray::number(i) + '\n';
        // The last 50 pieces: lines 152 to 200 and the empty piece after
        // the final line feed.
        if (i > 151)
            last50 << QStringLiteral("line %1").arg(i);
    }
    QByteArray blanks;
    // Odd pieces hold text and even ones are empty. The order of the steps shows in the result:
    // dropping the empty pieces first would leave all 30 text lines, while keeping 50 pieces first
    // leaves 24.
    for (int i = 1; i <= 60; ++i)
        blanks += (i % 2 ? "a" + QByteArray::number(i) : QByteArray()) + '\n';
    QStringList blankTail;
    // The last 50 pieces are pieces 12..61 (61 is the empty piece after the
    // final line feed); the odd-numbered ones hold text.
    for (int i = 13; i <= 59; i += 2)
        blankTail << QStringLiteral("a%1").arg(i);
    QByteArray huge;
    const QByteArray filler(1000, 'x');
    // Makes a file of about 400 KB. The 48 filler lines and the final line expected back take 48 *
    // 1001 + 9 = 48057 bytes, so a reader that loads just the end of the file must load at least
    // that much.
    for (int i = 0; i < 400; ++i)
        huge += filler + '\n';
    QStringList hugeTail;
    for (int i = 0; i < 48; ++i)
        hugeTail << QString::fromLatin1(filler);
    huge += "ende ✅\n";
    hugeTail << QStringLiteral("ende ✅");

    QTest::newRow("200 lines") << twoHundred << last50;
    QTest::newRow("empty pieces count, then drop") << blanks << blankTail;
    // Without a final line feed the last piece is text: the four pieces are a, b, an empty one and
    // c, and the empty one drops out.
    QTest::newRow("no final line feed") << QByteArray("a\nb\n\nc") << QStringList{"a", "b", "c"};
    // An existing but empty file gives no lines at all, not the "(empty)" marker that a missing or
    // undecodable file gives.
    QTest::newRow("empty file") << QByteArray() << QStringList();
    // One bad byte sequence spoils the whole result: the readable first line is not returned
    // either.
    QTest::newRow("not UTF-8") << QByteArray("gut\n\xff\xfe kaputt\n") << QStringList{"(empty)"};
    QTest::newRow("missing file") << QByteArray("<missing>") << QStringList{"(empty)"};
    QTest::newRow("file beyond the tail read") << huge << hugeTail;
}

// The rows share one path, so the file is removed first; otherwise the row for a missing file
// would find the one left by the row before. The reader is static and needs neither a view nor the
// store.
void TestScanProgressWindow::readsLogTail()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lines);
    const QString file = m_home->path(QStringLiteral("tail.log"));
    QFile::remove(file);
    if (content != "<missing>")
        m_home->writeFile(QStringLiteral("tail.log"), content);
    QCOMPARE(ScanProgressView::readLogTail(file), lines);
}

void TestScanProgressWindow::logBlockShowsLastEightColoured()
{
    auto view = shownView();
    QVERIFY(!part(view.get(), "log")->isVisible()); // empty log: no block

    QByteArray content;
    for (int i = 1; i <= 190; ++i)
        content += "[2024-05-01 10:00:00.000] INFO Zeile " + QByteArray::number(i) + "\n\n";
    content += "Fast: Halde ✅ 72\n";
    content += "Fast: Moor ❌ Zeitüberschreitung\n";
    content += "Fast: beides ❌ und ✅\n";
    content += "Fast: fertig\n";
    writeLog(content);
    // No scan is running, so the first view does not follow the file and a new one is needed to
    // see the new content. The new view is built before the assignment destroys the old one.
    view = shownView(); // reads the log when it comes on screen

    QVERIFY(part(view.get(), "log")->isVisible());
    QCOMPARE(part<QLabel>(view.get(), "logLabel")->text(), QStringLiteral("Log"));
    // The last 50 pieces: 45 of the alternating lines and blanks (22 lines),
    // the four text lines and the empty piece after the final line feed.
    QCOMPARE(view->logLines().size(), 26);
    QStringList shown;
    QList<QColor> colours;
    for (QLabel *label : view->findChildren<QLabel *>(QStringLiteral("logLine"))) {
        // Labels that are not in use may exist but be hidden, so visible ones alone count. The
        // texts are taken in child order, which has to match the order on screen.
        if (label->isVisible()) {
            shown << label->text();
            colours << textColor(label);
        }
    }
    QCOMPARE(shown.size(), 8);
    QCOMPARE(shown, view->logLines().mid(view->logLines().size() - 8));
    QCOMPARE(shown.last(), QStringLiteral("Fast: fertig"));
    const QPalette &pal = view->palette();
    // The eight shown lines are "Zeile" 187 to 190 at 0 to 3, then the four "Fast:" lines at 4 to
    // 7: done, failed, both marks, and no mark.
    QCOMPARE(colours.at(4), Style::legibleText(Style::color(Style::SystemColor::Green, pal), pal));
    QCOMPARE(colours.at(5), Style::legibleText(Style::color(Style::SystemColor::Red, pal), pal));
    QCOMPARE(colours.at(6), Style::legibleText(Style::color(Style::SystemColor::Red, pal), pal)); // ❌ beats ✅
    QCOMPARE(colours.at(7), Style::legibleText(Style::foreground(Style::Emphasis::Secondary, pal), pal));
    // The log font is 10/13 of the application font: 10 points when that is 13, and it scales
    // along with other sizes.
    QCOMPARE(view->findChildren<QLabel *>(QStringLiteral("logLine")).first()->font().pointSizeF(),
             10 * QApplication::font().pointSizeF() / 13);
    QCOMPARE(part<QWidget>(view.get(), "logScroll")->height(), 100);
    QCOMPARE(part<RoundedFill>(view.get(), "logBox")->fill(),
             Style::withOpacity(Style::foreground(Style::Emphasis::Quaternary, pal), 0.3));
}

// The box is 100 high and scrolls, so the newest of the eight lines can lie below its lower edge.
// The view must scroll to it both on opening and when a line is added later.
void TestScanProgressWindow::newestLogLineIsInView()
{
    QByteArray content;
    for (int i = 1; i <= 12; ++i)
        content += "Fast: Projekt " + QByteArray::number(i) + " ✅ 60\n";
    writeLog(content);
    m_store->setIsScanning(true);
    auto view = shownView();
    auto *scroll = part<QScrollArea>(view.get(), "logScroll");
    // The last visible label in child order is taken as the newest. Its rectangle is mapped to the
    // viewport, because its own position ignores scrolling, and it must fit in completely, so a
    // half-cut line does not count.
    const auto newestVisible = [&]() {
        QLabel *newest = nullptr;
        for (QLabel *label : view->findChildren<QLabel *>(QStringLiteral("logLine")))
            if (label->isVisible())
                newest = label;
        if (!newest)
            return false;
        const QRect drawn(newest->mapTo(scroll->viewport(), QPoint(0, 0)), newest->size());
        return scroll->viewport()->rect().contains(drawn);
    };
    QTRY_VERIFY(newestVisible());
    appendLog("Fast: Moor ❌ Zeitüberschreitung");
    // The file is read again on a timer, so the new line takes a moment to arrive; scrolling is
    // checked after that, as it would otherwise pass on the old line.
    QTRY_COMPARE_WITH_TIMEOUT(view->logLines().last(), QStringLiteral("Fast: Moor ❌ Zeitüberschreitung"), 2000);
    QTRY_VERIFY(newestVisible());
}

void TestScanProgressWindow::logFollowsFileOnlyWhileScanning()
{
    writeLog("start\n");
    m_store->setIsScanning(true);
    auto view = shownView();
    QCOMPARE(view->logLines(), QStringList{"start"});
    appendLog("Halde ✅");
    // Unlike last(), value() gives an empty string for an index out of range, so polling stays
    // valid even if the list is empty for a moment.
    QTRY_COMPARE_WITH_TIMEOUT(view->logLines().value(view->logLines().size() - 1), QStringLiteral("Halde ✅"), 2000);

    m_store->setIsScanning(false);
    // The view has to notice the end of the scan before the lines are noted down, or a last read
    // could still change them.
    QCoreApplication::processEvents();
    const QStringList kept = view->logLines();
    appendLog("danach");
    QTest::qWait(1200); // more than two ticks
    QCOMPARE(view->logLines(), kept);
}

// One flag decides it all: while scanning, the cancel and background buttons and the spinner show;
// otherwise the close button and the done mark do, even if no scan has run yet.
void TestScanProgressWindow::buttonsWhileScanningAndAfter()
{
    auto view = shownView();
    auto *cancel = part<QPushButton>(view.get(), "cancel");
    auto *background = part<QPushButton>(view.get(), "background");
    auto *close = part<QPushButton>(view.get(), "close");
    QCOMPARE(cancel->text(), QStringLiteral("Abbrechen"));
    QCOMPARE(background->text(), QStringLiteral("Im Hintergrund"));
    QCOMPARE(close->text(), QStringLiteral("Schließen"));
    // Cancelling takes Ctrl with Escape, since Escape alone just closes the window and lets the
    // scan go on.
    QCOMPARE(cancel->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Escape));
    QVERIFY(close->isDefault());

    QVERIFY(close->isVisible());
    QVERIFY(!cancel->isVisible() && !background->isVisible());
    QVERIFY(part(view.get(), "doneMark")->isVisible());
    QVERIFY(!part(view.get(), "spinner")->isVisible());
    QCOMPARE(part<SymbolLabel>(view.get(), "doneMark")->color(), Style::color(Style::SystemColor::Green, view->palette()));

    m_store->setIsScanning(true);
    QCoreApplication::processEvents();
    QVERIFY(cancel->isVisible() && background->isVisible());
    QVERIFY(!close->isVisible());
    QVERIFY(part(view.get(), "spinner")->isVisible());
    QVERIFY(!part(view.get(), "doneMark")->isVisible());
}

// Checks that one key press cancels the job and also puts the store back to idle, while the window
// stays open to show the outcome.
void TestScanProgressWindow::cancelStopsScan()
{
    auto job = Async::Job::make();
    m_store->setScanTask(job);
    m_store->setIsScanning(true);
    m_store->setScanTotal(10);
    m_store->setScanCompleted(3);
    ScanProgressWindow::show(*m_store);
    QWidget *w = ScanProgressWindow::window();
    QCoreApplication::processEvents();

    // Ctrl+Escape, the desktop's form of Command+Escape.
    w->activateWindow();
    // Shortcuts are matched against the active window, so the key press would go nowhere before
    // activation is complete.
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_Escape, Qt::ControlModifier);
    QTRY_VERIFY(job->isCancelled()); // a shortcut clicks the button animated, a moment later
    // There is no further wait here, so the store must already be reset by the time the job is
    // seen as cancelled.
    QVERIFY(!m_store->isScanning());
    QCOMPARE(m_store->statusMessage(), QStringLiteral("Scan abgebrochen"));
    QCOMPARE(m_store->scanTotal(), 0);
    QCOMPARE(m_store->scanCompleted(), 0);
    // The window stays, now finished.
    QVERIFY(ScanProgressWindow::isOpen());
    QVERIFY(part(w, "close")->isVisible());
    QCOMPARE(part<QLabel>(w, "status")->text(), QStringLiteral("Scan abgebrochen"));
}

// Both buttons dismiss the window and neither touches the scan. The static accessors report it
// gone at once, but the widget itself is deleted a little later, since the clicked button lives
// inside it and is still handling the click. The QPointer turns null when that deletion happens.
void TestScanProgressWindow::backgroundAndCloseDismiss()
{
    m_store->setIsScanning(true);
    ScanProgressWindow::show(*m_store);
    QPointer<QWidget> first = ScanProgressWindow::window();
    QTest::mouseClick(part<QPushButton>(first, "background"), Qt::LeftButton);
    QVERIFY(!ScanProgressWindow::isOpen());
    QVERIFY(!ScanProgressWindow::window());
    QVERIFY(m_store->isScanning()); // the scan goes on
    QTRY_VERIFY(first.isNull());

    m_store->setIsScanning(false);
    ScanProgressWindow::show(*m_store);
    QPointer<QWidget> second = ScanProgressWindow::window();
    QCoreApplication::processEvents();
    QTest::mouseClick(part<QPushButton>(second, "close"), Qt::LeftButton);
    QVERIFY(!ScanProgressWindow::window());
    QTRY_VERIFY(second.isNull());
}

void TestScanProgressWindow::returnPressesTheFocusedButton_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::NoModifier);
    // The keypad key has its own key code and carries the keypad modifier, so it is a separate
    // case from Return.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
}

// During a scan Tab reaches "Im Hintergrund", and Return or Enter presses
// it as Space would: the window goes, the scan goes on.
void TestScanProgressWindow::returnPressesTheFocusedButton()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    m_store->setIsScanning(true);
    ScanProgressWindow::show(*m_store);
    QPointer<QWidget> window = ScanProgressWindow::window();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto *background = part<QPushButton>(window, "background");
    // Tabs until the button has the focus, six times at most, so a broken tab order ends in a
    // failed comparison and not in an endless loop. While nothing has the focus, the key goes to
    // the window.
    for (int step = 0; step < 6 && QApplication::focusWidget() != background; ++step)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.data(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), background);
    QTest::keyClick(background, Qt::Key(key), modifiers);
    QVERIFY(!ScanProgressWindow::window());
    QVERIFY(m_store->isScanning());
    QTRY_VERIFY(window.isNull());
}

void TestScanProgressWindow::escapeCloses_data()
{
    QTest::addColumn<bool>("scanning");
    QTest::newRow("while scanning") << true;
    QTest::newRow("after the scan") << false;
}

// Escape closes the window as "Im Hintergrund" and "Schließen" do; a scan
// goes on.
void TestScanProgressWindow::escapeCloses()
{
    QFETCH(bool, scanning);
    m_store->setIsScanning(scanning);
    ScanProgressWindow::show(*m_store);
    QPointer<QWidget> window = ScanProgressWindow::window();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    // The key is sent to the focused widget, so it also has to get past that widget to reach the
    // window's handling.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.data(), Qt::Key_Escape);
    QVERIFY(!ScanProgressWindow::window());
    QCOMPARE(m_store->isScanning(), scanning);
    QTRY_VERIFY(window.isNull());
}

void TestScanProgressWindow::showTwiceKeepsOneWindow()
{
    writeLog("eins\n");
    m_store->setIsScanning(true);
    ScanProgressWindow::show(*m_store);
    QWidget *first = ScanProgressWindow::window();
    auto *view = part<ScanProgressView>(first, "scanProgressView");
    first->move(first->pos() + QPoint(30, 20));
    ScanProgressWindow::show(*m_store);
    QCOMPARE(ScanProgressWindow::window(), first);
    QCOMPARE(part<ScanProgressView>(first, "scanProgressView"), view); // content kept
    QVERIFY(ScanProgressWindow::isOpen());
    const auto tops = QApplication::topLevelWidgets();
    // Counts among all top-level widgets, because a stray second window would not show up through
    // ScanProgressWindow::window().
    QCOMPARE(std::count_if(tops.begin(), tops.end(),
                           [](QWidget *w) { return w->objectName() == QLatin1String("scanProgressWindow") && w->isVisible(); }),
             1);
}

// Closing by the title bar differs from ScanProgressWindow::close(): the window is hidden but
// window() still returns it. The next show() must replace it and not bring it back, so the new
// window starts centred, not at the place the old one was moved to.
void TestScanProgressWindow::titleBarCloseGivesFreshCentredWindow()
{
    ScanProgressWindow::show(*m_store);
    QPointer<QWidget> first = ScanProgressWindow::window();
    first->move(5, 5);
    first->setProperty("marker", true);
    first->close(); // as the title bar's button does
    QVERIFY(!ScanProgressWindow::isOpen());
    QCOMPARE(ScanProgressWindow::window(), first.data()); // hidden, not yet dropped
    QVERIFY(!first.isNull());

    ScanProgressWindow::show(*m_store);
    QWidget *second = ScanProgressWindow::window();
    QVERIFY(second);
    // A property that was never set reads as invalid, which proves this is a new widget and not
    // the old one shown again.
    QVERIFY(!second->property("marker").isValid());
    QVERIFY(second->isVisible());
    QTRY_VERIFY(first.isNull()); // the old one is gone
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // The distance is |dx| + |dy|. Two pixels allow for one pixel of rounding on each axis when a
    // size is even.
    QVERIFY2((second->frameGeometry().center() - centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("window centre %1,%2").arg(second->frameGeometry().center().x()).arg(second->frameGeometry().center().y())));
}

// The hooks count as open as soon as show() returns, and closing twice in a row is allowed.
void TestScanProgressWindow::desktopHooksDriveWindow()
{
    DesktopScanProgress hooks;
    QVERIFY(!hooks.isOpen());
    hooks.show(*m_store);
    QVERIFY(hooks.isOpen());
    QVERIFY(ScanProgressWindow::window());
    hooks.close();
    QVERIFY(!hooks.isOpen());
    QVERIFY(!ScanProgressWindow::window());
    hooks.close(); // nothing open: nothing happens
    QVERIFY(!hooks.isOpen());
}

namespace {

// Notes, when its posted event arrives, whether the scan window was visible.
class VisibilityAtDelivery final : public QObject
{
public:
    bool event(QEvent *event) override
    {
        // Other event types go on to the base class, so the object otherwise behaves as usual;
        // just the posted User event is taken as the signal.
        if (event->type() != QEvent::User)
            return QObject::event(event);
        delivered = true;
        QWidget *w = ScanProgressWindow::window();
        windowVisible = w && w->isVisible();
        return true;
    }
    bool delivered = false;
    // Starts as true so that a probe whose event never arrives fails the check for an invisible
    // window instead of passing it.
    bool windowVisible = true;
};

// Searches the top-level widgets directly, so it also finds a window on screen that
// ScanProgressWindow::window() no longer reports. Returns null if there is none.
QWidget *visibleScanWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("scanProgressWindow") && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

// Follows an opening in its steps: built and counted as open at once, filled while still hidden,
// then shown after the loop has turned. Values set in between must be on the window when it first
// appears.
void TestScanProgressWindow::desktopHooksOpenAfterLoopTurns()
{
    DesktopScanProgress hooks;
    m_store->setIsScanning(true);
    hooks.show(*m_store);
    // Open for the store from the call on, though not on screen yet.
    QVERIFY(hooks.isOpen());
    QPointer<QWidget> built = ScanProgressWindow::window();
    QVERIFY(built);
    QVERIFY(!built->isVisible());
    // What the pass sets right after opening is what the window shows.
    m_store->setScanTotal(10);
    m_store->setScanCompleted(3);
    m_store->setStatusMessage(QStringLiteral("Scanne 3/10…"));
    // The loop turns (and delivers what is queued) before the window shows.
    VisibilityAtDelivery probe;
    // Posted after show(), so at equal priority it comes behind whatever show() may have posted
    // itself. The window must still be hidden at that point. The queue takes ownership of the
    // event, so it has to be on the heap.
    QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
    QTRY_VERIFY(built && built->isVisible());
    QVERIFY(probe.delivered);
    QVERIFY(!probe.windowVisible);
    QCOMPARE(ScanProgressWindow::window(), built.data());
    QVERIFY(QTest::qWaitForWindowExposed(built));
    QLabel *count = part<QLabel>(built, "count");
    QVERIFY(count->isVisible());
    QCOMPARE(count->text(), QStringLiteral("3 / 10 Projekte"));
    // The text was set while the window was hidden, so the layout must have made room for the
    // final text and not for the first one.
    QVERIFY(count->width() >= count->sizeHint().width());
    QCOMPARE(part<QLabel>(built, "status")->text(), QStringLiteral("Scanne 3/10…"));
    QCOMPARE(part<QLabel>(built, "percent")->text(), QStringLiteral("30%"));
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    QVERIFY((built->frameGeometry().center() - centre).manhattanLength() <= 2);

    // Asked again while open: the same window, raised at once.
    hooks.show(*m_store);
    QCOMPARE(ScanProgressWindow::window(), built.data());
    QVERIFY(built->isVisible());
    QVERIFY(hooks.isOpen());

    hooks.close();
    QVERIFY(!hooks.isOpen());
    QTRY_VERIFY(built.isNull());
}

void TestScanProgressWindow::desktopHooksOpeningCancelled_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("closed before it shows") << QStringLiteral("close");
    QTest::newRow("store gone before it shows") << QStringLiteral("store gone");
    QTest::newRow("quit before it shows") << QStringLiteral("quit");
}

// Each row ends an opening between the window being built and being shown, each in a different
// way. In all of them the built widget must be deleted, nothing may appear later, and the same
// hooks object must be able to open again.
void TestScanProgressWindow::desktopHooksOpeningCancelled()
{
    QFETCH(QString, how);
    DesktopScanProgress hooks;
    // A store of its own, so that one row can destroy it while the shared store stays usable for
    // the opening at the end.
    auto store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    store->setIsScanning(true);
    hooks.show(*store);
    QPointer<QWidget> built = ScanProgressWindow::window();
    QVERIFY(built);
    if (how == QStringLiteral("store gone")) {
        store.reset();
    } else if (how == QStringLiteral("quit")) {
        // The application's quit, which runs the loop on while work ends.
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        // The signal is raised by a direct call, so connected slots have run by now and no loop
        // turn is needed. Raising it this way does not end the application, and the test can go
        // on.
        QVERIFY(!hooks.isOpen());
    } else {
        // A pass that ends within the turn it started in.
        store->setIsScanning(false);
        hooks.close();
        QVERIFY(!hooks.isOpen());
        QVERIFY(!ScanProgressWindow::window());
    }
    // Let the deferred step come and go, then some.
    QTRY_VERIFY(built.isNull());
    // A few spare turns give a leftover deferred step the chance to show a window, which the next
    // check would catch.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QVERIFY(!visibleScanWindow());
    QVERIFY(!ScanProgressWindow::window());
    QVERIFY(!hooks.isOpen());

    // The next opening works as ever.
    hooks.show(*m_store);
    QTRY_VERIFY(visibleScanWindow());
    QCOMPARE(visibleScanWindow(), ScanProgressWindow::window());
}

// Saves one picture of a running scan and one of a finished scan for viewing. It fails if a
// picture cannot be saved, but does not compare the images with anything.
void TestScanProgressWindow::savesPictures()
{
    // Placed under the current directory and not in the temporary home.
    const QString folder = QDir::currentPath() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(folder));
    QByteArray log;
    // Every fifth project fails, so 5 and 10 do. The log block shows the last eight lines, 5 to
    // 12, so both colours are in the picture.
    for (int i = 1; i <= 12; ++i)
        log += "[2024-05-01 10:00:" + QByteArray::number(10 + i) + ".000] INFO Fast: Projekt " + QByteArray::number(i)
               + (i % 5 == 0 ? " ❌ Zeitüberschreitung" : " ✅ 64") + '\n';
    writeLog(log);
    m_store->setScanMode(TolvarStore::ScanMode::Ai);
    m_store->setIsScanning(true);
    m_store->setScanTotal(10);
    m_store->setScanCompleted(7);
    m_store->setStatusMessage(QStringLiteral("🤖 Bewerte 7/10…"));
    m_store->setCurrentScanProject(QStringLiteral("Halde"));
    m_store->setAgentStatus(QList<AgentProgress>{{QStringLiteral("jcode"), true, false}});
    ScanProgressWindow::show(*m_store);
    QCoreApplication::processEvents();
    QVERIFY(ScanProgressWindow::window()->grab().save(folder + QStringLiteral("/progress-running.png"), "PNG"));

    // The current project stays set on purpose of the same rule tested above: its row disappears
    // because the scan has ended.
    m_store->setIsScanning(false);
    m_store->setScanCompleted(10);
    m_store->setAgentStatus(std::nullopt);
    m_store->setStatusMessage(QStringLiteral("✅ 10 Projekte bewertet"));
    QCoreApplication::processEvents();
    QVERIFY(ScanProgressWindow::window()->grab().save(folder + QStringLiteral("/progress-finished.png"), "PNG"));
}

// Supplies main() with an application object and runs the slots. The moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestScanProgressWindow)
#include "TestScanProgressWindow.moc"
