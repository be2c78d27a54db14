#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "Models/Error.h"
#include "Services/Agents/ACPPolicy.h"
#include "Services/Agents/AnswerLimit.h"
#include "Services/Core/LineSplitter.h"

class QProcess;

namespace tolvar::Async {
class Event;
}

namespace tolvar {

// Runs one coding-agent tool as a long-lived child and speaks the Agent
// Client Protocol with it: JSON-RPC 2.0, one compact JSON object per line,
// written to the child's standard input and read from its standard output
// (standard error is discarded). Lives on the main thread; several requests,
// prompts on different sessions included, may be in flight at once and are
// told apart by their ids.
//
// The agent's own requests are answered under a read-only policy: text-file
// reads are served from the asking session's folder only, permissions are
// granted for reading, searching and fetching (and, for a session a caller
// opened with setToolAccess(Execute), running commands), and everything else
// is refused.
//
// Destroying the client fails every pending request with agentDied and
// sends the agent SIGTERM, then SIGKILL after the grace period.
class ACPClient : public QObject
{
    Q_OBJECT
public:
    class ACPError : public Error
    {
    public:
        enum class Kind { LaunchFailed, AuthRequired, Rpc, Timeout, AgentDied, AnswerTooLarge };

        static ACPError launchFailed(const QString &reason);
        static ACPError authRequired();
        static ACPError rpc(const QString &detail);
        static ACPError timeout();
        static ACPError agentDied();
        static ACPError answerTooLarge(qint64 limitBytes);

        Kind kind() const { return m_kind; }

    private:
        ACPError(Kind kind, QString message) : Error(std::move(message)), m_kind(kind) {}
        Kind m_kind;
    };

    // Waits and sizes; the defaults are the product's. Tests shorten them.
    struct Limits {
        std::chrono::milliseconds handshakeTimeout{std::chrono::seconds(60)};
        std::chrono::milliseconds sessionTimeout{std::chrono::seconds(60)}; // "session/new" and the model
        std::chrono::milliseconds killGrace{std::chrono::seconds(5)};      // SIGTERM -> SIGKILL at shutdown
        qsizetype maxLineBytes = LineSplitter::kDefaultMaxLineBytes;
        qint64 maxFileBytes = 1024 * 1024; // largest file served to "fs/read_text_file"
        qint64 maxAnswerBytes = AnswerLimit::kMaxAnswerBytes; // the collected answer of one prompt, in UTF-8
        int progressLinesPerSecond = 4; // logged per session; the rest is counted
    };

    using ProgressHandler = std::function<void(QString)>;

    explicit ACPClient(QObject *parent = nullptr);
    explicit ACPClient(Limits limits, QObject *parent = nullptr);
    ~ACPClient() override;

    // Receives one-line progress texts (see progressLine); set before start.
    void setProgressHandler(ProgressHandler handler);

    // Launches `command` with `args` (argv, no shell) and performs the
    // "initialize" handshake. Call once. Throws launchFailed, or the
    // handshake's timeout, authRequired or rpc.
    QCoro::Task<> start(QString command, QStringList args);

    // Opens a session in `cwd` (the home folder when none) and, for a
    // non-empty `model`, asks the agent to use it (a refusal only logs a
    // warning). Returns the session id. With FileAccess::None no file read
    // is served for the session, whatever its folder. Throws agentDied, rpc
    // and the request failures.
    QCoro::Task<QString> newSession(std::optional<QString> cwd, std::optional<QString> model,
                                    ACPPolicy::FileAccess files = ACPPolicy::FileAccess::SessionFolder);

    // Sends `text` to the session and returns the streamed answer text
    // (possibly empty). A failed prompt is cancelled on the agent's side. An
    // answer that grows past Limits::maxAnswerBytes fails with
    // answerTooLarge and ends the agent.
    QCoro::Task<QString> promptIn(QString sessionId, QString text, int timeoutSeconds);

    // Proves the agent answers by opening a session it then leaves unused.
    QCoro::Task<> ping();

    // Progress lines of one session go to `handler` instead of the client's
    // own handler; an empty handler gives the session back to it.
    void setProgressHandler(const QString &sessionId, ProgressHandler handler);

    // Widens what permission requests of one session may be granted; every
    // session starts read-only. For work the user starts on purpose.
    void setToolAccess(const QString &sessionId, ACPPolicy::ToolAccess access);

    bool isRunning() const;
    QJsonObject agentCapabilities() const { return m_agentCapabilities; }

    // The one-line progress text of a "session/update" notification, if any.
    static std::optional<QString> progressLine(const QJsonObject &message);

private:
    struct Pending;
    struct Session {
        QString root; // canonical folder; empty when it could not be resolved
        ACPPolicy::ToolAccess access = ACPPolicy::ToolAccess::ReadOnly;
        ProgressHandler progress; // wins over the client's handler when set
    };
    using NotificationHook = std::function<void(const QJsonObject &)>;

    std::shared_ptr<Pending> send(const QString &method, const QJsonObject &params,
                                  std::chrono::milliseconds timeout);
    static QCoro::Task<QJsonObject> awaitResult(std::shared_ptr<Pending> pending);
    QCoro::Task<QJsonObject> request(QString method, QJsonObject params, std::chrono::milliseconds timeout);
    void timeoutRequest(qint64 id);
    void finish(qint64 id, std::optional<QJsonObject> result, std::exception_ptr error);
    void failAllPending();
    void notify(const QString &method, const QJsonObject &params);
    bool writeMessage(const QJsonObject &message);
    void ingest();
    void route(const QJsonObject &message);
    void respond(const QJsonValue &id, const QString &method, const QJsonObject &params);
    void onProcessFinished();
    void handleLines(const QList<QByteArray> &lines);
    void logProgress(const QString &sessionId, const QString &line);
    void logSkippedProgress(const QString &sessionId);
    void endAgent();

    Limits m_limits;
    std::unique_ptr<QProcess> m_process;
    qint64 m_nextId = 1;
    LineSplitter m_splitter;
    std::map<qint64, std::shared_ptr<Pending>> m_pending;
    std::map<quint64, NotificationHook> m_notificationHooks;
    quint64 m_nextHookId = 1;
    ProgressHandler m_progressHandler;
    QJsonObject m_agentCapabilities;
    QHash<QString, Session> m_sessions;
    std::shared_ptr<Async::Event> m_launchAbort; // wakes a start() still waiting when the client goes

    // How many progress lines of a session reached the log in the current
    // second, and how many were only counted.
    struct ProgressLog {
        qint64 windowStart = 0; // steady milliseconds
        int logged = 0;
        qint64 skipped = 0;
    };
    QHash<QString, ProgressLog> m_progressLog;
};

} // namespace tolvar
