/*
 * Checks that a set of table rows, each a table name, a key and a JSON payload text, gives the
 * same state whichever way it is reached. The same kind of row feeds the digest, the fingerprint
 * that a later upload plan is compared with, and the replica that pulled changes are applied to.
 * Expected digests are mostly hashed here from hand-written bytes, so the row format itself is
 * pinned. The replica tests then compare against the direct digest of equal rows. The last test
 * drives the same operations through a separate probe command, feeding the output of one call into
 * the next.
 */
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include "ProbeRunner.h"
#include "Sync/GraphSyncDeltaPlanner.h"
#include "Sync/GraphSyncDigest.h"
#include "Sync/GraphSyncReplica.h"
#include "TempHome.h"

using namespace halvik;

namespace {

// Reads the literals as UTF-8 and keeps the payload as raw text. Nothing is parsed here, so tests
// can also build rows whose payload is not valid JSON.
GraphSyncStateRow row(const char *table, const char *key, const char *payload)
{
    return {QString::fromUtf8(table), QString::fromUtf8(key), QString::fromUtf8(payload)};
}

// Hashes without using GraphSyncDigest, so the expected values do not depend on the code under
// test. The result is lower-case hex.
QString sha(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Project, instance and table are fixed, because most replica tests vary only the order, key,
// operation and payload. A test that needs another table sets the field afterwards.
GraphSyncPulledChange pulled(qint64 seq, const char *key, GraphSyncOperation operation, std::optional<GraphSyncJSONValue> payload)
{
    GraphSyncPulledChange change;
    change.seq = seq;
    change.projectId = QStringLiteral("p");
    change.instanceId = QStringLiteral("i");
    change.tableName = QStringLiteral("t");
    change.rowKey = QString::fromUtf8(key);
    change.operation = operation;
    change.payload = std::move(payload);
    return change;
}

// Flattens a change to one line so that a whole plan can be compared as a list, order included. An
// update of t/b numbered 10 reads "update t/b 10" and then its canonical payload. A missing
// clientSeq shows as -1, and a change without a payload ends after the number, with no trailing
// space.
QString changeText(const GraphSyncUploadChange &c)
{
    return wireText(c.operation) + QLatin1Char(' ') + c.tableName + QLatin1Char('/') + c.rowKey + QLatin1Char(' ')
        + QString::number(c.clientSeq.value_or(-1)) + (c.payload ? QLatin1Char(' ') + c.payload->canonicalJSONString() : QString());
}

} // namespace

// Qt Test runs the private slots in declared order, with initTestCase first. A slot ending in
// _data is not a test itself; it fills the table that the slot of the same name is run over, once
// per row.
class TestSyncState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void digestOfNoRowsAndOneRow();
    void digestSortsRowsAndCountsDuplicates();
    void inferStatus_data();
    void inferStatus();
    void plansInsertsUpdatesAndDeletes();
    void planWithoutPreviousAndDuplicates();
    void planStampsAndFailures();
    void fingerprintStore();
    void replicaAppliesChanges();
    void replicaKeepsPairsApart();
    void replicaKeysByNfc_data();
    void replicaKeysByNfc();
    void builderAndReplicaDigestsAgree();
    void probeVerbs();

private:
    // Shared by the whole run, so files written by one test are still there for the next. The
    // store test and the probe test therefore use separate folders, sync and probe.
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

void TestSyncState::initTestCase()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
}

void TestSyncState::digestOfNoRowsAndOneRow()
{
    const GraphSyncStateDigest none = GraphSyncDigest::compute({});
    QCOMPARE(none.digest, QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    QCOMPARE(none.objectCount, qint64(0));
    QVERIFY(none.tableCounts.isEmpty());
    // A row is hashed as table, U+001F, key, U+001F, payload and a closing newline. The payload
    // goes in as the text given, and changing any separator would change every digest.
    const GraphSyncStateDigest one = GraphSyncDigest::compute({row("t", "k", "{}")});
    QCOMPARE(one.digest, sha(QByteArray("t\x1fk\x1f{}\n")));
    QCOMPARE(one.digest.size(), 64);
    QCOMPARE(one.tableCounts, (GraphSyncCountMap{{QStringLiteral("t"), 1}}));
}

void TestSyncState::digestSortsRowsAndCountsDuplicates()
{
    // The table names are prefixes of each other and the rows are out of order, so a sort that
    // compared the joined text loosely or skipped the key would show up in the digest.
    const QList<GraphSyncStateRow> rows{row("b", "1", "{}"), row("abc", "1", "[]"), row("ab", "2", "1"), row("ab", "1", "2"),
                                        row("ab", "1", "3")};
    const GraphSyncStateDigest digest = GraphSyncDigest::compute(rows);
    // Table "ab" before "abc" before "b"; the duplicate key keeps its input order.
    QCOMPARE(digest.digest, sha(QByteArray("ab\x1f" "1\x1f" "2\nab\x1f" "1\x1f" "3\nab\x1f" "2\x1f" "1\nabc\x1f" "1\x1f[]\nb\x1f" "1\x1f{}\n")));
    // Both rows with key ab/1 are counted: duplicates are neither merged nor dropped, so five rows
    // in give a count of five, three of them in "ab".
    QCOMPARE(digest.objectCount, qint64(5));
    QCOMPARE(digest.tableCounts.value(QStringLiteral("ab")), qint64(3));
    QList<GraphSyncStateRow> reversed(rows.crbegin(), rows.crend());
    // Reversing changes only the duplicates' order.
    std::swap(reversed[0], reversed[1]);
    QCOMPARE(GraphSyncDigest::compute(reversed).digest, digest.digest);
}

// The rows pin the order in which the cases are decided. A local digest that is empty or absent
// gives "unknown" whatever the sequences say, as with 9 against 1. Otherwise unequal sequences
// decide alone: 4 against 5 is "behind" even with equal digests. Digests are compared only when
// the sequences are equal, and then exactly, so "ABC" and "abc" diverge.
void TestSyncState::inferStatus_data()
{
    QTest::addColumn<qint64>("localSeq");
    QTest::addColumn<QString>("localDigest"); // "-": absent
    QTest::addColumn<qint64>("remoteSeq");
    QTest::addColumn<QString>("remoteDigest");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("action");
    // clang-format off
    QTest::newRow("in sync")               << qint64(5) << "abc" << qint64(5) << "abc" << "in_sync"  << "noop";
    QTest::newRow("behind, same digest")   << qint64(4) << "abc" << qint64(5) << "abc" << "behind"   << "pull";
    QTest::newRow("ahead")                 << qint64(6) << "abc" << qint64(5) << "xyz" << "ahead"    << "hold";
    QTest::newRow("diverged")              << qint64(5) << "abc" << qint64(5) << "xyz" << "diverged" << "full_resync";
    QTest::newRow("case differs")          << qint64(5) << "ABC" << qint64(5) << "abc" << "diverged" << "full_resync";
    QTest::newRow("empty remote digest")   << qint64(5) << "abc" << qint64(5) << ""    << "diverged" << "full_resync";
    QTest::newRow("empty local digest")    << qint64(1) << ""    << qint64(9) << "abc" << "unknown"  << "pull";
    QTest::newRow("absent local digest")   << qint64(9) << "-"   << qint64(1) << "abc" << "unknown"  << "pull";
    // clang-format on
}

void TestSyncState::inferStatus()
{
    QFETCH(qint64, localSeq);
    QFETCH(QString, localDigest);
    QFETCH(qint64, remoteSeq);
    QFETCH(QString, remoteDigest);
    QFETCH(QString, status);
    QFETCH(QString, action);
    // A data column cannot easily show a missing value next to an empty one, so "-" stands for
    // nullopt. Both cases are tested because both must end as "unknown".
    const std::optional<QString> local = localDigest == QLatin1String("-") ? std::nullopt : std::optional(localDigest);
    const GraphSyncStatus inferred = GraphSyncDigest::inferStatus(localSeq, local, remoteSeq, remoteDigest);
    QCOMPARE(wireText(inferred), status);
    // The action is derived from the inferred status alone, so each status in the table is tied to
    // one action.
    QCOMPARE(wireText(GraphSyncDigest::action(inferred)), action);
}

void TestSyncState::plansInsertsUpdatesAndDeletes()
{
    // The rows are deliberately unsorted: the fingerprint must put "a" first although it is given
    // third.
    const QList<GraphSyncStateRow> before{row("t", "b", R"({"v":1})"), row("t", "z", "{}"), row("t", "a", "{}"), row("t", "same", "[1]")};
    const GraphSyncStateFingerprint previous = GraphSyncDeltaPlanner::makeFingerprint(before);
    QCOMPARE(previous.rows.first().rowKey, QStringLiteral("a"));
    // The fingerprint keeps a hash of the payload text alone, without table or key. The payload
    // itself cannot be recovered from it, so a plan can tell that a row changed but not what it
    // held before.
    QCOMPARE(previous.rows.first().payloadDigest, sha("{}"));
    // Against the earlier rows, b has a new payload, c and aa are new, same is untouched, and a
    // and z are gone.
    const QList<GraphSyncStateRow> now{row("t", "b", R"({"v":2,"w":[true]})"), row("t", "c", R"({"n":0.5})"), row("t", "same", "[1]"),
                                       row("t", "aa", "[]")};
    const GraphSyncDeltaPlan plan = GraphSyncDeltaPlanner::planChanges(previous, now, 10, QStringLiteral("STAMP"));
    QStringList seen;
    for (const GraphSyncUploadChange &c : plan.changes) {
        seen.append(changeText(c));
        QCOMPARE(c.changedAt, std::optional<QString>(QStringLiteral("STAMP")));
    }
    // Inserts and updates come first, in the order of the given rows, so c precedes aa. Deletes
    // follow in fingerprint order, so a precedes z although z was given earlier. Numbers run from
    // 10 without gaps: the untouched row uses none, which gives 10, 11, 12 for the first group and
    // 13, 14 for the deletes.
    QCOMPARE(seen, (QStringList{R"(update t/b 10 {"v":2,"w":[true]})", R"(insert t/c 11 {"n":0.5})", R"(insert t/aa 12 [])",
                                "delete t/a 13", "delete t/z 14"}));
    // The plan carries the fingerprint of the new rows, so a caller can keep it as the previous
    // one for the next plan.
    QCOMPARE(plan.fingerprint, GraphSyncDeltaPlanner::makeFingerprint(now));

    // No differences: no changes, and the same fingerprint.
    const GraphSyncDeltaPlan unchanged = GraphSyncDeltaPlanner::planChanges(previous, before, 1, QStringLiteral("S"));
    QVERIFY(unchanged.changes.isEmpty());
    QCOMPARE(unchanged.fingerprint, previous);
    // Formatting alone is a change.
    const GraphSyncDeltaPlan spaced = GraphSyncDeltaPlanner::planChanges(previous, {row("t", "b", R"({"v": 1})")}, 1, QStringLiteral("S"));
    // The digest is taken over the text, so {"v": 1} and {"v":1} differ although they are the same
    // JSON. The update is first because the deletes of the other three rows come after it.
    QCOMPARE(spaced.changes.first().operation, GraphSyncOperation::update);
}

void TestSyncState::planWithoutPreviousAndDuplicates()
{
    const QList<GraphSyncStateRow> rows{row("t", "b", "{}"), row("t", "c", "{}"), row("t", "a", "{}")};
    // Without a previous fingerprint there is nothing to compare with or delete, so each row
    // becomes an insert. The order stays b, c, a as given; sorting applies to the fingerprint, not
    // to the changes.
    const GraphSyncDeltaPlan fresh = GraphSyncDeltaPlanner::planChanges(std::nullopt, rows, 1, QStringLiteral("S"));
    QStringList seen;
    for (const auto &c : fresh.changes)
        seen.append(changeText(c));
    QCOMPARE(seen, (QStringList{"insert t/b 1 {}", "insert t/c 2 {}", "insert t/a 3 {}"}));

    const GraphSyncStateFingerprint previous = GraphSyncDeltaPlanner::makeFingerprint({row("t", "k", "{}")});
    const QList<GraphSyncStateRow> twice{row("t", "k", "{}"), row("t", "k", "[]")};
    const auto known = GraphSyncDeltaPlanner::planChanges(previous, twice, 1, QStringLiteral("S"));
    QCOMPARE(known.changes.size(), 1);
    // The first k equals the known row and gives no change. The second differs, yet it is planned
    // as an insert and not an update, although its key is in the fingerprint.
    QCOMPARE(changeText(known.changes.first()), QStringLiteral("insert t/k 1 []"));
    const auto unknown = GraphSyncDeltaPlanner::planChanges(std::nullopt, twice, 1, QStringLiteral("S"));
    // With no previous state the two rows are not merged either: both are planned.
    QCOMPARE(unknown.changes.size(), 2);

    // A table name holding U+001F does not collide with another row.
    const GraphSyncStateFingerprint tricky = GraphSyncDeltaPlanner::makeFingerprint({row("a\x1f" "b", "c", "{}")});
    // Joined with U+001F, both pairs would read a, b, c with the same separators, and both
    // payloads are {}. If rows were looked up by such a joined text, the plan would be empty.
    // Keeping the pair apart gives an insert of the new row and a delete of the old one.
    const auto moved = GraphSyncDeltaPlanner::planChanges(tricky, {row("a", "b\x1f" "c", "{}")}, 1, QStringLiteral("S"));
    QCOMPARE(moved.changes.size(), 2);
    QCOMPARE(moved.changes.at(1).operation, GraphSyncOperation::delete_);
    QCOMPARE(moved.changes.at(1).tableName, QStringLiteral("a\x1f" "b"));
    QCOMPARE(moved.changes.at(1).rowKey, QStringLiteral("c"));
}

void TestSyncState::planStampsAndFailures()
{
    // A clock set by hand makes the stamp predictable. The 250 milliseconds check that the
    // fraction is written with three digits.
    ManualClock clock(QDateTime(QDate(2026, 12, 20), QTime(0, 46, 10, 250), QTimeZone::utc()));
    const auto plan = GraphSyncDeltaPlanner::planChanges(std::nullopt, {row("t", "a", "{}"), row("t", "b", "[]")}, 1, std::nullopt, clock);
    QCOMPARE(plan.changes.at(0).changedAt, std::optional<QString>(QStringLiteral("2026-12-20T00:46:10.250Z")));
    // Changes of one plan share one stamp, so the time does not order them; clientSeq does.
    QCOMPARE(plan.changes.at(1).changedAt, plan.changes.at(0).changedAt);
    const auto real = GraphSyncDeltaPlanner::planChanges(std::nullopt, {row("t", "a", "{}")}, 1);
    // The real clock's value cannot be known, so only its shape is checked. \z matches at the very
    // end, whereas $ would also accept a trailing newline.
    static const QRegularExpression stamp(QStringLiteral("\\A\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\\z"));
    QVERIFY(stamp.match(*real.changes.first().changedAt).hasMatch());
    // An insert has to carry its payload as a JSON value, so text that does not parse fails the
    // whole plan instead of being skipped.
    QVERIFY_THROWS_EXCEPTION(KitError, GraphSyncDeltaPlanner::planChanges(std::nullopt, {row("t", "a", "{nope")}, 1));
    // An unchanged row is not read, so only rows that change must be JSON.
    const auto previous = GraphSyncDeltaPlanner::makeFingerprint({row("t", "a", "not json")});
    QVERIFY(GraphSyncDeltaPlanner::planChanges(previous, {row("t", "a", "not json")}, 1).changes.isEmpty());
}

void TestSyncState::fingerprintStore()
{
    const QString path = m_home->path(QStringLiteral("sync/deep/fingerprint.json"));
    GraphSyncStateFingerprintStore store(path);
    // A file that does not exist yet is the normal first run: load gives an empty optional and
    // does not throw.
    QVERIFY(!store.load());
    const GraphSyncStateFingerprint fingerprint = GraphSyncDeltaPlanner::makeFingerprint({row("t", "a", "{}"), row("s", "b", "[]")});
    store.save(fingerprint);
    QCOMPARE(store.load(), std::optional(fingerprint));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    // QJsonObject returns its keys sorted, so these two checks pin which names are in the file,
    // not the order they were written in. Adding or renaming a field breaks them, as it would
    // break reading files already saved.
    QCOMPARE(saved.keys(), QStringList{"rows"});
    QCOMPARE(saved.value(QStringLiteral("rows")).toArray().first().toObject().keys(), (QStringList{"payloadDigest", "rowKey", "tableName"}));
    // Closed before clear, because some platforms refuse to delete a file that is still open.
    file.close();
    store.clear();
    QVERIFY(!QFile::exists(path));
    // Clearing twice must be harmless: with the file already gone, an exception here would fail
    // the test.
    store.clear();
    // A damaged file is an error, not a missing fingerprint.
    m_home->writeFile(QStringLiteral("sync/deep/fingerprint.json"), R"({"rows":[{"tableName":"t","rowKey":"a"}]})");
    // This is well-formed JSON, but the row lacks payloadDigest. Treating it as an empty state
    // would make the next plan insert every row again.
    QVERIFY_THROWS_EXCEPTION(DecodeError, store.load());
    m_home->writeFile(QStringLiteral("sync/deep/fingerprint.json"), "{truncated");
    QVERIFY_THROWS_EXCEPTION(DecodeError, store.load());
    // A folder that cannot be made is reported.
    const QString blocker = m_home->writeFile(QStringLiteral("sync/blocker"), "file");
    // The blocker is a plain file, so no folder can exist at its path and save has nowhere to
    // write.
    QVERIFY_THROWS_EXCEPTION(KitError, GraphSyncStateFingerprintStore(blocker + QStringLiteral("/f.json")).save(fingerprint));
}

void TestSyncState::replicaAppliesChanges()
{
    const auto payload = [](double v) {
        GraphSyncJSONValue::Object members;
        members.insert(QStringLiteral("v"), GraphSyncJSONValue::number(v));
        return GraphSyncJSONValue::object(members);
    };
    // The same three changes, given in the order 7, 5, 6, show what the sort flag does. Sorted by
    // seq, 7 is applied last and wins; in the given order 6 is last and wins. The replica does not
    // refuse a change with a lower seq than one already applied, so the caller must sort or supply
    // them in order.
    const QList<GraphSyncPulledChange> changes{pulled(7, "k", GraphSyncOperation::update, payload(7)),
                                               pulled(5, "k", GraphSyncOperation::insert, payload(5)),
                                               pulled(6, "k", GraphSyncOperation::update, payload(6))};
    GraphSyncReplica sorted;
    sorted.apply(changes, true);
    QCOMPARE(sorted.payloadJSON(QStringLiteral("t"), QStringLiteral("k")), std::optional<QString>(QStringLiteral(R"({"v":7})")));
    GraphSyncReplica given;
    given.apply(changes, false);
    QCOMPARE(given.payloadJSON(QStringLiteral("t"), QStringLiteral("k")), std::optional<QString>(QStringLiteral(R"({"v":6})")));

    // Three changes that must leave the replica as it was: deleting a row that is not held, and an
    // update and an insert without a payload. The update must not blank k, and the insert must not
    // create an empty row.
    given.apply(pulled(1, "gone", GraphSyncOperation::delete_, std::nullopt));
    given.apply(pulled(2, "k", GraphSyncOperation::update, std::nullopt));
    given.apply(pulled(3, "new", GraphSyncOperation::insert, std::nullopt));
    QCOMPARE(given.count(), 1);
    QCOMPARE(given.payloadJSON(QStringLiteral("t"), QStringLiteral("k")), std::optional<QString>(QStringLiteral(R"({"v":6})")));
    given.apply(pulled(9, "k", GraphSyncOperation::delete_, std::nullopt));
    QCOMPARE(given.count(), 0);
    QVERIFY(!given.payloadJSON(QStringLiteral("t"), QStringLiteral("k")));

    // In a replica a key is held once and the later payload wins, unlike the digest over a plain
    // list, which counts both rows.
    const GraphSyncReplica duplicates({row("t", "k", "1"), row("t", "k", "2")});
    QCOMPARE(duplicates.count(), 1);
    QCOMPARE(duplicates.payloadJSON(QStringLiteral("t"), QStringLiteral("k")), std::optional<QString>(QStringLiteral("2")));
    // A copy changes on its own.
    GraphSyncReplica copy = duplicates;
    copy.deleteRow(QStringLiteral("t"), QStringLiteral("k"));
    QCOMPARE(duplicates.count(), 1);
}

void TestSyncState::replicaKeepsPairsApart()
{
    // With a colon, or two, as joiner, the first two pairs would give the same text. The third has
    // the doubled colon inside its key and must come back whole, not cut at it.
    const QList<GraphSyncStateRow> rows{row("a:", "b", "1"), row("a", ":b", "2"), row("t", "x::y", "3")};
    const GraphSyncReplica replica(rows);
    QCOMPARE(replica.count(), 3);
    QList<GraphSyncStateRow> back = replica.stateRows();
    // Both sides are sorted because the order of stateRows is not what is being tested here.
    QCOMPARE(GraphSyncDigest::sortedRows(back), GraphSyncDigest::sortedRows(rows));
    QCOMPARE(replica.stateDigest(), GraphSyncDigest::compute(rows));
    QCOMPARE(replica.payloadJSON(QStringLiteral("a:"), QStringLiteral("b")), std::optional<QString>(QStringLiteral("1")));
}

void TestSyncState::replicaKeysByNfc_data()
{
    // Two spellings of one text: composed and decomposed.
    const QString composed = QString::fromUtf8("caf\u00e9");
    // The composed form ends in one code point, the decomposed form in e plus a combining accent.
    // QString compares code units, so == sees two different strings, and the later comparisons
    // really show which spelling was kept.
    const QString decomposed = QString::fromUtf8("cafe\u0301");
    QTest::addColumn<QString>("firstTable");
    QTest::addColumn<QString>("firstKey");
    QTest::addColumn<QString>("laterTable");
    QTest::addColumn<QString>("laterKey");
    QTest::newRow("key decomposed later") << "t" << composed << "t" << decomposed;
    QTest::newRow("key composed later") << "t" << decomposed << "t" << composed;
    // The table name is folded as well as the key, so it gets a row of its own.
    QTest::newRow("table decomposed later") << composed << "k" << decomposed << "k";
}

void TestSyncState::replicaKeysByNfc()
{
    QFETCH(QString, firstTable);
    QFETCH(QString, firstKey);
    QFETCH(QString, laterTable);
    QFETCH(QString, laterKey);
    const auto payload = [](double v) {
        GraphSyncJSONValue::Object members;
        members.insert(QStringLiteral("v"), GraphSyncJSONValue::number(v));
        return GraphSyncJSONValue::object(members);
    };
    auto change = [&](qint64 seq, const QString &table, const QString &key, GraphSyncOperation operation,
                      std::optional<GraphSyncJSONValue> value) {
        // The helper takes its key as a C string and fixes the table, so an empty key is passed
        // and both fields are replaced with the QString spellings from the data row.
        GraphSyncPulledChange c = pulled(seq, "", operation, std::move(value));
        c.tableName = table;
        c.rowKey = key;
        return c;
    };
    GraphSyncReplica replica;
    replica.apply(change(1, firstTable, firstKey, GraphSyncOperation::insert, payload(1)));
    // An update under the other spelling names the same row; the first
    // spelling stays, the payload is the new one.
    replica.apply(change(2, laterTable, laterKey, GraphSyncOperation::update, payload(2)));
    QCOMPARE(replica.count(), 1);
    const QList<GraphSyncStateRow> rows = replica.stateRows();
    QCOMPARE(rows.first().tableName, firstTable);
    QCOMPARE(rows.first().rowKey, firstKey);
    QCOMPARE(rows.first().payloadJson, QStringLiteral(R"({"v":2})"));
    // Lookups fold too: the row is found under the spelling that was not kept.
    QCOMPARE(replica.payloadJSON(laterTable, laterKey), std::optional<QString>(QStringLiteral(R"({"v":2})")));
    // The digest uses the stored spelling, so it equals that of a single row under the first table
    // and key, not the later ones.
    QCOMPARE(replica.stateDigest(), GraphSyncDigest::compute({{firstTable, firstKey, QStringLiteral(R"({"v":2})")}}));
    // A delete under the other spelling removes it.
    replica.apply(change(3, laterTable, laterKey, GraphSyncOperation::delete_, std::nullopt));
    QCOMPARE(replica.count(), 0);
    QCOMPARE(replica.stateDigest(), GraphSyncDigest::compute({}));
    // Rows given at once fold the same way, the first spelling kept.
    const GraphSyncReplica given({{firstTable, firstKey, QStringLiteral("1")}, {laterTable, laterKey, QStringLiteral("2")}});
    QCOMPARE(given.count(), 1);
    QCOMPARE(given.stateRows().first().rowKey, firstKey);
    QCOMPARE(given.stateRows().first().payloadJson, QStringLiteral("2"));
}

void TestSyncState::builderAndReplicaDigestsAgree()
{
    QVariantMap data;
    data.insert(QStringLiteral("done"), true);
    data.insert(QStringLiteral("n"), 3);
    // The builder writes canonical JSON: keys sorted and no spaces.
    const GraphSyncStateRow first = GraphSyncStateBuilder::makeRow(QStringLiteral("tasks"), QStringLiteral("1"), QVariant(data));
    QCOMPARE(first.payloadJson, QStringLiteral(R"({"done":true,"n":3})"));
    // Here the first row is itself the value. Its payloadJson is a string member, so the inner
    // JSON is escaped as text and not nested as an object.
    const GraphSyncStateRow second = GraphSyncStateBuilder::makeRowFromEncodable(QStringLiteral("rows"), QStringLiteral("2"), first);
    const QString nested = QStringLiteral("{\"payloadJson\":\"{\\\"done\\\":true,\\\"n\\\":3}\",\"rowKey\":\"1\",\"tableName\":\"tasks\"}");
    QCOMPARE(second.payloadJson, nested);
    data.insert(QStringLiteral("when"), QDateTime::currentDateTimeUtc());
    try {
        // JSON has no date type, so the builder must throw and name the type rather than pick a
        // text form without saying so.
        GraphSyncStateBuilder::makeRow(QStringLiteral("tasks"), QStringLiteral("1"), QVariant(data));
        QFAIL("a date made a row");
    } catch (const GraphSyncJSONError &error) {
        QCOMPARE(error.description(), QStringLiteral("Unsupported JSON value: QDateTime"));
    }
    // Three routes to one digest: payloads parsed and upserted, rows handed to the constructor,
    // and the rows digested directly. They agree because the builder's text is already canonical,
    // so parsing and writing it again changes nothing.
    const QList<GraphSyncStateRow> rows{first, second};
    GraphSyncReplica filled;
    filled.upsertRow(first.tableName, first.rowKey, GraphSyncJSONValue::fromDocumentBytes(first.payloadJson.toUtf8()));
    filled.upsertRow(second.tableName, second.rowKey, GraphSyncJSONValue::fromDocumentBytes(second.payloadJson.toUtf8()));
    QCOMPARE(filled.stateDigest(), GraphSyncReplica(rows).stateDigest());
    QCOMPARE(filled.stateDigest(), GraphSyncDigest::compute(rows));
}

void TestSyncState::probeVerbs()
{
    using tolvar::testing::runProbe;
    const auto canon = runProbe({QStringLiteral("sync"), QStringLiteral("canon")}, R"({"b":[1.0,-0,1e21],"a":"\u2028"})");
    QCOMPARE(canon.exitCode, 0);
    const QByteArray canonical = "{\"a\":\"\\u2028\",\"b\":[1,0,1e+21]}";
    QCOMPARE(canon.out, canonical);

    // The second argument, the local digest, is empty, so equal sequences still give "unknown" and
    // a pull.
    const auto status = runProbe({QStringLiteral("sync"), QStringLiteral("status"), QStringLiteral("5"), QString(), QStringLiteral("5"), QStringLiteral("x")});
    QCOMPARE(status.out.trimmed(), QByteArray(R"({"action":"pull","status":"unknown"})"));

    const auto bad = runProbe({QStringLiteral("sync"), QStringLiteral("plan"), QStringLiteral("--start"), QStringLiteral("1")},
                              R"([{"tableName":"t","rowKey":"k","payloadJson":"{oops"}])");
    QCOMPARE(bad.exitCode, 1);
    // On failure nothing may reach standard output, or a caller could take half a plan for a whole
    // one. The reason goes to standard error.
    QVERIFY(bad.out.isEmpty());
    QVERIFY(!bad.err.isEmpty());

    const QString file = m_home->path(QStringLiteral("probe/fingerprint.json"));
    const auto none = runProbe({QStringLiteral("sync"), QStringLiteral("fingerprint-store"), QStringLiteral("load"), file});
    QCOMPARE(none.out.trimmed(), QByteArray("none"));
    // The next three calls depend on each other: the fingerprint printed here is the input to
    // save, and plan then reads the saved file through --previous.
    const auto fingerprint = runProbe({QStringLiteral("sync"), QStringLiteral("fingerprint")}, R"([{"tableName":"t","rowKey":"a","payloadJson":"{}"}])");
    QCOMPARE(runProbe({QStringLiteral("sync"), QStringLiteral("fingerprint-store"), QStringLiteral("save"), file}, fingerprint.out).exitCode, 0);
    const auto plan = runProbe({QStringLiteral("sync"), QStringLiteral("plan"), QStringLiteral("--start"), QStringLiteral("4"),
                                QStringLiteral("--changed-at"), QStringLiteral("S"), QStringLiteral("--previous"), file},
                               R"([{"tableName":"t","rowKey":"b","payloadJson":"[true]"}])");
    const QJsonObject planned = QJsonDocument::fromJson(plan.out).object();
    const QJsonArray changes = planned.value(QStringLiteral("changes")).toArray();
    // The saved state holds only t/a and the new rows only t/b, so numbering from 4 gives the
    // insert of b 4 and the delete of a 5.
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).toObject().value(QStringLiteral("operation")).toString(), QStringLiteral("insert"));
    QCOMPARE(changes.at(1).toObject().value(QStringLiteral("operation")).toString(), QStringLiteral("delete"));
    QCOMPARE(changes.at(1).toObject().value(QStringLiteral("clientSeq")).toInt(), 5);

    // The insert with seq 2 is listed before the delete with seq 1. With --sort the delete runs
    // first and finds nothing, so b stays and the count is 2. In the listed order b would be
    // removed again, leaving 1.
    const auto replica = runProbe({QStringLiteral("sync"), QStringLiteral("replica"), QStringLiteral("--sort")},
                                  R"({"rows":[{"tableName":"t","rowKey":"a","payloadJson":"{}"}],"changes":[)"
                                  R"({"seq":2,"projectId":"p","instanceId":"i","tableName":"t","rowKey":"b","operation":"insert","payload":{"x":1}},)"
                                  R"({"seq":1,"projectId":"p","instanceId":"i","tableName":"t","rowKey":"b","operation":"delete"}]})");
    const QJsonObject held = QJsonDocument::fromJson(replica.out).object();
    QCOMPARE(held.value(QStringLiteral("count")).toInt(), 2);
    QCOMPARE(held.value(QStringLiteral("rows")).toArray().at(1).toObject().value(QStringLiteral("payloadJson")).toString(), QStringLiteral(R"({"x":1})"));
}

// Makes a main with a QCoreApplication, so no display is needed. The .moc include has to follow
// because the Q_OBJECT class is defined in a source file, and its meta-object code must be
// compiled along with it.
QTEST_GUILESS_MAIN(TestSyncState)
#include "TestSyncState.moc"
