// Area `kitservice`: the application's feedback kit service, run step by
// step in one process against the service the build names (or, for tests,
// the loopback address in TOLVAR_FEEDBACK_BASE_URL). Prints every "[VNK]"
// line the steps wrote and each step's result: the report flag for
// `report`, null for the others.

#include "Probe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include "Services/Core/Async.h"
#include "Services/Integration/VantelKitService.h"
#include "Services/Integration/VnkLog.h"

namespace {

using namespace tolvar;

// Shared by the usage errors below and by the registrar. As a constant pointer it is ready before
// the registrar is constructed during static initialisation.
const char *const kUsage =
    "kitservice run STEP...  (STEP: start | report TITLE DESCRIPTION SCREEN PNG|- | track TEXT | shutdown)";

// Runs the words as one script against the single shared service, so a later step meets the state
// an earlier one left. "start report T D S - shutdown" yields three results: null, the report
// flag, null.
int run(const QStringList &steps)
{
    QStringList lines;
    VnkLog::setSink([&lines](const QString &line) { lines.append(line); });
    VantelKitService &service = VantelKitService::shared();
    QJsonArray results;
    // The index counts words, not steps. In "start track oops shutdown" it visits 0, 1 and 3,
    // because track moves it past its own text.
    for (qsizetype at = 0; at < steps.size(); ++at) {
        const QString &step = steps.at(at);
        if (step == QLatin1String("start")) {
            Async::runToCompletion(service.start());
            results.append(QJsonValue::Null);
        } else if (step == QLatin1String("shutdown")) {
            Async::runToCompletion(service.shutdown());
            results.append(QJsonValue::Null);
        } else if (step == QLatin1String("track") && at + 1 < steps.size()) {
            Async::runToCompletion(service.trackError(steps.at(++at)));
            // Four words must follow: with report at index 1, six words pass (1 + 4 < 6), while
            // five fall through to the usage error.
            results.append(QJsonValue::Null);
        } else if (step == QLatin1String("report") && at + 4 < steps.size()) {
            const QString title = steps.at(at + 1);
            const QString description = steps.at(at + 2);
            const QString screen = steps.at(at + 3);
            const QString pngPath = steps.at(at + 4);
            at += 4;
            // Stays unset only for "-". An empty file still gives a set, zero-length value, so the
            // two cases reach reportBug differently.
            std::optional<QByteArray> png;
            if (pngPath != QLatin1String("-")) {
                QFile file(pngPath);
                if (!file.open(QIODevice::ReadOnly))
                    return probe::failure(QStringLiteral("cannot read ") + pngPath);
                png = file.readAll();
            }
            results.append(Async::runToCompletion(service.reportBug(title, description, screen, png)));
        } else {
            return probe::usageError(QString::fromLatin1(kUsage));
        }
    }
    VnkLog::setSink({});
    probe::printJson(QJsonObject{{QStringLiteral("log"), QJsonArray::fromStringList(lines)},
                                 {QStringLiteral("results"), results}});
    return probe::Ok;
}

int kitServiceArea(const QStringList &args)
{
    // "run" alone is refused, so the step list handed on has at least one word.
    if (args.size() < 2 || args.first() != QLatin1String("run"))
        return probe::usageError(QString::fromLatin1(kUsage));
    return run(args.mid(1));
}

const probe::Registrar kitServiceRegistrar("kitservice", kUsage,
                                           [](const QStringList &args) { return kitServiceArea(args); });

} // namespace
