#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

class QLocalServer;

namespace tolvar {

// One running app per user. The first launch holds an exclusive lock on a
// file in the runtime folder and listens on a local socket beside it; a
// later launch finds the lock taken, asks the running app over the socket to
// show its panel and ends. The kernel drops the lock when its holder dies,
// so a socket left behind by a crash is simply taken over by the next launch.
// Lock and socket live only in a folder of the user's own: the runtime
// folder, else a private 0700 folder in the user's data folder; a hand-over
// goes only to a peer of the user's own uid.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        // This process runs the app (also when the guard itself cannot be set up).
        Primary,
        // The running app was asked to show itself; this process ends.
        HandedOver,
        // Another app holds the lock but did not answer in time.
        Unreachable,
    };

    // `folder` holds "tolvar.lock" and "tolvar.socket"; by default the
    // user's runtime folder ($XDG_RUNTIME_DIR).
    explicit SingleInstance(QString folder = defaultFolder(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR when it is set and a folder of the user's own that
    // no one else may write to; else privateFolder().
    static QString defaultFolder();
    // "<generic data folder>/Tolvar/run", made with mode 0700 (tightened
    // when it is the user's own); where the guard goes when the runtime
    // folder cannot hold it.
    static QString privateFolder();

    // Takes the lock and listens, or hands over to the holder. The hand-over
    // waits at most `timeout` (the holder may still be starting).
    Role claim(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    // What a hand-over does in the running app; requests that arrived
    // before are answered once this is set.
    void setActivationHandler(std::function<void()> handler);

    QString socketPath() const;
    QString lockPath() const;

private:
    enum class Lock { Taken, Held, Refused };
    Lock lockIn(const QString &folder);
    bool tryLock();
    void listen();
    void serveWaiting();
    bool askHolder(std::chrono::milliseconds timeout);

    QString m_folder;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
    std::function<void()> m_handler;
};

} // namespace tolvar
