// The project list over the benchmark portfolio: 500 local projects with
// full records and 200 GitHub repositories of which no clone exists, listed
// by a fake gh in the throw-away home. Prints one line per figure; it never
// judges a figure, and exits 0 when it ran.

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
#include <QTemporaryDir>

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

constexpr int kRemoteRepos = 200;

void line(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void waitUntilIdle(TolvarStore &store)
{
    if (store.isIdle())
        return;
    QEventLoop loop;
    QObject::connect(&store, &TolvarStore::idle, &loop, &QEventLoop::quit);
    loop.exec();
}

void drain()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// A gh that lists the bench user's repositories: 200 of its own that no
// project stands for.
bool writeFakeGh(const QString &bin, const QString &listFile)
{
    QJsonArray repos;
    for (int i = 0; i < kRemoteRepos; ++i) {
        const QString name = QStringLiteral("remote-%1").arg(i, 3, 10, QLatin1Char('0'));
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
    gh.write("#!/bin/sh\nif [ \"$1 $2\" = 'repo list' ]; then cat " + shellQuoted(listFile).toUtf8() + "; fi\n");
    gh.close();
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
    QDir(streams).removeRecursively();
    if (!writeFakeGh(root.filePath(QStringLiteral("bin")), root.filePath(QStringLiteral("repos.json")))) {
        line(QStringLiteral("bench project list: writing the fake gh failed"));
        return 1;
    }
    TolvarConfig config = TolvarConfig::defaults();
    config.watchedFolders = {WatchFolder::create(portfolio)};
    config.githubUsername = QStringLiteral("bench-user");
    config.save();

    auto store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    store->refreshGitHubInventory(true);
    waitUntilIdle(*store);
    const QList<GitHubRepo> remoteOnly = store->remoteOnlyRepos();
    line(QStringLiteral("portfolio: %1 projects, %2 repositories without a clone")
             .arg(store->prioritizedProjects().size())
             .arg(remoteOnly.size()));

    QElapsedTimer clock;
    ProjectListState state;
    state.setSourceFilter(SourceFilter::All);
    clock.start();
    const QList<PriorityProject> searched = ProjectListRows::searched(store->prioritizedProjects(), state);
    const QList<PriorityProject> filtered = ProjectListRows::filtered(searched, state);
    const QList<TableRow> rows = ProjectListRows::rows(filtered, store->remoteOnlyRepos(), state);
    const QString label = ProjectListRows::countLabel(int(filtered.size()), int(remoteOnly.size()),
                                                      int(store->selectedProjectIds().size()), state.sourceFilter());
    const FunnelBar::Counts counts = FunnelBar::count(searched);
    const qint64 deriveUs = clock.nsecsElapsed() / 1000;
    line(QStringLiteral("rows, count label and funnel counts: %1 µs (%2 rows, \"%3\", %4 scored)")
             .arg(deriveUs)
             .arg(rows.size())
             .arg(label)
             .arg(counts.triaged));

    clock.restart();
    std::unique_ptr<QWidget> window = ProjectListWindow::makeWindow(*store);
    window->show();
    drain();
    waitUntilIdle(*store);
    window->repaint();
    line(QStringLiteral("window built and first paint: %1 ms").arg(clock.elapsed()));

    auto *view = window->findChild<ProjectListView *>();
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
    table->setRows(view->rows());
    drain();
    clock.restart();
    table->setRows(view->rows());
    table->viewport()->repaint();
    line(QStringLiteral("update with equal rows until repainted: %1 ms").arg(clock.elapsed()));
    QList<TableRow> changed = view->rows();
    changed.removeLast();
    clock.restart();
    table->setRows(changed);
    table->viewport()->repaint();
    line(QStringLiteral("update with changed rows until repainted: %1 ms").arg(clock.elapsed()));
    table->setRows(view->rows());
    drain();
    auto *search = window->findChild<QLineEdit *>(QStringLiteral("search"));
    search->setFocus();
    clock.restart();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
    QApplication::sendEvent(search, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
    QApplication::sendEvent(search, &release);
    drain();
    window->repaint();
    line(QStringLiteral("one search keystroke until repainted: %1 ms (%2 rows left)")
             .arg(clock.elapsed())
             .arg(view->rows().size()));

    // As the user works the list: the "Stale" column sorted by a click on
    // its header, then a word typed and taken back, each keystroke until
    // the window is repainted; and the view's own derivation of one change.
    int staleColumn = 0;
    for (int logical = 0; logical < ProjectTableColumns::all().size(); ++logical) {
        if (ProjectTableColumns::all().at(logical).identifier == QLatin1String("stale"))
            staleColumn = logical;
    }
    Q_EMIT table->horizontalHeader()->sectionClicked(staleColumn);
    drain();
    window->repaint();
    qint64 slowestKey = 0;
    QStringList keyTimes;
    const QList<std::pair<Qt::Key, QString>> keys{{Qt::Key_A, QStringLiteral("a")},
                                                  {Qt::Key_E, QStringLiteral("e")},
                                                  {Qt::Key_Backspace, QString()},
                                                  {Qt::Key_Backspace, QString()},
                                                  {Qt::Key_Backspace, QString()}};
    for (const auto &[key, text] : keys) {
        clock.restart();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(search, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(search, &up);
        drain();
        window->repaint();
        const qint64 spent = clock.elapsed();
        slowestKey = std::max(slowestKey, spent);
        keyTimes.append(QString::number(spent));
    }
    line(QStringLiteral("keystrokes with the Stale sort until repainted: slowest %1 ms (%2 ms; %3 rows at the end)")
             .arg(slowestKey)
             .arg(keyTimes.join(QStringLiteral(", ")))
             .arg(view->rows().size()));
    qint64 deriveSlowestUs = 0;
    for (const QString &typed : {QStringLiteral("a"), QStringLiteral("ab"), QString()}) {
        view->state().setSearchText(typed);
        clock.restart();
        view->refresh();
        deriveSlowestUs = std::max(deriveSlowestUs, clock.nsecsElapsed() / 1000);
    }
    line(QStringLiteral("the view's derivation of one search change (rows, filters, funnel counts, table rows): "
                        "slowest %1 µs")
             .arg(deriveSlowestUs));

    window.reset();
    store.reset();
    TolvarLogger::flush();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid()) {
        line(QStringLiteral("bench project list: no temporary folder"));
        return 1;
    }
    for (const char *dir : {"home", "config", "data", "bin"})
        QDir(home.path()).mkpath(QString::fromLatin1(dir));
    qputenv("HOME", home.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("PATH", (home.filePath(QStringLiteral("bin")) + QStringLiteral(":/usr/local/bin:/usr/bin:/bin")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvar"));
    QApplication::setOrganizationName(QStringLiteral("Tolvar"));
    return run(home);
}
