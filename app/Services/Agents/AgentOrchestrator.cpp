/*
 * Turns a project record into prompts, runs the jcode tool for them and decodes the answers into
 * report fields. analyze() reads the record and gathers the project context, then asks one fast
 * question or hands over to analyzeDeep(), which runs several lanes side by side. A lane goes from
 * runLane() through its own analyze method to askLane() and runJcode(); laneResult() then turns
 * the text into a partial that merge() lays over the report. The lane helpers are static and take
 * tool settings, context and model by value; what the lanes fill together is one DeepState.
 */
#include "Services/Agents/AgentOrchestrator.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <utility>

#include "Models/Text.h"
#include "Services/Agents/AgentTools.h"
#include "Services/Agents/AnswerLimit.h"
#include "Services/Agents/JcodeBridge.h"
#include "Services/Agents/ReEntryPrompt.h"
#include "Services/Core/Async.h"
#include "Services/Core/Subprocess.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Scanning/ProjectContext.h"

namespace tolvar {

using OrchestratorLanes::Lane;

namespace {

// How much of a failed run's output its error carries, in characters.
constexpr qsizetype kErrorCharacters = 100;
// How much of an unreadable vision answer becomes the note, in characters.
constexpr qsizetype kVisionNoteCharacters = 200;
// How much of the last commit message the git line shows, in characters.
constexpr qsizetype kGitMessageCharacters = 80;

// The message as a double-quoted literal: backslashes and double quotes get
// a backslash, control characters become escapes.
QString quotedLiteral(const QString &text)
{
    QString out = QStringLiteral("\"");
    // Walks whole code points rather than UTF-16 units, so a character outside the basic plane is
    // copied as one piece and not as two surrogate halves.
    for (const char32_t c : text.toUcs4()) {
        switch (c) {
        case U'"':
            out += QStringLiteral("\\\"");
            break;
        case U'\\':
            out += QStringLiteral("\\\\");
            break;
        case U'\0':
            out += QStringLiteral("\\0");
            break;
        case U'\t':
            out += QStringLiteral("\\t");
            break;
        case U'\n':
            out += QStringLiteral("\\n");
            break;
        case U'\r':
            out += QStringLiteral("\\r");
            break;
        default:
            if (c < 0x20 || c == 0x7f)
                out += QStringLiteral("\\u{") + QString::number(uint(c), 16).toUpper().rightJustified(2, QLatin1Char('0'))
                       + QLatin1Char('}');
            else
                out += QString::fromUcs4(&c, 1);
        }
    }
    out += QLatin1Char('"');
    return out;
}

// A value that does not decode as a qint64 counts as 0, so a damaged git object still gives a
// complete git line instead of an error.
qint64 wholeNumberOr0(const QJsonValue &value)
{
    return json::decode<qint64>(value).value_or(0);
}

// The runner takes whole seconds as an int and multiplies them into
// milliseconds; keep that product in range.
int runnerTimeout(qint64 seconds)
{
    // INT_MAX / 1000 is 2147483, and 2147483 * 1000 = 2147483000 still fits an int. A setting of
    // 3000000 seconds therefore becomes 2147483, and a negative one becomes 0. The clamp must
    // happen on the qint64, before the narrowing cast.
    return int(std::clamp<qint64>(seconds, 0, INT_MAX / 1000));
}

// What the lanes of one deep analysis build up together: the merged report, and the names of the
// failed and the answered lanes in the order they finished, for the closing log line.
struct DeepState {
    ReEntryReport report;
    QStringList failed;
    QStringList kept;
};

} // namespace

// ---- records ------------------------------------------------------------------

PartialResult PartialResult::withAiNote(QString aiNote)
{
    PartialResult partial;
    partial.aiNote = std::move(aiNote);
    return partial;
}

// Works field by field through one helper, so the field list here has to match PartialResult and
// its jsonFields(): a field added there but not here would be decoded and then dropped. With
// progress 40 in the report, a partial without progress leaves 40, and one with progress 55 makes
// it 55.
void merge(ReEntryReport &report, const PartialResult &partial)
{
    const auto take = [](auto &target, const auto &source) {
        // Tests whether the optional holds a value, not the value itself, so a score of 0 is
        // present and does replace the old one.
        if (source)
            target = source;
    };
    take(report.overallGemScore, partial.overallGemScore);
    take(report.recency, partial.recency);
    take(report.progress, partial.progress);
    take(report.impact, partial.impact);
    take(report.effortToComplete, partial.effortToComplete);
    take(report.aiNote, partial.aiNote);
    take(report.aiSuggestion, partial.aiSuggestion);
    take(report.resumptionEase, partial.resumptionEase);
    take(report.reEntryAction, partial.reEntryAction);
    take(report.reEntryWhy, partial.reEntryWhy);
    take(report.reEntryEffort, partial.reEntryEffort);
    take(report.vision, partial.vision);
    take(report.accent, partial.accent);
    take(report.scoreBreakdown, partial.scoreBreakdown);
    take(report.lastState, partial.lastState);
    take(report.threads, partial.threads);
    take(report.architecture, partial.architecture);
    take(report.edges, partial.edges);
    take(report.stack, partial.stack);
    take(report.roadmap, partial.roadmap);
    take(report.history, partial.history);
    take(report.capabilities, partial.capabilities);
    take(report.dimensions, partial.dimensions);
}

// The base class is initialised before the member, so the payload is quoted into the message while
// it is still intact and moved into m_payload afterwards. The message carries the escaped form,
// payload() the raw text.
AgentOrchestrator::AgentError::AgentError(QString payload)
    : Error(QStringLiteral("Agent failed: execFailed(") + quotedLiteral(payload) + QLatin1Char(')')),
      m_payload(std::move(payload))
{
}

AgentOrchestrator::AgentOrchestrator(QString jcodePath, qint64 timeoutSeconds)
    : m_tool{std::move(jcodePath), timeoutSeconds}
{
}

// ---- answer reading ---------------------------------------------------------------

QString AgentOrchestrator::gitSummaryString(const std::optional<QJsonObject> &git)
{
    if (!git)
        return QStringLiteral("kein Git");
    // A missing key gives an undefined value, which is no string, so the line then ends in a dash.
    // With 12 commits, 3 stale days and the message "Add parser" the result is "12 Commits, 3d
    // stale, letzter: Add parser".
    const QJsonValue message = git->value(QLatin1String("last_commit_message"));
    QString line = QString::number(wholeNumberOr0(git->value(QLatin1String("total_commits"))));
    line += QStringLiteral(" Commits, ");
    line += QString::number(wholeNumberOr0(git->value(QLatin1String("stale_days"))));
    line += QStringLiteral("d stale, letzter: ");
    line += Text::graphemePrefix(message.isString() ? message.toString() : QStringLiteral("—"), kGitMessageCharacters);
    return line;
}

// Strips the prose or code fence an agent may put around its JSON. In 'Here: {"a":1} ok' the
// braces are at 6 and 12, so 12 - 6 + 1 = 7 characters remain. Braces are not paired up: an answer
// with two separate objects yields one slice from the first through the second, which is not valid
// JSON.
QString AgentOrchestrator::answerSlice(const QString &answer)
{
    const qsizetype open = answer.indexOf(QLatin1Char('{'));
    const qsizetype close = answer.lastIndexOf(QLatin1Char('}'));
    // The first test covers a missing "{"; the second covers a missing "}" (close is -1) as well
    // as a "}" that comes only before the first "{". The decoder then gets the whole answer and
    // decides.
    if (open < 0 || close < open)
        return answer;
    return answer.mid(open, close - open + 1);
}

std::optional<PartialResult> AgentOrchestrator::readPartial(const QString &answer)
{
    return json::decodeBytes<PartialResult>(answerSlice(answer).toUtf8());
}

std::optional<DemandVerdict> AgentOrchestrator::readDemand(const QString &answer)
{
    return json::decodeBytes<DemandVerdict>(answerSlice(answer).toUtf8());
}

// Does not report an unreadable answer as an error. In a deep analysis such a lane therefore
// counts as kept, not failed, and its empty partial changes nothing in the merge.
PartialResult AgentOrchestrator::laneResult(Lane lane, const QString &answer)
{
    if (auto partial = readPartial(answer))
        return std::move(*partial);
    // The note is taken from the full answer, not from its brace slice, so prose without any JSON
    // still reaches the report.
    if (lane == Lane::Vision)
        return PartialResult::withAiNote(Text::graphemePrefix(answer, kVisionNoteCharacters));
    return PartialResult{};
}

// ---- the tool run --------------------------------------------------------------------

QCoro::Task<QString> AgentOrchestrator::runJcode(Tool tool, QString model, QString prompt)
{
    const QStringList arguments =
        AgentTools::jcodeRunArguments(model, JcodeBridge::providerFor(model), AgentTools::JcodeTools::None, prompt);
    // The child runs in the temporary folder, not in the project folder, so what the agent knows
    // about the project has to come from the prompt.
    const std::optional<QString> cwd = QDir::tempPath();
    const std::optional<int> timeout = runnerTimeout(tool.timeoutSeconds);

    Subprocess::Result result;
    std::optional<QString> startFailure;
    // Errors of the runner are reduced to their message here and thrown again below as AgentError.
    // Error is caught first for its own QString message; other standard exceptions give their
    // what() text.
    try {
        QCoro::Task<Subprocess::Result> run =
            Subprocess::run(tool.path, arguments, cwd, timeout, AnswerLimit::kMaxAnswerBytes);
        result = co_await std::move(run);
    } catch (const Error &e) {
        startFailure = e.message();
    } catch (const std::exception &e) {
        startFailure = QString::fromUtf8(e.what());
    }
    if (startFailure)
        throw AgentError(*startFailure);
    // Tested before the exit status, so a run stopped for too much output gets this message
    // whatever status it ended with.
    if (result.outputCut)
        throw AgentError(QStringLiteral("Antwort über 32 MiB — Lauf beendet"));

    if (result.status != 0) {
        // Prefers the error stream and falls back to standard output when that is empty, since a
        // tool may print its complaint there. If both are empty, the error carries an empty
        // payload.
        const QString &output = result.stderr.isEmpty() ? result.stdout : result.stderr;
        throw AgentError(Text::graphemePrefix(output, kErrorCharacters));
    }
    // The tool's output may be a JSON envelope: {"text":"hello"} gives hello. Output that is no
    // JSON object, or whose "text" is missing or no string, is returned unchanged, so a bare
    // answer object still reaches the readers.
    const QJsonDocument doc = QJsonDocument::fromJson(result.stdout.toUtf8());
    if (doc.isObject()) {
        const QJsonValue text = doc.object().value(QLatin1String("text"));
        if (text.isString())
            co_return text.toString();
    }
    co_return result.stdout;
}

QCoro::Task<QString> AgentOrchestrator::complete(QString prompt, QString model)
{
    // m_tool is copied into the parameter of runJcode() here, before the first suspension; after
    // the co_await no member is read.
    QCoro::Task<QString> run = runJcode(m_tool, std::move(model), std::move(prompt));
    QString answer = co_await std::move(run);
    co_return answer;
}

// ---- analysis ------------------------------------------------------------------------

QCoro::Task<ReEntryReport> AgentOrchestrator::analyze(QByteArray projectTolvarData, QString model,
                                                      std::optional<QString> promptTemplate, bool deep)
{
    // The template belongs to the single-prompt deep analysis of the other
    // providers; the lanes bring their own questions.
    Q_UNUSED(promptTemplate);
    // This copy has to be made before the first co_await, because the orchestrator may be gone
    // when the coroutine resumes. The code below uses the copy and static methods.
    const Tool tool = m_tool;

    // Both keep their defaults when the record is no JSON object or the member has the wrong type:
    // an empty path, and no git object, which gitSummaryString() turns into "kein Git".
    QString projectPath;
    std::optional<QJsonObject> git;
    const QJsonDocument doc = QJsonDocument::fromJson(projectTolvarData);
    if (doc.isObject()) {
        const QJsonObject top = doc.object();
        if (const QJsonValue path = top.value(QLatin1String("project_path")); path.isString())
            projectPath = path.toString();
        if (const QJsonValue value = top.value(QLatin1String("git")); value.isObject())
            git = value.toObject();
    }

    QCoro::Task<ProjectContext> gathering = ProjectContext::gatherInBackground(projectPath);
    ProjectContext context = co_await std::move(gathering);
    const QString gitLine = gitSummaryString(git);

    // The two paths fail differently. A deep analysis survives failed lanes and returns what it
    // has, while in the fast one an AgentError from the single run goes through to the caller.
    if (deep) {
        QCoro::Task<ReEntryReport> lanes = analyzeDeep(tool, projectPath, std::move(context), gitLine, model);
        ReEntryReport report = co_await std::move(lanes);
        co_return report;
    }

    ReEntryReport report;
    // The fast prompt is built from the raw record, which already holds the git facts, so the git
    // line is not needed here.
    const QString prompt = ReEntryPrompt::buildFast(projectTolvarData, context);
    QCoro::Task<QString> run = runJcode(tool, model, prompt);
    const QString answer = co_await std::move(run);
    // An unreadable answer leaves the report in its default state and raises no error.
    if (const auto partial = readPartial(answer))
        merge(report, *partial);
    co_return report;
}

// Failed lanes never make this throw: they are logged, and the report is made of the lanes that
// answered. If all of them fail, the caller gets a default report.
QCoro::Task<ReEntryReport> AgentOrchestrator::analyzeDeep(Tool tool, QString projectPath, ProjectContext context,
                                                          QString gitSummary, QString model)
{
    TolvarLogger::debug(QStringLiteral("Agent: gathering context for ") + projectPath);

    // Held through a shared pointer, so the collecting callback owns its part of the state and
    // does not refer to a local variable of this coroutine.
    auto state = std::make_shared<DeepState>();
    const QList<Lane> lanes(OrchestratorLanes::kDeepLanes.begin(), OrchestratorLanes::kDeepLanes.end());

    // The lambda is no coroutine itself. It passes copies of its captures to runLane() as by-value
    // parameters, which live in that coroutine's frame, so a suspended lane does not depend on the
    // lambda object.
    const std::function<QCoro::Task<std::optional<PartialResult>>(Lane)> work =
        [tool, context, gitSummary, model](Lane lane) { return runLane(tool, lane, context, gitSummary, model); };
    // Results come in the order the lanes finish, so a later lane's field
    // replaces an earlier lane's value for the same key.
    const std::function<void(Lane, std::optional<PartialResult>)> take =
        [state](Lane lane, std::optional<PartialResult> partial) {
            // No value means that the tool run failed. A lane with an unreadable answer arrives
            // with a partial and goes to the merge below.
            if (!partial) {
                state->failed << OrchestratorLanes::name(lane);
                return;
            }
            merge(state->report, *partial);
            state->kept << OrchestratorLanes::name(lane);
        };
    // The limit equals the number of lanes, so none waits for another to finish. Both lists and
    // the report are complete once the group has been awaited, and not before.
    QCoro::Task<> group = Async::boundedGroup<Lane, std::optional<PartialResult>>(lanes, int(lanes.size()), work, take);
    co_await std::move(group);

    // With one lane a failed and lanes b and c kept, the line ends in "1 lane(s) failed [a], kept
    // [b, c]". It names the lanes, but not the causes, which runLane() has already discarded.
    if (!state->failed.isEmpty()) {
        QString line = QStringLiteral("Agent deep ");
        line += projectPath;
        line += QStringLiteral(": ");
        line += QString::number(state->failed.size());
        line += QStringLiteral(" lane(s) failed [");
        line += state->failed.join(QStringLiteral(", "));
        line += QStringLiteral("], kept [");
        line += state->kept.join(QStringLiteral(", "));
        line += QStringLiteral("]");
        TolvarLogger::error(line);
    } else {
        TolvarLogger::debug(QStringLiteral("Agent deep ") + projectPath + QStringLiteral(": all lanes completed"));
    }
    co_return state->report;
}

// ---- lanes ----------------------------------------------------------------------------

QCoro::Task<QString> AgentOrchestrator::askLane(Tool tool, Lane lane, ProjectContext context, QString gitSummary,
                                                QString model)
{
    const QString prompt = OrchestratorLanes::prompt(lane, context, gitSummary);
    QCoro::Task<QString> run = runJcode(tool, model, prompt);
    QString answer = co_await std::move(run);
    co_return answer;
}

QCoro::Task<PartialResult> AgentOrchestrator::analyzeVisionAndScore(Tool tool, ProjectContext context,
                                                                    QString gitSummary, QString model)
{
    QCoro::Task<QString> ask = askLane(tool, Lane::Vision, std::move(context), gitSummary, model);
    const QString answer = co_await std::move(ask);
    co_return laneResult(Lane::Vision, answer);
}

QCoro::Task<PartialResult> AgentOrchestrator::analyzeArchitecture(Tool tool, ProjectContext context, QString model)
{
    // This lane's question gets no git line; an empty summary is passed in its place. The
    // capabilities and demand lanes do the same.
    QCoro::Task<QString> ask = askLane(tool, Lane::Architecture, std::move(context), QString(), model);
    const QString answer = co_await std::move(ask);
    co_return laneResult(Lane::Architecture, answer);
}

QCoro::Task<PartialResult> AgentOrchestrator::analyzeRoadmap(Tool tool, ProjectContext context, QString gitSummary,
                                                             QString model)
{
    QCoro::Task<QString> ask = askLane(tool, Lane::Roadmap, std::move(context), gitSummary, model);
    const QString answer = co_await std::move(ask);
    co_return laneResult(Lane::Roadmap, answer);
}

QCoro::Task<PartialResult> AgentOrchestrator::analyzeThreads(Tool tool, ProjectContext context, QString gitSummary,
                                                             QString model)
{
    QCoro::Task<QString> ask = askLane(tool, Lane::Threads, std::move(context), gitSummary, model);
    const QString answer = co_await std::move(ask);
    co_return laneResult(Lane::Threads, answer);
}

QCoro::Task<PartialResult> AgentOrchestrator::analyzeCapabilities(Tool tool, ProjectContext context, QString model)
{
    QCoro::Task<QString> ask = askLane(tool, Lane::Capabilities, std::move(context), QString(), model);
    const QString answer = co_await std::move(ask);
    co_return laneResult(Lane::Capabilities, answer);
}

// Kept apart from the other lanes because its answer is a DemandVerdict, which has no field in
// PartialResult and so cannot go through laneResult() or merge().
QCoro::Task<std::optional<DemandVerdict>> AgentOrchestrator::analyzeDemand(Tool tool, ProjectContext context,
                                                                           QString model)
{
    QCoro::Task<QString> ask = askLane(tool, Lane::Demand, std::move(context), QString(), model);
    const QString answer = co_await std::move(ask);
    co_return readDemand(answer);
}

QCoro::Task<std::optional<PartialResult>> AgentOrchestrator::runLane(Tool tool, Lane lane, ProjectContext context,
                                                                     QString gitSummary, QString model)
{
    // A failed tool run only marks its lane as failed; the error itself is
    // not reported, the other lanes go on.
    std::optional<QCoro::Task<PartialResult>> run;
    // One case has to fill run before it is dereferenced below, so a new Lane value needs its own
    // case here. Since a single case runs, the context is moved at most once.
    switch (lane) {
    case Lane::Vision:
        run.emplace(analyzeVisionAndScore(tool, std::move(context), gitSummary, model));
        break;
    case Lane::Architecture:
        run.emplace(analyzeArchitecture(tool, std::move(context), model));
        break;
    case Lane::Roadmap:
        run.emplace(analyzeRoadmap(tool, std::move(context), gitSummary, model));
        break;
    case Lane::Threads:
        run.emplace(analyzeThreads(tool, std::move(context), gitSummary, model));
        break;
    case Lane::Capabilities:
    // Demand shares the capabilities branch, because this method can return nothing but a
    // PartialResult. The demand question itself is asked through demandVerdict().
    case Lane::Demand:
        run.emplace(analyzeCapabilities(tool, std::move(context), model));
        break;
    }
    // An exception thrown inside the lane's coroutine is held in its task and rethrown by
    // co_await, so the try block has to enclose the await.
    try {
        PartialResult partial = co_await std::move(*run);
        co_return std::optional<PartialResult>(std::move(partial));
    } catch (...) {
        co_return std::nullopt;
    }
}

// ---- single-lane operations ---------------------------------------------------------------

QCoro::Task<QList<Capability>> AgentOrchestrator::capabilities(QString projectPath, QString model)
{
    const Tool tool = m_tool;
    QCoro::Task<ProjectContext> gathering = ProjectContext::gatherInBackground(projectPath);
    ProjectContext context = co_await std::move(gathering);
    QCoro::Task<PartialResult> lane = analyzeCapabilities(tool, std::move(context), model);
    const PartialResult partial = co_await std::move(lane);
    co_return partial.capabilities.value_or(QList<Capability>{});
}

// No verdict means an unreadable answer; a failed tool run throws instead. As in the other
// operations, the settings are copied before the first suspension.
QCoro::Task<std::optional<DemandVerdict>> AgentOrchestrator::demandVerdict(QString projectPath, QString model)
{
    const Tool tool = m_tool;
    QCoro::Task<ProjectContext> gathering = ProjectContext::gatherInBackground(projectPath);
    ProjectContext context = co_await std::move(gathering);
    QCoro::Task<std::optional<DemandVerdict>> lane = analyzeDemand(tool, std::move(context), model);
    std::optional<DemandVerdict> verdict = co_await std::move(lane);
    co_return verdict;
}

} // namespace tolvar
