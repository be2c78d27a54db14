/*
 * Drives an agent program as a child process, exchanging JSON-RPC messages one per line over its
 * standard input and output. start() launches it and shakes hands, newSession() opens a
 * conversation with its own file and tool rights, and promptIn() sends text and gathers the
 * streamed answer; that order is required. Outgoing calls wait in m_pending under their id until
 * finish() settles them by reply, error, time-out or the agent's end. Incoming bytes pass through
 * ingest(), handleLines() and route(), which separates the agent's own requests, notifications and
 * replies. Callers are coroutines that may resume after the client is destroyed, so they check a
 * QPointer before touching members again.
 */
#include "Services/Agents/ACPClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include "Models/Json.h"
#include "Models/Text.h"
#include "Services/Core/Async.h"
#include "Services/Core/TolvarLogger.h"

namespace tolvar {

using namespace Qt::StringLiterals;

// ---- errors -----------------------------------------------------------------

ACPClient::ACPError ACPClient::ACPError::launchFailed(const QString &reason)
{
    return ACPError(Kind::LaunchFailed, u"ACP-Agent konnte nicht starten: "_s + reason);
}

// route() raises this for an error reply with the code -32000; other error replies become rpc().
ACPClient::ACPError ACPClient::ACPError::authRequired()
{
    return ACPError(Kind::AuthRequired,
                    u"ACP-Agent verlangt Anmeldung — einmalig im Terminal: `kimi acp --login` bzw. `jcode serve` starten"_s);
}

ACPClient::ACPError ACPClient::ACPError::rpc(const QString &detail)
{
    return ACPError(Kind::Rpc, u"ACP-Fehler: "_s + detail);
}

ACPClient::ACPError ACPClient::ACPError::timeout()
{
    return ACPError(Kind::Timeout, u"ACP-Aufruf: Zeitüberschreitung"_s);
}

// Covers more than a crash: it also ends calls made while no process runs, a failed write, and
// requests still open when the client is destroyed.
ACPClient::ACPError ACPClient::ACPError::agentDied()
{
    return ACPError(Kind::AgentDied, u"ACP-Agent wurde unerwartet beendet"_s);
}

ACPClient::ACPError ACPClient::ACPError::answerTooLarge(qint64 limitBytes)
{
    // The limit is shown in whole MiB, rounded down: 10485760 bytes appear as 10.
    return ACPError(Kind::AnswerTooLarge, u"ACP-Antwort zu groß (über %1 MiB) — Agent beendet"_s
                                              .arg(limitBytes / (1024 * 1024)));
}

// ---- requests in flight -----------------------------------------------------

// One request sent and not yet answered. It finishes exactly once, with a
// result object or an error; the waiting caller shares it with the client.
struct ACPClient::Pending {
    qint64 id = 0;
    Async::Event done;
    // Also read by the notification hook of promptIn(), which ignores chunks once this is set.
    bool finished = false;
    QJsonObject result;
    // Null means success; otherwise awaitResult() rethrows it and `result` stays empty.
    std::exception_ptr error;
    QTimer *timer = nullptr; // a child of the client, gone once the request finishes
};

namespace {

// Counted in graphemes, and applied to error details and warnings as well as to progress lines.
constexpr qsizetype kLoggedProgressCharacters = 300;

// An agent's own text as it goes into messages and log lines: its JSON form,
// cut, since a line of the agent may be megabytes long.
QString shortAgentText(const QJsonValue &value)
{
    const QString text = ACPPolicy::jsonText(value);
    // A text never has more graphemes than UTF-16 units, so the cheap size test settles short
    // texts without counting. 250 units pass at once; 400 units are counted and pass uncut if they
    // form only 280 graphemes.
    if (text.size() <= kLoggedProgressCharacters || Text::graphemeCount(text) <= kLoggedProgressCharacters)
        return text;
    return Text::graphemePrefix(text, kLoggedProgressCharacters) + u"…"_s;
}

QJsonObject newSessionParams(const QString &folder)
{
    // The list of servers is sent even though it is empty. newSession() and ping() share this
    // form.
    return QJsonObject{{u"cwd"_s, folder}, {u"mcpServers"_s, QJsonArray{}}};
}

} // namespace

ACPClient::ACPClient(QObject *parent) : ACPClient(Limits{}, parent) {}

ACPClient::ACPClient(Limits limits, QObject *parent)
    : QObject(parent), m_limits(limits), m_splitter(limits.maxLineBytes)
{
}

ACPClient::~ACPClient()
{
    // Waiting callers are released first, each with agentDied, before the process is let go.
    failAllPending();
    // A start() still waiting for the launch wakes up here, finds the client gone and ends with
    // agentDied.
    if (m_launchAbort)
        m_launchAbort->set();
    if (!m_process)
        return;
    // Cuts output and end signals to this object, which must not be called while it is being
    // destroyed; the process may live on for a while.
    m_process->disconnect(this);
    QProcess *process = m_process.release();
    // A process that has already stopped emits no further finished signal, so the deleteLater
    // below would not run for it; it is deleted directly.
    if (process->state() == QProcess::NotRunning) {
        delete process;
        return;
    }
    // The child may take its time to stop, or ignore SIGTERM altogether;
    // the process object outlives the client until the child has ended.
    process->setParent(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->terminate();
    // The process is the timer's context object: if it ends and is deleted within the grace time,
    // the callback is dropped and touches no dangling pointer.
    QTimer::singleShot(m_limits.killGrace, process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

void ACPClient::setProgressHandler(ProgressHandler handler)
{
    m_progressHandler = std::move(handler);
}

// Needs a session that newSession() has registered; an unknown id is ignored. An empty handler
// hands the session back to the client-wide one.
void ACPClient::setProgressHandler(const QString &sessionId, ProgressHandler handler)
{
    auto it = m_sessions.find(sessionId);
    if (it != m_sessions.end())
        it->progress = std::move(handler);
}

// Sessions begin read-only, so wider rights must be granted after newSession() and before the
// prompt that needs them. An unknown id is ignored.
void ACPClient::setToolAccess(const QString &sessionId, ACPPolicy::ToolAccess access)
{
    auto it = m_sessions.find(sessionId);
    if (it != m_sessions.end())
        it->access = access;
}

// False while the process is still starting, so a request sent before the launch has completed
// fails with agentDied.
bool ACPClient::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// ---- start ------------------------------------------------------------------

QCoro::Task<> ACPClient::start(QString command, QStringList args)
{
    // One client serves one process. Only a failed launch clears m_process and permits another
    // start(); after a failed handshake a new client is needed.
    if (m_process)
        throw ACPError::launchFailed(u"der Agent wurde bereits gestartet"_s);

    m_process = std::make_unique<QProcess>();
    QProcess *process = m_process.get();
    process->setProgram(command);
    process->setArguments(args);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Standard output carries the protocol alone; diagnostics are discarded so that they neither
    // mix with messages nor pile up in QProcess's buffer.
    process->setStandardErrorFile(QProcess::nullDevice());

    // Set by whichever comes first: the started signal, a failed start, or the client's
    // destructor. Both this and the flag are shared, because the signal handlers may outlive this
    // coroutine's frame.
    auto launched = std::make_shared<Async::Event>();
    auto failedToStart = std::make_shared<bool>(false);
    m_launchAbort = launched;
    connect(process, &QProcess::started, process, [launched] { launched->set(); });
    connect(process, &QProcess::errorOccurred, process, [launched, failedToStart](QProcess::ProcessError error) {
        // Other process errors, such as a crash, concern a process that did start; they are left
        // to the finished signal.
        if (error == QProcess::FailedToStart) {
            *failedToStart = true;
            launched->set();
        }
    });
    // Connected before the process starts, so that neither early output nor an early end is
    // missed.
    connect(process, &QProcess::readyReadStandardOutput, this, &ACPClient::ingest);
    connect(process, &QProcess::finished, this, &ACPClient::onProcessFinished);

    QPointer<ACPClient> self(this);
    process->start();
    co_await launched->wait();
    if (!self)
        throw ACPError::agentDied();
    m_launchAbort.reset();
    if (*failedToStart) {
        // The reason is copied first, since the reset destroys the process object that holds it.
        const QString reason = m_process->errorString();
        m_process.reset();
        throw ACPError::launchFailed(reason);
    }

    // Announces reading text files but not writing them, which matches respond(): it answers reads
    // and refuses a write request like any other method it does not handle.
    const QJsonObject params{
        {u"protocolVersion"_s, 1},
        {u"clientCapabilities"_s,
         QJsonObject{{u"fs"_s, QJsonObject{{u"readTextFile"_s, true}, {u"writeTextFile"_s, false}}}}},
        {u"clientInfo"_s, QJsonObject{{u"name"_s, u"Tolvar"_s}, {u"version"_s, u"1.0"_s}}},
    };
    const QJsonObject result = co_await request(u"initialize"_s, params, m_limits.handshakeTimeout);
    if (!self)
        throw ACPError::agentDied();
    const QJsonValue capabilities = result.value("agentCapabilities"_L1);
    if (capabilities.isObject())
        m_agentCapabilities = capabilities.toObject();
}

// ---- sessions and prompts ---------------------------------------------------

QCoro::Task<QString> ACPClient::newSession(std::optional<QString> cwd, std::optional<QString> model,
                                           ACPPolicy::FileAccess files)
{
    // Opens a session and returns its id. A missing or empty folder means the home folder, and a
    // missing or empty model leaves the agent's default.
    if (!isRunning())
        throw ACPError::agentDied();
    QPointer<ACPClient> self(this);
    const QString folder = cwd && !cwd->isEmpty() ? *cwd : QDir::homePath();
    // Arguments are built before the co_await: GCC mishandles braced
    // temporaries inside a co_await expression.
    const QJsonObject sessionParams = newSessionParams(folder);
    const QJsonObject result = co_await request(u"session/new"_s, sessionParams, m_limits.sessionTimeout);
    if (!self)
        throw ACPError::agentDied();
    const QJsonValue id = result.value("sessionId"_L1);
    if (!id.isString())
        throw ACPError::rpc(u"session/new ohne sessionId: "_s + shortAgentText(result));
    const QString sessionId = id.toString();
    // Registered before the next wait, so no read of the agent can come
    // before the session's rules are known. An empty root serves nothing.
    const QString root = files == ACPPolicy::FileAccess::None ? QString() : QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath() resolves symbolic links and is empty for a folder that does not exist,
    // so such a session can read nothing either. Tool access starts at the lowest level until
    // setToolAccess() raises it.
    m_sessions.insert(sessionId, Session{root, ACPPolicy::ToolAccess::ReadOnly, {}});

    if (model && !model->isEmpty()) {
        const QJsonObject modelParams{{u"sessionId"_s, sessionId}, {u"configId"_s, u"model"_s}, {u"value"_s, *model}};
        std::optional<QString> refusal;
        // A model the agent will not take does not cost the session: any ACPError here, a time-out
        // included, ends in a warning. No member is used after this wait, so the client needs no
        // further check.
        try {
            co_await request(u"session/set_config_option"_s, modelParams, m_limits.sessionTimeout);
        } catch (const ACPError &error) {
            refusal = error.message();
        }
        if (refusal)
            TolvarLogger::warn(u"ACP: Modell '"_s + *model + u"' nicht setzbar — Agent-Default wird genutzt ("_s + *refusal
                               + u")"_s);
    }
    co_return sessionId;
}

// Sends one prompt and collects its answer from session/update notifications; the reply to the
// request itself only marks the end. A hook per call, matched by session id, keeps prompts in
// parallel sessions apart.
QCoro::Task<QString> ACPClient::promptIn(QString sessionId, QString text, int timeoutSeconds)
{
    QPointer<ACPClient> self(this);
    struct Collected {
        QStringList chunks;
        qint64 bytes = 0;
        std::shared_ptr<Pending> pending;
    };
    // Shared between this coroutine and the hook; route() runs a copy of the hooks, so one may
    // still be called after the map entry is erased.
    auto collected = std::make_shared<Collected>();
    const quint64 hookId = m_nextHookId++;
    const qint64 maxAnswerBytes = m_limits.maxAnswerBytes;
    m_notificationHooks.emplace(hookId, [this, collected, sessionId, maxAnswerBytes](const QJsonObject &message) {
        // Chunks after the prompt's own answer belong to no prompt.
        if (collected->pending && collected->pending->finished)
            return;
        if (message.value("method"_L1).toString() != "session/update"_L1)
            return;
        const QJsonObject params = message.value("params"_L1).toObject();
        const QJsonValue session = params.value("sessionId"_L1);
        if (!session.isString() || session.toString() != sessionId)
            return;
        const QJsonObject update = params.value("update"_L1).toObject();
        if (update.value("sessionUpdate"_L1).toString() != "agent_message_chunk"_L1)
            return;
        const QJsonValue chunk = update.value("content"_L1).toObject().value("text"_L1);
        if (!chunk.isString())
            return;
        const QString text = chunk.toString();
        // Counts UTF-8 bytes over the whole answer, not per chunk. With a limit of 10, chunks of 6
        // and 4 bytes are kept; one more byte makes 11 and ends the prompt.
        collected->bytes += AnswerLimit::utf8Size(text);
        if (collected->bytes <= maxAnswerBytes) {
            collected->chunks.append(text);
            return;
        }
        // An answer without end: the prompt fails and the agent that keeps
        // streaming is stopped, before it takes all memory.
        collected->chunks.clear();
        TolvarLogger::error(u"ACP: Antwort über %1 Bytes — Agent wird beendet"_s.arg(maxAnswerBytes));
        // Must come before endAgent(): the first result wins, and the process's end would
        // otherwise report agentDied instead of the real reason.
        if (collected->pending)
            finish(collected->pending->id, std::nullopt,
                   std::make_exception_ptr(ACPError::answerTooLarge(maxAnswerBytes)));
        // The process serves all sessions of this client, so their open requests fail too, through
        // onProcessFinished().
        endAgent();
    });

    const QJsonObject params{
        {u"sessionId"_s, sessionId},
        {u"prompt"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, text}}}},
    };
    // The hook is in place before the request goes out, so no chunk can slip past it. A negative
    // time-out counts as zero and expires as soon as the event loop runs.
    collected->pending = send(u"session/prompt"_s, params, std::chrono::seconds(std::max(0, timeoutSeconds)));

    QJsonObject result;
    std::exception_ptr failure;
    // The failure is held back so that success and failure share the clean-up below; it is
    // rethrown afterwards.
    try {
        result = co_await awaitResult(collected->pending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        // The hook captures the client and would otherwise stay in the map for good. The skipped
        // progress lines are reported before their counter is removed.
        m_notificationHooks.erase(hookId);
        logSkippedProgress(sessionId);
        m_progressLog.remove(sessionId);
    }
    if (failure) {
        // Tells the agent to stop working on a prompt nobody waits for, for instance after a
        // time-out. If the process is already gone, the write simply does nothing.
        if (self)
            notify(u"session/cancel"_s, QJsonObject{{u"sessionId"_s, sessionId}});
        std::rethrow_exception(failure);
    }
    // This is an error object inside a successful reply; a JSON-RPC error has already been thrown
    // by the wait above.
    const QJsonValue error = result.value("error"_L1);
    if (error.isObject())
        throw ACPError::rpc(shortAgentText(error));
    // An empty answer is logged but is no failure: the caller receives an empty string and has to
    // judge it.
    if (collected->chunks.isEmpty())
        TolvarLogger::warn(u"ACP: leere Antwort (session/prompt response: "_s + shortAgentText(result) + u")"_s);
    co_return collected->chunks.join(QString());
}

// Proves the agent answers by opening a real session in the home folder. It is not entered in
// m_sessions, so requests the agent makes for it get no file root and read-only rights.
QCoro::Task<> ACPClient::ping()
{
    const QJsonObject params = newSessionParams(QDir::homePath());
    co_await request(u"session/new"_s, params, m_limits.sessionTimeout);
}

// ---- requests ---------------------------------------------------------------

std::shared_ptr<ACPClient::Pending> ACPClient::send(const QString &method, const QJsonObject &params,
                                                    std::chrono::milliseconds timeout)
{
    auto pending = std::make_shared<Pending>();
    const qint64 id = m_nextId++;
    pending->id = id;
    // Does not throw: the caller gets a request that is already finished, so this failure reaches
    // it through awaitResult() like the others. It never enters m_pending and has no timer.
    if (!isRunning()) {
        pending->finished = true;
        pending->error = std::make_exception_ptr(ACPError::agentDied());
        pending->done.set();
        return pending;
    }
    pending->timer = new QTimer(this);
    pending->timer->setSingleShot(true);
    // The callback holds only the id, so a timer that fires late finds no entry and changes
    // nothing.
    connect(pending->timer, &QTimer::timeout, this, [this, id] { timeoutRequest(id); });
    pending->timer->start(timeout);
    // Entered before writing, because finish() looks the request up by id when the write fails.
    m_pending.emplace(id, pending);

    const QJsonObject envelope{{u"jsonrpc"_s, u"2.0"_s}, {u"id"_s, id}, {u"method"_s, method}, {u"params"_s, params}};
    if (!writeMessage(envelope))
        finish(id, std::nullopt, std::make_exception_ptr(ACPError::agentDied()));
    return pending;
}

QCoro::Task<QJsonObject> ACPClient::awaitResult(std::shared_ptr<Pending> pending)
{
    // The parameter is a shared pointer held by value, which keeps the request alive even after
    // finish() has removed it from the map.
    co_await pending->done.wait();
    if (pending->error)
        std::rethrow_exception(pending->error);
    co_return pending->result;
}

QCoro::Task<QJsonObject> ACPClient::request(QString method, QJsonObject params, std::chrono::milliseconds timeout)
{
    // Only the shared request state is touched after the wait, so the
    // client may be gone by then.
    co_return co_await awaitResult(send(method, params, timeout));
}

void ACPClient::timeoutRequest(qint64 id)
{
    // Only the wait ends, not the agent. A reply that arrives later no longer matches an id and is
    // dropped by route().
    finish(id, std::nullopt, std::make_exception_ptr(ACPError::timeout()));
}

void ACPClient::finish(qint64 id, std::optional<QJsonObject> result, std::exception_ptr error)
{
    // Whoever comes first settles the request: a reply, the time-out or the agent's end. Later
    // calls for the same id return here.
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    // Keeps the request alive past the erase, which may drop the last other reference.
    const std::shared_ptr<Pending> pending = it->second;
    m_pending.erase(it);
    pending->finished = true;
    pending->error = error;
    if (result)
        pending->result = std::move(*result);
    if (pending->timer) {
        pending->timer->stop();
        // Not deleted directly, since this may be running inside the timer's own timeout signal.
        pending->timer->deleteLater();
        pending->timer = nullptr;
    }
    // Comes last: a woken caller reads the error and result, which must be complete by then.
    pending->done.set();
}

void ACPClient::failAllPending()
{
    // Starts from the beginning each round, as finish() erases the entry and would invalidate a
    // running iterator.
    while (!m_pending.empty())
        finish(m_pending.begin()->first, std::nullopt, std::make_exception_ptr(ACPError::agentDied()));
}

void ACPClient::notify(const QString &method, const QJsonObject &params)
{
    // Without an id the agent sends no reply, so nothing is entered in m_pending and a failed
    // write goes unreported.
    writeMessage(QJsonObject{{u"jsonrpc"_s, u"2.0"_s}, {u"method"_s, method}, {u"params"_s, params}});
}

bool ACPClient::writeMessage(const QJsonObject &message)
{
    if (!isRunning())
        return false;
    // Compact form has no line breaks, and those inside strings are escaped, so the added line
    // feed is the only one and marks the message's end.
    QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact);
    line.append('\n');
    // QProcess queues the whole line and hands it to the pipe in order, so
    // messages never interleave even when the pipe takes them in parts.
    return m_process->write(line) == line.size();
}

// ---- reading the agent's output ---------------------------------------------

void ACPClient::ingest()
{
    if (!m_process)
        return;
    const QByteArray chunk = m_process->readAllStandardOutput();
    if (chunk.isEmpty())
        return;
    // A read may end in the middle of a line; the splitter keeps the remainder for the next call.
    // Lines above the limit are only counted, so a reply inside one never reaches route().
    const LineSplitter::Result split = m_splitter.feed(chunk);
    if (split.dropped > 0)
        TolvarLogger::warn(u"ACP: %1 Ausgabezeile(n) über %2 Bytes verworfen"_s.arg(split.dropped).arg(m_limits.maxLineBytes));
    handleLines(split.lines);
}

void ACPClient::handleLines(const QList<QByteArray> &lines)
{
    QPointer<ACPClient> self(this);
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        // Each line is parsed on its own, so one unreadable line does not affect those after it.
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            continue; // plain text, arrays and broken lines carry no message
        route(document.object());
        if (!self)
            return; // a hook let go of the client
    }
}

void ACPClient::route(const QJsonObject &message)
{
    // Method and id together make a request from the agent, a method alone is a notification, and
    // a message without a method is taken as a reply.
    const bool hasMethod = message.contains("method"_L1);
    if (hasMethod && message.contains("id"_L1)) {
        const QJsonValue method = message.value("method"_L1);
        const QJsonValue params = message.value("params"_L1);
        // A method that is not text becomes an empty name, which respond() refuses; the agent
        // still gets a reply under its id.
        respond(message.value("id"_L1), method.isString() ? method.toString() : QString(),
                params.isObject() ? params.toObject() : QJsonObject());
        return;
    }
    if (hasMethod) {
        const auto hooks = m_notificationHooks; // a hook may end its prompt
        for (const auto &[hookId, hook] : hooks)
            hook(message);
        if (const std::optional<QString> line = progressLine(message)) {
            // A copy: the handler may replace itself while it runs.
            const QString sessionId = message.value("params"_L1).toObject().value("sessionId"_L1).toString();
            logProgress(sessionId, *line);
            // The session's own handler takes precedence; the client-wide one serves sessions
            // without a handler and ids not registered here.
            const auto session = m_sessions.constFind(sessionId);
            const ProgressHandler handler =
                session != m_sessions.constEnd() && session->progress ? session->progress : m_progressHandler;
            if (handler)
                handler(*line);
        }
        return;
    }

    const std::optional<qint64> id = json::ValueCodec<qint64>::decode(message.value("id"_L1));
    if (!id || m_pending.find(*id) == m_pending.end())
        return; // unknown, repeated or too late
    const QJsonValue error = message.value("error"_L1);
    // Tested before the general error case, which would otherwise swallow it and lose the hint
    // about signing in.
    if (error.isObject() && json::ValueCodec<qint64>::decode(error.toObject().value("code"_L1)) == -32000) {
        finish(*id, std::nullopt, std::make_exception_ptr(ACPError::authRequired()));
    } else if (message.contains("error"_L1)) {
        finish(*id, std::nullopt, std::make_exception_ptr(ACPError::rpc(shortAgentText(error))));
    } else {
        const QJsonValue result = message.value("result"_L1);
        // A result that is not an object, such as null, still counts as success and yields an
        // empty object.
        finish(*id, result.isObject() ? result.toObject() : QJsonObject(), nullptr);
    }
}

void ACPClient::onProcessFinished()
{
    // Answers the agent wrote just before it ended still count, the last
    // one also without its line feed.
    QPointer<ACPClient> self(this);
    // The remaining output is read before the open requests are failed; in the other order, a last
    // reply would find its request already gone.
    ingest();
    if (!self)
        return;
    if (const std::optional<QByteArray> rest = m_splitter.takeRest())
        handleLines(QList<QByteArray>{*rest});
    if (!self)
        return;
    TolvarLogger::warn(u"ACP: Agent beendet (Status %1)"_s.arg(m_process ? m_process->exitCode() : -1));
    // Nothing can answer any more: waiting out the time-outs would only
    // keep the callers hanging.
    failAllPending();
}

// Stops the process but keeps its object and connections, unlike the destructor: the finished
// signal still arrives and lets onProcessFinished() fail the other open requests.
void ACPClient::endAgent()
{
    if (!isRunning())
        return;
    QProcess *process = m_process.get();
    process->terminate();
    QTimer::singleShot(m_limits.killGrace, process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

// ---- progress in the log ----------------------------------------------------

namespace {

qint64 steadyMilliseconds()
{
    // The steady clock does not jump when the system time is changed, so the one-second windows
    // stay correct.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void ACPClient::logProgress(const QString &sessionId, const QString &line)
{
    // A flood of notifications must not flood the log: a few lines per
    // second and session, the rest summed up in one count line.
    ProgressLog &log = m_progressLog[sessionId];
    const qint64 now = steadyMilliseconds();
    // The window is renewed only when a line arrives. With a limit of 5, twelve lines within a
    // second give 5 logged and 7 skipped; the next line after that second first logs the count of
    // 7, then itself.
    if (now - log.windowStart >= 1000) {
        // This only looks the entry up and inserts nothing, so the reference `log` stays valid.
        logSkippedProgress(sessionId);
        log.windowStart = now;
        log.logged = 0;
    }
    if (log.logged >= m_limits.progressLinesPerSecond) {
        ++log.skipped;
        return;
    }
    ++log.logged;
    TolvarLogger::debug(u"ACP ⟩ "_s + shortAgentText(line));
}

void ACPClient::logSkippedProgress(const QString &sessionId)
{
    const auto it = m_progressLog.find(sessionId);
    if (it == m_progressLog.end() || it->skipped == 0)
        return;
    // Resetting the count afterwards keeps the same lines from being reported again, whether by
    // the next window or by the end of the prompt.
    TolvarLogger::debug(u"ACP ⟩ … %1 weitere Fortschrittszeile(n) nicht protokolliert"_s.arg(it->skipped));
    it->skipped = 0;
}

// ---- the agent's requests ---------------------------------------------------

void ACPClient::respond(const QJsonValue &id, const QString &method, const QJsonObject &params)
{
    // Only the asking session's own folder and rights count.
    const auto session = m_sessions.constFind(params.value("sessionId"_L1).toString());
    // A missing or unknown session falls back to an empty root and read-only access, never to
    // another session's rights.
    const bool known = params.value("sessionId"_L1).isString() && session != m_sessions.constEnd();
    QJsonObject reply;
    if (method == "fs/read_text_file"_L1)
        reply = ACPPolicy::fileReadReply(known ? session->root : QString(), params, m_limits.maxFileBytes);
    else if (method == "session/request_permission"_L1)
        reply = ACPPolicy::permissionReply(params, known ? session->access : ACPPolicy::ToolAccess::ReadOnly);
    else
        reply = ACPPolicy::refusalReply();
    reply.insert(u"jsonrpc"_s, u"2.0"_s);
    // The id is returned just as it came, number or text, because the agent matches the reply by
    // it.
    reply.insert(u"id"_s, id);
    writeMessage(reply);
}

// ---- progress lines ---------------------------------------------------------

std::optional<QString> ACPClient::progressLine(const QJsonObject &message)
{
    // Turns a session/update into one short line for display, or none if the kind has nothing to
    // show. It reads only the message, so hooks and answer collection are unaffected.
    const QJsonValue params = message.value("params"_L1);
    if (message.value("method"_L1).toString() != "session/update"_L1 || !params.isObject())
        return std::nullopt;
    const QJsonValue updateValue = params.toObject().value("update"_L1);
    if (!updateValue.isObject())
        return std::nullopt;
    const QJsonObject update = updateValue.toObject();
    const QString kind = update.value("sessionUpdate"_L1).toString();
    if (kind == "agent_message_chunk"_L1) {
        const QString text = Text::trimmed(update.value("content"_L1).toObject().value("text"_L1).toString());
        if (text.isEmpty())
            return std::nullopt;
        constexpr qsizetype kKeep = 80;
        const qsizetype count = Text::graphemeCount(text);
        if (count <= kKeep)
            return text;
        // Keeps the end of a long chunk, the newest text. With 200 graphemes, the prefix of 120 is
        // measured in UTF-16 units and skipped, leaving the last 80 with no character split.
        return text.mid(Text::graphemePrefix(text, count - kKeep).size());
    }
    if (kind == "tool_call"_L1 || kind == "tool_call_update"_L1) {
        const QJsonValue title = update.value("title"_L1);
        // An update without a title shows its kind instead, for example "Werkzeug:
        // tool_call_update".
        return u"Werkzeug: "_s + (title.isString() ? title.toString() : kind);
    }
    if (kind == "plan"_L1)
        return u"Plant…"_s;
    return std::nullopt;
}

} // namespace tolvar
