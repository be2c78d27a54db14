#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <memory>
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

// One line of the queue's journal: an item as it now stands (it takes its
// twin's place, or joins at the end) or the removal of a delivered report
// (the item whose report has that id). Replaying a journal twice gives the
// same queue.
struct QueueChange {
    std::optional<QueueItem> item;
    std::optional<QUuid> remove;

    static auto jsonFields()
    {
        return std::tuple{json::field("item", &QueueChange::item), json::field("remove", &QueueChange::remove, json::UpperUuid{})};
    }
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

    // How long the queue stays quiet after a change before it is folded.
    static constexpr int restDelayMs = 200;
    // A journal this much larger than the queue file is folded at once.
    static constexpr qint64 journalSlackBytes = 1024 * 1024;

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
    // The journal beside the queue file: "<queue file>.journal".
    std::optional<QString> journalFilePath() const { return m_journalFile; }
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
    // The item the report now stands in, or nothing when the queued one stays.
    const QueueItem *upsertPending(const BugReport &report);
    void appendRecent(const BugReport &report);
    // Writes the whole queue file and empties the journal (the fold).
    void persistQueueToDisk();
    // Appends changes to the journal (with `sync`, on disk when it returns);
    // lines of a waiting group commit go first. Falls back to the whole file.
    void writeJournal(QByteArray lines, bool sync);
    // A captured item's line, on disk once this ends: the captures of one
    // turn of the event loop share one write and one sync.
    QCoro::Task<> commitCaptured(QByteArray line);
    void finishCommit();
    bool moveAside(const QString &path);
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
    // Changes since the last fold live in the journal beside the file, one
    // JSON line each; the file alone is the queue once it comes to rest.
    std::optional<QString> m_journalFile;
    bool m_journalPresent = false;
    bool m_journalTorn = false;      // its last line ends without a newline
    bool m_journalToKeep = false;    // no journal to append to: moved aside at the next fold
    qint64 m_journalBytes = 0;
    qint64 m_fileBytes = 0;
    QByteArray m_batch;
    std::shared_ptr<QPromise<void>> m_batchDone;
    QTimer m_restTimer;
    int m_uploadDeadlineMs = uploadDeadlineMs;
    int m_alertDeadlineMs = alertDeadlineMs;
    QNetworkAccessManager m_network;
};

} // namespace halvik
