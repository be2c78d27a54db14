#pragma once

// The ops of `kit client` beyond its own file register here: each takes the
// kit and the line's argument (a JSON value, a bare word as a string, or
// undefined) and gives the op's result.

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Config/VantelKitConfig.h"

namespace vnk {
class VantelKit;
}

namespace probe::kit {

using ClientOpHandler = std::function<QCoro::Task<QJsonValue>(std::shared_ptr<vnk::VantelKit> kit, QJsonValue arg)>;
struct ClientOp {
    ClientOp(const char *name, ClientOpHandler handler);
};

// The configuration `kit client` starts with: --server URL (needed),
// --project P and --code C (default p1 and C1), --config JSON with any of
// the configuration's fields by name. Nothing, with `problem` set, when
// the words are wrong.
std::optional<vnk::VantelKitConfig> configFrom(const QStringList &args, QString *problem);

} // namespace probe::kit
