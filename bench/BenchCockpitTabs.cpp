// The cockpit's tab bar at a user's size of record: one project with a full
// report (eight entries per list, every analysis present) and a README of
// 400 lines, in a 900 × 700 dashboard offscreen. Each tab is switched to
// twice, each switch laid out and painted once: the first switch builds the
// page, the second shows it again. Beside it the plain way of showing a tab:
// hiding one ready widget and showing another. Prints the times; it never
// judges a figure, and exits 0 when it ran.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>

#include "Portfolio.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CockpitDashboard.h"
#include "Views/Cockpit/CockpitModel.h"

namespace {

using namespace tolvar;

void line(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Painted once, as the switch shows it.
void paint(QWidget &view)
{
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&frame);
}

void drawn(QWidget &view)
{
    settle();
    paint(view);
}

// The switch and its layout, then its first paint, in microseconds.
std::pair<qint64, qint64> switchTo(DashboardView &view, CockpitModel::DetailTab tab)
{
    QElapsedTimer timer;
    timer.start();
    view.setTab(tab);
    settle();
    const qint64 shown = timer.nsecsElapsed() / 1000;
    paint(view);
    return {shown, timer.nsecsElapsed() / 1000 - shown};
}

int run(const QTemporaryDir &home)
{
    const QString folder = home.filePath(QStringLiteral("home/Projekte/tool"));
    QDir().mkpath(folder);
    QFile readme(folder + QStringLiteral("/README.md"));
    if (!readme.open(QIODevice::WriteOnly))
        return 1;
    bench::Prose prose(7);
    for (int i = 0; i < 400; ++i) {
        if (i % 25 == 0)
            readme.write(QStringLiteral("## Abschnitt %1\n").arg(i).toUtf8());
        else if (i % 5 == 0)
            readme.write(QStringLiteral("- %1\n").arg(prose.sentence()).toUtf8());
        else
            readme.write((prose.sentence() + QStringLiteral(" Mehr in [der Doku](https://example.org/%1).\n").arg(i)).toUtf8());
    }
    readme.close();

    TolvarData data;
    data.projectPath = folder;
    data.git.isRepo = true;
    data.git.staleDays = 40;
    data.report = bench::fullReport(prose, 8);
    TolvarStore::FolderCache project;
    project.id = QUuid::createUuid();
    project.displayName = QStringLiteral("tool");
    project.path = folder;
    project.data = data;

    TolvarStore store(StoreEnvironment::headless());
    DashboardView view(store, project, {});
    view.resize(900, 700);
    view.show();
    drawn(view);

    const QList<CockpitModel::DetailTab> tabs = CockpitModel::allTabs();
    for (const bool again : {false, true}) {
        QStringList times;
        // From the overview to each other tab and back.
        for (qsizetype i = 1; i < tabs.size(); ++i) {
            const auto [shown, painted] = switchTo(view, tabs.at(i));
            times << QStringLiteral("%1 %2 ms + paint %3 ms")
                         .arg(CockpitModel::label(tabs.at(i)))
                         .arg(shown / 1000.0, 0, 'f', 1)
                         .arg(painted / 1000.0, 0, 'f', 1);
            switchTo(view, tabs.first());
        }
        line(QStringLiteral("bench cockpit tabs, %1 switch: %2")
                 .arg(again ? QStringLiteral("second") : QStringLiteral("first"), times.join(QStringLiteral(", "))));
    }

    // The plain way: the shown dashboard hidden and shown again, laid out
    // and painted, no page built.
    {
        QElapsedTimer timer;
        timer.start();
        view.hide();
        view.show();
        settle();
        const qint64 shown = timer.nsecsElapsed() / 1000;
        paint(view);
        line(QStringLiteral("bench cockpit tabs, plain hide and show of the shown tab: %1 ms + paint %2 ms")
                 .arg(shown / 1000.0, 0, 'f', 1)
                 .arg((timer.nsecsElapsed() / 1000 - shown) / 1000.0, 0, 'f', 1));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid()) {
        line(QStringLiteral("bench cockpit tabs: no temporary folder"));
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
