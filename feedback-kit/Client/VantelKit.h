#pragma once

// The kit client: the one object through which a host uses the
// tester-feedback kit. It lives on the main thread; its members are tasks,
// so "one call at a time" holds between their waits, and each member reads
// the object's state anew after every co_await.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Models/AuthModels.h"
#include "Models/BugReportModels.h"
#include "Delivery/ConnectivityMonitor.h"
#include "Models/InboxModels.h"
#include "Models/KnowledgeModels.h"
#include "Core/KitTime.h"
#include "Delivery/Metrics.h"
#include "Delivery/NetworkCaptureService.h"
#include "Delivery/Outbox.h"
#include "Models/ServiceModels.h"
#include "Models/SummaryModels.h"
#include "Models/TaskModels.h"
#include "Models/TrackingModels.h"
#include "Config/VantelKitConfig.h"

namespace vnk {

class CrashCache;
class SnapshotProviding;
class VNKHTTPTransport;
class VNKStorage;

class VantelKit : public QObject, public std::enable_shared_from_this<VantelKit>
{
    Q_OBJECT
public:
    static inline const QString sdkVersion = QStringLiteral("vantelkit-qt/0.4.0");

    // What a host never needs to set: the clock, the sleeper and where
    // network path reports come from. Tests hand in a manual clock.
    struct Seams {
        std::shared_ptr<KitClock> clock;
        std::shared_ptr<KitSleeper> sleeper;
        std::function<std::unique_ptr<PathSource>()> pathSource;
    };

    // The local numbers of the open test session.
    struct SessionSnapshot {
        std::optional<QString> sessionId;
        std::optional<QString> startedAt;
        qint64 foregroundSeconds = 0;
        qint64 screenViews = 0;
        qint64 uniqueScreens = 0;
        qint64 taps = 0;
        qint64 errors = 0;
        qint64 crashes = 0;
        qint64 tasksCompleted = 0;
        qint64 feedbackCount = 0;
    };

    // Builds the kit, publishes it as shared(), restores a stored open
    // session and the counters, starts the sign-in in the background and
    // returns. No storage: the default folder, else memory.
    static QCoro::Task<std::shared_ptr<VantelKit>> initialize(VantelKitConfig config, std::shared_ptr<VNKHTTPTransport> transport,
                                                              std::shared_ptr<SnapshotProviding> snapshotProvider,
                                                              std::shared_ptr<VNKStorage> storage = nullptr, Seams seams = {});
    static std::shared_ptr<VantelKit> shared();
    static bool isInitialized() { return bool(shared()); }

    ~VantelKit() override;

    const VantelKitConfig &config() const { return m_config; }
    const QString &deviceId() const { return m_deviceId; }
    const std::optional<AnonymousTester> &tester() const { return m_tester; }
    std::optional<QString> currentSessionId() const;
    bool isAuthenticated() const { return m_accessToken.has_value(); }
    bool isTokenReady() const { return m_authReady.isOpen(); }
    VNKStorage &storage() const { return *m_storage; }
    Outbox &outbox() const { return *m_outbox; }

    // Sign-in.
    QCoro::Task<void> onTokenReady();
    QCoro::Task<bool> loginAnonymous(QString code, std::optional<QString> projectId = std::nullopt);
    QCoro::Task<void> logoutTester();
    QCoro::Task<std::optional<QString>> savedTesterCode();

    // Returns once the start-up sign-in and its follow-up steps are done.
    QCoro::Task<void> awaitBootstrap();

    // Sessions and the paid clock.
    QCoro::Task<TesterSession> startSession();
    QCoro::Task<void> endSession(EndSessionReason reason, std::optional<qint64> bugsFound, std::optional<qint64> tasksCompleted,
                                 std::optional<qint64> foregroundSeconds);
    qint64 foregroundSeconds() const;
    SessionSnapshot sessionSnapshot() const;

    // Bug reports and the outbox.
    QCoro::Task<BugReportResponse> submitBugReport(BugReportInput input);
    // The queued row's local id; nothing only when the row could not be saved.
    QCoro::Task<std::optional<QString>> submitBugReportDurable(BugReportInput input);
    QCoro::Task<std::optional<OutboxItemStatus>> bugReportStatus(QString localId);
    QCoro::Task<void> flushOutbox();
    QCoro::Task<AttachmentResponse> uploadAttachment(QString bugReportId, AttachmentInput attachment);
    QCoro::Task<AttachmentResponse> uploadAttachmentStandalone(AttachmentInput attachment);
    QCoro::Task<BugReportResponse> submitBugReportWithScreenshot(BugReportInput input, QByteArray screenshotPNG, QString fileName);

    // Crashes: the handler on the project's crash log, and crashes queued
    // as durable reports (a host's own, or the log's at start-up).
    void installCrashHandler();
    QCoro::Task<void> cacheCrash(QString summary, QString details);
    // The number of cached crashes queued as reports.
    QCoro::Task<qsizetype> flushCachedCrashes();
    // The report of one crash; the title is the summary's first non-empty
    // line, cut to 120 characters as the user sees them.
    static BugReportInput crashReportInput(const QString &summary, const QString &details);

    // The tester's tasks, own bug reports and re-test queue: one request
    // each, with the token held (none before a sign-in), nothing kept.
    QCoro::Task<QList<TaskPreset>> getTasks(std::optional<QString> projectId = std::nullopt);
    QCoro::Task<AssignedTasks> getAssignedTasks();
    QCoro::Task<void> startTaskAssignment(QString assignmentId);
    QCoro::Task<void> completeTaskAssignment(QString assignmentId);
    QCoro::Task<QList<MyBugItem>> getMyBugReports(qint64 limit, std::optional<QString> status = std::nullopt);
    QCoro::Task<QList<RetestItem>> getMyRetests(std::optional<QString> status = std::nullopt);
    QCoro::Task<void> verifyRetest(QString bugId);
    QCoro::Task<void> reopenRetest(QString bugId, std::optional<QString> reason = std::nullopt);

    // Notifications, the knowledge base and the other tester calls: one
    // request each with the token held; login and the health probe carry
    // none. No project id: the configured one.
    QCoro::Task<NotificationsResult> getMyNotifications(qint64 limit, bool unreadOnly);
    QCoro::Task<qint64> markNotificationsRead(std::optional<QString> id = std::nullopt);
    QCoro::Task<QList<KnowledgeFileSummary>> listKnowledgeFiles(std::optional<QString> projectId = std::nullopt);
    QCoro::Task<KnowledgeFile> getKnowledgeFile(QString fileId, std::optional<QString> projectId = std::nullopt);
    QCoro::Task<KnowledgeBaseAnswer> askKnowledgeBase(QString question, std::optional<QString> projectId = std::nullopt);
    QCoro::Task<TesterPointsResult> getMyPoints();
    QCoro::Task<DemandSignalResponse> submitDemandSignal(DemandAnswer wouldUse, DemandAnswer wouldPay, DemandAnswer wouldRecommend,
                                                         std::optional<QString> comment = std::nullopt,
                                                         std::optional<QString> sessionId = std::nullopt);
    QCoro::Task<FeedbackResponse> submitSessionFeedback(QMap<QString, QString> feedback);
    QCoro::Task<RegisterDeviceResponse> registerDevice(QString deviceToken, QString deviceType, std::optional<QString> deviceModel = std::nullopt,
                                                       std::optional<QString> osVersion = std::nullopt,
                                                       std::optional<QString> appVersion = std::nullopt);
    QCoro::Task<VoiceBugExtractResponse> voiceExtractBugFields(QString audioBase64, QString mimeType,
                                                               std::optional<QString> sourceLanguage = std::nullopt,
                                                               std::optional<QString> projectId = std::nullopt,
                                                               std::optional<QString> preClassification = std::nullopt);
    // The answer's tokens are the caller's: the kit neither keeps nor stores them.
    QCoro::Task<LoginResponse> login(QString email, QString password);
    // True for a 2xx answer; never fails.
    QCoro::Task<bool> checkHealth();

    // What the tester does: kept in two bounded buffers for the open
    // session and counted. A capture switch that is off makes its call do
    // nothing. trackScreen returns at once and reaches shared() later.
    static void trackScreen(const QString &name);
    void trackScreenView(const QString &name);
    void trackTap(const std::optional<QString> &screen = std::nullopt);
    void trackError(const QString &message, const std::optional<QString> &stackTrace = std::nullopt);
    void trackCrash(const QString &message, const QString &stackTrace);
    void completeTask(const QString &taskId);
    // Counts first; a failed send is not reported.
    QCoro::Task<void> submitFeedback(QString content, std::optional<qint64> rating = std::nullopt);
    // Uploads both buffers to the open session; never fails.
    QCoro::Task<void> flushBuffers();
    QCoro::Task<void> flushSessionBreadcrumbs(QString serverSessionId, QList<BreadcrumbEntry> breadcrumbs);
    QCoro::Task<void> flushSessionEvents(QString serverSessionId, QList<SessionEventEntry> events);
    qsizetype bufferedEventCount() const { return m_eventBuffer.size(); }
    qsizetype bufferedBreadcrumbCount() const { return m_breadcrumbBuffer.size(); }
    QList<BreadcrumbEntry> bufferedBreadcrumbs() const;
    QList<SessionEventEntry> bufferedEvents() const;

    // The host's own requests, as it reports them.
    QCoro::Task<void> enableNetworkCapture();
    QCoro::Task<void> disableNetworkCapture();
    QCoro::Task<void> addIgnoredNetworkHost(QString host);
    QCoro::Task<bool> recordNetworkRequest(QString method, QString url, std::optional<qint64> statusCode, qint64 durationMs);
    QCoro::Task<QList<NetworkCaptureEntry>> capturedNetworkRequests();
    QCoro::Task<qsizetype> capturedNetworkCount();

    // Counters and the weekly summary.
    QCoro::Task<void> loadRawMetrics();
    const RawMetrics &rawMetrics() const { return m_rawMetrics; }
    // Queues a summary of the counters over the period (no end: now; no
    // start: seven days before the end) and starts them again from zero;
    // counts made while it is under way go to the new period. The row's
    // local id, or nothing when no tester is signed in or the row could not
    // be saved (then the counters stay as they were).
    QCoro::Task<std::optional<QString>> createSubmissionAsync(std::optional<QDateTime> periodStart = std::nullopt,
                                                               std::optional<QDateTime> periodEnd = std::nullopt);
    QCoro::Task<std::optional<OutboxItemStatus>> getSubmissionStatus(QString localId);
    // Queues a summary when none was made in the last seven days.
    QCoro::Task<void> flushDuePeriodSubmission();
    // One outbox pass, then the weekly check.
    QCoro::Task<void> runDurabilitySweep();
    QCoro::Task<DeviceMetadata> getDeviceMetadata();
    QCoro::Task<AppMetadata> getAppMetadata();
    QCoro::Task<SubmissionResponse> submitSummary(WeeklySummaryRequest request);
    // The tester's weekly summaries with their payouts, as the service
    // lists them: limit and offset always, the status only when given.
    QCoro::Task<QList<WeeklySummaryResponse>> getSubmissions(std::optional<QString> status, qint64 limit, qint64 offset);

    // The host's life. Resume keeps a running clock, opens a session when
    // none is open, delivers the outbox and runs the weekly check; pause
    // stops the clock, saves the counters and uploads the buffers; detach
    // does the same and ends the session. None of them fails, and none
    // needs another thread: a host may wait for detach in a nested event
    // loop on the main thread.
    QCoro::Task<void> onAppResumed();
    QCoro::Task<void> onAppPaused();
    void onAppInactive();
    QCoro::Task<void> onAppDetached();
    // Stops the drain loop and the connectivity monitor, ends the session
    // with the running span, drops the buffers unsent and unpublishes the
    // kit when shared() is this one. The clock and the counters stay.
    QCoro::Task<void> dispose();

private:
    friend class VantelKitTestAccess;
    using Headers = QHash<QByteArray, QByteArray>;

    VantelKit(VantelKitConfig config, std::shared_ptr<VNKHTTPTransport> transport, std::shared_ptr<SnapshotProviding> snapshotProvider,
              std::shared_ptr<VNKStorage> storage, QString deviceId, Seams seams);

    QString authKey() const;
    QString savedCodeKey() const;
    QString sessionKey() const;

    void signalAuthReady();
    QCoro::Task<void> restorePersistedSession();
    static QCoro::Task<void> runBootstrap(std::shared_ptr<VantelKit> kit);
    QCoro::Task<void> acquireTokenAndSetup();
    QCoro::Task<void> followUpSteps();
    void adoptSignIn(const AnonymousAuthResponse &answer);
    QCoro::Task<void> storeSignIn(AnonymousAuthResponse answer);

    // Requests. A body of nothing sends no body.
    static QCoro::Task<QByteArray> sendJSON(QString path, QByteArray method, std::optional<QJsonValue> body, VantelKitConfig config,
                                            std::shared_ptr<VNKHTTPTransport> transport, std::optional<QString> accessToken,
                                            Headers extraHeaders);
    static QCoro::Task<QByteArray> sendGet(QString path, VantelKitConfig config, std::shared_ptr<VNKHTTPTransport> transport,
                                           std::optional<QString> accessToken);
    QCoro::Task<QByteArray> authedJSON(QString path, QByteArray method, QJsonValue body, Headers extraHeaders);
    QCoro::Task<AttachmentResponse> postAttachment(QString path, AttachmentInput attachment);
    // A JSON request with the held token whose answer is not read.
    QCoro::Task<void> sendAction(QString path, QByteArray method, QJsonValue body);
    QCoro::Task<QByteArray> getHeld(QString path);
    QCoro::Task<QByteArray> postHeld(QString path, QJsonValue body);

    // Buffered entries carry a running number, so an upload removes only
    // what it sent.
    template<typename T>
    struct Buffered {
        quint64 seq;
        T entry;
    };
    static void installScreenSink();
    // Clears shared() while it still refers to `kit`.
    static void unpublish(const VantelKit *kit);
    void recordEvent(const QString &type, const QMap<QString, QString> &data, const std::optional<QString> &screen);
    void addBreadcrumb(const QString &type, const QString &message);
    QString nowStamp() const;

    qint64 pausePaidClock();
    void resumePaidClock();
    // Stops the clock, folds the span into the counters and saves them.
    QCoro::Task<void> foldClockAndSave();
    QCoro::Task<void> saveRawMetrics();

    void startBackgroundDrainer();
    static QCoro::Task<void> drainLoop(std::weak_ptr<VantelKit> kit, std::shared_ptr<KitSleeper> sleeper,
                                       std::shared_ptr<KitCancel> cancel);
    static QCoro::Task<void> flushOnReconnect(std::weak_ptr<VantelKit> kit);

    const VantelKitConfig m_config;
    std::optional<AnonymousTester> m_tester;
    const QString m_deviceId;
    const std::shared_ptr<VNKHTTPTransport> m_transport;
    const std::shared_ptr<SnapshotProviding> m_snapshotProvider;
    const std::shared_ptr<VNKStorage> m_storage;
    const std::unique_ptr<Outbox> m_outbox;
    const std::unique_ptr<CrashCache> m_crashCache;
    NetworkCaptureService m_networkCapture;
    std::optional<QString> m_accessToken;
    std::optional<TesterSession> m_currentSession;
    KitLatch m_authReady;
    std::shared_ptr<KitCancel> m_drainerTask;
    // Set when the service answered a delivery with 401: the token is
    // rejected, so delivery passes send nothing until a new sign-in.
    bool m_outboxAwaitsSignIn = false;
    std::shared_ptr<KitCancel> m_bootstrapTask;
    std::unique_ptr<ConnectivityMonitor> m_connectivityMonitor;
    QList<Buffered<BreadcrumbEntry>> m_breadcrumbBuffer;
    QList<Buffered<SessionEventEntry>> m_eventBuffer;
    quint64 m_nextEntrySeq = 1;
    QSet<QString> m_completedTaskIds;
    RawMetrics m_rawMetrics;
    qint64 m_accumulatedForegroundSeconds = 0;
    std::optional<QDateTime> m_clockResumedAt;

    const Seams m_seams;
    KitLatch m_bootstrapDone;
};

} // namespace vnk
