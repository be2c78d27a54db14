// Area `store`: the central store on the settings and files of the
// environment. Each verb runs one operation until the store is idle and
// prints every status line it wrote, every notification it posted and the
// cached projects with their comeback ranking.

#include "Probe.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include "Models/Uuids.h"
#include "Services/NotificationBackend.h"
#include "Services/TolvarLogger.h"
#include "Services/ComebackRanking.h"
#include "Services/TolvarStore.h"

namespace {

using namespace tolvar;

const char *const kUsage = "store state | gitscan | gitscan-only | aiscan [--force] [--select NAME ...] | triage | "
                           "cancel-after MS VERB";

void waitUntilIdle(TolvarStore &store)
{
    if (store.isIdle())
        return;
    QEventLoop loop;
    QObject::connect(&store, &TolvarStore::idle, &loop, &QEventLoop::quit);
    loop.exec();
}

// Selects the discovered projects of these names; false when one of them
// names no discovered project.
bool select(TolvarStore &store, const QStringList &names)
{
    for (const QString &name : names) {
        bool found = false;
        for (const auto &project : store.discoveredProjects()) {
            if (project.name == name && !store.selectedProjectIds().contains(project.id)) {
                store.toggleSelection(project.id);
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

// Starts a verb's operation (its words after the verb in `rest`); false for
// a verb this area does not know or words it does not take.
bool start(TolvarStore &store, const QString &verb, QStringList rest)
{
    if (verb == QLatin1String("aiscan")) {
        bool force = false;
        if (!rest.isEmpty() && rest.first() == QLatin1String("--force")) {
            force = true;
            rest.removeFirst();
        }
        if (!rest.isEmpty()) {
            if (rest.first() != QLatin1String("--select") || rest.size() < 2)
                return false;
            rest.removeFirst();
            if (!select(store, rest))
                return false;
        }
        store.aiScan(force);
        return true;
    }
    if (!rest.isEmpty())
        return false;
    if (verb == QLatin1String("state"))
        return true;
    if (verb == QLatin1String("gitscan-only")) {
        store.gitScanOnly();
        return true;
    }
    if (verb == QLatin1String("gitscan")) {
        store.gitScan();
        return true;
    }
    if (verb == QLatin1String("triage")) {
        store.autoTriageUnscored();
        return true;
    }
    return false;
}

QJsonValue projectsOf(const TolvarStore &store)
{
    QJsonArray projects;
    for (const auto &cached : store.cachedFolders()) {
        const auto gem = cached.gemScore();
        projects.append(QJsonObject{
            {QStringLiteral("id"), Uuids::toUpperText(cached.id)},
            {QStringLiteral("name"), cached.displayName},
            {QStringLiteral("path"), cached.path},
            {QStringLiteral("tier"), TolvarStore::tierText(cached.tier())},
            {QStringLiteral("retireSuggested"), cached.retireSuggested()},
            {QStringLiteral("score"), gem ? QJsonValue(double(*gem)) : QJsonValue(QJsonValue::Null)},
        });
    }
    return projects;
}

QJsonValue notificationsOf(const NotificationBackend &backend)
{
    QJsonArray out;
    const auto *recording = dynamic_cast<const RecordingNotificationBackend *>(&backend);
    if (!recording)
        return out;
    for (const auto &posted : recording->posted()) {
        out.append(QJsonObject{
            {QStringLiteral("title"), posted.title},
            {QStringLiteral("body"), posted.body},
            {QStringLiteral("category"), posted.category},
            {QStringLiteral("actions"), QJsonArray::fromStringList(posted.actions)},
            {QStringLiteral("userInfo"), posted.userInfo},
        });
    }
    return out;
}

int storeArea(const QStringList &args)
{
    if (args.isEmpty())
        return probe::usageError(QString::fromLatin1(kUsage));
    QString verb = args.at(0);
    QStringList rest = args.mid(1);
    std::optional<int> cancelAfterMs;
    if (verb == QLatin1String("cancel-after")) {
        bool ok = false;
        const int ms = args.size() >= 3 ? args.at(1).toInt(&ok) : -1;
        if (!ok || ms < 0)
            return probe::usageError(QString::fromLatin1(kUsage));
        cancelAfterMs = ms;
        verb = args.at(2);
        rest = args.mid(3);
    }

    TolvarStore store(StoreEnvironment::headless());
    QStringList status;
    QObject::connect(&store, &TolvarStore::statusMessageChanged, &store,
                     [&]() { status.append(store.statusMessage()); });
    if (!start(store, verb, rest))
        return probe::usageError(QString::fromLatin1(kUsage));
    if (cancelAfterMs) {
        QEventLoop loop;
        QTimer::singleShot(*cancelAfterMs, &loop, [&]() {
            store.cancelScan();
            loop.quit();
        });
        loop.exec();
    }
    waitUntilIdle(store);

    QJsonArray ranked;
    for (const auto &row : store.prioritizedProjects()) {
        ranked.append(QJsonObject{{QStringLiteral("name"), row.name},
                                  {QStringLiteral("rank"), row.priority},
                                  {QStringLiteral("eligible"), row.comebackEligible},
                                  {QStringLiteral("reason"), row.comebackReason}});
    }
    QJsonArray top;
    for (const auto &row : store.topPriorityProjects())
        top.append(row.name);
    const QJsonObject state{{QStringLiteral("projects"), projectsOf(store)},
                            {QStringLiteral("ranked"), ranked},
                            {QStringLiteral("top"), top}};
    probe::printJson(QJsonObject{{QStringLiteral("status"), QJsonArray::fromStringList(status)},
                                 {QStringLiteral("notifications"), notificationsOf(store.notificationManager())},
                                 {QStringLiteral("state"), state}});
    TolvarLogger::flush();
    return probe::Ok;
}

const probe::Registrar storeRegistrar("store", kUsage, [](const QStringList &args) { return storeArea(args); });

} // namespace
