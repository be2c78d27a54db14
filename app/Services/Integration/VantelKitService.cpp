#include "Services/Integration/VantelKitService.h"

#include <exception>

#include "Models/BugReportModels.h"
#include "Core/KitErrors.h"
#include "Services/Integration/FeedbackSettings.h"
#include "Services/Integration/VnkLog.h"
#include "Core/SnapshotProvider.h"
#include "Delivery/Transport.h"
#include "Client/VantelKit.h"
#include "Config/VantelKitConfig.h"

namespace tolvar {

namespace {

QString textOf(const std::exception &error)
{
    if (const auto *kit = dynamic_cast<const vnk::VantelKitError *>(&error))
        return kit->describe();
    return QString::fromUtf8(error.what());
}

vnk::BugReportInput feedbackReport(const QString &title, const QString &description, const QString &screen)
{
    vnk::BugReportInput input;
    input.title = title;
    input.description = description;
    input.currentScreen = screen;
    input.type = vnk::BugReportType::GeneralFeedback;
    input.severity = vnk::BugSeverity::Medium;
    input.category = vnk::BugCategory::Functional;
    return input;
}

QCoro::Task<std::shared_ptr<vnk::VantelKit>> startKit(QString base)
{
    const vnk::VantelKitConfig config(FeedbackSettings::projectKey(), FeedbackSettings::testerCode(), base,
                                      /*captureScreenViews*/ true, /*captureTapEvents*/ true, /*captureErrors*/ true,
                                      /*captureCrashes*/ true, /*crashAutoUpload*/ false,
                                      /*weeklySubmissionDay*/ 7, /*debugMode*/ false, std::nullopt);
    // The transport makes its own session; no storage: the kit's own folder.
    auto transport = std::make_shared<vnk::URLSessionTransport>();
    auto snapshots = std::make_shared<vnk::DefaultSnapshotProvider>();
    std::shared_ptr<vnk::VantelKit> kit = co_await vnk::VantelKit::initialize(config, transport, snapshots, nullptr);
    co_return kit;
}

} // namespace

VantelKitService::VantelKitService() = default;
VantelKitService::~VantelKitService() = default;

VantelKitService &VantelKitService::shared()
{
    static VantelKitService service;
    return service;
}

QCoro::Task<> VantelKitService::start()
{
    if (m_sdk)
        co_return;
    const FeedbackSettings::BaseAddress base = FeedbackSettings::resolve();
    if (!base.url) {
        VnkLog::write(QStringLiteral("[VNK] init/start failed (non-fatal): ") + base.problem);
        co_return;
    }
    std::shared_ptr<vnk::VantelKit> kit;
    QString failure;
    try {
        kit = co_await startKit(*base.url);
        // The session record is not kept; the kit holds it.
        co_await kit->startSession();
    } catch (const std::exception &error) {
        // A kit made before the failure stays the kit's shared instance.
        failure = textOf(error);
    }
    if (!failure.isEmpty() || !kit) {
        VnkLog::write(QStringLiteral("[VNK] init/start failed (non-fatal): ")
                      + (failure.isEmpty() ? QStringLiteral("unknown error") : failure));
        co_return;
    }
    kit->installCrashHandler();
    m_sdk = kit;
    VnkLog::write(QStringLiteral("[VNK] session started: ") + kit->currentSessionId().value_or(QStringLiteral("?")));
}

QCoro::Task<bool> VantelKitService::reportBug(QString title, QString description, QString screen,
                                              std::optional<QByteArray> screenshotPNG)
{
    // Held for the whole call, so a shutdown meanwhile does not pull the
    // kit away under it.
    const std::shared_ptr<vnk::VantelKit> kit = m_sdk;
    if (!kit) {
        VnkLog::write(QStringLiteral("[VNK] reportBug skipped — SDK not initialized"));
        co_return false;
    }
    const vnk::BugReportInput input = feedbackReport(title, description, screen);
    if (screenshotPNG) {
        QString failure;
        try {
            co_await kit->submitBugReportWithScreenshot(input, *screenshotPNG, QStringLiteral("screenshot.png"));
        } catch (const std::exception &error) {
            failure = textOf(error);
            if (failure.isEmpty())
                failure = QStringLiteral("unknown error");
        }
        if (failure.isEmpty()) {
            VnkLog::write(QStringLiteral("[VNK] feedback + screenshot sent"));
            co_return true;
        }
        VnkLog::write(QStringLiteral("[VNK] screenshot submit failed, queuing text-only: ") + failure);
    }
    const std::optional<QString> localId = co_await kit->submitBugReportDurable(input);
    // The kit gives no id only when its outbox could not be saved: then the
    // report was neither sent nor kept, and the window must say so.
    if (!localId) {
        VnkLog::write(QStringLiteral("[VNK] feedback could not be queued"));
        co_return false;
    }
    VnkLog::write(QStringLiteral("[VNK] feedback queued: ") + *localId);
    co_return true;
}

QCoro::Task<> VantelKitService::trackError(QString message)
{
    if (m_sdk)
        m_sdk->trackError(message, std::nullopt);
    co_return;
}

QCoro::Task<> VantelKitService::shutdown()
{
    if (!m_sdk)
        co_return;
    const std::shared_ptr<vnk::VantelKit> kit = std::move(m_sdk);
    m_sdk.reset();
    // Detach folds in the running span, uploads the buffers and ends the
    // session with "lifecycle_flush"; it never fails and needs no other
    // thread, so the shell may wait for it in a nested loop.
    co_await kit->onAppDetached();
    VnkLog::write(QStringLiteral("[VNK] session ended (lifecycle_flush)"));
}

} // namespace tolvar
