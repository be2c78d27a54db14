// `kit snapshot`, `kit screenshot`, `kit screens`, `kit reconnects` and
// `kit capture`: what the kit sees of the device, the windows and the network.

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

#include <memory>

#include "Delivery/ConnectivityMonitor.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Delivery/NetworkCaptureService.h"
#include "ProbeKit.h"
#include "Delivery/ScreenTracking.h"
#include "Delivery/Screenshot.h"
#include "Core/SnapshotProvider.h"

namespace probe::kit {
namespace {

int snapshotVerb(const QStringList &)
{
    QJsonObject out;
    out.insert(QStringLiteral("device"), vnk::json::textMap(vnk::DefaultSnapshotProvider::device()));
    out.insert(QStringLiteral("app"), vnk::json::textMap(vnk::DefaultSnapshotProvider::app()));
    printJson(out);
    return Ok;
}

// OUT.png must be the first argument, as the file is opened from args.first(); --window and its
// two numbers come after it.
int screenshotVerb(const QStringList &args)
{
    if (args.isEmpty())
        return usageError(QStringLiteral("kit screenshot OUT.png [--window W H]"));
    // Declared outside the if so that the window still exists when the capture is taken.
    std::unique_ptr<QWidget> window;
    const qsizetype at = args.indexOf(QStringLiteral("--window"));
    if (at >= 0) {
        window = std::make_unique<QWidget>();
        // With OUT.png --window 320 200 the option is at index 1 and the numbers at 2 and 3.
        // value() gives an empty text past the end and toInt turns that into 0, so a missing
        // number means size 0 and not an access out of range.
        window->setFixedSize(args.value(at + 1).toInt(), args.value(at + 2).toInt());
        window->show();
        // Lets the window handle its pending show and paint events before it is captured.
        QCoreApplication::processEvents();
    }
    const auto png = vnk::Screenshot::capturePNG();
    if (!png)
        return failure(QStringLiteral("no window to capture"));
    QFile file(args.first());
    // write returns the number of bytes taken, or -1, so a partly written file is reported as a
    // failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(*png) != png->size())
        return failure(file.errorString());
    // The size is read back from the PNG bytes and not from the widget, so it is in image pixels,
    // which can differ from the widget's size on a scaled display.
    const QImage image = QImage::fromData(*png, "PNG");
    QJsonObject out;
    out.insert(QStringLiteral("width"), image.width());
    out.insert(QStringLiteral("height"), image.height());
    printJson(out);
    return Ok;
}

int screensVerb(const QStringList &args)
{
    const auto sequence = option(args, QStringLiteral("--sequence"));
    if (args.isEmpty() || !sequence)
        return usageError(QStringLiteral("kit screens NAME --sequence show,hide,… [--no-kit]"));
    QJsonArray tracked;
    // With --no-kit no sink is set here, so the steps run with nothing collecting names and the
    // tracked list stays empty.
    if (!flag(args, QStringLiteral("--no-kit")))
        vnk::ScreenTracking::setSink([&tracked](const QString &name) { tracked.append(name); });
    QWidget screen;
    // Attached before the first show, so that the first step of the sequence can be seen as well.
    vnk::vnkScreen(&screen, args.first());
    // Empty parts are skipped, so show,,hide is two steps. Spaces are not trimmed: in "show, hide"
    // the second word does not match and ends in the usage error.
    for (const QString &step : sequence->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (step == QStringLiteral("show"))
            screen.show();
        else if (step == QStringLiteral("hide"))
            screen.hide();
        else
            return usageError(QStringLiteral("--sequence takes show and hide"));
        // Events are handled after every step, so work queued by a show is done before the next
        // hide and the two do not run together.
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    vnk::ScreenTracking::setSink(nullptr);
    QJsonObject out;
    out.insert(QStringLiteral("tracked"), tracked);
    printJson(out);
    return Ok;
}

// Status words build the script, while stop only notes how many statuses come before it. For
// "unsatisfied stop satisfied" the script has two entries and stops holds 1.
int reconnectsVerb(const QStringList &args)
{
    QList<vnk::PathStatus> script;
    QList<int> stops; // positions in the script at which the monitor stops
    for (const QString &word : args) {
        if (word == QStringLiteral("satisfied"))
            script.append(vnk::PathStatus::Satisfied);
        else if (word == QStringLiteral("unsatisfied"))
            script.append(vnk::PathStatus::Unsatisfied);
        else if (word == QStringLiteral("requiresConnection"))
            script.append(vnk::PathStatus::RequiresConnection);
        else if (word == QStringLiteral("stop"))
            stops.append(int(script.size()));
        else
            return usageError(QStringLiteral("kit reconnects satisfied|unsatisfied|requiresConnection|stop ..."));
    }
    int calls = 0;
    auto source = std::make_unique<vnk::ScriptedPathSource>(script);
    // The monitor takes ownership of the source, so this plain pointer is kept for stepping it by
    // hand. It is valid as long as the monitor keeps the source.
    vnk::ScriptedPathSource *steps = source.get();
    vnk::ConnectivityMonitor monitor([&calls] { ++calls; }, std::move(source));
    monitor.start();
    // The index runs one past the script so that a stop after the last status is still carried
    // out. For "unsatisfied stop satisfied", round 0 steps, round 1 stops and then steps, and
    // round 2 does neither. Several stops at one position make a single call.
    for (int i = 0; i <= script.size(); ++i) {
        if (stops.contains(i))
            monitor.stop();
        if (i < script.size())
            steps->step();
    }
    QJsonObject out;
    out.insert(QStringLiteral("calls"), calls);
    printJson(out);
    return Ok;
}

// Steps are applied in order to one service, so an enable or ignore step affects the records after
// it. A step that does not decode ends the verb with a failure, and no partial result is printed.
int captureVerb(const QStringList &)
{
    vnk::NetworkCaptureService service;
    QJsonArray results;
    try {
        for (const QJsonValue &step : vnk::json::toArray(vnk::json::parse(readStdin()), QStringLiteral("steps"))) {
            const auto r = vnk::json::Reader::of(step, QStringLiteral("step"));
            // This tests whether the field is there, not its value, so {enable: false} also takes
            // this branch and turns capture off. A step does one thing: enable comes before
            // ignore, and ignore before record.
            if (const auto enable = r.optBoolean("enable")) {
                service.setEnabled(*enable);
            } else if (const auto host = r.optText("ignore")) {
                service.addIgnoredHost(*host);
            } else {
                const vnk::json::Reader request(r.object("record"));
                // Only record steps add a result. The steps enable, record, record give two
                // results, in the order of the records.
                results.append(service.record(request.text("method"), request.text("url"), request.optInteger("statusCode"),
                                              request.integer("durationMs")));
            }
        }
    } catch (const vnk::DecodeError &e) {
        return failure(QString::fromUtf8(e.what()));
    }
    QJsonArray entries;
    for (const auto &entry : service.entries())
        entries.append(entry.encode());
    QJsonObject out;
    out.insert(QStringLiteral("results"), results);
    out.insert(QStringLiteral("entries"), entries);
    printJson(out);
    return Ok;
}

const Verb snapshot("snapshot", "snapshot", snapshotVerb);
const Verb screenshot("screenshot", "screenshot OUT.png [--window W H]", screenshotVerb);
const Verb screens("screens", "screens NAME --sequence show,hide,… [--no-kit]", screensVerb);
const Verb reconnects("reconnects", "reconnects satisfied|unsatisfied|requiresConnection|stop ...", reconnectsVerb);
// The question mark on statusCode matches optInteger in captureVerb; the other three record fields
// are required.
const Verb capture("capture", "capture  (stdin: [{enable} | {ignore: HOST} | {record: {method, url, statusCode?, durationMs}}])", captureVerb);

} // namespace
} // namespace probe::kit
