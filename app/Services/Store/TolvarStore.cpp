#include "Services/Store/TolvarStore.h"

#include "Services/Finds/FindStore.h"
#include "Services/Store/HandBackQueue.h"
#include "Services/Store/RecordCache.h"
#include "Services/Store/StoreTexts.h"

namespace tolvar {

QString TolvarStore::tierText(Tier tier)
{
    switch (tier) {
    case Tier::Discovered:
        return QStringLiteral("Entdeckt");
    case Tier::Triaged:
        return QStringLiteral("Bewertet");
    case Tier::Deep:
        return QStringLiteral("Tief");
    }
    return {};
}

std::optional<TolvarStore::Tier> TolvarStore::tierFromText(const QString &text)
{
    for (Tier tier : {Tier::Discovered, Tier::Triaged, Tier::Deep}) {
        if (tierText(tier) == text)
            return tier;
    }
    return std::nullopt;
}

QString TolvarStore::scanModeText(ScanMode mode)
{
    return mode == ScanMode::Git ? QStringLiteral("git") : QStringLiteral("ai");
}

std::optional<TolvarStore::ScanMode> TolvarStore::scanModeFromText(const QString &text)
{
    for (ScanMode mode : {ScanMode::Git, ScanMode::Ai}) {
        if (scanModeText(mode) == text)
            return mode;
    }
    return std::nullopt;
}

TolvarStore::TolvarStore(StoreEnvironment environment, QObject *parent)
    : QObject(parent),
      m_env(environment.completed()),
      m_statusMessage(StoreTexts::ready()),
      m_scanner(std::make_unique<ProjectScanner>(*m_env.clock)),
      m_findStore(std::make_unique<FindStore>(m_env.findsDatabase)),
      m_handBacks(HandBackQueue::make()),
      m_configWriter(std::make_unique<Async::SerialExecutor>()),
      m_clustering(std::make_unique<Async::SerialExecutor>())
{
    // The ranking derives from these two; any change of either drops it.
    connect(this, &TolvarStore::configChanged, this, [this]() { m_ranking.reset(); });
    connect(this, &TolvarStore::cachedFoldersChanged, this, [this]() { m_ranking.reset(); });

    m_foldersAnnounce.setSingleShot(true);
    connect(&m_foldersAnnounce, &QTimer::timeout, this, &TolvarStore::announceFolders);
    QPointer<TolvarStore> self(this);
    m_handBacks->setSliceEnd([self]() {
        if (self)
            self->endHandBackSlice();
    });

    // A record the scanner writes reaches the cache as written.
    m_records = std::make_shared<RecordCache>();
    std::weak_ptr<RecordCache> records = m_records;
    m_scanner->setWrittenHandler(
        [records](const Project &project, const TolvarData &record, const std::optional<RecordVersion> &version) {
            if (const std::shared_ptr<RecordCache> cache = records.lock())
                cache->put(project.path, version, record);
        });

    // Loaded straight into place: nobody watches yet.
    m_config = TolvarConfig::load();
    rediscoverProjects();
    if (m_env.backgroundRecordLoad)
        loadRecordsAtStart();
    else
        refreshCache();
    // Provider, finds and their review reminder come up in a task of their
    // own, once this constructor has returned.
    if (m_env.startUpTask)
        runStartup();
}

namespace {
std::optional<StoreEnvironment> &sharedEnvironment()
{
    static std::optional<StoreEnvironment> environment;
    return environment;
}
bool &sharedCreated()
{
    static bool created = false;
    return created;
}
} // namespace

TolvarStore &TolvarStore::shared()
{
    // Never destroyed: the store lives until the process ends, and its
    // teardown would not cancel a running pass anyway.
    static TolvarStore *instance = [] {
        sharedCreated() = true;
        return new TolvarStore(sharedEnvironment().value_or(StoreEnvironment::headless()));
    }();
    return *instance;
}

bool TolvarStore::setSharedEnvironment(StoreEnvironment environment)
{
    if (sharedCreated())
        return false;
    sharedEnvironment() = std::move(environment);
    return true;
}

// Teardown only releases what the store holds; a pass still in flight
// notices through its guard that the store is gone.
TolvarStore::~TolvarStore() = default;

void TolvarStore::saveConfig()
{
    // Written in call order: a document saved in the background before
    // this one must not land after it.
    m_configWriter->waitForIdle(QDeadlineTimer(QDeadlineTimer::Forever));
    m_config.save();
}

void TolvarStore::setConfig(TolvarConfig config)
{
    writeCompared(m_config, std::move(config), &TolvarStore::configChanged);
}

void TolvarStore::setIsScanning(bool scanning)
{
    writeCompared(m_isScanning, scanning, &TolvarStore::isScanningChanged);
}

void TolvarStore::setStatusMessage(QString message)
{
    writeCompared(m_statusMessage, std::move(message), &TolvarStore::statusMessageChanged);
}

void TolvarStore::setCurrentScanProject(std::optional<QString> name)
{
    writeCompared(m_currentScanProject, std::move(name), &TolvarStore::currentScanProjectChanged);
}

void TolvarStore::setSelectedProjectIds(QSet<QUuid> ids)
{
    writeCompared(m_selectedProjectIds, std::move(ids), &TolvarStore::selectedProjectIdsChanged);
}

void TolvarStore::setScanMode(ScanMode mode)
{
    writeCompared(m_scanMode, mode, &TolvarStore::scanModeChanged);
}

void TolvarStore::setScanTotal(int total)
{
    writeCompared(m_scanTotal, total, &TolvarStore::scanTotalChanged);
}

void TolvarStore::setScanCompleted(int completed)
{
    writeCompared(m_scanCompleted, completed, &TolvarStore::scanCompletedChanged);
}

void TolvarStore::setAgentStatus(std::optional<QList<AgentProgress>> rows)
{
    // The rows have no equality: every write notifies.
    m_agentStatus = std::move(rows);
    Q_EMIT agentStatusChanged();
}

void TolvarStore::setScanTask(ScanHandle task)
{
    // Identity: the same job object, not an equal one.
    writeCompared(m_scanTask, std::move(task), &TolvarStore::scanTaskChanged);
}

void TolvarStore::setCachedFolders(QList<FolderCache> folders)
{
    m_cachedFolders = std::move(folders);
    Q_EMIT cachedFoldersChanged();
}

void TolvarStore::setDiscoveredProjects(QList<Project> projects)
{
    writeCompared(m_discoveredProjects, std::move(projects), &TolvarStore::discoveredProjectsChanged);
}

void TolvarStore::passEnded()
{
    if (--m_passesInFlight != 0)
        return;
    announceFolders();
    Q_EMIT idle();
}

} // namespace tolvar
