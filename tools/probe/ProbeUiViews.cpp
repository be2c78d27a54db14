// Pictures for `ui shot`: the mascot in its four moods and the scan
// progress window.
//
// `ui shot progress` shows the window on the probe's store; its scan state
// comes from the environment:
//   TOLVAR_PROBE_SCAN="[done:]MODE:COMPLETED:TOTAL[:PROJECT]"  (MODE ai|git;
//       without "done:" the store is scanning and PROJECT is in hand)
//   TOLVAR_PROBE_SCAN_STATUS="status line"
//   TOLVAR_PROBE_AGENTS="NAME[=running|done],…"  (ai scans; an empty value
//       is an empty agent list)
// The log block shows the log file under the probe's HOME.

#include "Probe.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QWidget>

#include "Services/Store/TolvarStore.h"
#include "Views/Kit/Mascot.h"
#include "Views/Shell/ScanProgressWindow.h"

namespace {

using namespace tolvar;

std::unique_ptr<QWidget> mascotRow(TolvarStore &)
{
    auto row = std::make_unique<QWidget>();
    row->setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(row.get());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    for (const MascotMood mood : MascotMood::allCases())
        layout->addWidget(new Mascot(mood, 64, row.get()));
    return row;
}

void applyScanEnvironment(TolvarStore &store)
{
    const QString scan = qEnvironmentVariable("TOLVAR_PROBE_SCAN");
    QStringList fields = scan.split(QLatin1Char(':'));
    bool scanning = true;
    if (!fields.isEmpty() && fields.first() == QLatin1String("done")) {
        scanning = false;
        fields.removeFirst();
    }
    if (fields.size() >= 3) {
        store.setScanMode(TolvarStore::scanModeFromText(fields.at(0)).value_or(TolvarStore::ScanMode::Git));
        store.setScanCompleted(fields.at(1).toInt());
        store.setScanTotal(fields.at(2).toInt());
        store.setIsScanning(scanning);
        if (fields.size() >= 4)
            store.setCurrentScanProject(fields.mid(3).join(QLatin1Char(':')));
    }
    if (qEnvironmentVariableIsSet("TOLVAR_PROBE_SCAN_STATUS")) {
        store.setStatusMessage(qEnvironmentVariable("TOLVAR_PROBE_SCAN_STATUS"));
    }
    if (qEnvironmentVariableIsSet("TOLVAR_PROBE_AGENTS")) {
        QList<TolvarStore::AgentProgress> agents;
        for (const QString &entry : qEnvironmentVariable("TOLVAR_PROBE_AGENTS").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString name = entry.section(QLatin1Char('='), 0, 0);
            const QString state = entry.section(QLatin1Char('='), 1);
            agents.append({name, state == QLatin1String("running"), state == QLatin1String("done")});
        }
        store.setAgentStatus(agents);
    }
}

std::unique_ptr<QWidget> progressWindow(TolvarStore &store)
{
    applyScanEnvironment(store);
    return ScanProgressWindow::makeWindow(store);
}

const probe::ShotKind mascotShot("mascot", [](TolvarStore &store) { return mascotRow(store); });
const probe::ShotKind progressShot("progress", [](TolvarStore &store) { return progressWindow(store); });

} // namespace
