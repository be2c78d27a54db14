#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include <QCoroTask>

#include "Models/Find.h"
#include "Services/Core/Async.h"

struct sqlite3;

namespace tolvar {

// The user's finds in one SQLite database file, table `finds`, one row per
// find. The store serves one call at a time: every operation runs to its end
// on the store's own worker thread, which alone opens and uses the
// connection. The database is opened (and the table created or migrated) at
// the first operation, once per store; when that fails the store stays
// without a connection: inserts and deletes do nothing, listings are empty.
//
// No operation reports a failure to its caller. Failures are logged at
// ERROR through TolvarLogger (open, schema and insert failures) or passed
// over (listing and delete failures); a caller sees them only as a missing
// or unchanged find.
class FindStore
{
public:
    // `databaseURL` is a file path used unchanged (no folder is made for it);
    // none means defaultURL(). Touches no database.
    explicit FindStore(std::optional<QString> databaseURL = std::nullopt);
    // Waits for the calls still queued, then closes the connection.
    ~FindStore();
    FindStore(const FindStore &) = delete;
    FindStore &operator=(const FindStore &) = delete;

    // "<generic data folder>/Tolvar/tolvar.db"; creates the Tolvar folder
    // (a failure is ignored: opening then fails and is logged).
    static QString defaultURL();
    // The text of column `related`: none for an empty list, otherwise the
    // list as compact JSON.
    static std::optional<QString> encodeRelated(const QList<Find::Related> &related);

    // The database file this store works on.
    QString url() const { return m_url; }

    // Stores `find`, replacing any row with the same id.
    QCoro::Task<> insert(Find find);
    // Every find, newest capture first. Rows with a missing or malformed id
    // are left out.
    QCoro::Task<QList<Find>> all();
    // The number of rows in the table; 0 without a database.
    QCoro::Task<int> count();
    // Removes the find with this id, if there is one.
    QCoro::Task<> remove(QUuid id);
    // Reads the find with this id as it is stored now, lets `change` alter
    // it and stores the result, with no other call in between. False, and
    // nothing written, when there is no such find (it was deleted).
    QCoro::Task<bool> update(QUuid id, std::function<void(Find &)> change);

    // Blocks until every call queued so far has run, or `deadline` passes;
    // returns whether all had.
    bool waitForIdle(QDeadlineTimer deadline) { return m_executor.waitForIdle(deadline); }

private:
    // Worker-thread side: each runs inside one executor call.
    void openIfNeeded();
    void ensureColumn(const QString &name, const QString &type);
    bool run(const QString &sql);
    QString errorMessage() const;
    void insertNow(const Find &find);
    QList<Find> allNow();
    int countNow();
    void removeNow(const QUuid &id);
    bool updateNow(const QUuid &id, const std::function<void(Find &)> &change);
    void closeNow();

    const QString m_url;
    sqlite3 *m_db = nullptr; // worker thread only
    bool m_didOpen = false;  // worker thread only
    // Declared last, so it is destroyed first: its queued calls all finish
    // while the fields above still exist.
    Async::SerialExecutor m_executor;
};

} // namespace tolvar
