#pragma once

// Helpers shared by the tests of the agent protocol client and bridge.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <optional>

#include "Services/Agents/ACPClient.h"
#include "Services/Core/Async.h"

namespace tolvar::testing {

// The protocol's login-required text, as the user must see it.
inline const QString kAcpLoginText = QStringLiteral(
    "ACP-Agent verlangt Anmeldung — einmalig im Terminal: `kimi acp --login` bzw. `jcode serve` starten");

// Runs a task to completion with a watchdog.
template<typename T>
T runWithin(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    return Async::runToCompletion(std::move(task), limit);
}

// The protocol error a task fails with, or none when it succeeds.
template<typename T>
std::optional<ACPClient::ACPError> acpFailureOf(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    try {
        runWithin(std::move(task), limit);
    } catch (const ACPClient::ACPError &error) {
        return error;
    }
    return std::nullopt;
}

inline QJsonObject parseObject(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        qFatal("test fixture is not a JSON object: %s", json.constData());
    return document.object();
}

} // namespace tolvar::testing
