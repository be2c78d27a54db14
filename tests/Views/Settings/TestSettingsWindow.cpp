/*
 * Drives the settings window the way a user would and checks what it shows against two other
 * places: the config on disk, read back with TolvarConfig::load(), and the running TolvarStore.
 * Each test starts from a freshly saved config and a new store, opens a view on one section, finds
 * controls by object name, clicks or types, and compares. The home folder is shared by the whole
 * run, so order matters: a store has to be idle and gone before the next config is written. Other
 * tests run the probe program and read its JSON dump, or save pictures of the panes under
 * artifacts.
 */
#include <QTest>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "FakeGh.h"
#include "Views/Check/PaintedContrast.h"
#include "Models/TolvarConfig.h"
#include "ProbeRunner.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"
#include "Views/Kit/FolderChooser.h"
#include "Views/Kit/RoundedFill.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Settings/SettingsPanes.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Settings/SettingsWindowManager.h"

using namespace tolvar;
using Section = SettingsView::Section;

// QTest runs the private slots in the order they are declared. initTestCase() runs once, while
// init() and cleanup() wrap each test and, for a test with a _data slot, each of its rows. A row
// therefore never sees the config or the store of the row before it.
class TestSettingsWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void sectionsInOrder();
    void selectedSectionReads_data();
    void selectedSectionReads();
    void singleInstance();
    void generalPaneWritesAtOnce();
    void unknownIntervalStaysStored();
    void lastScanAndScanButton();
    void folderProjectCounts_data();
    void folderProjectCounts();
    void addToggleAndRemoveFolders();
    void providerFields_data();
    void providerFields();
    void providerEdits();
    void statusLight_data();
    void statusLight();
    void parseOrganisations_data();
    void parseOrganisations();
    void githubFieldsAndInventory();
    void notificationsPane();
    void probeDump();
    void savesPictures();

private:
    // A shown view on `section`, its refreshes done.
    std::unique_ptr<SettingsView> openView(Section section);
    void resetStore(const TolvarConfig &config = TolvarConfig());
    // Finds a descendant at any depth by type and object name. The default QWidget is enough for
    // visibility checks; name the type to reach its own methods. A missing part ends the whole run
    // through qFatal, because the QTest macros by default leave with a plain return and cannot be
    // used in a function that returns a value. Callers may thus use the result without a null
    // check.
    template<typename T = QWidget>
    static T *part(QWidget *root, const char *name)
    {
        T *found = root->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no part %s", name);
        return found;
    }
    static void choose(QComboBox *choice, const QString &text);
    static void settle() { QCoreApplication::processEvents(); }
    void typeInto(QLineEdit *field, const QString &text);
    void writeFakeGh(int sleepMs);

    // Declared before the store so that it is destroyed after it: members go in reverse order, and
    // the store must not outlive the home folder its files lie in.
    std::unique_ptr<testing::TempHome> m_home;
    std::unique_ptr<TolvarStore> m_store;
};

void TestSettingsWindow::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
}

void TestSettingsWindow::init()
{
    // Saves a default config and builds a store on it. A test that needs other settings calls
    // resetStore() again with its own config before it opens a view.
    resetStore();
    // Replaces the chooser an earlier test may have installed, so its lambda cannot answer in this
    // one.
    FolderChooser::install({});
}

void TestSettingsWindow::cleanup()
{
    // The window was built on a reference to the store, so it is closed here, while that store
    // still exists. The next init() replaces the store.
    SettingsWindowManager::close();
    if (m_store)
        QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle(), 20000);
    // processEvents() does not deliver deleteLater() requests posted at the same event loop level.
    // Sending them by hand destroys the pending objects now, before the next test replaces the
    // store they may refer to.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Swaps the store for one that starts from the given config. Views opened on the old store must be
// gone by then, since they hold a reference to it. Call this before openView().
void TestSettingsWindow::resetStore(const TolvarConfig &config)
{
    if (m_store)
        QTRY_VERIFY_WITH_TIMEOUT(m_store->isIdle(), 20000);
    // The old store is dropped first. With the assignment alone, make_unique would build the new
    // store while the old one still lived, and the config would change under the old one. The save
    // comes before the new store so that it starts from these settings.
    m_store.reset();
    config.save();
    m_store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
}

std::unique_ptr<SettingsView> TestSettingsWindow::openView(Section section)
{
    auto view = std::make_unique<SettingsView>(*m_store);
    view->resize(700, 480);
    view->show();
    // A field reports hasFocus() only inside the active window, and typeInto() waits for exactly
    // that. isVisible() likewise needs the view to be shown, as it depends on the whole chain of
    // parents.
    QApplication::setActiveWindow(view.get());
    view->setSelection(section);
    settle();
    return view;
}

// Picks an entry by its exact text. An unknown text fails the test, but the macro returns from
// this helper only, so the lines after the call still run.
void TestSettingsWindow::choose(QComboBox *choice, const QString &text)
{
    const int index = choice->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice made by the
    // user. It is emitted by hand so that handlers bound to either signal run as they would for a
    // real choice.
    choice->setCurrentIndex(index);
    Q_EMIT choice->activated(index);
    settle();
}

// Types at the cursor and clears nothing first, so the text joins whatever the field already
// holds. The wait comes before the keys because focus may arrive late, and the panes treat a field
// being edited differently from one without focus.
void TestSettingsWindow::typeInto(QLineEdit *field, const QString &text)
{
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClicks(field, text);
    settle();
}

void TestSettingsWindow::sectionsInOrder()
{
    auto view = openView(Section::Allgemein);
    const QStringList titles{QStringLiteral("Allgemein"), QStringLiteral("Überwachte Folder"),
                             QStringLiteral("KI-Provider"), QStringLiteral("GitHub"),
                             QStringLiteral("Benachrichtigungen")};
    const QStringList symbols{QStringLiteral("gearshape"), QStringLiteral("folder"), QStringLiteral("brain"),
                              QStringLiteral("globe"), QStringLiteral("bell")};
    // Read by the same index as the titles, the symbols, allSections() and the buttons. Adding or
    // moving a section means changing each of these lists in the same place, and the count of 5.
    const QList<int> spacings{20, 12, 16, 16, 16};
    QList<QAbstractButton *> buttons = part(view.get(), "sidebar")->findChildren<QAbstractButton *>();
    QCOMPARE(buttons.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const Section section = SettingsView::allSections().at(i);
        QCOMPARE(SettingsView::title(section), titles.at(i));
        QCOMPARE(SettingsView::symbol(section), symbols.at(i));
        QCOMPARE(SettingsView::sectionFromTitle(titles.at(i)), std::optional<Section>(section));
        QCOMPARE(buttons.at(i)->text(), titles.at(i));
        QCOMPARE(buttons.at(i)->accessibleName(), QStringLiteral("Einstellungen: ") + titles.at(i));
        QVERIFY(Symbols::codePoint(symbols.at(i)).has_value());

        // Pressing a section shows its pane, starting with its title row.
        buttons.at(i)->click();
        settle();
        QCOMPARE(view->selection(), section);
        QVERIFY(buttons.at(i)->isChecked());
        // detail() is asked again after each click instead of being kept from before the loop,
        // because the selection decides which pane it returns.
        QCOMPARE(view->detail()->section(), section);
        QCOMPARE(part<QLabel>(view->detail(), "paneTitleText")->text(), titles.at(i));
        QCOMPARE(view->detail()->layout()->spacing(), spacings.at(i));
    }
    // Titles match by exact case: "Allgemein" gives a section and "allgemein" gives none. An empty
    // title also gives no section rather than a default one.
    QCOMPARE(SettingsView::sectionFromTitle(QStringLiteral("allgemein")), std::nullopt);
    QCOMPARE(SettingsView::sectionFromTitle(QString()), std::nullopt);
}

// The light row takes the palette the application runs with; the dark row brings its own. The row
// names also end up in the names of the saved pictures.
void TestSettingsWindow::selectedSectionReads_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("light") << QApplication::palette();
    QTest::newRow("dark") << uicheck::darkSchemePalette();
}

// The selected entry's label is drawn in the accent colour on its faint
// accent fill: a deep accent on a dark theme has to be lifted until it
// reads, keeping its hue.
void TestSettingsWindow::selectedSectionReads()
{
    QFETCH(QPalette, palette);
    // Built by hand instead of through openView(), so that the palette is set before the view is
    // first shown.
    auto view = std::make_unique<SettingsView>(*m_store);
    view->setPalette(palette);
    view->resize(700, 480);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    auto *entry = part<QAbstractButton>(view.get(), "section:GitHub");
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    settle();
    QVERIFY(entry->isChecked());

    // Grabs the entry's area from the whole view, not from the entry itself, so that whatever the
    // view paints behind the translucent fill is part of the measured colour.
    const QImage drawn = view->grab(QRect(entry->mapTo(view.get(), QPoint(0, 0)), entry->size())).toImage();
    // Leaves out 8 pixels left and right and 2 above and below, so the border and rounded corners
    // do not count. The most common colour of the rest is taken as the ground, and the ink is the
    // colour that stands out most against it.
    const QRect inside = drawn.rect().adjusted(8, 2, -8, -2);
    const QColor ground = uicheck::dominantColor(drawn, inside);
    const QColor ink = uicheck::strongestInk(drawn, inside, ground);
    const qreal ratio = uicheck::contrastRatio(ink, ground);
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3").arg(ink.name(), ground.name()).arg(ratio)));
    // Guards against reaching the contrast by dropping the colour. White and grey have an HSV hue
    // of -1, so with an accent hue of 210 the difference would be 211, far over the 15 degrees
    // allowed.
    const int accentHue = palette.color(QPalette::Highlight).hsvHue();
    QVERIFY2(qAbs(ink.hsvHue() - accentHue) <= 15, qPrintable(ink.name()));
    const QString folder = QDir::currentPath() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(view->grab().save(folder + QStringLiteral("/settings-selected-") + QString::fromLatin1(QTest::currentDataTag())
                              + QStringLiteral(".png")));
}

void TestSettingsWindow::singleInstance()
{
    SettingsWindowManager::show(*m_store);
    QWidget *first = SettingsWindowManager::window();
    QVERIFY(first && first->isVisible());
    QCOMPARE(first->windowTitle(), QStringLiteral("Strobian Einstellungen"));
    QCOMPARE(first->size(), QSize(700, 480));
    // Equal minimum and maximum sizes are what makes the window fixed at 700 x 480.
    QCOMPARE(first->minimumSize(), first->maximumSize());
    QVERIFY(first->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(first->windowFlags() & Qt::WindowMaximizeButtonHint));

    auto *view = first->findChild<SettingsView *>();
    QCOMPARE(view->selection(), Section::Allgemein);
    // Serves as a marker. A rebuilt view would start on Allgemein again, so finding Github after
    // the next show() proves that the view was kept.
    view->setSelection(Section::Github);

    // Visible: brought forward, same window, same view state.
    SettingsWindowManager::show(*m_store);
    QCOMPARE(SettingsWindowManager::window(), first);
    QCOMPARE(view->selection(), Section::Github);
    QCOMPARE(QApplication::topLevelWidgets().count(first), 1);

    // Minimised: show() restores it instead of building a second window.
    first->showMinimized();
    settle();
    QVERIFY(first->isMinimized());
    SettingsWindowManager::show(*m_store);
    settle();
    QCOMPARE(SettingsWindowManager::window(), first);
    QVERIFY(!first->isMinimized());
    QVERIFY(first->isVisible());
    // Counts top-level widgets by object name, since window() returns just one and would not
    // reveal a second.
    int settingsWindows = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        settingsWindows += top->objectName() == QLatin1String("settingsWindow") ? 1 : 0;
    QCOMPARE(settingsWindows, 1);

    // Closed: the next show() builds a fresh window on "Allgemein".
    first->close();
    // Checked without running the event loop: the manager has to forget the window during close()
    // itself. From here on, the first pointer is only compared as an address and no longer
    // followed.
    QVERIFY(!SettingsWindowManager::isOpen());
    SettingsWindowManager::show(*m_store);
    QWidget *second = SettingsWindowManager::window();
    QVERIFY(second && second != first && second->isVisible());
    QCOMPARE(second->findChild<SettingsView *>()->selection(), Section::Allgemein);
}

// Follows one setting at a time from the control to the file. Comparing with a fresh load() shows
// that the value reached the disk; comparing with m_store->config() shows that the store in memory
// agrees.
void TestSettingsWindow::generalPaneWritesAtOnce()
{
    // Settings the window does not show survive its saves.
    TolvarConfig seeded;
    seeded.nudgeEngagement.insert(QStringLiteral("/p/one"), 3);
    seeded.lastNudgedPath = QStringLiteral("/p/one");
    seeded.githubOrgs = {QStringLiteral("halvik-dev")};
    resetStore(seeded);

    auto view = openView(Section::Allgemein);
    auto *enabled = part<QCheckBox>(view->detail(), "isEnabled");
    auto *interval = part<QComboBox>(view->detail(), "scanIntervalHours");
    QVERIFY(enabled->isChecked());
    QCOMPARE(enabled->text(), QStringLiteral("Strobian aktiv"));
    QCOMPARE(interval->currentText(), QStringLiteral("Einmal am Tag"));
    QCOMPARE(interval->width(), 160);
    QStringList entries;
    for (int i = 0; i < interval->count(); ++i)
        entries << interval->itemText(i);
    QCOMPARE(entries, (QStringList{QStringLiteral("Alle 12 Stunden"), QStringLiteral("Einmal am Tag"),
                                   QStringLiteral("Alle 2 Tage")}));

    // No settle() follows the click, so the save has to happen inside the click itself and not in
    // a later event.
    enabled->click();
    QCOMPARE(TolvarConfig::load().isEnabled, false);
    QCOMPARE(m_store->config().isEnabled, false);

    choose(interval, QStringLiteral("Alle 2 Tage"));
    QCOMPARE(TolvarConfig::load().scanIntervalHours, 48);
    choose(interval, QStringLiteral("Alle 12 Stunden"));
    QCOMPARE(TolvarConfig::load().scanIntervalHours, 12);

    const TolvarConfig stored = TolvarConfig::load();
    QCOMPARE(stored.nudgeEngagement.value(QStringLiteral("/p/one")), 3);
    QCOMPARE(stored.lastNudgedPath, std::optional<QString>(QStringLiteral("/p/one")));
    QCOMPARE(stored.githubOrgs, QStringList{QStringLiteral("halvik-dev")});

    // A change made elsewhere shows at once.
    m_store->updateConfig([](TolvarConfig &config) { config.isEnabled = true; });
    settle();
    QVERIFY(enabled->isChecked());
}

void TestSettingsWindow::unknownIntervalStaysStored()
{
    TolvarConfig odd;
    // The choice offers 12 hours, once a day and 2 days, so 36 matches no entry and the box shows
    // none (index -1). Clicking another control must then save only its own field. If the pane
    // wrote back what all its controls show, the 36 would be lost.
    odd.scanIntervalHours = 36;
    resetStore(odd);
    auto view = openView(Section::Allgemein);
    QCOMPARE(part<QComboBox>(view->detail(), "scanIntervalHours")->currentIndex(), -1);
    part<QCheckBox>(view->detail(), "isEnabled")->click();
    QCOMPARE(TolvarConfig::load().scanIntervalHours, 36);
    QCOMPARE(TolvarConfig::load().isEnabled, false);
}

// The two states of the date row exclude each other: either the "never" label or the date parts
// are visible.
void TestSettingsWindow::lastScanAndScanButton()
{
    auto view = openView(Section::Allgemein);
    SettingsPane *pane = view->detail();
    QVERIFY(part(pane, "neverScanned")->isVisible());
    QCOMPARE(part<QLabel>(pane, "neverScanned")->text(), QStringLiteral("Noch nie gescannt"));
    QVERIFY(!part(pane, "lastScanDate")->isVisible());

    const QDateTime when(QDate(2024, 3, 1), QTime(14, 5), QTimeZone("Europe/Berlin"));
    m_store->updateConfig([&when](TolvarConfig &config) { config.lastScanDate = when; });
    settle();
    QVERIFY(!part(pane, "neverScanned")->isVisible());
    // The long date without the weekday.
    const QString date = part<QLabel>(pane, "lastScanDate")->text();
    // Month and weekday names come from the current locale, so the check does not depend on its
    // language. 1 March 2024 is a Friday, so the locale's name for day 5 must not appear in the
    // text.
    QVERIFY2(date.contains(QLocale().monthName(3)) && date.contains(QStringLiteral("2024")), qPrintable(date));
    QVERIFY2(!date.contains(QLocale().dayName(when.date().dayOfWeek())), qPrintable(date));
    QCOMPARE(part<QLabel>(pane, "lastScanAt")->text(), QStringLiteral("um"));
    QCOMPARE(part<QLabel>(pane, "lastScanTime")->text(), QStringLiteral("14:05"));

    auto *scan = part<QPushButton>(pane, "scanNow");
    QCOMPARE(scan->text(), QStringLiteral("Jetzt scannen"));
    QVERIFY(scan->isEnabled());
    // Sets the flag without a real scan, so the button's two states can be checked with no race
    // against a scan that ends by itself.
    m_store->setIsScanning(true);
    settle();
    QVERIFY(!scan->isEnabled());
    m_store->setIsScanning(false);
    settle();
    QVERIFY(scan->isEnabled());

    // The button starts the store's git scan (no projects: it ends at once).
    scan->click();
    // Read straight after the click, before the event loop runs again. cleanup() then waits for
    // the store to become idle.
    QCOMPARE(m_store->scanMode(), TolvarStore::ScanMode::Git);
    QVERIFY(m_store->scanTask() != nullptr);
}

void TestSettingsWindow::folderProjectCounts_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("projects");
    QTest::addColumn<QList<int>>("counts");

    // /a/dev2/x begins with the text /a/dev, so the first folder takes it although /a/dev2 would
    // fit better. Together with /a/dev/y that makes 2 and 0. The order of the folders therefore
    // decides the result.
    QTest::newRow("first prefix wins, no separator check")
        << QStringList{"/a/dev", "/a/dev2"} << QStringList{"/a/dev2/x", "/a/dev/y"} << QList<int>{2, 0};
    // The project path equals the first folder, which is skipped for that reason, and the search
    // goes on to /a. The result is 0 and 1.
    QTest::newRow("the folder itself is not its own project")
        << QStringList{"/a/solo", "/a"} << QStringList{"/a/solo"} << QList<int>{0, 1};
    QTest::newRow("unmatched projects count nowhere")
        << QStringList{"/a/dev"} << QStringList{"/b/x", "/a/dev/z"} << QList<int>{1};
}

void TestSettingsWindow::folderProjectCounts()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, projects);
    QFETCH(QList<int>, counts);
    QList<WatchFolder> watch;
    for (const QString &path : folders)
        watch.append(WatchFolder::create(path));
    QList<TolvarStore::FolderCache> cached;
    for (const QString &path : projects)
        cached.append({QUuid::createUuid(), path.section(QLatin1Char('/'), -1), path, std::nullopt});
    // The result is keyed by the ids that WatchFolder::create() gave, so counts are looked up
    // through watch in the order of the test row.
    const QHash<QUuid, int> result = SettingsView::folderProjectCounts(cached, watch);
    for (int i = 0; i < watch.size(); ++i) {
        QCOMPARE(result.value(watch.at(i).id), counts.at(i));
        // value() returns 0 for a missing key as well, so the line above cannot tell the two
        // apart. This one requires that a folder without projects has no entry at all.
        QCOMPARE(result.contains(watch.at(i).id), counts.at(i) > 0);
    }
}

// Walks one folder through its whole life in a single open pane: cancelled, added, added again,
// switched off and on, removed. Each step relies on the state left by the one before.
void TestSettingsWindow::addToggleAndRemoveFolders()
{
    const QString root = m_home->path(QStringLiteral("dev"));
    testing::makeRepo(root + QStringLiteral("/alpha"));
    testing::makeRepo(root + QStringLiteral("/beta"));

    auto view = openView(Section::Folder);
    SettingsPane *pane = view->detail();
    QVERIFY(part(pane, "emptyFolders")->isVisible());
    QVERIFY(!part(pane, "folderList")->isVisible());
    auto *add = part<QPushButton>(pane, "addFolder");
    QCOMPARE(add->text(), QStringLiteral("Hinzufügen"));
    QCOMPARE(FolderChooser::confirmText(), QStringLiteral("Ordner hinzufügen"));

    // A cancelled chooser changes nothing.
    FolderChooser::install([](QWidget *) { return std::optional<QString>(); });
    add->click();
    QVERIFY(TolvarConfig::load().watchedFolders.isEmpty());

    FolderChooser::install([root](QWidget *) { return std::optional<QString>(root); });
    add->click();
    // The project names and the count label need the scan that adding a folder starts, so both are
    // read only after the store is idle.
    QTRY_VERIFY(m_store->isIdle());
    settle();
    QList<WatchFolder> stored = TolvarConfig::load().watchedFolders;
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().path, root);
    QVERIFY(stored.first().enabled);
    QCOMPARE(testing::namesOf(m_store->cachedFolders()), (QStringList{"alpha", "beta"}));

    QVERIFY(!part(pane, "emptyFolders")->isVisible());
    auto *list = part<QListWidget>(pane, "folderList");
    QVERIFY(list->isVisible());
    QVERIFY(list->height() >= 260);
    QCOMPARE(list->count(), 1);
    QCOMPARE(part<QLabel>(list, "folderName")->text(), QStringLiteral("dev"));
    QCOMPARE(part<QLabel>(list, "folderPath")->text(), root);
    QCOMPARE(part<QLabel>(list, "folderCount")->text(), QStringLiteral("2 Projekte entdeckt"));
    QVERIFY(part(list, "folderCount")->isVisible());
    QCOMPARE(part<SymbolLabel>(list, "folderSymbol")->symbol(), QStringLiteral("folder.fill"));

    // The same path again adds nothing.
    add->click();
    QCOMPARE(TolvarConfig::load().watchedFolders.size(), 1);

    // The pointer is kept across two config changes and used after each, so the row's widgets have
    // to be updated in place. Rebuilding the list on a change would leave it dangling.
    auto *toggle = part<QCheckBox>(list, "folderEnabled");
    QVERIFY(toggle->isChecked());
    toggle->click();
    settle();
    QCOMPARE(TolvarConfig::load().watchedFolders.first().enabled, false);
    QCOMPARE(part<SymbolLabel>(list, "folderSymbol")->symbol(), QStringLiteral("folder.slash"));
    QVERIFY(!toggle->isChecked());
    toggle->click();
    settle();
    QCOMPARE(TolvarConfig::load().watchedFolders.first().enabled, true);

    // Delete on the selected row removes the folder at once.
    list->setCurrentRow(0);
    list->item(0)->setSelected(true);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    settle();
    QVERIFY(TolvarConfig::load().watchedFolders.isEmpty());
    QVERIFY(part(pane, "emptyFolders")->isVisible());
    QVERIFY(!list->isVisible());
}

// An empty second column means that no entry is selected. The last two rows show that the ACP note
// depends on the stored word itself: other-acp is not in the list and shows the note, while other
// does not.
void TestSettingsWindow::providerFields_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("jcode");
    QTest::addColumn<bool>("kimi");
    QTest::addColumn<bool>("info");

    QTest::newRow("default kimi-acp") << "kimi-acp" << "Kimi (ACP-Agent)" << false << true << true;
    QTest::newRow("jcode") << "jcode" << "Jcode (1 Prompt)" << true << false << false;
    QTest::newRow("jcode-acp") << "jcode-acp" << "Jcode (ACP-Agent)" << true << false << true;
    QTest::newRow("kimi") << "kimi" << "Kimi (1 Prompt)" << false << true << false;
    QTest::newRow("unknown acp word") << "other-acp" << "" << false << false << true;
    QTest::newRow("unknown word") << "other" << "" << false << false << false;
}

void TestSettingsWindow::providerFields()
{
    QFETCH(QString, provider);
    QFETCH(QString, shown);
    QFETCH(bool, jcode);
    QFETCH(bool, kimi);
    QFETCH(bool, info);
    TolvarConfig config;
    config.aiProvider = provider;
    resetStore(config);
    auto view = openView(Section::Provider);
    SettingsPane *pane = view->detail();
    auto *choice = part<QComboBox>(pane, "aiProvider");
    // currentIndex() is -1 for an unknown provider, which is turned into the empty text the rows
    // expect. The count staying at 4 shows that the unknown word is not added as an entry.
    QCOMPARE(choice->currentIndex() < 0 ? QString() : choice->currentText(), shown);
    QCOMPARE(choice->count(), 4);
    QCOMPARE(part(pane, "jcodeRow")->isVisible(), jcode);
    QCOMPARE(part(pane, "kimiRows")->isVisible(), kimi);
    QCOMPARE(part(pane, "acpInfo")->isVisible(), info);
    if (kimi) {
        QCOMPARE(part<QComboBox>(pane, "kimiModelFast")->currentText(), QStringLiteral("kimi-for-coding (Standard)"));
        QCOMPARE(part<QComboBox>(pane, "kimiModelDeep")->currentText(), QStringLiteral("k3 (Flaggschiff, empfohlen)"));
    }
    if (jcode)
        QCOMPARE(part<QLineEdit>(pane, "jcodeModel")->text(), QStringLiteral("deepseek-v4-flash"));
    // Only opening the pane must not write anything: an unknown provider is still stored word for
    // word.
    QCOMPARE(TolvarConfig::load().aiProvider, provider);
}

void TestSettingsWindow::providerEdits()
{
    auto view = openView(Section::Provider);
    SettingsPane *pane = view->detail();

    // No tool is installed: the set-up the choice asks for reports so.
    choose(part<QComboBox>(pane, "aiProvider"), QStringLiteral("Jcode (1 Prompt)"));
    QCOMPARE(TolvarConfig::load().aiProvider, QStringLiteral("jcode"));
    QVERIFY(part(pane, "jcodeRow")->isVisible());
    QVERIFY(!part(pane, "kimiRows")->isVisible());
    QVERIFY(!part(pane, "acpInfo")->isVisible());
    // The set-up answers later than the click, so both the message and its label are polled. The
    // label is compared with the store's current text, since the wording is not fixed here.
    QTRY_VERIFY(m_store->statusMessage().contains(QStringLiteral("⚠️")));
    QTRY_COMPARE(part<QLabel>(pane, "statusMessage")->text(), m_store->statusMessage());

    // Every keystroke is saved, exactly as typed.
    auto *model = part<QLineEdit>(pane, "jcodeModel");
    QCOMPARE(model->placeholderText(), QStringLiteral("deepseek-v4-flash"));
    model->setFocus();
    QTRY_VERIFY(model->hasFocus());
    // The field starts with the default model, so selecting the text and deleting it leaves an
    // empty one. That is stored as empty; the placeholder is only shown and never saved in its
    // place.
    model->selectAll();
    QTest::keyClick(model, Qt::Key_Backspace);
    QCOMPARE(TolvarConfig::load().jcodeModel, QString());
    // The blanks at both ends are the point. The stored values run " ", " m", " m2", " m2 ", so
    // trimming on save, or writing a cleaned text back into the field between keys, would fail at
    // one of these steps.
    const QString typed = QStringLiteral(" m2 ");
    for (int i = 0; i < typed.size(); ++i) {
        QTest::keyClick(model, typed.at(i).toLatin1());
        settle();
        QCOMPARE(TolvarConfig::load().jcodeModel, typed.left(i + 1));
        QCOMPARE(model->text(), typed.left(i + 1));
    }
    QCOMPARE(m_store->modelFor(true), typed);

    choose(part<QComboBox>(pane, "aiProvider"), QStringLiteral("Kimi (1 Prompt)"));
    QCOMPARE(TolvarConfig::load().aiProvider, QStringLiteral("kimi"));
    QVERIFY(part(pane, "kimiRows")->isVisible());
    QVERIFY(!part(pane, "jcodeRow")->isVisible());
    // The entries shown are labels for stored ids. "CLI-Default" stands for an empty string, and
    // the fast and deep boxes use different labels for the same id,
    // kimi-code/kimi-for-coding-highspeed.
    choose(part<QComboBox>(pane, "kimiModelFast"), QStringLiteral("CLI-Default"));
    QCOMPARE(TolvarConfig::load().kimiModelFast, QString());
    choose(part<QComboBox>(pane, "kimiModelDeep"), QStringLiteral("kimi-for-coding-highspeed"));
    QCOMPARE(TolvarConfig::load().kimiModelDeep, QStringLiteral("kimi-code/kimi-for-coding-highspeed"));
    choose(part<QComboBox>(pane, "kimiModelFast"), QStringLiteral("kimi-for-coding-highspeed (6×, 3× Quota)"));
    QCOMPARE(m_store->modelFor(false), QStringLiteral("kimi-code/kimi-for-coding-highspeed"));
    // The Jcode model typed earlier stays stored.
    QCOMPARE(TolvarConfig::load().jcodeModel, typed);
    QTRY_VERIFY(m_store->isIdle());
}

void TestSettingsWindow::statusLight_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("warning");
    // No status is shown as a dash with a green light. The light turns orange when the warning
    // sign stands anywhere in the text, not just at its start.
    QTest::newRow("empty") << "" << "—" << false;
    QTest::newRow("ready") << "Kimi ACP bereit ✅" << "Kimi ACP bereit ✅" << false;
    QTest::newRow("warning inside") << "Jcode ⚠️ nicht gefunden" << "Jcode ⚠️ nicht gefunden" << true;
}

void TestSettingsWindow::statusLight()
{
    QFETCH(QString, status);
    QFETCH(QString, shown);
    QFETCH(bool, warning);
    auto view = openView(Section::Provider);
    // Set after the view is open, so the label and the light have to follow the store's change.
    // The expected colour is worked out from the pane's own palette, as system colours may differ
    // between themes.
    m_store->setStatusMessage(status);
    settle();
    QCOMPARE(part<QLabel>(view->detail(), "statusMessage")->text(), shown);
    const QColor expected = Style::color(warning ? Style::SystemColor::Orange : Style::SystemColor::Green,
                                         view->detail()->palette());
    QCOMPARE(part<RoundedFill>(view->detail(), "statusLight")->fill(), expected);
}

void TestSettingsWindow::parseOrganisations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("orgs");
    QTest::newRow("comma and blank") << "halvik-dev, weitere-org" << QStringList{"halvik-dev", "weitere-org"};
    // Split at the commas this gives six pieces. Blanks and tabs are cut from the ends of each,
    // and the four that are then empty are dropped, which leaves a and b.
    QTest::newRow("blanks, tabs and empty pieces") << ", a ,,\tb\t ,  ," << QStringList{"a", "b"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("inner blank kept") << "two words" << QStringList{"two words"};
    // Only blanks and tabs are cut, so the line break stays in "A\n". QString::trimmed() would
    // remove it and fail this row. Upper and lower case differ, and a repeated name is kept twice.
    QTest::newRow("line break kept, case and duplicates kept") << "A\n,a,a" << QStringList{"A\n", "a", "a"};
}

void TestSettingsWindow::parseOrganisations()
{
    QFETCH(QString, text);
    QFETCH(QStringList, orgs);
    QCOMPARE(SettingsGitHubPane::parseOrganisations(text), orgs);
}

// Puts a shell script named gh into the test home. The call is logged before the pause, so it is
// on record while the load is still running. For "repo list OWNER" the third argument is the
// owner, which fills the four %s of the JSON.
void TestSettingsWindow::writeFakeGh(int sleepMs)
{
    // `gh repo list OWNER …`: three repositories for every owner, after a
    // pause; each call is written down.
    const QByteArray calls = m_home->path(QStringLiteral("gh-calls")).toUtf8();
    // The shell's sleep takes seconds: 600 ms becomes 0.6.
    const QByteArray pause = QByteArray::number(sleepMs / 1000.0);
    m_home->writeScript(QStringLiteral("gh"),
                        "#!/bin/sh\n"
                        "printf '%s\\n' \"$*\" >> '" + calls + "'\n"
                        "sleep " + pause + "\n"
                        "printf '[{\"name\":\"a\",\"nameWithOwner\":\"%s/a\",\"url\":\"https://github.com/%s/a\"},"
                        "{\"name\":\"b\",\"nameWithOwner\":\"%s/b\",\"url\":\"u\"},"
                        "{\"name\":\"c\",\"nameWithOwner\":\"%s/c\",\"url\":\"u\"}]' \"$3\" \"$3\" \"$3\" \"$3\"\n");
}

void TestSettingsWindow::githubFieldsAndInventory()
{
    if (testing::realGhInstalled())
        QSKIP("a real gh is installed where the look-up would find it");
    // The pause has to outlast the typing of the remaining keys, or a later key would find the
    // first load finished and start a second one.
    writeFakeGh(600);
    auto view = openView(Section::Github);
    SettingsPane *pane = view->detail();
    auto *status = part<QLabel>(pane, "inventoryStatus");
    auto *load = part<QPushButton>(pane, "loadInventory");
    QCOMPARE(status->text(), QStringLiteral("Noch nicht geladen"));
    QCOMPARE(load->text(), QStringLiteral("Jetzt laden"));
    QCOMPARE(part<QLineEdit>(pane, "githubOrgs")->placeholderText(), QStringLiteral("halvik-dev, weitere-org"));

    // The first keystroke saves and starts a load; those during the load
    // are saved but start none.
    auto *user = part<QLineEdit>(pane, "githubUsername");
    // Seven keys: the "s" starts the load and the other six arrive while it runs. That gives one
    // logged call, for the owner "s", although "strobe " with its trailing blank is what gets
    // stored.
    typeInto(user, QStringLiteral("strobe "));
    QCOMPARE(TolvarConfig::load().githubUsername, QStringLiteral("strobe "));
    QVERIFY(m_store->inventoryLoading());
    QVERIFY(!load->isEnabled());
    QVERIFY(load->text().isEmpty());
    QVERIFY(part(pane, "inventorySpinner")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!m_store->inventoryLoading(), 10000);
    settle();
    QFile callsFile(m_home->path(QStringLiteral("gh-calls")));
    QVERIFY(callsFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> calls = callsFile.readAll().trimmed().split('\n');
    QCOMPARE(calls.size(), 1);
    // The blank after the s matters: it rules out a call made for a longer name such as "st".
    QVERIFY2(calls.first().startsWith("repo list s "), calls.first().constData());
    QVERIFY(load->isEnabled());
    QCOMPARE(load->text(), QStringLiteral("Jetzt laden"));
    QVERIFY(!part(pane, "inventorySpinner")->isVisible());
    QVERIFY2(status->text().startsWith(QStringLiteral("3 Repos · geladen ")), qPrintable(status->text()));
    QCOMPARE(status->text(),
             SettingsGitHubPane::inventoryStatus(3, m_store->inventoryDate()));

    // Organisations: what is typed stays while editing; then the stored list.
    auto *orgs = part<QLineEdit>(pane, "githubOrgs");
    // The list is parsed and stored while the raw text stays in the field, so the cursor and
    // half-typed commas are not disturbed. Moving the focus away then rewrites the field from the
    // stored list as "halvik, vantel".
    typeInto(orgs, QStringLiteral(" halvik ,, vantel,"));
    QCOMPARE(TolvarConfig::load().githubOrgs, (QStringList{"halvik", "vantel"}));
    QCOMPARE(orgs->text(), QStringLiteral(" halvik ,, vantel,"));
    user->setFocus();
    QTRY_VERIFY(!orgs->hasFocus());
    settle();
    QCOMPARE(orgs->text(), QStringLiteral("halvik, vantel"));
    // The button is disabled during a load, and click() on a disabled button does nothing. Without
    // this wait the forced load below might not start.
    QTRY_VERIFY_WITH_TIMEOUT(!m_store->inventoryLoading(), 10000);

    // The button always forces a load.
    load->click();
    QVERIFY(m_store->inventoryLoading());
    QTRY_VERIFY_WITH_TIMEOUT(!m_store->inventoryLoading(), 10000);
    QTRY_VERIFY(m_store->isIdle());
}

void TestSettingsWindow::notificationsPane()
{
    auto view = openView(Section::Benachrichtigungen);
    SettingsPane *pane = view->detail();
    auto *value = part<QLabel>(pane, "maxNotificationsPerDay");
    auto *up = part<QToolButton>(pane, "perDayUp");
    auto *down = part<QToolButton>(pane, "perDayDown");
    auto *nudges = part<QCheckBox>(pane, "nudgesEnabled");
    QCOMPARE(value->text(), QStringLiteral("2"));
    QVERIFY(nudges->isChecked());
    QCOMPARE(nudges->text(), QStringLiteral("Strobians Morgengruß"));

    // The value starts at 2 and stops at 5. The repeated 5 is a click on a button that is already
    // disabled, which must change nothing. The loop below does the same at the lower end, 1.
    for (int expected : {3, 4, 5, 5}) {
        up->click();
        settle();
        QCOMPARE(TolvarConfig::load().maxNotificationsPerDay, qint64(expected));
        QCOMPARE(value->text(), QString::number(expected));
    }
    QVERIFY(!up->isEnabled());
    for (int expected : {4, 3, 2, 1, 1}) {
        down->click();
        settle();
        QCOMPARE(TolvarConfig::load().maxNotificationsPerDay, qint64(expected));
    }
    QVERIFY(!down->isEnabled());

    nudges->click();
    QCOMPARE(TolvarConfig::load().nudgesEnabled, false);
    QCOMPARE(TolvarConfig::load().maxNotificationsPerDay, 1);

    // A stored number outside the range is shown as stored.
    m_store->updateConfig([](TolvarConfig &config) { config.maxNotificationsPerDay = 9; });
    settle();
    QCOMPARE(value->text(), QStringLiteral("9"));
}

// Checks the same pane from outside, through the probe's JSON. The probe reads the saved config,
// so writing the file is enough and the test's own store is not rebuilt.
void TestSettingsWindow::probeDump()
{
    TolvarConfig config;
    config.aiProvider = QStringLiteral("jcode");
    config.jcodeModel = QStringLiteral("m1");
    config.watchedFolders = {WatchFolder::create(QStringLiteral("/nowhere/dev"))};
    config.save();

    testing::ProbeOutput out = testing::runProbe(
        {QStringLiteral("ui"), QStringLiteral("dump"), QStringLiteral("settings"), QStringLiteral("--section"),
         QStringLiteral("KI-Provider")});
    QCOMPARE(out.exitCode, 0);
    QJsonObject dump = QJsonDocument::fromJson(out.out).object();
    QCOMPARE(dump.value(QStringLiteral("title")).toString(), QStringLiteral("Strobian Einstellungen"));
    QCOMPARE(dump.value(QStringLiteral("selected")).toString(), QStringLiteral("KI-Provider"));
    QCOMPARE(dump.value(QStringLiteral("sections")).toArray().size(), 5);
    QJsonObject controls = dump.value(QStringLiteral("controls")).toObject();
    QCOMPARE(controls.value(QStringLiteral("aiProvider")).toString(), QStringLiteral("Jcode (1 Prompt)"));
    QCOMPARE(controls.value(QStringLiteral("jcodeModel")).toString(), QStringLiteral("m1"));
    // The dump leaves out controls that are not shown: with a Jcode provider the Kimi boxes are
    // hidden, so their key is missing rather than empty.
    QVERIFY(!controls.contains(QStringLiteral("kimiModelFast")));
    QVERIFY(dump.value(QStringLiteral("texts")).toArray().contains(QStringLiteral("Modell:")));

    // The probe also takes a short word for a section: "folder" selects "Überwachte Folder", which
    // sectionFromTitle() would not match, as it wants the full title.
    out = testing::runProbe({QStringLiteral("ui"), QStringLiteral("dump"), QStringLiteral("settings"),
                             QStringLiteral("--section"), QStringLiteral("folder")});
    QCOMPARE(out.exitCode, 0);
    dump = QJsonDocument::fromJson(out.out).object();
    QCOMPARE(dump.value(QStringLiteral("selected")).toString(), QStringLiteral("Überwachte Folder"));
    controls = dump.value(QStringLiteral("controls")).toObject();
    // Controls that repeat per row are dumped as an array, here one value for the one folder. The
    // path is listed although no such folder was created.
    QCOMPARE(controls.value(QStringLiteral("folderEnabled")).toArray(), QJsonArray{true});
    QVERIFY(dump.value(QStringLiteral("texts")).toArray().contains(QStringLiteral("/nowhere/dev")));

    out = testing::runProbe({QStringLiteral("ui"), QStringLiteral("dump"), QStringLiteral("settings")});
    QCOMPARE(out.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(out.out).object().value(QStringLiteral("selected")).toString(),
             QStringLiteral("Allgemein"));

    // An unknown name is an error with exit code 1 and a message on stderr; it does not fall back
    // to the first section, as a call without a section does.
    out = testing::runProbe({QStringLiteral("ui"), QStringLiteral("dump"), QStringLiteral("settings"),
                             QStringLiteral("--section"), QStringLiteral("Nirgends")});
    QCOMPARE(out.exitCode, 1);
    QVERIFY(out.err.contains("unknown section: Nirgends"));
}

void TestSettingsWindow::savesPictures()
{
    const QString root = m_home->path(QStringLiteral("pics"));
    testing::makeRepo(root + QStringLiteral("/alpha"));
    testing::makeRepo(root + QStringLiteral("/beta"));
    TolvarConfig config;
    config.watchedFolders = {WatchFolder::create(root), WatchFolder::create(m_home->path(QStringLiteral("empty")))};
    config.watchedFolders[1].enabled = false;
    config.lastScanDate = QDateTime(QDate(2024, 3, 1), QTime(9, 30), QTimeZone("Europe/Berlin"));
    config.githubUsername = QStringLiteral("strobe");
    config.githubOrgs = {QStringLiteral("halvik-dev"), QStringLiteral("weitere-org")};
    resetStore(config);
    // The status message belongs to the store and not to the config, so it is set after
    // resetStore(), which would otherwise discard it.
    m_store->setStatusMessage(QStringLiteral("⚠️ Kimi nicht gefunden"));

    const QString folder = QDir::currentPath() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(folder));
    // File names in the order of allSections(), paired by index. The two lists must keep the same
    // length and order, or a picture gets the wrong name.
    const QStringList words{"allgemein", "folder", "provider", "github", "benachrichtigungen"};
    // This window is owned by the test and not by the manager, so close() in cleanup() does not
    // cover it. It is destroyed at the end of this function, while the store still exists.
    std::unique_ptr<QWidget> window = SettingsWindowManager::makeWindow(*m_store);
    window->show();
    auto *view = window->findChild<SettingsView *>();
    for (int i = 0; i < words.size(); ++i) {
        view->setSelection(SettingsView::allSections().at(i));
        settle();
        const QPixmap picture = window->grab();
        // A pixmap's size counts device pixels, so this comparison holds at a scale factor of 1.
        QCOMPARE(picture.size(), QSize(700, 480));
        QVERIFY(picture.save(folder + QStringLiteral("/settings-") + words.at(i) + QStringLiteral(".png")));
    }
}

// QTEST_MAIN creates the QApplication that the widgets need and runs the slots. The moc file has
// to be included at the end because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestSettingsWindow)
#include "TestSettingsWindow.moc"
