// Project discovery, the record cache and the selection.

#include "Services/Store/TolvarStore.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <algorithm>

#include "Models/Json.h"
#include "Services/Core/BoundedFile.h"
#include "Services/Core/TolvarLogger.h"

namespace tolvar {

namespace {

constexpr qint64 kRetireBelowGem = 30;
constexpr qint64 kRetireAboveStaleDays = 120;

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

    QList<Project> found;
    for (const WatchFolder &folder : std::as_const(m_config.watchedFolders)) {
        if (!folder.enabled || !QFileInfo::exists(folder.path))
            continue;
        if (holdsGit(folder.path)) {
            found.append(Project{folder.id, QFileInfo(folder.path).fileName(), folder.path});
            continue;
        }
        const QDir dir(folder.path);
        // Without QDir::Hidden, dot entries stay out; links to folders are listed.
        const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString &name : entries) {
            const QString path = dir.filePath(name);
            if (!holdsGit(path))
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
    QList<FolderCache> folders;
    folders.reserve(m_discoveredProjects.size());
    for (const Project &project : std::as_const(m_discoveredProjects))
        folders.append(cacheEntry(project));
    sortByName(folders);
    setCachedFolders(std::move(folders));
}

void TolvarStore::refreshOne(const Project &project)
{
    FolderCache entry = cacheEntry(project);
    QList<FolderCache> folders = m_cachedFolders;
    const auto at = std::find_if(folders.begin(), folders.end(),
                                 [&project](const FolderCache &cached) { return cached.id == project.id; });
    if (at != folders.end()) {
        *at = std::move(entry);
    } else {
        folders.append(std::move(entry));
        sortByName(folders);
    }
    setCachedFolders(std::move(folders));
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
