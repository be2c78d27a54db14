/*
 * Holds one link for the whole process and a list of callbacks that install() runs once the link
 * is stored.
 */
#include "UI/ScreenKit.h"

#include <QPointer>
#include <optional>
#include <utility>
#include <vector>

namespace halvik::ScreenKit {

namespace {
std::optional<Link> installed;
// Views made before the kit, waiting for it.
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiters;
} // namespace

const Link *current()
{
    return installed ? &*installed : nullptr;
}

void install(Link link)
{
    installed = link;
    // The list is emptied before the calls, so a callback that installs again or queues another
    // waiter cannot disturb this loop.
    const auto waiting = std::exchange(waiters, {});
    for (const auto &[context, callback] : waiting) {
        if (context)
            callback();
    }
}

void uninstall()
{
    installed.reset();
}

void whenInstalled(QObject *context, std::function<void()> callback)
{
    if (installed) {
        callback();
        return;
    }
    waiters.emplace_back(QPointer<QObject>(context), std::move(callback));
}

} // namespace halvik::ScreenKit
