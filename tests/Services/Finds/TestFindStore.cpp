/*
 * Tests the SQLite store of finds from both sides: through its asynchronous calls and through the
 * sqlite3 command-line tool, which prepares tables and reads back the raw columns. Most tests take
 * a fresh database path, run store calls to completion and compare whole finds; where the tool has
 * to see the file afterwards, the store is first closed by leaving its scope. Failures don't reach
 * the caller, who gets empty results, so those tests note the log's size beforehand and read what
 * was added. The tests of the default path share one folder and clear it before they start.
 */
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

#include <sqlite3.h>

#include "Models/Dates.h"
#include "Models/Find.h"
#include "ProbeRunner.h"
#include "Services/Core/Async.h"
#include "Services/Core/Subprocess.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Finds/FindStore.h"
#include "TempHome.h"

using namespace tolvar;

// Lets a Find travel as a column of the test data tables, through addColumn and QFETCH.
Q_DECLARE_METATYPE(tolvar::Find)

namespace {

// The same id twice: as a value and as the upper-case text without braces that the store writes.
// Change both together.
const QUuid kId = QUuid::fromString(QStringLiteral("0b6f3c1e-2a4d-4e5f-8a9b-1c2d3e4f5a6b"));
const QString kIdText = QStringLiteral("0B6F3C1E-2A4D-4E5F-8A9B-1C2D3E4F5A6B");

// Dereferences the result unchecked, so pass valid ISO literals.
QDateTime utc(const char *iso)
{
    return *Dates::parseIso(QString::fromLatin1(iso));
}

// Sets the required fields and leaves the optional ones absent. The status stays at the default of
// Find, which the store writes as 'new'.
Find minimalFind(QUuid id = kId, QDateTime capturedAt = utc("2024-03-01T10:00:00Z"))
{
    Find find;
    find.id = id;
    find.capturedAt = capturedAt;
    find.source = QStringLiteral("clipboard");
    find.rawValue = QStringLiteral("https://example.org/artikel");
    find.kind = Find::Kind::Url;
    return find;
}

// Fills in the optional fields as well, so a column dropped or swapped on the way through the
// database shows up in a comparison.
Find fullFind()
{
    Find find = minimalFind();
    find.kind = Find::Kind::GithubRepo;
    find.rawValue = QStringLiteral("https://github.com/someone/tool");
    find.title = QStringLiteral("Ein Werkzeug");
    find.summary = QStringLiteral("Liest Dateien schneller.");
    find.whatFor = QStringLiteral("Für den Importer");
    find.status = Find::Status::Archived;
    find.reviewAt = utc("2024-03-02T10:00:00Z");
    find.related = {{QStringLiteral("importer"), QStringLiteral("liest auch Dateien")},
                    {QStringLiteral("tolvar"), QStringLiteral("eigenes Projekt")}};
    // 0.1f has no exact binary form and 3.4e38f lies just under the float maximum, so a lossy
    // conversion on the way would be noticed.
    find.embedding = QList<float>{0.1f, -3.25f, 1e-30f, 3.4e38f};
    return find;
}

// The table as SQLite keeps its definition.
const char kStoredSchema[] = "CREATE TABLE finds (\n"
                             "  id          TEXT PRIMARY KEY,\n"
                             "  captured_at REAL NOT NULL,\n"
                             "  source      TEXT NOT NULL,\n"
                             "  raw_value   TEXT NOT NULL,\n"
                             "  kind        TEXT NOT NULL,\n"
                             "  title       TEXT,\n"
                             "  summary     TEXT,\n"
                             "  what_for    TEXT,\n"
                             "  status      TEXT NOT NULL DEFAULT 'new',\n"
                             "  review_at   REAL,\n"
                             "  related     TEXT,\n"
                             "  embedding   BLOB\n"
                             ")\n";

} // namespace

// The test functions share the temporary home and the path of the sqlite3 tool, both set in
// initTestCase. Databases made with freshDb have a name per test, which keeps the tests
// independent of each other.
class TestFindStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void createsTableOnFirstUse();
    void roundTripsFinds_data();
    void roundTripsFinds();
    void writesColumnsAsStored();
    void replacesSameId();
    void listsNewestFirstAndDeletes();
    void readsForeignRows_data();
    void readsForeignRows();
    void migratesLegacyTable();
    void logsFailures();
    void updateWritesOnlyStoredFinds();
    void databaseIsPrivate_data();
    void databaseIsPrivate();
    void refusesEntryThatIsNoFile_data();
    void refusesEntryThatIsNoFile();
    void servesCallsInOrderAndDrainsOnDestruction();
    void probeAddListDelete();

private:
    QString freshDb(const QString &name) const;
    bool cli(const QString &db, const QString &sql, QString *out = nullptr) const;
    qint64 logSize() const;
    QString logSince(qint64 offset) const;

    std::unique_ptr<testing::TempHome> m_home;
    // Full path of the command-line tool; cli depends on it.
    QString m_sqlite3;
};

void TestFindStore::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
    m_sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    // A failure in initTestCase makes Qt Test skip the test functions, so a machine without the
    // tool reports this one message instead of many.
    QVERIFY2(!m_sqlite3.isEmpty(), "the sqlite3 command-line tool is missing (Debian package: sqlite3)");
}

// Gives a path where no database file exists yet but whose folder does. The folder has to be made
// here because the store makes none for a path chosen by its caller.
QString TestFindStore::freshDb(const QString &name) const
{
    const QString path = m_home->path(QStringLiteral("db/") + name + QStringLiteral(".db"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Rows of a data-driven test reuse one name, so the file of the row before has to go.
    QFile::remove(path);
    return path;
}

// Runs SQL outside the store, so a test doesn't rely on the store's own reading to judge its
// writing. Columns come back separated by "|" and rows end in a newline. On failure the out text
// stays untouched.
bool TestFindStore::cli(const QString &db, const QString &sql, QString *out) const
{
    const auto r = Async::runToCompletion(
        Subprocess::run(m_sqlite3, {QStringLiteral("-batch"), QStringLiteral("-separator"), QStringLiteral("|"), db, sql},
                        std::nullopt, 30));
    // Text on stderr counts as failure even when the exit status is 0.
    if (r.status != 0 || !r.stderr.isEmpty()) {
        qWarning("sqlite3 failed: %s", qPrintable(r.stderr));
        return false;
    }
    if (out)
        *out = r.stdout;
    return true;
}

// Marks a position in the log for logSince. Without the flush, lines still buffered from earlier
// steps would land behind the mark and be taken for new ones.
qint64 TestFindStore::logSize() const
{
    TolvarLogger::flush();
    return QFileInfo(TolvarLogger::filePath()).size();
}

// Returns what was logged after a position from logSize. The offset counts bytes, so the file is
// positioned first and decoded from UTF-8 afterwards.
QString TestFindStore::logSince(qint64 offset) const
{
    TolvarLogger::flush();
    QFile f(TolvarLogger::filePath());
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
        return {};
    return QString::fromUtf8(f.readAll());
}

void TestFindStore::createsTableOnFirstUse()
{
    const QString expectedDefault = m_home->path(QStringLiteral("data/Tolvar/tolvar.db"));
    // A store without a path uses the default one. Making it and asking for its url is enough to
    // create the folder, before a database call is made.
    QCOMPARE(FindStore().url(), expectedDefault);
    QVERIFY(QFileInfo(m_home->path(QStringLiteral("data/Tolvar"))).isDir());

    const QString db = freshDb(QStringLiteral("fresh"));
    FindStore store(db);
    QCOMPARE(store.url(), db);
    QVERIFY(!QFile::exists(db)); // nothing happens before the first call
    // Reading is enough to create the file and its table; an insert is not needed.
    QCOMPARE(Async::runToCompletion(store.all()), QList<Find>());
    QVERIFY(QFile::exists(db));

    QString objects;
    QVERIFY(cli(db, QStringLiteral("SELECT type || ':' || name FROM sqlite_master ORDER BY name;"), &objects));
    // The index comes from SQLite itself, which backs a TEXT primary key with one. The full
    // listing also shows that the store creates no further objects.
    QCOMPARE(objects, QStringLiteral("table:finds\nindex:sqlite_autoindex_finds_1\n"));
    QString schema;
    QVERIFY(cli(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'finds';"), &schema));
    // SQLite keeps the text of the statement, so a change of spacing or column order fails here
    // too. The last newline of the expected text is the row end printed by the tool.
    QCOMPARE(schema, QString::fromUtf8(kStoredSchema));
}

void TestFindStore::roundTripsFinds_data()
{
    QTest::addColumn<Find>("find");
    QTest::addColumn<Find>("expected");

    const Find full = fullFind();
    QTest::newRow("every field") << full << full;
    QTest::newRow("required fields only") << minimalFind() << minimalFind();

    // Quotes, SQL fragments, LIKE wildcards and SQLite's parameter forms ?1, :name, @x and $y must
    // come back unchanged, which works when values are bound and not pasted into the statement.
    Find sql = minimalFind();
    sql.rawValue = QStringLiteral("Robert'); DROP TABLE finds;--");
    sql.title = QStringLiteral("\"zitiert\" 'einfach' ?1 :name @x $y");
    sql.summary = QStringLiteral("' OR '1'='1");
    sql.whatFor = QStringLiteral("%_\\ ; DELETE FROM finds WHERE 1;");
    sql.related = {{QStringLiteral("a\"b'c"), QStringLiteral("'); DELETE FROM finds; --")}};
    QTest::newRow("quotes and sql-like text") << sql << sql;

    Find unicode = minimalFind();
    // The NUL sits in the middle, so the text has to be written and read by its length. Treated as
    // a C string it would end after the emoji.
    unicode.rawValue = QStringLiteral("Grüße\nzweite Zeile 😀") + QChar(0) + QStringLiteral("nach NUL");
    unicode.source = QStringLiteral("Zwischenablage ä");
    QTest::newRow("umlauts, newline, NUL") << unicode << unicode;

    // Source and raw value are null strings here, yet their columns are NOT NULL, so they have to
    // be stored as empty text. Title and summary are present but empty and must not turn into
    // absent ones.
    Find empty = minimalFind();
    empty.source.clear();
    empty.rawValue.clear();
    empty.title = QString();
    empty.summary = QString();
    QTest::newRow("empty texts stay present") << empty << empty;

    // An empty list is written as a blob of length 0, and that reads back as no embedding, so this
    // pair differs on purpose.
    Find noFloats = minimalFind();
    noFloats.embedding = QList<float>();
    Find noFloatsRead = minimalFind();
    QTest::newRow("empty embedding reads as absent") << noFloats << noFloatsRead;

    // Stored as seconds, 1709287200.123, in a floating-point column. Truncating on the way back
    // could lose a millisecond, so the conversion has to round.
    Find millis = minimalFind(kId, QDateTime::fromMSecsSinceEpoch(1709287200123LL, QTimeZone::utc()));
    // One day and one millisecond before the epoch, 1969-12-30T23:59:59.999Z, which checks the
    // conversion for negative values.
    millis.reviewAt = QDateTime::fromMSecsSinceEpoch(-86400001LL, QTimeZone::utc());
    QTest::newRow("milliseconds and dates before 1970") << millis << millis;
}

void TestFindStore::roundTripsFinds()
{
    QFETCH(Find, find);
    QFETCH(Find, expected);
    // The store of the previous row went out of scope with its test call, so its file can be
    // replaced here.
    FindStore store(freshDb(QStringLiteral("roundtrip")));
    Async::runToCompletion(store.insert(find));
    const QList<Find> all = Async::runToCompletion(store.all());
    QCOMPARE(all.size(), 1);
    QVERIFY(all.first() == expected);
}

void TestFindStore::writesColumnsAsStored()
{
    const QString db = freshDb(QStringLiteral("columns"));
    {
        // The inner scope closes this store before the tool reads the file.
        FindStore store(db);
        Find first = fullFind();
        first.related = {{QStringLiteral("a"), QStringLiteral("b")}};
        first.embedding = QList<float>{1.5f, -2.0f};
        // One hour after the first find, which fixes the row order of the query below.
        Find second = minimalFind(QUuid::fromString(QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee")),
                                  utc("2024-03-01T11:00:00Z"));
        second.kind = Find::Kind::Text;
        second.embedding = QList<float>();
        Async::runToCompletion(store.insert(first));
        Async::runToCompletion(store.insert(second));
    }
    QString rows;
    // quote() tells NULL from empty text, which the plain output would show alike; typeof() does
    // the same for the blob of length 0.
    QVERIFY(cli(db,
                QStringLiteral("SELECT id, captured_at, kind, status, quote(title), quote(related), quote(review_at), "
                               "typeof(embedding), hex(embedding) FROM finds ORDER BY captured_at;"),
                &rows));
    // Other programs may read these columns, so the exact form counts. Floats are stored as 4
    // bytes each, lowest byte first: 1.5 is 3FC00000 and appears as 0000C03F, -2 is C0000000 and
    // appears as 000000C0.
    QCOMPARE(rows, kIdText + QStringLiteral("|1709287200.0|github_repo|archived|'Ein Werkzeug'|"
                                            "'[{\"project\":\"a\",\"why\":\"b\"}]'|1709373600.0|blob|0000C03F000000C0\n"
                                            "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE|1709290800.0|text|new|NULL|NULL|NULL|"
                                            "blob|\n"));
    // No related projects means NULL in the column, not an empty JSON array, as the second row
    // above shows.
    QCOMPARE(FindStore::encodeRelated({}), std::nullopt);
}

void TestFindStore::replacesSameId()
{
    FindStore store(freshDb(QStringLiteral("replace")));
    Find find = minimalFind();
    Async::runToCompletion(store.insert(find));
    find.status = Find::Status::Used;
    find.title = QStringLiteral("Neu beschrieben");
    // A second insert under the same id overwrites the row instead of failing on the primary key.
    Async::runToCompletion(store.insert(find));
    const QList<Find> all = Async::runToCompletion(store.all());
    QCOMPARE(all.size(), 1);
    QVERIFY(all.first() == find);
    QCOMPARE(Async::runToCompletion(store.count()), 1);
}

void TestFindStore::listsNewestFirstAndDeletes()
{
    FindStore store(freshDb(QStringLiteral("order")));
    const Find older = minimalFind(QUuid::createUuid(), utc("2023-12-31T23:59:59Z"));
    const Find newest = minimalFind(QUuid::createUuid(), utc("2024-06-01T08:00:00Z"));
    const Find middle = minimalFind(QUuid::createUuid(), utc("2024-01-01T00:00:00Z"));
    // Inserted in an order that matches the expected one neither forwards nor backwards, so the
    // listing has to sort by capture time.
    for (const Find &find : {middle, older, newest})
        Async::runToCompletion(store.insert(find));
    QCOMPARE(Async::runToCompletion(store.all()), (QList<Find>{newest, middle, older}));

    Async::runToCompletion(store.remove(middle.id));
    Async::runToCompletion(store.remove(QUuid::createUuid())); // unknown id: nothing happens
    QCOMPARE(Async::runToCompletion(store.all()), (QList<Find>{newest, older}));
    QCOMPARE(Async::runToCompletion(store.count()), 2);
}

// Each row names one column of an otherwise valid record, the SQL literal to put there and what
// the store should make of it. Unreadable optional content costs the field and not the find,
// whereas an unusable id drops the row.
void TestFindStore::readsForeignRows_data()
{
    // Counted from 0 in table order: 0 is id, 4 is kind, 11 is embedding.
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("value"); // SQL literal written into that column
    QTest::addColumn<bool>("listed");
    QTest::addColumn<Find>("expected");

    // The half second matches the 1709287200.5 that readsForeignRows writes.
    Find base = minimalFind(kId, QDateTime::fromMSecsSinceEpoch(1709287200500LL, QTimeZone::utc()));
    base.rawValue = QStringLiteral("roh");
    // Copies base before changing it, so the rows don't affect each other.
    auto with = [&base](auto change) {
        Find find = base;
        change(find);
        return find;
    };
    using K = Find::Kind;
    using S = Find::Status;
    const QList<float> floats{1.5f, -2.0f};
    // clang-format off
    QTest::newRow("unchanged row")      << 4  << "'url'"                                   << true  << base;
    QTest::newRow("kind github")        << 4  << "'github_repo'"                           << true  << with([](Find &f) { f.kind = K::GithubRepo; });
    // A kind this program doesn't know becomes plain text, as does NULL.
    QTest::newRow("kind unknown")       << 4  << "'Video'"                                 << true  << with([](Find &f) { f.kind = K::Text; });
    QTest::newRow("kind null")          << 4  << "NULL"                                    << true  << with([](Find &f) { f.kind = K::Text; });
    QTest::newRow("status used")        << 8  << "'used'"                                  << true  << with([](Find &f) { f.status = S::Used; });
    // The comparison respects case, so 'USED' is unknown and falls back to the status a new find
    // has.
    QTest::newRow("status other case")  << 8  << "'USED'"                                  << true  << base;
    QTest::newRow("status null")        << 8  << "NULL"                                    << true  << base;
    QTest::newRow("source null")        << 2  << "NULL"                                    << true  << with([](Find &f) { f.source.clear(); });
    QTest::newRow("raw value null")     << 3  << "NULL"                                    << true  << with([](Find &f) { f.rawValue.clear(); });
    // Empty text is a present title, unlike the NULL of the base row.
    QTest::newRow("title empty")        << 5  << "''"                                      << true  << with([](Find &f) { f.title = QString(); });
    QTest::newRow("review at")          << 9  << "1709373600"                              << true  << with([](Find &f) { f.reviewAt = utc("2024-03-02T10:00:00Z"); });
    QTest::newRow("related entries")    << 10 << "'[{\"project\":\"p\",\"why\":\"w\",\"x\":1}]'" << true << with([](Find &f) { f.related = {{QStringLiteral("p"), QStringLiteral("w")}}; });
    // A single object is not accepted in place of an array. Like the next two rows, it reads as no
    // related projects.
    QTest::newRow("related object")     << 10 << "'{\"project\":\"p\",\"why\":\"w\"}'"     << true  << base;
    QTest::newRow("related incomplete") << 10 << "'[{\"project\":\"p\"}]'"                 << true  << base;
    QTest::newRow("related not json")   << 10 << "'kein JSON'"                             << true  << base;
    // 10 bytes hold two floats of 4 bytes; the 2 bytes left over are ignored.
    QTest::newRow("blob 4n+2 bytes")    << 11 << "X'0000C03F000000C0ABCD'"                 << true  << with([&](Find &f) { f.embedding = floats; });
    // Too short for one float, so the list is present but empty. A blob of length 0, in the next
    // row, counts as absent instead.
    QTest::newRow("blob 2 bytes")       << 11 << "X'ABCD'"                                 << true  << with([](Find &f) { f.embedding = QList<float>(); });
    QTest::newRow("blob empty")         << 11 << "X''"                                     << true  << base;
    // Reading accepts lower case although the store writes upper case.
    QTest::newRow("id lower case")      << 0  << "'0b6f3c1e-2a4d-4e5f-8a9b-1c2d3e4f5a6b'"  << true  << base;
    QTest::newRow("id malformed")       << 0  << "'kein-uuid'"                             << false << base;
    // QUuid itself would accept braces, so the store has to check the form of the text before
    // parsing it.
    QTest::newRow("id with braces")     << 0  << "'{0B6F3C1E-2A4D-4E5F-8A9B-1C2D3E4F5A6B}'" << false << base;
    QTest::newRow("id null")            << 0  << "NULL"                                    << false << base;
    // clang-format on
}

void TestFindStore::readsForeignRows()
{
    QFETCH(int, column);
    QFETCH(QString, value);
    QFETCH(bool, listed);
    QFETCH(Find, expected);

    // A table without the NOT NULL constraints, as another writer may leave it.
    const QString db = freshDb(QStringLiteral("foreign"));
    // A valid record as SQL literals in table order; the tested literal then replaces one of them.
    // The quotes are part of the values.
    QStringList values{QLatin1String("'") + kIdText + QLatin1String("'"), QStringLiteral("1709287200.5"),
                       QStringLiteral("'clipboard'"), QStringLiteral("'roh'"), QStringLiteral("'url'"),
                       QStringLiteral("NULL"), QStringLiteral("NULL"), QStringLiteral("NULL"),
                       QStringLiteral("'new'"), QStringLiteral("NULL"), QStringLiteral("NULL"),
                       QStringLiteral("NULL")};
    values[column] = value;
    // The second record was captured one second after the epoch, so it sorts behind the tested
    // one. Its presence shows that a skipped row doesn't end the listing.
    QVERIFY(cli(db, QStringLiteral("CREATE TABLE finds (id TEXT, captured_at REAL, source TEXT, raw_value TEXT, "
                                   "kind TEXT, title TEXT, summary TEXT, what_for TEXT, status TEXT, review_at REAL, "
                                   "related TEXT, embedding BLOB);"
                                   "INSERT INTO finds VALUES (%1);"
                                   "INSERT INTO finds VALUES ('AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE', 1.0, 's', 'r', "
                                   "'text', NULL, NULL, NULL, 'new', NULL, NULL, NULL);")
                        .arg(values.join(QLatin1Char(',')))));

    FindStore store(db);
    const QList<Find> all = Async::runToCompletion(store.all());
    // The second, older row is always there, behind the row under test.
    QCOMPARE(all.size(), listed ? 2 : 1);
    QCOMPARE(all.last().rawValue, QStringLiteral("r"));
    if (listed)
        QVERIFY(all.first() == expected);
}

// The old table has embedding but no related column. Opening it has to add the column, keep the
// existing row and stay quiet in the log.
void TestFindStore::migratesLegacyTable()
{
    const QString db = freshDb(QStringLiteral("legacy"));
    QVERIFY(cli(db, QStringLiteral("CREATE TABLE finds (id TEXT PRIMARY KEY, captured_at REAL NOT NULL, source TEXT "
                                   "NOT NULL, raw_value TEXT NOT NULL, kind TEXT NOT NULL, title TEXT, summary TEXT, "
                                   "what_for TEXT, status TEXT NOT NULL DEFAULT 'new', review_at REAL, embedding BLOB);"
                                   "INSERT INTO finds (id, captured_at, source, raw_value, kind, title, status) VALUES "
                                   "('%1', 1709287200, 'clipboard', 'https://example.org/artikel', 'url', 'Alt', "
                                   "'reviewed');")
                        .arg(kIdText)));
    // Noted before the first store opens the table, so the check at the end covers the migration
    // as well as the second opening.
    const qint64 logStart = logSize();

    Find legacy = minimalFind();
    legacy.title = QStringLiteral("Alt");
    legacy.status = Find::Status::Reviewed;
    Find added = fullFind();
    added.id = QUuid::createUuid();
    added.capturedAt = utc("2024-04-01T00:00:00Z");
    {
        FindStore store(db);
        QCOMPARE(Async::runToCompletion(store.all()), QList<Find>{legacy});
        Async::runToCompletion(store.insert(added));
    }
    QString columns;
    // The old table has 11 columns, numbered 0 to 10, with embedding last. SQLite appends an added
    // column, so related gets 11 here but stands before embedding in a new table. Statements
    // therefore have to go by column name, not by position.
    QVERIFY(cli(db, QStringLiteral("SELECT name || ':' || type FROM pragma_table_info('finds') WHERE cid >= 10;"),
                &columns));
    QCOMPARE(columns, QStringLiteral("embedding:BLOB\nrelated:TEXT\n"));

    // A second store finds the column present and leaves the table alone.
    FindStore again(db);
    // Adding the column a second time would be an SQL error, and the empty log below rules that
    // out.
    QCOMPARE(Async::runToCompletion(again.all()), (QList<Find>{added, legacy}));
    QCOMPARE(logSince(logStart), QString());
}

// Update differs from insert in one respect that matters: it changes a row that exists and doesn't
// create one. Its result tells whether there was such a row.
void TestFindStore::updateWritesOnlyStoredFinds()
{
    FindStore store(freshDb(QStringLiteral("update")));
    Find stored = fullFind();
    Async::runToCompletion(store.insert(stored));

    // The change sees the find as stored, not as the caller last knew it.
    std::optional<Find> seen;
    // The lambda may refer to locals because runToCompletion waits until it has run.
    const bool updated = Async::runToCompletion(store.update(kId, [&seen](Find &find) {
        seen = find;
        find.title = QStringLiteral("Neu");
        find.id = QUuid::createUuid(); // cannot move the find onto another id
    }));
    QVERIFY(updated);
    QCOMPARE(seen, std::optional<Find>(stored));
    stored.title = QStringLiteral("Neu");
    // Compared with the old id: the new title was kept and the id set in the callback was dropped.
    QCOMPARE(Async::runToCompletion(store.all()), QList<Find>{stored});

    // A find that is not there is not brought back.
    bool called = false;
    // With an unknown id the callback must not run at all, so a caller can't mistake a made-up
    // find for a stored one.
    QVERIFY(!Async::runToCompletion(store.update(QUuid::createUuid(), [&called](Find &) { called = true; })));
    Async::runToCompletion(store.remove(kId));
    // The case behind this rule: a find deleted while a change to it was still on its way must
    // stay deleted.
    QVERIFY(!Async::runToCompletion(store.update(kId, [&called](Find &) { called = true; })));
    QVERIFY(!called);
    QCOMPARE(Async::runToCompletion(store.count()), 0);
}

// The wal and leftover columns take effect just for an older database, since the test prepares
// those files in that branch.
void TestFindStore::databaseIsPrivate_data()
{
    QTest::addColumn<bool>("older");    // made by an older version: folder 0755, database 0644
    QTest::addColumn<bool>("wal");      // the database is in write-ahead mode
    QTest::addColumn<bool>("leftover"); // with -wal and -shm of mode 0644 left beside it
    QTest::newRow("new") << false << false << false;
    QTest::newRow("older database") << true << false << false;
    QTest::newRow("write-ahead files made anew") << true << true << false;
    QTest::newRow("write-ahead files left over") << true << true << true;
}

void TestFindStore::databaseIsPrivate()
{
    QFETCH(bool, older);
    QFETCH(bool, wal);
    QFETCH(bool, leftover);
    // Gives the permission bits, or -1 if nothing is there. lstat looks at the entry itself and
    // doesn't follow a link.
    const auto mode = [](const QString &path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const auto loosen = [](const QString &path) { return ::chmod(QFile::encodeName(path).constData(), 0644) == 0; };
    const QString folder = m_home->path(QStringLiteral("data/Tolvar"));
    // Earlier rows and tests have used the default folder, and its old modes would spoil the
    // result.
    QDir(folder).removeRecursively();
    const QString db = folder + QStringLiteral("/tolvar.db");
    if (older) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        {
            // Closed again before the modes are changed, so no open connection is left behind.
            FindStore before(db);
            Async::runToCompletion(before.insert(minimalFind()));
        }
        // The mode is recorded in the database file, so the store opened later uses write-ahead
        // logging without asking for it.
        if (wal)
            QVERIFY(cli(db, QStringLiteral("PRAGMA journal_mode=WAL;")));
        // Comes after the store and the tool are done with the file, so that 0644 is what the new
        // store finds.
        QVERIFY(loosen(db));
        for (const char *suffix : {"-wal", "-shm"}) {
            const QString file = db + QLatin1String(suffix);
            // Removed in both cases: without leftover the files have to be made anew, and with it
            // they have to be the empty ones created below.
            QFile::remove(file);
            if (leftover) {
                QFile made(file);
                QVERIFY(made.open(QIODevice::WriteOnly));
                made.close();
                QVERIFY(loosen(file));
            }
        }
    }

    FindStore store;
    QCOMPARE(store.url(), db);
    // The folder is closed to others before the first call, so the database file is not exposed
    // while it is being created.
    QCOMPARE(mode(folder), 0700);
    Async::runToCompletion(store.insert(minimalFind(QUuid::createUuid(), utc("2024-03-02T10:00:00Z"))));
    // With an older database its one find is still there beside the new one; tightening the modes
    // must not cost data.
    QCOMPARE(Async::runToCompletion(store.count()), older ? 2 : 1);
    QCOMPARE(mode(db), 0600);
    // The files SQLite keeps beside the database while it is open.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString file = db + QLatin1String(suffix);
        // Checked while the store is still open, because SQLite normally removes these files on
        // the last close. It gives new ones the mode of the database, so that has to be tightened
        // first; left-over ones need it themselves. Without write-ahead mode they must not exist.
        QCOMPARE(mode(file), wal ? 0600 : -1);
    }
}

void TestFindStore::refusesEntryThatIsNoFile_data()
{
    QTest::addColumn<QString>("entry"); // what sits at the database's place
    QTest::newRow("link to a file") << QStringLiteral("link");
    QTest::newRow("dangling link") << QStringLiteral("dangling");
    QTest::newRow("pipe") << QStringLiteral("fifo");
    QTest::newRow("folder") << QStringLiteral("folder");
}

// Puts something other than a regular file at the default path and checks that the store refuses
// it. Insert and listing still complete, the first without effect and the second empty.
void TestFindStore::refusesEntryThatIsNoFile()
{
    QFETCH(QString, entry);
    const QString folder = m_home->path(QStringLiteral("data/Tolvar"));
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    const QString db = folder + QStringLiteral("/tolvar.db");
    const QString target = m_home->path(QStringLiteral("elsewhere/target.db"));
    // Clears the target of an earlier row; otherwise the dangling link would point to an existing
    // file.
    QDir(QFileInfo(target).absolutePath()).removeRecursively();
    if (entry == QLatin1String("link")) {
        // Someone else's readable file, say a database of another program.
        m_home->writeFile(QStringLiteral("elsewhere/target.db"), QByteArray());
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0644) == 0);
    }
    // For the pipe, the kind of entry has to be checked before opening, since opening a pipe can
    // wait for the other end without limit.
    if (entry == QLatin1String("link") || entry == QLatin1String("dangling"))
        QVERIFY(QFile::link(target, db));
    else if (entry == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(db).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkpath(db));

    const qint64 start = logSize();
    {
        FindStore store;
        QCOMPARE(store.url(), db);
        Async::runToCompletion(store.insert(minimalFind()));
        QCOMPARE(Async::runToCompletion(store.all()), QList<Find>());
    }
    // Read after the store is gone, so its queued work has finished logging.
    const QString log = logSince(start);
    QVERIFY2(log.contains(QStringLiteral("] ERROR FindStore: ") + db + QStringLiteral(" is no regular file; not opened\n")),
             qPrintable(log));
    // The entry is left as it was, and nothing reached what it names.
    const QFileInfo after(db);
    // The link must not have been replaced by a regular file, and the other entries must not have
    // become links.
    QCOMPARE(after.isSymLink(), entry == QLatin1String("link") || entry == QLatin1String("dangling"));
    if (entry == QLatin1String("link")) {
        QCOMPARE(QFileInfo(target).size(), 0);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        // A chmod on the database path would have followed the link and tightened this file to
        // 0600.
        QCOMPARE(int(st.st_mode & 07777), 0644);
    } else {
        // For the dangling link this matters most: SQLite would follow it and create the target.
        QVERIFY(!QFileInfo::exists(target));
    }
    // exists() follows links and says no for a dangling one, so links are tested separately.
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QVERIFY(!QFileInfo::exists(db + QLatin1String(suffix)) && !QFileInfo(db + QLatin1String(suffix)).isSymLink());
    // Leaves the default path free for tests that run later.
    QDir(folder).removeRecursively();
    QFile::remove(db);
}

// Goes through four failures, from opening the file to executing a statement. In each one the call
// completes, the result is empty or unchanged, and the log names the step and SQLite's own
// message.
void TestFindStore::logsFailures()
{
    // The folder does not exist, and a caller's path gets no folder made.
    const QString unopenable = m_home->path(QStringLiteral("fehlt/ordner/tolvar.db"));
    qint64 start = logSize();
    {
        FindStore store(unopenable);
        Async::runToCompletion(store.insert(minimalFind()));
        Async::runToCompletion(store.insert(minimalFind()));
        Async::runToCompletion(store.remove(kId));
        QCOMPARE(Async::runToCompletion(store.all()), QList<Find>());
        QCOMPARE(Async::runToCompletion(store.count()), 0);
    }
    QVERIFY(!QFile::exists(unopenable));
    QString log = logSince(start);
    // Five calls on a store that can't open its file produce one error line, so a lasting failure
    // doesn't flood the log.
    QCOMPARE(log.count(QStringLiteral("] ERROR ")), 1);
    QVERIFY2(log.contains(QStringLiteral("] ERROR FindStore: open failed at ") + unopenable +
                          QStringLiteral(": unable to open database file\n")),
             qPrintable(log));

    // A file that is no database opens, but the table cannot be made.
    const QString garbage = m_home->writeFile(QStringLiteral("db/garbage.db"), QByteArray(4096, 'x'));
    start = logSize();
    {
        FindStore store(garbage);
        QCOMPARE(Async::runToCompletion(store.all()), QList<Find>());
    }
    log = logSince(start);
    QVERIFY2(log.contains(QStringLiteral("] ERROR FindStore exec failed: file is not a database\n")), qPrintable(log));

    // A legacy table without the embedding column cannot take an insert.
    const QString narrow = freshDb(QStringLiteral("narrow"));
    // This table lacks related as well, but that column is added on opening, as
    // migratesLegacyTable shows. Embedding is not, so the insert fails while it is prepared,
    // before a row is written.
    QVERIFY(cli(narrow, QStringLiteral("CREATE TABLE finds (id TEXT PRIMARY KEY, captured_at REAL NOT NULL, source TEXT "
                                       "NOT NULL, raw_value TEXT NOT NULL, kind TEXT NOT NULL, title TEXT, summary TEXT, "
                                       "what_for TEXT, status TEXT NOT NULL DEFAULT 'new', review_at REAL);")));
    start = logSize();
    {
        FindStore store(narrow);
        Async::runToCompletion(store.insert(minimalFind()));
    }
    log = logSince(start);
    QVERIFY2(log.contains(QStringLiteral("] ERROR FindStore insert prepare: table finds has no column named embedding\n")),
             qPrintable(log));

    // Another writer holds the write lock: the step fails, nothing is stored.
    const QString locked = freshDb(QStringLiteral("locked"));
    FindStore store(locked);
    // Creates the table before the lock is taken, so the failure below belongs to the insert and
    // not to the setup.
    QCOMPARE(Async::runToCompletion(store.all()), QList<Find>());
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(locked).constData(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write and
    // leave the store free to insert.
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    start = logSize();
    Async::runToCompletion(store.insert(minimalFind()));
    // Released before the last listing, which then shows that the failed insert was dropped and
    // not made up for later.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    log = logSince(start);
    QVERIFY2(log.contains(QStringLiteral("] ERROR FindStore insert step: database is locked\n")), qPrintable(log));
    QCOMPARE(Async::runToCompletion(store.all()), QList<Find>());
}

// Calls return before their work is done, so the store has to keep their order by itself. The
// expected list is kept beside it and changed in step with the calls.
void TestFindStore::servesCallsInOrderAndDrainsOnDestruction()
{
    const QString db = freshDb(QStringLiteral("serial"));
    QList<Find> inserted;
    {
        FindStore store(db);
        // Started without waiting: each call queues behind the one before.
        for (int i = 0; i < 20; ++i) {
            // Each find is one second younger than the one before. Prepending keeps the list in
            // the order the store returns, newest first.
            inserted.prepend(minimalFind(QUuid::createUuid(), utc("2024-01-01T00:00:00Z").addSecs(i)));
            // The result is dropped on purpose; the insert has to run although nobody waits for
            // it.
            store.insert(inserted.first());
        }
        // Waits for the listing alone. It sees the 20 finds because it was queued behind their
        // inserts.
        QCOMPARE(Async::runToCompletion(store.all()), inserted);
        // takeFirst also shortens the expected list, so the lines below change the second newest
        // find. 19 remain.
        store.remove(inserted.takeFirst().id);
        inserted.first().status = Find::Status::Used;
        store.insert(inserted.first());
    } // calls still queued finish before the store is gone
    // A new store on the same file shows that the removal and the replacement reached the disk,
    // although nothing waited for them.
    FindStore reopened(db);
    QCOMPARE(Async::runToCompletion(reopened.all()), inserted);
}

// Runs the store through the probe program, one process per command, so each step depends on what
// the one before left in the file.
void TestFindStore::probeAddListDelete()
{
    const QString db = freshDb(QStringLiteral("probe"));
    // The id is in lower case here and comes back in upper case from the listing.
    const QByteArray find = "{\"id\":\"0b6f3c1e-2a4d-4e5f-8a9b-1c2d3e4f5a6b\",\"capturedAt\":\"2024-03-01T10:00:00Z\","
                            "\"source\":\"clipboard\",\"rawValue\":\"x'); DROP TABLE finds;--\",\"kind\":\"url\","
                            "\"status\":\"reviewed\",\"related\":[{\"project\":\"a\",\"why\":\"b\"}],"
                            "\"embedding\":[1.5,-2]}";
    auto r = testing::runProbe({QStringLiteral("finds"), QStringLiteral("add"), QStringLiteral("--db"), db}, find);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("none\n"));

    r = testing::runProbe({QStringLiteral("finds"), QStringLiteral("all"), QStringLiteral("--db"), db});
    QCOMPARE(r.exitCode, 0);
    // Compared byte for byte: keys are in alphabetical order, absent fields such as title are left
    // out, and -2 is written without decimals.
    QCOMPARE(r.out, QByteArray("[{\"capturedAt\":\"2024-03-01T10:00:00Z\",\"embedding\":[1.5,-2],"
                               "\"id\":\"0B6F3C1E-2A4D-4E5F-8A9B-1C2D3E4F5A6B\",\"kind\":\"url\","
                               "\"rawValue\":\"x'); DROP TABLE finds;--\",\"related\":[{\"project\":\"a\",\"why\":\"b\"}],"
                               "\"source\":\"clipboard\",\"status\":\"reviewed\"}]\n"));

    r = testing::runProbe({QStringLiteral("finds"), QStringLiteral("delete"), QStringLiteral("--db"), db, kIdText});
    QCOMPARE(r.exitCode, 0);
    r = testing::runProbe({QStringLiteral("finds"), QStringLiteral("all"), QStringLiteral("--db"), db});
    QCOMPARE(r.out, QByteArray("[]\n"));

    // Input that can't be used ends with exit code 2, both for a malformed id here and for an
    // incomplete find below.
    QCOMPARE(testing::runProbe({QStringLiteral("finds"), QStringLiteral("delete"), QStringLiteral("--db"), db,
                                QStringLiteral("kein-uuid")})
                 .exitCode,
             2);
    QCOMPARE(testing::runProbe({QStringLiteral("finds"), QStringLiteral("add"), QStringLiteral("--db"), db},
                               "{\"id\":\"x\"}")
                 .exitCode,
             2);
}

// Supplies a main function that needs no display. The moc file is included below because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFindStore)
#include "TestFindStore.moc"
