/*
 * Checks the key-value storage that keeps one file per key, and briefly its in-memory counterpart.
 * Keys are turned into file names, data is written, replaced and removed through blocking calls,
 * and the tests then look at the real files for names, rights and leftovers. The tests share one
 * temporary home, which initTestCase must create first; they keep apart by using different folders
 * below it. Failures are part of the contract: a missing key gives no value, while unreadable
 * files and broken JSON throw.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include "Core/BlockingWait.h"
#include "Core/KitErrors.h"
#include "Core/Storage.h"
#include "TempHome.h"

#include <sys/stat.h>

namespace {
// Returns the permission bits, including set-id and sticky bits, or -1 when the path cannot be
// examined. No expected mode is negative, so a missing file fails the comparison.
int mode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}
} // namespace

using namespace vnk;

class TestKitStorage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fileNames_data();
    void fileNames();
    void revisionFollowsEveryChange();
    void defaultFolderIsPrivate();
    void existingFolderIsTightenedAndKept();
    void roundTripsAndOverwrites();
    void invalidJsonFailsAndStays();
    void bareStringRoundTrip();
    void inMemory();
    void unreadableFileFails();

private:
    // Created in initTestCase and held until the test object goes, so the folder outlives each
    // test that uses it.
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

void TestKitStorage::initTestCase()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
}

void TestKitStorage::fileNames_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("file");
    // clang-format off
    QTest::newRow("kept as is")       << QStringLiteral("auth.p-1.ABC_2") << QStringLiteral("auth.p-1.ABC_2.json");
    // Letters, digits, dots, hyphens and underscores stay; other characters become an underscore.
    // The unit is one character as a reader sees it, not one code unit, which the later rows pin
    // down.
    QTest::newRow("space and slash")  << QStringLiteral("a b/c")          << QStringLiteral("a_b_c.json");
    QTest::newRow("non-ASCII letter") << QStringLiteral("café")           << QStringLiteral("café.json");
    QTest::newRow("empty key")        << QString()                        << QStringLiteral(".json");
    QTest::newRow("colon")            << QStringLiteral("x:y")            << QStringLiteral("x_y.json");
    // A thumbs-up and its skin tone are two code points and four UTF-16 units, but one visible
    // character, so a single underscore results.
    QTest::newRow("emoji with tone")  << QStringLiteral("a\U0001F44D\U0001F3FDb") << QStringLiteral("a_b.json");
    // The e and its combining accent stay two code points. The name is not normalised to the
    // composed form used in the "café" row.
    QTest::newRow("decomposed e")     << QStringLiteral("cafe\u0301")     << QStringLiteral("cafe\u0301.json");
    // Digits outside ASCII count as digits and are kept.
    QTest::newRow("arabic digits")    << QStringLiteral("n\u0663")        << QStringLiteral("n\u0663.json");
    // Dots are kept, but the slash becomes an underscore, so the result is one file name and not a
    // path to the parent folder.
    QTest::newRow("dotdot stays")     << QStringLiteral("../x")           << QStringLiteral(".._x.json");
    // Unicode treats CR LF as one unit, hence one underscore. In the reverse order they are two
    // units and give two.
    QTest::newRow("CR LF is one")     << QStringLiteral("a\r\nb")        << QStringLiteral("a_b.json");
    QTest::newRow("LF CR are two")    << QStringLiteral("a\n\rb")        << QStringLiteral("a__b.json");
    QTest::newRow("CR at the end")    << QStringLiteral("a\r")           << QStringLiteral("a_.json");
    QTest::newRow("tab and DEL")      << QStringLiteral("a\tb\x7f")      << QStringLiteral("a_b_.json");
    // The accented e is kept whole, and the CR LF after it shrinks to one underscore.
    QTest::newRow("ASCII then mark")  << QStringLiteral("x.e\u0301\r\n") << QStringLiteral("x.e\u0301_.json");
    // clang-format on
}

void TestKitStorage::fileNames()
{
    QFETCH(QString, key);
    QFETCH(QString, file);
    QCOMPARE(FileStorage::fileName(key), file);
}

void TestKitStorage::revisionFollowsEveryChange()
{
    const QString folder = m_home->path(QStringLiteral("revisions"));
    FileStorage storage(folder);
    // A second storage on the same folder stands in for another user of the files. It shows that
    // the revision comes from the file and not from the memory of one object.
    FileStorage other(folder);
    const QString key = QStringLiteral("outbox.journal");
    // A key without a file has the revision "none". That is a real value, distinct from the empty
    // optional that the helper below counts as failure.
    QCOMPARE(storage.revision(key), std::optional<QByteArray>(QByteArrayLiteral("none")));

    std::optional<QByteArray> seen = storage.revision(key);
    // Passes when the token exists, differs from the one seen last and is the same through both
    // storages. It then remembers the new token, so each step is measured against the step before.
    const auto changed = [&](const char *step) {
        const std::optional<QByteArray> now = storage.revision(key);
        if (!now || now == seen) {
            qWarning("no new revision after %s", step);
            return false;
        }
        // Another storage on the same folder sees the same token.
        if (other.revision(key) != now) {
            qWarning("another storage disagrees after %s", step);
            return false;
        }
        seen = now;
        return true;
    };
    storage.append("{\"add\":1}\n", key, false);
    QVERIFY(changed("the first append"));
    // Asking again without a change must give the same token, or readers would reload for nothing.
    QCOMPARE(storage.revision(key), seen);
    storage.append("{\"set\":2}\n", key, true);
    QVERIFY(changed("an append"));
    // A replace of the same size and bytes is still a change.
    storage.write("{\"add\":1}\n{\"set\":2}\n", key);
    QVERIFY(changed("a replace"));
    // The removal goes through the other storage, and the first one must notice it.
    other.remove(key);
    QCOMPARE(storage.revision(key), std::optional<QByteArray>(QByteArrayLiteral("none")));
}

void TestKitStorage::defaultFolderIsPrivate()
{
    const QString folder = m_home->path(QStringLiteral("data/VantelKit"));
    // The folder is removed first so that the constructor has to create it, and the mode below is
    // the one it sets.
    QDir(folder).removeRecursively();
    FileStorage storage;
    QCOMPARE(storage.directory(), folder);
    QCOMPARE(mode(folder), 0700);
    // The file must be readable and writable by its owner alone, mode 0600, whatever the umask
    // would allow.
    blockingWait(storage.setData("secret", QStringLiteral("auth.p.c")));
    const QFileInfo file(storage.fileURL(QStringLiteral("auth.p.c")));
    QCOMPARE(file.fileName(), QStringLiteral("auth.p.c.json"));
    QCOMPARE(mode(file.filePath()), 0600);
    // A replace keeps owner-only rights.
    blockingWait(storage.setData("secret2", QStringLiteral("auth.p.c")));
    QCOMPARE(mode(file.filePath()), 0600);
    // No temporary files are left behind.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("auth.p.c.json")});
}

void TestKitStorage::existingFolderIsTightenedAndKept()
{
    const QString folder = m_home->path(QStringLiteral("given/deep/kit"));
    // The folder is made first and then set to 0755 explicitly, because the mode that mkpath
    // leaves depends on the umask. The storage has to narrow it to 0700 without touching the file
    // inside.
    QVERIFY(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    m_home->writeFile(QStringLiteral("given/deep/kit/keep.json"), "old");
    FileStorage storage(folder);
    QCOMPARE(mode(folder), 0700);
    QCOMPARE(blockingWait(storage.getData(QStringLiteral("keep"))), std::optional<QByteArray>("old"));

    const QString fresh = m_home->path(QStringLiteral("fresh/a/b"));
    // Neither the folder nor its parents exist yet, so the constructor must create the whole
    // chain.
    FileStorage created{std::optional<QString>(fresh)};
    QVERIFY(QFileInfo(fresh).isDir());
}

void TestKitStorage::roundTripsAndOverwrites()
{
    FileStorage storage(m_home->path(QStringLiteral("rt")));
    // A key that was never written is no error: reading gives no value and removing does nothing.
    QCOMPARE(blockingWait(storage.getData(QStringLiteral("never"))), std::nullopt);
    blockingWait(storage.removeData(QStringLiteral("never")));
    blockingWait(storage.setData(QByteArray(5000, 'x'), QStringLiteral("k")));
    // Five bytes replace 5000. Reading back exactly "short" shows that no tail of the longer
    // content is left.
    blockingWait(storage.setData("short", QStringLiteral("k")));
    QCOMPARE(blockingWait(storage.getData(QStringLiteral("k"))), std::optional<QByteArray>("short"));
    blockingWait(storage.removeData(QStringLiteral("k")));
    QCOMPARE(blockingWait(storage.getData(QStringLiteral("k"))), std::nullopt);
    QVERIFY(!QFileInfo::exists(storage.fileURL(QStringLiteral("k"))));
}

void TestKitStorage::invalidJsonFailsAndStays()
{
    FileStorage storage(m_home->path(QStringLiteral("bad")));
    // setData takes the bytes as they are, so broken JSON can be stored. Parsing happens in
    // getJSON, which throws.
    blockingWait(storage.setData("{not json", QStringLiteral("outbox")));
    QVERIFY_THROWS_EXCEPTION(DecodeError, blockingWait(storage.getJSON(QStringLiteral("outbox"))));
    // A failed parse must not delete or alter the file, so its content can still be recovered.
    QCOMPARE(blockingWait(storage.getData(QStringLiteral("outbox"))), std::optional<QByteArray>("{not json"));
}

void TestKitStorage::bareStringRoundTrip()
{
    FileStorage storage(m_home->path(QStringLiteral("bare")));
    blockingWait(storage.setJSON(QJsonValue(QStringLiteral("2026-01-02T03:04:05Z")), QStringLiteral("last_submission_at")));
    // A lone string is stored as a JSON value with its quotes, with no object or array around it.
    QCOMPARE(blockingWait(storage.getData(QStringLiteral("last_submission_at"))), std::optional<QByteArray>("\"2026-01-02T03:04:05Z\""));
    const auto value = blockingWait(storage.getJSON(QStringLiteral("last_submission_at")));
    QVERIFY(value && value->isString());
    QCOMPARE(value->toString(), QStringLiteral("2026-01-02T03:04:05Z"));
}

void TestKitStorage::inMemory()
{
    InMemoryStorage storage;
    QCOMPARE(blockingWait(storage.getData(QStringLiteral("a"))), std::nullopt);
    blockingWait(storage.setData("1", QStringLiteral("a")));
    QCOMPARE(blockingWait(storage.getData(QStringLiteral("a"))), std::optional<QByteArray>("1"));
    blockingWait(storage.removeData(QStringLiteral("a")));
    QCOMPARE(blockingWait(storage.getData(QStringLiteral("a"))), std::nullopt);
}

void TestKitStorage::unreadableFileFails()
{
    // Root passes permission checks, so the read below would succeed and the test would prove
    // nothing.
    if (geteuid() == 0)
        QSKIP("root reads every file");
    FileStorage storage(m_home->path(QStringLiteral("locked")));
    blockingWait(storage.setData("x", QStringLiteral("k")));
    // Leaves just the owner's write right. A file that exists but cannot be read must throw, so
    // that callers do not take it for a missing key.
    QFile::setPermissions(storage.fileURL(QStringLiteral("k")), QFileDevice::WriteOwner);
    QVERIFY_THROWS_EXCEPTION(StorageError, blockingWait(storage.getData(QStringLiteral("k"))));
}

QTEST_GUILESS_MAIN(TestKitStorage)
#include "TestKitStorage.moc"
