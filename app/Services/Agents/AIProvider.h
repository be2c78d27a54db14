#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "Models/AnalysisRecords.h"
#include "Models/ReEntryReport.h"

namespace tolvar {

// The one interface through which the store asks an outside coding-agent
// tool to work on a project. Every implementation accepts overlapping calls
// (the store scores several projects at once) and never blocks its caller.
// A failure throws the implementation's own error type (a tolvar::Error
// whose message is a short readable text for the status line or the log).
class AIProvider
{
public:
    virtual ~AIProvider() = default;

    // The re-entry analysis of a project. `projectTolvarData` is the stored
    // record as JSON (its "project_path" names the folder, its "git" object
    // the git facts); `deep` asks for the full report instead of the fast
    // card; only the deep analysis uses `promptTemplate`.
    virtual QCoro::Task<ReEntryReport> analyze(QByteArray projectTolvarData, QString model,
                                               std::optional<QString> promptTemplate, bool deep) = 0;

    // A free prompt; the answer text.
    virtual QCoro::Task<QString> complete(QString prompt, QString model) = 0;

    // The project's reusable capabilities. Default: the empty list, at once,
    // without an agent call.
    virtual QCoro::Task<QList<Capability>> capabilities(QString projectPath, QString model);

    // A demand verdict, or none when the answer is unreadable.
    virtual QCoro::Task<std::optional<DemandVerdict>> demandVerdict(QString projectPath, QString model) = 0;

    // An implementation audit, or none. Default: none, at once, without an
    // agent call.
    virtual QCoro::Task<std::optional<ImplementationAudit>> implementationAudit(QString projectPath, QString model);

    // Answers a prompt on behalf of a project folder through complete(); the
    // folder is not used and never reaches the agent (callers name the
    // working folder inside the prompt). Not virtual: no implementation may
    // replace it.
    QCoro::Task<QString> completeIn(QString path, QString prompt, QString model);
};

} // namespace tolvar
