// Resonance: groups of related projects among the scored, active ones,
// proposed by the agent or found offline by shared words; the agent's
// verdict and merge plan per group; retiring all members but the merge
// target. Everything here lives in memory only, except the retired marks.

#include "Services/Store/TolvarStore.h"

#include <QPointer>

#include <QCoroTimer>

#include <chrono>

#include "Models/ReportOperations.h"
#include "Models/Text.h"
#include "Models/Uuids.h"
#include "Services/Agents/AIProvider.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Store/PortfolioPrompts.h"

namespace tolvar {

namespace {

// Offline, two projects are related from this word-set similarity on.
constexpr float kEdgeThreshold = 0.2f;

// The agent's answer to the grouping prompt, decoded plainly.
struct AgentClusterEntry {
    QStringList projekte;
    // Only "duplikat" and "merge" select a kind of their own; other text counts as an overlap.
    QString typ;
    QString begruendung;
    QString empfehlung;
    // Absent when the agent names no target; mergeTarget then finds nothing and no member can be
    // retired through it.
    std::optional<QString> mergeZiel;

    static auto jsonFields()
    {
        using C = AgentClusterEntry;
        return std::tuple{json::field("projekte", &C::projekte), json::field("typ", &C::typ),
                          json::field("begruendung", &C::begruendung), json::field("empfehlung", &C::empfehlung),
                          json::field("merge_ziel", &C::mergeZiel)};
    }
};

struct AgentClusterAnswer {
    QList<AgentClusterEntry> clusters;

    static auto jsonFields() { return std::tuple{json::field("clusters", &AgentClusterAnswer::clusters)}; }
};

// One text for the three ways an answer can fail: the request throws, no braces are found, or the
// JSON does not decode.
const QString &fallbackWarning()
{
    static const QString text = QStringLiteral("llmResonances: no parseable cluster result — falling back");
    return text;
}

// The report's vision, else the score card's note, else a dash.
QString shortVision(const std::optional<TolvarData> &record)
{
    if (record) {
        // The test is for presence, not content: a vision that is there but empty is returned as
        // it is and does not fall through to the note.
        if (record->report && record->report->vision)
            return *record->report->vision;
        if (record->scoring.aiNote)
            return *record->scoring.aiNote;
    }
    return QStringLiteral("—");
}

// A missing record and an unknown idle time both read as 0, so the prompts show such a project as
// "seit 0d ruhend".
qint64 staleDaysOf(const std::optional<TolvarData> &record)
{
    return record ? record->git.staleDays.value_or(0) : 0;
}

// Without a record, or without the mark in it, a project counts as active.
bool isRetired(const std::optional<TolvarData> &record)
{
    return record && record->retired.value_or(false);
}

} // namespace

// -- state ---------------------------------------------------------------------------

void TolvarStore::setResonanceClusters(QList<ResonanceCluster> clusters)
{
    writeCompared(m_resonanceClusters, std::move(clusters), &TolvarStore::resonanceClustersChanged);
}

void TolvarStore::setResonanceVerdicts(QHash<QUuid, ResonanceVerdict> verdicts)
{
    writeCompared(m_resonanceVerdicts, std::move(verdicts), &TolvarStore::resonanceVerdictsChanged);
}

void TolvarStore::setComputingResonances(bool computing)
{
    writeCompared(m_computingResonances, computing, &TolvarStore::computingResonancesChanged);
}

void TolvarStore::setResonanceFocus(std::optional<QUuid> id)
{
    writeCompared(m_resonanceFocus, std::move(id), &TolvarStore::resonanceFocusChanged);
}

// The caller must pass the signal that belongs to the set. It is emitted on each call, even when
// the set already had the wanted state.
void TolvarStore::changeLoading(QSet<QUuid> &set, const QUuid &id, bool loading, void (TolvarStore::*signal)())
{
    if (loading)
        set.insert(id);
    else
        set.remove(id);
    Q_EMIT(this->*signal)();
}

// The pointers lead into m_cachedFolders and hold until that list changes. Callers use them up
// before they wait, and ask again afterwards.
QList<const TolvarStore::FolderCache *> TolvarStore::scoredActiveProjects() const
{
    QList<const FolderCache *> chosen;
    for (const FolderCache &folder : m_cachedFolders) {
        // A gem score of 0 still counts as scored, as the test is whether there is a score at all.
        if (folder.data && folder.gemScore() && !isRetired(folder.data))
            chosen.append(&folder);
    }
    return chosen;
}

// -- clusters ------------------------------------------------------------------------

void TolvarStore::computeResonances()
{
    // The flag is raised before the coroutine starts, so a second call in the same turn of the
    // event loop is dropped as well.
    if (m_computingResonances)
        return;
    setComputingResonances(true);
    runComputeResonances();
}

// Asks the agent first and turns to the word comparison when there is no provider or no usable
// answer. The store may be destroyed during any of the waits, so self is tested after each one
// before a member is touched.
QCoro::Task<> TolvarStore::runComputeResonances()
{
    passStarted();
    QPointer<TolvarStore> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    QCoro::Task<> setup = setupProvider();
    co_await std::move(setup);
    if (!self)
        co_return;
    // Empty means no usable answer. An answer that decodes but yields no group is still a result:
    // it clears the shown clusters and does not start the offline search.
    std::optional<AgentClusters> proposed;
    // The local shared pointer keeps this provider alive through the request, even if m_aiProvider
    // is replaced meanwhile.
    if (const std::shared_ptr<AIProvider> provider = m_aiProvider) {
        QCoro::Task<std::optional<AgentClusters>> asking = llmResonances(provider);
        proposed = co_await std::move(asking);
        if (!self)
            co_return;
    }
    if (proposed) {
        // Hidden as of the moment the answer arrives.
        QList<ResonanceCluster> shown;
        // Dismissed groups are left out of the list, but their verdicts stay in the answer and are
        // stored with the others.
        for (const ResonanceCluster &cluster : std::as_const(proposed->clusters)) {
            if (!m_dismissedResonanceIds.contains(cluster.id))
                shown.append(cluster);
        }
        setResonanceClusters(std::move(shown));
        // The answer's verdicts replace every earlier one.
        setResonanceVerdicts(std::move(proposed->verdicts));
    } else {
        QCoro::Task<> clustering = jaccardResonances();
        co_await std::move(clustering);
        if (!self)
            co_return;
    }
    // Reached from both branches. The early returns above may leave the flag raised, because they
    // happen only when the store itself is gone.
    setComputingResonances(false);
    passEnded();
}

// Sends one line per project, cuts the JSON out of the reply and maps the names in it back to
// project ids. An empty return sends the caller to the offline search.
QCoro::Task<std::optional<TolvarStore::AgentClusters>> TolvarStore::llmResonances(std::shared_ptr<AIProvider> provider)
{
    QStringList lines;
    {
        // The block ends before the request is awaited, so no pointer into the cache lives across
        // the wait; the lines hold their own text.
        const QList<const FolderCache *> projects = scoredActiveProjects();
        // No group can be formed from fewer than two projects, so nothing is asked and no warning
        // is logged.
        if (projects.size() < 2)
            co_return std::nullopt;
        for (const FolderCache *folder : projects) {
            // With a vision "Notes app", a score of 72 and 40 idle days the line reads "- Name:
            // Notes app (Gem 72, seit 40d ruhend)".
            lines.append(QStringLiteral("- ") + folder->displayName + QStringLiteral(": ") + shortVision(folder->data)
                         + QStringLiteral(" (Gem ") + QString::number(folder->gemScore().value_or(0))
                         + QStringLiteral(", seit ") + QString::number(staleDaysOf(folder->data))
                         + QStringLiteral("d ruhend)"));
        }
    }
    const QString prompt = PortfolioPrompts::resonanceClusters(lines);
    const QString model = modelFor(true);

    QPointer<TolvarStore> self(this);
    QString answer;
    bool answered = false;
    // A failed request ends here, so that the pass goes on with the offline search. The answered
    // flag stays false and marks the failure apart from an empty reply.
    try {
        QCoro::Task<QString> asking = provider->complete(prompt, model);
        answer = co_await std::move(asking);
        answered = true;
    } catch (const std::exception &) {
    }
    if (!self)
        co_return std::nullopt;
    if (!answered) {
        TolvarLogger::warn(fallbackWarning());
        co_return std::nullopt;
    }
    // Agents may wrap the JSON in prose, so the text from the first opening to the last closing
    // brace is taken. In 'Here: {"clusters":[]} ok' these are at 6 and 20, which gives 15
    // characters.
    const qsizetype first = answer.indexOf(QLatin1Char('{'));
    const qsizetype last = answer.lastIndexOf(QLatin1Char('}'));
    // Also covers a missing closing brace, where last is -1, and one that stands only before the
    // opening brace.
    if (first < 0 || last < first) {
        TolvarLogger::warn(fallbackWarning());
        co_return std::nullopt;
    }
    const std::optional<AgentClusterAnswer> decoded =
        json::decodeBytes<AgentClusterAnswer>(answer.mid(first, last - first + 1).toUtf8());
    if (!decoded) {
        TolvarLogger::warn(fallbackWarning());
        co_return std::nullopt;
    }

    // The agent's names only pick among the projects it was shown: the
    // scored, active ones as they are now.
    const QList<const FolderCache *> offered = scoredActiveProjects();
    AgentClusters result;
    for (const AgentClusterEntry &entry : decoded->clusters) {
        QList<QUuid> ids;
        for (const QString &name : entry.projekte) {
            const QString wanted = name.toLower();
            // Case is ignored, and the first project in cache order wins when display names are
            // equal. A name that matches none is skipped without a warning.
            for (const FolderCache *folder : offered) {
                if (folder->displayName.toLower() == wanted) {
                    ids.append(folder->id);
                    break;
                }
            }
        }
        // Counted after the look-up: an entry with three names of which one is known leaves one id
        // and is dropped.
        if (ids.size() < 2)
            continue;
        // The comparison is exact, so "Duplikat" with a capital becomes an overlap. The verdict
        // below keeps the agent's own wording of the type.
        const ResonanceEngine::Kind kind = entry.typ == QLatin1String("duplikat") ? ResonanceEngine::Kind::duplikat
                                           : entry.typ == QLatin1String("merge")  ? ResonanceEngine::Kind::mergeKandidat
                                                                                  : ResonanceEngine::Kind::ueberlappung;
        // The id is computed from the members, which lets dismissals and verdicts be matched when
        // a later pass finds the group again.
        const QUuid id = ResonanceEngine::clusterId(ids);
        // The agent gives no similarity, so it is stored as 0.
        result.clusters.append(ResonanceCluster{id, ids, 0.0f, kind});
        // A later entry with the same members replaces the verdict; both
        // clusters stay.
        result.verdicts.insert(id, ResonanceVerdict{entry.typ, entry.begruendung, entry.empfehlung, entry.mergeZiel});
    }
    co_return result;
}

QCoro::Task<> TolvarStore::jaccardResonances()
{
    QPointer<TolvarStore> self(this);
    // Both lists run in step: position i in one is the same project as position i in the other,
    // and the comparison below relies on it.
    QList<ResonanceEngine::MemberStats> members;
    QStringList essences;
    {
        const QList<const FolderCache *> projects = scoredActiveProjects();
        members.reserve(projects.size());
        essences.reserve(projects.size());
        // Everything the worker needs is copied here, on the store's side, so the job reads
        // neither the cache nor the store.
        for (const FolderCache *folder : projects) {
            members.append(ResonanceEngine::MemberStats{folder->id, folder->gemScore(), staleDaysOf(folder->data)});
            essences.append(projectEssence(*folder));
        }
    }
    // The pairs grow with the square of the portfolio: they are compared
    // off the main thread, and the clusters come back here.
    QFuture<QList<ResonanceCluster>> clustering = m_clustering->run([members, essences]() {
        // Each description's word set once: the pairs reuse them.
        QList<QSet<QString>> words;
        words.reserve(essences.size());
        for (const QString &essence : essences)
            words.append(ResonanceEngine::toks(essence));
        // The positions i and j refer to members and pick the word sets at the same places.
        return ResonanceEngine::cluster(members, kEdgeThreshold, [&words](qsizetype i, qsizetype j) {
            return ResonanceEngine::setSimilarity(words.at(i), words.at(j));
        });
    });
    const QList<ResonanceCluster> found = co_await clustering;
    if (!self)
        co_return;

    QList<ResonanceCluster> shown;
    QSet<QUuid> existing;
    for (const ResonanceCluster &cluster : found) {
        // Noted before the dismissal test, so that a hidden group still counts as found when the
        // verdicts are sorted out.
        existing.insert(cluster.id);
        if (!m_dismissedResonanceIds.contains(cluster.id))
            shown.append(cluster);
    }
    setResonanceClusters(std::move(shown));
    // Verdicts survive for member sets found again, hidden ones included.
    QHash<QUuid, ResonanceVerdict> kept;
    for (auto it = m_resonanceVerdicts.cbegin(); it != m_resonanceVerdicts.cend(); ++it) {
        if (existing.contains(it.key()))
            kept.insert(it.key(), it.value());
    }
    setResonanceVerdicts(std::move(kept));
}

void TolvarStore::dismissResonance(const QUuid &id)
{
    // The id is remembered, not just removed from the list, so later passes leave the group out
    // too. Its verdict is not touched.
    m_dismissedResonanceIds.insert(id);
    Q_EMIT dismissedResonanceIdsChanged();
    m_resonanceClusters.removeIf([&id](const ResonanceCluster &cluster) { return cluster.id == id; });
    Q_EMIT resonanceClustersChanged();
}

// -- verdicts and merge plans --------------------------------------------------------

void TolvarStore::resonanceVerdict(const ResonanceCluster &cluster)
{
    // Never asked twice: agent clusters arrive with their verdict.
    if (m_resonanceVerdicts.contains(cluster.id) || m_verdictLoading.contains(cluster.id))
        return;
    // Marked before the coroutine starts, so a second request made in the same turn already sees
    // it and returns.
    changeLoading(m_verdictLoading, cluster.id, true, &TolvarStore::verdictLoadingChanged);
    runResonanceVerdict(cluster);
}

// Takes the cluster by value, because the coroutine goes on after the caller's reference may have
// ended.
QCoro::Task<> TolvarStore::runResonanceVerdict(ResonanceCluster cluster)
{
    passStarted();
    QPointer<TolvarStore> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    QCoro::Task<> setup = setupProvider();
    co_await std::move(setup);
    if (!self)
        co_return;
    if (const std::shared_ptr<AIProvider> provider = m_aiProvider) {
        QStringList lines;
        for (const QUuid &memberId : std::as_const(cluster.memberIds)) {
            // A member that has left the cache is skipped, so the prompt can have fewer lines than
            // the cluster has members.
            const FolderCache *folder = cached(memberId);
            if (!folder)
                continue;
            QString line = QStringLiteral("- ") + folder->displayName + QStringLiteral(": Gem ")
                           + QString::number(folder->gemScore().value_or(0)) + QStringLiteral(", seit ")
                           + QString::number(staleDaysOf(folder->data)) + QStringLiteral("d ruhend, Vision: ")
                           + shortVision(folder->data);
            // The conditional yields a temporary optional, a copy of the report or an empty one;
            // binding it to the const reference keeps it alive to the end of this loop round.
            const std::optional<ReEntryReport> &report = folder->data ? folder->data->report : std::nullopt;
            if (report && report->dimensions) {
                if (const std::optional<DimensionScore> weak = weakest(*report->dimensions)) {
                    line += QStringLiteral(", schwächste Dimension: ") + weak->label + QStringLiteral(" (")
                            + QString::number(weak->value) + QStringLiteral("/100)");
                }
            }
            lines.append(line);
        }
        // The cast below cuts off the fraction: a similarity of 0.456 is passed on as 45.
        const float percent = cluster.maxSimilarity * 100.0f;
        const QString prompt = PortfolioPrompts::clusterVerdict(static_cast<int>(percent), lines);
        const QString model = modelFor(true);
        std::optional<ResonanceVerdict> verdict;
        // Parsing is inside the block too. A failed request and an unreadable answer both leave
        // the verdict empty and end in the same warning.
        try {
            QCoro::Task<QString> asking = provider->complete(prompt, model);
            const QString answer = co_await std::move(asking);
            verdict = ResonanceVerdict::parse(answer);
        } catch (const std::exception &) {
        }
        if (!self)
            co_return;
        // On failure nothing is stored, so the guard in resonanceVerdict lets a later call ask
        // again.
        if (verdict) {
            m_resonanceVerdicts.insert(cluster.id, *verdict);
            Q_EMIT resonanceVerdictsChanged();
        } else {
            TolvarLogger::warn(QStringLiteral("resonanceVerdict: no parseable verdict for cluster ")
                               + Uuids::toUpperText(cluster.id));
        }
    }
    // Also reached without a provider: the mark is then cleared with no verdict and no warning.
    changeLoading(m_verdictLoading, cluster.id, false, &TolvarStore::verdictLoadingChanged);
    passEnded();
}

// Finds the member whose display name equals the verdict's target, ignoring case. A name from
// outside the cluster gives nothing. The result is a copy, so it stays valid when the cache
// changes.
std::optional<TolvarStore::FolderCache> TolvarStore::mergeTarget(const ResonanceCluster &cluster) const
{
    const auto verdict = m_resonanceVerdicts.constFind(cluster.id);
    if (verdict == m_resonanceVerdicts.cend() || !verdict->mergeZiel)
        return std::nullopt;
    const QString wanted = verdict->mergeZiel->toLower();
    for (const QUuid &memberId : cluster.memberIds) {
        const FolderCache *folder = cached(memberId);
        if (folder && folder->displayName.toLower() == wanted)
            return *folder;
    }
    return std::nullopt;
}

void TolvarStore::retireAllButMergeTarget(const ResonanceCluster &cluster)
{
    // Without a known target nothing is retired and the cluster stays on show; otherwise every
    // member would lose its active state.
    const std::optional<FolderCache> target = mergeTarget(cluster);
    if (!target)
        return;
    dismissResonance(cluster.id);
    runRetireAllBut(cluster, target->id);
}

// Marks the members one after another, each write awaited before the next begins, and then starts
// a new resonance pass.
QCoro::Task<> TolvarStore::runRetireAllBut(ResonanceCluster cluster, QUuid targetId)
{
    passStarted();
    QPointer<TolvarStore> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    for (const QUuid &memberId : std::as_const(cluster.memberIds)) {
        if (memberId == targetId)
            continue;
        // Only the cluster's own members, and only those the cache shows
        // active: the mark is written, never toggled, so a stale cache can
        // not bring a retired project back.
        const FolderCache *folder = cached(memberId);
        const Project *project = discovered(memberId);
        if (!folder || !project || isRetired(folder->data))
            continue;
        // Copied because the cache and the project list may change during the write, which would
        // leave both pointers dangling.
        const Project member = *project;
        // A failed write is logged and the loop goes on, so one bad record does not keep the other
        // members from being retired.
        try {
            QCoro::Task<> marking = m_scanner->setRetired(member, true);
            co_await std::move(marking);
        } catch (const std::exception &error) {
            TolvarLogger::error(QStringLiteral("retire ") + member.name + QStringLiteral(": ") + errorText(error));
        }
        if (!self)
            co_return;
        // Brings the cache up to date with the record just written, as the new pass picks its
        // projects from the cache.
        refreshOne(member);
    }
    // Only now: the new clusters must see the members just retired.
    computeResonances();
    passEnded();
}

void TolvarStore::mergePlan(const ResonanceCluster &cluster)
{
    // A cluster with a plan may ask anew ("Plan neu erstellen"): the shown
    // plan stays until a new, non-empty answer replaces it. Only a request
    // already under way is not doubled.
    if (m_mergePlanLoading.contains(cluster.id))
        return;
    changeLoading(m_mergePlanLoading, cluster.id, true, &TolvarStore::mergePlanLoadingChanged);
    runMergePlan(cluster);
}

QCoro::Task<> TolvarStore::runMergePlan(ResonanceCluster cluster)
{
    passStarted();
    QPointer<TolvarStore> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    QCoro::Task<> setup = setupProvider();
    co_await std::move(setup);
    if (!self)
        co_return;
    if (const std::shared_ptr<AIProvider> provider = m_aiProvider) {
        QStringList lines;
        for (const QUuid &memberId : std::as_const(cluster.memberIds)) {
            if (const FolderCache *folder = cached(memberId)) {
                lines.append(QStringLiteral("- ") + folder->displayName + QStringLiteral(" (Pfad: ") + folder->path
                             + QStringLiteral("): ") + shortVision(folder->data));
            }
        }
        // The verdict is optional for a plan. It is copied out of the hash before the wait, since
        // an iterator would not survive a change to it.
        const auto stored = m_resonanceVerdicts.constFind(cluster.id);
        const std::optional<ResonanceVerdict> verdict =
            stored == m_resonanceVerdicts.cend() ? std::nullopt : std::optional<ResonanceVerdict>(*stored);
        const QString prompt = PortfolioPrompts::mergePlan(lines, verdict);
        const QString model = modelFor(true);
        // Stays empty when the request throws, so a failure and an answer of nothing but white
        // space take the same path below.
        QString plan;
        try {
            QCoro::Task<QString> asking = provider->complete(prompt, model);
            const QString answer = co_await std::move(asking);
            plan = Text::trimmed(answer);
        } catch (const std::exception &) {
        }
        if (!self)
            co_return;
        if (!plan.isEmpty()) {
            m_mergePlans.insert(cluster.id, plan);
            Q_EMIT mergePlansChanged();
        } else {
            TolvarLogger::warn(QStringLiteral("mergePlan: empty plan for cluster ") + Uuids::toUpperText(cluster.id));
        }
    }
    // Cleared after success and failure alike, so that the plan can be asked for again.
    changeLoading(m_mergePlanLoading, cluster.id, false, &TolvarStore::mergePlanLoadingChanged);
    passEnded();
}

} // namespace tolvar
