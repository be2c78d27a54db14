#pragma once

#include <QObject>
#include <functional>

#include "Config/HalvikRunAppConfig.h"
#include "Core/ErrorObserver.h"

namespace halvik::ScreenKit {

// What the error screens take from the kit. The kit object hands it in once
// it is configured and takes it back when it goes: until then a boundary
// shows its view alone and a release screen is the friendly one.
struct Link {
    ErrorObserver *observer = nullptr;
    ReleaseScreenVariant variant = ReleaseScreenVariant::friendly;
};

// All of these on the main thread only.
// The link in place, or null.
const Link *current();
// Puts the link in place and calls every waiter whose context is still
// there, in the order they came.
void install(Link link);
// Takes the link away; screens made after this see no kit.
void uninstall();
// Calls `callback` once the link is in place (at once when it is), unless
// `context` is gone by then.
void whenInstalled(QObject *context, std::function<void()> callback);

} // namespace halvik::ScreenKit
