#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace vnk {

// Bytes under text keys: everything the kit keeps beyond the process.
// Operations are tasks for callers' sake; the I/O inside one call is
// synchronous, so calls on one storage never overlap. Failures throw
// StorageError.
class VNKStorage
{
public:
    virtual ~VNKStorage() = default;
    virtual QCoro::Task<std::optional<QByteArray>> getData(QString key) = 0;
    virtual QCoro::Task<void> setData(QByteArray data, QString key) = 0;
    virtual QCoro::Task<void> removeData(QString key) = 0;
    // Keeps what is stored under `key` also under `asideKey` before `key` is
    // replaced, where that is possible without reading the value (a value
    // too large to read); the default keeps nothing.
    virtual QCoro::Task<void> setAside(QString key, QString asideKey);
    // Adds bytes at the end of the value under `key` (an absent value is
    // empty); with `sync`, returns once they are on disk. The default reads
    // and rewrites the whole value.
    virtual QCoro::Task<void> appendData(QByteArray data, QString key, bool sync);
    // A token that changes whenever the value under `key` does, by this
    // storage or another one on the same place; nothing when the storage
    // cannot tell, and then a caller that keeps a value in memory reads anew.
    virtual std::optional<QByteArray> revision(const QString &key) const;

    // JSON on top: nothing stays nothing, bytes that do not decode throw
    // DecodeError and stay as stored. Any JSON value, bare strings too.
    QCoro::Task<std::optional<QJsonValue>> getJSON(QString key);
    QCoro::Task<void> setJSON(QJsonValue value, QString key);
};

// One file per key in a folder of mode 0700; every file 0600, written as
// one atomic whole-file replace. A key's file is read only when it is a
// regular file within the key's cap (else RefusedFileError), and a write
// replaces whatever else stands at the path instead of writing through it.
class FileStorage : public VNKStorage
{
public:
    // The lists (outbox, crash cache, metrics) may grow large; records of
    // one sign-in, session or id never do.
    static constexpr qint64 listCap = 64LL * 1024 * 1024;
    static constexpr qint64 recordCap = 1024LL * 1024;
    static qint64 capFor(const QString &key);

    // No folder: the kit's default folder. Throws StorageError when the
    // folder cannot be made.
    explicit FileStorage(std::optional<QString> directory = std::nullopt);

    static QString defaultDirectory();
    // The file of a key: every grapheme cluster that starts with a letter or
    // number, or is ".", "-" or "_", stays; any other becomes one "_".
    static QString fileName(const QString &key);

    const QString &directory() const { return m_directory; }
    QString fileURL(const QString &key) const;

    // Synchronous forms, for the crash path and the probe.
    std::optional<QByteArray> read(const QString &key) const;
    void write(const QByteArray &data, const QString &key) const;
    void remove(const QString &key) const;
    void keepAside(const QString &key, const QString &asideKey) const;
    void append(const QByteArray &data, const QString &key, bool sync) const;

    QCoro::Task<std::optional<QByteArray>> getData(QString key) override;
    QCoro::Task<void> setData(QByteArray data, QString key) override;
    QCoro::Task<void> removeData(QString key) override;
    QCoro::Task<void> setAside(QString key, QString asideKey) override;
    QCoro::Task<void> appendData(QByteArray data, QString key, bool sync) override;
    std::optional<QByteArray> revision(const QString &key) const override;

private:
    void moveFolderAside(const QString &key) const;

    QString m_directory;
};

class InMemoryStorage : public VNKStorage
{
public:
    QCoro::Task<std::optional<QByteArray>> getData(QString key) override;
    QCoro::Task<void> setData(QByteArray data, QString key) override;
    QCoro::Task<void> removeData(QString key) override;
    QCoro::Task<void> appendData(QByteArray data, QString key, bool sync) override;
    std::optional<QByteArray> revision(const QString &key) const override;

private:
    QHash<QString, QByteArray> m_store;
    QHash<QString, quint64> m_revisions;
    quint64 m_changes = 0;
};

} // namespace vnk
