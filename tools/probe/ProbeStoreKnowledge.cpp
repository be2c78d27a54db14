// Verbs of the `store` area for the portfolio knowledge and resonance:
//
//   store index [--top N]                 the index (and a histogram of N tags)
//   store search QUERY [--top N] [--min S]
//   store tag TAG
//   store capscan [--force]               the knowledge scan
//   store ask QUESTION                    the question to the portfolio
//   store startup                         the start-up task
//   store resonance [STEP ...]            computes, then each STEP in turn:
//       recompute | dismiss I | verdict I | plan I | retire-rest I | focus I
//       (I: a position in the current cluster list, from 0)
//
// index, search, tag and ask rebuild the index first. Each adds the keys
// `knowledge`, `answer` and `resonance` to the store's output.

#include "Probe.h"
#include "ProbeStoreVerbs.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>

#include "Models/Json.h"
#include "Models/Uuids.h"
#include "Services/Core/Async.h"
#include "Services/Store/TolvarStore.h"

namespace {

using namespace tolvar;

// What the verbs of this file found, for their report.
struct Findings {
    // Only index changes this, through --top; the other verbs report with the 30 set here.
    int histogramTop = 30;
    // hits is filled by search and withTag by tag, so after the other verbs the report shows both
    // as empty arrays.
    QList<CapabilityHit> hits;
    QList<ProjectCapability> withTag;
    // Empty unless ask ran; the report turns that into null, which stays distinct from an answer
    // with no text.
    std::optional<QString> answer;
};

// A verb and its report are separate callbacks that share just the store, so what the verb found
// travels through this one object. Its fields are never reset, which suits one verb per process.
Findings &findings()
{
    static Findings state;
    return state;
}

// Runs a local event loop until the store's idle signal ends it. Events are still delivered
// meanwhile, so asynchronous work can go on while the caller waits.
void waitIdle(TolvarStore &store)
{
    // Needed before the loop: a store that is already idle may send no further signal, and exec()
    // would then not return.
    if (store.isIdle())
        return;
    QEventLoop loop;
    QObject::connect(&store, &TolvarStore::idle, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits for the store, so that callers query a finished index and not one still being built.
void rebuild(TolvarStore &store)
{
    store.rebuildCapabilityIndex();
    waitIdle(store);
}

// Takes "NAME VALUE" out of the words; false when its value is missing.
bool takeOption(QStringList &rest, const QString &name, QString &value)
{
    const qsizetype at = rest.indexOf(name);
    // An absent option counts as success and leaves value untouched, which is how the callers'
    // defaults survive.
    if (at < 0)
        return true;
    if (at + 1 >= rest.size())
        return false;
    value = rest.at(at + 1);
    // Both words go, so that what remains is positional. Just the first occurrence is taken:
    // "--top 5 --top 9" leaves two words behind, and the callers' check of the remaining words
    // refuses them.
    rest.remove(at, 2);
    return true;
}

// Accepts integers from 0 up: "12" gives 12, while "-1" and "x" make it return false.
bool takeInt(QStringList &rest, const QString &name, int &value)
{
    QString text;
    if (!takeOption(rest, name, text))
        return false;
    // No text means the option was not given, so value keeps the caller's default.
    if (text.isEmpty())
        return true;
    bool ok = false;
    // A failed conversion writes 0 here, so value may be used only after a true result.
    value = text.toInt(&ok);
    return ok && value >= 0;
}

QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Mixes two sources: totals, histogram and index are read from the store at report time, hits and
// withTag come from the findings. The keys are present whichever verb ran.
QJsonObject knowledgeOf(const TolvarStore &store)
{
    const TagUniverse universe = store.tagUniverse();
    QJsonArray histogram;
    for (const TagStat &row : store.tagHistogram(findings().histogramTop)) {
        histogram.append(QJsonObject{{QStringLiteral("tag"), row.tag},
                                     {QStringLiteral("count"), row.count},
                                     {QStringLiteral("projectCount"), row.projectCount}});
    }
    // dims gives the length of the embedding instead of its numbers; an entry with an empty
    // embedding shows 0.
    QJsonArray index;
    for (const IndexedCapability &entry : store.capabilityIndex()) {
        index.append(QJsonObject{{QStringLiteral("project"), entry.projectName},
                                 {QStringLiteral("path"), entry.projectPath},
                                 {QStringLiteral("name"), entry.capability.name},
                                 {QStringLiteral("dims"), int(entry.embedding.size())}});
    }
    QJsonArray hits;
    for (const CapabilityHit &hit : findings().hits) {
        hits.append(QJsonObject{{QStringLiteral("project"), hit.project},
                                {QStringLiteral("path"), hit.path},
                                {QStringLiteral("name"), hit.capability.name},
                                {QStringLiteral("score"), double(hit.score)}});
    }
    QJsonArray withTag;
    for (const ProjectCapability &entry : findings().withTag) {
        withTag.append(QJsonObject{{QStringLiteral("project"), entry.project},
                                   {QStringLiteral("path"), entry.path},
                                   {QStringLiteral("name"), entry.capability.name}});
    }
    return QJsonObject{
        {QStringLiteral("total"), store.portfolioCapabilityTotal()},
        {QStringLiteral("universe"), QJsonObject{{QStringLiteral("tags"), universe.tags},
                                                 {QStringLiteral("capabilities"), universe.capabilities},
                                                 {QStringLiteral("projects"), universe.projects}}},
        {QStringLiteral("histogram"), histogram},
        {QStringLiteral("index"), index},
        {QStringLiteral("hits"), hits},
        {QStringLiteral("withTag"), withTag},
    };
}

// Ids are written as upper-case text throughout, so a reader can match the keys of targets with
// the id of each cluster.
QJsonObject resonanceOf(const TolvarStore &store)
{
    const auto nameOf = [&store](const QUuid &id) -> std::optional<QString> {
        for (const auto &folder : store.cachedFolders()) {
            if (folder.id == id)
                return folder.displayName;
        }
        return std::nullopt;
    };
    QJsonArray clusters;
    QJsonObject targets;
    for (const auto &cluster : store.resonanceClusters()) {
        QJsonArray members;
        // A member whose folder is not among the cached ones becomes null instead of being
        // dropped, so the array keeps the cluster's size.
        for (const QUuid &id : cluster.memberIds)
            members.append(orNull(nameOf(id)));
        clusters.append(QJsonObject{{QStringLiteral("id"), Uuids::toUpperText(cluster.id)},
                                    {QStringLiteral("members"), members},
                                    {QStringLiteral("maxSimilarity"), double(cluster.maxSimilarity)},
                                    {QStringLiteral("kind"), ResonanceEngine::kindText(cluster.kind)}});
        const auto target = store.mergeTarget(cluster);
        // A cluster without a merge target still gets its key, with null as the value.
        targets.insert(Uuids::toUpperText(cluster.id), target ? QJsonValue(target->displayName) : QJsonValue::Null);
    }
    QJsonObject verdicts;
    for (auto it = store.resonanceVerdicts().cbegin(); it != store.resonanceVerdicts().cend(); ++it)
        verdicts.insert(Uuids::toUpperText(it.key()), json::encode(it.value()));
    QJsonObject plans;
    for (auto it = store.mergePlans().cbegin(); it != store.mergePlans().cend(); ++it)
        plans.insert(Uuids::toUpperText(it.key()), it.value());
    QStringList dismissed;
    for (const QUuid &id : store.dismissedResonanceIds())
        dismissed.append(Uuids::toUpperText(id));
    // Sorted so that the output does not depend on the order in which the store hands out the ids.
    dismissed.sort();
    const auto &focus = store.resonanceFocus();
    return QJsonObject{
        {QStringLiteral("clusters"), clusters},
        {QStringLiteral("verdicts"), verdicts},
        {QStringLiteral("plans"), plans},
        {QStringLiteral("dismissed"), QJsonArray::fromStringList(dismissed)},
        {QStringLiteral("targets"), targets},
        {QStringLiteral("focus"), focus ? QJsonValue(Uuids::toUpperText(*focus)) : QJsonValue::Null},
    };
}

void report(TolvarStore &store, QJsonObject &output)
{
    output.insert(QStringLiteral("knowledge"), knowledgeOf(store));
    output.insert(QStringLiteral("answer"), orNull(findings().answer));
    output.insert(QStringLiteral("resonance"), resonanceOf(store));
}

int usage(const char *text)
{
    return probe::usageError(QString::fromUtf8(text));
}

// -- the verbs --------------------------------------------------------------------

const char kIndexUsage[] = "store index [--top N]";
const char kSearchUsage[] = "store search QUERY [--top N] [--min S]";
const char kTagUsage[] = "store tag TAG";
const char kCapscanUsage[] = "store capscan [--force]";
const char kAskUsage[] = "store ask QUESTION";
const char kStartupUsage[] = "store startup";
const char kResonanceUsage[] =
    "store resonance [recompute | dismiss I | verdict I | plan I | retire-rest I | focus I ...]";

// Takes the words by value because takeInt removes those it uses. It must run before the isEmpty
// test, which then refuses whatever is left over.
int index(TolvarStore &store, QStringList rest)
{
    if (!takeInt(rest, QStringLiteral("--top"), findings().histogramTop) || !rest.isEmpty())
        return usage(kIndexUsage);
    rebuild(store);
    return probe::Ok;
}

int search(TolvarStore &store, QStringList rest)
{
    // These defaults, 8 hits and a minimum score of 0.25, hold unless --top or --min replaces
    // them.
    int top = 8;
    QString minText;
    // Both options are taken out first, so exactly one word, the query, must remain. A query of
    // several words has to arrive as a single argument.
    if (!takeInt(rest, QStringLiteral("--top"), top) || !takeOption(rest, QStringLiteral("--min"), minText)
        || rest.size() != 1)
        return usage(kSearchUsage);
    float minScore = 0.25f;
    if (!minText.isEmpty()) {
        bool ok = false;
        minScore = minText.toFloat(&ok);
        if (!ok)
            return usage(kSearchUsage);
    }
    // Comes after all argument checks, so a mistyped call ends before the rebuild starts.
    rebuild(store);
    findings().hits = store.searchPortfolio(rest.first(), top, minScore);
    return probe::Ok;
}

int tag(TolvarStore &store, const QStringList &rest)
{
    if (rest.size() != 1)
        return usage(kTagUsage);
    rebuild(store);
    // Read after the rebuild and kept for the report, since the verb itself returns just an exit
    // code.
    findings().withTag = store.capabilitiesWithTag(rest.first());
    return probe::Ok;
}

int capscan(TolvarStore &store, QStringList rest)
{
    // removeAll returns how many words it removed, so a repeated --force is accepted and any other
    // word is left for the check below.
    const bool force = rest.removeAll(QStringLiteral("--force")) > 0;
    if (!rest.isEmpty())
        return usage(kCapscanUsage);
    // Not waited for here: the area waits for the idle store before it calls the report.
    store.capabilityScan(force);
    return probe::Ok;
}

int ask(TolvarStore &store, const QStringList &rest)
{
    if (rest.size() != 1)
        return usage(kAskUsage);
    rebuild(store);
    // Blocks until the task has finished, so the answer is in place before the report reads it.
    findings().answer = Async::runToCompletion(store.askPortfolio(rest.first()));
    return probe::Ok;
}

int startup(TolvarStore &, const QStringList &rest)
{
    // The task itself started with the store (see the environment below).
    return rest.isEmpty() ? probe::Ok : usage(kStartupUsage);
}

// Works in two passes: the first checks the form of all steps, the second runs them one by one.
// Whether a position exists can be told only in the second pass, because the cluster list is
// computed in between and steps may change it.
int resonance(TolvarStore &store, const QStringList &rest)
{
    // Checked before anything runs.
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString &step = rest.at(i);
        if (step == QLatin1String("recompute"))
            continue;
        const bool positional = step == QLatin1String("dismiss") || step == QLatin1String("verdict")
                                || step == QLatin1String("plan") || step == QLatin1String("retire-rest")
                                || step == QLatin1String("focus");
        bool ok = false;
        // toInt runs before ok is read. "-1" fails the comparison with 0; "x" converts to 0 and is
        // caught by ok instead. A step at the end without its number is refused by the size test.
        if (!positional || i + 1 >= rest.size() || rest.at(i + 1).toInt(&ok) < 0 || !ok)
            return usage(kResonanceUsage);
        // Skips the number just checked: in "dismiss 0 recompute" the loop goes from word 0 to
        // word 2.
        ++i;
    }
    store.computeResonances();
    waitIdle(store);
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString &step = rest.at(i);
        if (step == QLatin1String("recompute")) {
            store.computeResonances();
            waitIdle(store);
            continue;
        }
        // Needs no bounds or format check, since the first pass has proved that a valid number
        // follows.
        const int position = rest.at(++i).toInt();
        // Compared with the list as it is now. A failure here ends the run, but the steps before
        // it have already taken effect.
        if (position >= store.resonanceClusters().size())
            return probe::failure(QStringLiteral("no cluster at position ") + QString::number(position));
        // Held by value, so the step can use the cluster even if the store's list changes
        // meanwhile.
        const TolvarStore::ResonanceCluster cluster = store.resonanceClusters().at(position);
        if (step == QLatin1String("dismiss"))
            store.dismissResonance(cluster.id);
        else if (step == QLatin1String("verdict"))
            store.resonanceVerdict(cluster);
        else if (step == QLatin1String("plan"))
            store.mergePlan(cluster);
        else if (step == QLatin1String("retire-rest"))
            store.retireAllButMergeTarget(cluster);
        else
            store.setResonanceFocus(cluster.id);
        // The next step's position refers to the list after this step has settled, so it must not
        // be looked up earlier.
        waitIdle(store);
    }
    return probe::Ok;
}

const probe::StoreVerb indexVerb("index", kIndexUsage, nullptr, index, report);
const probe::StoreVerb searchVerb("search", kSearchUsage, nullptr, search, report);
const probe::StoreVerb tagVerb("tag", kTagUsage, nullptr, tag, report);
const probe::StoreVerb capscanVerb("capscan", kCapscanUsage, nullptr, capscan, report);
const probe::StoreVerb askVerb("ask", kAskUsage, nullptr, ask, report);
// The only verb here with a prepare function: the flag has to be set before the store is made, as
// startup itself starts nothing.
const probe::StoreVerb startupVerb(
    "startup", kStartupUsage, [](StoreEnvironment &env) { env.startUpTask = true; }, startup, report);
const probe::StoreVerb resonanceVerb("resonance", kResonanceUsage, nullptr, resonance, report);

} // namespace
