// The weekly summary of the tester's usage counters, sealed by its integrity
// hash and queued in the outbox, and the direct calls of the same service
// area: a summary sent at once, the tester's summaries, the device and app
// facts.

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QTime>
#include <QTimeZone>

#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Delivery/ServiceURL.h"
#include "Core/SnapshotProvider.h"
#include "Core/Storage.h"
#include "Client/VantelKit.h"

namespace vnk {

namespace {
constexpr qint64 weekSeconds = 604800;
const QString metricsKey = QStringLiteral("metrics_raw");
const QString lastSubmissionKey = QStringLiteral("last_submission_at");
const QString unknown = QStringLiteral("unknown");

QString entryOr(const Snapshot &snapshot, const char *key)
{
    const auto it = snapshot.constFind(QLatin1String(key));
    return it == snapshot.cend() ? unknown : it.value();
}

// "2026-03-02T09:00:00.123Z", exactly as the summaries write it.
std::optional<QDateTime> parseMillis(const QString &text)
{
    if (text.size() != 24 || text.at(10) != QLatin1Char('T') || text.at(19) != QLatin1Char('.') || !text.endsWith(QLatin1Char('Z')))
        return std::nullopt;
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11, 12), QStringLiteral("HH:mm:ss.zzz"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

// A plain ISO 8601 time with its zone ("2026-03-02T09:00:00Z"); a text
// without a zone names no moment.
std::optional<QDateTime> parseIso(const QString &text)
{
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    if (!moment.isValid() || moment.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return moment;
}

// What a period counted, with what came in after it was taken: counters
// added, screen names of both in order of first sight.
RawMetrics merged(const RawMetrics &earlier, const RawMetrics &later)
{
    RawMetrics m = earlier;
    m.totalSessions += later.totalSessions;
    m.foregroundSeconds += later.foregroundSeconds;
    m.totalScreenViews += later.totalScreenViews;
    for (const QString &name : later.screenNames)
        if (!m.screenNames.contains(name))
            m.screenNames.append(name);
    m.taps += later.taps;
    m.tasksStarted += later.tasksStarted;
    m.tasksCompleted += later.tasksCompleted;
    m.crashes += later.crashes;
    m.errors += later.errors;
    m.feedbackCount += later.feedbackCount;
    m.feedbackLengthTotal += later.feedbackLengthTotal;
    return m;
}

QJsonObject summaryMetrics(const SessionMetrics &aggregate)
{
    QJsonObject metrics = aggregate.encode().toObject();
    const QJsonObject flags{
        {QStringLiteral("minDwellOk"), true},
        {QStringLiteral("routeDepthOk"), aggregate.uniqueScreens > 1},
        {QStringLiteral("tapSpam"), false},
        {QStringLiteral("sufficientCoverage"), true},
    };
    metrics.insert(QStringLiteral("qualityFlags"), flags);
    return metrics;
}
} // namespace

QCoro::Task<void> VantelKit::saveRawMetrics()
{
    const QJsonValue value = m_rawMetrics.encode();
    try {
        co_await m_storage->setJSON(value, metricsKey);
    } catch (const std::exception &) {
        // The counters live on in memory; the next save writes them whole.
    }
}

QCoro::Task<DeviceMetadata> VantelKit::getDeviceMetadata()
{
    const Snapshot device = co_await m_snapshotProvider->deviceSnapshot();
    const Snapshot app = co_await m_snapshotProvider->appSnapshot();
    DeviceMetadata meta;
    meta.os = entryOr(device, "platform");
    meta.osVersion = entryOr(device, "osVersion");
    meta.model = entryOr(device, "model");
    meta.appVersion = entryOr(app, "version");
    meta.sdkVersion = sdkVersion;
    meta.deviceId = m_deviceId;
    // Seconds east of UTC at this moment; C++ division truncates toward zero.
    meta.timezoneOffsetMinutes = m_seams.clock->now().toLocalTime().offsetFromUtc() / 60;
    co_return meta;
}

QCoro::Task<AppMetadata> VantelKit::getAppMetadata()
{
    const Snapshot app = co_await m_snapshotProvider->appSnapshot();
    AppMetadata meta;
    // An empty override is the host's choice too.
    meta.bundleId = m_config.bundleIdOverride() ? *m_config.bundleIdOverride() : entryOr(app, "bundleId");
    meta.version = entryOr(app, "version");
    meta.buildNumber = entryOr(app, "buildNumber");
    co_return meta;
}

QCoro::Task<std::optional<QString>> VantelKit::createSubmissionAsync(std::optional<QDateTime> periodStart, std::optional<QDateTime> periodEnd)
{
    if (!m_tester)
        co_return std::nullopt;
    const QDateTime end = periodEnd.value_or(m_seams.clock->now());
    const QDateTime start = periodStart.value_or(end.addSecs(-weekSeconds));
    const QString startText = IntegrityHelper::millisFormat(start);
    const QString endText = IntegrityHelper::millisFormat(end);
    const QString testerId = m_tester->id;

    // Taken and zeroed in one step: whatever is counted while this waits
    // belongs to the next period, not to none.
    const RawMetrics taken = std::exchange(m_rawMetrics, RawMetrics());
    const SessionMetrics aggregate = taken.aggregate();
    const QString hash = IntegrityHelper::generateHash(aggregate, startText, endText, testerId, m_deviceId);

    DeviceMetadata device;
    AppMetadata app;
    try {
        device = co_await getDeviceMetadata();
        app = co_await getAppMetadata();
    } catch (const std::exception &) {
        m_rawMetrics = merged(taken, m_rawMetrics);
        co_return std::nullopt;
    }
    const QString created = IntegrityHelper::millisFormat(m_seams.clock->now());

    QJsonObject deviceMeta{
        {QStringLiteral("os"), device.os},
        {QStringLiteral("osVersion"), device.osVersion},
        {QStringLiteral("deviceModel"), device.model},
        {QStringLiteral("appVersion"), device.appVersion},
        {QStringLiteral("sdkVersion"), device.sdkVersion},
        {QStringLiteral("timezoneOffset"), device.timezoneOffsetMinutes},
    };
    QJsonObject appMeta{
        {QStringLiteral("bundleId"), app.bundleId},
        {QStringLiteral("version"), app.version},
        {QStringLiteral("buildNumber"), app.buildNumber},
    };
    QJsonObject payload;
    payload.insert(QStringLiteral("id"), json::newLowerUuid());
    payload.insert(QStringLiteral("projectId"), m_config.projectId());
    payload.insert(QStringLiteral("testerId"), testerId);
    payload.insert(QStringLiteral("deviceId"), m_deviceId);
    payload.insert(QStringLiteral("periodStart"), startText);
    payload.insert(QStringLiteral("periodEnd"), endText);
    payload.insert(QStringLiteral("metrics"), summaryMetrics(aggregate));
    payload.insert(QStringLiteral("integrityHash"), hash);
    payload.insert(QStringLiteral("deviceMetadata"), deviceMeta);
    payload.insert(QStringLiteral("appMetadata"), appMeta);
    payload.insert(QStringLiteral("status"), QStringLiteral("pending"));
    payload.insert(QStringLiteral("createdAt"), created);
    payload.insert(QStringLiteral("updatedAt"), created);
    const QByteArray bytes = json::serialize(payload);

    const std::optional<QString> id = co_await m_outbox->enqueue(QStringLiteral("submission"), bytes);
    if (!id) {
        // Not queued: the counts go back, so no week is lost, and the
        // summary stays due.
        m_rawMetrics = merged(taken, m_rawMetrics);
        co_return std::nullopt;
    }

    co_await saveRawMetrics();
    const QJsonValue createdValue(created);
    try {
        co_await m_storage->setJSON(createdValue, lastSubmissionKey);
    } catch (const std::exception &) {
    }
    co_await flushOutbox();
    co_return id;
}

QCoro::Task<std::optional<OutboxItemStatus>> VantelKit::getSubmissionStatus(QString localId)
{
    const std::optional<OutboxItemStatus> status = co_await m_outbox->status(localId);
    co_return status;
}

QCoro::Task<void> VantelKit::flushDuePeriodSubmission()
{
    if (!m_tester)
        co_return;
    std::optional<QDateTime> last;
    try {
        const auto stored = co_await m_storage->getJSON(lastSubmissionKey);
        if (stored && stored->isString()) {
            const QString text = stored->toString();
            last = parseMillis(text);
            if (!last)
                last = parseIso(text);
        }
    } catch (const std::exception &) {
        // Unreadable counts as never sent.
    }
    // A stamp in the future is not due either: the difference is negative.
    if (last && last->msecsTo(m_seams.clock->now()) < weekSeconds * 1000)
        co_return;
    co_await createSubmissionAsync(std::nullopt, std::nullopt);
}

QCoro::Task<void> VantelKit::runDurabilitySweep()
{
    co_await flushOutbox();
    co_await flushDuePeriodSubmission();
}

QCoro::Task<SubmissionResponse> VantelKit::submitSummary(WeeklySummaryRequest request)
{
    const QJsonValue body = request.encode();
    const Headers noHeaders;
    const QByteArray bytes =
        co_await sendJSON(QStringLiteral("/v1/submissions"), QByteArrayLiteral("POST"), body, m_config, m_transport, m_accessToken, noHeaders);
    co_return SubmissionResponse::decode(json::parse(bytes));
}

QCoro::Task<QList<WeeklySummaryResponse>> VantelKit::getSubmissions(std::optional<QString> status, qint64 limit, qint64 offset)
{
    QString path = QStringLiteral("/v1/submissions?limit=") + QString::number(limit) + QStringLiteral("&offset=") + QString::number(offset);
    // Encoded like every query value, so a status cannot add parameters.
    if (status)
        path += QStringLiteral("&status=") + queryValue(*status);
    const QByteArray bytes = co_await getHeld(path);
    co_return json::Reader::listOf(json::toArray(json::parse(bytes), QStringLiteral("list")), &WeeklySummaryResponse::decode);
}

} // namespace vnk
