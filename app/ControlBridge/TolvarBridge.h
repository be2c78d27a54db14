#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include "Config/HalvikRunAppConfig.h"
#include "Core/StringMap.h"
#include "Services/Store/TolvarStore.h"

// The application's side of the runtime-error kit: the one place that
// configures it, with the application's state, screenshot, navigation and
// action providers. The kit keeps no provider and builds no debug server,
// so nothing listens on the debug port and nothing calls the providers in
// the running application; the probe and the tests call them directly.
namespace tolvar::TolvarBridge {

// Reads TOLVAR_BRIDGE_PORT, builds the settings and configures the kit.
// Main thread, once per launch (a second call changes nothing).
void start();

// The kit's settings for this application: fixed values, and the port
// override when `portText` is a valid one.
halvik::HalvikRunAppConfig config(const std::optional<QString> &portText);
// The port a TOLVAR_BRIDGE_PORT text names: an optional sign, then digits
// only, nothing trimmed, within 0…65535 ("-0" is 0, "-1" is none).
std::optional<quint16> portOverride(const QString &text);

// The first cached project whose display name equals `name` exactly.
std::optional<QUuid> projectId(const TolvarStore &store, const QString &name);
std::optional<TolvarStore::FolderCache> project(const TolvarStore &store, const QString &name);
// The same on the application's store.
std::optional<QUuid> projectId(const QString &name);
std::optional<TolvarStore::FolderCache> project(const QString &name);

// A cluster position from the "index" parameter: missing counts as 0, and
// so does a text that is no signed 64-bit decimal ("2x", "", overflow).
qint64 clusterIndex(const halvik::StringMap &parameters);

} // namespace tolvar::TolvarBridge
