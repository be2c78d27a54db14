#include "Core/Storage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include "Core/KitErrors.h"
#include "Core/VantelKitFile.h"
#include "Core/KitJson.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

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

QCoro::Task<void> VNKStorage::setAside(QString, QString)
{
    co_return;
}

QCoro::Task<void> VNKStorage::appendData(QByteArray data, QString key, bool)
{
    const std::optional<QByteArray> before = co_await getData(key);
    co_await setData(before.value_or(QByteArray()) + data, key);
}

std::optional<QByteArray> VNKStorage::revision(const QString &) const
{
    return std::nullopt;
}

namespace {
bool isFolderAt(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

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
    if (m_directory.isEmpty() || m_directory == QStringLiteral("/VantelKit"))
        throw StorageError(QStringLiteral("no data folder"));
    if (!QDir().mkpath(m_directory))
        throw StorageError(QStringLiteral("cannot create %1").arg(m_directory));
    // Sign-in tokens and report payloads live here: owner only, also when
    // the folder existed before.
    if (!QFile::setPermissions(m_directory, kFolderMode))
        throw StorageError(QStringLiteral("cannot restrict %1").arg(m_directory));
    // A kill between an atomic write and its rename leaves the whole value
    // under a temporary name (the outbox: a full copy of every report),
    // which the next write of that key would remove; a quiet user may never
    // make one.
    KitFile::removeAllStaleTemporaries(m_directory);
}

void FileStorage::moveFolderAside(const QString &key) const
{
    // A folder where a value belongs can be neither read nor unlinked: it
    // moves aside whole, under the name a value set aside gets, and the
    // key's file takes its place. Nothing in it is read or removed.
    const QString path = fileURL(key);
    if (!isFolderAt(path))
        return;
    const QString aside = fileURL(key + QStringLiteral(".corrupt-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    if (!KitFile::moveAside(path, aside))
        throw StorageError(QStringLiteral("cannot move the folder at %1 aside").arg(path));
}

namespace {
// The same name for keys of ASCII alone, without the boundary finder: there
// every character is a cluster of its own but CR LF, which is one.
std::optional<QString> asciiFileName(const QString &key)
{
    QString name;
    name.reserve(key.size() + 5);
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = key.at(i).unicode();
        if (c > 0x7f)
            return std::nullopt;
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_';
        if (c == u'\r' && i + 1 < key.size() && key.at(i + 1) == u'\n')
            ++i;
        name += keep ? QChar(c) : QChar(u'_');
    }
    return name + QStringLiteral(".json");
}
} // namespace

QString FileStorage::fileName(const QString &key)
{
    if (std::optional<QString> ascii = asciiFileName(key))
        return *std::move(ascii);
    QString name;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, key);
    qsizetype start = 0;
    while (start < key.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end <= start)
            end = key.size();
        const QStringView cluster = QStringView(key).mid(start, end - start);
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

qint64 FileStorage::capFor(const QString &key)
{
    for (const char *list : {"outbox", "crash_cache", "metrics_raw"})
        if (key.startsWith(QLatin1String(list)))
            return listCap;
    return recordCap;
}

std::optional<QByteArray> FileStorage::read(const QString &key) const
{
    const QString path = fileURL(key);
    KitFile::Result file = KitFile::read(path, capFor(key));
    switch (file.status) {
    case KitFile::Status::Read:
        return std::move(file.bytes);
    case KitFile::Status::Missing:
        return std::nullopt;
    case KitFile::Status::Refused:
        throw RefusedFileError(QStringLiteral("%1 %2").arg(path, file.reason), file.oversized);
    case KitFile::Status::Failed:
        break;
    }
    throw StorageError(QStringLiteral("cannot read %1: %2").arg(path, file.reason));
}

void FileStorage::write(const QByteArray &data, const QString &key) const
{
    const QString path = fileURL(key);
    // What could never be read back is not written.
    if (data.size() > capFor(key))
        throw StorageError(QStringLiteral("cannot write %1: %2 bytes exceed the cap").arg(path).arg(data.size()));
    KitFile::removeStaleTemporaries(m_directory, fileName(key));
    moveFolderAside(key);
    // The save file would resolve a link and replace its target: a link, a
    // pipe or a device at the path goes first, so the new file takes its place.
    if (!KitFile::clearNonRegular(path))
        throw StorageError(QStringLiteral("cannot replace %1").arg(path));
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw StorageError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    // The temporary file gets owner-only rights before any byte lands in it.
    if (!file.setPermissions(kFileMode)) {
        file.cancelWriting();
        throw StorageError(QStringLiteral("cannot restrict %1").arg(path));
    }
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw StorageError(QStringLiteral("cannot write %1: %2").arg(path, reason));
    }
    if (!file.commit())
        throw StorageError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

void FileStorage::keepAside(const QString &key, const QString &asideKey) const
{
    // A regular file too large to read keeps its bytes under a second name
    // (a hard link: nothing is read or copied); anything else has nothing
    // that could be kept without following it.
    const QString path = fileURL(key);
    if (KitFile::entryAt(path) != KitFile::Entry::Regular)
        return;
    const QString aside = fileURL(asideKey);
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        throw StorageError(QStringLiteral("cannot keep %1 aside").arg(path));
}

void FileStorage::remove(const QString &key) const
{
    const QString path = fileURL(key);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    if (isFolderAt(path)) {
        moveFolderAside(key);
        return;
    }
    QFile file(path);
    if (!file.remove())
        throw StorageError(QStringLiteral("cannot remove %1: %2").arg(path, file.errorString()));
}

void FileStorage::append(const QByteArray &data, const QString &key, bool sync) const
{
    const QString path = fileURL(key);
    QString reason;
    if (!KitFile::append(path, data, sync, capFor(key), &reason))
        throw StorageError(QStringLiteral("cannot append to %1: %2").arg(path, reason));
}

std::optional<QByteArray> FileStorage::revision(const QString &key) const
{
    struct stat info {};
    if (::lstat(QFile::encodeName(fileURL(key)).constData(), &info) != 0)
        return errno == ENOENT ? std::optional<QByteArray>(QByteArrayLiteral("none")) : std::nullopt;
    // A replace gives a new inode, an append a new size and time. The token
    // is only ever compared, so the fields go in as they are.
    const qint64 fields[] = {qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size), qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec),
                             qint64(info.st_ctim.tv_sec), qint64(info.st_ctim.tv_nsec), qint64(info.st_mode)};
    return QByteArray(reinterpret_cast<const char *>(fields), sizeof fields);
}

QCoro::Task<std::optional<QByteArray>> FileStorage::getData(QString key)
{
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

QCoro::Task<void> FileStorage::setAside(QString key, QString asideKey)
{
    keepAside(key, asideKey);
    co_return;
}

QCoro::Task<void> FileStorage::appendData(QByteArray data, QString key, bool sync)
{
    append(data, key, sync);
    co_return;
}

QCoro::Task<std::optional<QByteArray>> InMemoryStorage::getData(QString key)
{
    std::optional<QByteArray> data;
    if (m_store.contains(key))
        data = m_store.value(key);
    co_return data;
}

QCoro::Task<void> InMemoryStorage::setData(QByteArray data, QString key)
{
    m_store.insert(key, data);
    m_revisions.insert(key, ++m_changes);
    co_return;
}

QCoro::Task<void> InMemoryStorage::removeData(QString key)
{
    m_store.remove(key);
    m_revisions.insert(key, ++m_changes);
    co_return;
}

QCoro::Task<void> InMemoryStorage::appendData(QByteArray data, QString key, bool)
{
    m_store[key].append(data);
    m_revisions.insert(key, ++m_changes);
    co_return;
}

std::optional<QByteArray> InMemoryStorage::revision(const QString &key) const
{
    return QByteArray::number(m_revisions.value(key, 0));
}

} // namespace vnk
