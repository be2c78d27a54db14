#include "Services/Finds/FindStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>

#include <bit>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Models/Dates.h"
#include "Models/Json.h"
#include "Models/Uuids.h"
#include "Services/Core/TolvarLogger.h"

namespace tolvar {

namespace {

const char kCreateTable[] = "CREATE TABLE IF NOT EXISTS finds (\n"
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
                            ");";

const char kInsert[] = "INSERT OR REPLACE INTO finds\n"
                       "  (id, captured_at, source, raw_value, kind, title, summary, what_for, status, review_at, "
                       "related, embedding)\n"
                       "VALUES (?,?,?,?,?,?,?,?,?,?,?,?);";

const char kSelectAll[] = "SELECT id, captured_at, source, raw_value, kind, title, summary, what_for, status, "
                          "review_at, related, embedding FROM finds ORDER BY captured_at DESC;";

const char kSelectOne[] = "SELECT id, captured_at, source, raw_value, kind, title, summary, what_for, status, "
                          "review_at, related, embedding FROM finds WHERE id = ?;";

const char kDelete[] = "DELETE FROM finds WHERE id = ?;";
const char kCount[] = "SELECT COUNT(*) FROM finds;";
const char kTableInfo[] = "PRAGMA table_info(finds);";

// A prepared statement released when the call that made it ends.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (db && sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt *get() const { return m_stmt; }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

// Text is bound with its byte length rather than up to a NUL, so a text
// holding U+0000 is stored whole.
void bindText(sqlite3_stmt *stmt, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void bindOptionalText(sqlite3_stmt *stmt, int index, const std::optional<QString> &text)
{
    if (text)
        bindText(stmt, index, *text);
    else
        sqlite3_bind_null(stmt, index);
}

QByteArray packFloats(const QList<float> &floats)
{
    QByteArray bytes(floats.size() * qsizetype(sizeof(quint32)), Qt::Uninitialized);
    char *out = bytes.data();
    for (float f : floats) {
        qToLittleEndian(std::bit_cast<quint32>(f), out);
        out += sizeof(quint32);
    }
    return bytes;
}

QList<float> unpackFloats(const void *data, int byteCount)
{
    QList<float> floats;
    const qsizetype n = byteCount / qsizetype(sizeof(quint32));
    floats.reserve(n);
    const auto *in = static_cast<const uchar *>(data);
    for (qsizetype i = 0; i < n; ++i)
        floats.append(std::bit_cast<float>(qFromLittleEndian<quint32>(in + i * qsizetype(sizeof(quint32)))));
    return floats;
}

void bindEmbedding(sqlite3_stmt *stmt, int index, const std::optional<QList<float>> &embedding)
{
    if (!embedding) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    // A null data pointer would bind NULL; an empty list must stay a
    // zero-length blob.
    static const char empty = 0;
    const QByteArray bytes = packFloats(*embedding);
    const void *data = bytes.isEmpty() ? static_cast<const void *>(&empty) : bytes.constData();
    sqlite3_bind_blob(stmt, index, data, int(bytes.size()), SQLITE_TRANSIENT);
}

bool isNull(sqlite3_stmt *stmt, int column)
{
    return sqlite3_column_type(stmt, column) == SQLITE_NULL;
}

// The column's text; NULL reads as empty text.
QString columnText(sqlite3_stmt *stmt, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    if (!text)
        return QString();
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

std::optional<QString> columnOptionalText(sqlite3_stmt *stmt, int column)
{
    if (isNull(stmt, column))
        return std::nullopt;
    return columnText(stmt, column);
}

QList<Find::Related> decodeRelated(sqlite3_stmt *stmt, int column)
{
    if (isNull(stmt, column))
        return {};
    return json::decodeBytes<QList<Find::Related>>(columnText(stmt, column).toUtf8()).value_or(QList<Find::Related>());
}

std::optional<QList<float>> columnEmbedding(sqlite3_stmt *stmt, int column)
{
    if (isNull(stmt, column))
        return std::nullopt;
    const void *data = sqlite3_column_blob(stmt, column);
    const int bytes = sqlite3_column_bytes(stmt, column);
    if (!data || bytes == 0)
        return std::nullopt;
    return unpackFloats(data, bytes);
}

std::optional<Find> readRow(sqlite3_stmt *stmt)
{
    if (isNull(stmt, 0))
        return std::nullopt;
    const auto id = Uuids::parse(columnText(stmt, 0));
    if (!id)
        return std::nullopt;
    Find find;
    find.id = *id;
    find.capturedAt = Dates::fromUnixSeconds(sqlite3_column_double(stmt, 1));
    find.source = columnText(stmt, 2);
    find.rawValue = columnText(stmt, 3);
    find.kind = isNull(stmt, 4) ? Find::Kind::Text : Find::kindFromText(columnText(stmt, 4)).value_or(Find::Kind::Text);
    find.title = columnOptionalText(stmt, 5);
    find.summary = columnOptionalText(stmt, 6);
    find.whatFor = columnOptionalText(stmt, 7);
    find.status = isNull(stmt, 8) ? Find::Status::New
                                  : Find::statusFromText(columnText(stmt, 8)).value_or(Find::Status::New);
    if (!isNull(stmt, 9))
        find.reviewAt = Dates::fromUnixSeconds(sqlite3_column_double(stmt, 9));
    find.related = decodeRelated(stmt, 10);
    find.embedding = columnEmbedding(stmt, 11);
    return find;
}

// The database holds what the user copied, so only the user may read it.
// Tightens an existing entry too (made by an older version), without
// following a link; `create` makes a missing file with that mode.
void makePrivate(const QString &path, mode_t mode, bool folder, bool create)
{
    int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (folder)
        flags |= O_DIRECTORY;
    else if (create)
        flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(QFile::encodeName(path).constData(), flags, mode);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != mode)
        ::fchmod(fd, mode);
    ::close(fd);
}

} // namespace

FindStore::FindStore(std::optional<QString> databaseURL) : m_url(databaseURL ? *databaseURL : defaultURL()) {}

FindStore::~FindStore()
{
    // The connection lives on the worker thread, so it is closed there,
    // after every call queued before.
    m_executor.run([this] { closeNow(); }).waitForFinished();
}

QString FindStore::defaultURL()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tolvar/");
    QDir().mkpath(folder);
    makePrivate(folder, S_IRWXU, true, false);
    return folder + QStringLiteral("tolvar.db");
}

std::optional<QString> FindStore::encodeRelated(const QList<Find::Related> &related)
{
    if (related.isEmpty())
        return std::nullopt;
    const QByteArray text = json::encodeBytes(related);
    if (text.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(text);
}

// Each future is made in a statement of its own, before the co_await: GCC 12
// mishandles temporaries (here the work lambda and its copy of the find) that
// live across the suspension of a co_await expression, and frees them twice.
QCoro::Task<> FindStore::insert(Find find)
{
    QFuture<void> done = m_executor.run([this, find] { insertNow(find); });
    co_await done;
}

QCoro::Task<QList<Find>> FindStore::all()
{
    QFuture<QList<Find>> finds = m_executor.run([this] { return allNow(); });
    co_return co_await finds;
}

QCoro::Task<int> FindStore::count()
{
    QFuture<int> rows = m_executor.run([this] { return countNow(); });
    co_return co_await rows;
}

QCoro::Task<> FindStore::remove(QUuid id)
{
    QFuture<void> done = m_executor.run([this, id] { removeNow(id); });
    co_await done;
}

QCoro::Task<bool> FindStore::update(QUuid id, std::function<void(Find &)> change)
{
    QFuture<bool> done = m_executor.run([this, id, change] { return updateNow(id, change); });
    co_return co_await done;
}

void FindStore::openIfNeeded()
{
    if (m_didOpen)
        return;
    // Set before trying, so a failed open is never retried.
    m_didOpen = true;
    // The finds are copied texts: never written into whatever a link, a
    // pipe or a device at the database's place leads to.
    struct stat entry {};
    if (::lstat(QFile::encodeName(m_url).constData(), &entry) == 0 && !S_ISREG(entry.st_mode)) {
        TolvarLogger::error(QStringLiteral("FindStore: ") + m_url + QStringLiteral(" is no regular file; not opened"));
        return;
    }
    // SQLite gives the journal files it makes the mode of the database
    // file, so a private database keeps its -journal, -wal and -shm
    // private as well; ones left by an older version are tightened here.
    makePrivate(m_url, S_IRUSR | S_IWUSR, false, true);
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        makePrivate(m_url + QLatin1String(suffix), S_IRUSR | S_IWUSR, false, false);
    // SQLite's no-follow rule refuses a link anywhere in the path, so the
    // folders' own links (a home reached through one) are resolved first.
    const QFileInfo location(m_url);
    const QString folder = location.dir().canonicalPath();
    const QString path = folder.isEmpty() ? m_url : folder + QLatin1Char('/') + location.fileName();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("no database");
        TolvarLogger::error(QStringLiteral("FindStore: open failed at ") + m_url + QStringLiteral(": ") + message);
        sqlite3_close(db);
        m_db = nullptr;
        return;
    }
    m_db = db;
    run(QString::fromUtf8(kCreateTable));
    ensureColumn(QStringLiteral("related"), QStringLiteral("TEXT"));
}

void FindStore::ensureColumn(const QString &name, const QString &type)
{
    if (!m_db)
        return;
    {
        Statement info(m_db, kTableInfo);
        if (info) {
            while (sqlite3_step(info.get()) == SQLITE_ROW) {
                if (columnText(info.get(), 1) == name)
                    return;
            }
        }
    }
    // Only ever called with the store's own fixed column names and types.
    run(QStringLiteral("ALTER TABLE finds ADD COLUMN ") + name + QLatin1Char(' ') + type + QLatin1Char(';'));
}

bool FindStore::run(const QString &sql)
{
    if (m_db && sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    TolvarLogger::error(QStringLiteral("FindStore exec failed: ") + errorMessage());
    return false;
}

QString FindStore::errorMessage() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no database");
}

void FindStore::insertNow(const Find &find)
{
    openIfNeeded();
    if (!m_db)
        return;
    Statement insert(m_db, kInsert);
    if (!insert) {
        TolvarLogger::error(QStringLiteral("FindStore insert prepare: ") + errorMessage());
        return;
    }
    sqlite3_stmt *stmt = insert.get();
    bindText(stmt, 1, Uuids::toUpperText(find.id));
    sqlite3_bind_double(stmt, 2, Dates::toUnixSeconds(find.capturedAt));
    bindText(stmt, 3, find.source);
    bindText(stmt, 4, find.rawValue);
    bindText(stmt, 5, Find::text(find.kind));
    bindOptionalText(stmt, 6, find.title);
    bindOptionalText(stmt, 7, find.summary);
    bindOptionalText(stmt, 8, find.whatFor);
    bindText(stmt, 9, Find::text(find.status));
    if (find.reviewAt)
        sqlite3_bind_double(stmt, 10, Dates::toUnixSeconds(*find.reviewAt));
    else
        sqlite3_bind_null(stmt, 10);
    bindOptionalText(stmt, 11, encodeRelated(find.related));
    bindEmbedding(stmt, 12, find.embedding);
    if (sqlite3_step(stmt) != SQLITE_DONE)
        TolvarLogger::error(QStringLiteral("FindStore insert step: ") + errorMessage());
}

QList<Find> FindStore::allNow()
{
    openIfNeeded();
    QList<Find> finds;
    Statement select(m_db, kSelectAll);
    if (!select)
        return finds;
    // Ends at the first step without a row: the end of the table, or an
    // error, after which the rows read so far are what the caller gets.
    while (sqlite3_step(select.get()) == SQLITE_ROW) {
        if (auto find = readRow(select.get()))
            finds.append(std::move(*find));
    }
    return finds;
}

int FindStore::countNow()
{
    openIfNeeded();
    Statement count(m_db, kCount);
    if (!count || sqlite3_step(count.get()) != SQLITE_ROW)
        return 0;
    return sqlite3_column_int(count.get(), 0);
}

void FindStore::removeNow(const QUuid &id)
{
    openIfNeeded();
    Statement remove(m_db, kDelete);
    if (!remove)
        return;
    bindText(remove.get(), 1, Uuids::toUpperText(id));
    sqlite3_step(remove.get());
}

bool FindStore::updateNow(const QUuid &id, const std::function<void(Find &)> &change)
{
    openIfNeeded();
    std::optional<Find> find;
    {
        Statement select(m_db, kSelectOne);
        if (!select)
            return false;
        bindText(select.get(), 1, Uuids::toUpperText(id));
        if (sqlite3_step(select.get()) == SQLITE_ROW)
            find = readRow(select.get());
    }
    if (!find)
        return false;
    change(*find);
    // The id is the row's: a change cannot move the find onto another one.
    find->id = id;
    insertNow(*find);
    return true;
}

void FindStore::closeNow()
{
    sqlite3_close(m_db);
    m_db = nullptr;
}

} // namespace tolvar
