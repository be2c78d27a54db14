#include "Platform/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Services/Core/TolvarLogger.h"

namespace tolvar {

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kShownAnswer = QByteArrayLiteral("ok\n");
// A request line is tiny; anything longer is not ours.
constexpr qint64 kMaxRequest = 64;

// A folder of the user's own that no one else may write to; a link is none.
bool isOwnFolder(const QString &folder)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Removes the entry at `path` when it cannot be a lock file: a link (never
// what it names), a FIFO, a socket, a device or an empty folder. A regular
// file stays, since a running app may hold it.
bool removeStrayEntry(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || S_ISREG(st.st_mode))
        return false;
    const bool removed = S_ISDIR(st.st_mode) ? ::rmdir(path.constData()) == 0 : ::unlink(path.constData()) == 0;
    if (removed)
        TolvarLogger::warn(
            QStringLiteral("SingleInstance: removed %1, which was no lock file").arg(QFile::decodeName(path)));
    return removed;
}

// Whether the other end of a connected local socket runs as this user.
bool peerIsOwnUser(qintptr descriptor)
{
    struct ucred peer {};
    socklen_t length = sizeof peer;
    return descriptor >= 0 && ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
           && peer.uid == ::geteuid();
}

// A socket file of the user's own; a link is none.
bool isOwnSocket(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode)
           && st.st_uid == ::geteuid();
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent) : QObject(parent), m_folder(std::move(folder)) {}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::defaultFolder()
{
    // Not Qt's runtime location: without the variable it falls back to a
    // folder inside the shared temporary folder, and to none at all when
    // another user made that folder first.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isOwnFolder(runtime))
        return runtime;
    return privateFolder();
}

QString SingleInstance::privateFolder()
{
    const QString parent =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tolvar");
    QDir().mkpath(parent);
    const QString folder = parent + QStringLiteral("/run");
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 07777) != 0700)
        ::chmod(path.constData(), 0700);
    return folder;
}

QString SingleInstance::socketPath() const { return m_folder + QStringLiteral("/tolvar.socket"); }

QString SingleInstance::lockPath() const { return m_folder + QStringLiteral("/tolvar.lock"); }

SingleInstance::Lock SingleInstance::lockIn(const QString &folder)
{
    const QString shown = folder + QStringLiteral("/tolvar.lock");
    const QByteArray path = QFile::encodeName(shown);
    const auto refused = [&shown](const QString &why) {
        TolvarLogger::warn(QStringLiteral("SingleInstance: cannot lock %1 (%2)").arg(shown, why));
        return Lock::Refused;
    };
    // A few rounds: an entry removed or replaced meanwhile is looked at again.
    for (int round = 0; round < 3; ++round) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int error = errno;
            if (removeStrayEntry(path))
                continue;
            return refused(QString::fromLocal8Bit(std::strerror(error)));
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            if (removeStrayEntry(path))
                continue;
            return refused(QStringLiteral("not a regular file"));
        }
        if (st.st_uid != ::geteuid()) {
            ::close(fd);
            return refused(QStringLiteral("owned by another user"));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Lock::Held;
            return refused(QString::fromLocal8Bit(std::strerror(error)));
        }
        // Still the file at the path: a lock on a file replaced meanwhile
        // guards nothing.
        struct stat now {};
        if (::lstat(path.constData(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
            ::close(fd);
            continue;
        }
        m_lockFd = fd;
        return Lock::Taken;
    }
    return refused(QStringLiteral("it keeps changing"));
}

bool SingleInstance::tryLock()
{
    // In a folder others may write to, anyone could hold the lock or
    // answer on the socket.
    if (!isOwnFolder(m_folder)) {
        TolvarLogger::warn(QStringLiteral("SingleInstance: %1 is no folder of the user's own").arg(m_folder));
    } else if (const Lock lock = lockIn(m_folder); lock != Lock::Refused) {
        return lock == Lock::Taken;
    }
    // Every launch that meets the same refusal moves the same way, so the
    // guard still holds there.
    const QString fallback = privateFolder();
    if (fallback != m_folder && isOwnFolder(fallback)) {
        TolvarLogger::warn(QStringLiteral("SingleInstance: using %1 for the one-instance guard").arg(fallback));
        m_folder = fallback;
        if (const Lock lock = lockIn(m_folder); lock != Lock::Refused)
            return lock == Lock::Taken;
    }
    TolvarLogger::warn(QStringLiteral("SingleInstance: running without the one-instance guard"));
    m_lockFd = -2;
    return true;
}

SingleInstance::Role SingleInstance::claim(std::chrono::milliseconds timeout)
{
    if (tryLock()) {
        if (m_lockFd >= 0)
            listen();
        return Role::Primary;
    }
    if (askHolder(timeout))
        return Role::HandedOver;
    TolvarLogger::warn(QStringLiteral("SingleInstance: another Tolvar holds %1 but does not answer").arg(lockPath()));
    return Role::Unreachable;
}

void SingleInstance::listen()
{
    // Holding the lock makes any socket file there a leftover of a crash.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        TolvarLogger::warn(QStringLiteral("SingleInstance: cannot listen on %1: %2")
                               .arg(socketPath(), m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serveWaiting);
}

void SingleInstance::setActivationHandler(std::function<void()> handler)
{
    m_handler = std::move(handler);
    QMetaObject::invokeMethod(this, &SingleInstance::serveWaiting, Qt::QueuedConnection);
}

void SingleInstance::serveWaiting()
{
    if (!m_server || !m_handler)
        return;
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsOwnUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        // A client that sends nothing useful is dropped after a moment.
        QTimer::singleShot(5000, socket, [socket]() { socket->abort(); });
        const auto answer = [this, socket]() {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequest)
                    socket->abort();
                return;
            }
            if (socket->readLine(kMaxRequest) != kShowRequest) {
                socket->abort();
                return;
            }
            TolvarLogger::info(QStringLiteral("SingleInstance: a second launch handed over; showing the panel"));
            m_handler();
            socket->write(kShownAnswer);
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, socket, answer);
        if (socket->bytesAvailable() > 0)
            answer();
    }
}

bool SingleInstance::askHolder(std::chrono::milliseconds timeout)
{
    // The holder may have taken the lock a moment ago and not listen yet:
    // connect again until the deadline.
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        QEventLoop loop;
        bool answered = false;
        QByteArray reply;
        bool stranger = false;
        connect(&socket, &QLocalSocket::connected, &loop, [&]() {
            // Only the user's own app is asked, and only its answer counts.
            if (!peerIsOwnUser(socket.socketDescriptor())) {
                stranger = true;
                loop.quit();
                return;
            }
            socket.write(kShowRequest);
        });
        connect(&socket, &QLocalSocket::readyRead, &loop, [&]() {
            reply += socket.read(kMaxRequest);
            if (reply.contains('\n')) {
                answered = reply == kShownAnswer;
                loop.quit();
            }
        });
        connect(&socket, &QLocalSocket::errorOccurred, &loop, [&]() { loop.quit(); });
        connect(&socket, &QLocalSocket::disconnected, &loop, [&]() { loop.quit(); });
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(std::max<qint64>(1, deadline.remainingTime()));
        // A socket file someone else made is no app of this user's.
        if (isOwnSocket(socketPath()))
            socket.connectToServer(socketPath());
        if (socket.state() != QLocalSocket::UnconnectedState && !stranger)
            loop.exec();
        if (answered && !stranger)
            return true;
        socket.abort();
        if (stranger) {
            TolvarLogger::warn(QStringLiteral("SingleInstance: %1 is served by another user").arg(socketPath()));
            return false;
        }
        // A short pause before the next try, bounded by the deadline.
        QEventLoop pause;
        QTimer::singleShot(std::min<qint64>(100, std::max<qint64>(1, deadline.remainingTime())), &pause,
                           &QEventLoop::quit);
        pause.exec();
    }
    return false;
}

} // namespace tolvar
