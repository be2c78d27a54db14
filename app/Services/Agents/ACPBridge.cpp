#include "Services/Agents/ACPBridge.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>

#include "Models/ReportOperations.h"
#include "Models/Text.h"
#include "Services/Agents/JSONRepair.h"
#include "Services/Agents/KimiBridge.h"
#include "Services/Agents/PromptTexts.h"
#include "Services/Agents/ReEntryPrompt.h"
#include "Services/Core/Async.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Scanning/ProjectContext.h"

namespace tolvar {

using namespace Qt::StringLiterals;
using ACPError = ACPClient::ACPError;

// One running agent. Calls hold it while they use it, so a discarded agent
// serves the calls still on it and ends with the last of them; the bridge's
// end takes the client away from all of them at once.
struct ACPBridge::Agent {
    std::unique_ptr<ACPClient> client;

    // The client, or agentDied once the bridge has ended it.
    ACPClient &use() const
    {
        if (!client)
            throw ACPError::agentDied();
        return *client;
    }
};

namespace {

constexpr qsizetype kContextBytes = 8000;
const QString kRawAnswerFile = u"tolvar-acp-raw.txt"_s;
const QString kRetryAnswerFile = u"tolvar-acp-retry.txt"_s;

std::optional<QString> modelOrNone(const QString &model)
{
    if (model.isEmpty())
        return std::nullopt;
    return model;
}

// At least one of the fields that make an analysis worth keeping.
bool isSubstantial(const ReEntryReport &report)
{
    return report.overallGemScore || report.vision || report.threads || report.architecture || report.roadmap
           || report.dimensions;
}

QString followUpQuestion(const DimensionScore &weakest)
{
    return u"Deine schwächste Dimension war "_s + weakest.label + u" ("_s + QString::number(weakest.value)
           + u"/100). Nenne dazu die 2 konkretesten Dateien (mit Zeilenbereich, wenn möglich) und den EINEN ersten "
             u"Refactoring-Schritt — max. 3 Sätze, nur Text, kein JSON."_s;
}

// A call's own progress hook on its session, for as long as the call runs.
class SessionProgress
{
public:
    SessionProgress(ACPClient &client, QString sessionId, ACPClient::ProgressHandler handler)
    {
        if (!handler)
            return;
        client.setProgressHandler(sessionId, std::move(handler));
        m_client = &client;
        m_sessionId = std::move(sessionId);
    }
    ~SessionProgress()
    {
        if (m_client)
            m_client->setProgressHandler(m_sessionId, {});
    }
    SessionProgress(const SessionProgress &) = delete;
    SessionProgress &operator=(const SessionProgress &) = delete;

private:
    QPointer<ACPClient> m_client;
    QString m_sessionId;
};

// A file name that stays one component inside the folder it is joined to.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != "."_L1 && name != ".."_L1 && !name.contains(QLatin1Char('/'))
           && !name.contains(QChar(0));
}

} // namespace

ACPBridge::ACPBridge(QString command, QStringList args, QString model)
    : ACPBridge(std::move(command), std::move(args), std::move(model), Limits{})
{
}

ACPBridge::ACPBridge(QString command, QStringList args, QString model, Limits limits)
    : m_command(std::move(command)),
      m_args(std::move(args)),
      m_model(std::move(model)),
      m_limits(limits),
      m_alive(std::make_shared<bool>(true))
{
}

ACPBridge::~ACPBridge()
{
    *m_alive = false;
    // Ending each client fails its pending requests; the calls waiting on
    // them resume later, find the bridge gone and end with agentDied.
    for (const std::weak_ptr<Agent> &held : m_agents) {
        if (const std::shared_ptr<Agent> agent = held.lock())
            agent->client.reset();
    }
}

void ACPBridge::setProgressHandler(ProgressHandler handler)
{
    m_progressHandler = std::move(handler);
    if (m_client && m_client->client)
        m_client->client->setProgressHandler(m_progressHandler);
}

QCoro::Task<std::shared_ptr<ACPBridge::Agent>> ACPBridge::readyClient()
{
    // An agent that has ended since the last call could not serve this one.
    if (m_client && m_client->client && m_client->client->isRunning()) {
        // A copy: QCoro's Task moves from an lvalue handed to co_return.
        std::shared_ptr<Agent> current = m_client;
        co_return current;
    }

    const std::shared_ptr<bool> alive = m_alive;
    auto agent = std::make_shared<Agent>();
    agent->client = std::make_unique<ACPClient>(m_limits.client);
    if (m_progressHandler)
        agent->client->setProgressHandler(m_progressHandler);
    m_agents.erase(std::remove_if(m_agents.begin(), m_agents.end(),
                                  [](const std::weak_ptr<Agent> &held) { return held.expired(); }),
                   m_agents.end());
    m_agents.push_back(agent);

    // A failed start drops `agent`, which ends its process.
    QCoro::Task<> starting = agent->client->start(m_command, m_args);
    co_await std::move(starting);
    if (!*alive)
        throw ACPError::agentDied();
    m_client = agent; // of two overlapping starts, the later one stays
    co_return agent;
}

void ACPBridge::discard(const std::shared_ptr<Agent> &agent)
{
    // Only the agent that failed goes: one another call has started since
    // then is still sound.
    if (agent && m_client == agent)
        m_client.reset();
}

QCoro::Task<QString> ACPBridge::healthCheck()
{
    QCoro::Task<std::shared_ptr<Agent>> ready = readyClient();
    const std::shared_ptr<Agent> agent = co_await std::move(ready);
    // A failed ping keeps the agent: it did start and answer the handshake.
    QCoro::Task<> pinging = agent->use().ping();
    co_await std::move(pinging);
    co_return u"ACP-Agent bereit"_s;
}

QCoro::Task<QString> ACPBridge::complete(QString prompt, QString model)
{
    QCoro::Task<QString> answering = complete(std::move(prompt), std::move(model), ProgressHandler());
    QString answer = co_await std::move(answering);
    co_return answer;
}

QCoro::Task<QString> ACPBridge::complete(QString prompt, QString model, ProgressHandler progress)
{
    const std::shared_ptr<bool> alive = m_alive;
    const int timeoutSeconds = m_limits.promptSeconds;
    std::shared_ptr<Agent> agent;
    std::optional<ACPError> failure;
    QString answer;
    try {
        QCoro::Task<std::shared_ptr<Agent>> ready = readyClient();
        agent = co_await std::move(ready);
        // The session lies in the home folder but may read nothing: the
        // prompt carries all the agent needs.
        QCoro::Task<QString> opening = agent->use().newSession(std::nullopt, modelOrNone(model),
                                                               ACPPolicy::FileAccess::None);
        const QString sessionId = co_await std::move(opening);
        SessionProgress hook(agent->use(), sessionId, std::move(progress));
        QCoro::Task<QString> asking = agent->use().promptIn(sessionId, prompt, timeoutSeconds);
        answer = co_await std::move(asking);
    } catch (const ACPError &error) {
        failure = error;
    }
    if (failure) {
        if (*alive)
            discard(agent);
        throw *failure;
    }
    co_return answer;
}

QString ACPBridge::projectPath(const QByteArray &record)
{
    const QJsonValue path = QJsonDocument::fromJson(record).object().value("project_path"_L1);
    return path.isString() ? path.toString() : QString();
}

QCoro::Task<ReEntryReport> ACPBridge::analyze(QByteArray projectTolvarData, QString model,
                                              std::optional<QString> promptTemplate, bool deep)
{
    QCoro::Task<ReEntryReport> analysing =
        analyze(std::move(projectTolvarData), std::move(model), std::move(promptTemplate), deep, ProgressHandler());
    ReEntryReport report = co_await std::move(analysing);
    co_return report;
}

QCoro::Task<ReEntryReport> ACPBridge::analyze(QByteArray projectTolvarData, QString model,
                                              std::optional<QString> promptTemplate, bool deep,
                                              ProgressHandler progress)
{
    const std::shared_ptr<bool> alive = m_alive;
    // The record is read, the context gathered and the prompt built on the
    // pool: a millisecond or two per project the main thread need not spend.
    QFuture<QString> building = Async::inBackground([projectTolvarData, promptTemplate, deep]() {
        const ProjectContext context = ProjectContext::gather(projectPath(projectTolvarData));
        if (deep)
            return ReEntryPrompt::build(projectTolvarData, promptTemplate)
                   + u"\n\nProjektkontext (nutze NUR diese Daten, antworte sofort mit dem JSON):\n"_s
                   + context.combined(kContextBytes);
        return ReEntryPrompt::buildFast(projectTolvarData, context);
    });
    const QString prompt = co_await building;
    if (!*alive)
        throw ACPError::agentDied();

    QCoro::Task<QString> first = complete(prompt, model, progress);
    const QString answer = co_await std::move(first);
    if (std::optional<ReEntryReport> report = JSONRepair::decodeReport(answer); report && isSubstantial(*report))
        co_return *report;
    dumpRaw(answer, kRawAnswerFile);
    if (!*alive)
        throw ACPError::agentDied();

    // One stricter retry, in a new session on the same agent.
    const QString retryPrompt = prompt + PromptTexts::stricterRetrySuffix();
    QCoro::Task<QString> second = complete(retryPrompt, model, progress);
    const QString retryAnswer = co_await std::move(second);
    if (std::optional<ReEntryReport> report = JSONRepair::decodeReport(retryAnswer); report && isSubstantial(*report))
        co_return *report;
    dumpRaw(retryAnswer, kRetryAnswerFile);
    co_return KimiBridge::parseReport(retryAnswer);
}

QCoro::Task<std::optional<DemandVerdict>> ACPBridge::demandVerdict(QString projectPath, QString model)
{
    QCoro::Task<std::optional<DemandVerdict>> judging =
        demandVerdict(std::move(projectPath), std::move(model), ProgressHandler());
    std::optional<DemandVerdict> verdict = co_await std::move(judging);
    co_return verdict;
}

QCoro::Task<std::optional<DemandVerdict>> ACPBridge::demandVerdict(QString projectPath, QString model,
                                                                   ProgressHandler progress)
{
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<ProjectContext> gathering = ProjectContext::gatherInBackground(projectPath);
    const ProjectContext context = co_await std::move(gathering);
    if (!*alive)
        throw ACPError::agentDied();
    const QString prompt = PromptTexts::demandVerdictPrompt(context);
    QCoro::Task<QString> asking = complete(prompt, model, std::move(progress));
    const QString answer = co_await std::move(asking);
    co_return JSONRepair::decode<DemandVerdict>(answer);
}

QCoro::Task<std::optional<ImplementationAudit>> ACPBridge::implementationAudit(QString projectPath, QString model)
{
    QCoro::Task<std::optional<ImplementationAudit>> auditing =
        implementationAudit(std::move(projectPath), std::move(model), ProgressHandler());
    std::optional<ImplementationAudit> audit = co_await std::move(auditing);
    co_return audit;
}

QCoro::Task<std::optional<ImplementationAudit>> ACPBridge::implementationAudit(QString projectPath, QString model,
                                                                               ProgressHandler progress)
{
    const std::shared_ptr<bool> alive = m_alive;
    const Limits limits = m_limits;
    std::shared_ptr<Agent> agent;
    std::optional<ImplementationAudit> audit;
    QString failure;
    try {
        QCoro::Task<std::shared_ptr<Agent>> ready = readyClient();
        agent = co_await std::move(ready);
        // The agent reads the project's code itself, from that folder only.
        // Without a folder the session would lie in the home folder, which
        // it may not read.
        const ACPPolicy::FileAccess files =
            projectPath.isEmpty() ? ACPPolicy::FileAccess::None : ACPPolicy::FileAccess::SessionFolder;
        QCoro::Task<QString> opening = agent->use().newSession(projectPath, modelOrNone(model), files);
        const QString sessionId = co_await std::move(opening);
        SessionProgress hook(agent->use(), sessionId, std::move(progress));

        const QString auditPrompt = PromptTexts::implementationAuditPrompt();
        QCoro::Task<QString> asking = agent->use().promptIn(sessionId, auditPrompt, limits.auditSeconds);
        const QString answer = co_await std::move(asking);
        audit = JSONRepair::decode<ImplementationAudit>(answer);
        if (!audit)
            co_return std::nullopt;
        const std::optional<DimensionScore> weakestDimension = weakest(audit->dimensions);
        if (!weakestDimension)
            co_return audit;

        // The follow-up stays in the audit's own session.
        const QString question = followUpQuestion(*weakestDimension);
        QCoro::Task<QString> following = agent->use().promptIn(sessionId, question, limits.followUpSeconds);
        const QString rawReply = co_await std::move(following);
        const QString reply = Text::trimmed(rawReply);
        if (!reply.isEmpty()) {
            QStringList befunde{u"Vertiefung "_s + weakestDimension->label + u": "_s + reply};
            befunde += audit->befunde.value_or(QStringList());
            audit->befunde = befunde;
        }
        co_return audit;
    } catch (const Error &error) {
        failure = error.message();
    }
    if (*alive)
        discard(agent);
    TolvarLogger::warn(u"implementationAudit(ACP): "_s + failure);
    // When only the follow-up failed, the audit already read is kept.
    co_return audit;
}

QCoro::Task<QString> ACPBridge::completeWithCommands(QString projectPath, QString prompt, QString model)
{
    const std::shared_ptr<bool> alive = m_alive;
    const int timeoutSeconds = m_limits.auditSeconds;
    std::shared_ptr<Agent> agent;
    std::optional<ACPError> failure;
    QString answer;
    try {
        QCoro::Task<std::shared_ptr<Agent>> ready = readyClient();
        agent = co_await std::move(ready);
        // Without a folder the session would lie in the home folder: it
        // then reads nothing, and runs nothing either.
        const bool inProject = !projectPath.isEmpty();
        const ACPPolicy::FileAccess files =
            inProject ? ACPPolicy::FileAccess::SessionFolder : ACPPolicy::FileAccess::None;
        const std::optional<QString> folder = inProject ? std::optional<QString>(projectPath) : std::nullopt;
        QCoro::Task<QString> opening = agent->use().newSession(folder, modelOrNone(model), files);
        const QString sessionId = co_await std::move(opening);
        if (inProject)
            agent->use().setToolAccess(sessionId, ACPPolicy::ToolAccess::Execute);
        QCoro::Task<QString> asking = agent->use().promptIn(sessionId, prompt, timeoutSeconds);
        answer = co_await std::move(asking);
    } catch (const ACPError &error) {
        failure = error;
    }
    if (failure) {
        if (*alive)
            discard(agent);
        throw *failure;
    }
    co_return answer;
}

void ACPBridge::dumpRaw(const QString &text, const QString &name)
{
    const QString path = QDir(QDir::tempPath()).filePath(name);
    // The temporary folder is shared: a link planted under the fixed name
    // must not redirect the write (the save file would follow it).
    if (isPlainFileName(name) && !QFileInfo(path).isSymLink()) {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            // The temporary file is renamed onto the target with these rights.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            const QByteArray bytes = text.toUtf8();
            if (file.write(bytes) == bytes.size())
                file.commit();
            else
                file.cancelWriting();
        }
    }
    TolvarLogger::debug(u"ACP raw answer ("_s + QString::number(Text::graphemeCount(text)) + u" chars) → "_s + path);
}

} // namespace tolvar
