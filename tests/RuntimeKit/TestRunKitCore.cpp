/*
 * Checks the run kit's core pieces without a network or real waiting: the sink test in the
 * configuration, error hashes and type names, the error bucket, entry JSON and the lock. Slots
 * ending in _data fill a table, and Qt Test runs the slot of the matching name once per row, which
 * reads its values back with QFETCH. The bucket tests hand the bucket a ManualClock and move it
 * between calls to add, so windows and eviction are decided by set times. Each test builds its own
 * objects, so the tests don't depend on their order.
 */
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>
#include <stdexcept>

#include "Config/HalvikRunAppConfig.h"
#include "Core/CaughtError.h"
#include "Core/ErrorBucket.h"
#include "Core/ErrorEntry.h"
#include "Core/Json.h"
#include "Core/Lock.h"

using namespace halvik;

namespace outer::inner {
// Nested in two namespaces so that the type name has qualifiers to lose. It adds no members, so
// its text comes from what() of the base.
struct CustomFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
} // namespace outer::inner

class TestRunKitCore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bugReportingSink_data();
    void bugReportingSink();
    void shortStableHash_data();
    void shortStableHash();
    void errorHashUsesFirstThreeNonBlankLines();
    void caughtErrorNamesThePlainType();
    void repeatInsideWindowCounts_data();
    void repeatInsideWindowCounts();
    void evictsEarliestFirstSeen();
    void smallMaximumKeepsOneEntry_data();
    void smallMaximumKeepsOneEntry();
    void pausedBucketRecordsNothing();
    void entryJsonAndLabel();
    void lockKeepsChangesOfAFailingBody();
};

namespace {
// Times are offsets from one fixed UTC moment, so results don't depend on the machine's clock or
// zone. Fractions go down to whole milliseconds: at(1.5) is 10:00:01.500.
QDateTime at(double seconds)
{
    return QDateTime(QDate(2026, 12, 20), QTime(10, 0), QTimeZone::utc()).addMSecs(qint64(seconds * 1000));
}
// The type name is fixed, so two errors made here differ only by message. The stack is given to
// the bucket separately.
CaughtError err(const QString &message)
{
    return CaughtError::fromMessage(QStringLiteral("TimeoutError"), message);
}
} // namespace

void TestRunKitCore::bugReportingSink_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("chat");
    QTest::addColumn<bool>("sink");
    // "-" stands for an absent value.
    // clang-format off
    QTest::newRow("nothing")                 << "-" << "-" << "-" << false;
    // The text has neither scheme nor host, yet a sink is expected: having an endpoint is enough,
    // and whether it can be reached isn't asked.
    QTest::newRow("unreachable endpoint")    << "not a url" << "-" << "-" << true;
    QTest::newRow("token and chat")          << "-" << "t" << "c" << true;
    // The token and the chat work only as a pair, and an empty string counts as missing. This row
    // and the next each empty one half.
    QTest::newRow("token with empty chat")   << "-" << "t" << "" << false;
    QTest::newRow("empty token with chat")   << "-" << "" << "c" << false;
    QTest::newRow("token alone")             << "-" << "t" << "-" << false;
    // clang-format on
}

void TestRunKitCore::bugReportingSink()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, token);
    QFETCH(QString, chat);
    QFETCH(bool, sink);
    HalvikRunAppConfig config;
    // Absent values leave the field as the constructor made it. That keeps "absent" apart from
    // "set but empty", which the rows test separately.
    if (endpoint != QLatin1String("-"))
        config.bugReportEndpoint = QUrl(endpoint);
    if (token != QLatin1String("-"))
        config.telegramBotToken = token;
    if (chat != QLatin1String("-"))
        config.telegramChatID = chat;
    QCOMPARE(config.hasBugReportingSink(), sink);
}

void TestRunKitCore::shortStableHash_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hash");
    // With no bytes to mix in, the result is the 32-bit FNV-1a starting value itself.
    QTest::newRow("empty") << QString() << QStringLiteral("811c9dc5");
    QTest::newRow("abc") << QStringLiteral("abc") << QStringLiteral("1a47e90b");
    // The number is 0x0d368b73, whose leading zero is not printed. The remaining seven digits
    // "d368b73" get a zero at the end, giving "d368b730" rather than the usual "0d368b73". Stored
    // hashes would stop matching if the padding moved to the front.
    QTest::newRow("seven digits padded at the end") << QStringLiteral("akd") << QStringLiteral("d368b730");
}

void TestRunKitCore::shortStableHash()
{
    QFETCH(QString, text);
    QFETCH(QString, hash);
    QCOMPARE(Hashes::fnv1aHash(text), hash);
}

void TestRunKitCore::errorHashUsesFirstThreeNonBlankLines()
{
    // The hashed text is type, message and stack lines, parted by "::", with the lines joined by
    // "|". The two blank lines in front are skipped, "  a" keeps its indent, and "d" is dropped as
    // the fourth line.
    const QString expected = Hashes::fnv1aHash(QStringLiteral("T::m::  a|b|c"));
    QCOMPARE(Hashes::computeHash(QStringLiteral("T"), QStringLiteral("m"), QStringLiteral("\n \t\n  a\n\nb\nc\nd")), expected);
    // Leading blanks take part.
    QVERIFY(Hashes::computeHash(QStringLiteral("T"), QStringLiteral("m"), QStringLiteral("a\nb\nc"))
            != Hashes::computeHash(QStringLiteral("T"), QStringLiteral("m"), QStringLiteral(" a\nb\nc")));
    // An empty stack still leaves the second "::" in place.
    QCOMPARE(Hashes::computeHash(QStringLiteral("T"), QStringLiteral("m"), QString()), Hashes::fnv1aHash(QStringLiteral("T::m::")));
}

void TestRunKitCore::caughtErrorNamesThePlainType()
{
    try {
        throw outer::inner::CustomFailure("disk full");
    } catch (const std::exception &e) {
        // The reference is to std::exception, so the name has to come from the thrown object's
        // dynamic type, not from the type in the catch clause.
        const CaughtError error = CaughtError::fromException(e);
        QCOMPARE(error.typeName, QStringLiteral("CustomFailure"));
        QCOMPARE(error.description, QStringLiteral("disk full"));
    }
    const CaughtError fromInt = CaughtError::fromExceptionPtr(std::make_exception_ptr(42));
    QCOMPARE(fromInt.typeName, QStringLiteral("int"));
    // Only qualifiers outside the angle brackets go: "a::" is cut, while "std::" in the template
    // argument stays.
    QCOMPARE(TypeNames::plain(QStringLiteral("a::Box<std::string>")), QStringLiteral("Box<std::string>"));
}

void TestRunKitCore::repeatInsideWindowCounts_data()
{
    QTest::addColumn<double>("gap");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("sameId");
    // The window is 2 seconds and its end belongs to it. One millisecond more, in the next row,
    // starts a new series with a new id and a count of 1.
    QTest::newRow("exactly the window") << 2.0 << qint64(2) << true;
    QTest::newRow("just past the window") << 2.001 << qint64(1) << false;
    // A negative gap counts as inside the window, so setting the clock back doesn't break a
    // series.
    QTest::newRow("clock set back") << -30.0 << qint64(2) << true;
}

void TestRunKitCore::repeatInsideWindowCounts()
{
    QFETCH(double, gap);
    QFETCH(qint64, count);
    QFETCH(bool, sameId);
    ManualClock clock(at(0));
    ErrorBucket bucket(2.0, 50, clock);
    const auto first = bucket.add(err(QStringLiteral("lost")), QStringLiteral("s"), ErrorSource::manual, QStringLiteral("d1"));
    clock.setNow(at(gap));
    const auto second = bucket.add(err(QStringLiteral("lost")), QStringLiteral("s"), ErrorSource::task, std::nullopt);
    QVERIFY(first && second);
    QCOMPARE(second->count, count);
    QCOMPARE(second->id == first->id, sameId);
    // Holds for the late row too: a new series takes the place of the old one for the same error
    // instead of standing beside it.
    QCOMPARE(bucket.uniqueCount(), qint64(1));
    QCOMPARE(second->lastSeen, at(gap));
    // The first sighting's source and diagnostics stay in a series.
    if (sameId) {
        QCOMPARE(second->source, ErrorSource::manual);
        QCOMPARE(second->diagnostics, std::optional<QString>(QStringLiteral("d1")));
        QCOMPARE(second->firstSeen, at(0));
    }
}

void TestRunKitCore::evictsEarliestFirstSeen()
{
    ManualClock clock(at(0));
    // The 600 second window keeps the repeats below in one series, and the maximum of 2 makes the
    // third distinct error push one out.
    ErrorBucket bucket(600.0, 2, clock);
    bucket.add(err(QStringLiteral("A")), QString(), ErrorSource::manual, std::nullopt);
    clock.setNow(at(60));
    bucket.add(err(QStringLiteral("B")), QString(), ErrorSource::manual, std::nullopt);
    clock.setNow(at(300));
    bucket.add(err(QStringLiteral("A")), QString(), ErrorSource::manual, std::nullopt); // seen again: still oldest
    bucket.add(err(QStringLiteral("B")), QString(), ErrorSource::manual, std::nullopt); // repeat: evicts nothing
    QCOMPARE(bucket.uniqueCount(), qint64(2));
    clock.setNow(at(310));
    bucket.add(err(QStringLiteral("C")), QString(), ErrorSource::manual, std::nullopt);
    // A was first seen at 0 and B at 60, so C evicts A, although both were last seen at 300.
    // Eviction by last sighting could not tell them apart.
    const QList<ErrorEntry> entries = bucket.sortedEntries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).error, QStringLiteral("B"));
    QCOMPARE(entries.at(1).error, QStringLiteral("C"));
    // B counts 2 and C counts 1. The 2 sightings of A left the total together with its entry.
    QCOMPARE(bucket.totalCount(), qint64(3));
}

void TestRunKitCore::smallMaximumKeepsOneEntry_data()
{
    QTest::addColumn<qint64>("maximum");
    QTest::newRow("zero") << qint64(0);
    QTest::newRow("one") << qint64(1);
    QTest::newRow("negative") << qint64(-3);
}

void TestRunKitCore::smallMaximumKeepsOneEntry()
{
    QFETCH(qint64, maximum);
    ManualClock clock(at(0));
    // A maximum below one behaves as one. The clock stands still here, so all three errors share a
    // first sighting, and the one just added must still be the one that survives.
    ErrorBucket bucket(2.0, maximum, clock);
    for (const char *message : {"a", "b", "c"}) {
        QVERIFY(bucket.add(err(QString::fromLatin1(message)), QString(), ErrorSource::manual, std::nullopt));
        QCOMPARE(bucket.uniqueCount(), qint64(1));
        QCOMPARE(bucket.sortedEntries().first().error, QString::fromLatin1(message));
    }
}

void TestRunKitCore::pausedBucketRecordsNothing()
{
    ManualClock clock(at(0));
    ErrorBucket bucket(2.0, 50, clock);
    bucket.add(err(QStringLiteral("x")), QString(), ErrorSource::manual, std::nullopt);
    bucket.pause();
    clock.setNow(at(1));
    // A paused bucket refuses a known error as well as a new one, and add returns nothing for
    // both.
    QVERIFY(!bucket.add(err(QStringLiteral("x")), QString(), ErrorSource::manual, std::nullopt));
    QVERIFY(!bucket.add(err(QStringLiteral("y")), QString(), ErrorSource::manual, std::nullopt));
    QCOMPARE(bucket.totalCount(), qint64(1));
    QCOMPARE(bucket.sortedEntries().first().lastSeen, at(0));
    // After resume a repeat compares against the sighting before the pause.
    bucket.resume();
    clock.setNow(at(2.5));
    // The gap is 2.5 seconds from time 0, past the window, so the count starts over. Had the
    // refused add at 1 been noted, the gap would be 1.5 and the series would go on.
    const auto after = bucket.add(err(QStringLiteral("x")), QString(), ErrorSource::manual, std::nullopt);
    QCOMPARE(after->count, qint64(1));
    bucket.pause();
    // Clearing drops the entries but doesn't end the pause.
    bucket.clear();
    QVERIFY(bucket.isPaused());
    QCOMPARE(bucket.uniqueCount(), qint64(0));
}

void TestRunKitCore::entryJsonAndLabel()
{
    ErrorEntry entry;
    entry.id = QUuid::fromString(QStringLiteral("{6f1c2c5e-1d2b-4c3a-9e8f-0a1b2c3d4e5f}"));
    entry.hash = QStringLiteral("1a47e90b");
    entry.error = QString(121, QLatin1Char('m'));
    entry.errorType = QStringLiteral("TimeoutError");
    entry.stackTrace = QStringLiteral("s");
    entry.source = ErrorSource::task;
    entry.firstSeen = at(0);
    entry.lastSeen = at(1.5);
    entry.count = 3;
    // 121 characters are cut to 117 plus three dots, 120 in all.
    QCOMPARE(entry.label(), QString(117, QLatin1Char('m')) + QStringLiteral("..."));
    QCOMPARE(entry.span(), 1.5);
    const QJsonObject object = json::encode(entry).toObject();
    // QJsonObject returns its keys sorted. Diagnostics were never set, so their key is left out
    // rather than written as null.
    QCOMPARE(object.keys(), (QStringList{"count", "error", "errorType", "firstSeen", "hash", "id", "lastSeen", "source", "stackTrace"}));
    QCOMPARE(object.value(QStringLiteral("id")).toString(), QStringLiteral("6F1C2C5E-1D2B-4C3A-9E8F-0A1B2C3D4E5F"));
    QCOMPARE(object.value(QStringLiteral("source")).toString(), QStringLiteral("task"));
    QCOMPARE(object.value(QStringLiteral("firstSeen")).toString(), QStringLiteral("2026-12-20T10:00:00Z"));
    const auto back = json::decode<ErrorEntry>(object);
    QVERIFY(back);
    QCOMPARE(back->count, qint64(3));
    QJsonObject unknownSource = object;
    unknownSource.insert(QStringLiteral("source"), QStringLiteral("crash"));
    // A source outside the known names fails the whole decode; no default is put in its place.
    QVERIFY(!json::decode<ErrorEntry>(unknownSource));
}

void TestRunKitCore::lockKeepsChangesOfAFailingBody()
{
    Lock<int> lock(1);
    Lock<int> other(0);
    static const QRegularExpression label(QStringLiteral("\\Adev\\.halvik\\.lock\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\z"));
    QVERIFY(label.match(lock.label()).hasMatch());
    QVERIFY(lock.label() != other.label());
    bool threw = false;
    try {
        // The body works on the stored value itself, so the 5 written before the throw stays:
        // nothing is rolled back. The exception also has to reach the caller.
        lock.withLock([](int &value) {
            value = 5;
            throw std::runtime_error("body failed");
        });
    } catch (const std::runtime_error &) {
        threw = true;
    }
    QVERIFY(threw);
    QCOMPARE(lock.withLock([](int &value) { return value; }), 5);
}

QTEST_GUILESS_MAIN(TestRunKitCore)
#include "TestRunKitCore.moc"
