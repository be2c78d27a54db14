// Notifications, the knowledge base, points, demand answers, session
// feedback, device registration, voice extraction, e-mail login and the
// health probe.

#include <QJsonArray>
#include <QJsonObject>

#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Delivery/ServiceURL.h"
#include "Delivery/Transport.h"
#include "Client/VantelKit.h"

namespace vnk {

namespace {
// The service answers a bare integer; anything else is no answer.
qint64 bareInteger(const QByteArray &bytes)
{
    // The whole answer is the number, for example a bare 3, so there is no object to decode as in
    // the other methods.
    return json::toInteger(json::parse(bytes), QStringLiteral("answer"));
}
} // namespace

// Sends with the token held at the moment of the call. Unlike authedJSON, it neither waits for a
// sign-in nor drops the token on a 401: without a token the request goes out with no Authorization
// header, and the error reaches the caller unchanged. An unusable URL or a status outside 200 to
// 299 throws, so callers decode only the body of a success.
QCoro::Task<QByteArray> VantelKit::postHeld(QString path, QJsonValue body)
{
    const Headers noHeaders;
    const QByteArray bytes = co_await sendJSON(path, QByteArrayLiteral("POST"), body, m_config, m_transport, m_accessToken, noHeaders);
    co_return bytes;
}

QCoro::Task<NotificationsResult> VantelKit::getMyNotifications(qint64 limit, bool unreadOnly)
{
    // A limit of 20 with unreadOnly set gives
    // "/v1/testers/me/notifications?limit=20&unread_only=true". The limit is not clamped here, so
    // zero or a negative number goes out as given.
    const QString path = QStringLiteral("/v1/testers/me/notifications?limit=") + QString::number(limit) + QStringLiteral("&unread_only=") +
                         (unreadOnly ? QStringLiteral("true") : QStringLiteral("false"));
    const QByteArray bytes = co_await getHeld(path);
    co_return NotificationsResult::decode(json::parse(bytes));
}

QCoro::Task<qint64> VantelKit::markNotificationsRead(std::optional<QString> id)
{
    // The id is optional, and nothing else in the body tells the service which notifications are
    // meant.
    const QJsonValue body = json::Writer().putOpt("id", id).object();
    const QByteArray bytes = co_await postHeld(QStringLiteral("/v1/testers/me/notifications/read"), body);
    co_return bareInteger(bytes);
}

QCoro::Task<QList<KnowledgeFileSummary>> VantelKit::listKnowledgeFiles(std::optional<QString> projectId)
{
    // The configured project stands in only when the argument is absent. An empty string counts as
    // given and does not fall back.
    const QString path =
        QStringLiteral("/v1/testers/me/projects/") + pathSegment(projectId.value_or(m_config.projectId())) + QStringLiteral("/knowledge-base");
    const QByteArray bytes = co_await getHeld(path);
    // The answer is a JSON array at the top level, not an object with a list inside, and its
    // elements are decoded one by one.
    co_return json::Reader::listOf(json::toArray(json::parse(bytes), QStringLiteral("list")), &KnowledgeFileSummary::decode);
}

QCoro::Task<KnowledgeFile> VantelKit::getKnowledgeFile(QString fileId, std::optional<QString> projectId)
{
    // Each id goes through pathSegment separately and only then joins the fixed parts, whose
    // slashes have to stay separators.
    const QString path = QStringLiteral("/v1/testers/me/projects/") + pathSegment(projectId.value_or(m_config.projectId())) +
                         QStringLiteral("/knowledge-base/") + pathSegment(fileId);
    const QByteArray bytes = co_await getHeld(path);
    co_return KnowledgeFile::decode(json::parse(bytes));
}

QCoro::Task<KnowledgeBaseAnswer> VantelKit::askKnowledgeBase(QString question, std::optional<QString> projectId)
{
    const QString path = QStringLiteral("/v1/testers/me/projects/") + pathSegment(projectId.value_or(m_config.projectId())) +
                         QStringLiteral("/knowledge-base/query");
    // The project is already named in the path, so the body carries the question alone.
    const QJsonValue body = json::Writer().put("question", question).object();
    const QByteArray bytes = co_await postHeld(path, body);
    co_return KnowledgeBaseAnswer::decode(json::parse(bytes));
}

QCoro::Task<TesterPointsResult> VantelKit::getMyPoints()
{
    const QByteArray bytes = co_await getHeld(QStringLiteral("/v1/testers/me/points"));
    co_return TesterPointsResult::decode(json::parse(bytes));
}

QCoro::Task<DemandSignalResponse> VantelKit::submitDemandSignal(DemandAnswer wouldUse, DemandAnswer wouldPay, DemandAnswer wouldRecommend,
                                                               std::optional<QString> comment, std::optional<QString> sessionId)
{
    // Both the caller's session id and the current one are handed to build. The current one is
    // read before the request starts, so a session that changes during the wait does not alter the
    // signal.
    const DemandSignalBody signal = DemandSignalBody::build(wouldUse, wouldPay, wouldRecommend, comment, sessionId, currentSessionId());
    const QJsonValue body = signal.encode();
    const QByteArray bytes = co_await postHeld(QStringLiteral("/v1/testers/me/demand-signals"), body);
    co_return DemandSignalResponse::decode(json::parse(bytes));
}

QCoro::Task<FeedbackResponse> VantelKit::submitSessionFeedback(QMap<QString, QString> feedback)
{
    // The caller's map is the whole body. No session or project id is added here, so a caller who
    // wants one sent has to put it in the map.
    const QJsonValue body = json::textMap(feedback);
    const QByteArray bytes = co_await postHeld(QStringLiteral("/v1/session-feedback"), body);
    co_return FeedbackResponse::decode(json::parse(bytes));
}

QCoro::Task<RegisterDeviceResponse> VantelKit::registerDevice(QString deviceToken, QString deviceType, std::optional<QString> deviceModel,
                                                             std::optional<QString> osVersion, std::optional<QString> appVersion)
{
    // Token and type are required by the signature. The model and versions come from the caller
    // alone and are not filled in from the device or app snapshot.
    const QJsonValue body = json::Writer()
                                .put("device_token", deviceToken)
                                .put("device_type", deviceType)
                                .putOpt("device_model", deviceModel)
                                .putOpt("os_version", osVersion)
                                .putOpt("app_version", appVersion)
                                .object();
    const QByteArray bytes = co_await postHeld(QStringLiteral("/v1/testers/me/devices"), body);
    co_return RegisterDeviceResponse::decode(json::parse(bytes));
}

QCoro::Task<VoiceBugExtractResponse> VantelKit::voiceExtractBugFields(QString audioBase64, QString mimeType, std::optional<QString> sourceLanguage,
                                                                     std::optional<QString> projectId, std::optional<QString> preClassification)
{
    // The audio must arrive as base64 text already, since nothing is encoded here. The project id
    // is put unconditionally, with the configured project as the default, while the language and
    // pre-classification stay optional.
    const QJsonValue body = json::Writer()
                                .put("audio_base64", audioBase64)
                                .put("mime_type", mimeType)
                                .putOpt("source_language", sourceLanguage)
                                .put("project_id", projectId.value_or(m_config.projectId()))
                                .putOpt("pre_classification", preClassification)
                                .object();
    const QByteArray bytes = co_await postHeld(QStringLiteral("/v1/testers/me/bug-reports/voice-extract"), body);
    co_return VoiceBugExtractResponse::decode(json::parse(bytes));
}

QCoro::Task<LoginResponse> VantelKit::login(QString email, QString password)
{
    const QJsonValue body = json::Writer().put("email", email).put("password", password).object();
    const Headers noHeaders;
    // The token argument is empty on purpose: a login carries no Authorization header, even while
    // an earlier token is still held. This is why it calls sendJSON directly instead of postHeld.
    const QByteArray bytes = co_await sendJSON(QStringLiteral("/auth/login"), QByteArrayLiteral("POST"), body, m_config, m_transport, std::nullopt, noHeaders);
    // The answer is only decoded and returned. The held token stays as it was, so this call alone
    // does not sign the kit in.
    co_return LoginResponse::decode(json::parse(bytes));
}

QCoro::Task<bool> VantelKit::checkHealth()
{
    const std::optional<QUrl> url = serviceURL(m_config.apiBaseURL(), QStringLiteral("/health"));
    if (!url)
        co_return false;
    // Built here rather than through sendGet, which would throw on a bad status. The probe needs
    // the status itself, and it sends no token.
    HTTPRequest request;
    request.url = *url;
    request.method = QByteArrayLiteral("GET");
    request.timeoutMs = 60000;
    bool healthy = false;
    // A failure thrown by the transport means unhealthy, so the caller gets false instead of an
    // exception.
    try {
        const HTTPResult result = co_await m_transport->send(request);
        // The status alone decides and the body is not read: 204 is healthy, 503 is not.
        healthy = result.response.statusCode >= 200 && result.response.statusCode <= 299;
    } catch (const std::exception &) {
        healthy = false;
    }
    co_return healthy;
}

} // namespace vnk
