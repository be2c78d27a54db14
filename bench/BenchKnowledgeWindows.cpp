// The finds and portfolio knowledge windows over the benchmark portfolio:
// 500 projects with 10 capabilities each (5 000 index entries) and 2 000
// finds, offscreen. Prints the time of one keystroke's redraw of each
// window; it never judges a figure, and exits 0 when it ran.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>

#include "Models/TolvarConfig.h"
#include "Models/WatchFolder.h"
#include "Services/Core/Async.h"
#include "Services/Finds/FindStore.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Finds/FindsView.h"
#include "Views/Knowledge/PortfolioView.h"

#include "Portfolio.h"

namespace {

using namespace tolvar;
using namespace tolvar::bench;

// Fills a temporary home with project records and a finds database, loads both into one store, and
// then times two windows built over it. Each timed step sets a query, refreshes the view and
// processes events, so the figure covers the lookup as well as the repaint. The data must be
// complete and the index built before the first window is created, and each window is shown and
// drawn once before its clock starts.
constexpr int kCapabilitiesPerProject = 10;
constexpr int kFinds = 2000;

void line(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Checks again after every idle signal, so work queued in the meantime is waited for as well. It
// returns only once the store reports idle.
void waitUntilIdle(TolvarStore &store)
{
    while (!store.isIdle()) {
        QEventLoop loop;
        QObject::connect(&store, &TolvarStore::idle, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

bool writePortfolio(const QString &portfolio)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Names are one of these 12 tags plus a fixed suffix, so the 5 000 capabilities share at most
    // 12 names and a tag can have a long list of matches.
    const QStringList tags{QStringLiteral("logging"), QStringLiteral("auth"),   QStringLiteral("sync"),
                           QStringLiteral("cache"),   QStringLiteral("export"), QStringLiteral("ci"),
                           QStringLiteral("release"), QStringLiteral("docker"), QStringLiteral("sqlite"),
                           QStringLiteral("http"),    QStringLiteral("charts"), QStringLiteral("i18n")};
    for (int i = 0; i < kProjects; ++i) {
        Prose p(unsigned(2000 + i));
        Generated g;
        g.name = QStringLiteral("projekt-%1").arg(i, 3, 10, QLatin1Char('0'));
        g.commits = int(p.number(3, 8));
        g.lastCommit = now - p.number(0, 400) * kDay;
        const QString repo = portfolio + QLatin1Char('/') + g.name;
        if (!QDir().mkpath(repo + QStringLiteral("/.git")))
            return false;
        TolvarData data = recordFor(g, repo, p, 4, now);
        QList<Capability> capabilities;
        for (int c = 0; c < kCapabilitiesPerProject; ++c)
            capabilities.append(Capability{p.pick(tags) + QStringLiteral(" Modul"), p.sentence(),
                                           {p.pick(tags), p.pick(tags)}});
        data.report->capabilities = capabilities;
        QFile record(repo + QStringLiteral("/.tolvar"));
        const QByteArray bytes = json::encodeBytes(data, QJsonDocument::Compact);
        // The record is closed when the QFile leaves scope at the end of each pass; a short write
        // stops the run.
        if (!record.open(QIODevice::WriteOnly) || record.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

int run(QTemporaryDir &home)
{
    const QString portfolio = home.filePath(QStringLiteral("portfolio"));
    if (!writePortfolio(portfolio)) {
        line(QStringLiteral("bench knowledge windows: cannot write the portfolio"));
        return 1;
    }
    TolvarConfig config;
    config.aiProvider = QStringLiteral("none");
    config.watchedFolders.append(WatchFolder::create(portfolio));
    config.save();
    StoreEnvironment env = StoreEnvironment::headless();
    // Must be set before the store is constructed from this environment, so that the finds go into
    // the temporary home.
    env.findsDatabase = home.filePath(QStringLiteral("finds.db"));
    TolvarStore store(env);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kFinds; ++i) {
        Find find;
        find.id = QUuid::createUuid();
        // Ten minutes apart, going back in time: find 0 is captured now and find 1999 almost 14
        // days earlier.
        find.capturedAt = now.addSecs(-600 * i);
        find.source = QStringLiteral("clipboard");
        find.rawValue = QStringLiteral("https://example.org/fund/%1").arg(i);
        find.kind = Find::Kind::Url;
        // Indexes 0, 5, 10 and so on are used, which makes 400 used and 1 600 new finds.
        find.status = i % 5 == 0 ? Find::Status::Used : Find::Status::New;
        find.title = QStringLiteral("Fundstück %1").arg(i);
        find.summary = QStringLiteral("Eine kurze Beschreibung des Fundstücks Nummer %1.").arg(i);
        Async::runToCompletion(store.findStore().insert(find));
    }
    // The inserts went straight to the find store, so the finds are loaded here, before they are
    // counted and shown.
    Async::runToCompletion(store.loadFinds());

    store.rebuildCapabilityIndex();
    waitUntilIdle(store);
    line(QStringLiteral("knowledge windows: %1 index entries, %2 finds")
             .arg(store.capabilityIndex().size())
             .arg(store.cachedFinds().size()));

    PortfolioView portfolioView(store);
    portfolioView.resize(760, 580);
    portfolioView.show();
    // Handles the first layout and paint now, so that the cost of opening the window stays out of
    // the keystroke's time.
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    portfolioView.setQuery(QStringLiteral("L"));
    portfolioView.refresh();
    // Repaints are queued as events, so without this call the clock would stop before the window
    // was redrawn.
    QApplication::processEvents();
    line(QStringLiteral("portfolio window, one keystroke (search over the index and redraw): %1 ms")
             .arg(timer.nsecsElapsed() / 1e6, 0, 'f', 1));
    timer.restart();
    portfolioView.setQuery(QString());
    portfolioView.refresh();
    QApplication::processEvents();
    line(QStringLiteral("portfolio window, back to the tag map (histogram, universe, heat map): %1 ms")
             .arg(timer.nsecsElapsed() / 1e6, 0, 'f', 1));

    FindsView findsView(store);
    findsView.resize(720, 580);
    findsView.show();
    QApplication::processEvents();
    timer.restart();
    // As the start of a title this fits 1, 10 to 19, 100 to 199 and 1000 to 1999, which is 1 111
    // of the 2 000 finds.
    findsView.setQuery(QStringLiteral("Fundstück 1"));
    findsView.refresh();
    QApplication::processEvents();
    line(QStringLiteral("finds window, one keystroke (%1 cards shown): %2 ms")
             .arg(findsView.shown().size())
             .arg(timer.nsecsElapsed() / 1e6, 0, 'f', 1));
    // Locals are destroyed in reverse order, so both windows go before the store they were built
    // over.
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Declared before the application, so the folder is removed only after the application object
    // is gone.
    QTemporaryDir home;
    if (!home.isValid()) {
        line(QStringLiteral("bench knowledge windows: no temporary folder"));
        return 1;
    }
    for (const char *dir : {"home", "config", "data"})
        QDir(home.path()).mkpath(QString::fromLatin1(dir));
    qputenv("HOME", home.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    // The platform plugin is chosen when QApplication is constructed, so this has to come first. A
    // value already set is kept, which allows a run on a real display; an empty one counts as
    // unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tolvar"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tolvar"));
    return run(home);
}
