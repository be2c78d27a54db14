#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>

#include "Models/Find.h"
#include "Models/TolvarConfig.h"
#include "Models/TolvarData.h"
#include "Services/Core/Async.h"
#include "Services/GitHub/GitHubInventory.h"
#include "Services/Scanning/ProjectScanner.h"
#include "Services/Store/CapabilityIndex.h"
#include "Services/Store/ResonanceEngine.h"
#include "Services/Store/StoreEnvironment.h"

namespace tolvar {

class ACPBridge;
class AIProvider;
class FindStore;
class HandBackQueue;
class RecordCache;

// The application's one model, on the main thread. Every observable value
// is a Qt property with its own change signal, and every write follows one
// rule:
//  - a whole-value write of a type with an equality notifies only when the
//    value differs (task handles compare by identity);
//  - a whole-value write of a type without one (cachedFolders, agentStatus)
//    always notifies;
//  - a change in place (toggling a selection, changing one setting) always
//    notifies, even when the value ends up the same.
// Views redraw on the signals; nothing else hangs off the writers.
struct PriorityProject;
struct ComebackRank;

class TolvarStore : public QObject
{
    Q_OBJECT
public:
    using Project = ProjectScanner::DiscoveredProject;
    // The handle of a running pass: its cancel flag. Compared by identity.
    using ScanHandle = std::shared_ptr<Async::Job>;

    // How far a project has been analysed.
    enum class Tier { Discovered, Triaged, Deep };
    static QString tierText(Tier tier); // "Entdeckt", "Bewertet", "Tief"
    static std::optional<Tier> tierFromText(const QString &text);

    // The kind of the running or last pass.
    enum class ScanMode { Git, Ai };
    static QString scanModeText(ScanMode mode); // "git", "ai"
    static std::optional<ScanMode> scanModeFromText(const QString &text);

    // One row of the scan progress window.
    struct AgentProgress {
        QString name;
        bool running = false;
        bool done = false;
    };

    // The cached state of one discovered project. No equality of its own:
    // writing the cache always notifies.
    struct FolderCache {
        QUuid id;
        QString displayName;
        QString path;
        std::optional<TolvarData> data; // none: no readable record
        // git's first error line when it refused the repository at the last
        // git reading (another owner, a ".git" pointing nowhere): the git
        // facts of `data` were then not read. In memory only.
        std::optional<QString> gitError = std::nullopt;

        Tier tier() const;
        bool retireSuggested() const;
        // The stamp of a tier that still counts, or none (see the .cpp).
        std::optional<ScanStamp> scanStamp(ScanTier tier) const;
        // The score's overall gem score, else the report's.
        std::optional<qint64> gemScore() const;
    };

    Q_PROPERTY(tolvar::TolvarConfig config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(QList<tolvar::TolvarStore::FolderCache> cachedFolders READ cachedFolders NOTIFY cachedFoldersChanged)
    Q_PROPERTY(bool isScanning READ isScanning WRITE setIsScanning NOTIFY isScanningChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage WRITE setStatusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(std::optional<QString> currentScanProject READ currentScanProject WRITE setCurrentScanProject NOTIFY
                   currentScanProjectChanged)
    Q_PROPERTY(QSet<QUuid> selectedProjectIds READ selectedProjectIds WRITE setSelectedProjectIds NOTIFY
                   selectedProjectIdsChanged)
    Q_PROPERTY(tolvar::TolvarStore::ScanMode scanMode READ scanMode WRITE setScanMode NOTIFY scanModeChanged)
    Q_PROPERTY(int scanTotal READ scanTotal WRITE setScanTotal NOTIFY scanTotalChanged)
    Q_PROPERTY(int scanCompleted READ scanCompleted WRITE setScanCompleted NOTIFY scanCompletedChanged)
    Q_PROPERTY(std::optional<QList<tolvar::TolvarStore::AgentProgress>> agentStatus READ agentStatus WRITE
                   setAgentStatus NOTIFY agentStatusChanged)
    Q_PROPERTY(tolvar::TolvarStore::ScanHandle scanTask READ scanTask WRITE setScanTask NOTIFY scanTaskChanged)
    Q_PROPERTY(QList<tolvar::ProjectScanner::DiscoveredProject> discoveredProjects READ discoveredProjects NOTIFY
                   discoveredProjectsChanged)
    Q_PROPERTY(std::shared_ptr<tolvar::AIProvider> aiProvider READ aiProvider NOTIFY aiProviderChanged)
    Q_PROPERTY(QString providerDisplayName READ providerDisplayName NOTIFY configChanged)
    Q_PROPERTY(QSet<QUuid> deepAnalyzingIds READ deepAnalyzingIds NOTIFY deepAnalyzingIdsChanged)
    Q_PROPERTY(QHash<QUuid, QString> acpProgress READ acpProgress NOTIFY acpProgressChanged)
    Q_PROPERTY(tolvar::TolvarStore::ScanHandle dailyCheckTask READ dailyCheckTask NOTIFY dailyCheckTaskChanged)
    Q_PROPERTY(QList<tolvar::Find> cachedFinds READ cachedFinds NOTIFY cachedFindsChanged)
    Q_PROPERTY(QList<tolvar::GitHubRepo> githubInventory READ githubInventory NOTIFY githubInventoryChanged)
    Q_PROPERTY(bool inventoryLoading READ inventoryLoading NOTIFY inventoryLoadingChanged)
    Q_PROPERTY(std::optional<QDateTime> inventoryDate READ inventoryDate NOTIFY inventoryDateChanged)
    Q_PROPERTY(QSet<QUuid> fullAnalysisIds READ fullAnalysisIds NOTIFY fullAnalysisIdsChanged)
    Q_PROPERTY(QSet<QUuid> analyzingPotentialIds READ analyzingPotentialIds NOTIFY analyzingPotentialIdsChanged)
    Q_PROPERTY(QSet<QUuid> implementingIds READ implementingIds NOTIFY implementingIdsChanged)
    Q_PROPERTY(QSet<QUuid> setupCheckIds READ setupCheckIds NOTIFY setupCheckIdsChanged)
    Q_PROPERTY(QSet<QUuid> validatingDemandIds READ validatingDemandIds NOTIFY validatingDemandIdsChanged)
    Q_PROPERTY(QSet<QUuid> marketingIds READ marketingIds NOTIFY marketingIdsChanged)
    Q_PROPERTY(QList<tolvar::IndexedCapability> capabilityIndex READ capabilityIndex NOTIFY capabilityIndexChanged)
    Q_PROPERTY(QList<tolvar::ResonanceEngine::ResonanceCluster> resonanceClusters READ resonanceClusters NOTIFY
                   resonanceClustersChanged)
    Q_PROPERTY(QHash<QUuid, tolvar::ResonanceVerdict> resonanceVerdicts READ resonanceVerdicts NOTIFY
                   resonanceVerdictsChanged)
    Q_PROPERTY(bool computingResonances READ computingResonances NOTIFY computingResonancesChanged)
    Q_PROPERTY(QSet<QUuid> verdictLoading READ verdictLoading NOTIFY verdictLoadingChanged)
    Q_PROPERTY(std::optional<QUuid> resonanceFocus READ resonanceFocus WRITE setResonanceFocus NOTIFY
                   resonanceFocusChanged)
    Q_PROPERTY(QSet<QUuid> dismissedResonanceIds READ dismissedResonanceIds NOTIFY dismissedResonanceIdsChanged)
    Q_PROPERTY(QHash<QUuid, QString> mergePlans READ mergePlans NOTIFY mergePlansChanged)
    Q_PROPERTY(QSet<QUuid> mergePlanLoading READ mergePlanLoading NOTIFY mergePlanLoadingChanged)
    Q_PROPERTY(bool recordsLoaded READ recordsLoaded NOTIFY recordsLoadedChanged)

    // Loads the settings, discovers the projects of the enabled watch
    // folders and reads their records: at once, or right after on the
    // shared pool when the environment asks for it. Never fails.
    explicit TolvarStore(StoreEnvironment environment, QObject *parent = nullptr);
    ~TolvarStore() override;

    // The one instance of the running application, created on first access
    // and kept until the process ends. The application hands its desktop
    // seams in with setSharedEnvironment() before the first access; without
    // that the instance gets the headless stand-ins.
    static TolvarStore &shared();
    // Takes effect only before the first shared() access; returns whether
    // it did.
    static bool setSharedEnvironment(StoreEnvironment environment);

    // -- observable state ------------------------------------------------
    const TolvarConfig &config() const { return m_config; }
    void setConfig(TolvarConfig config);
    // Saves the settings as they are now, after any save still being
    // written in the background, so the newest document is the one kept.
    void saveConfig();
    // Changes single settings in place; always notifies.
    template<typename Change>
    void updateConfig(Change change)
    {
        change(m_config);
        Q_EMIT configChanged();
    }

    const QList<FolderCache> &cachedFolders() const { return m_cachedFolders; }

    // -- comeback ranking (derived from config and cachedFolders) --------
    // The rows, extracts and counts are computed on first read after a
    // change of either input and kept until the next change.
    using PriorityProject = tolvar::PriorityProject;
    using ComebackRank = tolvar::ComebackRank;
    // One row per cached project, highest priority first.
    const QList<PriorityProject> &prioritizedProjects() const;
    // The first three eligible, not retired rows.
    const QList<PriorityProject> &topPriorityProjects() const;
    // Whether topPriorityProjects() has a row, without ranking anew.
    bool hasComebackCandidate() const;
    int pendingTriageCount() const;
    int pendingDeepCount(qint64 minGem) const;
    static ComebackRank comebackRank(std::optional<qint64> impact, std::optional<qint64> progress,
                                     std::optional<qint64> effort, qint64 staleDays, qint64 gemScore,
                                     qint64 engagement);
    bool isScanning() const { return m_isScanning; }
    void setIsScanning(bool scanning);
    const QString &statusMessage() const { return m_statusMessage; }
    void setStatusMessage(QString message);
    const std::optional<QString> &currentScanProject() const { return m_currentScanProject; }
    void setCurrentScanProject(std::optional<QString> name);
    const QSet<QUuid> &selectedProjectIds() const { return m_selectedProjectIds; }
    void setSelectedProjectIds(QSet<QUuid> ids);
    ScanMode scanMode() const { return m_scanMode; }
    void setScanMode(ScanMode mode);
    int scanTotal() const { return m_scanTotal; }
    void setScanTotal(int total);
    int scanCompleted() const { return m_scanCompleted; }
    void setScanCompleted(int completed);
    const std::optional<QList<AgentProgress>> &agentStatus() const { return m_agentStatus; }
    void setAgentStatus(std::optional<QList<AgentProgress>> rows);
    const ScanHandle &scanTask() const { return m_scanTask; }
    void setScanTask(ScanHandle task);
    const QList<Project> &discoveredProjects() const { return m_discoveredProjects; }
    // The one agent provider in use, or none. Shared: a pass keeps the
    // provider it started with even when the settings pick another.
    const std::shared_ptr<AIProvider> &aiProvider() const { return m_aiProvider; }

    // -- collaborators (fixed) -------------------------------------------
    ProjectScanner &scanner() { return *m_scanner; }
    NotificationBackend &notificationManager() { return *m_env.notifications; }
    FindStore &findStore() { return *m_findStore; }
    const StoreEnvironment &environment() const { return m_env; }

    // -- discovery and record cache --------------------------------------
    // Lists the git projects of the enabled watch folders.
    void rediscoverProjects();
    // Rebuilds the cache from the record files of all discovered projects,
    // reading only the files that changed since they were last read or
    // handed over by a write.
    void refreshCache();
    // Reloads one project's cache entry, keeping its place.
    void refreshOne(const Project &project);
    void toggleSelection(const QUuid &id);
    // The selected discovered projects in discovery order; all when nothing
    // is selected.
    QList<Project> selectedProjects() const;
    // refreshCache() off the main thread: the files are looked at and the
    // changed ones read on the shared pool, then the cache is published
    // here. When another full reload starts meanwhile, that one publishes.
    QCoro::Task<> reloadCache();
    // Whether a full reload has filled the cache yet; until then the views
    // know nothing about the records.
    bool recordsLoaded() const { return m_recordsLoaded; }
    // Record files the cache has read so far (for the benchmark and tests:
    // a write hands its record over, a reload reads only what moved).
    quint64 recordReads() const;

    // -- scan control -----------------------------------------------------
    // Starts the git scan of the selected projects unless a pass runs.
    void gitScanOnly();
    // Marks the running pass cancelled and clears the progress state at once.
    void cancelScan();
    // The projects of `projects` whose stamp of `tier` no longer matches the
    // folder, in input order. Fingerprints run at most 8 at a time.
    QCoro::Task<QList<Project>> staleProjects(QList<Project> projects, ScanTier tier);

    // Git scan, then the automatic triage of whatever it left stale.
    void gitScan();
    // A fast scoring pass over the selected projects; `force` scores fresh
    // ones too.
    void aiScan(bool force);
    // A fast pass over all discovered projects unless a pass runs; the
    // staleness filter picks the unscored and changed ones.
    void autoTriageUnscored();

    // -- agent provider ----------------------------------------------------
    // Builds the provider the settings name, or keeps the one in place while
    // the settings still name the same kind. Never fails: without a tool
    // aiProvider stays empty and the status line says so.
    QCoro::Task<> setupProvider();
    // The model name for a fast or a deep agent call; may be empty.
    QString modelFor(bool deep) const;
    // The configured provider's short label for the views.
    QString providerDisplayName() const;
    // The coding-agent tool that an agent start in a terminal runs for a
    // provider setting: "kimi" for exactly "kimi" or "kimi-acp", else "jcode".
    static QString agentToolFor(const QString &providerWord);
    // The same for the current settings.
    QString agentTool() const;

    // -- background check loop and nudges ---------------------------------
    // Starts the hourly loop (first nudge attempt after 20 s), cancelling a
    // loop started earlier.
    void scheduleDailyCheck();
    const ScanHandle &dailyCheckTask() const { return m_dailyCheckTask; }
    // Whether a scheduled fast pass is due.
    bool shouldScan() const;
    // Posts the nudge back to one project when every rule allows it.
    QCoro::Task<> maybeNudge();
    // The row to nudge: the first eligible, unretired, unsnoozed row that
    // is not the last nudged one, else the first such row; none without one.
    static std::optional<PriorityProject> pickNudge(const QList<PriorityProject> &rows,
                                                    const std::optional<QString> &lastPath,
                                                    const QMap<QString, QDateTime> &snoozed, const QDateTime &now);
    // The answers to a nudge ("NUDGE_START", "NUDGE_SKIP", "NUDGE_OPEN")
    // and to a gem reminder ("OPEN_PROJECT"), by project path.
    void startNudge(const QString &path);
    void snoozeNudge(const QString &path);
    void openNudgeCockpit(const QString &path);
    void openProject(const QString &path);

    // -- watch folders -------------------------------------------------------
    void addFolder(const QString &path);
    // Removes the entries at these positions of config().watchedFolders.
    void removeFolder(const QSet<int> &positions);
    void toggleFolder(const QUuid &id);
    // The folder filter's choices: each parent folder of a ranked row once.
    QStringList watchFolderNames() const;

    // -- project lifecycle -----------------------------------------------
    // Giving the current rating again clears it.
    void setFavorite(const QUuid &id, qint64 value);
    void toggleRetired(const QUuid &id);
    void archiveProject(const QUuid &id);
    void deleteProject(const QUuid &id);
    // An empty text removes the stored address.
    void setLandingUrl(const QUuid &id, const QString &url);

    // -- deep analysis ---------------------------------------------------
    const QSet<QUuid> &deepAnalyzingIds() const { return m_deepAnalyzingIds; }
    const QHash<QUuid, QString> &acpProgress() const { return m_acpProgress; }
    // Sets or (none) removes a project's progress line as a running deep
    // analysis would, without starting anything; for view tests and the
    // probe.
    void setAcpProgressForViews(const QUuid &id, std::optional<QString> line) { setAcpProgress(id, std::move(line)); }
    // One project's full re-entry report; ignored while one runs for it.
    void deepAnalyze(const QUuid &projectId, bool force);
    // A batch over the selected projects, three at a time.
    void deepAnalyzeSelected(bool force);
    // A batch over every unretired project without deep content whose gem
    // score is at least `minGem`; nothing while a scan runs.
    void deepAnalyzeAboveThreshold(qint64 minGem, bool force);

    // == finds: capture, enrichment, the list and its actions ============
    // (TolvarStoreFinds.cpp, TolvarStoreEnrichment.cpp)

    // The agent's answer about a find; every field optional.
    struct EnrichmentResult {
        std::optional<QString> title;
        std::optional<QString> summary;
        std::optional<QString> whatFor;
        std::optional<QList<Find::Related>> related;

        bool operator==(const EnrichmentResult &) const = default;

        static auto jsonFields()
        {
            using E = EnrichmentResult;
            return std::tuple{json::field("title", &E::title), json::field("summary", &E::summary),
                              json::field("what_for", &E::whatFor), json::field("related", &E::related)};
        }
    };
    // What a reload keeps of the stored finds, and the ids of the
    // duplicates it removes from the database (each once).
    struct DedupeResult {
        QList<Find> kept;
        QList<QUuid> removeIds;
    };

    // Every find as last loaded, newest capture first, without duplicates.
    // Written only by loadFinds().
    const QList<Find> &cachedFinds() const { return m_cachedFinds; }
    // The open finds (new or reviewed) of cachedFinds, in their order.
    QList<Find> activeFinds() const;
    // The finds of cachedFinds that are due for review now, in their order.
    QList<Find> dueFinds() const;
    // The title, else the raw value; line feeds as blanks; cut to 48
    // characters followed by "…".
    static QString shortLabel(const Find &find);

    // Keeps the clipboard's text as a find: a known one is raised again, a
    // new one stored at once and then enriched. Returns at once.
    void captureFromClipboard();
    // Asks the agent about the find (a link's page text, the portfolio) and
    // merges its answer, then embeds the find's text. Never fails: whatever
    // goes wrong leaves the fields concerned as they were.
    QCoro::Task<Find> enrich(Find find);
    // Enriches a cached find again and stores it. Returns at once.
    void reanalyzeFind(const QUuid &id);
    // The plain text of a web page, at most 8000 characters; empty when the
    // address is not http(s), the request fails or the body is no UTF-8.
    static QCoro::Task<QString> fetchPageText(QUrl url);
    static QString strippedHTML(const QString &html);
    static QString enrichmentPrompt(const QString &rawValue, const QString &content, const QString &portfolio);
    // The answer as one JSON object, else the part from its first "{" to
    // its last "}"; none when neither reads.
    static std::optional<EnrichmentResult> parseEnrichment(const QString &answer);
    // The address a find stands for, when it is an http(s) link; anything
    // else is treated as text.
    static std::optional<QUrl> webUrl(const Find &find);

    // Reads every find, removes duplicates from the database and sets
    // cachedFinds.
    QCoro::Task<> loadFinds();
    // Of each group of finds with the same trimmed raw value, the titled one
    // stays, among equals the earliest capture, then the first met.
    static DedupeResult dedupe(const QList<Find> &finds);
    // Reminds the user once of the due finds; nothing when none is due.
    QCoro::Task<> notifyDueFinds();
    // The find actions; an id that is not cached does nothing (delete always
    // asks the finds store).
    void copyFindLink(const QUuid &id);
    void openFind(const QUuid &id);
    void snoozeFind(const QUuid &id);
    void markFindDone(const QUuid &id);
    void deleteFind(const QUuid &id);

    // == portfolio helpers (TolvarStorePortfolio.cpp) =====================

    // One line per scored project, best gem score first, at most 20:
    // "- NAME — NOTE — impact N". Empty without a scored project.
    QString portfolioBrief() const;
    // Unretired projects that came back to life and saw a commit in the
    // last 30 days, latest revival first.
    QList<FolderCache> rekindledProjects() const;
    // The name, note and vision of a project that are not empty, joined
    // with ". ".
    static QString projectEssence(const FolderCache &folder);

    // == end of finds and portfolio helpers ================================

    // -- GitHub inventory and remote repositories ----------------------------
    // The user's and the settings' organisations' repositories from the last
    // load that found any; empty at start.
    const QList<GitHubRepo> &githubInventory() const { return m_githubInventory; }
    bool inventoryLoading() const { return m_inventoryLoading; }
    const std::optional<QDateTime> &inventoryDate() const { return m_inventoryDate; }
    // Loads the inventory again unless a load runs or, unforced, the last
    // one is younger than an hour.
    void refreshGitHubInventory(bool force);
    // The inventory's repositories that no cached project accounts for.
    QList<GitHubRepo> remoteOnlyRepos() const;
    // The inventory's repository of a ranked project, by slug, else by name.
    std::optional<GitHubRepo> inventoryMatch(const PriorityProject &project) const;
    // Clones into the first enabled watch folder that is no project itself.
    void cloneRemote(const QString &slug);
    void archiveRemote(const QString &slug);
    void deleteRemote(const QString &slug);

    // -- single-project analyses (TolvarStoreActions.cpp) -----------------
    // The projects each analysis runs for right now; an id is in its set
    // from the start call until the analysis has ended. Every insert and
    // every removal notifies.
    const QSet<QUuid> &fullAnalysisIds() const { return m_fullAnalysisIds; }
    const QSet<QUuid> &analyzingPotentialIds() const { return m_analyzingPotentialIds; }
    const QSet<QUuid> &implementingIds() const { return m_implementingIds; }
    const QSet<QUuid> &setupCheckIds() const { return m_setupCheckIds; }
    const QSet<QUuid> &validatingDemandIds() const { return m_validatingDemandIds; }
    const QSet<QUuid> &marketingIds() const { return m_marketingIds; }
    // Each starts one analysis of a discovered project and returns at once;
    // nothing happens while the same analysis runs for it or when no
    // discovered project has the id. The result lands in the project's
    // record and the status line; the project is reloaded at the end.
    void runFullAnalysis(const QUuid &projectId);
    void analyzePotential(const QUuid &projectId);
    void analyzeImplementation(const QUuid &projectId);
    void runSetupCheck(const QUuid &projectId);
    void validateDemand(const QUuid &projectId);
    void analyzeMarketing(const QUuid &projectId);
    // Puts the id into a running set without starting anything, as a
    // running analysis would; for view tests and the probe.
    enum class RunningMark { Deep, Full, SetupCheck, Potential, Implementation, Marketing, Demand };
    void markRunningForViews(RunningMark set, const QUuid &id);

    // == portfolio knowledge (TolvarStoreKnowledge.cpp, TolvarStoreCapabilities.cpp)

    using IndexedCapability = tolvar::IndexedCapability;
    using TagStat = tolvar::TagStat;
    // One sentence vector per stored capability, as of the last rebuild;
    // written only by rebuildCapabilityIndex(), always notifying.
    const QList<IndexedCapability> &capabilityIndex() const { return m_capabilityIndex; }
    // Takes the capabilities of the cached records now and embeds them off
    // the main thread; the index is replaced in one step when that is done
    // (of two overlapping rebuilds, the one finishing last wins). Returns
    // at once.
    void rebuildCapabilityIndex();
    // The index entries nearest to the query's vector: at least `minScore`,
    // best first, at most `top`.
    QList<CapabilityHit> searchPortfolio(const QString &query, int top, float minScore) const;
    // Every capability of every cached record, in cache order.
    QList<ProjectCapability> portfolioCapabilities() const;
    int portfolioCapabilityTotal() const;
    QList<TagStat> tagHistogram(int top) const;
    TagUniverse tagUniverse() const;
    QList<ProjectCapability> capabilitiesWithTag(const QString &tag) const;
    // The knowledge scan of all discovered projects (unforced: only those
    // whose capability stamp no longer matches), four at a time, then a
    // rebuild of the index. A scan pass: nothing while one runs.
    void capabilityScan(bool force);
    // A free question answered by the agent from the capability hits, else
    // from the brief. Never fails: the answer or a failure text.
    QCoro::Task<QString> askPortfolio(QString question);

    // == resonance: related projects (TolvarStoreResonance.cpp)

    using ResonanceCluster = ResonanceEngine::ResonanceCluster;
    const QList<ResonanceCluster> &resonanceClusters() const { return m_resonanceClusters; }
    const QHash<QUuid, ResonanceVerdict> &resonanceVerdicts() const { return m_resonanceVerdicts; }
    bool computingResonances() const { return m_computingResonances; }
    const QSet<QUuid> &verdictLoading() const { return m_verdictLoading; }
    // The cluster the resonance window shows; written by that window and
    // the control bridge.
    const std::optional<QUuid> &resonanceFocus() const { return m_resonanceFocus; }
    void setResonanceFocus(std::optional<QUuid> id);
    const QSet<QUuid> &dismissedResonanceIds() const { return m_dismissedResonanceIds; }
    const QHash<QUuid, QString> &mergePlans() const { return m_mergePlans; }
    const QSet<QUuid> &mergePlanLoading() const { return m_mergePlanLoading; }
    // Groups the scored, active projects: the agent's proposal when it
    // gives a readable one, else offline by shared words. Nothing while a
    // computation runs; returns at once.
    void computeResonances();
    // Hides the cluster for the rest of the process.
    void dismissResonance(const QUuid &id);
    // Asks the agent for a verdict on the cluster, unless it has one or
    // one is being asked for. Returns at once.
    void resonanceVerdict(const ResonanceCluster &cluster);
    // The member the cluster's verdict names as merge target, or none.
    std::optional<FolderCache> mergeTarget(const ResonanceCluster &cluster) const;
    // Retires every still active member but the merge target, hides the
    // cluster, and computes the clusters again once those marks are read
    // back. Nothing without a merge target.
    void retireAllButMergeTarget(const ResonanceCluster &cluster);
    // Asks the agent for a merge plan, unless the cluster has one or one is
    // being asked for. Returns at once.
    void mergePlan(const ResonanceCluster &cluster);

    // Puts `provider` in place as if setupProvider() had built it for the
    // provider the settings name now. For tests and the probe, which bring
    // their own provider.
    void adoptProvider(std::shared_ptr<AIProvider> provider);

    // No task of this store (a pass, an analysis, a lifecycle action) is
    // still running; a cancelled pass counts until its project in flight is
    // done. The background loop never ends and does not count. For the
    // probe and tests.
    bool isIdle() const { return m_passesInFlight == 0; }

    // == quitting (TolvarStoreQuit.cpp) ======================================
    // The first step of quitting, while the event loop still runs: cancels
    // the scan pass, the background loop and the capability index rebuild,
    // and starts no new rebuild. Work on other threads ends at its next step.
    void prepareToQuit();
    bool isQuitting() const { return m_quitting->isCancelled(); }
    // The last step, after the event loop has ended and before the process
    // takes down its static objects: blocks until the work on other threads
    // (the index rebuild, the shared pool, record writes, the finds
    // database's calls) has ended, or `deadline` passes. Returns whether it
    // all had ended.
    bool waitForBackgroundWork(QDeadlineTimer deadline);

Q_SIGNALS:
    void configChanged();
    void cachedFoldersChanged();
    void isScanningChanged();
    void statusMessageChanged();
    void currentScanProjectChanged();
    void selectedProjectIdsChanged();
    void scanModeChanged();
    void scanTotalChanged();
    void scanCompletedChanged();
    void agentStatusChanged();
    void scanTaskChanged();
    void discoveredProjectsChanged();
    void aiProviderChanged();
    void deepAnalyzingIdsChanged();
    void acpProgressChanged();
    void dailyCheckTaskChanged();
    void cachedFindsChanged();
    void githubInventoryChanged();
    void inventoryLoadingChanged();
    void inventoryDateChanged();
    void capabilityIndexChanged();
    void resonanceClustersChanged();
    void resonanceVerdictsChanged();
    void computingResonancesChanged();
    void verdictLoadingChanged();
    void resonanceFocusChanged();
    void dismissedResonanceIdsChanged();
    void mergePlansChanged();
    void mergePlanLoadingChanged();
    // The last running pass task has ended.
    void idle();
    void fullAnalysisIdsChanged();
    void analyzingPotentialIdsChanged();
    void implementingIdsChanged();
    void setupCheckIdsChanged();
    void validatingDemandIdsChanged();
    void marketingIdsChanged();
    void recordsLoadedChanged();

private:
    template<typename T, typename Signal>
    void writeCompared(T &slot, T value, Signal signal)
    {
        const bool same = slot == value;
        slot = std::move(value);
        if (!same)
            Q_EMIT(this->*signal)();
    }

    std::optional<GitHubRepo> findInventoryMatch(const PriorityProject &project) const;
    void setCachedFolders(QList<FolderCache> folders);
    void setDiscoveredProjects(QList<Project> projects);
    static void sortByName(QList<FolderCache> &folders);
    static FolderCache cacheEntry(const Project &project);

    bool isCurrent(const ScanHandle &job) const { return m_scanTask == job; }
    void passStarted() { ++m_passesInFlight; }
    void passEnded();
    QCoro::Task<> runGitScan(ScanHandle job);
    QCoro::Task<> runGitScanThenTriage(ScanHandle job);

    // The outcome of scoring one project.
    struct FastResult {
        QString name;
        std::optional<qint64> score;
        std::optional<QString> note;
        QString path;
        bool ok = false;
        bool handedToWriter = false; // counted when its write is done
    };
    // The record writes of a fast pass still running after their scoring.
    struct FastWrites;
    QCoro::Task<> runFastPass(QList<Project> projects, bool force, bool showProgress, ScanHandle job);
    // `git`: the tool found once for the pass (none: not available). A
    // scoring that got its card hands the record write to storeFastScore,
    // so the next project's scoring starts meanwhile.
    QCoro::Task<FastResult> scanOneFast(Project project, std::shared_ptr<AIProvider> provider, QString model,
                                        std::optional<QString> git, ScanHandle job, std::shared_ptr<FastWrites> writes);
    // One group item: scores the project unless the pass was cancelled
    // before its turn came (none then).
    static QCoro::Task<std::optional<FastResult>> scoreUnlessCancelled(QPointer<TolvarStore> store, Project project,
                                                                       std::shared_ptr<AIProvider> provider,
                                                                       QString model, std::optional<QString> git,
                                                                       ScanHandle job,
                                                                       std::shared_ptr<FastWrites> writes);
    // Writes one scored project's record (facts, score, card and stamp in
    // one write) and counts the project when the write is done.
    static QCoro::Task<> storeFastScore(QPointer<TolvarStore> store, Project project,
                                        ProjectScanner::GitScanReading facts, ReEntryReport card,
                                        std::shared_ptr<FastWrites> writes);
    QCoro::Task<> runTriage(ScanHandle job);
    QCoro::Task<> postGemReminders(QList<FastResult> gems);
    // Notes the pass's date in the settings and saves them on the settings
    // writer; done when the document is written.
    QCoro::Task<> saveLastScanDate();
    QCoro::Task<> closeFastPass(ScanHandle job);
    // Shared by the fast and the deep analysis: the project's git facts
    // refreshed and merged into its record; then the agent's score and
    // report stored with the fast stamp (a failed stamp is ignored). Both
    // throw StoreGoneError when the store went away between the steps.
    QCoro::Task<TolvarData> freshGitRecord(Project project);
    QCoro::Task<> storeScoreAndReport(Project project, ReEntryReport report, bool preserveDeep);
    class StoreGoneError : public Error
    {
    public:
        StoreGoneError() : Error(QStringLiteral("store gone")) {}
    };

    // Hands one failure text to the error tracking on a later turn.
    void reportFailure(const QString &message);

    // Background check loop and nudges.
    static QCoro::Task<> runDailyCheck(QPointer<TolvarStore> store, ScanHandle loop);
    void bumpEngagement(const QString &path, qint64 change);

    // Deep analysis.
    // True when a report with deep content was stored.
    QCoro::Task<bool> runDeepAnalyze(QUuid projectId, bool force);
    // True when the report was stored and has deep fields.
    QCoro::Task<bool> deepOne(Project project, std::shared_ptr<AIProvider> provider);
    QCoro::Task<> runDeepBatch(QList<Project> projects, bool force);
    // Changes in place: every call notifies.
    void insertDeepAnalyzing(const QUuid &id);
    void removeDeepAnalyzing(const QUuid &id);
    void setAcpProgress(const QUuid &id, std::optional<QString> line);

    // Lifecycle. A mark written by the scanner, then the project reloaded
    // whether the write worked or not.
    QCoro::Task<> reloadAfter(Project project, QCoro::Task<> write);
    QCoro::Task<> runArchive(Project project, bool deleting);
    const Project *discovered(const QUuid &id) const;
    const FolderCache *cached(const QUuid &id) const;

    void setAiProvider(std::shared_ptr<AIProvider> provider);
    QCoro::Task<> acpHealthProbe(std::shared_ptr<ACPBridge> bridge, QString label);

    // == finds (TolvarStoreFinds.cpp, TolvarStoreEnrichment.cpp) ========
    void setCachedFinds(QList<Find> finds);
    const Find *cachedFind(const QUuid &id) const;
    // The tasks behind the find operations; each counts as a running task
    // for isIdle().
    QCoro::Task<> runCaptureNew(Find find);
    QCoro::Task<> runReanalyze(Find find);
    // What an enrichment of `before` that gave `enriched` changes on the
    // find as it is stored now (`now`).
    static void applyEnrichment(const Find &before, const Find &enriched, Find &now);
    // enrich() and whether the agent's answer was read into the find.
    struct Enrichment {
        Find find;
        bool answered = false;
    };
    QCoro::Task<Enrichment> enrichFind(Find find);
    // After a write of the finds store (started by the caller): reloads the
    // list and shows `statusLine`.
    QCoro::Task<> reloadFindsAfter(QCoro::Task<> write, QString statusLine);
    // Provider, finds and their reminder, then the capability index, once,
    // right after creation.
    QCoro::Task<> runStartup();
    // == end of finds ======================================================

    // == single-project analyses (TolvarStoreActions.cpp) ==================
    enum class Action { Full, Potential, Implementation, SetupCheck, Demand, Marketing };
    QSet<QUuid> &runningSet(Action action);
    void notifyRunning(Action action);
    // The one frame of every analysis: the running mark, the task, the
    // reload at the end.
    void startAction(Action action, const QUuid &projectId);
    QCoro::Task<> runAction(Action action, Project project);
    // The work of each analysis; true when it stored its result.
    QCoro::Task<bool> actionWork(Action action, Project project);
    QCoro::Task<bool> _analyzePotential(Project project);
    QCoro::Task<bool> _analyzeImplementation(Project project);
    QCoro::Task<bool> _validateDemand(Project project);
    QCoro::Task<bool> _analyzeMarketing(Project project);
    QCoro::Task<bool> setupCheckWork(Project project);
    QCoro::Task<bool> fullAnalysisWork(Project project);
    // An agent call or record update that threw: the ERROR line under
    // `logWord` and the status line with the error's start.
    void actionFailed(const QString &logWord, const QString &projectName, const QString &error);
    // == end of single-project analyses ====================================

    // == portfolio knowledge and resonance ================================
    void setCapabilityIndex(QList<IndexedCapability> index);
    // Blocks until no rebuild runs on the embedding threads, or `deadline`.
    static bool waitForRebuilds(QDeadlineTimer deadline);
    QCoro::Task<> runRebuild(QList<ProjectCapability> capabilities);
    // After a full reload: rebuilds the index when the capabilities (or
    // the names and folders of their projects) differ from what the last
    // rebuild took.
    void followCapabilities();
    QCoro::Task<> runCapabilityScan(bool force, ScanHandle job);
    // True once the project's turn has run, whatever its outcome.
    QCoro::Task<bool> scanOneCapability(Project project, std::shared_ptr<AIProvider> provider, QString model,
                                    ScanHandle job);
    void closeCapabilityScan(const ScanHandle &job);

    // The agent's grouping: clusters in the answer's order with a verdict
    // per cluster id.
    struct AgentClusters {
        QList<ResonanceCluster> clusters;
        QHash<QUuid, ResonanceVerdict> verdicts;
    };
    // The cache's own entries, not copies (a record is large): valid only
    // until the cache changes, so never kept across a suspension.
    QList<const FolderCache *> scoredActiveProjects() const;
    QCoro::Task<> runComputeResonances();
    QCoro::Task<std::optional<AgentClusters>> llmResonances(std::shared_ptr<AIProvider> provider);
    // The offline clusters, counted on the worker pool; hidden ones are
    // left out as of the moment they come back.
    QCoro::Task<> jaccardResonances();
    QCoro::Task<> runResonanceVerdict(ResonanceCluster cluster);
    QCoro::Task<> runMergePlan(ResonanceCluster cluster);
    QCoro::Task<> runRetireAllBut(ResonanceCluster cluster, QUuid targetId);
    void setResonanceClusters(QList<ResonanceCluster> clusters);
    void setResonanceVerdicts(QHash<QUuid, ResonanceVerdict> verdicts);
    void setComputingResonances(bool computing);
    // Changes in place: every call notifies.
    void changeLoading(QSet<QUuid> &set, const QUuid &id, bool loading, void (TolvarStore::*signal)());
    // == end of portfolio knowledge and resonance ==========================

    // == record cache and the portfolio git scan ============================
    // One project of the git scan: nothing when the pass was cancelled
    // before its turn came, else the failure text or none.
    struct GitScanOutcome {
        std::optional<QString> failure;
        bool handedToWriter = false; // counted when its write is done
    };
    // The writes of a git scan still running after their reading.
    struct GitScanWrites;
    // Reads the project's git facts; the pass's first project is also
    // written here, later ones are handed to storeGitScan so the next
    // project can be read meanwhile.
    static QCoro::Task<std::optional<GitScanOutcome>> gitScanUnlessCancelled(QPointer<TolvarStore> store,
                                                                           Project project,
                                                                           std::optional<QString> git,
                                                                           ScanHandle job, bool writeHere,
                                                                           std::shared_ptr<GitScanWrites> writes);
    static QCoro::Task<> storeGitScan(QPointer<TolvarStore> store, Project project,
                                      ProjectScanner::GitScanReading reading, ScanHandle job,
                                      std::shared_ptr<GitScanWrites> writes);
    // Announces the cache entries the last slice of hand-backs refreshed,
    // now or once the gap since the last announcement has passed.
    void endHandBackSlice();
    // Announces them now, when any are waiting.
    void announceFolders();
    // Counts one finished project of the git scan, or shows its failure.
    void gitScanProjectDone(const ScanHandle &job, const Project &project, const std::optional<QString> &failure);
    // The cache's records of these projects as cachedFolders, sorted.
    void publishFolders(const QList<Project> &projects);
    // sortByName, reusing the last order while the names are the same.
    void sortByNameKept(QList<FolderCache> &folders);
    void setRecordsLoaded(bool loaded);
    QCoro::Task<> loadRecordsAtStart();
    // Returns once a full reload has filled the cache.
    QCoro::Task<> recordsReady();

    StoreEnvironment m_env;

    TolvarConfig m_config;
    QList<FolderCache> m_cachedFolders;
    // The ranking, its extracts and counts, each filled on first read and
    // all dropped when config or cachedFolders change.
    struct RankingCache;
    RankingCache &rankingCache() const;
    mutable std::shared_ptr<RankingCache> m_ranking;
    bool m_isScanning = false;
    QString m_statusMessage;
    std::optional<QString> m_currentScanProject;
    QSet<QUuid> m_selectedProjectIds;
    ScanMode m_scanMode = ScanMode::Git;
    int m_scanTotal = 0;
    int m_scanCompleted = 0;
    std::optional<QList<AgentProgress>> m_agentStatus;
    std::unique_ptr<ProjectScanner> m_scanner;
    ScanHandle m_scanTask;
    std::unique_ptr<FindStore> m_findStore;
    QList<Project> m_discoveredProjects;

    std::shared_ptr<AIProvider> m_aiProvider;
    // The provider word the provider in place was built for.
    QString m_providerWord;

    QSet<QUuid> m_deepAnalyzingIds;
    QHash<QUuid, QString> m_acpProgress;
    ScanHandle m_dailyCheckTask;
    // Cancelled once, when the application quits; never replaced.
    const std::shared_ptr<Async::Job> m_quitting = Async::Job::make();

    // Finds.
    QList<Find> m_cachedFinds;

    QList<GitHubRepo> m_githubInventory;
    // inventoryMatch() answers by project address and name, dropped
    // whenever the inventory is written: the table asks for every drawn row.
    mutable QHash<QString, std::optional<GitHubRepo>> m_inventoryMatches;
    bool m_inventoryLoading = false;
    std::optional<QDateTime> m_inventoryDate;

    int m_passesInFlight = 0;

    // Single-project analyses: the running sets.
    QSet<QUuid> m_fullAnalysisIds;
    QSet<QUuid> m_analyzingPotentialIds;
    QSet<QUuid> m_implementingIds;
    QSet<QUuid> m_setupCheckIds;
    QSet<QUuid> m_validatingDemandIds;
    QSet<QUuid> m_marketingIds;
    QList<IndexedCapability> m_capabilityIndex;
    // What the last rebuild took; none before the first.
    std::optional<QList<ProjectCapability>> m_indexedCapabilities;
    QList<ResonanceCluster> m_resonanceClusters;
    QHash<QUuid, ResonanceVerdict> m_resonanceVerdicts;
    bool m_computingResonances = false;
    QSet<QUuid> m_verdictLoading;
    std::optional<QUuid> m_resonanceFocus;
    QSet<QUuid> m_dismissedResonanceIds;
    QHash<QUuid, QString> m_mergePlans;
    QSet<QUuid> m_mergePlanLoading;

    std::shared_ptr<RecordCache> m_records;
    // The scans' finished projects come back through it, paced. The cache
    // entries hand-backs refreshed are announced together: at a slice's end,
    // at most every kFoldersAnnounceGap while a scan hands back, and before
    // the last pass reports idle.
    std::shared_ptr<HandBackQueue> m_handBacks;
    // Writes the settings document off the main thread at a pass's end: the
    // settings file is synced to disk, which can take a while.
    std::unique_ptr<Async::SerialExecutor> m_configWriter;
    // The offline clustering's one thread, kept while the store lives. A
    // pass holds some megabytes of word sets for the portfolio's pairs; on
    // the shared pool each pass lands on whichever thread is free, often one
    // started anew after the last expired, and the allocator keeps what each
    // such thread's arena once held, so the resident size rose with every
    // opening of the resonance window. On one thread every pass reuses the
    // same arena's memory.
    std::unique_ptr<Async::SerialExecutor> m_clustering;
    bool m_foldersChangePending = false;
    QElapsedTimer m_sinceFoldersAnnounced;
    QTimer m_foldersAnnounce;
    bool m_recordsLoaded = false;
    quint64 m_fullReloads = 0;
    QStringList m_sortedNames;
    QList<qsizetype> m_sortedOrder;
    // What the last full publish built cachedFolders from, and the cache
    // generation each entry shows, so a reload that finds the same
    // projects replaces only the entries whose record moved.
    QList<Project> m_publishedProjects;
    QHash<QString, quint64> m_publishedGenerations;
};

} // namespace tolvar
