#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

#include "Models/Error.h"
#include "Services/Agents/AIProvider.h"

namespace tolvar {

// How long each kind of JcodeBridge run may take, in seconds.
struct JcodeRunTimeouts {
    int fast = 60;     // complete, the fast analyze, demandVerdict
    int deep = 150;    // the deep analyze, implementationAudit
    int prewarm = 300; // the warm-up run
};

// The provider that runs the jcode tool once per prompt ("jcode run … PROMPT")
// and reads the answer from the "text" member of the JSON object it prints.
// Fast runs get no tools and no working folder; deep runs may read, grep and
// glob inside the project folder, which is their working folder.
//
// The bridge holds only values fixed at creation, so any number of calls may
// be in flight at once. Each call works on its own copy of those values: a
// bridge destroyed while calls are still running does not harm them.
class JcodeBridge : public AIProvider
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

    using RunTimeouts = JcodeRunTimeouts;

    // `timeoutSeconds` is the time-out the store creates the bridge with (60);
    // each run is bounded by its own entry of `timeouts`.
    explicit JcodeBridge(QString jcodePath, int timeoutSeconds = 60, RunTimeouts timeouts = {});

    const QString &jcodePath() const { return m_settings.jcodePath; }
    int timeoutSeconds() const { return m_timeoutSeconds; }

    // Finds the jcode executable: the well-known files, then `which` through
    // /usr/bin/env, then `which` in an interactive login of the user's shell
    // (/bin/zsh, or $SHELL where there is no zsh), whose start-up files may be
    // the only place that puts jcode on the PATH; last PATH, /usr/bin and
    // /usr/local/bin. Logs the outcome. Blocks for the look-up children
    // (each bounded by kLookupTimeoutMs); call it off the main thread.
    static std::optional<QString> discoverJcode();

    // The jcode provider word for a model name, by its lower-cased beginning;
    // "auto" lets jcode choose.
    static QString providerFor(const QString &model);

    // The inside of the first fenced code block of an answer, if any.
    static std::optional<QString> extractJSON(const QString &from);

    // The record's top-level "project_path" text; empty when the bytes do not
    // parse as an object or the member is missing or not text.
    static QString projectPath(const QByteArray &record);

    // Runs a look-up command (`which`) with only its standard output piped
    // and returns the trimmed output when it names an existing file. Nothing
    // when it cannot start, prints nothing usable or outlives `timeoutMs`
    // (it is then terminated, and killed if it ignores that).
    static std::optional<QString> runWhichJcode(const QString &shell, const QStringList &args,
                                                int timeoutMs = kLookupTimeoutMs);
    static constexpr int kLookupTimeoutMs = 10000;

    // The shell whose interactive start-up is asked for jcode: /bin/zsh when
    // present, otherwise $SHELL; nothing when neither is there.
    static std::optional<QString> interactiveShell();

    // Starts one tiny run in the background so the tool is warm for the first
    // real request, and returns at once. Its outcome is ignored; it goes on
    // even when the bridge is replaced.
    void prewarm(const QString &model) const;

    QCoro::Task<ReEntryReport> analyze(QByteArray projectTolvarData, QString model,
                                       std::optional<QString> promptTemplate, bool deep) override;
    QCoro::Task<QString> complete(QString prompt, QString model) override;
    QCoro::Task<std::optional<DemandVerdict>> demandVerdict(QString projectPath, QString model) override;
    QCoro::Task<std::optional<ImplementationAudit>> implementationAudit(QString projectPath, QString model) override;

    // What the bridge makes of one run's output, for analyze: the report in
    // the envelope's "text" (whole, fenced or between the outer braces), else
    // the whole output, else a report that only carries its start as ai_note.
    static ReEntryReport readReport(const QString &output);

    // The envelope's "text" member when the output is such an object,
    // otherwise the whole output.
    static QString answerText(const QString &output);

    // The values a call works with, copied when it starts.
    struct Settings {
        QString jcodePath;
        RunTimeouts timeouts;
    };

private:
    Settings m_settings;
    int m_timeoutSeconds;
};

} // namespace tolvar
