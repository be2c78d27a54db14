// Bug reports, attachments, and the outbox's delivery passes: at start, on
// every 30-second tick of the drain loop and on each reconnect.

#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Delivery/OutboxSender.h"
#include "Delivery/ServiceURL.h"
#include "Core/SnapshotProvider.h"
#include "Core/Storage.h"
#include "Delivery/Transport.h"
#include "Client/VantelKit.h"

namespace vnk {

namespace {
constexpr qint64 drainIntervalMs = 30000;

// Sends one row unless the pass was already answered 401, and notes a 401.
QCoro::Task<void> sendUntilRejected(std::shared_ptr<std::exception_ptr> rejected, Outbox::Send sender, OutboxRow row)
{
    if (*rejected)
        std::rethrow_exception(*rejected);
    try {
        co_await sender(std::move(row));
    } catch (const VantelKitError &e) {
        if (e.kind() == VantelKitError::Case::HttpStatus && e.statusCode() == 401)
            *rejected = std::current_exception();
        throw;
    }
}
} // namespace

QCoro::Task<BugReportResponse> VantelKit::submitBugReport(BugReportInput input)
{
    if (!m_currentSession)
        throw VantelKitError::missingActiveSession();
    const Snapshot device = co_await m_snapshotProvider->deviceSnapshot();
    const Snapshot app = co_await m_snapshotProvider->appSnapshot();
    if (!m_currentSession)
        throw VantelKitError::missingActiveSession();
    const QJsonObject body = bugReportBody(input, m_currentSession->id, m_config.projectId(), device, app);
    Headers headers;
    headers.insert(QByteArrayLiteral("X-Idempotency-Key"), json::newLowerUuid().toUtf8());
    const QByteArray bytes = co_await authedJSON(QStringLiteral("/v1/testers/me/bug-reports"), QByteArrayLiteral("POST"), body, headers);
    co_return BugReportResponse::decode(json::parse(bytes));
}

QCoro::Task<std::optional<QString>> VantelKit::submitBugReportDurable(BugReportInput input)
{
    const Snapshot device = co_await m_snapshotProvider->deviceSnapshot();
    const Snapshot app = co_await m_snapshotProvider->appSnapshot();
    const QString sessionId = m_currentSession ? m_currentSession->id : QString();
    const QJsonObject body = bugReportBody(input, sessionId, m_config.projectId(), device, app);
    const std::optional<QString> id = co_await m_outbox->enqueue(QStringLiteral("bug_report"), json::serialize(body));
    co_return id;
}

QCoro::Task<std::optional<OutboxItemStatus>> VantelKit::bugReportStatus(QString localId)
{
    const std::optional<OutboxItemStatus> status = co_await m_outbox->status(localId);
    co_return status;
}

QCoro::Task<void> VantelKit::flushOutbox()
{
    // A rejected token would only be rejected again: the rows wait, still
    // pending, for the next sign-in.
    if (m_outboxAwaitsSignIn)
        co_return;
    OutboxSenderContext context;
    context.transport = m_transport;
    context.baseURL = m_config.apiBaseURL();
    context.accessToken = m_accessToken;
    context.signInKey = authKey();
    context.storage = m_storage;
    // After a 401 the rest of the pass sends nothing: each later row fails
    // with the same rejection, which keeps it pending as the first one.
    auto rejected = std::make_shared<std::exception_ptr>();
    Outbox::Send send = [rejected, sender = outboxSender(context)](OutboxRow row) {
        return sendUntilRejected(rejected, sender, std::move(row));
    };
    co_await m_outbox->drain(std::move(send));
    // A sign-in that came while the pass ran brought a new token.
    if (*rejected && m_accessToken == context.accessToken)
        m_outboxAwaitsSignIn = true;
}

QCoro::Task<AttachmentResponse> VantelKit::postAttachment(QString path, AttachmentInput attachment)
{
    const QJsonValue body = attachmentBody(attachment);
    const Headers noHeaders;
    const QByteArray bytes = co_await sendJSON(path, QByteArrayLiteral("POST"), body, m_config, m_transport, m_accessToken, noHeaders);
    co_return AttachmentResponse::decode(json::parse(bytes));
}

QCoro::Task<AttachmentResponse> VantelKit::uploadAttachment(QString bugReportId, AttachmentInput attachment)
{
    const QString path = QStringLiteral("/v1/testers/me/bug-reports/") + pathSegment(bugReportId) + QStringLiteral("/attachments");
    const AttachmentResponse answer = co_await postAttachment(path, std::move(attachment));
    co_return answer;
}

QCoro::Task<AttachmentResponse> VantelKit::uploadAttachmentStandalone(AttachmentInput attachment)
{
    const AttachmentResponse answer = co_await postAttachment(QStringLiteral("/v1/attachments"), std::move(attachment));
    co_return answer;
}

QCoro::Task<BugReportResponse> VantelKit::submitBugReportWithScreenshot(BugReportInput input, QByteArray screenshotPNG, QString fileName)
{
    const BugReportResponse report = co_await submitBugReport(std::move(input));
    AttachmentInput screenshot;
    screenshot.fileName = fileName;
    screenshot.fileType = AttachmentFileType::Screenshot;
    screenshot.mimeType = QStringLiteral("image/png");
    screenshot.data = screenshotPNG;
    try {
        co_await uploadAttachment(report.id, screenshot);
    } catch (const std::exception &) {
        // The report is filed; a lost screenshot does not undo it.
    }
    co_return report;
}

void VantelKit::startBackgroundDrainer()
{
    if (m_drainerTask)
        return;
    m_drainerTask = std::make_shared<KitCancel>();
    drainLoop(weak_from_this(), m_seams.sleeper, m_drainerTask);

    if (!m_connectivityMonitor) {
        std::weak_ptr<VantelKit> weak = weak_from_this();
        auto onReconnect = [weak] { flushOnReconnect(weak); };
        m_connectivityMonitor =
            std::make_unique<ConnectivityMonitor>(onReconnect, m_seams.pathSource ? m_seams.pathSource() : nullptr);
        m_connectivityMonitor->start();
    }
}

QCoro::Task<void> VantelKit::drainLoop(std::weak_ptr<VantelKit> kit, std::shared_ptr<KitSleeper> sleeper, std::shared_ptr<KitCancel> cancel)
{
    while (!cancel->isCancelled()) {
        co_await sleeper->sleep(drainIntervalMs, cancel);
        // A cancelled sleep still ends in one more pass.
        if (auto strong = kit.lock())
            co_await strong->flushOutbox();
    }
}

QCoro::Task<void> VantelKit::flushOnReconnect(std::weak_ptr<VantelKit> kit)
{
    if (auto strong = kit.lock())
        co_await strong->flushOutbox();
}

} // namespace vnk
