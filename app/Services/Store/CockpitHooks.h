#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolvar {

// What the store asks of the project cockpit: opening the re-entry window
// and the re-entry actions (editor, an agent in a terminal). The cockpit
// lives in the view layer; the store only calls these.
class CockpitHooks
{
public:
    virtual ~CockpitHooks() = default;
    // Opens the re-entry window on a project; with no id the project list.
    virtual void showReEntry(std::optional<QUuid> projectId) = 0;
    virtual void openEditor(QString projectPath) = 0;
    // Starts `tool` ("kimi" or "jcode") in a terminal inside the project
    // folder with `action` as its prompt. The path and action reach the
    // terminal as separate arguments, never through a shell string.
    virtual void startAgent(QString projectPath, QString action, QString tool) = 0;
    // Opens the folder with the system workspace, as a file location.
    virtual void openFolder(QString path) = 0;
    // Opens a terminal window whose shell starts in the project folder.
    virtual void openTerminal(QString projectPath) = 0;
};

// Headless: records each call and opens nothing.
class RecordingCockpitHooks final : public CockpitHooks
{
public:
    struct Call {
        QString what; // "reentry", "editor", "agent", "folder" or "terminal"
        QString first;
        QString second;
        QString third;
        bool operator==(const Call &) const = default;
    };

    void showReEntry(std::optional<QUuid> projectId) override
    {
        m_calls.append({QStringLiteral("reentry"), projectId ? projectId->toString(QUuid::WithoutBraces) : QString(), {}, {}});
    }
    void openEditor(QString projectPath) override { m_calls.append({QStringLiteral("editor"), projectPath, {}, {}}); }
    void startAgent(QString projectPath, QString action, QString tool) override
    {
        m_calls.append({QStringLiteral("agent"), projectPath, action, tool});
    }
    void openFolder(QString path) override { m_calls.append({QStringLiteral("folder"), path, {}, {}}); }
    void openTerminal(QString projectPath) override
    {
        m_calls.append({QStringLiteral("terminal"), projectPath, {}, {}});
    }

    const QList<Call> &calls() const { return m_calls; }

private:
    QList<Call> m_calls;
};

} // namespace tolvar
