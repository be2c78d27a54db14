/*
 * Puts entries that do not belong there into the kit's storage folder, such as links, pipes,
 * folders and huge files, and then uses FileStorage, Outbox, DeviceId and the probe program on top
 * of them. init() makes a new temporary home for every test row, plant() lays the trap, the kit
 * code runs, and contentOf() and isRegular() then look at the disk itself. The storage tests cover
 * reading, replacing, setting aside as `.corrupt-` entries, and sweeping leftover temporary files;
 * the last two tests run the probe as its own process against the default directory.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QtTest>

#include "Core/BlockingWait.h"
#include "Core/DeviceId.h"
#include "KitClientRig.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "LiveProbe.h"
#include "LoopbackHttpServer.h"
#include "Delivery/Outbox.h"
#include "Core/Storage.h"
#include "TempHome.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

using namespace vnk;
using tolvar::testing::LoopbackHttpServer;

namespace {

// A file that cannot be opened gives a marker text, so it cannot pass for an expected or an empty
// content.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// lstat judges the entry itself. With stat, a link to an ordinary file would count as regular, and
// a link that was never replaced would go unnoticed.
bool isRegular(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// The peak resident size of this process in MB, after resetting the peak.
qint64 peakMegabytes(bool reset)
{
    // Writing 5 here makes Linux reset the high-water mark; otherwise a peak from earlier tests
    // would hide new growth.
    if (reset) {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The row looks like `VmHWM: 123456 kB`: the label is 6 characters long, the first field after
    // it is 123456, and the division gives 120 MB.
    for (const QByteArray &row : status.readAll().split('\n'))
        if (row.startsWith("VmHWM:"))
            return row.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    return -1;
}

// lutimes changes the entry itself, so a link with a missing target can be aged too; the variant
// that follows links would fail on it.
void age(const QString &path, int seconds)
{
    const struct timeval then[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    ::lutimes(QFile::encodeName(path).constData(), then);
}

} // namespace

// Whatever stands in the kit's folder where a stored value belongs: a link
// to a file of the user's, a pipe, a link to a zero device, a device node,
// a file far too large. None of them is read through, none is written
// through, and nothing hangs or runs out of memory on them.
class TestKitHostileFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void refusedAndReplaced_data();
    void refusedAndReplaced();
    void outboxOverAForeignEntry_data();
    void outboxOverAForeignEntry();
    void oversizedListIsKeptAside();
    void staleTemporariesGoAtTheNextWrite();
    void folderInPlaceOfAValue_data();
    void folderInPlaceOfAValue();
    void staleTemporariesGoAtStart();
    void crashLogIsNeverFollowed();
    void probeAndStartSurvive_data();
    void probeAndStartSurvive();

private:
    // Puts an entry of `kind` at `path`; the things it names live in the
    // test's own folder. Returns the path of what a link names, if any.
    QString plant(const QString &kind, const QString &path);
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

void TestKitHostileFiles::init()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
}

// Failure is reported as a text starting with `<`, which no absolute path does, and callers test
// for that before going on. An empty result is a success with nothing to name, as for a pipe or a
// big file.
QString TestKitHostileFiles::plant(const QString &kind, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray at = QFile::encodeName(path);
    if (kind == QStringLiteral("link")) {
        const QString victim = m_home->writeFile(QStringLiteral("mine/notes.txt"), "the user's own notes");
        QFile::link(victim, path);
        return victim;
    }
    if (kind == QStringLiteral("fifo")) {
        ::mkfifo(at.constData(), 0600);
        return QString();
    }
    if (kind == QStringLiteral("zero-link") || kind == QStringLiteral("zero-node")) {
        const QString node = kind == QStringLiteral("zero-node") ? path : m_home->path(QStringLiteral("zero"));
        // One node serves every link of a test.
        struct stat existing {};
        // probeAndStartSurvive() plants three links in a row; a second mknod on the same path
        // would fail, so an existing device is reused.
        const bool made = ::lstat(QFile::encodeName(node).constData(), &existing) == 0 && S_ISCHR(existing.st_mode);
        // Making a device node normally takes root rights; without them the marker comes back and
        // the row fails with it as its message.
        if (!made && ::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, makedev(1, 5)) != 0)
            return QStringLiteral("<no device>");
        if (kind == QStringLiteral("zero-link"))
            QFile::link(node, path);
        return node;
    }
    if (kind == QStringLiteral("oversized")) {
        // Sparse: 160 MB of size, hardly any disk.
        const int fd = ::open(at.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool sized = fd >= 0 && ::ftruncate(fd, 160LL * 1000 * 1000) == 0;
        if (fd >= 0)
            ::close(fd);
        return sized ? QString() : QStringLiteral("<no file>");
    }
    return QStringLiteral("<unknown kind>");
}

void TestKitHostileFiles::refusedAndReplaced_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("kind");
    QTest::newRow("outbox through a link") << "outbox" << "link";
    QTest::newRow("sign-in through a link") << "auth.p1.C1" << "link";
    QTest::newRow("device id as a pipe") << "device_id" << "fifo";
    QTest::newRow("crash cache as a link to a zero device") << "crash_cache" << "zero-link";
    QTest::newRow("session as a zero device") << "session.p1.C1" << "zero-node";
    QTest::newRow("metrics far too large") << "metrics_raw" << "oversized";
    QTest::newRow("device id just over its cap") << "device_id" << "record-over-cap";
}

void TestKitHostileFiles::refusedAndReplaced()
{
    QFETCH(QString, key);
    QFETCH(QString, kind);
    FileStorage storage(m_home->path(QStringLiteral("kit")));
    const QString path = storage.fileURL(key);
    QString target;
    if (kind == QStringLiteral("record-over-cap")) {
        // One byte above the cap is the smallest size that has to be refused.
        const QByteArray big(int(FileStorage::recordCap) + 1, ' ');
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(big);
    } else {
        target = plant(kind, path);
        QVERIFY2(!target.startsWith(QLatin1Char('<')), qPrintable(target));
    }

    // An ordinary open of a pipe without a writer blocks, and a zero device never reaches an end,
    // so the refusal may not depend on reading to the end.
    QElapsedTimer clock;
    clock.start();
    QVERIFY_THROWS_EXCEPTION(RefusedFileError, blockingWait(storage.getData(key)));
    // A refused value is an undecodable one for every reader of JSON.
    QVERIFY_THROWS_EXCEPTION(DecodeError, blockingWait(storage.getJSON(key)));
    QVERIFY(clock.elapsed() < 2000);

    // The write must replace the entry, not go through it: the path becomes a regular file, while
    // the user's notes or the device behind a link stay as they were.
    blockingWait(storage.setData("{\"fresh\":true}", key));
    QVERIFY(isRegular(path));
    QCOMPARE(contentOf(path), QByteArray("{\"fresh\":true}"));
    QCOMPARE(blockingWait(storage.getData(key)), std::optional<QByteArray>("{\"fresh\":true}"));
    if (kind == QStringLiteral("link"))
        QCOMPARE(contentOf(target), QByteArray("the user's own notes"));
    if (kind == QStringLiteral("zero-link")) {
        struct stat info {};
        QVERIFY(::lstat(QFile::encodeName(target).constData(), &info) == 0);
        QVERIFY(S_ISCHR(info.st_mode));
    }
}

void TestKitHostileFiles::outboxOverAForeignEntry_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link") << "link";
    QTest::newRow("pipe") << "fifo";
    QTest::newRow("link to a zero device") << "zero-link";
}

void TestKitHostileFiles::outboxOverAForeignEntry()
{
    QFETCH(QString, kind);
    auto storage = std::make_shared<FileStorage>(m_home->path(QStringLiteral("kit")));
    const QString path = storage->fileURL(Outbox::storageKey);
    const QString target = plant(kind, path);
    QVERIFY2(!target.startsWith(QLatin1Char('<')), qPrintable(target));

    Outbox outbox(storage);
    QCOMPARE(blockingWait(outbox.status(QStringLiteral("x"))), std::nullopt);
    const auto id = blockingWait(outbox.enqueue(QStringLiteral("bug_report"), "{\"a\":1}"));
    QVERIFY(id);
    QCOMPARE(blockingWait(outbox.status(*id)), std::optional<OutboxItemStatus>(OutboxItemStatus::Pending));
    QVERIFY(isRegular(path));
    if (kind == QStringLiteral("link"))
        QCOMPARE(contentOf(target), QByteArray("the user's own notes"));
    // Nothing of a link, a pipe or a device could be kept without following it.
    QVERIFY(QDir(storage->directory()).entryList({QStringLiteral("outbox.corrupt-*")}, QDir::AllEntries | QDir::System).isEmpty());
}

void TestKitHostileFiles::oversizedListIsKeptAside()
{
    auto storage = std::make_shared<FileStorage>(m_home->path(QStringLiteral("kit")));
    const QString path = storage->fileURL(Outbox::storageKey);
    QVERIFY(plant(QStringLiteral("oversized"), path).isEmpty());

    Outbox outbox(storage);
    // The reset has to come right before the enqueue. Reading the 160 MB file would raise the peak
    // by more than the 64 allowed, while moving it aside costs almost no memory.
    const qint64 before = peakMegabytes(true);
    const auto id = blockingWait(outbox.enqueue(QStringLiteral("bug_report"), "{\"a\":1}"));
    QVERIFY(id);
    // Kept aside without being read into memory.
    QVERIFY2(peakMegabytes(false) - before < 64, qPrintable(QString::number(peakMegabytes(false) - before)));
    QCOMPARE(blockingWait(outbox.status(*id)), std::optional<OutboxItemStatus>(OutboxItemStatus::Pending));
    QVERIFY(QFileInfo(path).size() < 4096);
    const QStringList aside = QDir(storage->directory()).entryList({QStringLiteral("outbox.corrupt-*")});
    QCOMPARE(aside.size(), 1);
    // The full size of the one set-aside entry shows that it was moved whole and not cut down.
    QCOMPARE(QFileInfo(storage->directory() + QLatin1Char('/') + aside.first()).size(), 160LL * 1000 * 1000);
}

void TestKitHostileFiles::staleTemporariesGoAtTheNextWrite()
{
    // The storage is built before the leftovers exist; its own sweep at construction would
    // otherwise remove them and the write would prove nothing.
    FileStorage storage(m_home->path(QStringLiteral("kit")));
    const QString dir = storage.directory();
    // In these names six letters or digits follow the value's file name; `outbox.json.keep`, with
    // four, must not be taken for a temporary file.
    const QString old = m_home->writeFile(QStringLiteral("kit/outbox.json.Ab12Cd"), "half");
    const QString fresh = m_home->writeFile(QStringLiteral("kit/outbox.json.Zz99Yy"), "being written");
    const QString otherKey = m_home->writeFile(QStringLiteral("kit/device_id.json.Qq11Ww"), "half");
    const QString notTemporary = m_home->writeFile(QStringLiteral("kit/outbox.json.keep"), "not ours");
    QFile::link(m_home->path(QStringLiteral("nowhere")), dir + QStringLiteral("/outbox.json.Ln00Kk"));
    // An age of 120 seconds is old enough to be swept. The fresh file is left out, as its write
    // could still be under way.
    for (const QString &path : {old, otherKey, notTemporary, dir + QStringLiteral("/outbox.json.Ln00Kk")})
        age(path, 120);

    blockingWait(storage.setData("[]", QStringLiteral("outbox")));
    QVERIFY(!QFileInfo::exists(old));
    // exists() follows links and is false for a dangling one in any case, so the link itself is
    // asked for.
    QVERIFY(!QFileInfo(dir + QStringLiteral("/outbox.json.Ln00Kk")).isSymLink());
    QVERIFY(QFileInfo::exists(fresh));
    QVERIFY(QFileInfo::exists(otherKey));
    QVERIFY(QFileInfo::exists(notTemporary));

    // A write sweeps leftovers of its own key alone, so this one had to wait for a write to
    // device_id.
    blockingWait(storage.setData("{}", QStringLiteral("device_id")));
    QVERIFY(!QFileInfo::exists(otherKey));
}

void TestKitHostileFiles::folderInPlaceOfAValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("outbox list") << "outbox";
    QTest::newRow("outbox journal") << "outbox.journal";
    QTest::newRow("device id") << "device_id";
}

void TestKitHostileFiles::folderInPlaceOfAValue()
{
    // A folder where a value's file belongs: the value is stored anyway, and
    // the folder with what it holds moves aside untouched.
    QFETCH(QString, key);
    auto storage = std::make_shared<FileStorage>(m_home->path(QStringLiteral("kit")));
    const QString path = storage->fileURL(key);
    QVERIFY(QDir().mkpath(path));
    // The folder must not be empty, so that the test can tell moving it from removing and
    // recreating it.
    QVERIFY(!m_home->writeFile(QStringLiteral("kit/%1/keep.txt").arg(FileStorage::fileName(key)), "someone's file").isEmpty());

    if (key == DeviceId::storageKey) {
        const QString first = blockingWait(DeviceId::resolve(storage, QDateTime::currentDateTimeUtc()));
        const QString again = blockingWait(DeviceId::resolve(storage, QDateTime::currentDateTimeUtc()));
        // The repeated call must agree with the first, as the id is expected to outlast the folder
        // that was in its way.
        QCOMPARE(again, first);
        QVERIFY(isRegular(path));
    } else {
        Outbox outbox(storage);
        const auto a = blockingWait(outbox.enqueue(QStringLiteral("bug_report"), "{\"a\":1}"));
        const auto b = blockingWait(outbox.enqueue(QStringLiteral("bug_report"), "{\"b\":2}"));
        QVERIFY(a && b);
        // A second Outbox on the same storage has nothing in memory, so the statuses it gives come
        // from disk.
        Outbox reader(storage);
        QCOMPARE(blockingWait(reader.status(*a)), std::optional(OutboxItemStatus::Pending));
        QCOMPARE(blockingWait(reader.status(*b)), std::optional(OutboxItemStatus::Pending));
    }
    QVERIFY(!QFileInfo(path).isDir());
    // The set-aside name is built from the key, not the file name: `device_id.corrupt-` and not
    // `device_id.json.corrupt-`. Once the folder has moved, later writes find nothing in their
    // way, hence one entry.
    const QStringList aside = QDir(storage->directory()).entryList({key + QStringLiteral(".corrupt-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(contentOf(storage->directory() + QLatin1Char('/') + aside.first() + QStringLiteral("/keep.txt")), QByteArray("someone's file"));
}

void TestKitHostileFiles::staleTemporariesGoAtStart()
{
    // What a write killed before its rename left goes when the kit starts,
    // whether or not that key is ever written again; a write under way
    // (a young file) and files of other names stay.
    const QString dir = m_home->path(QStringLiteral("kit"));
    QVERIFY(QDir().mkpath(dir));
    const QString outboxCopy = m_home->writeFile(QStringLiteral("kit/outbox.json.Ab12Cd"), "[a whole outbox]");
    const QString cacheCopy = m_home->writeFile(QStringLiteral("kit/crash_cache.json.Qq11Ww"), "[]");
    const QString young = m_home->writeFile(QStringLiteral("kit/outbox.json.Zz99Yy"), "being written");
    const QString notOurs = m_home->writeFile(QStringLiteral("kit/notes.txt.Ab12Cd"), "not ours");
    // notOurs is aged as well, so only its name can save it; the young file is saved by its age.
    for (const QString &path : {outboxCopy, cacheCopy, notOurs})
        age(path, 120);

    // Construction alone does the sweep, so leftovers must be planted and aged before this line.
    const FileStorage storage(dir);
    QVERIFY(!QFileInfo::exists(outboxCopy));
    QVERIFY(!QFileInfo::exists(cacheCopy));
    QVERIFY(QFileInfo::exists(young));
    QVERIFY(QFileInfo::exists(notOurs));
}

void TestKitHostileFiles::crashLogIsNeverFollowed()
{
    // A link at the crash log: start-up neither replays the linked text nor
    // writes crashes into it.
    const QString victim = m_home->writeFile(QStringLiteral("mine/diary.txt"), "secret\tline\n");
    // The probe is told no folder, so the link goes into the default directory, where the probe
    // and the storage below both look.
    const QString folder = FileStorage::defaultDirectory();
    QDir().mkpath(folder);
    const QString log = folder + QStringLiteral("/crash-p1.log");
    QFile::link(victim, log);
    LoopbackHttpServer server;
    server.route("POST", "/auth/tester/anonymous", {LoopbackHttpServer::answer(200, tolvar::testing::KitClientRig::authAnswer("tok"))});
    const auto out = tolvar::testing::runProbeLive({"kit", "client", "--server", server.baseUrl(), "--project", "p1"}, "wait-ready\n", 30000);
    QCOMPARE(out.exitCode, 0);
    // Unchanged text shows that nothing was written through the link; the loop below covers the
    // other way, that nothing read from it was stored.
    QCOMPARE(contentOf(victim), QByteArray("secret\tline\n"));
    const FileStorage storage;
    for (const QString &key : {QStringLiteral("crash_cache"), QStringLiteral("outbox")})
        QVERIFY2(!contentOf(storage.fileURL(key)).contains("secret"), "the linked text became a crash report");
}

void TestKitHostileFiles::probeAndStartSurvive_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("pipe") << "fifo";
    QTest::newRow("link to a zero device") << "zero-link";
    QTest::newRow("160 MB") << "oversized";
}

void TestKitHostileFiles::probeAndStartSurvive()
{
    QFETCH(QString, kind);
    const QString folder = FileStorage::defaultDirectory();
    for (const QString &name : {QStringLiteral("outbox.json"), QStringLiteral("device_id.json"), QStringLiteral("crash_cache.json")}) {
        const QString planted = plant(kind, folder + QLatin1Char('/') + name);
        QVERIFY2(!planted.startsWith(QLatin1Char('<')), qPrintable(planted));
    }

    // Every verb ends on its own, as a normal exit.
    const auto dump = tolvar::testing::runProbe({"kit", "outbox", "dump"}, QByteArray(), 20000);
    // The dump may end with an error code, since its list is refused; enqueue has to replace the
    // entry and exit with 0.
    QVERIFY2(dump.exitCode >= 0, dump.err.constData());
    const auto enqueued = tolvar::testing::runProbe({"kit", "outbox", "enqueue", "bug_report"}, "{\"a\":1}", 20000);
    QCOMPARE(enqueued.exitCode, 0);
    // The new item's id is printed as a JSON string, with surrounding white space trimmed first.
    QVERIFY(json::parse(enqueued.out.trimmed()).isString());
    const auto device = tolvar::testing::runProbe({"kit", "device-id"}, QByteArray(), 20000);
    QCOMPARE(device.exitCode, 0);

    LoopbackHttpServer server;
    server.route("POST", "/auth/tester/anonymous", {LoopbackHttpServer::answer(200, tolvar::testing::KitClientRig::authAnswer("tok"))});
    const auto started = tolvar::testing::runProbeLive({"kit", "client", "--server", server.baseUrl()}, "wait-ready\n", 30000);
    QVERIFY2(started.exitCode == 0, started.err.constData());
}

QTEST_GUILESS_MAIN(TestKitHostileFiles)
#include "TestKitHostileFiles.moc"
