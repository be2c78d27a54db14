#pragma once

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <qcoro/qcorotask.h>

namespace vnk {

class VNKStorage;

struct CachedCrash {
    QString id;
    QString summary;
    QString details;
    QString createdAt;

    static CachedCrash decode(const QJsonValue &value); // throws DecodeError
    QJsonValue encode() const;
};

// The durable list of crashes waiting for upload, under "crash_cache",
// oldest first. Nothing stays in memory between calls; each call runs from
// its load to its save without giving way.
class CrashCache : public QObject
{
    Q_OBJECT
public:
    static inline const QString storageKey = QStringLiteral("crash_cache");

    explicit CrashCache(std::shared_ptr<VNKStorage> storage, QObject *parent = nullptr);

    // True when the record was saved.
    QCoro::Task<bool> add(QString summary, QString details);
    // Several records (summary, details) in one save; true when all were saved.
    QCoro::Task<bool> addAll(QList<QPair<QString, QString>> records);
    QCoro::Task<QList<CachedCrash>> peekAll();
    QCoro::Task<void> remove(QString id);
    QCoro::Task<void> removeAll(QStringList ids);
    QCoro::Task<qsizetype> count();

private:
    std::shared_ptr<VNKStorage> m_storage;
};

} // namespace vnk
