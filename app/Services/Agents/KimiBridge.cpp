/*
 * Runs the kimi tool as a child process for each prompt and turns what it prints into a report, a
 * text or a demand verdict. The public operations hand a copy of the settings to a coroutine in
 * the unnamed namespace, which gets the prompt ready and waits for runKimi. runKimi is the one
 * place where a failed start, cut output, a time-out or a bad exit status becomes a BridgeError.
 * Nothing here catches that error, so it reaches whoever awaits the operation.
 */
#include "Services/Agents/KimiBridge.h"

#include <QDir>
#include <QFileInfo>

#include "Models/Text.h"
#include "Services/Agents/AgentTools.h"
#include "Services/Agents/AnswerLimit.h"
#include "Services/Agents/JcodeBridge.h"
#include "Services/Agents/JSONRepair.h"
#include "Services/Agents/PromptTexts.h"
#include "Services/Agents/ReEntryPrompt.h"
#include "Services/Core/Subprocess.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Core/ToolLocator.h"
#include "Services/Core/Async.h"
#include "Services/Scanning/ProjectContext.h"

namespace tolvar {

namespace {

using Settings = KimiBridge::Settings;
using BridgeError = KimiBridge::BridgeError;

// How much of the tool's error output a failure shows, and how much of an
// unreadable answer the fallback report keeps, in characters.
constexpr qsizetype kErrorCharacters = 200;
constexpr qsizetype kNoteCharacters = 400;

// The most of the project context a deep analysis prompt embeds, in bytes.
constexpr qsizetype kDeepContextBytes = 8000;

// The same look-up as jcode's: `which` through /usr/bin/env.
std::optional<QString> runWhich(const QString &name)
{
    // No limit is passed on, so kLookupTimeoutMs applies and the calling thread may be blocked for
    // about ten seconds.
    const QStringList args{QStringLiteral("which"), name};
    return JcodeBridge::runWhichJcode(QStringLiteral("/usr/bin/env"), args);
}

QCoro::Task<QString> runKimi(Settings settings, QString prompt, int timeoutSeconds)
{
    const QStringList args = AgentTools::kimiRunArguments(prompt, settings.model);
    const std::optional<int> limit = timeoutSeconds;
    Subprocess::Result result;
    try {
        QCoro::Task<Subprocess::Result> run =
            Subprocess::run(settings.kimiPath, args, std::nullopt, limit, AnswerLimit::kMaxAnswerBytes);
        result = co_await std::move(run);
    } catch (const Error &e) {
        throw BridgeError::executionFailed(e.message());
    }
    // Looked at before the status, so that a cut answer fails even when the run reports status 0.
    if (result.outputCut)
        throw BridgeError::executionFailed(QStringLiteral("Antwort über 32 MiB — Lauf beendet"));
    if (result.status == 0)
        co_return Text::trimmed(result.stdout);
    // A time-out arrives as a special non-zero status, not as an exception, and has to be told
    // apart before the general failure below.
    if (Subprocess::isTimeoutStatus(result.status))
        throw BridgeError::timeout();
    // Unlike jcode, kimi's output after a failed run is never an answer.
    throw BridgeError::executionFailed(Text::graphemePrefix(result.stderr, kErrorCharacters));
}

// Makes at most two runs: the second only when the first answer holds no readable report. A run
// that fails or times out is not repeated; its BridgeError ends the analysis. With the default
// time-outs the two runs of a deep analysis may take 150 + 90 = 240 seconds, those of a fast one
// 90 + 90 = 180.
QCoro::Task<ReEntryReport> analyzeWith(Settings settings, QByteArray record, std::optional<QString> promptTemplate,
                                       bool deep)
{
    // The record is read, the context gathered and the prompt built on the
    // pool: a millisecond or two per project the main thread need not spend.
    QFuture<QString> building = Async::inBackground([record, promptTemplate, deep]() {
        const ProjectContext context = ProjectContext::gather(JcodeBridge::projectPath(record));
        // Only the deep prompt uses promptTemplate; the fast one is built from the record and the
        // context alone. The 8000 bytes bound the context, not the whole prompt.
        if (deep)
            return ReEntryPrompt::build(record, promptTemplate) + KimiBridge::deepContextHeader()
                   + context.combined(kDeepContextBytes);
        return ReEntryPrompt::buildFast(record, context);
    });
    const QString prompt = co_await building;
    const int firstTimeout = deep ? settings.timeouts.deep : settings.timeouts.standard;

    QCoro::Task<QString> first = runKimi(settings, prompt, firstTimeout);
    const QString answer = co_await std::move(first);
    if (auto report = JSONRepair::decodeReport(answer))
        co_return *report;

    // The retry is a new process that knows nothing of the first run, so the whole prompt is sent
    // again with the suffix at its end. It gets the standard time-out even when the analysis is
    // deep.
    const QString stricter = prompt + PromptTexts::stricterRetrySuffix();
    QCoro::Task<QString> retry = runKimi(settings, stricter, settings.timeouts.standard);
    const QString second = co_await std::move(retry);
    co_return KimiBridge::parseReport(second);
}

QCoro::Task<QString> completeWith(Settings settings, QString prompt)
{
    // Read out before `settings` is moved into the call, because the order in which arguments are
    // initialised is not fixed.
    const int limit = settings.timeouts.standard;
    QCoro::Task<QString> run = runKimi(std::move(settings), std::move(prompt), limit);
    const QString answer = co_await std::move(run);
    co_return answer;
}

// Asks once: unlike an analysis, an answer that does not decode is not requested again with a
// stricter prompt. A failed run still throws.
QCoro::Task<std::optional<DemandVerdict>> demandWith(Settings settings, QString folder)
{
    QCoro::Task<ProjectContext> gathering = ProjectContext::gatherInBackground(folder);
    const ProjectContext context = co_await std::move(gathering);
    const QString prompt = PromptTexts::demandVerdictPrompt(context);
    QCoro::Task<QString> run = runKimi(settings, prompt, settings.timeouts.standard);
    const QString answer = co_await std::move(run);
    co_return JSONRepair::decode<DemandVerdict>(answer);
}

} // namespace

// The prefix is added after the error output was shortened, so the text may be longer than
// kErrorCharacters.
KimiBridge::BridgeError KimiBridge::BridgeError::executionFailed(const QString &message)
{
    return BridgeError(Kind::ExecutionFailed, QStringLiteral("kimi execution failed: ") + message);
}

KimiBridge::BridgeError KimiBridge::BridgeError::timeout()
{
    return BridgeError(Kind::Timeout, QStringLiteral("kimi call timed out"));
}

KimiBridge::KimiBridge(QString kimiPath, QString model, int timeoutSeconds, RunTimeouts timeouts)
    : m_settings{std::move(kimiPath), std::move(model), timeouts}, m_timeoutSeconds(timeoutSeconds)
{
}

std::optional<QString> KimiBridge::discoverKimi()
{
    const QStringList wellKnown{QDir::homePath() + QStringLiteral("/.kimi-code/bin/kimi"),
                                QStringLiteral("/opt/homebrew/bin/kimi"), QStringLiteral("/usr/local/bin/kimi")};
    for (const QString &path : wellKnown) {
        // QFileInfo::exists follows links, so a link whose target is gone counts as absent and the
        // search goes on.
        if (QFileInfo::exists(path)) {
            TolvarLogger::info(QStringLiteral("kimi found at well-known path: ") + path);
            return path;
        }
    }
    if (const auto path = runWhich(QStringLiteral("kimi"))) {
        TolvarLogger::info(QStringLiteral("kimi found via env: ") + *path);
        return path;
    }
    if (const auto path = ToolLocator::searchPath(QStringLiteral("kimi"))) {
        TolvarLogger::info(QStringLiteral("kimi found on PATH: ") + *path);
        return path;
    }
    TolvarLogger::error(QStringLiteral("kimi NOT FOUND"));
    return std::nullopt;
}

// Does not fail on unreadable text: of an answer with 1000 characters the note keeps the first
// 400, and an empty answer gives an empty note.
ReEntryReport KimiBridge::parseReport(const QString &answer)
{
    if (auto report = JSONRepair::decodeReport(answer))
        return *report;
    ReEntryReport note;
    note.aiNote = Text::graphemePrefix(answer, kNoteCharacters);
    return note;
}

QString KimiBridge::deepContextHeader()
{
    static const QString text = QString::fromUtf8(
        "\n\nProjektkontext (nutze NUR diese Daten, du hast KEINE Tools — antworte sofort mit dem JSON):\n");
    return text;
}

// Not a coroutine itself: m_settings is copied into the parameter of analyzeWith before this
// returns, and nothing reads the bridge afterwards. A coroutine member that used m_settings after
// a co_await would need the bridge to stay alive.
QCoro::Task<ReEntryReport> KimiBridge::analyze(QByteArray projectTolvarData, QString model,
                                               std::optional<QString> promptTemplate, bool deep)
{
    Q_UNUSED(model);
    return analyzeWith(m_settings, std::move(projectTolvarData), std::move(promptTemplate), deep);
}

QCoro::Task<QString> KimiBridge::complete(QString prompt, QString model)
{
    Q_UNUSED(model);
    return completeWith(m_settings, std::move(prompt));
}

QCoro::Task<std::optional<DemandVerdict>> KimiBridge::demandVerdict(QString projectPath, QString model)
{
    Q_UNUSED(model);
    return demandWith(m_settings, std::move(projectPath));
}

} // namespace tolvar
