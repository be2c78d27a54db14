/*
 * Flattens the store into a map of strings: four fixed keys for counts, scan flag and status, and
 * a "project." key for each display name. captureState() picks the given or the shared store, and
 * stateOf() does the reading.
 */
#include "ControlBridge/TolvarStateProvider.h"

#include "Services/Store/TolvarStore.h"

namespace tolvar {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The dash keeps an unknown value apart from a real 0.
QString numberOrDash(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("-");
}

QString projectLine(const TolvarStore::FolderCache &folder)
{
    // Shown as a dash both when the folder has no data and when its data holds no stale days.
    const std::optional<qint64> stale = folder.data ? folder.data->git.staleDays : std::nullopt;
    const bool retired = folder.data && folder.data->retired.value_or(false);
    return QStringLiteral("score=") + numberOrDash(folder.gemScore()) + QStringLiteral(" tier=")
        + TolvarStore::tierText(folder.tier()) + QStringLiteral(" stale=") + numberOrDash(stale)
        + QStringLiteral(" retired=") + flag(retired) + QStringLiteral(" suggestRetire=")
        + flag(folder.retireSuggested());
}

} // namespace

TolvarStateProvider::TolvarStateProvider(TolvarStore *store) : m_store(store) {}

halvik::StringMap TolvarStateProvider::stateOf(const TolvarStore &store)
{
    halvik::StringMap state;
    // Counts folders, not names: two folders with the same display name give "2" here but a single
    // project line below.
    state.insert(QStringLiteral("projects"), QString::number(store.cachedFolders().size()));
    state.insert(QStringLiteral("scanning"), flag(store.isScanning()));
    state.insert(QStringLiteral("resonances"), QString::number(store.resonanceClusters().size()));
    state.insert(QStringLiteral("status"), store.statusMessage());
    // A later folder of the same name replaces the earlier one's line.
    for (const TolvarStore::FolderCache &folder : store.cachedFolders())
        state.insert(QStringLiteral("project.") + folder.displayName, projectLine(folder));
    return state;
}

QCoro::Task<halvik::StringMap> TolvarStateProvider::captureState()
{
    // Providers run on the main thread; DebugProviders::callOnMain brings
    // a caller from elsewhere there.
    const halvik::StringMap state = stateOf(m_store ? *m_store : TolvarStore::shared());
    co_return state;
}

} // namespace tolvar
