// The kit object, its start-up, the restore of a stored session and the
// start-up sign-in.

#include "Client/VantelKit.h"

#include <QCoreApplication>

#include "Models/ClientRecords.h"
#include "Delivery/CrashCache.h"
#include "Delivery/CrashHandler.h"
#include "Core/DeviceId.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Core/SnapshotProvider.h"
#include "Core/Storage.h"
#include "Delivery/Transport.h"

namespace vnk {

namespace {
// Returns a reference, so callers assign and reset the slot itself. It owns the kit: a published
// kit lives on after the host drops its own pointer.
std::shared_ptr<VantelKit> &sharedSlot()
{
    static std::shared_ptr<VantelKit> kit;
    return kit;
}

// The published kit owns Qt objects (its transport's network access, the
// connectivity monitor): it goes with the application object, not later
// among the static destructors.
void releaseSharedAtExit()
{
    // Registers the clean-up once, however many kits are initialized in the run.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qAddPostRoutine([] { sharedSlot().reset(); });
}

constexpr int signInTries = 5;
} // namespace

std::shared_ptr<VantelKit> VantelKit::shared()
{
    return sharedSlot();
}

// Compares first, so that an older kit being disposed of does not remove a newer one from
// shared(). The reset may drop the last reference and destroy the kit.
void VantelKit::unpublish(const VantelKit *kit)
{
    if (sharedSlot().get() == kit)
        sharedSlot().reset();
}

// storage is copied, not moved, because the outbox and the crash cache take it too. Members are
// initialized in the order of the header, where m_seams stands after m_networkCapture; were it
// moved before, the clock captured there would be null.
VantelKit::VantelKit(VantelKitConfig config, std::shared_ptr<VNKHTTPTransport> transport, std::shared_ptr<SnapshotProviding> snapshotProvider,
                     std::shared_ptr<VNKStorage> storage, QString deviceId, Seams seams)
    : m_config(std::move(config)),
      m_deviceId(std::move(deviceId)),
      m_transport(std::move(transport)),
      m_snapshotProvider(std::move(snapshotProvider)),
      m_storage(storage),
      m_outbox(std::make_unique<Outbox>(storage)),
      m_crashCache(std::make_unique<CrashCache>(storage)),
      m_networkCapture([clock = seams.clock] { return clock->now(); }),
      m_seams(std::move(seams))
{
}

// The start-up sign-in needs no cancelling here: runBootstrap holds the kit strongly, so this
// cannot run before it has finished.
VantelKit::~VantelKit()
{
    // The drain loop holds the kit weakly; without this it would sleep on
    // for a kit that is gone.
    if (m_drainerTask)
        m_drainerTask->cancel();
    if (m_connectivityMonitor)
        m_connectivityMonitor->stop();
}

QCoro::Task<std::shared_ptr<VantelKit>> VantelKit::initialize(VantelKitConfig config, std::shared_ptr<VNKHTTPTransport> transport,
                                                             std::shared_ptr<SnapshotProviding> snapshotProvider,
                                                             std::shared_ptr<VNKStorage> storage, Seams seams)
{
    if (!storage) {
        try {
            storage = std::make_shared<FileStorage>();
        } catch (const std::exception &) {
            // A kit without its folder still works, for this run only.
            storage = std::make_shared<InMemoryStorage>();
        }
    }
    // Has to be settled before the constructor and the device id, which both use the clock.
    if (!seams.clock)
        seams.clock = std::make_shared<SystemKitClock>();
    if (!seams.sleeper)
        seams.sleeper = std::make_shared<TimerKitSleeper>();

    const QDateTime now = seams.clock->now();
    const QString deviceId = co_await DeviceId::resolve(storage, now);

    // Plain new, because the constructor is private and make_shared cannot reach it.
    std::shared_ptr<VantelKit> kit(
        new VantelKit(std::move(config), std::move(transport), std::move(snapshotProvider), storage, deviceId, std::move(seams)));
    // Published before the restore, so during the wait below shared() may hand out a kit whose
    // session and counters are not loaded yet.
    sharedSlot() = kit;
    releaseSharedAtExit();
    installScreenSink();

    co_await kit->restorePersistedSession();

    // Set before the call, because the task starts running at once and passes this to its waits
    // between attempts. The task is not awaited, so initialize returns while the sign-in goes on.
    kit->m_bootstrapTask = std::make_shared<KitCancel>();
    runBootstrap(kit);
    co_return kit;
}

std::optional<QString> VantelKit::currentSessionId() const
{
    if (!m_currentSession)
        return std::nullopt;
    return m_currentSession->id;
}

QString VantelKit::authKey() const
{
    // Project "p1" with code "c7" gives "auth.p1.c7", so each tester has a record of their own.
    // Changing the pattern would leave stored sign-ins unfound.
    return QStringLiteral("auth.") + m_config.projectId() + QLatin1Char('.') + m_config.testerCode();
}

QString VantelKit::savedCodeKey() const
{
    return QStringLiteral("saved_code.") + m_config.projectId();
}

QString VantelKit::sessionKey() const
{
    return QStringLiteral("session.") + m_config.projectId() + QLatin1Char('.') + m_config.testerCode();
}

QCoro::Task<void> VantelKit::restorePersistedSession()
{
    try {
        const auto stored = co_await m_storage->getJSON(sessionKey());
        if (stored) {
            const PersistedSession record = PersistedSession::decode(*stored);
            m_currentSession = TesterSession{record.id, record.projectId, record.testerId, record.startedAt, std::nullopt};
        }
    } catch (const std::exception &) {
        // An unreadable record counts as none.
    }
    // Outside the try, so the counters are loaded even when the session record was unreadable.
    co_await loadRawMetrics();
}

QCoro::Task<void> VantelKit::loadRawMetrics()
{
    RawMetrics metrics;
    try {
        const auto stored = co_await m_storage->getJSON(QStringLiteral("metrics_raw"));
        if (stored)
            metrics = RawMetrics::decode(*stored);
    } catch (const std::exception &) {
        // Counting starts from zero when the stored counters cannot be read.
        metrics = RawMetrics();
    }
    m_rawMetrics = metrics;
}

QCoro::Task<void> VantelKit::runBootstrap(std::shared_ptr<VantelKit> kit)
{
    // The strong reference keeps the kit for the whole start-up.
    co_await kit->acquireTokenAndSetup();
    kit->m_bootstrapDone.release();
}

QCoro::Task<void> VantelKit::awaitBootstrap()
{
    co_await m_bootstrapDone.wait();
}

QCoro::Task<void> VantelKit::acquireTokenAndSetup()
{
    std::optional<PersistedAuth> stored;
    try {
        const auto value = co_await m_storage->getJSON(authKey());
        if (value)
            stored = PersistedAuth::decode(*value);
    } catch (const std::exception &) {
        // Unreadable: signed in anew below, and overwritten on success.
    }

    // A stored token is used without asking the service. If it has been rejected, that shows only
    // when a delivery is answered with 401.
    if (stored) {
        m_accessToken = stored->accessToken;
        m_tester = AnonymousTester{stored->testerId, stored->testerCode, stored->projectId};
        signalAuthReady();
        co_await m_outbox->recoverInFlight();
        co_await followUpSteps();
        co_return;
    }

    const QJsonValue body = json::Writer().put("projectId", m_config.projectId()).put("code", m_config.testerCode()).object();
    const Headers noHeaders;
    for (int attempt = 0; attempt < signInTries; ++attempt) {
        // Remembered for after the handlers, because co_await is not allowed inside a catch block.
        bool permanent = false;
        try {
            const QByteArray bytes = co_await sendJSON(QStringLiteral("/auth/tester/anonymous"), QByteArrayLiteral("POST"), body, m_config,
                                                       m_transport, std::nullopt, noHeaders);
            const AnonymousAuthResponse answer = AnonymousAuthResponse::decode(json::parse(bytes));
            adoptSignIn(answer);
            co_await storeSignIn(answer);
            // Done only after a new sign-in; the path with a stored token skips it.
            co_await m_outbox->purgeFailedPermanent();
            signalAuthReady();
            co_await m_outbox->recoverInFlight();
            co_await followUpSteps();
            co_return;
        } catch (const VantelKitError &e) {
            // A 4xx answer would be the same next time, so a 401 ends the attempts, while a 503 or
            // a lost connection is tried again.
            permanent = e.kind() == VantelKitError::Case::HttpStatus && e.statusCode() >= 400 && e.statusCode() <= 499;
        } catch (const std::exception &) {
        }
        if (permanent)
            break;
        // The wait doubles and then stays at its ceiling: 1, 2, 4, 8 and 8 seconds after the five
        // attempts.
        co_await m_seams.sleeper->sleep(1000LL << std::min(attempt, 3), m_bootstrapTask);
    }
    // Signalled after failure too, so that nobody waits for ever. Whether a token is held is told
    // by isAuthenticated().
    signalAuthReady();
    co_await m_outbox->recoverInFlight();
    co_await followUpSteps();
}

// The common end of the three ways through acquireTokenAndSetup, so it also runs without a token.
// Each of them calls recoverInFlight before it, ahead of the first outbox pass.
QCoro::Task<void> VantelKit::followUpSteps()
{
    co_await flushOutbox();
    // Crashes of an earlier run are queued before the loop starts, so its
    // first pass (or a reconnect) sends them.
    if (const auto log = CrashHandler::defaultLogURL(m_config.projectId())) {
        // Reads the log into the cache, from which the next line queues the reports; the two
        // cannot change places.
        co_await CrashHandler::drainPending(*log, m_crashCache.get());
        co_await flushCachedCrashes();
    }
    startBackgroundDrainer();
}

} // namespace vnk
