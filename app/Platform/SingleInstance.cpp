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
#include <unistd.h>

#include "Services/Core/TolvarLogger.h"

namespace tolvar {

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kShownAnswer = QByteArrayLiteral("ok\n");
// A request line is tiny; anything longer is not ours.
constexpr qint64 kMaxRequest = 64;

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
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

QString SingleInstance::socketPath() const { return m_folder + QStringLiteral("/tolvar.socket"); }

QString SingleInstance::lockPath() const { return m_folder + QStringLiteral("/tolvar.lock"); }

bool SingleInstance::tryLock()
{
    const QByteArray path = QFile::encodeName(lockPath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        TolvarLogger::warn(QStringLiteral("SingleInstance: cannot open %1 (%2); running without the one-instance guard")
                               .arg(lockPath(), QString::fromLocal8Bit(std::strerror(errno))));
        m_lockFd = -2;
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lockFd = fd;
        return true;
    }
    ::close(fd);
    return false;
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
        connect(&socket, &QLocalSocket::connected, &loop, [&]() { socket.write(kShowRequest); });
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
        socket.connectToServer(socketPath());
        if (socket.state() != QLocalSocket::UnconnectedState)
            loop.exec();
        if (answered)
            return true;
        socket.abort();
        // A short pause before the next try, bounded by the deadline.
        QEventLoop pause;
        QTimer::singleShot(std::min<qint64>(100, std::max<qint64>(1, deadline.remainingTime())), &pause,
                           &QEventLoop::quit);
        pause.exec();
    }
    return false;
}

} // namespace tolvar
