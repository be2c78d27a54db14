#pragma once

// The ops of `kit client` beyond its own file register here: each takes the
// kit and the line's argument (a JSON value, a bare word as a string, or
// undefined) and gives the op's result.

#include <QJsonValue>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vnk {
class VantelKit;
}

namespace probe::kit {

using ClientOpHandler = std::function<QCoro::Task<QJsonValue>(std::shared_ptr<vnk::VantelKit> kit, QJsonValue arg)>;
struct ClientOp {
    ClientOp(const char *name, ClientOpHandler handler);
};

} // namespace probe::kit
