#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/SingleInstance.h"
#include "Services/Core/TolvarLogger.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;

// The one-instance guard against what may sit at its lock's place, against
// a missing runtime folder and against another user on the machine.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void strayLockEntryIsReplaced_data();
    void strayLockEntryIsReplaced();
    void lockOfAnotherUserMovesToPrivateFolder();
    void noRuntimeFolderMeansPrivateFolder();
    void anotherUserCannotTakeTheHandOver();

private:
    QString logSince(qint64 offset) const;
    qint64 logSize() const;

    std::unique_ptr<TempHome> m_home;
    QString m_runtime;
    QString m_savedRuntime;
};

namespace {

constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

uid_t ownerOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// Helper mode, as another user: holds `folder`/tolvar.lock and answers
// every request on `folder`/tolvar.socket as the app would, until stdin
// closes. Also makes the folder Qt would choose as the runtime folder of
// the user who started it, so that one is taken as well.
int holdAsOther(int argc, char **argv)
{
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString qtRuntime = QString::fromLocal8Bit(argv[3]);
    if (::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0)
        return 3;
    QCoreApplication app(argc, argv);
    ::mkdir(QFile::encodeName(qtRuntime).constData(), 0700);
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/tolvar.lock")).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return 4;
    QLocalServer server;
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    if (!server.listen(folder + QStringLiteral("/tolvar.socket")))
        return 5;
    QObject::connect(&server, &QLocalServer::newConnection, &app, [&server]() {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket]() {
                if (socket->canReadLine() && socket->readLine() == "show\n") {
                    ::write(1, "asked\n", 6);
                    socket->write("ok\n");
                    socket->flush();
                }
            });
        }
    });
    ::write(1, "ready\n", 6);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app]() {
        char byte;
        if (::read(0, &byte, 1) <= 0)
            app.quit();
    });
    return app.exec();
}

} // namespace

void TestSingleInstance::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    m_savedRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
}

void TestSingleInstance::init()
{
    qputenv("XDG_RUNTIME_DIR", m_savedRuntime.toUtf8());
    m_runtime = m_home->path(QStringLiteral("runtime"));
    for (const QString &name : QDir(m_runtime).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString entry = m_runtime + QLatin1Char('/') + name;
        if (QFileInfo(entry).isDir() && !QFileInfo(entry).isSymLink())
            QDir(entry).removeRecursively();
        else
            QFile::remove(entry);
    }
    QDir(SingleInstance::privateFolder()).removeRecursively();
}

void TestSingleInstance::cleanup()
{
    qputenv("XDG_RUNTIME_DIR", m_savedRuntime.toUtf8());
}

qint64 TestSingleInstance::logSize() const
{
    TolvarLogger::flush();
    return QFileInfo(TolvarLogger::filePath()).size();
}

QString TestSingleInstance::logSince(qint64 offset) const
{
    TolvarLogger::flush();
    QFile f(TolvarLogger::filePath());
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
        return {};
    return QString::fromUtf8(f.readAll());
}

void TestSingleInstance::strayLockEntryIsReplaced_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("link to a file") << QStringLiteral("link");
    QTest::newRow("dangling link") << QStringLiteral("dangling");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("pipe") << QStringLiteral("fifo");
}

// Whatever sits at the lock's place that cannot be a lock goes (the entry,
// never what a link names), and the guard holds there from then on.
void TestSingleInstance::strayLockEntryIsReplaced()
{
    QFETCH(QString, entry);
    const QString lock = m_runtime + QStringLiteral("/tolvar.lock");
    const QString target = m_home->writeFile(QStringLiteral("elsewhere/notes.txt"), "keep me\n");
    QFile::remove(m_home->path(QStringLiteral("elsewhere/missing")));
    if (entry == QLatin1String("link"))
        QVERIFY(QFile::link(target, lock));
    else if (entry == QLatin1String("dangling"))
        QVERIFY(QFile::link(m_home->path(QStringLiteral("elsewhere/missing")), lock));
    else if (entry == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(lock));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);

    const qint64 start = logSize();
    SingleInstance first(m_runtime);
    QCOMPARE(first.claim(), SingleInstance::Role::Primary);
    QCOMPARE(first.lockPath(), lock);
    const QFileInfo taken(lock);
    QVERIFY(taken.isFile() && !taken.isSymLink());
    QCOMPARE(modeOf(lock), 0600);
    // What a link named is untouched, and a dangling one made nothing.
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me\n"));
    QVERIFY(!QFileInfo::exists(m_home->path(QStringLiteral("elsewhere/missing"))));

    // A second launch meets the guard and hands over.
    int shown = 0;
    first.setActivationHandler([&shown]() { ++shown; });
    SingleInstance second(m_runtime);
    QCOMPARE(second.claim(std::chrono::milliseconds(10000)), SingleInstance::Role::HandedOver);
    QCOMPARE(shown, 1);
    QVERIFY2(!logSince(start).contains(QStringLiteral("without the one-instance guard")), qPrintable(logSince(start)));
}

// A lock file that is not the user's own is a real refusal: the guard goes
// to the private folder, for every launch alike.
void TestSingleInstance::lockOfAnotherUserMovesToPrivateFolder()
{
    if (::geteuid() != 0)
        QSKIP("needs root to give the lock file to another user");
    const QString lock = m_home->writeFile(QStringLiteral("runtime/tolvar.lock"), QByteArray());
    QCOMPARE(::chown(QFile::encodeName(lock).constData(), kOtherUser, kOtherGroup), 0);
    QCOMPARE(::chmod(QFile::encodeName(lock).constData(), 0666), 0);

    const qint64 start = logSize();
    SingleInstance first(m_runtime);
    QCOMPARE(first.claim(), SingleInstance::Role::Primary);
    const QString folder = SingleInstance::privateFolder();
    QCOMPARE(first.lockPath(), folder + QStringLiteral("/tolvar.lock"));
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(ownerOf(folder), ::geteuid());
    QCOMPARE(ownerOf(lock), kOtherUser);

    first.setActivationHandler([]() {});
    SingleInstance second(m_runtime);
    QCOMPARE(second.claim(std::chrono::milliseconds(10000)), SingleInstance::Role::HandedOver);
    QVERIFY2(!logSince(start).contains(QStringLiteral("without the one-instance guard")), qPrintable(logSince(start)));
}

void TestSingleInstance::noRuntimeFolderMeansPrivateFolder()
{
    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = SingleInstance::defaultFolder();
    QCOMPARE(folder, m_home->path(QStringLiteral("data/Tolvar/run")));
    QCOMPARE(modeOf(folder), 0700);
    // One that others may write to is no runtime folder of the user's.
    QTemporaryDir shared;
    QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    qputenv("XDG_RUNTIME_DIR", shared.path().toUtf8());
    QCOMPARE(SingleInstance::defaultFolder(), folder);
    // A folder made loose meanwhile is tightened again.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    QCOMPARE(SingleInstance::privateFolder(), folder);
    QCOMPARE(modeOf(folder), 0700);
}

// Another user holds a lock and answers on a socket where a launch without
// a runtime folder used to look (the shared temporary folder, with Qt's own
// runtime folder there taken first): the app runs on its own guard.
void TestSingleInstance::anotherUserCannotTakeTheHandOver()
{
    if (::geteuid() != 0)
        QSKIP("needs root to start a child as another user");
    QTemporaryDir shared;
    QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    const QString savedTmp = qEnvironmentVariable("TMPDIR");
    qputenv("TMPDIR", shared.path().toUtf8());
    qunsetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&savedTmp]() { qputenv("TMPDIR", savedTmp.toUtf8()); });

    QProcess other;
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--hold-as-other"), shared.path(), shared.path() + QStringLiteral("/runtime-root")});
    QVERIFY(other.waitForReadyRead(10000));
    QCOMPARE(other.readLine(), QByteArray("ready\n"));

    const qint64 start = logSize();
    {
        SingleInstance app;
        QCOMPARE(app.claim(std::chrono::milliseconds(2000)), SingleInstance::Role::Primary);
        QVERIFY(!app.lockPath().startsWith(shared.path()));
        QCOMPARE(ownerOf(app.lockPath()), ::geteuid());
        QCOMPARE(ownerOf(app.socketPath()), ::geteuid());
    }
    // The other user's server was never asked.
    QTest::qWait(100);
    QVERIFY(!other.readAll().contains("asked"));
    QVERIFY2(!logSince(start).contains(QStringLiteral("handed over")), qPrintable(logSince(start)));

    // Also named as the guard's folder outright, their socket gets no request,
    // nor does a shared folder get the guard while no one holds a lock there.
    {
        SingleInstance app(shared.path());
        const SingleInstance::Role role = app.claim(std::chrono::milliseconds(2000));
        QVERIFY(role != SingleInstance::Role::HandedOver);
        QVERIFY(!app.lockPath().startsWith(shared.path()));
    }
    QTest::qWait(100);
    QVERIFY(!other.readAll().contains("asked"));
    QTemporaryDir open;
    QCOMPARE(::chmod(QFile::encodeName(open.path()).constData(), 01777), 0);
    {
        SingleInstance app(open.path());
        QCOMPARE(app.claim(std::chrono::milliseconds(2000)), SingleInstance::Role::Primary);
        QCOMPARE(app.lockPath(), SingleInstance::privateFolder() + QStringLiteral("/tolvar.lock"));
        QVERIFY(!QFileInfo::exists(open.path() + QStringLiteral("/tolvar.lock")));
    }

    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(10000));
}

int main(int argc, char **argv)
{
    if (argc >= 4 && qstrcmp(argv[1], "--hold-as-other") == 0)
        return holdAsOther(argc, argv);
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestSingleInstance.moc"
