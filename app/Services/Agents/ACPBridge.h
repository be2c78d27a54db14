#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Services/Agents/ACPClient.h"
#include "Services/Agents/AIProvider.h"

namespace tolvar {

// The provider for agent tools that speak the Agent Client Protocol (kimi
// with "acp", jcode with "acp --provider P --no-update"). The agent is
// started on first need and kept running across calls; every call opens a
// fresh session on it, and a failed call discards it, so the next call
// starts a new one with a new handshake. Failures throw ACPClient::ACPError.
//
// Sessions without a project folder (free prompts, analyses, demand
// verdicts: their prompts carry the whole context) may not read any file;
// the implementation audit's session reads inside the project folder only,
// and so does the setup check's, the one session that may also be granted
// running commands (completeWithCommands).
//
// Answers that yield no usable report are kept in the temporary folder
// ("tolvar-acp-raw.txt", "tolvar-acp-retry.txt") for inspection.
class ACPBridge : public AIProvider
{
public:
    using ProgressHandler = ACPClient::ProgressHandler;

    // Waits per prompt; the defaults are the product's. Tests shorten them.
    struct Limits {
        int promptSeconds = 240;   // a free prompt, and so every analysis answer
        int auditSeconds = 600;    // the implementation audit
        int followUpSeconds = 300; // the audit's follow-up question
        ACPClient::Limits client;  // handshake, sessions, shutdown
    };

    ACPBridge(QString command, QStringList args, QString model);
    ACPBridge(QString command, QStringList args, QString model, Limits limits);
    ~ACPBridge() override;
    ACPBridge(const ACPBridge &) = delete;
    ACPBridge &operator=(const ACPBridge &) = delete;

    QString command() const { return m_command; }
    QStringList arguments() const { return m_args; }
    QString model() const { return m_model; }

    // The bridge-wide hook for progress lines: used by every call that does
    // not bring its own, from now on (also by an agent already running).
    void setProgressHandler(ProgressHandler handler);

    // Starts the agent if none runs and proves it answers. Returns a short
    // text. Throws the start or ping failure; a failed ping keeps the agent.
    QCoro::Task<QString> healthCheck();

    QCoro::Task<ReEntryReport> analyze(QByteArray projectTolvarData, QString model,
                                       std::optional<QString> promptTemplate, bool deep) override;
    QCoro::Task<QString> complete(QString prompt, QString model) override;
    QCoro::Task<std::optional<DemandVerdict>> demandVerdict(QString projectPath, QString model) override;
    // Never throws: every failure is logged and gives none (or, when only
    // the follow-up fails, the audit as decoded).
    QCoro::Task<std::optional<ImplementationAudit>> implementationAudit(QString projectPath, QString model) override;

    // The same calls with a progress hook of their own, which wins over the
    // bridge-wide one for this call's session: parallel analyses each see
    // only their own lines. An empty hook means the bridge-wide one.
    QCoro::Task<ReEntryReport> analyze(QByteArray projectTolvarData, QString model,
                                       std::optional<QString> promptTemplate, bool deep, ProgressHandler progress);
    QCoro::Task<QString> complete(QString prompt, QString model, ProgressHandler progress);
    QCoro::Task<std::optional<DemandVerdict>> demandVerdict(QString projectPath, QString model,
                                                            ProgressHandler progress);
    QCoro::Task<std::optional<ImplementationAudit>> implementationAudit(QString projectPath, QString model,
                                                                        ProgressHandler progress);

    // A prompt for work the user started on purpose that has to run
    // commands in the project (the setup check): its own session lies in
    // `projectPath`, reads files inside it only, and may be granted running
    // commands; every other session stays read-only. Waits as long as the
    // implementation audit. Throws like complete().
    QCoro::Task<QString> completeWithCommands(QString projectPath, QString prompt, QString model);

    // Keeps `text` in the temporary folder under `name` (one path
    // component), replacing the file atomically, readable by the user only.
    // Write errors are ignored; the DEBUG line is logged either way.
    static void dumpRaw(const QString &text, const QString &name);

private:
    struct Agent;

    QCoro::Task<std::shared_ptr<Agent>> readyClient();
    void discard(const std::shared_ptr<Agent> &agent);
    static QString projectPath(const QByteArray &record);

    QString m_command;
    QStringList m_args;
    QString m_model; // given at creation; each call uses its own model argument
    Limits m_limits;
    std::shared_ptr<Agent> m_client;
    ProgressHandler m_progressHandler;
    // Every agent still held by some call, so that the bridge's end ends
    // them all; and the flag that tells resumed calls the bridge is gone.
    std::vector<std::weak_ptr<Agent>> m_agents;
    std::shared_ptr<bool> m_alive;
};

} // namespace tolvar
