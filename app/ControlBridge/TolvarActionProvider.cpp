/*
 * Turns an action name and its string parameters into a call on the store or the editor, and
 * answers whether the request was accepted, not how the work ended. executeNow first handles the
 * two actions that need no project, then checks the name against actions(), then looks the project
 * up by display name, and last picks the operation. The coroutine methods wrap the static ones
 * without suspending.
 */
#include "ControlBridge/TolvarActionProvider.h"

#include "ControlBridge/TolvarBridge.h"
#include "Platform/ReEntryActions.h"
#include "Services/Store/TolvarStore.h"

namespace tolvar {

namespace {

halvik::ActionResult answer(bool success, QString message)
{
    halvik::ActionResult result;
    result.success = success;
    result.message = std::move(message);
    return result;
}

// A folder without data, or with data but no retired mark, counts as active: "retire" toggles it
// and "reactivate" leaves it alone.
bool isRetired(const TolvarStore::FolderCache &folder)
{
    return folder.data && folder.data->retired.value_or(false);
}

// The single analyses that take only the project's id, with their message.
struct SingleAnalysis {
    // Must also appear in actions(), since executeNow rejects unlisted names before it searches
    // this table.
    const char *action;
    // A row fits only a store method with exactly this signature; deepAnalyze takes a further flag
    // and so has its own branch.
    void (TolvarStore::*start)(const QUuid &);
    const char *message;
};

const SingleAnalysis kSingleAnalyses[] = {
    {"fullAnalysis", &TolvarStore::runFullAnalysis, "full analysis started"},
    {"potential", &TolvarStore::analyzePotential, "potential analysis started"},
    {"demand", &TolvarStore::validateDemand, "demand validation started"},
    {"implementation", &TolvarStore::analyzeImplementation, "implementation audit started"},
    {"setupCheck", &TolvarStore::runSetupCheck, "setup check started"},
    {"marketing", &TolvarStore::analyzeMarketing, "marketing analysis started"},
};

} // namespace

TolvarActionProvider::TolvarActionProvider(TolvarStore *store) : m_store(store) {}

// This list is also the gate in executeNow: a project action missing here is answered as unknown.
// Each name except deleteProject needs its own branch or table row there, because whatever reaches
// the end of that method is taken as deleteProject.
QStringList TolvarActionProvider::actions()
{
    return {QStringLiteral("triage"),         QStringLiteral("deepAnalyze"),    QStringLiteral("fullAnalysis"),
            QStringLiteral("retire"),         QStringLiteral("reactivate"),     QStringLiteral("openEditor"),
            QStringLiteral("potential"),      QStringLiteral("demand"),         QStringLiteral("implementation"),
            QStringLiteral("setupCheck"),     QStringLiteral("marketing"),      QStringLiteral("archiveProject"),
            QStringLiteral("deleteProject"),  QStringLiteral("resonanceVerdict")};
}

halvik::ActionResult TolvarActionProvider::executeNow(TolvarStore &store, const QString &action,
                                                      const halvik::StringMap &parameters)
{
    if (action == QLatin1String("triage")) {
        // aiScan does nothing while a scan runs; otherwise it switches to
        // the AI mode and keeps its pass as the store's scan task.
        if (!store.isScanning())
            store.aiScan(false);
        // The answer is the same when a scan was already running, so success does not mean that a
        // new one began.
        return answer(true, QStringLiteral("triage (fast pass) started"));
    }
    if (action == QLatin1String("resonanceVerdict")) {
        // Without a usable "index" this is 0, so the request goes to the first cluster if there is
        // one.
        const qint64 index = TolvarBridge::clusterIndex(parameters);
        const auto &clusters = store.resonanceClusters();
        // clusterIndex can return a negative number, so both ends are checked before at(). With no
        // clusters, index 0 fails as 0 >= 0 and the answer reads "no cluster at index 0 (have 0)".
        if (index < 0 || index >= clusters.size())
            return answer(false, QStringLiteral("no cluster at index ") + QString::number(index)
                                     + QStringLiteral(" (have ") + QString::number(clusters.size())
                                     + QStringLiteral(")"));
        store.resonanceVerdict(clusters.at(index));
        return answer(true, QStringLiteral("verdict requested for cluster ") + QString::number(index));
    }
    if (!actions().contains(action))
        return answer(false, QStringLiteral("unknown action: ") + action);

    // Every other action names a project.
    if (!parameters.contains(QStringLiteral("project")))
        return answer(false, QStringLiteral("project not found"));
    const QString name = parameters.value(QStringLiteral("project"));
    // The result is a copy of the cached folder, so its id, path and name stay usable below even
    // if a store call changes the cache.
    const std::optional<TolvarStore::FolderCache> folder = TolvarBridge::project(store, name);
    if (!folder)
        return answer(false, QStringLiteral("project not found"));
    const QUuid id = folder->id;
    const QString named = action + QStringLiteral(": ") + name;

    if (action == QLatin1String("deepAnalyze")) {
        // deepAnalyze ignores a project whose analysis is running.
        store.deepAnalyze(id, true);
        return answer(true, QStringLiteral("deep analysis started"));
    }
    // For "demand" the third row matches, validateDemand(id) runs and the answer is "demand
    // validation started". A name without a row goes on to the branches below.
    for (const SingleAnalysis &analysis : kSingleAnalyses) {
        if (action == QLatin1String(analysis.action)) {
            (store.*analysis.start)(id);
            return answer(true, QString::fromUtf8(analysis.message));
        }
    }
    // Each of the two changes the mark only from the state its name
    // leaves, so "retire" never makes a retired project active again.
    if (action == QLatin1String("retire")) {
        // The store offers a toggle here, not a setter, so the current mark decides whether to
        // call it. A project that is already retired gets the same successful answer with no
        // change.
        if (!isRetired(*folder))
            store.toggleRetired(id);
        return answer(true, named);
    }
    if (action == QLatin1String("reactivate")) {
        if (isRetired(*folder))
            store.toggleRetired(id);
        return answer(true, named);
    }
    if (action == QLatin1String("openEditor")) {
        ReEntryActions::openEditor(folder->path);
        return answer(true, QStringLiteral("opened editor: ") + folder->displayName);
    }
    if (action == QLatin1String("archiveProject")) {
        store.archiveProject(id);
        return answer(true, named);
    }
    // deleteProject, the last of the list.
    store.deleteProject(id);
    return answer(true, named);
}

QCoro::Task<halvik::ActionResult> TolvarActionProvider::execute(QString action, halvik::StringMap parameters)
{
    // The store is resolved on each call, so a provider built without one touches the shared store
    // only when it is used.
    const halvik::ActionResult result = executeNow(m_store ? *m_store : TolvarStore::shared(), action, parameters);
    co_return result;
}

QCoro::Task<QStringList> TolvarActionProvider::availableActions()
{
    const QStringList names = actions();
    co_return names;
}

} // namespace tolvar
