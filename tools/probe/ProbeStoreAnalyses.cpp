// `store analyze ACTION NAME [ACTION NAME ...]`: starts the single-project
// analyses in order in one turn and reports, besides the store's usual
// output, which projects each analysis's running set held right after the
// last start and once the store was idle.

#include "ProbeStoreVerbs.h"

#include "Probe.h"

#include <QJsonArray>

#include <functional>
#include <optional>
#include <utility>

#include "Services/Store/TolvarStore.h"

namespace {

using namespace tolvar;

constexpr const char *kUsageText = "analyze potential|audit|demand|setup-check|marketing|full NAME ...";
const QString kUsage = QStringLiteral("tolvar-probe store ") + QString::fromLatin1(kUsageText);

struct Action {
    const char *word;
    void (TolvarStore::*start)(const QUuid &);
};

const Action kActions[] = {
    {"potential", &TolvarStore::analyzePotential},     {"audit", &TolvarStore::analyzeImplementation},
    {"demand", &TolvarStore::validateDemand},          {"setup-check", &TolvarStore::runSetupCheck},
    {"marketing", &TolvarStore::analyzeMarketing},     {"full", &TolvarStore::runFullAnalysis},
};

const Action *actionNamed(const QString &word)
{
    for (const Action &action : kActions) {
        if (word == QLatin1String(action.word))
            return &action;
    }
    return nullptr;
}

// Each running set with the sorted names of its projects.
QJsonObject runningOf(const TolvarStore &store)
{
    const auto names = [&store](const QSet<QUuid> &ids) {
        QStringList found;
        for (const auto &project : store.discoveredProjects()) {
            if (ids.contains(project.id))
                found.append(project.name);
        }
        found.sort();
        return QJsonArray::fromStringList(found);
    };
    return QJsonObject{{QStringLiteral("fullAnalysis"), names(store.fullAnalysisIds())},
                       {QStringLiteral("potential"), names(store.analyzingPotentialIds())},
                       {QStringLiteral("implementation"), names(store.implementingIds())},
                       {QStringLiteral("setupCheck"), names(store.setupCheckIds())},
                       {QStringLiteral("demand"), names(store.validatingDemandIds())},
                       {QStringLiteral("marketing"), names(store.marketingIds())}};
}

// The sets right after the last start; one verb runs per process.
std::optional<QJsonObject> &afterStart()
{
    static std::optional<QJsonObject> running;
    return running;
}

int startAnalyses(TolvarStore &store, const QStringList &rest)
{
    if (rest.isEmpty() || rest.size() % 2 != 0)
        return probe::usageError(kUsage);
    // Every word is checked before anything starts.
    QList<std::pair<const Action *, QUuid>> starts;
    for (qsizetype i = 0; i < rest.size(); i += 2) {
        const Action *action = actionNamed(rest.at(i));
        std::optional<QUuid> id;
        for (const auto &project : store.discoveredProjects()) {
            if (project.name == rest.at(i + 1)) {
                id = project.id;
                break;
            }
        }
        if (!action || !id)
            return probe::usageError(kUsage);
        starts.append({action, *id});
    }
    for (const auto &[action, id] : starts)
        (store.*(action->start))(id);
    afterStart() = runningOf(store);
    return probe::Ok;
}

void reportAnalyses(TolvarStore &store, QJsonObject &output)
{
    output.insert(QStringLiteral("running"),
                  QJsonObject{{QStringLiteral("afterStart"), afterStart().value_or(QJsonObject())},
                              {QStringLiteral("atEnd"), runningOf(store)}});
}

const probe::StoreVerb analyzeVerb("analyze", kUsageText, nullptr, startAnalyses, reportAnalyses);

} // namespace
