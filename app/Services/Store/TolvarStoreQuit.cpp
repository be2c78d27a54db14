// Quitting: what runs on other threads is cancelled while the event loop
// still runs, and waited for before the process takes down the objects that
// work uses (the shared embedder, the logger, Qt's own statics).

#include "Services/Store/TolvarStore.h"

#include <QThreadPool>

#include <algorithm>
#include <climits>

#include "Services/Finds/FindStore.h"

namespace tolvar {

void TolvarStore::prepareToQuit()
{
    m_quitting->cancel();
    // Cancelling stops new starts only: a project in flight finishes its
    // record write, which the last step waits for.
    if (m_scanTask)
        m_scanTask->cancel();
    if (m_dailyCheckTask)
        m_dailyCheckTask->cancel();
}

bool TolvarStore::waitForBackgroundWork(QDeadlineTimer deadline)
{
    prepareToQuit();
    bool ended = waitForRebuilds(deadline);
    // Record reading and git facts on the shared pool.
    ended = QThreadPool::globalInstance()->waitForDone(int(std::min<qint64>(deadline.remainingTime(), INT_MAX)))
            && ended;
    ended = m_scanner->waitForWrites(deadline) && ended;
    ended = m_findStore->waitForIdle(deadline) && ended;
    ended = m_configWriter->waitForIdle(deadline) && ended;
    ended = m_clustering->waitForIdle(deadline) && ended;
    return ended;
}

} // namespace tolvar
