// Project discovery, the record cache and the selection.

#include "Services/Store/TolvarStore.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <QCoroSignal>
#include <QCoroTimer>

#include <chrono>

#include <algorithm>
#include <numeric>
#include <utility>

#include <sys/stat.h>

#include "Models/Json.h"
#include "Services/Core/BoundedFile.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Store/HandBackQueue.h"
#include "Services/Store/RecordCache.h"

namespace tolvar {

namespace {

constexpr qint64 kRetireBelowGem = 30;
constexpr qint64 kRetireAboveStaleDays = 120;
// The shortest time, in ms, between two announcements of hand-backs' cache
// entries.
constexpr qint64 kFoldersAnnounceGap = 100;

// A ".git" folder or file directly inside, links followed (a link that leads
// nowhere does not count).
bool holdsGit(const QString &folder)
{
    return QFileInfo::exists(QDir(folder).filePath(QStringLiteral(".git")));
}

template<typename List>
bool presentAndNotEmpty(const std::optional<List> &list)
{
    return list && !list->isEmpty();
}

// The record of a project folder as the views see it: the ".tolvar" file
// decoded strictly; anything missing, unreadable or undecodable is no record.
// Unlike the scanner, nothing is salvaged; only a file that is refused (a
// link, a pipe, a folder, an oversized file) is logged.
std::optional<TolvarData> readRecord(const QString &folder)
{
    const QString location = QDir(folder).filePath(QStringLiteral(".tolvar"));
    const BoundedFile::Result file = BoundedFile::read(location, BoundedFile::kMaxRecordBytes);
    if (file.status == BoundedFile::Status::Refused)
        TolvarLogger::warn(QStringLiteral("TolvarStore: record %1 %2 \u2014 not read").arg(location, file.reason));
    if (!file.isRead())
        return std::nullopt;
    return json::decodeBytes<TolvarData>(file.bytes);
}

// The user's collation for names: case and accents decide only between
// otherwise equal names, digits compare as characters. The POSIX "C" locale
// names no language at all, so its names are collated by the root rules
// rather than by raw code points.
QCollator nameCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(false);
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

} // namespace

TolvarStore::Tier TolvarStore::FolderCache::tier() const
{
    if (!data)
        return Tier::Discovered;
    if (const auto &report = data->report) {
        if (presentAndNotEmpty(report->roadmap) || presentAndNotEmpty(report->architecture)
            || presentAndNotEmpty(report->threads))
            return Tier::Deep;
    }
    return gemScore() ? Tier::Triaged : Tier::Discovered;
}

std::optional<qint64> TolvarStore::FolderCache::gemScore() const
{
    if (!data)
        return std::nullopt;
    if (data->scoring.overallGemScore)
        return data->scoring.overallGemScore;
    if (data->report)
        return data->report->overallGemScore;
    return std::nullopt;
}

bool TolvarStore::FolderCache::retireSuggested() const
{
    if (!data || data->retired.value_or(false))
        return false;
    const auto gem = gemScore();
    const auto stale = data->git.staleDays;
    return gem && *gem < kRetireBelowGem && stale && *stale > kRetireAboveStaleDays;
}

std::optional<ScanStamp> TolvarStore::FolderCache::scanStamp(ScanTier scanTier) const
{
    if (!data)
        return std::nullopt;
    bool showsResult = false;
    switch (scanTier) {
    case ScanTier::Git:
        showsResult = data->git.isRepo;
        break;
    case ScanTier::Fast:
        showsResult = gemScore().has_value();
        break;
    case ScanTier::Deep:
        showsResult = tier() == Tier::Deep;
        break;
    case ScanTier::Capability:
        showsResult = data->report && presentAndNotEmpty(data->report->capabilities);
        break;
    }
    if (!showsResult)
        return std::nullopt;
    if (data->scan) {
        if (const auto &stamp = data->scan->stamp(scanTier))
            return stamp;
    }
    // Records from before per-tier stamps: the last scan stands in.
    if (data->lastScanned)
        return ScanStamp{*data->lastScanned, std::nullopt, std::nullopt};
    return std::nullopt;
}

void TolvarStore::rediscoverProjects()
{
    QHash<QString, QUuid> known;
    for (const Project &project : std::as_const(m_discoveredProjects)) {
        if (!known.contains(project.path))
            known.insert(project.path, project.id);
    }

    // A repository reached a second way (a link beside it, the same folder
    // watched twice or as "W/", a watched repository inside another watch
    // folder) is listed only the first way it was found: one row and one
    // writer per record.
    QSet<std::pair<quint64, quint64>> reached;
    const auto firstReach = [&reached](const QString &path) {
        // The folder itself, links followed: one stat, where resolving the
        // path would look at every component of it.
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return true; // gone since it was listed: nothing to compare
        const std::pair<quint64, quint64> folder{quint64(info.st_dev), quint64(info.st_ino)};
        if (reached.contains(folder))
            return false;
        reached.insert(folder);
        return true;
    };

    QList<Project> found;
    for (const WatchFolder &folder : std::as_const(m_config.watchedFolders)) {
        if (!folder.enabled || !QFileInfo::exists(folder.path))
            continue;
        if (holdsGit(folder.path)) {
            if (firstReach(folder.path))
                found.append(Project{folder.id, QFileInfo(folder.path).fileName(), folder.path});
            continue;
        }
        const QDir dir(folder.path);
        // Without QDir::Hidden, dot entries stay out; links to folders are listed.
        const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString &name : entries) {
            const QString path = dir.filePath(name);
            if (!holdsGit(path) || !firstReach(path))
                continue;
            const QUuid id = known.value(path, QUuid());
            found.append(Project{id.isNull() ? QUuid::createUuid() : id, name, path});
        }
    }
    setDiscoveredProjects(std::move(found));
}

TolvarStore::FolderCache TolvarStore::cacheEntry(const Project &project)
{
    return FolderCache{project.id, project.name, project.path, readRecord(project.path)};
}

void TolvarStore::sortByName(QList<FolderCache> &folders)
{
    const QCollator collator = nameCollator();
    std::stable_sort(folders.begin(), folders.end(), [&collator](const FolderCache &a, const FolderCache &b) {
        return collator.compare(a.displayName, b.displayName) < 0;
    });
}

void TolvarStore::refreshCache()
{
    if (m_discoveredProjects.isEmpty())
        rediscoverProjects();
    ++m_fullReloads;
    const QList<Project> projects = m_discoveredProjects;
    QStringList folders;
    folders.reserve(projects.size());
    for (const Project &project : projects)
        folders.append(project.path);
    const QList<RecordCache::Known> known = m_records->known(folders);
    const QList<RecordCache::Look> looks = RecordCache::look(known, readRecord);
    m_records->apply(known, looks, true);
    publishFolders(projects);
}

void TolvarStore::refreshOne(const Project &project)
{
    FolderCache entry{project.id, project.name, project.path, m_records->current(project.path, readRecord),
                      m_scanner->gitRefusal(project.path)};
    // In place: copying the whole list for one entry costs more than the
    // entry itself once the portfolio is large. Notifies all the same.
    const auto at = std::find_if(m_cachedFolders.begin(), m_cachedFolders.end(),
                                 [&project](const FolderCache &cached) { return cached.id == project.id; });
    if (at != m_cachedFolders.end()) {
        if (at->displayName != entry.displayName || at->path != entry.path)
            m_publishedProjects.clear(); // the next full reload builds the list anew
        *at = std::move(entry);
        m_publishedGenerations.insert(project.path, m_records->generation(project.path));
        if (m_handBacks->inSlice()) {
            // The ranking follows at once; the views hear of the slice's
            // entries together when it ends.
            m_ranking.reset();
            m_foldersChangePending = true;
            return;
        }
        Q_EMIT cachedFoldersChanged();
        return;
    }
    m_publishedProjects.clear(); // the next full reload builds the list anew
    QList<FolderCache> folders = m_cachedFolders;
    folders.append(std::move(entry));
    sortByName(folders);
    setCachedFolders(std::move(folders));
}

void TolvarStore::endHandBackSlice()
{
    if (!m_foldersChangePending || m_foldersAnnounce.isActive())
        return;
    // Every announcement ranks the whole portfolio again for the tray and
    // the lists: a few a second keep them current without filling the turns.
    const qint64 since = m_sinceFoldersAnnounced.isValid() ? m_sinceFoldersAnnounced.elapsed() : kFoldersAnnounceGap;
    if (since >= kFoldersAnnounceGap)
        announceFolders();
    else
        m_foldersAnnounce.start(int(kFoldersAnnounceGap - since));
}

void TolvarStore::announceFolders()
{
    m_foldersAnnounce.stop();
    if (!std::exchange(m_foldersChangePending, false))
        return;
    m_sinceFoldersAnnounced.start();
    Q_EMIT cachedFoldersChanged();
}

QCoro::Task<> TolvarStore::reloadCache()
{
    if (m_discoveredProjects.isEmpty())
        rediscoverProjects();
    const quint64 reload = ++m_fullReloads;
    QPointer<TolvarStore> self(this);
    const QList<Project> projects = m_discoveredProjects;
    QStringList folders;
    folders.reserve(projects.size());
    for (const Project &project : projects)
        folders.append(project.path);
    const QList<RecordCache::Known> known = m_records->known(folders);
    auto looking = Async::inBackground([known]() { return RecordCache::look(known, readRecord); });
    const QList<RecordCache::Look> looks = co_await looking;
    if (!self)
        co_return;
    // What was read is kept either way; only the latest reload publishes,
    // and only it may forget the folders it did not look at.
    const bool latest = reload == m_fullReloads;
    m_records->apply(known, looks, latest);
    if (latest)
        publishFolders(projects);
}

void TolvarStore::publishFolders(const QList<Project> &projects)
{
    if (projects == m_publishedProjects && m_cachedFolders.size() == projects.size()) {
        // The same projects: only the entries whose record moved change,
        // in place; copying five hundred records would stall the loop.
        for (FolderCache &folder : m_cachedFolders) {
            // A refusal may come and go while the record stays as it is.
            folder.gitError = m_scanner->gitRefusal(folder.path);
            const quint64 generation = m_records->generation(folder.path);
            auto shown = m_publishedGenerations.find(folder.path);
            if (shown != m_publishedGenerations.end() && *shown == generation)
                continue;
            folder.data = m_records->record(folder.path);
            m_publishedGenerations.insert(folder.path, generation);
        }
        Q_EMIT cachedFoldersChanged();
        setRecordsLoaded(true);
        followCapabilities();
        return;
    }
    m_publishedProjects = projects;
    m_publishedGenerations.clear();
    for (const Project &project : projects)
        m_publishedGenerations.insert(project.path, m_records->generation(project.path));
    QList<FolderCache> folders;
    folders.reserve(projects.size());
    for (const Project &project : projects)
        folders.append(FolderCache{project.id, project.name, project.path, m_records->record(project.path),
                                   m_scanner->gitRefusal(project.path)});
    sortByNameKept(folders);
    setCachedFolders(std::move(folders));
    setRecordsLoaded(true);
    followCapabilities();
}

void TolvarStore::sortByNameKept(QList<FolderCache> &folders)
{
    QStringList names;
    names.reserve(folders.size());
    for (const FolderCache &folder : std::as_const(folders))
        names.append(folder.displayName);
    // The same names in the same order sort the same way: collating five
    // hundred names on every reload would cost more than all the rest.
    if (names != m_sortedNames) {
        QList<qsizetype> order(folders.size());
        std::iota(order.begin(), order.end(), qsizetype(0));
        const QCollator collator = nameCollator();
        std::stable_sort(order.begin(), order.end(), [&collator, &names](qsizetype a, qsizetype b) {
            return collator.compare(names.at(a), names.at(b)) < 0;
        });
        m_sortedNames = names;
        m_sortedOrder = order;
    }
    QList<FolderCache> sorted;
    sorted.reserve(folders.size());
    for (const qsizetype at : std::as_const(m_sortedOrder))
        sorted.append(std::move(folders[at]));
    folders = std::move(sorted);
}

quint64 TolvarStore::recordReads() const
{
    return m_records->reads();
}

void TolvarStore::setRecordsLoaded(bool loaded)
{
    writeCompared(m_recordsLoaded, loaded, &TolvarStore::recordsLoadedChanged);
}

QCoro::Task<> TolvarStore::loadRecordsAtStart()
{
    passStarted();
    QPointer<TolvarStore> self(this);
    // From the next turn of the loop on: whoever built the store gets to
    // show its windows first, and always finds the records still loading.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    QCoro::Task<> loading = reloadCache();
    co_await std::move(loading);
    if (!self)
        co_return;
    passEnded();
}

QCoro::Task<> TolvarStore::recordsReady()
{
    QPointer<TolvarStore> self(this);
    while (self && !self->m_recordsLoaded)
        co_await qCoro(self.data(), &TolvarStore::recordsLoadedChanged);
}

void TolvarStore::toggleSelection(const QUuid &id)
{
    if (!m_selectedProjectIds.remove(id))
        m_selectedProjectIds.insert(id);
    Q_EMIT selectedProjectIdsChanged();
}

QList<TolvarStore::Project> TolvarStore::selectedProjects() const
{
    if (m_selectedProjectIds.isEmpty())
        return m_discoveredProjects;
    QList<Project> chosen;
    for (const Project &project : m_discoveredProjects) {
        if (m_selectedProjectIds.contains(project.id))
            chosen.append(project);
    }
    return chosen;
}

} // namespace tolvar
