#pragma once

#include <QString>
#include <QUuid>
#include <mutex>
#include <utility>

namespace halvik {

// A value that threads share: withLock runs a body alone on it and blocks
// the caller until the body is done. A body must not call withLock of the
// same lock again (it would wait for itself forever).
template<typename T>
class Lock
{
public:
    explicit Lock(T initial = T())
        : m_label(QStringLiteral("dev.halvik.lock.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
          m_value(std::move(initial))
    {
    }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    // The body receives the value to read and change; its result or its
    // exception reaches the caller, and the value keeps the changes the
    // body made before it threw.
    template<typename Body>
    decltype(auto) withLock(Body &&body)
    {
        std::lock_guard guard(m_mutex);
        return std::forward<Body>(body)(m_value);
    }

    const QString &label() const { return m_label; }

private:
    QString m_label;
    std::mutex m_mutex;
    T m_value;
};

} // namespace halvik
