// `kit client`: one kit client in one process, driven by stdin line by
// line, against the service at --server.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QTimeZone>

#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <qcoro/qcorotask.h>

#include "Core/BlockingWait.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Core/KitTime.h"
#include "ProbeKit.h"
#include "ProbeKitClient.h"
#include "Core/SnapshotProvider.h"
#include "Core/Storage.h"
#include "Delivery/Transport.h"
#include "Client/VantelKit.h"

namespace probe::kit {
namespace {

// Drives one feedback kit from text lines: clientVerb builds the configuration, waits for the kit
// to initialise, then starts a thread that posts the lines of stdin to the event loop. There
// ClientSession queues them, starts them through pump, awaits dispatch in runLine and prints a
// JSON object for the outcome. The loop ends once input is over and no op is left running. Ops
// that dispatch does not handle itself come from this table, filled by ClientOp objects during
// static initialisation; being function-local, it exists at first use whatever order the source
// files are initialised in.
QMap<QString, ClientOpHandler> &clientOps()
{
    static QMap<QString, ClientOpHandler> ops;
    return ops;
}

const char *const kUsage =
    "client --server URL [--project P] [--code C] [--config JSON] [--memory] [--now ISO]  (stdin: one op a line, \"& \" for no wait)";

QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Never holds a token.
QJsonObject stateOf(const vnk::VantelKit &kit)
{
    // An absent tester or session goes out as null, so the set of keys is the same on every call.
    QJsonObject state;
    state.insert(QStringLiteral("isInitialized"), vnk::VantelKit::isInitialized());
    state.insert(QStringLiteral("isTokenReady"), kit.isTokenReady());
    state.insert(QStringLiteral("isAuthenticated"), kit.isAuthenticated());
    state.insert(QStringLiteral("tester"), kit.tester() ? QJsonValue(kit.tester()->encode()) : QJsonValue(QJsonValue::Null));
    state.insert(QStringLiteral("currentSessionId"), orNull(kit.currentSessionId()));
    state.insert(QStringLiteral("foregroundSeconds"), kit.foregroundSeconds());
    state.insert(QStringLiteral("deviceId"), kit.deviceId());
    state.insert(QStringLiteral("sdkVersion"), vnk::VantelKit::sdkVersion);
    return state;
}

// Unlike in stateOf, a missing session id or start time leaves its key out instead of giving null.
QJsonObject snapshotOf(const vnk::VantelKit::SessionSnapshot &s)
{
    QJsonObject out;
    if (s.sessionId)
        out.insert(QStringLiteral("sessionId"), *s.sessionId);
    if (s.startedAt)
        out.insert(QStringLiteral("startedAt"), *s.startedAt);
    out.insert(QStringLiteral("foregroundSeconds"), s.foregroundSeconds);
    out.insert(QStringLiteral("screenViews"), s.screenViews);
    out.insert(QStringLiteral("uniqueScreens"), s.uniqueScreens);
    out.insert(QStringLiteral("taps"), s.taps);
    out.insert(QStringLiteral("errors"), s.errors);
    out.insert(QStringLiteral("crashes"), s.crashes);
    out.insert(QStringLiteral("tasksCompleted"), s.tasksCompleted);
    out.insert(QStringLiteral("feedbackCount"), s.feedbackCount);
    return out;
}

// Rethrows the stored exception so that the catch clauses can sort it by type. The std::exception
// clause has to stay last, as a base class clause would take derived errors from any clause below
// it. It is also the fallback, so "transport" covers whatever standard exception the earlier
// clauses did not match.
QJsonObject errorOf(std::exception_ptr error)
{
    QJsonObject out;
    try {
        std::rethrow_exception(error);
    } catch (const vnk::VantelKitError &e) {
        switch (e.kind()) {
        case vnk::VantelKitError::Case::HttpStatus:
            out.insert(QStringLiteral("kind"), QStringLiteral("httpStatus"));
            out.insert(QStringLiteral("status"), e.statusCode());
            out.insert(QStringLiteral("body"), e.body());
            break;
        case vnk::VantelKitError::Case::InvalidURL:
            out.insert(QStringLiteral("kind"), QStringLiteral("invalidURL"));
            break;
        case vnk::VantelKitError::Case::InvalidHTTPResponse:
            out.insert(QStringLiteral("kind"), QStringLiteral("invalidHTTPResponse"));
            break;
        case vnk::VantelKitError::Case::MissingActiveSession:
            out.insert(QStringLiteral("kind"), QStringLiteral("missingActiveSession"));
            break;
        }
    } catch (const vnk::DecodeError &e) {
        out.insert(QStringLiteral("kind"), QStringLiteral("decode"));
        out.insert(QStringLiteral("text"), QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        out.insert(QStringLiteral("kind"), QStringLiteral("transport"));
        out.insert(QStringLiteral("text"), QString::fromUtf8(e.what()));
    }
    return out;
}

// An op the probe does not know, or an argument of the wrong shape.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Keeps the queue and the counters of running ops. Lines and the end of input are delivered on the
// event loop's thread, which is why the members have no lock; another thread has to post to the
// loop instead of calling in.
class ClientSession
{
public:
    // The timer is copied with its start time, so "ms" counts from the moment clientVerb started
    // it, not from the construction of the session.
    ClientSession(std::shared_ptr<vnk::VantelKit> kit, QElapsedTimer clock) : m_kit(std::move(kit)), m_clock(clock) {}

    void print(const QString &op, const QString &key, const QJsonValue &value)
    {
        QJsonObject line;
        line.insert(QStringLiteral("op"), op);
        line.insert(QStringLiteral("ms"), m_clock.elapsed());
        line.insert(key, value);
        const QByteArray bytes = vnk::json::serialize(line) + '\n';
        fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        // Output to a pipe is buffered in blocks, so without the flush a program that waits for
        // this answer before it sends the next line would hang.
        fflush(stdout);
    }

    // Lines run in order; an "& " line starts its op and lets the next
    // line go at once.
    void feed(QString line)
    {
        m_lines.push_back(std::move(line));
        pump();
    }
    void endOfInput()
    {
        m_eof = true;
        // If no op is running at this point, no runLine is left to call pump, and onFinished would
        // not fire without this call.
        pump();
    }
    // Detached ops count as well: input may be over and the queue empty while an "& " op still has
    // its line to print.
    bool finished() const { return m_eof && m_lines.empty() && !m_busy && m_running == 0; }
    // May be called more than once. An op that ends without suspending calls pump from inside
    // pump, and both levels can then find finished() true, so the handler has to bear repeats.
    std::function<void()> onFinished;

private:
    // Starts queued lines until one has to be waited for. With "sleep 1", "& sleep 2" and "state",
    // the first sets m_busy and the loop stops; when it ends, runLine calls pump again, which
    // starts the second without setting m_busy and goes straight on to "state", so the state is
    // printed before the second sleep's result.
    void pump()
    {
        while (!m_busy && !m_lines.empty()) {
            QString line = m_lines.front();
            // The line leaves the queue before it is started, since runLine can re-enter pump and
            // would otherwise start it a second time.
            m_lines.pop_front();
            // The prefix is tested before trimming, so it counts only at the very start: "  &
            // state" is run as an op named "&" and ends as a usage error.
            const bool detached = line.startsWith(QStringLiteral("& "));
            if (detached)
                line = line.mid(2);
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            // Both marks are set before runLine, because an op that does not suspend has already
            // taken them back when runLine returns.
            ++m_running;
            if (!detached)
                m_busy = true;
            // The returned task is dropped on purpose: a QCoro task starts at once and runs to its
            // end without an owner. Nobody awaits it, so runLine has to turn the op's exceptions
            // into output itself.
            runLine(line, !detached);
        }
        if (finished() && onFinished)
            onFinished();
    }

    // Takes the line by value, as the coroutine can outlive the local variable in pump.
    QCoro::Task<void> runLine(QString line, bool blocking)
    {
        // Splits at the first space only, so JSON with spaces stays whole: "sleep 0.5" gives op
        // "sleep" and text "0.5", while "state" alone gives an empty text.
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString op = space < 0 ? line : line.left(space);
        const QString argText = space < 0 ? QString() : line.mid(space + 1).trimmed();
        std::exception_ptr error;
        QJsonValue result;
        try {
            result = co_await dispatch(op, argText);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            try {
                // UsageError is picked out here because it is a std::runtime_error, which errorOf
                // would report as "transport".
                std::rethrow_exception(error);
            } catch (const UsageError &e) {
                print(op, QStringLiteral("error"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("usage")}, {QStringLiteral("text"), QString::fromUtf8(e.what())}});
            } catch (...) {
                print(op, QStringLiteral("error"), errorOf(error));
            }
        } else {
            print(op, QStringLiteral("result"), result);
        }
        // The marks are taken back after printing and before pump, which needs the new values to
        // start the next line or to see that all is finished.
        --m_running;
        // A detached op must leave m_busy alone: it may belong to a blocking op that is still
        // running, and clearing it would let later lines overtake that one.
        if (blocking)
            m_busy = false;
        pump();
    }

    // Empty text becomes JSON null. Text that parses keeps its JSON type, which is how sleep gets
    // a number; text that does not parse is passed on as a string, so an ID can be typed without
    // quotes.
    static QJsonValue argument(const QString &text)
    {
        if (text.isEmpty())
            return QJsonValue();
        try {
            return vnk::json::parse(text.toUtf8());
        } catch (const vnk::DecodeError &) {
            return QJsonValue(text); // a bare word
        }
    }

    // The names tested here come before the table, so a ClientOp registered under one of them is
    // not reached. The arguments are taken by value because they have to last across the awaits.
    QCoro::Task<QJsonValue> dispatch(QString op, QString argText)
    {
        const QJsonValue arg = argument(argText);
        auto kit = m_kit;
        if (op == QStringLiteral("state"))
            co_return stateOf(*kit);
        if (op == QStringLiteral("wait-ready")) {
            co_await kit->awaitBootstrap();
            co_return stateOf(*kit);
        }
        if (op == QStringLiteral("sleep")) {
            if (!arg.isDouble())
                throw UsageError("sleep SECONDS");
            vnk::TimerKitSleeper sleeper;
            // Seconds become whole milliseconds, cut off rather than rounded: 0.5 gives 500 and
            // 0.0015 gives 1. The sleeper is a local of the coroutine and so lives until the wait
            // is over.
            co_await sleeper.sleep(qint64(arg.toDouble() * 1000), nullptr);
            co_return QJsonValue(QJsonValue::Null);
        }
        if (op == QStringLiteral("login")) {
            const auto r = vnk::json::Reader::of(arg, QStringLiteral("login"));
            const bool signedIn = co_await kit->loginAnonymous(r.text("code"), r.optText("projectId"));
            co_return signedIn;
        }
        if (op == QStringLiteral("logout")) {
            co_await kit->logoutTester();
            co_return QJsonValue(QJsonValue::Null);
        }
        if (op == QStringLiteral("saved-code")) {
            const auto code = co_await kit->savedTesterCode();
            co_return orNull(code);
        }
        if (op == QStringLiteral("start-session"))
            co_return (co_await kit->startSession()).encode();
        if (op == QStringLiteral("end-session")) {
            const auto r = vnk::json::Reader::of(arg, QStringLiteral("end-session"));
            const auto reason = vnk::endSessionReasonFrom(r.text("reason"));
            if (!reason)
                throw UsageError("reason: unknown raw text");
            co_await kit->endSession(*reason, r.optInteger("bugsFound"), r.optInteger("tasksCompleted"), r.optInteger("foregroundSeconds"));
            co_return QJsonValue(QJsonValue::Null);
        }
        if (op == QStringLiteral("snapshot"))
            co_return snapshotOf(kit->sessionSnapshot());
        if (op == QStringLiteral("report"))
            co_return (co_await kit->submitBugReport(bugReportInput(vnk::json::Reader::of(arg, QStringLiteral("input"))))).encode();
        if (op == QStringLiteral("report-durable")) {
            const auto id = co_await kit->submitBugReportDurable(bugReportInput(vnk::json::Reader::of(arg, QStringLiteral("input"))));
            // A call that gives no id leaves the previous one in place for "status".
            if (id)
                m_lastDurableId = *id;
            co_return orNull(id);
        }
        if (op == QStringLiteral("report-screenshot")) {
            const auto r = vnk::json::Reader::of(arg, QStringLiteral("report-screenshot"));
            // The image is decoded before the kit is called, so bad Base64 ends as a "decode"
            // error without a submission.
            const auto png = vnk::json::decodeBase64(r.text("pngBase64"));
            if (!png)
                throw vnk::DecodeError(QStringLiteral("pngBase64: invalid Base64"));
            const auto input = bugReportInput(vnk::json::Reader(r.object("input")));
            co_return (co_await kit->submitBugReportWithScreenshot(input, *png, r.text("fileName"))).encode();
        }
        if (op == QStringLiteral("attach")) {
            const auto r = vnk::json::Reader::of(arg, QStringLiteral("attach"));
            co_return (co_await kit->uploadAttachment(r.text("bugReportId"), attachmentInput(r.value("attachment")))).encode();
        }
        if (op == QStringLiteral("attach-standalone"))
            co_return (co_await kit->uploadAttachmentStandalone(attachmentInput(arg))).encode();
        if (op == QStringLiteral("status")) {
            // Any argument that is not a string, including none at all, selects the id of the last
            // durable report; that id is empty until one has been given.
            const QString id = arg.isString() ? arg.toString() : m_lastDurableId;
            const auto status = co_await kit->bugReportStatus(id);
            co_return status ? QJsonValue(vnk::rawValue(*status)) : QJsonValue(QJsonValue::Null);
        }
        if (op == QStringLiteral("flush")) {
            co_await kit->flushOutbox();
            co_return QJsonValue(QJsonValue::Null);
        }
        if (clientOps().contains(op)) {
            // The handler is copied into this coroutine's frame, so the callable stays alive while
            // its own coroutine is suspended.
            const ClientOpHandler handler = clientOps().value(op);
            const QJsonValue result = co_await handler(kit, arg);
            co_return result;
        }
        throw UsageError("unknown op");
    }

    std::shared_ptr<vnk::VantelKit> m_kit;
    QElapsedTimer m_clock;
    std::deque<QString> m_lines;
    // Set while an op without "& " runs; pump starts nothing as long as it holds.
    bool m_busy = false;
    bool m_eof = false;
    // Counts blocking and detached ops alike, from just before runLine until their line is
    // printed.
    int m_running = 0;
    QString m_lastDurableId;
};

int clientVerb(const QStringList &args)
{
    QString problem;
    const auto config = configFrom(args, &problem);
    if (!config)
        return usageError(problem.isEmpty() ? QString::fromLatin1(kUsage) : problem);

    vnk::VantelKit::Seams seams;
    // The start time is converted to UTC: "2024-03-01T10:00:00+02:00" becomes 08:00 UTC. Qt reads
    // a text without an offset as local time, so its result depends on the machine's zone.
    if (const auto now = option(args, QStringLiteral("--now"))) {
        QDateTime start = QDateTime::fromString(*now, Qt::ISODateWithMs);
        if (!start.isValid())
            return usageError(QStringLiteral("--now ISO: not an ISO 8601 time"));
        seams.clock = std::make_shared<vnk::SystemKitClock>(start.toTimeZone(QTimeZone::utc()));
    }
    std::shared_ptr<vnk::VNKStorage> storage;
    if (flag(args, QStringLiteral("--memory")))
        storage = std::make_shared<vnk::InMemoryStorage>();

    // Started ahead of initialize, so the "ms" of the "init" line includes the time the kit took
    // to come up.
    QElapsedTimer elapsed;
    elapsed.start();
    auto kit = vnk::blockingWait(vnk::VantelKit::initialize(*config, std::make_shared<vnk::URLSessionTransport>(),
                                                            std::make_shared<vnk::DefaultSnapshotProvider>(), storage, seams));
    ClientSession session(kit, elapsed);
    // Printed before the reader thread exists, which makes "init" the first line of the session's
    // output.
    session.print(QStringLiteral("init"), QStringLiteral("result"), stateOf(*kit));

    QEventLoop loop;
    session.onFinished = [&loop] { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); };
    // std::getline blocks, so it gets a thread of its own. That thread touches the session only
    // through calls posted to the loop, which run there in the order posted: endOfInput comes
    // after the last line. Calls posted before exec() wait in the queue.
    std::thread reader([&session, &loop] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString text = QString::fromStdString(line);
            QMetaObject::invokeMethod(&loop, [&session, text] { session.feed(text); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(&loop, [&session] { session.endOfInput(); }, Qt::QueuedConnection);
    });
    loop.exec();
    // The loop is told to quit only after endOfInput, the reader's last post, so the thread is at
    // its end here. It has to be joined before session and loop, which it holds by reference, go
    // out of scope.
    reader.join();
    // Ends without dispose(), as a host that is simply quit.
    return Ok;
}

const Verb client("client", kUsage, clientVerb);

} // namespace

// The server word is checked first, so it is needed even when the JSON names an apiBaseURL. The
// JSON is applied last, on top of the values from the other words; fields it leaves out stay unset
// in the changes. A DecodeError is turned into the text of `problem` and does not leave the
// function.
std::optional<vnk::VantelKitConfig> configFrom(const QStringList &args, QString *problem)
{
    const auto server = option(args, QStringLiteral("--server"));
    if (!server) {
        *problem = QStringLiteral("--server URL is needed");
        return std::nullopt;
    }
    vnk::VantelKitConfig config(option(args, QStringLiteral("--project")).value_or(QStringLiteral("p1")),
                                option(args, QStringLiteral("--code")).value_or(QStringLiteral("C1")), *server, true, true, true, true,
                                false, 1, false, std::nullopt);
    if (const auto text = option(args, QStringLiteral("--config"))) {
        try {
            const auto r = vnk::json::Reader::of(vnk::json::parse(text->toUtf8()), QStringLiteral("--config"));
            vnk::VantelKitConfig::Changes c;
            c.projectId = r.optText("projectId");
            c.testerCode = r.optText("testerCode");
            c.apiBaseURL = r.optText("apiBaseURL");
            c.captureScreenViews = r.optBoolean("captureScreenViews");
            c.captureTapEvents = r.optBoolean("captureTapEvents");
            c.captureErrors = r.optBoolean("captureErrors");
            c.captureCrashes = r.optBoolean("captureCrashes");
            c.crashAutoUpload = r.optBoolean("crashAutoUpload");
            c.weeklySubmissionDay = r.optInteger("weeklySubmissionDay");
            c.debugMode = r.optBoolean("debugMode");
            c.bundleIdOverride = r.optText("bundleIdOverride");
            config = config.copyWith(c);
        } catch (const vnk::DecodeError &e) {
            *problem = QString::fromUtf8(e.what());
            return std::nullopt;
        }
    }
    return config;
}

// Inserting replaces an entry of the same name, so names have to be unique across the source
// files: which of two would win depends on the order of static initialisation.
ClientOp::ClientOp(const char *name, ClientOpHandler handler)
{
    clientOps().insert(QString::fromUtf8(name), std::move(handler));
}

} // namespace probe::kit
