#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

#include <QCoroTask>

#include "Config/HalvikRunAppConfig.h"
#include "Core/BootTimer.h"
#include "Core/Clock.h"
#include "Core/ErrorEntry.h"
#include "Reporting/BugReport.h"

namespace halvik {

// A host's own receiver of bug reports; cannot fail.
class BugReportForwarder
{
public:
    virtual ~BugReportForwarder() = default;
    virtual QCoro::Task<> forward(BugReport report) = 0;
};

// One queued upload.
struct QueueItem {
    BugReport report;
    qint64 attempts = 0;
    QDateTime nextAttemptAt;
    std::optional<QString> lastError;

    static auto jsonFields()
    {
        return std::tuple{json::field("report", &QueueItem::report), json::field("attempts", &QueueItem::attempts),
                          json::field("nextAttemptAt", &QueueItem::nextAttemptAt, json::IsoDate{}),
                          json::field("lastError", &QueueItem::lastError)};
    }
};

// The content of the queue file.
struct QueueState {
    QList<QueueItem> pending;

    static auto jsonFields() { return std::tuple{json::field("pending", &QueueState::pending)}; }
};

// The body of one upload.
struct EndpointEnvelope {
    QString schema;
    QDateTime sentAt;
    BugReport report;

    static auto jsonFields()
    {
        return std::tuple{json::field("schema", &EndpointEnvelope::schema),
                          json::field("sentAt", &EndpointEnvelope::sentAt, json::IsoDate{}),
                          json::field("report", &EndpointEnvelope::report)};
    }
};

// Turns captured errors and recovered crashes into bug reports and hands
// each to the forwarder, the chat alert and the upload queue. Lives on the
// main thread; its calls interleave only where they wait.
class BugReportService : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxRecentReports = 150;
    static constexpr qint64 maxStackTraceCharacters = 12000;
    static constexpr qint64 maxTelegramMessageCharacters = 3600;
    static constexpr qint64 maxBackoffSeconds = 1800;
    // Whole-request limits beside the idle time-outs: an answer that
    // trickles in ends here.
    static constexpr int uploadDeadlineMs = 10000;
    static constexpr int alertDeadlineMs = 8000;

    // A queue file other than the default one; an empty inner value means
    // no file at all (the queue lives in memory).
    using QueueFileOverride = std::optional<std::optional<QString>>;

    // Loads the queue file (the default location unless overridden; none
    // when the support folder is missing).
    explicit BugReportService(HalvikRunAppConfig config, Clock &clock = Clock::system(),
                              QueueFileOverride queueFile = std::nullopt, QObject *parent = nullptr);
    ~BugReportService() override;

    // Schedules the first drain, 0.8 s from now, when there is an endpoint.
    void start();
    QCoro::Task<> capture(ErrorEntry entry);
    QCoro::Task<> captureRecoveredCrash(QString header, QString stackTrace);
    // One forced drain; whether the queue is empty afterwards.
    QCoro::Task<bool> flushNow();
    BugReportRuntimeSnapshot snapshot(qint64 limit) const;

    const QList<QueueItem> &pending() const { return m_pending; }
    const QList<BugReport> &recent() const { return m_recent; }
    std::optional<QString> lastError() const { return m_lastError; }
    std::optional<QString> queueFilePath() const { return m_queueFile; }
    // The delay of the scheduled drain in milliseconds, if one is scheduled.
    std::optional<qint64> scheduledDrainMs() const;
    bool isDraining() const { return m_isDraining; }
    // Shorter whole-request limits (tests).
    void setRequestDeadlines(int uploadMs, int alertMs)
    {
        m_uploadDeadlineMs = uploadMs;
        m_alertDeadlineMs = alertMs;
    }

    static std::optional<QString> makeQueueFilePath();
    static QString makeTelegramMessage(const BugReport &report);
    // The chat-bot address for a token, or nothing when the base is not
    // https (or http to a loopback host) or the address is invalid.
    static std::optional<QUrl> telegramAddress(const QString &base, const QString &token);
    // "5 × 2^(attempts − 1)" seconds, at most 1800.
    static qint64 backoffSeconds(qint64 attempts);
    // Whether `a` is a later sighting of an error than `b`: seen later, or
    // at the same time with a higher count.
    static bool isLaterSighting(const BugReportError &a, const BugReportError &b);

Q_SIGNALS:
    // After every drain that ended (tests and the probe wait on it).
    void drainFinished();

private:
    QCoro::Task<> deliver(BugReport report, bool alert);
    QCoro::Task<> sendTelegramNotificationIfConfigured(BugReport report);
    void upsertPending(const BugReport &report);
    void appendRecent(const BugReport &report);
    void persistQueueToDisk();
    void noteUnsavedRemoval();
    bool moveCorruptFileAside(const QString &folder, const QString &fileName);
    QCoro::Task<> drainIfNeeded(bool force);
    void scheduleDrain(double seconds);
    // Empty on success, else the failure's text.
    QCoro::Task<std::optional<QString>> uploadToEndpoint(BugReport report);
    void loadQueue();

    HalvikRunAppConfig m_config;
    Clock &m_clock;
    std::optional<QString> m_queueFile;
    std::optional<QUrl> m_endpointURL;
    std::optional<QString> m_endpointAPIKey;
    std::optional<QString> m_telegramBotToken;
    std::optional<QString> m_telegramChatID;
    bool m_telegramDisableNotification = false;
    std::optional<QString> m_environmentOverride;
    std::shared_ptr<BugReportForwarder> m_forwarder;
    QList<QueueItem> m_pending;
    QList<BugReport> m_recent;
    bool m_isDraining = false;
    BootTimer m_scheduledDrain;
    std::optional<QDateTime> m_lastAttemptAt;
    std::optional<QDateTime> m_lastSuccessAt;
    std::optional<QString> m_lastError;
    // A queue file that did not decode waits here to be copied aside
    // before the first write replaces it.
    bool m_corruptFileToKeep = false;
    // Delivered reports not yet removed from the queue file.
    bool m_unsavedRemovals = false;
    QElapsedTimer m_unsavedSince;
    qint64 m_lastSaveMs = 0;
    int m_uploadDeadlineMs = uploadDeadlineMs;
    int m_alertDeadlineMs = alertDeadlineMs;
    QNetworkAccessManager m_network;
};

} // namespace halvik
