#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "Services/Core/Clipboard.h"
#include "Services/Core/Clock.h"
#include "Services/Core/LoopClock.h"
#include "Services/Core/UrlOpener.h"
#include "Services/Finds/Embedder.h"
#include "Services/Store/CockpitHooks.h"
#include "Services/Store/ErrorTracker.h"
#include "Services/Store/NotificationBackend.h"
#include "Services/Store/ScanProgressHooks.h"

namespace tolvar {

// Everything the store takes from the world around it, handed in at
// creation: the clock, where finds are kept, and the seams to the desktop
// (notifications, the scan progress window, the cockpit, the clipboard,
// opening addresses) and to the feedback kit's error tracking. Tests and
// the probe build a headless one; the application builds the desktop one.
// Settings come from TolvarConfig::load(), which follows XDG_CONFIG_HOME.
struct StoreEnvironment {
    std::shared_ptr<const Clock> clock;
    // The finds database; none means the default file in the data folder.
    std::optional<QString> findsDatabase;
    std::shared_ptr<NotificationBackend> notifications;
    std::shared_ptr<ScanProgressHooks> scanProgress;
    std::shared_ptr<CockpitHooks> cockpit;
    std::shared_ptr<ErrorTracker> errorTracker;
    // The background loop's waits; they count time the machine sleeps.
    std::shared_ptr<LoopClock> loopClock;
    // The system clipboard, read by find capture and written by the find
    // actions.
    std::shared_ptr<Clipboard> clipboard;
    // Opens a find's address with the desktop's default application.
    std::shared_ptr<UrlOpener> urlOpener;
    // Whether the store, once created, sets up the agent provider, loads
    // the finds and reminds of due ones in a task of its own. The
    // application's store does; headless stores leave those steps to the
    // test or probe verb that means to run them.
    bool startUpTask = true;
    // The sentence embedder of the capability index and its search; none
    // means the process's shared one.
    std::shared_ptr<Embedder::Engine> embedder;
    // Whether the store reads the records after it is built, on the shared
    // pool, so a window can show before they are in. The application's store
    // does; headless stores read them in their constructor.
    bool backgroundRecordLoad = true;

    // The wall clock, recording notification backend, recording progress
    // window and cockpit hooks, no error tracking, the boot-clock waits, an
    // empty in-memory clipboard, a recording address opener, no start-up
    // task, and the records read in the constructor.
    static StoreEnvironment headless();
    // The same, reading time from `clock`.
    static StoreEnvironment headless(std::shared_ptr<const Clock> clock);

    // Fills any seam left empty with its headless stand-in.
    StoreEnvironment completed() const;
};

} // namespace tolvar
