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

    // JSON on top: nothing stays nothing, bytes that do not decode throw
    // DecodeError and stay as stored. Any JSON value, bare strings too.
    QCoro::Task<std::optional<QJsonValue>> getJSON(QString key);
    QCoro::Task<void> setJSON(QJsonValue value, QString key);
};

// One file per key in a folder of mode 0700; every file 0600, written as
// one atomic whole-file replace.
class FileStorage : public VNKStorage
{
public:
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

    QCoro::Task<std::optional<QByteArray>> getData(QString key) override;
    QCoro::Task<void> setData(QByteArray data, QString key) override;
    QCoro::Task<void> removeData(QString key) override;

private:
    QString m_directory;
};

class InMemoryStorage : public VNKStorage
{
public:
    QCoro::Task<std::optional<QByteArray>> getData(QString key) override;
    QCoro::Task<void> setData(QByteArray data, QString key) override;
    QCoro::Task<void> removeData(QString key) override;

private:
    QHash<QString, QByteArray> m_store;
};

} // namespace vnk
