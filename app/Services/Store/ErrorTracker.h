#pragma once

#include <QStringList>
#include <QString>
#include <optional>

namespace tolvar {

// Where the store reports failed scorings and analyses (the project's name
// and the error text). The feedback kit's error tracking plugs in here once
// the kit is integrated; until then reports go nowhere.
class ErrorTracker
{
public:
    virtual ~ErrorTracker() = default;
    // Never fails and never blocks the caller.
    virtual void trackError(QString message, std::optional<QString> stackTrace) = 0;
};

// No kit started: every report is dropped.
class NullErrorTracker final : public ErrorTracker
{
public:
    void trackError(QString, std::optional<QString>) override {}
};

// Keeps the reported messages, for tests.
class RecordingErrorTracker final : public ErrorTracker
{
public:
    void trackError(QString message, std::optional<QString>) override { m_messages.append(std::move(message)); }
    const QStringList &messages() const { return m_messages; }

private:
    QStringList m_messages;
};

} // namespace tolvar
