#pragma once

// An agent provider played in process, for store tests that need to see
// exactly what the store asks and to answer slowly, wrongly or not at all.

#include <QStringList>

#include <QCoroTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "Models/Error.h"
#include "Services/Agents/AIProvider.h"
#include "Services/Core/Async.h"

namespace tolvar::testing {

class FakeProviderError : public Error
{
public:
    explicit FakeProviderError(QString message) : Error(std::move(message)) {}
};

class FakeProvider : public AIProvider
{
public:
    // The answer to a prompt; throwing a FakeProviderError fails the call.
    std::function<QString(const QString &prompt)> answer = [](const QString &) { return QString(); };
    // The capabilities of a project folder; throwing fails the call.
    std::function<QList<Capability>(const QString &path)> capabilitiesOf = [](const QString &) {
        return QList<Capability>();
    };
    // The score card for a project record; throwing a FakeProviderError
    // fails the call. Without one every analysis fails.
    std::function<ReEntryReport(const QByteArray &record)> cardOf;
    // While set, each analysis waits until releaseAnalyses(): the answers
    // held then come back together.
    bool holdAnalyses = false;
    // How long each call takes.
    int delayMs = 0;

    QStringList prompts;
    QStringList models;
    QStringList capabilityPaths;
    int inFlight = 0;
    int peakInFlight = 0;

    QCoro::Task<ReEntryReport> analyze(QByteArray record, QString model, std::optional<QString>, bool) override
    {
        if (!cardOf)
            throw FakeProviderError(QStringLiteral("no analysis here"));
        models.append(model);
        if (holdAnalyses) {
            auto released = std::make_shared<Async::Event>();
            m_held.push_back(released);
            co_await released->wait();
        }
        co_await wait();
        ReEntryReport card = cardOf(record);
        co_return card;
    }

    int heldAnalyses() const { return int(m_held.size()); }
    // Lets every held analysis answer, each from a turn of the event loop
    // queued here, all in one go; later ones answer at once.
    void releaseAnalyses()
    {
        holdAnalyses = false;
        for (const std::shared_ptr<Async::Event> &released : std::exchange(m_held, {}))
            released->set();
    }

    QCoro::Task<QString> complete(QString prompt, QString model) override
    {
        prompts.append(prompt);
        models.append(model);
        co_await wait();
        QString text = answer(prompt);
        co_return text;
    }

    QCoro::Task<QList<Capability>> capabilities(QString projectPath, QString model) override
    {
        capabilityPaths.append(projectPath);
        models.append(model);
        ++inFlight;
        peakInFlight = std::max(peakInFlight, inFlight);
        co_await wait();
        --inFlight;
        QList<Capability> found = capabilitiesOf(projectPath);
        co_return found;
    }

    QCoro::Task<std::optional<DemandVerdict>> demandVerdict(QString, QString) override
    {
        co_return std::nullopt;
    }

private:
    std::vector<std::shared_ptr<Async::Event>> m_held;

    QCoro::Task<> wait() const
    {
        if (delayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
    }
};

} // namespace tolvar::testing
