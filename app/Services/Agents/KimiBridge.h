#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

#include "Models/Error.h"
#include "Services/Agents/AIProvider.h"

namespace tolvar {

// How long each kind of KimiBridge run may take, in seconds.
struct KimiRunTimeouts {
    int deep = 150;    // the first answer of a deep analysis
    int standard = 90; // every other run: fast analysis, retries, complete, demandVerdict
};

// The provider that runs the kimi tool once per prompt ("kimi -p PROMPT
// --output-format text [-m MODEL]") and takes its whole standard output as
// the answer. The tool gets no working folder and no tools: the project
// context travels inside the prompt, also for the deep analysis. Analysis
// answers go through the full JSON repair, and an unreadable first answer
// is asked for once more with a stricter prompt.
//
// The bridge holds only values fixed at creation, so any number of calls may
// be in flight at once; each call works on its own copy of them.
class KimiBridge : public AIProvider
{
public:
    // The failure of a run; the texts are shown in the store's status line.
    class BridgeError : public Error
    {
    public:
        enum class Kind { ExecutionFailed, Timeout };
        static BridgeError executionFailed(const QString &message);
        static BridgeError timeout();
        Kind kind() const { return m_kind; }

    private:
        BridgeError(Kind kind, QString message) : Error(std::move(message)), m_kind(kind) {}
        Kind m_kind;
    };

    using RunTimeouts = KimiRunTimeouts;

    // `model` goes to every run (empty: no "-m", the tool's default); the
    // model argument of the operations is not used. `timeoutSeconds` is the
    // time-out the store creates the bridge with (90); each run is bounded by
    // its own entry of `timeouts`.
    KimiBridge(QString kimiPath, QString model, int timeoutSeconds = 90, RunTimeouts timeouts = {});

    const QString &kimiPath() const { return m_settings.kimiPath; }
    const QString &model() const { return m_settings.model; }
    int timeoutSeconds() const { return m_timeoutSeconds; }

    // Finds the kimi executable: the well-known files, then `which` through
    // /usr/bin/env, last PATH, /usr/bin and /usr/local/bin. Logs the outcome.
    // Blocks for the look-up child (bounded); call it off the main thread.
    static std::optional<QString> discoverKimi();

    // The report in an answer through the full repair; otherwise a report
    // whose only field is ai_note, the answer's first 400 characters, so an
    // unreadable answer still reaches the user.
    static ReEntryReport parseReport(const QString &answer);

    // The line that tells kimi, between the filled template and the project
    // context of a deep analysis, to answer from the context alone.
    static QString deepContextHeader();

    QCoro::Task<ReEntryReport> analyze(QByteArray projectTolvarData, QString model,
                                       std::optional<QString> promptTemplate, bool deep) override;
    QCoro::Task<QString> complete(QString prompt, QString model) override;
    QCoro::Task<std::optional<DemandVerdict>> demandVerdict(QString projectPath, QString model) override;

    // The values a call works with, copied when it starts.
    struct Settings {
        QString kimiPath;
        QString model;
        RunTimeouts timeouts;
    };

private:
    Settings m_settings;
    int m_timeoutSeconds;
};

} // namespace tolvar
