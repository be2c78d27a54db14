#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <coroutine>

namespace halvik::MainThread {

// `co_await MainThread::hop()` continues on the main thread: at once when
// already there, otherwise from the main event loop.
struct Hop {
    bool await_ready() const noexcept
    {
        return QCoreApplication::instance() == nullptr || QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle]() { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

inline Hop hop()
{
    return {};
}

} // namespace halvik::MainThread
