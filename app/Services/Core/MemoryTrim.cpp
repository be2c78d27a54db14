#include "Services/Core/MemoryTrim.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <malloc.h>

namespace tolvar::MemoryTrim {

namespace {

// Long enough for the deferred deletes of a closed window to have run and
// for a burst of closes to end in one trim; short enough to come before
// the user looks at a system monitor.
constexpr int kDelayMs = 1500;

} // namespace

void soon()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(app);
        timer->setSingleShot(true);
        timer->setInterval(kDelayMs);
        // Off the main thread: walking a large heap's free lists takes
        // a few milliseconds the window being used should not wait for.
        QObject::connect(timer, &QTimer::timeout, app,
                         []() { QThreadPool::globalInstance()->start([]() { now(); }); });
    }
    timer->start();
}

bool now()
{
    return malloc_trim(0) != 0;
}

} // namespace tolvar::MemoryTrim
