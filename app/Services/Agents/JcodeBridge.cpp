/*
 * Finds the jcode program, runs it for each request and turns its output into text or records. The
 * request methods copy the settings into free coroutines, which start the tool through runJcode
 * and unwrap its JSON envelope with answerText or readReport. Failures split in two: a failed run
 * throws BridgeError, while an unreadable answer gives an empty optional or a bare report. prewarm
 * goes past runJcode and drops its outcome.
 */
#include "Services/Agents/JcodeBridge.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "Models/Json.h"
#include "Models/Text.h"
#include "Services/Agents/AgentTools.h"
#include "Services/Agents/AnswerLimit.h"
#include "Services/Agents/JSONRepair.h"
#include "Services/Agents/PromptTexts.h"
#include "Services/Agents/ReEntryPrompt.h"
#include "Services/Core/Async.h"
#include "Services/Core/Subprocess.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Core/ToolLocator.h"
#include "Services/Scanning/ProjectContext.h"

namespace tolvar {

namespace {

using Settings = JcodeBridge::Settings;
using BridgeError = JcodeBridge::BridgeError;

// How much of the tool's error output a failure shows, and how much of an
// unreadable answer the fallback report keeps, in characters.
constexpr qsizetype kErrorCharacters = 200;
constexpr qsizetype kNoteCharacters = 200;

const QString kWarmPrompt = QStringLiteral("warm");

// The "text" member of the tool's envelope object, when the output is one.
std::optional<QString> envelopeText(const QString &output)
{
    // Valid JSON that is no object, or whose "text" is missing or no string, counts as no
    // envelope; callers then take the output itself as the answer.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(output.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue text = doc.object().value(QStringLiteral("text"));
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

// The text from its first "{" through its last "}", when the last comes
// after the first.
std::optional<QString> outerBraces(const QString &text)
{
    // In ok {"a":1}. the braces stand at 3 and 9, so 9 - 3 + 1 = 7 characters are taken: {"a":1}.
    const qsizetype first = text.indexOf(QLatin1Char('{'));
    const qsizetype last = text.lastIndexOf(QLatin1Char('}'));
    if (first < 0 || last <= first)
        return std::nullopt;
    return text.mid(first, last - first + 1);
}

// Decodes without the normalisation of JSONRepair::decodeReport: quoted numbers and booleans reach
// the decoder as text.
template<typename T>
std::optional<T> plainDecode(const QString &text)
{
    return json::decodeBytes<T>(text.toUtf8());
}

// Runs the tool once and returns its trimmed output, which may be empty when the status is 0. The
// parameters are taken by value because the coroutine outlives the call that started it.
QCoro::Task<QString> runJcode(Settings settings, QString model, QString prompt, bool deep,
                              std::optional<QString> cwd)
{
    const AgentTools::JcodeTools tools = deep ? AgentTools::JcodeTools::ReadOnly : AgentTools::JcodeTools::None;
    const QStringList args = AgentTools::jcodeRunArguments(model, JcodeBridge::providerFor(model), tools, prompt);
    const std::optional<int> limit = deep ? settings.timeouts.deep : settings.timeouts.fast;
    Subprocess::Result result;
    try {
        QCoro::Task<Subprocess::Result> run =
            Subprocess::run(settings.jcodePath, args, cwd, limit, AnswerLimit::kMaxAnswerBytes);
        result = co_await std::move(run);
    } catch (const Error &e) {
        // Callers see one error type, whatever kept the run from completing. The errors thrown
        // further down are outside this try and are not wrapped a second time.
        throw BridgeError::executionFailed(e.message());
    }
    // Checked before the status, so a truncated answer is never returned as a whole one. The size
    // in the message is written out by hand and has to follow AnswerLimit::kMaxAnswerBytes.
    if (result.outputCut)
        throw BridgeError::executionFailed(QStringLiteral("Antwort über 32 MiB — Lauf beendet"));
    const QString out = Text::trimmed(result.stdout);
    if (result.status == 0)
        co_return out;
    // The timeout test comes before the rule below, or the partial output of a run that was
    // stopped would count as an answer.
    if (Subprocess::isTimeoutStatus(result.status))
        throw BridgeError::timeout();
    // jcode sometimes ends with an error status after it has answered; the
    // answer still counts.
    if (!out.isEmpty())
        co_return out;
    throw BridgeError::executionFailed(Text::graphemePrefix(result.stderr, kErrorCharacters));
}

// Runs without tools or working folder under the fast time limit. Errors of the run pass through
// to the caller.
QCoro::Task<QString> completeWith(Settings settings, QString prompt, QString model)
{
    QCoro::Task<QString> run = runJcode(std::move(settings), std::move(model), std::move(prompt), false, std::nullopt);
    const QString output = co_await std::move(run);
    co_return JcodeBridge::answerText(output);
}

QCoro::Task<ReEntryReport> analyzeWith(Settings settings, QByteArray record, QString model,
                                       std::optional<QString> promptTemplate, bool deep)
{
    // Reading the record and building the prompt take a millisecond or two
    // per project: on the pool, so a pass's scorings do not add them up on
    // the main thread.
    QString output;
    // A deep run starts in the project folder and reads it with its own tools. A fast run has no
    // tools, so the gathered project context goes into its prompt instead. Only the deep prompt
    // uses the caller's template.
    if (deep) {
        // The lambda captures copies because it runs on another thread while this coroutine is
        // suspended.
        QFuture<std::pair<QString, QString>> building = Async::inBackground([record, promptTemplate]() {
            return std::pair<QString, QString>(JcodeBridge::projectPath(record),
                                               ReEntryPrompt::build(record, promptTemplate));
        });
        const auto [path, prompt] = co_await building;
        const std::optional<QString> cwd = path;
        QCoro::Task<QString> run = runJcode(settings, model, prompt, true, cwd);
        output = co_await std::move(run);
    } else {
        QFuture<QString> building = Async::inBackground([record]() {
            return ReEntryPrompt::buildFast(record, ProjectContext::gather(JcodeBridge::projectPath(record)));
        });
        const QString prompt = co_await building;
        QCoro::Task<QString> run = runJcode(settings, model, prompt, false, std::nullopt);
        output = co_await std::move(run);
    }
    // An unreadable answer still gives a report here; only a failed run throws.
    co_return JcodeBridge::readReport(output);
}

QCoro::Task<std::optional<DemandVerdict>> demandWith(Settings settings, QString folder, QString model)
{
    QCoro::Task<ProjectContext> gathering = ProjectContext::gatherInBackground(folder);
    const ProjectContext context = co_await std::move(gathering);
    const QString prompt = PromptTexts::demandVerdictPrompt(context);
    QCoro::Task<QString> asking = completeWith(settings, prompt, model);
    const QString answer = co_await std::move(asking);
    // The slice drops prose or fences around the object, for instance when the model adds a
    // sentence before it.
    if (const auto slice = outerBraces(answer)) {
        if (auto verdict = plainDecode<DemandVerdict>(*slice))
            co_return verdict;
    }
    // Only an unreadable answer ends here. A failed run has already left as a BridgeError, so
    // callers can tell the two apart.
    TolvarLogger::warn(QStringLiteral("demandVerdict: unparseable result"));
    co_return std::nullopt;
}

// Asks at most twice, and only an unreadable answer leads to the second attempt: an error thrown
// by the run leaves the loop at once. Each attempt is a full deep run with its own time limit, so
// the worst case takes twice that limit.
QCoro::Task<std::optional<ImplementationAudit>> auditWith(Settings settings, QString folder, QString model)
{
    const QString prompt = PromptTexts::implementationAuditPrompt();
    const std::optional<QString> cwd = folder;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QCoro::Task<QString> run = runJcode(settings, model, prompt, true, cwd);
        const QString output = co_await std::move(run);
        if (const auto slice = outerBraces(JcodeBridge::answerText(output))) {
            if (auto audit = plainDecode<ImplementationAudit>(*slice))
                co_return audit;
        }
        TolvarLogger::warn(QStringLiteral("implementationAudit: unparseable result (attempt %1)").arg(attempt));
    }
    co_return std::nullopt;
}

// Takes copies only, since nobody awaits it and it may outlast the bridge that started it.
QCoro::Task<> warmRun(QString jcodePath, QStringList args, int timeoutSeconds)
{
    try {
        const std::optional<int> limit = timeoutSeconds;
        QCoro::Task<Subprocess::Result> run = Subprocess::run(jcodePath, args, std::nullopt, limit);
        co_await std::move(run);
    } catch (...) {
        // Warming up is a courtesy: whatever happens, the first real request
        // reports its own outcome.
    }
}

} // namespace

JcodeBridge::BridgeError JcodeBridge::BridgeError::executionFailed(const QString &message)
{
    return BridgeError(Kind::ExecutionFailed, QStringLiteral("jcode execution failed: ") + message);
}

JcodeBridge::BridgeError JcodeBridge::BridgeError::timeout()
{
    return BridgeError(Kind::Timeout, QStringLiteral("jcode call timed out"));
}

JcodeBridge::JcodeBridge(QString jcodePath, int timeoutSeconds, RunTimeouts timeouts)
    : m_settings{std::move(jcodePath), timeouts}, m_timeoutSeconds(timeoutSeconds)
{
}

// Runs a lookup command and returns the path it prints, or nothing. It blocks the calling thread
// while it waits.
std::optional<QString> JcodeBridge::runWhichJcode(const QString &shell, const QStringList &args, int timeoutMs)
{
    // One deadline covers both starting and finishing: with 5000 ms, a start that takes 1000
    // leaves 4000 for the rest.
    QDeadlineTimer deadline(timeoutMs);
    QProcess process;
    process.setProgram(shell);
    process.setArguments(args);
    // Only standard output is read; an interactive shell must not wait for
    // input or fill a pipe nobody reads.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(int(std::max<qint64>(0, deadline.remainingTime()))))
        return std::nullopt;
    if (!process.waitForFinished(int(std::max<qint64>(0, deadline.remainingTime())))) {
        if (process.state() != QProcess::NotRunning) {
            // The process is asked to end first and killed only after the grace period. The last
            // wait collects it, so that the QProcess is not destroyed while its child still runs.
            process.terminate();
            if (!process.waitForFinished(Subprocess::kKillGraceSeconds * 1000)) {
                process.kill();
                process.waitForFinished();
            }
        }
        return std::nullopt;
    }
    // The exit status is not consulted. Output such as "jcode not found" is rejected because no
    // file of that name exists.
    const QString found = Text::trimmed(Subprocess::decodeStrictUtf8(process.readAllStandardOutput()));
    if (found.isEmpty() || !QFileInfo::exists(found))
        return std::nullopt;
    return found;
}

std::optional<QString> JcodeBridge::interactiveShell()
{
    const QString zsh = QStringLiteral("/bin/zsh");
    if (QFileInfo::exists(zsh))
        return zsh;
    // The path from SHELL is not checked here; if it cannot be started, runWhichJcode gives
    // nothing.
    const QString shell = qEnvironmentVariable("SHELL");
    if (shell.isEmpty())
        return std::nullopt;
    return shell;
}

// The first hit wins. The fixed places need only a file test and come first; the lookups that
// start a process follow.
std::optional<QString> JcodeBridge::discoverJcode()
{
    const QStringList wellKnown{QDir::homePath() + QStringLiteral("/.local/bin/jcode"),
                                QStringLiteral("/opt/homebrew/bin/jcode"), QStringLiteral("/usr/local/bin/jcode")};
    for (const QString &path : wellKnown) {
        if (QFileInfo::exists(path)) {
            TolvarLogger::info(QStringLiteral("jcode found at well-known path: ") + path);
            return path;
        }
    }
    const QStringList whichArgs{QStringLiteral("which"), QStringLiteral("jcode")};
    if (const auto path = runWhichJcode(QStringLiteral("/usr/bin/env"), whichArgs)) {
        TolvarLogger::info(QStringLiteral("jcode found via env: ") + *path);
        return path;
    }
    if (const auto shell = interactiveShell()) {
        // With -i the shell reads its interactive startup file, where users often extend PATH; the
        // environment of an application started from the desktop may lack those folders.
        const QStringList shellArgs{QStringLiteral("-i"), QStringLiteral("-c"), QStringLiteral("which jcode")};
        if (const auto path = runWhichJcode(*shell, shellArgs)) {
            TolvarLogger::info(QStringLiteral("jcode found via %1 -i: ").arg(QFileInfo(*shell).fileName()) + *path);
            return path;
        }
    }
    if (const auto path = ToolLocator::searchPath(QStringLiteral("jcode"))) {
        TolvarLogger::info(QStringLiteral("jcode found on PATH: ") + *path);
        return path;
    }
    TolvarLogger::error(QStringLiteral("jcode NOT FOUND"));
    return std::nullopt;
}

// Goes by the lower-cased beginning of the name, so "Claude-x" gives "claude" and "o3-x" gives
// "openai".
QString JcodeBridge::providerFor(const QString &model)
{
    const QString name = model.toLower();
    const auto starts = [&name](const char *prefix) { return name.startsWith(QLatin1String(prefix)); };
    if (starts("deepseek"))
        return QStringLiteral("deepseek");
    if (starts("gpt") || starts("o1") || starts("o3") || starts("o4"))
        return QStringLiteral("openai");
    if (starts("claude"))
        return QStringLiteral("claude");
    if (starts("gemini"))
        return QStringLiteral("gemini");
    // For this value jcodeRunArguments leaves out "--provider" altogether.
    return AgentTools::kAutoProvider;
}

std::optional<QString> JcodeBridge::extractJSON(const QString &from)
{
    return JSONRepair::extractJSON(from);
}

// A record that does not parse, or has no "project_path" string, gives an empty path and no error.
QString JcodeBridge::projectPath(const QByteArray &record)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(record, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return QString();
    const QJsonValue path = doc.object().value(QStringLiteral("project_path"));
    return path.isString() ? path.toString() : QString();
}

QString JcodeBridge::answerText(const QString &output)
{
    return envelopeText(output).value_or(output);
}

// Tries the envelope's text first as a whole, then its fenced block, then its outer braces, and
// after that the raw output. It always returns a report, so callers cannot take a returned report
// as proof of a readable answer.
ReEntryReport JcodeBridge::readReport(const QString &output)
{
    if (const auto text = envelopeText(output)) {
        if (auto report = plainDecode<ReEntryReport>(*text))
            return *report;
        if (const auto fenced = extractJSON(*text)) {
            if (auto report = plainDecode<ReEntryReport>(*fenced))
                return *report;
        }
        if (const auto slice = outerBraces(*text)) {
            if (auto report = plainDecode<ReEntryReport>(*slice))
                return *report;
        }
    }
    // The envelope itself decodes to the empty report, since the report
    // ignores members it does not know.
    if (auto report = plainDecode<ReEntryReport>(output))
        return *report;
    // Reached when the output does not decode as a report at all, for instance plain prose; its
    // beginning is then kept as the note.
    ReEntryReport note;
    note.aiNote = Text::graphemePrefix(output, kNoteCharacters);
    return note;
}

void JcodeBridge::prewarm(const QString &model) const
{
    const QStringList args =
        AgentTools::jcodeRunArguments(model, providerFor(model), AgentTools::JcodeTools::None, kWarmPrompt);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. warmRun catches everything, so no exception is lost with it.
    warmRun(m_settings.jcodePath, args, m_settings.timeouts.prewarm);
}

QCoro::Task<ReEntryReport> JcodeBridge::analyze(QByteArray projectTolvarData, QString model,
                                                std::optional<QString> promptTemplate, bool deep)
{
    // The coroutine gets its own copy of the settings and no pointer to this object, so the bridge
    // may go away while the task runs. The same holds for the three methods below.
    return analyzeWith(m_settings, std::move(projectTolvarData), std::move(model), std::move(promptTemplate), deep);
}

QCoro::Task<QString> JcodeBridge::complete(QString prompt, QString model)
{
    return completeWith(m_settings, std::move(prompt), std::move(model));
}

QCoro::Task<std::optional<DemandVerdict>> JcodeBridge::demandVerdict(QString projectPath, QString model)
{
    return demandWith(m_settings, std::move(projectPath), std::move(model));
}

// Starts a deep run inside the project folder, unlike demandVerdict, which gathers the context
// first and asks without tools.
QCoro::Task<std::optional<ImplementationAudit>> JcodeBridge::implementationAudit(QString projectPath, QString model)
{
    return auditWith(m_settings, std::move(projectPath), std::move(model));
}

} // namespace tolvar
