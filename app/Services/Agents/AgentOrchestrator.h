#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <tuple>

#include "Models/Error.h"
#include "Models/Json.h"
#include "Models/ReEntryReport.h"
#include "Services/Agents/AIProvider.h"
#include "Services/Agents/OrchestratorLanes.h"

namespace tolvar {

class ProjectContext;

// The answer of one lane or of the fast analysis: any of the report fields
// that the lanes ask for, under the report's own JSON keys. Decoding is
// strict: one mistyped member or one rejected list element fails it all.
struct PartialResult {
    std::optional<qint64> overallGemScore;
    std::optional<qint64> recency;
    std::optional<qint64> progress;
    std::optional<qint64> impact;
    std::optional<qint64> effortToComplete;
    std::optional<QString> aiNote;
    std::optional<QString> aiSuggestion;
    std::optional<qint64> resumptionEase;
    std::optional<QString> reEntryAction;
    std::optional<QString> reEntryWhy;
    std::optional<QString> reEntryEffort;
    std::optional<QString> vision;
    std::optional<QString> accent;
    std::optional<QList<ScoreDimension>> scoreBreakdown;
    std::optional<QList<CommitState>> lastState;
    std::optional<QList<OpenThread>> threads;
    std::optional<QList<ArchLayer>> architecture;
    std::optional<QList<ArchEdge>> edges;
    std::optional<QList<StackItem>> stack;
    std::optional<QList<RoadmapItem>> roadmap;
    std::optional<QStringList> history;
    std::optional<QList<Capability>> capabilities;
    std::optional<QList<DimensionScore>> dimensions;

    // A partial whose only field is the note.
    static PartialResult withAiNote(QString aiNote);

    bool operator==(const PartialResult &) const = default;

    static auto jsonFields()
    {
        using P = PartialResult;
        return std::tuple{json::field("overall_gem_score", &P::overallGemScore),
                          json::field("recency", &P::recency),
                          json::field("progress", &P::progress),
                          json::field("impact", &P::impact),
                          json::field("effort_to_complete", &P::effortToComplete),
                          json::field("ai_note", &P::aiNote),
                          json::field("ai_suggestion", &P::aiSuggestion),
                          json::field("resumption_ease", &P::resumptionEase),
                          json::field("re_entry_action", &P::reEntryAction),
                          json::field("re_entry_why", &P::reEntryWhy),
                          json::field("re_entry_effort", &P::reEntryEffort),
                          json::field("vision", &P::vision),
                          json::field("accent", &P::accent),
                          json::field("score_breakdown", &P::scoreBreakdown),
                          json::field("last_state", &P::lastState),
                          json::field("threads", &P::threads),
                          json::field("architecture", &P::architecture),
                          json::field("edges", &P::edges),
                          json::field("stack", &P::stack),
                          json::field("roadmap", &P::roadmap),
                          json::field("history", &P::history),
                          json::field("capabilities", &P::capabilities),
                          json::field("dimensions", &P::dimensions)};
    }
};

// Lays a partial over a report: every field the partial has replaces the
// report's (an empty list or text included, lists whole); every other field
// stays. Demand, potential, implementation, marketing and the setup check
// are never touched.
void merge(ReEntryReport &report, const PartialResult &partial);

// An agent provider that runs jcode once per prompt, each time as a fresh
// one-shot child without tools in the temporary folder. A deep analysis asks
// five focused questions at once and merges the answers as they come in.
// Answers are cut to their outermost braces and decoded strictly, without
// repair. Nothing is cached, stored or retried.
//
// Every call copies the two settings first and touches the orchestrator no
// more after its first suspension, so a call may outlive the object.
class AgentOrchestrator : public AIProvider
{
public:
    class AgentError : public Error
    {
    public:
        enum class Kind { ExecFailed };

        // "Agent failed: execFailed(\"…\")", the message quoted and escaped.
        explicit AgentError(QString payload);

        Kind kind() const { return Kind::ExecFailed; }
        const QString &payload() const { return m_payload; }

    private:
        QString m_payload;
    };

    AgentOrchestrator(QString jcodePath, qint64 timeoutSeconds);

    QCoro::Task<ReEntryReport> analyze(QByteArray projectTolvarData, QString model,
                                       std::optional<QString> promptTemplate, bool deep) override;
    QCoro::Task<QString> complete(QString prompt, QString model) override;
    QCoro::Task<QList<Capability>> capabilities(QString projectPath, QString model) override;
    QCoro::Task<std::optional<DemandVerdict>> demandVerdict(QString projectPath, QString model) override;

    // The git line of the record's "git" object: "N Commits, Dd stale,
    // letzter: MESSAGE", or "kein Git" without one.
    static QString gitSummaryString(const std::optional<QJsonObject> &git);

    // The slice from the first "{" through the last "}", or the whole answer
    // when there is no such pair in that order.
    static QString answerSlice(const QString &answer);

    // The answer's slice strictly decoded, or none.
    static std::optional<PartialResult> readPartial(const QString &answer);
    static std::optional<DemandVerdict> readDemand(const QString &answer);

    // What a lane keeps of its answer: the decoded partial, else the lane's
    // fallback (the vision lane keeps the answer's first 200 characters as
    // its note; the others keep nothing).
    static PartialResult laneResult(OrchestratorLanes::Lane lane, const QString &answer);

private:
    struct Tool {
        QString path;
        qint64 timeoutSeconds = 0;
    };

    // The tool run behind every operation; the answer text, or AgentError.
    static QCoro::Task<QString> runJcode(Tool tool, QString model, QString prompt);

    static QCoro::Task<PartialResult> analyzeVisionAndScore(Tool tool, ProjectContext context, QString gitSummary,
                                                            QString model);
    static QCoro::Task<PartialResult> analyzeArchitecture(Tool tool, ProjectContext context, QString model);
    static QCoro::Task<PartialResult> analyzeRoadmap(Tool tool, ProjectContext context, QString gitSummary,
                                                     QString model);
    static QCoro::Task<PartialResult> analyzeThreads(Tool tool, ProjectContext context, QString gitSummary,
                                                     QString model);
    static QCoro::Task<PartialResult> analyzeCapabilities(Tool tool, ProjectContext context, QString model);
    static QCoro::Task<std::optional<DemandVerdict>> analyzeDemand(Tool tool, ProjectContext context, QString model);

    // One lane's prompt and tool run; the answer text.
    static QCoro::Task<QString> askLane(Tool tool, OrchestratorLanes::Lane lane, ProjectContext context,
                                        QString gitSummary, QString model);
    // One lane of the deep analysis; none when its tool run failed.
    static QCoro::Task<std::optional<PartialResult>> runLane(Tool tool, OrchestratorLanes::Lane lane,
                                                             ProjectContext context, QString gitSummary,
                                                             QString model);
    static QCoro::Task<ReEntryReport> analyzeDeep(Tool tool, QString projectPath, ProjectContext context,
                                                  QString gitSummary, QString model);

    const Tool m_tool;
};

} // namespace tolvar
