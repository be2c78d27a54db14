// The single-project analyses the cockpit and the control bridge start by
// project id: potential assessment, implementation audit, demand check,
// setup check, marketing strategy and the full analysis. All six run in one
// frame: a running set per analysis, one task per start, one closing status
// line, and the project's reload at the end. An analysis that fails leaves
// the project's record as it was; nothing is retried.

#include "Services/Store/TolvarStore.h"

#include <QPointer>

#include <QCoroTimer>

#include <chrono>

#include "Models/Text.h"
#include "Services/Agents/ACPBridge.h"
#include "Services/Agents/AIProvider.h"
#include "Services/Agents/JSONRepair.h"
#include "Services/Agents/MarketSignals.h"
#include "Services/Agents/PromptTextsAnalyses.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Scanning/ProjectContext.h"
#include "Services/Store/StoreTexts.h"

namespace tolvar {

namespace {

// The marketing answer that could not be read, kept for inspection.
const QString kMarketingRawFile = QStringLiteral("tolvar-marketing-raw.txt");

} // namespace

// -- the running sets -----------------------------------------------------------------

QSet<QUuid> &TolvarStore::runningSet(Action action)
{
    // There is no default label, so a compiler that checks enum switches can point out a newly
    // added Action. Marketing leaves through the break, which gives the function a return after
    // the switch. An enumerator without a case of its own would also land in the marketing set.
    // The reference lets startAction and runAction change the member itself.
    switch (action) {
    case Action::Full:
        return m_fullAnalysisIds;
    case Action::Potential:
        return m_analyzingPotentialIds;
    case Action::Implementation:
        return m_implementingIds;
    case Action::SetupCheck:
        return m_setupCheckIds;
    case Action::Demand:
        return m_validatingDemandIds;
    case Action::Marketing:
        break;
    }
    return m_marketingIds;
}

// Only emits and never touches the set. Callers therefore change the set first, so that a directly
// connected slot reading it already sees the new content. An Action without a case here would emit
// nothing.
void TolvarStore::notifyRunning(Action action)
{
    switch (action) {
    case Action::Full:
        Q_EMIT fullAnalysisIdsChanged();
        return;
    case Action::Potential:
        Q_EMIT analyzingPotentialIdsChanged();
        return;
    case Action::Implementation:
        Q_EMIT implementingIdsChanged();
        return;
    case Action::SetupCheck:
        Q_EMIT setupCheckIdsChanged();
        return;
    case Action::Demand:
        Q_EMIT validatingDemandIdsChanged();
        return;
    case Action::Marketing:
        Q_EMIT marketingIdsChanged();
        return;
    }
}

// -- the frame ------------------------------------------------------------------------

void TolvarStore::runFullAnalysis(const QUuid &projectId)
{
    // The caller gets no result back from this or the other five starters. An outcome shows only
    // through the status message, the change signals of the running set and the reloaded project.
    startAction(Action::Full, projectId);
}

void TolvarStore::analyzePotential(const QUuid &projectId)
{
    startAction(Action::Potential, projectId);
}

void TolvarStore::analyzeImplementation(const QUuid &projectId)
{
    startAction(Action::Implementation, projectId);
}

void TolvarStore::runSetupCheck(const QUuid &projectId)
{
    startAction(Action::SetupCheck, projectId);
}

void TolvarStore::validateDemand(const QUuid &projectId)
{
    startAction(Action::Demand, projectId);
}

void TolvarStore::analyzeMarketing(const QUuid &projectId)
{
    startAction(Action::Marketing, projectId);
}

// Both checks come before the mark, so a rejected start leaves nothing to clean up. Each analysis
// has its own set: a second potential start for the same project returns at the first check, while
// a demand start for that project goes through.
void TolvarStore::startAction(Action action, const QUuid &projectId)
{
    // A second start of a running analysis changes nothing at all.
    QSet<QUuid> &running = runningSet(action);
    if (running.contains(projectId))
        return;
    const Project *project = discovered(projectId);
    // An unknown id ends the start silently, with no status line and no signal.
    if (!project)
        return;
    // The mark is set before the coroutine is entered, so a second start in the same turn already
    // finds it, and the removal in runAction can only come later.
    running.insert(projectId);
    notifyRunning(action);
    // The project is copied out of the store here, so the pointer is not needed once the call
    // returns. The returned task is dropped on purpose: a QCoro task starts at once and runs on
    // without its handle.
    runAction(action, *project);
}

// The project is taken by value because the coroutine outlives startAction. The copy lives in the
// coroutine frame, whereas a reference could dangle after the first suspension.
QCoro::Task<> TolvarStore::runAction(Action action, Project project)
{
    // Runs before the first suspension, hence still inside the start call, and is matched by
    // passEnded at the end.
    passStarted();
    // The store may be destroyed during any wait. The QPointer then turns null, so it has to be
    // tested after each co_await before a member is touched. The works below follow the same rule.
    QPointer<TolvarStore> self(this);
    // The work begins on a later turn, after the start call returned.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    QCoro::Task<bool> working = actionWork(action, project);
    // The bool is dropped because the work has already set its own closing status line. What
    // follows is the same for success and failure.
    co_await std::move(working);
    if (!self)
        co_return;
    // Whatever the outcome: the mark goes, then the project is reloaded.
    runningSet(action).remove(project.id);
    // Emitted after the removal, so listeners no longer find the project among the running ones.
    notifyRunning(action);
    refreshOne(project);
    passEnded();
}

// Not a coroutine itself: it picks the work and hands its task on to runAction. The project is
// moved into the work's own by-value parameter, so the work does not depend on this function's
// copy.
QCoro::Task<bool> TolvarStore::actionWork(Action action, Project project)
{
    switch (action) {
    case Action::Full:
        return fullAnalysisWork(std::move(project));
    case Action::Potential:
        return _analyzePotential(std::move(project));
    case Action::Implementation:
        return _analyzeImplementation(std::move(project));
    case Action::SetupCheck:
        return setupCheckWork(std::move(project));
    case Action::Demand:
        return _validateDemand(std::move(project));
    case Action::Marketing:
        break;
    }
    return _analyzeMarketing(std::move(project));
}

// Serves the works' exception path; answers that cannot be read are reported by the works
// themselves. With the word "potential", a project "Demo" and the error "timeout", the log reads
// "potential Demo: timeout", while the status line gets its wording from StoreTexts.
void TolvarStore::actionFailed(const QString &logWord, const QString &projectName, const QString &error)
{
    TolvarLogger::error(logWord + QLatin1Char(' ') + projectName + QStringLiteral(": ") + error);
    setStatusMessage(StoreTexts::projectFailed(projectName, error));
}

// -- potential assessment ---------------------------------------------------------------

QCoro::Task<bool> TolvarStore::_analyzePotential(Project project)
{
    // The result is true only after the assessment has been stored. Each false result has set a
    // status line first, except when the store is gone.
    QPointer<TolvarStore> self(this);
    QCoro::Task<> setup = setupProvider();
    co_await std::move(setup);
    if (!self)
        co_return false;
    // Read only after setupProvider has finished. The local shared pointer keeps this provider
    // alive through the waits below, even if the member is given another one meanwhile.
    const std::shared_ptr<AIProvider> provider = m_aiProvider;
    if (!provider) {
        setStatusMessage(StoreTexts::noProvider());
        co_return false;
    }
    setStatusMessage(StoreTexts::potentialStarted(project.name));

    QCoro::Task<ProjectContext> gathering = ProjectContext::gatherInBackground(project.path);
    const ProjectContext context = co_await std::move(gathering);
    if (!self)
        co_return false;
    const QString prompt = PromptTexts::potentialPrompt(project.name, context);
    const QString model = modelFor(true);

    // The catch block only notes the text. The exception can arrive after a wait in which the
    // store was destroyed, so reporting has to wait until self has been tested below the try.
    std::optional<QString> failure;
    try {
        QCoro::Task<QString> asking = provider->complete(prompt, model);
        const QString answer = co_await std::move(asking);
        if (!self)
            co_return false;
        // An unreadable answer comes back as an empty optional, not as an exception. It therefore
        // needs its own status line, and it leaves before anything is stored.
        const std::optional<PotentialAssessment> assessment = JSONRepair::decode<PotentialAssessment>(answer);
        if (!assessment) {
            setStatusMessage(StoreTexts::potentialUnreadable(project.name));
            TolvarLogger::warn(QStringLiteral("analyzePotential: unparseable result for ") + project.name);
            co_return false;
        }
        // Storing sits inside the try as well, so an exception while writing is reported like one
        // from the provider, and the success line is not reached.
        QCoro::Task<> storing = m_scanner->updatePotential(project, *assessment);
        co_await std::move(storing);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // This one test covers both ways out of the try: storing finished, or an exception was caught.
    if (!self)
        co_return false;
    if (failure) {
        actionFailed(QStringLiteral("potential"), project.name, *failure);
        co_return false;
    }
    setStatusMessage(StoreTexts::potentialDone(project.name));
    co_return true;
}

// -- implementation audit and demand check ----------------------------------------------

QCoro::Task<bool> TolvarStore::_analyzeImplementation(Project project)
{
    // Runs like _analyzePotential, except that the provider gets the folder and the model instead
    // of a finished prompt and returns an already decoded audit. Hence no context is gathered and
    // no JSON is decoded here.
    QPointer<TolvarStore> self(this);
    QCoro::Task<> setup = setupProvider();
    co_await std::move(setup);
    if (!self)
        co_return false;
    const std::shared_ptr<AIProvider> provider = m_aiProvider;
    if (!provider) {
        setStatusMessage(StoreTexts::noProvider());
        co_return false;
    }
    setStatusMessage(StoreTexts::auditStarted(project.name));
    const QString model = modelFor(true);

    std::optional<QString> failure;
    try {
        QCoro::Task<std::optional<ImplementationAudit>> auditing = provider->implementationAudit(project.path, model);
        const std::optional<ImplementationAudit> audit = co_await std::move(auditing);
        if (!self)
            co_return false;
        if (!audit) {
            setStatusMessage(StoreTexts::auditUnreadable(project.name));
            co_return false;
        }
        QCoro::Task<> storing = m_scanner->updateImplementation(project, *audit);
        co_await std::move(storing);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return false;
    if (failure) {
        actionFailed(QStringLiteral("implementation"), project.name, *failure);
        co_return false;
    }
    setStatusMessage(StoreTexts::auditDone(project.name));
    co_return true;
}

// Has the same shape as _analyzeImplementation, but its closing line also carries the verdict
// text.
QCoro::Task<bool> TolvarStore::_validateDemand(Project project)
{
    QPointer<TolvarStore> self(this);
    QCoro::Task<> setup = setupProvider();
    co_await std::move(setup);
    if (!self)
        co_return false;
    const std::shared_ptr<AIProvider> provider = m_aiProvider;
    if (!provider) {
        setStatusMessage(StoreTexts::noProvider());
        co_return false;
    }
    setStatusMessage(StoreTexts::demandStarted(project.name));
    const QString model = modelFor(true);

    std::optional<QString> failure;
    // Declared outside the try because the verdict itself goes out of scope with that block, while
    // the closing status line needs its text afterwards.
    QString verdictText;
    try {
        QCoro::Task<std::optional<DemandVerdict>> judging = provider->demandVerdict(project.path, model);
        const std::optional<DemandVerdict> verdict = co_await std::move(judging);
        if (!self)
            co_return false;
        // An empty verdict is an outcome of its own, not an exception: it gets its own status
        // line, and the stored demand is not touched.
        if (!verdict) {
            setStatusMessage(StoreTexts::demandNone(project.name));
            co_return false;
        }
        verdictText = verdict->verdict;
        QCoro::Task<> storing = m_scanner->updateDemand(project, *verdict);
        co_await std::move(storing);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return false;
    if (failure) {
        actionFailed(QStringLiteral("demand"), project.name, *failure);
        co_return false;
    }
    setStatusMessage(StoreTexts::demandDone(project.name, verdictText));
    co_return true;
}

// -- setup check ------------------------------------------------------------------------

QCoro::Task<bool> TolvarStore::setupCheckWork(Project project)
{
    QPointer<TolvarStore> self(this);
    QCoro::Task<> setup = setupProvider();
    co_await std::move(setup);
    if (!self)
        co_return false;
    const std::shared_ptr<AIProvider> provider = m_aiProvider;
    if (!provider) {
        setStatusMessage(StoreTexts::noProvider());
        co_return false;
    }
    setStatusMessage(StoreTexts::setupCheckStarted(project.name));
    const QString prompt = PromptTexts::setupCheckPrompt(project.path);
    const QString model = modelFor(true);
    // A protocol agent may run commands only in a session of its own in the
    // project folder, opened for this check alone; the one-prompt tools get
    // the prompt as every other free prompt.
    const std::shared_ptr<ACPBridge> bridge = std::dynamic_pointer_cast<ACPBridge>(provider);

    std::optional<QString> failure;
    // Lives outside the try because the closing status line reads its status and summary after the
    // block.
    std::optional<SetupCheck> check;
    try {
        // The cast gives null for any provider that is not an ACPBridge, and that chooses the
        // branch. Both calls return the same task type, so decoding, storing and error handling
        // below are shared.
        QCoro::Task<QString> asking = bridge ? bridge->completeWithCommands(project.path, prompt, model)
                                             : provider->completeIn(project.path, prompt, model);
        const QString answer = co_await std::move(asking);
        if (!self)
            co_return false;
        check = JSONRepair::decode<SetupCheck>(answer);
        if (!check) {
            setStatusMessage(StoreTexts::setupCheckUnreadable(project.name));
            TolvarLogger::warn(QStringLiteral("setupCheck: unparseable result for ") + project.name);
            co_return false;
        }
        QCoro::Task<> storing = m_scanner->updateSetupCheck(project, *check);
        co_await std::move(storing);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return false;
    if (failure) {
        actionFailed(QStringLiteral("setupCheck"), project.name, *failure);
        co_return false;
    }
    // Dereferencing check is valid here: an empty one returned inside the try, and an exception
    // returned just above.
    setStatusMessage(StoreTexts::setupCheckDone(check->status, project.name, check->summary));
    co_return true;
}

// -- marketing strategy -----------------------------------------------------------------

QCoro::Task<bool> TolvarStore::_analyzeMarketing(Project project)
{
    QPointer<TolvarStore> self(this);
    QCoro::Task<> setup = setupProvider();
    co_await std::move(setup);
    if (!self)
        co_return false;
    const std::shared_ptr<AIProvider> provider = m_aiProvider;
    if (!provider) {
        setStatusMessage(StoreTexts::noProvider());
        co_return false;
    }
    setStatusMessage(StoreTexts::marketingStarted(project.name));

    // What the store knows of the project, read once before any wait: a
    // change of the record during the run does not reach the prompt.
    std::optional<TolvarData> record;
    // The data is copied out of the cache entry, so the pointer is not held across the waits that
    // follow. With no entry the record stays empty, and the facts below fall back to their empty
    // forms.
    if (const FolderCache *entry = cached(project.id))
        record = entry->data;
    const std::optional<ReEntryReport> report = record ? record->report : std::nullopt;
    // The report's vision wins, then the AI note of the scoring, otherwise the text stays empty. A
    // vision that is present but blank still counts as present and keeps the note out.
    QString vision;
    if (report && report->vision)
        vision = *report->vision;
    else if (record && record->scoring.aiNote)
        vision = *record->scoring.aiNote;
    QStringList business;
    // Passed on separately from the list, so that a potential without any business dimensions can
    // be told apart from no potential at all.
    const bool hasPotential = report && report->potential;
    if (hasPotential) {
        // A dimension labelled "Reach" with the value 70 becomes "Reach 70/100".
        for (const DimensionScore &dimension : std::as_const(report->potential->business))
            business.append(dimension.label + QLatin1Char(' ') + QString::number(dimension.value)
                            + QStringLiteral("/100"));
    }
    // The order is audience first, then verdict. Both are strings, so swapping them would compile
    // without complaint.
    std::optional<std::pair<QString, QString>> audience;
    if (report && report->demand)
        audience = std::make_pair(report->demand->audience, report->demand->verdict);

    PromptTexts::MarketingFacts facts;
    facts.projectName = project.name;
    facts.vision = vision;
    facts.radar = PromptTexts::marketingRadar(hasPotential, business, audience);
    facts.landingLine = PromptTexts::landingLine(record ? record->landingUrl : std::nullopt);

    const QStringList keywords = OpenCliBridge::keywords(project.name + QLatin1Char(' ') + vision);
    QCoro::Task<std::optional<QString>> searching = OpenCliBridge::marketSignals(keywords);
    // The signals are optional: without them the run goes on and the prompt is built all the same.
    // They stay in facts because they are also written into the strategy later.
    facts.marketSignals = co_await std::move(searching);
    if (!self)
        co_return false;
    QCoro::Task<ProjectContext> gathering = ProjectContext::gatherInBackground(project.path);
    const ProjectContext context = co_await std::move(gathering);
    if (!self)
        co_return false;
    const QString prompt = PromptTexts::marketingPrompt(facts, context);
    const QString model = modelFor(true);

    std::optional<QString> failure;
    try {
        QCoro::Task<QString> asking = provider->complete(prompt, model);
        const QString answer = co_await std::move(asking);
        if (!self)
            co_return false;
        // Not const, unlike the decoded results of the other works, because its market signals are
        // overwritten before storing.
        std::optional<MarketingStrategy> strategy = JSONRepair::decode<MarketingStrategy>(answer);
        if (!strategy) {
            setStatusMessage(StoreTexts::marketingUnreadable(project.name));
            // The file name is the same for every project, so the name alone does not tell whose
            // answer it holds; the warning that follows names the project.
            ACPBridge::dumpRaw(answer, kMarketingRawFile);
            // The log gets only the length of the answer, counted in graphemes, not its text.
            TolvarLogger::warn(QStringLiteral("analyzeMarketing: unparseable result for ") + project.name
                               + QStringLiteral(" (") + QString::number(Text::graphemeCount(answer))
                               + QStringLiteral(" chars)"));
            co_return false;
        }
        // Only the signals that really went into the prompt are kept.
        strategy->marktsignale = facts.marketSignals;
        QCoro::Task<> storing = m_scanner->updateMarketing(project, *strategy);
        co_await std::move(storing);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return false;
    if (failure) {
        actionFailed(QStringLiteral("marketing"), project.name, *failure);
        co_return false;
    }
    setStatusMessage(StoreTexts::marketingDone(project.name));
    co_return true;
}

// -- full analysis ----------------------------------------------------------------------

QCoro::Task<bool> TolvarStore::fullAnalysisWork(Project project)
{
    QPointer<TolvarStore> self(this);
    // Only the report as it was at the start decides which single analyses
    // run: what the steps store themselves changes nothing here.
    std::optional<ReEntryReport> starting;
    // Copied before the first wait. A project without a cache entry, data or report leaves this
    // empty, and then all four single analyses run.
    if (const FolderCache *entry = cached(project.id); entry && entry->data)
        starting = entry->data->report;

    // Counts the steps really carried out, including the deep analysis; skipped ones are left out.
    // If the starting report has potential and demand, steps 1, 3 and 5 run; should step 3 fail,
    // the closing line is given 1 failed of 3.
    int run = 0;
    int failed = 0;
    // Capturing by reference is fine across the waits, since both counters live in the same
    // coroutine frame as the lambda.
    const auto counted = [&run, &failed](bool succeeded) {
        ++run;
        if (!succeeded)
            ++failed;
    };

    setStatusMessage(StoreTexts::fullAnalysisStep(1));
    QCoro::Task<bool> deep = runDeepAnalyze(project.id, true);
    const bool deepDone = co_await std::move(deep);
    if (!self)
        co_return false;
    // A failed deep analysis is only counted; the single analyses still get their turn.
    counted(deepDone);

    // The single analyses whose part the starting report lacks, in order.
    struct Step {
        // Fixed to the analysis rather than counted up, so skipped steps leave gaps: with
        // potential already present, the status goes from step 1 to step 3.
        int number;
        bool present;
        // The works share one signature, which lets a single loop call them through a member
        // pointer.
        QCoro::Task<bool> (TolvarStore::*work)(Project);
    };
    // Built after the deep analysis has run, yet it reads only the earlier copy of the report. The
    // setup check is not part of this table.
    const Step steps[] = {
        {2, starting && starting->potential, &TolvarStore::_analyzePotential},
        {3, starting && starting->implementation, &TolvarStore::_analyzeImplementation},
        {4, starting && starting->demand, &TolvarStore::_validateDemand},
        {5, starting && starting->marketing, &TolvarStore::_analyzeMarketing},
    };
    for (const Step &step : steps) {
        if (step.present)
            continue;
        setStatusMessage(StoreTexts::fullAnalysisStep(step.number));
        // Calls the work directly, not through startAction, so the running set of the single
        // analysis is not marked. The project is passed as a copy because later steps and the
        // closing line still need it.
        QCoro::Task<bool> task = (this->*step.work)(project);
        const bool done = co_await std::move(task);
        if (!self)
            co_return false;
        counted(done);
    }

    // A failed step is not hidden behind a success line.
    setStatusMessage(failed == 0 ? StoreTexts::fullAnalysisDone(project.name)
                                 : StoreTexts::fullAnalysisIncomplete(project.name, failed, run));
    co_return failed == 0;
}

} // namespace tolvar
