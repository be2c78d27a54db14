/*
 * Keeps byte values under text keys, either as one file per key or in an in-process hash, and
 * layers JSON on top. getJSON and setJSON reach the store only through the virtual getData and
 * setData, so both stores share them. In the file store the coroutine methods forward to the
 * synchronous read, write and remove, which all find their path through fileURL and fileName. An
 * absent key is an empty optional or a no-op there, while I/O failures become StorageError.
 */
#include "Storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include "KitErrors.h"
#include "KitJson.h"

namespace vnk {

QCoro::Task<std::optional<QJsonValue>> VNKStorage::getJSON(QString key)
{
    const std::optional<QByteArray> bytes = co_await getData(key);
    if (!bytes)
        co_return std::nullopt;
    std::optional<QJsonValue> value = json::parse(*bytes);
    co_return value;
}

QCoro::Task<void> VNKStorage::setJSON(QJsonValue value, QString key)
{
    const QByteArray bytes = json::serialize(value);
    co_await setData(bytes, key);
}

namespace {
constexpr QFileDevice::Permissions kFolderMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

QString FileStorage::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/VantelKit");
}

FileStorage::FileStorage(std::optional<QString> directory)
    : m_directory(directory.value_or(defaultDirectory()))
{
    // The literal is what defaultDirectory yields when Qt finds no writable location and returns
    // an empty string; without this test the folder would be made at the filesystem root.
    if (m_directory.isEmpty() || m_directory == QStringLiteral("/VantelKit"))
        throw StorageError(QStringLiteral("no data folder"));
    if (!QDir().mkpath(m_directory))
        throw StorageError(QStringLiteral("cannot create %1").arg(m_directory));
    // Sign-in tokens and report payloads live here: owner only, also when
    // the folder existed before.
    if (!QFile::setPermissions(m_directory, kFolderMode))
        throw StorageError(QStringLiteral("cannot restrict %1").arg(m_directory));
}

// The key "user/1.x" becomes "user_1.x.json": only the slash is neither a letter, a number nor one
// of the three kept signs.
QString FileStorage::fileName(const QString &key)
{
    QString name;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, key);
    qsizetype start = 0;
    while (start < key.size()) {
        qsizetype end = finder.toNextBoundary();
        // toNextBoundary gives -1 once it finds no further boundary; taking the rest as one
        // cluster keeps start moving, so the loop ends.
        if (end <= start)
            end = key.size();
        const QStringView cluster = QStringView(key).mid(start, end - start);
        // The first code point decides for the whole cluster, so a letter keeps its combining
        // marks. UCS-4 is needed to judge a surrogate pair as one character.
        const char32_t first = cluster.toUcs4().value(0);
        const bool keep = QChar::isLetterOrNumber(first) || cluster == u"." || cluster == u"-" || cluster == u"_";
        if (keep)
            name += cluster;
        else
            name += QLatin1Char('_');
        start = end;
    }
    return name + QStringLiteral(".json");
}

QString FileStorage::fileURL(const QString &key) const
{
    return m_directory + QLatin1Char('/') + fileName(key);
}

std::optional<QByteArray> FileStorage::read(const QString &key) const
{
    const QString path = fileURL(key);
    // exists() follows links and is false for a dangling one. Such a link goes on to open and
    // throws there, instead of passing for an absent key.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    QByteArray data = file.readAll();
    // readAll returns whatever it got even after a failure, so only error() tells a cut read from
    // a complete one.
    if (file.error() != QFileDevice::NoError)
        throw StorageError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return data;
}

void FileStorage::write(const QByteArray &data, const QString &key) const
{
    const QString path = fileURL(key);
    QSaveFile file(path);
    // With the fallback on, Qt could write straight into the target file, and a failure halfway
    // would destroy the old value.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw StorageError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    // The temporary file gets owner-only rights before any byte lands in it.
    if (!file.setPermissions(kFileMode)) {
        file.cancelWriting();
        throw StorageError(QStringLiteral("cannot restrict %1").arg(path));
    }
    if (file.write(data) != data.size()) {
        // Taken first, because cancelWriting replaces the error text with its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw StorageError(QStringLiteral("cannot write %1: %2").arg(path, reason));
    }
    if (!file.commit())
        throw StorageError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

void FileStorage::remove(const QString &key) const
{
    const QString path = fileURL(key);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(path);
    if (!file.remove())
        throw StorageError(QStringLiteral("cannot remove %1: %2").arg(path, file.errorString()));
}

QCoro::Task<std::optional<QByteArray>> FileStorage::getData(QString key)
{
    // Nothing suspends here, so the read is done in one go. A StorageError is held in the task and
    // comes out at the caller's co_await.
    std::optional<QByteArray> data = read(key);
    co_return data;
}

QCoro::Task<void> FileStorage::setData(QByteArray data, QString key)
{
    write(data, key);
    co_return;
}

QCoro::Task<void> FileStorage::removeData(QString key)
{
    remove(key);
    co_return;
}

QCoro::Task<std::optional<QByteArray>> InMemoryStorage::getData(QString key)
{
    std::optional<QByteArray> data;
    // value() alone would give an empty array for a missing key, the same as for a stored empty
    // one.
    if (m_store.contains(key))
        data = m_store.value(key);
    co_return data;
}

QCoro::Task<void> InMemoryStorage::setData(QByteArray data, QString key)
{
    m_store.insert(key, data);
    co_return;
}

QCoro::Task<void> InMemoryStorage::removeData(QString key)
{
    m_store.remove(key);
    co_return;
}

} // namespace vnk
