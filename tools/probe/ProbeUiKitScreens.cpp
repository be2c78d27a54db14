// `ui shot|dump release` and `ui shot|dump boundary`: the runtime-error
// kit's release screens and error boundary, offscreen, on a configured kit.

#include "Probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

#include "Core/ErrorObserver.h"
#include "HalvikRunApp.h"
#include "UI/ErrorBoundary.h"
#include "UI/Release/ReleaseErrorScreens.h"

namespace {

using namespace halvik;

// Takes the first place the name occurs and returns the word after it, whatever that word is. A
// missing name and a name that stands last both give nullopt.
std::optional<QString> option(const QString &name)
{
    const QStringList &words = probe::viewOptions();
    const qsizetype at = words.indexOf(name);
    if (at < 0 || at + 1 >= words.size())
        return std::nullopt;
    return words.at(at + 1);
}

// An absent `--variant` means friendly, while an unknown word gives nullopt. The two shot builders
// below turn that into a null widget, so a misspelt variant builds no screen.
std::optional<ReleaseScreenVariant> variantOption()
{
    const QString text = option(QStringLiteral("--variant")).value_or(QStringLiteral("friendly"));
    if (text == QLatin1String("friendly"))
        return ReleaseScreenVariant::friendly;
    if (text == QLatin1String("minimal"))
        return ReleaseScreenVariant::minimal;
    if (text == QLatin1String("illustrated"))
        return ReleaseScreenVariant::illustrated;
    return std::nullopt;
}

// Returns the kit once its start tasks are done or five seconds have passed, whichever comes
// first, so a caller can't assume that the tasks finished. Events are processed while waiting,
// which lets work queued on this thread go on.
HalvikRunApp &configuredKit(ReleaseScreenVariant variant)
{
    HalvikRunAppConfig config;
    config.releaseScreenVariant = variant;
    HalvikRunApp &kit = HalvikRunApp::configure(nullptr, config);
    QElapsedTimer waited;
    waited.start();
    while (!kit.startTasksDone().isFinished() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return kit;
}

// Spins the loop until `done` holds, at most one second.
template<typename Condition>
void spinUntil(Condition done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Runs even if the condition held at once, so that events queued by the change that met it are
    // handled before the caller looks.
    QCoreApplication::processEvents();
}

// Carries the "start" step from the shot to the dump. The shot assigns a new array; the dump
// appends to a copy, so this one keeps just that first step.
QJsonArray &boundarySteps()
{
    static QJsonArray steps;
    return steps;
}

// Without a kit or an overlay the entry ends with `overlay: false`, and the screen, total and
// paused keys are left out.
QJsonObject step(const QString &name, ErrorBoundary &boundary)
{
    QJsonObject out;
    out.insert(QStringLiteral("step"), name);
    HalvikRunApp *kit = HalvikRunApp::shared();
    if (!kit || !boundary.overlay()) {
        out.insert(QStringLiteral("overlay"), false);
        return out;
    }
    out.insert(QStringLiteral("screen"), boundary.overlay()->isVisible());
    out.insert(QStringLiteral("total"), kit->observer().totalErrorCount());
    out.insert(QStringLiteral("paused"), kit->observer().isPaused());
    return out;
}

// Needs a configured kit, because shared() is used without a check. Call it past the
// `--unconfigured` test or an overlay check, as the code below does.
void reportError(const QString &message)
{
    HalvikRunApp::shared()->report(CaughtError::fromMessage(QStringLiteral("ProbeError"), message));
}

const probe::ShotKind releaseShot("release", [](tolvar::TolvarStore &) -> std::unique_ptr<QWidget> {
    const auto variant = variantOption();
    if (!variant)
        return nullptr;
    HalvikRunApp &kit = configuredKit(*variant);
    auto screen = std::make_unique<ReleaseErrorScreen>(&kit.observer(), []() {});
    screen->resize(480, 640);
    return screen;
});

// The "start" step is taken before the error is reported, so it shows the boundary at rest. The
// wait afterwards brings the overlay up before the picture is taken.
const probe::ShotKind boundaryShot("boundary", [](tolvar::TolvarStore &) -> std::unique_ptr<QWidget> {
    const bool unconfigured = probe::viewOptions().contains(QStringLiteral("--unconfigured"));
    if (!unconfigured) {
        const auto variant = variantOption();
        if (!variant)
            return nullptr;
        configuredKit(*variant);
    }
    auto *content = new QLabel(QStringLiteral("Host view"));
    content->setAlignment(Qt::AlignCenter);
    auto boundary = std::make_unique<ErrorBoundary>(content);
    boundary->resize(480, 640);
    boundary->show();
    boundarySteps() = QJsonArray{step(QStringLiteral("start"), *boundary)};
    if (!unconfigured) {
        reportError(QStringLiteral("probe error"));
        ErrorBoundary *raw = boundary.get();
        spinUntil([raw]() { return raw->overlay()->isVisible() && HalvikRunApp::shared()->observer().isPaused(); });
    }
    return boundary;
});

// Goes on from the state the shot left: an error is already up, so "error" is recorded first. Each
// later step acts, waits and then records. Without an overlay the result is the "start" step
// alone.
const probe::DumpKind boundaryDump("boundary", [](QWidget &view) -> QJsonValue {
    auto *boundary = qobject_cast<ErrorBoundary *>(&view);
    QJsonArray steps = boundarySteps();
    if (!boundary || !boundary->overlay())
        return steps;
    ErrorObserver &observer = HalvikRunApp::shared()->observer();
    steps.append(step(QStringLiteral("error"), *boundary));
    reportError(QStringLiteral("while shown"));
    // The condition never holds, so this waits the full second: the screen is already visible and
    // the observer paused, which leaves no change to wait for.
    spinUntil([]() { return false; });
    steps.append(step(QStringLiteral("error-while-shown"), *boundary));
    ErrorScreenButton *button = boundary->overlay()->screen()->button();
    button->click();
    spinUntil([&]() { return !boundary->overlay()->isVisible() && !observer.isPaused(); });
    steps.append(step(QStringLiteral("retry"), *boundary));
    reportError(QStringLiteral("again"));
    spinUntil([&]() { return boundary->overlay()->isVisible() && observer.isPaused(); });
    steps.append(step(QStringLiteral("error-again"), *boundary));
    return steps;
});

} // namespace
