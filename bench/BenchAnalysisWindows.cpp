// The finds and resonance windows at the sizes users have, offscreen:
// 5 000 finds, and 500 scored projects of which one cluster holds all.
// Prints the time to open each window and of one interaction, beside the
// plain way of the same work (filtering the finds as data; listing the
// members as data). Interactions go through the real window as real clicks
// and wheel turns; where a budget is per event, the longest single event
// the application delivered is shown beside the whole. It never judges a
// figure, and exits 0 when it ran.

#include <QApplication>
#include <QDir>
#include <algorithm>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cstdio>

#include "Models/TolvarConfig.h"
#include "Models/WatchFolder.h"
#include "Services/Core/Async.h"
#include "Services/Finds/FindStore.h"
#include "Services/Store/ResonanceEngine.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Finds/FindCard.h"
#include "Views/Finds/FindsFilter.h"
#include "Views/Finds/FindsView.h"
#include "Views/Resonance/ClusterCard.h"
#include "Views/Resonance/ClusterDetailView.h"
#include "Views/Resonance/ResonanceMembers.h"
#include "Views/Resonance/ResonanzView.h"

#include "Portfolio.h"

namespace {

using namespace tolvar;
using namespace tolvar::bench;

constexpr int kFinds = 5000;

// Times every event the application delivers from the loop (not the ones
// sent from inside another), so a figure can say how long the longest
// single event of an interaction kept the window from drawing.
class TimedApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const bool done = QApplication::notify(receiver, event);
        m_longest = std::max(m_longest, timer.nsecsElapsed());
        --m_depth;
        return done;
    }
    // The longest event since the last call, in milliseconds.
    static double takeLongest()
    {
        auto *app = static_cast<TimedApplication *>(QCoreApplication::instance());
        const double longest = app->m_longest / 1e6;
        app->m_longest = 0;
        return longest;
    }

private:
    int m_depth = 0;
    qint64 m_longest = 0;
};

void line(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString ms(const QElapsedTimer &timer)
{
    return QString::number(timer.nsecsElapsed() / 1e6, 'f', 1) + QStringLiteral(" ms");
}

void waitUntilIdle(TolvarStore &store)
{
    while (!store.isIdle()) {
        QEventLoop loop;
        QObject::connect(&store, &TolvarStore::idle, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// A key pressed and released in the focused field, as the keyboard sends it.
void type(QWidget *field, const QString &text)
{
    for (const QChar c : text) {
        const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_unknown;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &release);
    }
}

// Drawn on screen: every pending layout and paint done.
void drawn(QWidget &widget)
{
    QApplication::processEvents();
    widget.repaint();
    QApplication::processEvents();
}

// Each key of `text` typed and drawn on its own: the median and the slowest.
// Also the longest single event the keys caused, drawing included.
QString keystrokes(QWidget &window, QWidget *field, const QString &text)
{
    QList<double> keys;
    double longestEvent = 0;
    for (const QChar c : text) {
        QElapsedTimer timer;
        TimedApplication::takeLongest();
        timer.start();
        type(field, QString(c));
        const double typed = timer.nsecsElapsed() / 1e6;
        drawn(window);
        keys.append(timer.nsecsElapsed() / 1e6);
        longestEvent = std::max({longestEvent, typed, TimedApplication::takeLongest()});
    }
    const double first = keys.first();
    std::sort(keys.begin(), keys.end());
    return QStringLiteral("median %1 ms, slowest %2 ms, first %3 ms, longest single event %4 ms")
        .arg(keys.at(keys.size() / 2), 0, 'f', 1)
        .arg(keys.last(), 0, 'f', 1)
        .arg(first, 0, 'f', 1)
        .arg(longestEvent, 0, 'f', 1);
}

// The scroll bar's handle pressed, dragged to the bar's end and let go, as
// the mouse sends it.
void dragToEnd(QScrollBar *bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    const QPoint from =
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar).center();
    const QPoint to(from.x(), bar->height() + 40);
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(bar, from + (to - from) * step / 4);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
}

// With a `sharedVision`, every project's vision starts with it, so the
// offline resonance finds one cluster of all of them.
bool writePortfolio(const QString &portfolio, const QString &sharedVision = QString())
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < kProjects; ++i) {
        Prose p(unsigned(5000 + i));
        Generated g;
        g.name = QStringLiteral("projekt-%1").arg(i, 3, 10, QLatin1Char('0'));
        g.commits = int(p.number(3, 8));
        g.lastCommit = now - p.number(0, 400) * kDay;
        const QString repo = portfolio + QLatin1Char('/') + g.name;
        if (!QDir().mkpath(repo + QStringLiteral("/.git")))
            return false;
        TolvarData data = recordFor(g, repo, p, 4, now);
        if (!sharedVision.isEmpty())
            data.report->vision = sharedVision + QLatin1Char(' ') + p.sentence();
        QFile record(repo + QStringLiteral("/.tolvar"));
        const QByteArray bytes = json::encodeBytes(data, QJsonDocument::Compact);
        if (!record.open(QIODevice::WriteOnly) || record.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

void finds(TolvarStore &store)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QStringList projects{QStringLiteral("Kalender"), QStringLiteral("Rechnung"), QStringLiteral("Notizen")};
    for (int i = 0; i < kFinds; ++i) {
        Find find;
        find.id = QUuid::createUuid();
        find.capturedAt = now.addSecs(-600 * i);
        find.source = QStringLiteral("clipboard");
        find.rawValue = QStringLiteral("https://example.org/fund/%1").arg(i);
        find.kind = i % 3 == 0 ? Find::Kind::GithubRepo : Find::Kind::Url;
        find.status = i % 5 == 0 ? Find::Status::Used : Find::Status::New;
        find.title = QStringLiteral("Fundstück %1").arg(i);
        find.summary = QStringLiteral("Eine kurze Beschreibung des Fundstücks Nummer %1, die über zwei Zeilen "
                                      "laufen kann, wenn das Fenster schmal ist.")
                           .arg(i);
        find.whatFor = QStringLiteral("Für die Fehlersuche in den Projekten");
        find.related = {{projects.at(i % 3), QStringLiteral("passt")}};
        Async::runToCompletion(store.findStore().insert(find));
    }
    Async::runToCompletion(store.loadFinds());
    line(QStringLiteral("finds window: %1 finds").arg(store.cachedFinds().size()));

    QElapsedTimer timer;
    timer.start();
    {
        FindsView view(store);
        const QString built = ms(timer);
        view.resize(720, 580);
        view.show();
        drawn(view);
        line(QStringLiteral("finds window, open (%1 finds listed, %2 cards made; built in %3): %4")
                 .arg(view.shown().size())
                 .arg(view.cards().size())
                 .arg(built, ms(timer)));

        // "Fundstück 1" matches 1 111 of the 5 000.
        auto *search = view.findChild<QLineEdit *>(QStringLiteral("search"));
        search->setFocus();
        // A keystroke queues one refresh for the next loop turn, as for the
        // user; refreshing by hand as well would filter and lay out twice.
        line(QStringLiteral("finds window, typing \"Fundstück \" at open: %1")
                 .arg(keystrokes(view, search, QStringLiteral("Fundstück "))));
        timer.restart();
        type(search, QStringLiteral("1"));
        drawn(view);
        line(QStringLiteral("finds window, one keystroke (%1 finds match, %2 cards shown): %3")
                 .arg(view.shown().size())
                 .arg(view.cards().size())
                 .arg(ms(timer)));

        // Back to every find, then wheel turns down the list as the user
        // scrolls: each step timed through drawing, and how far the scroll
        // bar reaches (the cards it covers) once scrolled.
        search->selectAll();
        QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(search, &erase);
        drawn(view);
        auto *scroll = view.findChild<QScrollArea *>(QStringLiteral("content"));
        QWidget *viewport = scroll->viewport();
        const QPointF at = QRectF(viewport->rect()).center();
        QList<double> steps;
        double longestEvent = 0;
        for (int i = 0; i < 200; ++i) {
            TimedApplication::takeLongest();
            timer.restart();
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
            drawn(view);
            steps.append(timer.nsecsElapsed() / 1e6);
            longestEvent = std::max(longestEvent, TimedApplication::takeLongest());
        }
        std::sort(steps.begin(), steps.end());
        line(QStringLiteral("finds window, 200 wheel steps over %1 listed finds: median %2 ms, slowest %3 ms, longest "
                            "single event %4 ms; then %5 cards exist, the scroll bar spanning %6 px (%7 px a listed "
                            "find)")
                 .arg(view.shown().size())
                 .arg(steps.at(steps.size() / 2), 0, 'f', 1)
                 .arg(steps.last(), 0, 'f', 1)
                 .arg(longestEvent, 0, 'f', 1)
                 .arg(view.findChildren<FindCard *>().size())
                 .arg(scroll->verticalScrollBar()->maximum() + viewport->height())
                 .arg((scroll->verticalScrollBar()->maximum() + viewport->height())
                      / std::max<qsizetype>(1, view.shown().size())));
        // The handle dragged to the bar's end: whether the last listed
        // find's card is then on screen, and the time until drawn.
        QScrollBar *vbar = scroll->verticalScrollBar();
        TimedApplication::takeLongest();
        timer.restart();
        dragToEnd(vbar);
        drawn(view);
        const QString dragged = ms(timer);
        const double longestDragEvent = TimedApplication::takeLongest();
        bool lastShown = false;
        for (FindCard *card : view.cards()) {
            const QRect at(card->mapTo(viewport, QPoint(0, 0)), card->size());
            if (card->find().id == view.shown().last().id && viewport->rect().contains(at))
                lastShown = true;
        }
        line(QStringLiteral("finds window, the scroll bar's handle dragged to its end in four moves: %1, longest single "
                            "event %2 ms; the last find's card %3 shown")
                 .arg(dragged)
                 .arg(longestDragEvent, 0, 'f', 1)
                 .arg(lastShown ? QStringLiteral("is") : QStringLiteral("is not")));

        // Typing after scrolling, every key timed through drawing.
        line(QStringLiteral("finds window, typing \"Fundstück 1\" after scrolling: %1 (then %2 finds match)")
                 .arg(keystrokes(view, search, QStringLiteral("Fundstück 1")))
                 .arg(view.shown().size()));
    }
    timer.restart();
    const QList<Find> shown = FindsFilters::shown(store.cachedFinds(), FindsFilter::All, QStringLiteral("Fundstück 1"),
                                                  QDateTime::currentDateTimeUtc());
    line(QStringLiteral("  plain: the same filter over the data alone (%1 match): %2").arg(shown.size()).arg(ms(timer)));
}

void resonance(TolvarStore &store)
{
    ResonanceEngine::ResonanceCluster all;
    for (const TolvarStore::FolderCache &folder : store.cachedFolders())
        all.memberIds.append(folder.id);
    all.id = QUuid::createUuid();
    all.kind = ResonanceEngine::ResonanceCluster::Kind::ueberlappung;
    all.maxSimilarity = 0.61f;
    line(QStringLiteral("resonance window: one cluster of %1 members").arg(all.memberIds.size()));

    QElapsedTimer timer;
    timer.start();
    {
        ClusterCard card(store, all, {});
        card.resize(776, 400);
        card.show();
        drawn(card);
        line(QStringLiteral("cluster card of the whole cluster, built and drawn: %1").arg(ms(timer)));
    }
    timer.restart();
    {
        ClusterDetailView detail(store, all, {});
        detail.resize(820, 560);
        detail.show();
        drawn(detail);
        line(QStringLiteral("cluster detail of the whole cluster, built and drawn: %1").arg(ms(timer)));
    }
    timer.restart();
    const QList<TolvarStore::FolderCache> members = ResonanceMembers::members(store, all);
    int gems = 0;
    for (const TolvarStore::FolderCache &member : members)
        gems += ResonanceMembers::gem(member) + ResonanceMembers::staleDays(member);
    line(QStringLiteral("  plain: the %1 members and their facts as data: %2").arg(members.size()).arg(ms(timer)));
    Q_UNUSED(gems);
}

QString listMs(const QList<double> &figures)
{
    QStringList parts;
    for (const double figure : figures)
        parts << QString::number(figure, 'f', 1);
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" ms");
}

// The resonance window over a cluster of all 500 projects: the user opens
// its detail, clicks "… weitere" until every member shows, and goes back.
void clusterPaging(const QString &portfolio)
{
    QStringList shared;
    for (int i = 0; i < 60; ++i)
        shared << QStringLiteral("gemeinsam%1").arg(i);
    if (!writePortfolio(portfolio, shared.join(QLatin1Char(' ')))) {
        line(QStringLiteral("resonance paging: cannot write the portfolio"));
        return;
    }
    TolvarConfig config;
    config.aiProvider = QStringLiteral("none");
    config.watchedFolders.append(WatchFolder::create(portfolio));
    config.save();
    StoreEnvironment env = StoreEnvironment::headless();
    env.findsDatabase = portfolio + QStringLiteral("-finds.db");
    TolvarStore store(env);
    waitUntilIdle(store);
    store.computeResonances();
    waitUntilIdle(store);
    while (store.computingResonances())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (store.resonanceClusters().isEmpty()) {
        line(QStringLiteral("resonance paging: no cluster found"));
        return;
    }
    ResonanzView view(store, 0);
    view.resize(820, 700);
    view.show();
    drawn(view);
    const auto more = [&view]() {
        return view.body() ? view.body()->findChild<QPushButton *>(QStringLiteral("moreMembers")) : nullptr;
    };
    const auto cards = [&view]() {
        return int(view.body()->findChildren<QWidget *>(QStringLiteral("memberCard")).size());
    };
    QList<double> clicks;
    QList<double> longestEvents;
    QElapsedTimer timer;
    while (QPushButton *button = more()) {
        // In view, as the user scrolls to it before clicking.
        auto *scroll = view.body()->findChild<QScrollArea *>(QStringLiteral("detailScroll"));
        scroll->ensureWidgetVisible(button);
        drawn(view);
        TimedApplication::takeLongest();
        timer.restart();
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        drawn(view);
        clicks.append(timer.nsecsElapsed() / 1e6);
        longestEvents.append(TimedApplication::takeLongest());
    }
    if (qEnvironmentVariableIsSet("BENCH_ALL_CLICKS"))
        line(listMs(clicks));
    const int shownCards = cards();
    QList<double> picked;
    for (const qsizetype at : {qsizetype(0), qsizetype(1), clicks.size() / 2, clicks.size() - 1})
        picked.append(clicks.value(at));
    line(QStringLiteral("resonance detail, \"… weitere\" clicked %1 times to %2 cards: first, second, middle, last "
                        "click %3; slowest %4 ms")
             .arg(clicks.size())
             .arg(shownCards)
             .arg(listMs(picked))
             .arg(*std::max_element(clicks.cbegin(), clicks.cend()), 0, 'f', 1));

    auto *back = view.body()->findChild<QPushButton *>(QStringLiteral("back"));
    TimedApplication::takeLongest();
    timer.restart();
    QTest::mouseClick(back, Qt::LeftButton, Qt::NoModifier, back->rect().center());
    // Until the list shows and the detail with its cards is gone.
    while (view.state() != ResonanzView::State::List || view.findChild<ClusterDetailView *>())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    drawn(view);
    line(QStringLiteral("resonance detail, back to the list from %1 cards: %2 in all, longest single event %3 ms")
             .arg(shownCards)
             .arg(ms(timer))
             .arg(TimedApplication::takeLongest(), 0, 'f', 1));

    timer.restart();
    const QList<TolvarStore::FolderCache> members = ResonanceMembers::members(store, store.resonanceClusters().first());
    line(QStringLiteral("  plain: the %1 members read as data: %2").arg(members.size()).arg(ms(timer)));
}

int run(QTemporaryDir &home)
{
    const QString portfolio = home.filePath(QStringLiteral("portfolio"));
    if (!writePortfolio(portfolio)) {
        line(QStringLiteral("bench analysis windows: cannot write the portfolio"));
        return 1;
    }
    TolvarConfig config;
    config.aiProvider = QStringLiteral("none");
    config.watchedFolders.append(WatchFolder::create(portfolio));
    config.save();
    StoreEnvironment env = StoreEnvironment::headless();
    env.findsDatabase = home.filePath(QStringLiteral("finds.db"));
    TolvarStore store(env);
    waitUntilIdle(store);
    finds(store);
    resonance(store);
    clusterPaging(home.filePath(QStringLiteral("resonanz")));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid()) {
        line(QStringLiteral("bench analysis windows: no temporary folder"));
        return 1;
    }
    for (const char *dir : {"home", "config", "data"})
        QDir(home.path()).mkpath(QString::fromLatin1(dir));
    qputenv("HOME", home.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    TimedApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tolvar"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tolvar"));
    return run(home);
}
