/*
 * Takes the crash log through one full life in a single test: an install that fails, one that
 * works, one that is ignored, then two rounds of write and drain into an in-memory cache. The
 * steps share the process-wide state of the handler, so their order matters.
 */
#include <QFile>
#include <QtTest>

#include "Core/BlockingWait.h"
#include "Delivery/CrashCache.h"
#include "Delivery/CrashHandler.h"
#include "Core/Storage.h"
#include "TempHome.h"

using namespace vnk;

// Installs the capture in this test process (it stays installed until the
// process ends, so it lives in an executable of its own).
class TestKitCrashInstall : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void installOnceAndReopenAfterDrain();

private:
    static QByteArray read(const QString &path)
    {
        // The marker keeps a log that can't be opened from passing as an empty one.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

void TestKitCrashInstall::installOnceAndReopenAfterDrain()
{
    tolvar::testing::TempHome home;
    // Has to come before the working install, because an installed handler would make the next
    // check meaningless.
    CrashHandler::install(home.path(QStringLiteral("no/such/folder/crash.log")));
    QVERIFY(!CrashHandler::isInstalled());

    const QString log = home.path(QStringLiteral("crash-a.log"));
    const QString other = home.path(QStringLiteral("crash-b.log"));
    CrashHandler::install(log);
    QVERIFY(CrashHandler::isInstalled());
    CrashHandler::install(other);
    CrashHandler::writeRecord(QStringLiteral("first\tcrash"), QStringLiteral("line\none"));
    // Tab separates the two fields and newline ends the record, so either one inside a field is
    // written as a space.
    QCOMPARE(read(log), QByteArray("first crash\tline one\n"));
    QVERIFY(!QFileInfo::exists(other));

    auto storage = std::make_shared<InMemoryStorage>();
    CrashCache cache(storage);
    blockingWait(CrashHandler::drainPending(log, &cache));
    QCOMPARE(blockingWait(cache.count()), 1);
    QVERIFY(!QFileInfo::exists(log + QStringLiteral(".draining")));

    // Records written after the drain land in a fresh log at the same path.
    CrashHandler::writeRecord(QStringLiteral("second"), QString());
    // Holds the new record alone: the drained one is not written again.
    QCOMPARE(read(log), QByteArray("second\t\n"));
    blockingWait(CrashHandler::drainPending(log, &cache));
    const auto crashes = blockingWait(cache.peekAll());
    QCOMPARE(crashes.size(), 2);
    QCOMPARE(crashes.at(0).summary, QStringLiteral("first crash"));
    QCOMPARE(crashes.at(1).summary, QStringLiteral("second"));
    QCOMPARE(crashes.at(1).details, QString());
}

QTEST_GUILESS_MAIN(TestKitCrashInstall)
#include "TestKitCrashInstall.moc"
