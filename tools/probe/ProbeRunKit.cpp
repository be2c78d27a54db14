// Area `runkit`: the runtime-error kit's hash, bucket, loggers, start,
// pipeline, reporting task and fatal handlers.

#include "Probe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QTimer>

#include <QCoroFuture>
#include <QCoroTask>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "Catching/ErrorCatcherGlobals.h"
#include "Delivery/CrashHandler.h"
#include "Core/ErrorBucket.h"
#include "Core/ErrorObserver.h"
#include "Core/HalvikTask.h"
#include "Core/Json.h"
#include "HalvikRunApp.h"
#include "Logging/ErrorConsoleLogger.h"
#include "Logging/ErrorFileLogger.h"
#include "Logging/LogSink.h"
#include "ProbeRunKitReports.h"
#include "Services/Core/Async.h"

namespace {

using namespace halvik;

// Everything the kit writes to the system log, in order.
class RecordingSink final : public LogSink
{
public:
    // Both levels are let through, so the recording does not depend on a level filter.
    bool isEnabled(Level) const override { return true; }
    // A level other than error is recorded as "info".
    void write(Level level, const QString &text) override
    {
        QJsonObject line;
        line.insert(QStringLiteral("level"), level == Level::error ? QStringLiteral("error") : QStringLiteral("info"));
        line.insert(QStringLiteral("text"), text);
        lines.append(line);
    }
    // Read by the verbs once their work is done; the order of the array is the order of the
    // writes.
    QJsonArray lines;
};

// Call this before the kit is configured, otherwise what the start writes is missing from the
// recording. The returned pointer is how a verb reaches the lines later.
std::shared_ptr<RecordingSink> captureConsole()
{
    auto sink = std::make_shared<RecordingSink>();
    LogSink::install(sink);
    return sink;
}

// The fake clock of the stdin lines: 2026-12-20T00:00:00Z plus "at" seconds.
QDateTime clockAt(double seconds)
{
    // A fixed start makes the times in the output repeatable from run to run.
    static const QDateTime base(QDate(2026, 12, 20), QTime(0, 0), QTimeZone::utc());
    // The cast cuts toward zero, so half a millisecond is added away from zero first: 0.0006
    // seconds becomes 0.6 + 0.5 = 1.1 and then 1 ms, and -0.0006 becomes -1 ms.
    return base.addMSecs(qint64(seconds * 1000.0 + (seconds >= 0 ? 0.5 : -0.5)));
}

// All lines are read and parsed before the caller sees the first one, so a bad third line throws
// before lines one and two have had any effect.
QList<QJsonObject> stdinLines()
{
    QList<QJsonObject> out;
    const QList<QByteArray> lines = probe::readStdin().split('\n');
    for (const QByteArray &line : lines) {
        // A final newline leaves an empty last piece after the split; it and blank lines in
        // between are passed over.
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // Broken JSON, an array and a bare number all end here, because none of them yields an
        // object document.
        if (!doc.isObject())
            throw std::runtime_error("not a JSON object: " + line.toStdString());
        out.append(doc.object());
    }
    return out;
}

// "--name VALUE" options and bare flags; returns false on an unknown word.
struct Options {
    // Keyed by the option with its dashes, such as "--window". A repeated option keeps its last
    // value.
    QMap<QString, QString> values;
    QSet<QString> flags;
    QStringList positional;
};
// Each verb names the words it knows, and the result is empty when a valued option lacks its value
// or an unlisted word starts with two dashes. Words left over are collected as positional, and the
// verb has to check their number itself.
std::optional<Options> parseOptions(const QStringList &args, const QStringList &valued, const QStringList &flags)
{
    Options out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &word = args.at(i);
        // The following word is taken as the value whatever it looks like: "--message --pause"
        // sets the message to "--pause" and raises no flag.
        if (valued.contains(word)) {
            if (i + 1 >= args.size())
                return std::nullopt;
            out.values.insert(word, args.at(++i));
        } else if (flags.contains(word)) {
            out.flags.insert(word);
        } else if (word.startsWith(QLatin1String("--"))) {
            // Two dashes mark an option; a word with a single dash, such as "-5", counts as
            // positional.
            return std::nullopt;
        } else {
            out.positional.append(word);
        }
    }
    return out;
}

// The settings the control bridge starts the kit with.
HalvikRunAppConfig bridgeConfig()
{
    // Fields not set here keep the defaults of HalvikRunAppConfig. Callers apply the command-line
    // options afterwards, so an option wins over a value from here.
    HalvikRunAppConfig config;
    // The window of 2.0, the limit of 50 and the threshold of 5 are also what `bucket` and
    // `console` use when no option is given; change them together to keep the verbs comparable.
    config.deduplicationWindow = 2.0;
    config.maxLoggedErrors = 50;
    config.logToFile = false;
    config.releaseScreenVariant = ReleaseScreenVariant::friendly;
    config.burstThreshold = 5;
    config.debugServerEnabled = true;
    config.debugServerPort = 9333;
    config.debugServerName = QStringLiteral("Strobian");
    config.bugReportingEnabled = false;
    config.telegramDisableNotification = true;
    return config;
}

// The two options are independent: --log-file sets the path but does not turn file logging on,
// which takes --log-to-file as well.
void applyStartOptions(const Options &options, HalvikRunAppConfig &config)
{
    if (options.flags.contains(QStringLiteral("--log-to-file")))
        config.logToFile = true;
    if (options.values.contains(QStringLiteral("--log-file")))
        config.logFilePath = options.values.value(QStringLiteral("--log-file"));
}

// Lets the main loop run the kit's queued work: the start's tasks, the
// pipeline's queued reports, the observer's coalesced refresh.
void settle(HalvikRunApp &kit)
{
    // Waits in two stages, first on the future of the start tasks and then for a fixed time. It
    // has to run on the thread whose event loop serves the kit, and callers use it again after
    // reporting, because the work queued by then needs the loop as well.
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    // Connected before the future is set, so the finished signal cannot slip by in between.
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(kit.startTasksDone());
    // A future that is already done needs no waiting, and the loop is skipped.
    if (!kit.startTasksDone().isFinished())
        loop.exec();
    // The queued reports and the refresh offer no future to wait on here, so the loop simply runs
    // for 100 ms.
    QEventLoop idle;
    QTimer::singleShot(100, &idle, &QEventLoop::quit);
    idle.exec();
}

// A missing text becomes JSON null, which keeps the key in the output.
QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Serves two verbs and therefore gets the arguments with the verb still in front; that is why the
// counts are 2 and 4 and the texts begin at index 1.
int hashVerb(const QStringList &args)
{
    if (args.size() == 2 && args.at(0) == QLatin1String("hash")) {
        probe::printJson(Hashes::fnv1aHash(args.at(1)));
        return probe::Ok;
    }
    if (args.size() == 4 && args.at(0) == QLatin1String("errhash")) {
        // Type, message, stack: entryFromLine hashes in the same order, so this prints the hash an
        // entry with these texts gets there.
        probe::printJson(Hashes::computeHash(args.at(1), args.at(2), args.at(3)));
        return probe::Ok;
    }
    return probe::usageError(QStringLiteral("tolvar-probe runkit hash TEXT | errhash TYPE MESSAGE STACK"));
}

// Replays the stdin lines against one bucket and prints what each add returned, followed by the
// bucket's final state.
int bucketVerb(const QStringList &args)
{
    const auto options = parseOptions(args, {QStringLiteral("--window"), QStringLiteral("--max")}, {});
    if (!options || !options->positional.isEmpty())
        return probe::usageError(QStringLiteral("tolvar-probe runkit bucket [--window S] [--max N]  (stdin: lines)"));
    // Time comes from the lines and not from the system: adds at 0 and 1.5 are 1.5 seconds apart
    // however long the run takes, which makes the window testable.
    ManualClock clock(clockAt(0));
    // The defaults go through the same text conversion as given values. Text that is not a number
    // converts to 0.
    ErrorBucket bucket(options->values.value(QStringLiteral("--window"), QStringLiteral("2.0")).toDouble(),
                       options->values.value(QStringLiteral("--max"), QStringLiteral("50")).toLongLong(), clock);
    // Holds one slot for each add line, null where the bucket returned no entry, so the positions
    // match the order of the adds.
    QJsonArray adds;
    for (const QJsonObject &line : stdinLines()) {
        const QString op = line.value(QStringLiteral("op")).toString();
        // Pause, resume and clear leave the clock alone and put nothing into the adds. Any other
        // "op", including a missing one, is treated as an add.
        if (op == QLatin1String("pause")) {
            bucket.pause();
        } else if (op == QLatin1String("resume")) {
            bucket.resume();
        } else if (op == QLatin1String("clear")) {
            bucket.clear();
        } else {
            // The clock has to move before the add, which is then judged at the line's own time. A
            // line without "at" falls back to second 0.
            clock.setNow(clockAt(line.value(QStringLiteral("at")).toDouble()));
            const auto entry = bucket.add(CaughtError::fromMessage(line.value(QStringLiteral("type")).toString(),
                                                                   line.value(QStringLiteral("message")).toString()),
                                          line.value(QStringLiteral("stack")).toString(), ErrorSource::manual, std::nullopt);
            if (entry) {
                QJsonObject add;
                add.insert(QStringLiteral("id"), Uuids::toUpperText(entry->id));
                add.insert(QStringLiteral("hash"), entry->hash);
                add.insert(QStringLiteral("count"), entry->count);
                adds.append(add);
            } else {
                adds.append(QJsonValue(QJsonValue::Null));
            }
        }
    }
    // Collected after the last line, so a clear or a later add shows in the entries and in both
    // counts.
    QJsonArray entries;
    for (const ErrorEntry &entry : bucket.sortedEntries())
        entries.append(json::encode(entry));
    QJsonObject out;
    out.insert(QStringLiteral("adds"), adds);
    out.insert(QStringLiteral("entries"), entries);
    out.insert(QStringLiteral("total"), bucket.totalCount());
    out.insert(QStringLiteral("unique"), bucket.uniqueCount());
    probe::printJson(out);
    return probe::Ok;
}

// An entry from a `console`/`filelog` line; the clock moves to "at".
ErrorEntry entryFromLine(const QJsonObject &line, ManualClock &clock)
{
    // Moved first, because the times below are read from this clock, and the console logger that
    // gets the entry next was built with it too.
    clock.setNow(clockAt(line.value(QStringLiteral("at")).toDouble()));
    ErrorEntry entry;
    entry.id = QUuid::createUuid();
    entry.errorType = line.value(QStringLiteral("type")).toString();
    entry.error = line.value(QStringLiteral("message")).toString();
    entry.stackTrace = line.value(QStringLiteral("stack")).toString();
    // A given hash is taken as it is, even an empty one, so lines with different texts can be made
    // to share a hash. Without one it is computed from the three texts just set.
    entry.hash = line.contains(QStringLiteral("hash")) ? line.value(QStringLiteral("hash")).toString()
                                                       : Hashes::computeHash(entry.errorType, entry.error, entry.stackTrace);
    entry.source = ErrorSource::manual;
    // Manual is the source of a line that names none; an unknown name throws instead of falling
    // back to it.
    if (line.contains(QStringLiteral("source"))) {
        const auto source = sourceFromText(line.value(QStringLiteral("source")).toString());
        if (!source)
            throw std::runtime_error("unknown source");
        entry.source = *source;
    }
    // The first sighting is the line's own time unless the line gives one, while the last sighting
    // is the line's time in either case. With "at" 10 and no "firstSeen" both are second 10.
    entry.firstSeen = clock.now();
    if (line.contains(QStringLiteral("firstSeen"))) {
        const auto first = Dates::parseIso(line.value(QStringLiteral("firstSeen")).toString());
        if (!first)
            throw std::runtime_error("firstSeen is not an ISO date");
        entry.firstSeen = *first;
    }
    entry.lastSeen = clock.now();
    // A missing count, or one that is not a whole number such as 2.5, becomes 1.
    entry.count = line.value(QStringLiteral("count")).toInteger(1);
    return entry;
}

// Feeds the lines to a console logger that writes into the recording sink, so the output shows the
// text that would have reached the system log.
int consoleVerb(const QStringList &args)
{
    const auto options = parseOptions(args, {QStringLiteral("--threshold")}, {});
    if (!options || !options->positional.isEmpty())
        return probe::usageError(QStringLiteral("tolvar-probe runkit console [--threshold N]  (stdin: lines)"));
    auto sink = captureConsole();
    ManualClock clock(clockAt(0));
    ErrorConsoleLogger logger(sink, options->values.value(QStringLiteral("--threshold"), QStringLiteral("5")).toLongLong(), clock);
    // The entry is built before the log call runs, so the shared clock already stands at the
    // line's time when the logger works.
    for (const QJsonObject &line : stdinLines())
        logger.log(entryFromLine(line, clock));
    QJsonObject out;
    out.insert(QStringLiteral("console"), sink->lines);
    probe::printJson(out);
    return probe::Ok;
}

// Drives the file logger alone, without starting the kit. The answer tells whether the logger was
// initialized; it does not repeat the log's text.
int filelogVerb(const QStringList &args)
{
    const auto options = parseOptions(args, {QStringLiteral("--max")}, {});
    if (!options || options->positional.size() != 1)
        return probe::usageError(QStringLiteral("tolvar-probe runkit filelog FILE [--max BYTES]  (stdin: lines)"));
    // The default limit is 1024 * 1024 bytes, one MiB.
    ErrorFileLogger logger(options->positional.first(),
                           options->values.value(QStringLiteral("--max"), QStringLiteral("1048576")).toLongLong());
    // Comes before the first log call. Its outcome does not stop the run; it shows as
    // "initialized" in the output.
    logger.initialize();
    ManualClock clock(clockAt(0));
    for (const QJsonObject &line : stdinLines())
        logger.log(entryFromLine(line, clock));
    QJsonObject out;
    out.insert(QStringLiteral("initialized"), logger.isInitialized());
    probe::printJson(out);
    return probe::Ok;
}

// Starts the kit and reports nothing, so the recorded lines stem from the start itself. The option
// lists are joined with those of the bug-report part, which also reads them back below.
int startVerb(const QStringList &args)
{
    const auto options = parseOptions(args, QStringList{QStringLiteral("--log-file")} + probe::runkit::bugReportValuedOptions(),
                                      QStringList{QStringLiteral("--log-to-file")} + probe::runkit::bugReportFlags());
    if (!options || !options->positional.isEmpty())
        return probe::usageError(QStringLiteral("tolvar-probe runkit start [--log-to-file] [--log-file PATH] ")
                                 + probe::runkit::bugReportUsage());
    // Installed ahead of the configure call so that the start's first lines are caught.
    auto sink = captureConsole();
    HalvikRunAppConfig config = bridgeConfig();
    applyStartOptions(*options, config);
    // Applied after the bridge's values, since bug reporting is off there and --bug-reporting has
    // to override that.
    probe::runkit::applyBugReportOptions(options->values, options->flags, config);
    HalvikRunApp &kit = HalvikRunApp::configure(nullptr, config);
    settle(kit);
    // An extra wait on request, for deliveries that take longer than the fixed time in settle.
    probe::runkit::waitFor(options->values);
    QJsonObject out;
    out.insert(QStringLiteral("console"), sink->lines);
    out.insert(QStringLiteral("crashPath"), optionalText(ErrorCatcherGlobals::crashFilePath()));
    out.insert(QStringLiteral("bugReports"), probe::runkit::bugReportsJson(kit));
    probe::printJson(out);
    return probe::Ok;
}

// A picture of the observer at the moment of the call; take it after settle, when the coalesced
// refresh has had its chance to run.
QJsonObject observerJson(const ErrorObserver &observer)
{
    QJsonArray errors;
    for (const ErrorEntry &entry : observer.errors())
        errors.append(json::encode(entry));
    QJsonObject out;
    out.insert(QStringLiteral("hasErrors"), observer.hasErrors());
    out.insert(QStringLiteral("totalErrorCount"), observer.totalErrorCount());
    out.insert(QStringLiteral("uniqueErrorCount"), observer.uniqueErrorCount());
    out.insert(QStringLiteral("isPaused"), observer.isPaused());
    out.insert(QStringLiteral("errors"), errors);
    return out;
}

// Starts the kit, reports the same error a number of times and prints what came out at each end:
// the log, the callback, the observer and the bug-report service.
int reportVerb(const QStringList &args)
{
    const auto options = parseOptions(args,
                                      QStringList{QStringLiteral("--type"), QStringLiteral("--message"), QStringLiteral("--diagnostics"),
                                                  QStringLiteral("--times"), QStringLiteral("--log-file")}
                                          + probe::runkit::bugReportValuedOptions(),
                                      QStringList{QStringLiteral("--pause"), QStringLiteral("--log-to-file")}
                                          + probe::runkit::bugReportFlags());
    if (!options || !options->positional.isEmpty())
        return probe::usageError(QStringLiteral("tolvar-probe runkit report [--type T] [--message M] [--diagnostics D] "
                                                "[--times N] [--pause] [--log-to-file] [--log-file PATH] ")
                                 + probe::runkit::bugReportUsage());
    auto sink = captureConsole();
    HalvikRunAppConfig config = bridgeConfig();
    applyStartOptions(*options, config);
    probe::runkit::applyBugReportOptions(options->values, options->flags, config);
    // Counted by the error callback, which shows how many of the reports reached the host side.
    int calls = 0;
    HalvikRunApp &kit = HalvikRunApp::configure([&calls](const CaughtError &, const QString &) { ++calls; }, config);
    // Lets the start finish first, so its work does not mix with the reports below.
    settle(kit);
    // Paused after the start and before the first report, so the pause covers all of the reports.
    if (options->flags.contains(QStringLiteral("--pause")))
        kit.observer().pause();
    const CaughtError error = CaughtError::fromMessage(options->values.value(QStringLiteral("--type"), QStringLiteral("ProbeError")),
                                                       options->values.value(QStringLiteral("--message"), QStringLiteral("probe error")));
    // Left unset without the option, so an empty text given on purpose stays distinct from none.
    std::optional<QString> diagnostics;
    if (options->values.contains(QStringLiteral("--diagnostics")))
        diagnostics = options->values.value(QStringLiteral("--diagnostics"));
    const int times = options->values.value(QStringLiteral("--times"), QStringLiteral("1")).toInt();
    // The same error object goes in each time, so the repeats have equal type and message:
    // "--times 3" gives three reports of one error.
    for (int i = 0; i < times; ++i)
        kit.report(error, diagnostics);
    // The reports are queued; reading the observer without this wait could show the state before
    // they were handled.
    settle(kit);
    probe::runkit::waitFor(options->values);
    QJsonObject out;
    out.insert(QStringLiteral("console"), sink->lines);
    out.insert(QStringLiteral("onError"), calls);
    out.insert(QStringLiteral("observer"), observerJson(kit.observer()));
    out.insert(QStringLiteral("bugReports"), probe::runkit::bugReportsJson(kit));
    probe::printJson(out);
    return probe::Ok;
}

// Runs one task that returns a number or throws, with the kit configured or, under --unconfigured,
// without it.
int taskVerb(const QStringList &args)
{
    const auto options = parseOptions(args, {}, {QStringLiteral("--unconfigured")});
    const QString usage = QStringLiteral("tolvar-probe runkit task ok|fail [--unconfigured]");
    if (!options || options->positional.size() != 1)
        return probe::usageError(usage);
    const QString kind = options->positional.first();
    if (kind != QLatin1String("ok") && kind != QLatin1String("fail"))
        return probe::usageError(usage);
    auto sink = captureConsole();
    // Null stands for the unconfigured case, in which both settle calls are skipped.
    HalvikRunApp *kit = nullptr;
    if (!options->flags.contains(QStringLiteral("--unconfigured"))) {
        kit = &HalvikRunApp::configure(nullptr, bridgeConfig());
        settle(*kit);
    }
    const bool fail = kind == QLatin1String("fail");
    // The call blocks within this one expression, so the lambda outlives the task that runs it. A
    // successful task gives 7; an empty result prints as null.
    const std::optional<int> result = tolvar::Async::runToCompletion(HalvikTask::run([fail]() -> int {
        if (fail)
            throw std::runtime_error("task failed");
        return 7;
    }));
    // Gives a report made by the failing task time to reach the sink before the lines are read.
    if (kit)
        settle(*kit);
    QJsonObject out;
    out.insert(QStringLiteral("result"), result ? QJsonValue(*result) : QJsonValue(QJsonValue::Null));
    out.insert(QStringLiteral("console"), sink->lines);
    probe::printJson(out);
    return probe::Ok;
}

// The deaths of `crash`, each a real one.
volatile int zero = 0;
// Volatile forces a read at run time, so the compiler cannot work the division out beforehand.
volatile int dividend = 7;
// Being volatile, it hides the step from the compiler, which then cannot reason about how the
// depth develops.
volatile int depthSeed = 1;

// The depth starts at 1 and grows by 1, so the test for 0 is not met before the stack runs out: at
// more than 4096 bytes a call, a stack of 8 MiB lasts for fewer than 2048 calls.
int recurse(int depth)
{
    // The volatile array keeps each frame large, and reading it after the inner call stops that
    // call from being turned into a loop that needs no stack.
    volatile char frame[4096];
    frame[0] = char(depth);
    if (depth == 0)
        return 0;
    return recurse(depth + depthSeed) + frame[0];
}

// Tries a genuine bad access first. If the temporary file or the mapping cannot be made, control
// falls through to raising the signal directly.
[[noreturn]] void busError()
{
    // The six X are what mkstemp replaces, and it writes into the buffer, hence a byte array of
    // its own.
    QByteArray name = QFile::encodeName(QDir::tempPath() + QStringLiteral("/halvik-probe-bus-XXXXXX"));
    const int fd = mkstemp(name.data());
    if (fd >= 0) {
        // The name is removed at once because the process will not live to clean up; the open
        // descriptor keeps the file usable.
        unlink(name.constData());
        // Mapping 4096 bytes of an empty file is allowed; the access beyond the file's end is what
        // fails.
        void *page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        if (page != MAP_FAILED) {
            // The file is empty: touching the mapped page raises SIGBUS.
            volatile const char *byte = static_cast<const char *>(page);
            (void)*byte;
        }
    }
    raise(SIGBUS);
    // Keeps the promise of not returning in case a handler for the signal returns.
    std::abort();
}

void throwUncaught(bool asInt)
{
    // A thread has no catch of its own around it, so the exception is
    // uncaught and std::terminate runs with it.
    std::thread([asInt]() {
        // An int is not derived from std::exception, so a terminate handler cannot get a message
        // from it as it can from the other branch.
        if (asInt)
            throw 42;
        throw std::runtime_error("boom");
    }).join();
}

// Checks the words, installs the handlers in the wanted order and then dies in the chosen way. A
// successful run therefore does not return; coming back at all is the failure.
int crashVerb(const QStringList &args)
{
    // Used for the usage text and for the check, so a kind added here also needs its branch below,
    // or it ends in the "still alive" failure.
    static const QStringList kinds = {QStringLiteral("segv"),  QStringLiteral("overflow"), QStringLiteral("abort"),
                                      QStringLiteral("fpe"),   QStringLiteral("ill"),      QStringLiteral("bus"),
                                      QStringLiteral("trap"),  QStringLiteral("throw"),    QStringLiteral("throw-int"),
                                      QStringLiteral("terminate")};
    const QString usage = QStringLiteral("tolvar-probe runkit crash ") + kinds.join(QLatin1Char('|'))
                          + QStringLiteral(" [--feedback-kit before|after]");
    // A copy from which the option and its value are cut out, so they may stand before or after
    // the kind.
    QStringList rest = args;
    // The tester-feedback kit's crash capture (project "probe"), installed
    // before or after this kit's handlers: both crash files get a record.
    QString feedbackKit;
    // With the option as the last word, the value lookup gives an empty text, which the check
    // refuses, and the removal count drops to the one word left.
    if (const qsizetype at = rest.indexOf(QStringLiteral("--feedback-kit")); at >= 0) {
        feedbackKit = rest.value(at + 1);
        rest.remove(at, std::min<qsizetype>(2, rest.size() - at));
        if (feedbackKit != QLatin1String("before") && feedbackKit != QLatin1String("after"))
            return probe::usageError(usage);
    }
    if (rest.size() != 1 || !kinds.contains(rest.first()))
        return probe::usageError(usage);
    // Without a default log path nothing is installed and the run goes on with this kit's
    // handlers.
    const auto installFeedbackKit = []() {
        if (const std::optional<QString> log = vnk::CrashHandler::defaultLogURL(QStringLiteral("probe")))
            vnk::CrashHandler::install(*log);
    };
    // The recording is not printed, since the process dies; installing the sink still routes the
    // kit's log into it.
    captureConsole();
    if (feedbackKit == QLatin1String("before"))
        installFeedbackKit();
    // Sits between the two possible installs; whichever comes second finds the other's handlers
    // already in place.
    HalvikRunApp::configure(nullptr, bridgeConfig());
    if (feedbackKit == QLatin1String("after"))
        installFeedbackKit();
    const QString kind = rest.first();
    // Death by a signal does not flush the stdio buffers, so pending output is written out now.
    fflush(stdout);
    if (kind == QLatin1String("segv")) {
        // The pointer itself is volatile, so the compiler cannot know it is null, and so is the
        // target, so the store is not dropped.
        volatile int *volatile target = nullptr;
        *target = 1;
    } else if (kind == QLatin1String("overflow")) {
        recurse(1);
    } else if (kind == QLatin1String("abort")) {
        std::abort();
    } else if (kind == QLatin1String("fpe")) {
        // The dividend is read at run time too: 1 / x is folded into a compare.
        volatile int quotient = dividend / zero;
        (void)quotient;
    } else if (kind == QLatin1String("ill")) {
        // On x86 this is an illegal instruction and raises SIGILL.
        __builtin_trap();
    } else if (kind == QLatin1String("bus")) {
        busError();
    } else if (kind == QLatin1String("trap")) {
#if defined(__x86_64__) || defined(__i386__)
        // The breakpoint instruction raises SIGTRAP on x86; other processors get the signal
        // through raise.
        __asm__ volatile("int3");
#else
        raise(SIGTRAP);
#endif
    } else if (kind == QLatin1String("throw")) {
        throwUncaught(false);
    } else if (kind == QLatin1String("throw-int")) {
        throwUncaught(true);
    } else if (kind == QLatin1String("terminate")) {
        // Called with no exception in flight, so a terminate handler finds no current exception,
        // unlike in the two throw kinds.
        std::terminate();
    }
    return probe::failure(QStringLiteral("still alive after ") + kind);
}

// With no arguments the verb is an empty text, matches nothing and ends in the usage error.
int runkitArea(const QStringList &args)
{
    const QString verb = args.value(0);
    const QStringList rest = args.mid(1);
    // The full list is passed on here because the two hash verbs tell themselves apart by the
    // first word; the other verbs get the rest without it.
    if (verb == QLatin1String("hash") || verb == QLatin1String("errhash"))
        return hashVerb(args);
    if (verb == QLatin1String("bucket"))
        return bucketVerb(rest);
    if (verb == QLatin1String("console"))
        return consoleVerb(rest);
    if (verb == QLatin1String("filelog"))
        return filelogVerb(rest);
    if (verb == QLatin1String("start"))
        return startVerb(rest);
    if (verb == QLatin1String("report"))
        return reportVerb(rest);
    if (verb == QLatin1String("task"))
        return taskVerb(rest);
    if (verb == QLatin1String("crash"))
        return crashVerb(rest);
    // This verb and the two after it are implemented with the bug-report half of the area and
    // share its option style.
    if (verb == QLatin1String("bugreport"))
        return probe::runkit::bugreportVerb(rest);
    if (verb == QLatin1String("alert-text"))
        return probe::runkit::alertTextVerb(rest);
    if (verb == QLatin1String("debug-push"))
        return probe::runkit::debugPushVerb(rest);
    return probe::usageError(QStringLiteral(
        "tolvar-probe runkit hash|errhash|bucket|console|filelog|start|report|task|crash|bugreport|alert-text|debug-push …"));
}

const probe::Registrar registrar("runkit",
                                 "runkit hash TEXT | errhash TYPE MESSAGE STACK | bucket [--window S] [--max N] | "
                                 "console [--threshold N] | filelog FILE [--max BYTES] | start [--log-to-file] [--log-file PATH] | "
                                 "report [--type T] [--message M] [--diagnostics D] [--times N] [--pause] | task ok|fail [--unconfigured] | "
                                 "crash segv|overflow|abort|fpe|ill|bus|trap|throw|throw-int|terminate [--feedback-kit before|after] | "
                                 "bugreport (--type T --message M [--stack S] [--count N] [--diagnostics D] | --recovered HEADER "
                                 "[--stack S]) [--environment E] [--app KEY=VALUE …] | alert-text | "
                                 "debug-push URL… [--closed N] [--errors K]",
                                 [](const QStringList &args) { return runkitArea(args); });

} // namespace
