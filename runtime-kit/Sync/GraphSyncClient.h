#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include <QCoroTask>

#include "Core/KitError.h"
#include "Sync/GraphSyncRecords.h"
#include "Sync/GraphSyncResponses.h"

class QNetworkAccessManager;

namespace halvik {

// The client's own failures, with their description texts.
class GraphSyncClientError : public KitError
{
public:
    enum class Kind { invalidURL, http, invalidResponse, requestEncodingFailed };

    static GraphSyncClientError invalidURL(const QString &path);
    static GraphSyncClientError http(int statusCode, const QString &message);
    static GraphSyncClientError invalidResponse();
    static GraphSyncClientError requestEncodingFailed();

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    const QString &message() const { return m_message; }
    const QString &path() const { return m_path; }

private:
    GraphSyncClientError(Kind kind, QString description) : KitError(std::move(description)), m_kind(kind) {}
    Kind m_kind;
    int m_statusCode = 0;
    QString m_message;
    QString m_path;
};

// A request that failed below HTTP (no connection, time-out, refused
// redirect, TLS): Qt's error code and text, as the transport gave them.
class GraphSyncTransportError : public KitError
{
public:
    GraphSyncTransportError(QNetworkReply::NetworkError code, QString text) : KitError(std::move(text)), m_code(code) {}
    QNetworkReply::NetworkError code() const { return m_code; }

private:
    QNetworkReply::NetworkError m_code;
};

// The client of a graph synchronisation server: nine JSON endpoints under
// "/v1/". Each call sends one request and decodes one answer; the client
// keeps no sync state and logs nothing (a token never reaches a log). An
// answer body larger than 64 MiB fails the call as a transport error, and
// so does a request still running at its time-out (a whole-request limit,
// not only an idle one).
class GraphSyncClient
{
public:
    // Without a session the client makes its own (makeNoCacheSession, 20 s).
    // A session passed in stays its creator's and must outlive the client.
    GraphSyncClient(QUrl baseURL, GraphSyncAuthentication authentication, QNetworkAccessManager *session = nullptr);
    ~GraphSyncClient();
    GraphSyncClient(const GraphSyncClient &) = delete;
    GraphSyncClient &operator=(const GraphSyncClient &) = delete;

    // No cache, cookies in memory only, same-origin redirects only, TLS
    // verification on, `timeout` seconds for each whole transfer. There is
    // no waiting for connectivity: without a network a request fails at once.
    static std::unique_ptr<QNetworkAccessManager> makeNoCacheSession(double timeout);

    const QUrl &baseURL() const { return m_baseURL; }
    // A whole-request limit shorter than the time-out (tests); 0 keeps the
    // time-out as the limit.
    void setRequestDeadlineMs(int ms) { m_deadlineMs = ms; }
    const GraphSyncAuthentication &authentication() const { return m_authentication; }

    QCoro::Task<GraphSyncCreateProjectResponse> createProject(QString name);
    QCoro::Task<GraphSyncListProjectsResponse> listProjects();
    QCoro::Task<GraphSyncRegisterInstanceResponse> registerInstance(QString name, std::optional<QString> platform);
    QCoro::Task<GraphSyncListInstancesResponse> listInstances();
    QCoro::Task<GraphSyncUploadResponse> upload(QString instanceId, qint64 baseSeq, std::optional<qint64> baseVersion,
                                                std::optional<QString> idempotencyKey, std::optional<QString> tenantId,
                                                QList<GraphSyncUploadChange> changes);
    QCoro::Task<GraphSyncPullResponse> pull(QString instanceId, qint64 since, std::optional<qint64> sinceVersion, qint64 limit,
                                            bool includeOwn, std::optional<QString> tenantId);
    QCoro::Task<GraphSyncAckResponse> ack(QString instanceId, qint64 ackSeq, std::optional<QString> tenantId);
    QCoro::Task<GraphSyncStateResponse> state(QString instanceId, bool includeDigest, std::optional<QString> tenantId);
    QCoro::Task<GraphSyncCompareResponse> compare(QString instanceId, qint64 localSeq, std::optional<QString> localDigest,
                                                  std::optional<qint64> localVersion, std::optional<QString> tenantId);

    // The message of a failed answer's body: "No error body", a non-empty
    // "error" text of a JSON object, the whole UTF-8 body, or
    // "Unknown server error".
    static QString parseErrorMessage(const QByteArray &body);
    // The endpoint's URL: the base path, one "/", the path without its first
    // "/"; a non-empty query replaces the base URL's. Throws invalidURL.
    QUrl requestURL(const QString &path, const QList<QPair<QString, QString>> &queryItems) const;

private:
    using Query = QList<QPair<QString, QString>>;
    // Sends one request and gives the answer body of a 2xx status.
    QCoro::Task<QByteArray> send(QByteArray method, QString path, Query queryItems, std::optional<QByteArray> body);
    template<typename T>
    QCoro::Task<T> call(QByteArray method, QString path, Query queryItems, std::optional<QByteArray> body);

    QUrl m_baseURL;
    GraphSyncAuthentication m_authentication;
    std::unique_ptr<QNetworkAccessManager> m_ownSession;
    QPointer<QNetworkAccessManager> m_session;
    int m_deadlineMs = 0;
};

} // namespace halvik
