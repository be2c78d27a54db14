#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace tolvar {

// One redraw for many changes: the store often changes several values in
// one turn of the event loop, and a view that redrew on each would flicker
// and waste work. request() queues the refresh once for the next turn.
class DeferredRefresh
{
public:
    DeferredRefresh(QObject *owner, std::function<void()> refresh) : m_owner(owner), m_refresh(std::move(refresh)) {}

    void request()
    {
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, m_owner, [this]() {
            m_pending = false;
            m_refresh();
        });
    }

    // A refresh is asked for and has not run yet.
    bool pending() const { return m_pending; }

private:
    QObject *m_owner;
    std::function<void()> m_refresh;
    bool m_pending = false;
};

} // namespace tolvar
