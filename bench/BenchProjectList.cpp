// The project list over the benchmark portfolio: 500 local projects with
// full records and 200 GitHub repositories of which no clone exists, listed
// by a fake gh in the throw-away home. Keystrokes go through the real search
// field and are timed until the table has painted their result, beside the
// same keys in a plain line edit over a sort-filter proxy of the same texts.
// Prints one line per figure; it never judges a figure, and exits 0 when it
// ran.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "Models/TolvarConfig.h"
#include "Models/WatchFolder.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/FunnelBar.h"
#include "Views/ProjectList/ProjectListState.h"
#include "Views/ProjectList/ProjectListView.h"
#include "Views/ProjectList/ProjectListWindow.h"
#include "Views/ProjectList/ProjectTableColumns.h"
#include "Views/ProjectList/ProjectTableModel.h"
#include "Views/ProjectList/ProjectTableView.h"

#include "Portfolio.h"

namespace {

using namespace tolvar;
using namespace tolvar::bench;

// Sets how many entries the fake gh lists. They are numbered 0 to 199.
constexpr int kRemoteRepos = 200;

// Encodes as UTF-8 because some figures contain "µs", and flushes after every line so that earlier
// figures are already out if a later step hangs or aborts.
void line(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void waitUntilIdle(TolvarStore &store)
{
    // The loop below ends only on a new idle() signal, so a store that is already idle has to
    // return here or the wait could last forever. There is no timeout.
    if (store.isIdle())
        return;
    QEventLoop loop;
    QObject::connect(&store, &TolvarStore::idle, &loop, &QEventLoop::quit);
    loop.exec();
}

void drain()
{
    // Handling one round of events can post new ones, such as layout requests and deferred
    // repaints, so the queue is run three times. Timers that are not yet due are not waited for.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Counts the paint events a widget receives.
class PaintCount final : public QObject
{
public:
    explicit PaintCount(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~PaintCount() override
    {
        // The QPointer turns null when the widget is destroyed first, so the filter is removed
        // only from a widget that still exists.
        if (m_widget)
            m_widget->removeEventFilter(this);
    }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_count;
        // Returning false passes the event on, so the widget still paints. The count therefore
        // rises just before the drawing itself.
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    int m_count = 0;
};

// The typed word and the backspace that takes its last letter back.
const QList<Qt::Key> &typedKeys()
{
    // Six letters and one backspace make seven timed keystrokes, and the field ends up holding
    // "expor".
    static const QList<Qt::Key> keys{Qt::Key_E, Qt::Key_X, Qt::Key_P, Qt::Key_O,
                                     Qt::Key_R, Qt::Key_T, Qt::Key_Backspace};
    return keys;
}

// Each key of typedKeys() clicked into `field`, timed from the press until
// the field has drawn its new text, `table` has drawn whatever the key
// changed there, and the loop has nothing left to handle.
struct Typed {
    // Milliseconds with fractions, in typing order, one entry per key.
    QList<double> spent;
    int tableDrawn = 0; // keystrokes after which the table painted
};

// The paint counters live for one call only and take their filters off again on return, so
// successive measurements do not add up.
Typed typeTimed(QLineEdit &field, QWidget &table)
{
    PaintCount fieldPaints(&field);
    PaintCount tablePaints(&table);
    QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance();
    Typed typed;
    for (const Qt::Key key : typedKeys()) {
        // Both counts are taken before the key is sent, so only paints that follow this key are
        // credited to it.
        const int before = fieldPaints.count();
        const int tableBefore = tablePaints.count();
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(&field, key);
        bool busy = true;
        // An empty pass alone does not end the wait, because the field's repaint may not have been
        // delivered yet. If the field's count goes from 4 to 5 in a busy pass, the next pass that
        // handles nothing ends the loop. After 10 seconds the loop gives up, and the key is still
        // recorded with the time spent.
        while ((busy || fieldPaints.count() == before) && clock.elapsed() < 10000)
            busy = loop->processEvents(QEventLoop::AllEvents);
        typed.spent.append(clock.nsecsElapsed() / 1e6);
        // Counts keys, not paints: a table painted three times after one key adds 1, so the total
        // lies between 0 and 7.
        typed.tableDrawn += tablePaints.count() > tableBefore ? 1 : 0;
    }
    return typed;
}

// The list must not be empty, since first(), last() and the middle entry are read without a check.
QString keyFigures(const Typed &typed)
{
    const QList<double> &spent = typed.spent;
    // Sorting works on a copy because "first" and the list of single times need the typing order.
    // Times of 9, 4, 5, 3, 6, 4.5 and 2 sort to 2, 3, 4, 4.5, 5, 6, 9: slowest 9, median 4.5
    // (index 7 / 2 = 3), first 9.
    QList<double> order = spent;
    std::sort(order.begin(), order.end());
    QStringList each;
    for (const double ms : spent)
        each.append(QString::number(ms, 'f', 1));
    return QStringLiteral("slowest %1 ms, median %2 ms, first %3 ms (%4 ms; the table drawn after %5 of %6)")
        .arg(order.last(), 0, 'f', 1)
        .arg(order.at(order.size() / 2), 0, 'f', 1)
        .arg(spent.first(), 0, 'f', 1)
        .arg(each.join(QStringLiteral(", ")))
        .arg(typed.tableDrawn)
        .arg(spent.size());
}

// The plain way of the same keystrokes: a line edit over a table whose
// sort-filter proxy matches the row's texts in every column, built from
// the texts the project table shows.
struct PlainList {
    QWidget window;
    // Field and table are children of the window, which deletes them. The models are plain members
    // and have no parent.
    QLineEdit *field = nullptr;
    QTableView *table = nullptr;
    QStandardItemModel source;
    QSortFilterProxyModel proxy;

    // Reads the given model once, cell by cell, and keeps no link to it. It must therefore be
    // filled before it is passed in.
    explicit PlainList(const ProjectTableModel &texts)
    {
        source.setColumnCount(texts.columnCount());
        for (int row = 0; row < texts.rowCount(); ++row) {
            QList<QStandardItem *> items;
            for (int column = 0; column < texts.columnCount(); ++column)
                items.append(new QStandardItem(texts.data(texts.index(row, column), Qt::DisplayRole).toString()));
            // The source model takes ownership of the items.
            source.appendRow(items);
        }
        proxy.setSourceModel(&source);
        // Key column -1 makes the proxy accept a row when any of its columns contains the text.
        proxy.setFilterKeyColumn(-1);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        auto *column = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        table = new QTableView(&window);
        table->setModel(&proxy);
        table->setAlternatingRowColors(true);
        column->addWidget(field);
        column->addWidget(table, 1);
        // textEdited fires for user input, which includes the simulated keys, and the proxy
        // filters directly inside the signal. The text is matched literally, not as a pattern.
        QObject::connect(field, &QLineEdit::textEdited, &proxy, &QSortFilterProxyModel::setFilterFixedString);
        window.resize(ProjectListWindow::kWidth, ProjectListWindow::kHeight);
    }
};

// One typed word and a backspace in the project list and, in a fresh
// plain list of the same texts, the same keys.
void typeBoth(const QString &what, ProjectListView &view, QLineEdit &search, const QList<TableRow> &texts,
              TolvarStore &store)
{
    search.setFocus();
    // A scroll area draws its contents on its viewport, so the paints are counted there and not on
    // the table widget.
    const Typed listed = typeTimed(search, *view.table()->viewport());
    // Taken right after the last key, while the field holds "expor", and before the plain list is
    // built.
    const qsizetype left = view.rows().size();
    ProjectTableModel model(store);
    // Filled with the rows handed in, not with the view's current ones, which the typing has just
    // narrowed. The plain list thus starts from the full set.
    model.reset(texts);
    PlainList plain(model);
    plain.window.show();
    drain();
    // Forces a complete paint before the timing starts, so that the cost of opening the window
    // does not fall on the first key.
    plain.window.repaint();
    plain.field->setFocus();
    const Typed plainTimes = typeTimed(*plain.field, *plain.table->viewport());
    line(QStringLiteral("%1, each keystroke of \"export\" and a backspace until drawn: %2; "
                        "%3 rows at the end")
             .arg(what, keyFigures(listed))
             .arg(left));
    line(QStringLiteral("  the plain way (line edit over a sort-filter proxy of the same %1 rows): %2")
             .arg(texts.size())
             .arg(keyFigures(plainTimes)));
}

// A gh that lists the bench user's repositories: 200 of its own that no
// project stands for.
bool writeFakeGh(const QString &bin, const QString &listFile)
{
    // The folder `bin` must already exist, because QFile creates files but no folders. Returns
    // false when a file cannot be opened, the list cannot be written or the script cannot be made
    // executable.
    QJsonArray repos;
    for (int i = 0; i < kRemoteRepos; ++i) {
        // Pads the number to three digits, so 7 gives "remote-007".
        const QString name = QStringLiteral("remote-%1").arg(i, 3, 10, QLatin1Char('0'));
        // The remainders mix the flags in a repeatable way: 0 is private, fork and archived at
        // once, 21 is private and a fork, 33 is private and archived. The day runs from 01 to 28
        // and then starts over, so 27 gives the 28th and 28 gives the 1st.
        repos.append(QJsonObject{{QStringLiteral("name"), name},
                                 {QStringLiteral("nameWithOwner"), QStringLiteral("bench-user/") + name},
                                 {QStringLiteral("url"), QStringLiteral("https://github.com/bench-user/") + name},
                                 {QStringLiteral("isPrivate"), i % 3 == 0},
                                 {QStringLiteral("isFork"), i % 7 == 0},
                                 {QStringLiteral("isArchived"), i % 11 == 0},
                                 {QStringLiteral("pushedAt"), QStringLiteral("2026-01-%1T10:00:00Z").arg(1 + i % 28, 2, 10, QLatin1Char('0'))}});
    }
    QFile list(listFile);
    if (!list.open(QIODevice::WriteOnly) || list.write(QJsonDocument(repos).toJson(QJsonDocument::Compact)) < 0)
        return false;
    QFile gh(bin + QStringLiteral("/gh"));
    if (!gh.open(QIODevice::WriteOnly))
        return false;
    // Only "gh repo list" prints the JSON, whatever arguments follow. Other calls print nothing
    // and still succeed.
    gh.write("#!/bin/sh\nif [ \"$1 $2\" = 'repo list' ]; then cat " + shellQuoted(listFile).toUtf8() + "; fi\n");
    gh.close();
    // Adds the owner's execute bit to the existing permissions; without it the script could not be
    // started through PATH.
    return gh.setPermissions(gh.permissions() | QFileDevice::ExeOwner);
}

int run(const QTemporaryDir &root)
{
    const QString portfolio = root.filePath(QStringLiteral("home/Projekte"));
    const QString streams = root.filePath(QStringLiteral("streams"));
    for (const QString &dir : {QStringLiteral("home/Projekte"), QStringLiteral("streams")})
        QDir(root.path()).mkpath(dir);
    if (!generatePortfolio(portfolio, streams)) {
        line(QStringLiteral("bench project list: generating the portfolio failed"));
        return 1;
    }
    // Removed before a store exists, so nothing measured below can read these files.
    QDir(streams).removeRecursively();
    if (!writeFakeGh(root.filePath(QStringLiteral("bin")), root.filePath(QStringLiteral("repos.json")))) {
        line(QStringLiteral("bench project list: writing the fake gh failed"));
        return 1;
    }
    // The store's constructor receives no configuration, so the settings are saved before it is
    // built. The user name matches the owner in the fake gh's list.
    TolvarConfig config = TolvarConfig::defaults();
    config.watchedFolders = {WatchFolder::create(portfolio)};
    config.githubUsername = QStringLiteral("bench-user");
    config.save();

    auto store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    store->refreshGitHubInventory(true);
    // The refresh has to finish before the remote repositories are read, or the list could still
    // lack them.
    waitUntilIdle(*store);
    const QList<GitHubRepo> remoteOnly = store->remoteOnlyRepos();
    line(QStringLiteral("portfolio: %1 projects, %2 repositories without a clone")
             .arg(store->prioritizedProjects().size())
             .arg(remoteOnly.size()));

    QElapsedTimer clock;
    ProjectListState state;
    state.setSourceFilter(SourceFilter::All);
    clock.start();
    // Each stage feeds the next: the search narrows the projects, the filters narrow that result,
    // and the remote repositories join when the table rows are made.
    const QList<PriorityProject> searched = ProjectListRows::searched(store->prioritizedProjects(), state);
    const QList<PriorityProject> filtered = ProjectListRows::filtered(searched, state);
    const QList<TableRow> rows = ProjectListRows::rows(filtered, store->remoteOnlyRepos(), state);
    const QString label = ProjectListRows::countLabel(int(filtered.size()), int(remoteOnly.size()),
                                                      int(store->selectedProjectIds().size()), state.sourceFilter());
    // Counts the searched projects and not the filtered ones, so the funnel figures do not depend
    // on the filters applied after the search.
    const FunnelBar::Counts counts = FunnelBar::count(searched);
    const qint64 deriveUs = clock.nsecsElapsed() / 1000;
    line(QStringLiteral("rows, count label and funnel counts: %1 µs (%2 rows, \"%3\", %4 scored)")
             .arg(deriveUs)
             .arg(rows.size())
             .arg(label)
             .arg(counts.triaged));

    clock.restart();
    // The clock covers building, showing, any store work this sets off and one forced paint, since
    // repaint() draws before it returns.
    std::unique_ptr<QWidget> window = ProjectListWindow::makeWindow(*store);
    window->show();
    drain();
    waitUntilIdle(*store);
    window->repaint();
    line(QStringLiteral("window built and first paint: %1 ms").arg(clock.elapsed()));

    auto *view = window->findChild<ProjectListView *>();
    // Looked up by object name, so the window's search field has to keep the name "search".
    auto *search = window->findChild<QLineEdit *>(QStringLiteral("search"));
    QApplication::setActiveWindow(window.get());
    // The first keys after the window opened, as the user finds the list.
    typeBoth(QStringLiteral("first typing after the window opened"), *view, *search, QList<TableRow>(view->rows()),
             *store);
    search->clear();
    // QLineEdit::clear() does not emit textEdited, so the search text in the state is emptied
    // directly as well.
    view->state().setSearchText(QString());
    drain();
    view->state().setSourceFilter(SourceFilter::All);
    drain();
    window->repaint();
    ProjectTableView *table = view->table();

    // The table on its own: a reset, each key both ways, a repaint of the
    // rows, an update with equal rows and one with changed rows.
    clock.restart();
    table->tableModel().reset(rows);
    line(QStringLiteral("table model reset: %1 ms (%2 rows)").arg(clock.elapsed()).arg(rows.size()));
    for (const ProjectTableColumns::Spec &spec : ProjectTableColumns::all()) {
        if (!spec.sortKey)
            continue;
        for (const bool descending : {false, true}) {
            clock.restart();
            // Returns a new list and leaves `rows` as it is, so each run starts from the same
            // order. Columns without a sort key were skipped above.
            const QList<TableRow> order = ProjectTableColumns::sorted(rows, {*spec.sortKey, descending},
                                                                      store->environment().clock->now());
            line(QStringLiteral("sort %1 %2: %3 ms")
                     .arg(*spec.sortKey, descending ? QStringLiteral("down") : QStringLiteral("up"))
                     .arg(clock.elapsed()));
            Q_UNUSED(order);
        }
    }
    clock.restart();
    table->viewport()->repaint();
    line(QStringLiteral("table paint of the visible rows: %1 ms").arg(clock.elapsed()));
    // This untimed call replaces the rows of the reset above with the view's own, so the timed
    // call after it really receives equal rows.
    table->setRows(view->rows());
    drain();
    clock.restart();
    table->setRows(view->rows());
    table->viewport()->repaint();
    line(QStringLiteral("update with equal rows until repainted: %1 ms").arg(clock.elapsed()));
    QList<TableRow> changed = view->rows();
    // Dropping one row is enough to make the lists differ. The list must not be empty here.
    changed.removeLast();
    clock.restart();
    table->setRows(changed);
    table->viewport()->repaint();
    line(QStringLiteral("update with changed rows until repainted: %1 ms").arg(clock.elapsed()));
    // Puts the dropped row back before the next measurement.
    table->setRows(view->rows());
    drain();
    // As the user works the list: every row shown, the "Stale" column sorted
    // by a click on its header, then the same word typed and taken back.
    int staleColumn = 0;
    for (int logical = 0; logical < ProjectTableColumns::all().size(); ++logical) {
        if (ProjectTableColumns::all().at(logical).identifier == QLatin1String("stale"))
            staleColumn = logical;
    }
    QHeaderView *header = table->horizontalHeader();
    // Clicks the middle of the section in viewport coordinates, which take scrolling into account:
    // a section at 300 that is 80 wide is hit at x = 340.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(staleColumn) + header->sectionSize(staleColumn) / 2,
                             header->height() / 2));
    drain();
    search->clear();
    view->state().setSearchText(QString());
    drain();
    // The rows are copied before the typing starts, so the plain list gets the unfiltered set.
    typeBoth(QStringLiteral("with the Stale sort"), *view, *search, QList<TableRow>(view->rows()), *store);
    qint64 deriveSlowestUs = 0;
    for (const QString &typed : {QStringLiteral("a"), QStringLiteral("ab"), QString()}) {
        view->state().setSearchText(typed);
        // Restarted after the state has changed, so only refresh() is measured. The loop covers a
        // first letter, a longer text and the return to an empty search, and keeps the slowest.
        clock.restart();
        view->refresh();
        deriveSlowestUs = std::max(deriveSlowestUs, clock.nsecsElapsed() / 1000);
    }
    line(QStringLiteral("the view's derivation of one search change (rows, filters, funnel counts, table rows): "
                        "slowest %1 µs")
             .arg(deriveSlowestUs));

    // The window was built on a reference to the store and so goes first. The log is flushed last,
    // to include what either writes while closing.
    window.reset();
    store.reset();
    TolvarLogger::flush();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Declared before the application object and so destroyed after it; the folder is then deleted
    // with everything in it.
    QTemporaryDir home;
    if (!home.isValid()) {
        line(QStringLiteral("bench project list: no temporary folder"));
        return 1;
    }
    for (const char *dir : {"home", "config", "data", "bin"})
        QDir(home.path()).mkpath(QString::fromLatin1(dir));
    // The environment is set before the application and the store exist, so that paths derived
    // from these variables lead into the temporary folder.
    qputenv("HOME", home.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    // The fake gh's folder comes first and wins over an installed gh. The system folders stay in
    // the path because the script needs cat.
    qputenv("PATH", (home.filePath(QStringLiteral("bin")) + QStringLiteral(":/usr/local/bin:/usr/bin:/bin")).toUtf8());
    // Qt reads this variable when the application object is created. A value set by the caller is
    // kept, so the benchmark can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    // Qt builds its standard per-application paths from these names, so they are set before run()
    // loads or saves anything.
    QApplication::setApplicationName(QStringLiteral("Tolvar"));
    QApplication::setOrganizationName(QStringLiteral("Tolvar"));
    return run(home);
}
