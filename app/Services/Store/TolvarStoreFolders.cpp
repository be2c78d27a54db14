// The watch-folder edits of the settings window and the folder filter's
// choices. Every edit is saved at once; there is no undo.

#include "Services/Store/TolvarStore.h"

#include <algorithm>

#include "Services/Store/ComebackRanking.h"

namespace tolvar {

void TolvarStore::addFolder(const QString &path)
{
    // The same folder written another way ("W/", through a link) is not
    // added again: two entries would list its projects twice, and two
    // writers would share each of their records.
    const QString real = WatchFolder::realPath(path);
    for (const WatchFolder &folder : m_config.watchedFolders) {
        if (folder.path == path || WatchFolder::realPath(folder.path) == real)
            return;
    }
    WatchFolder added = WatchFolder::create(path);
    updateConfig([&added](TolvarConfig &config) { config.watchedFolders.append(added); });
    saveConfig();
    rediscoverProjects();
    refreshCache();
    // Scores the new folder's projects; the staleness filter skips the rest.
    autoTriageUnscored();
}

void TolvarStore::removeFolder(const QSet<int> &positions)
{
    updateConfig([&positions](TolvarConfig &config) {
        QList<WatchFolder> kept;
        for (int i = 0; i < config.watchedFolders.size(); ++i) {
            if (!positions.contains(i))
                kept.append(config.watchedFolders.at(i));
        }
        config.watchedFolders = kept;
    });
    saveConfig();
    // The removed folder's projects stay cached until the next cache reload.
    rediscoverProjects();
}

void TolvarStore::toggleFolder(const QUuid &id)
{
    const auto found = std::find_if(m_config.watchedFolders.cbegin(), m_config.watchedFolders.cend(),
                                    [&id](const WatchFolder &folder) { return folder.id == id; });
    if (found == m_config.watchedFolders.cend())
        return;
    const qsizetype index = found - m_config.watchedFolders.cbegin();
    updateConfig([index](TolvarConfig &config) {
        WatchFolder &folder = config.watchedFolders[index];
        folder.enabled = !folder.enabled;
    });
    saveConfig();
    // No rediscovery: the lists follow at the next one.
    refreshCache();
}

QStringList TolvarStore::watchFolderNames() const
{
    QStringList names;
    for (const PriorityProject &row : prioritizedProjects()) {
        if (!names.contains(row.parentFolder))
            names.append(row.parentFolder);
    }
    // By code points of the composed forms, the same on every locale.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.normalized(QString::NormalizationForm_C).toUcs4()
               < b.normalized(QString::NormalizationForm_C).toUcs4();
    });
    return names;
}

} // namespace tolvar
