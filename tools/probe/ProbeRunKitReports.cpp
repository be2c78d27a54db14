// Area `runkit`, bug reports and debug events: the factory's report, the
// chat alert's text, the push of new errors to debug clients, and the
// decode kinds of the debug bridge and the bug-report records.

#include "ProbeRunKitReports.h"

#include "Probe.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>
#include <QWebSocket>

#include <QCoroTask>

#include "Bridge/DebugEvents.h"
#include "Bridge/DebugProviders.h"
#include "Bridge/UITopology.h"
#include "Core/Json.h"
#include "Reporting/BugReport.h"
#include "Reporting/BugReportService.h"

namespace probe::runkit {

namespace {

using namespace halvik;

// Counts what it is handed.
class CountingForwarder final : public BugReportForwarder
{
public:
    // The report is dropped after counting, and the coroutine reaches its end without suspending.
    QCoro::Task<> forward(BugReport) override
    {
        ++count;
        co_return;
    }
    qint64 count = 0;
};

// One slot for the whole process, null until --forwarder is applied. It is returned by reference
// so that applyBugReportOptions can fill it and bugReportsJson can read the count from the same
// object.
std::shared_ptr<CountingForwarder> &forwarder()
{
    static std::shared_ptr<CountingForwarder> instance;
    return instance;
}

// Runs for the full time whether or not the awaited work is done earlier, so results depend on the
// chosen time being long enough.
void runLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Decodes bytes as T and encodes the record again, so the output shows what survives the round
// trip. Bytes that do not decode give an empty result.
template<typename T>
probe::Decoder recordDecoder()
{
    return [](const QByteArray &bytes) -> std::optional<QJsonValue> {
        const auto record = json::decodeBytes<T>(bytes);
        if (!record)
            return std::nullopt;
        return json::encode(*record);
    };
}

// Each row ties a word to the decoder of one record type. A further type needs a row here and has
// to work with both json::decodeBytes and json::encode.
const probe::DecodeKind kinds[] = {
    {"navigation-result", recordDecoder<NavigationResult>()},
    {"action-result", recordDecoder<ActionResult>()},
    {"debug-event", recordDecoder<DebugEvent>()},
    {"topology-snapshot", recordDecoder<UITopologySnapshot>()},
    {"topology-node", recordDecoder<UITopologyNode>()},
    {"topology-edge", recordDecoder<UITopologyEdge>()},
    {"topology-condition", recordDecoder<UITopologyCondition>()},
    {"topology-annotation", recordDecoder<UITopologyAnnotation>()},
    {"topology-coverage", recordDecoder<UITopologyCoverage>()},
    {"topology-explore-request", recordDecoder<UITopologyExploreRequest>()},
    {"topology-explore-action-result", recordDecoder<UITopologyExploreActionResult>()},
    {"topology-explore-step-result", recordDecoder<UITopologyExploreStepResult>()},
    {"bug-report", recordDecoder<BugReport>()},
    {"queue-state", recordDecoder<QueueState>()},
};

} // namespace

// These lists, the usage text and applyBugReportOptions belong together: a word missing here is
// refused by parseOptions, and one listed but not applied is accepted without effect. --wait is
// the exception, as waitFor reads it.
QStringList bugReportValuedOptions()
{
    return {QStringLiteral("--endpoint"),       QStringLiteral("--api-key"),       QStringLiteral("--environment"),
            QStringLiteral("--telegram-token"), QStringLiteral("--telegram-chat"), QStringLiteral("--telegram-base"),
            QStringLiteral("--wait")};
}

QStringList bugReportFlags()
{
    return {QStringLiteral("--bug-reporting"), QStringLiteral("--silent-alerts"), QStringLiteral("--forwarder")};
}

QString bugReportUsage()
{
    return QStringLiteral("[--bug-reporting] [--endpoint URL] [--api-key K] [--environment E] [--telegram-token T] "
                          "[--telegram-chat C] [--telegram-base URL] [--silent-alerts] [--forwarder] [--wait MS]");
}

// Changes a setting only when its word was given, so values already in the config stay. It has to
// run before the kit is configured with that config.
void applyBugReportOptions(const QMap<QString, QString> &values, const QSet<QString> &flags, HalvikRunAppConfig &config)
{
    if (flags.contains(QStringLiteral("--bug-reporting")))
        config.bugReportingEnabled = true;
    if (values.contains(QStringLiteral("--endpoint")))
        config.bugReportEndpoint = QUrl(values.value(QStringLiteral("--endpoint")));
    if (values.contains(QStringLiteral("--api-key")))
        config.bugReportAPIKey = values.value(QStringLiteral("--api-key"));
    if (values.contains(QStringLiteral("--environment")))
        config.bugReportEnvironment = values.value(QStringLiteral("--environment"));
    if (values.contains(QStringLiteral("--telegram-token")))
        config.telegramBotToken = values.value(QStringLiteral("--telegram-token"));
    if (values.contains(QStringLiteral("--telegram-chat")))
        config.telegramChatID = values.value(QStringLiteral("--telegram-chat"));
    if (values.contains(QStringLiteral("--telegram-base")))
        config.telegramAPIBaseURL = values.value(QStringLiteral("--telegram-base"));
    // With bug reporting on, --silent-alerts alone decides: without it the bridge's true becomes
    // false and alerts make a sound. Without --bug-reporting the flag changes nothing.
    if (flags.contains(QStringLiteral("--bug-reporting")))
        config.telegramDisableNotification = flags.contains(QStringLiteral("--silent-alerts"));
    if (flags.contains(QStringLiteral("--forwarder"))) {
        // The config and the shared slot hold the same object, which is how the count can be read
        // after the run. A repeated call would start a new count.
        forwarder() = std::make_shared<CountingForwarder>();
        config.bugReportForwarder = forwarder();
    }
}

// Returns at once without --wait; otherwise the event loop keeps running, so network replies and
// timers are served meanwhile.
void waitFor(const QMap<QString, QString> &values)
{
    if (values.contains(QStringLiteral("--wait")))
        runLoop(values.value(QStringLiteral("--wait")).toInt());
}

// A kit without a reporter gives zeros and a null error, so the keys are the same in either case.
// The forwarded count comes from the shared slot and not from the service.
QJsonObject bugReportsJson(HalvikRunApp &kit)
{
    BugReportService *service = kit.bugReporter();
    QJsonObject out;
    out.insert(QStringLiteral("pending"), service ? qint64(service->pending().size()) : 0);
    out.insert(QStringLiteral("recent"), service ? qint64(service->recent().size()) : 0);
    out.insert(QStringLiteral("lastError"), optionalText(service ? service->lastError() : std::nullopt));
    out.insert(QStringLiteral("forwarded"), forwarder() ? forwarder()->count : 0);
    return out;
}

// Builds a report from the command line without starting the kit. Exactly one of two forms is
// accepted: a caught error with type and message, or a recovered crash with its header.
int bugreportVerb(const QStringList &args)
{
    const QString usage = QStringLiteral(
        "tolvar-probe runkit bugreport (--type T --message M [--stack S] [--count N] [--diagnostics D] | "
        "--recovered HEADER [--stack S]) [--environment E] [--app identifier|displayName|name|version|build=VALUE …]");
    static const QStringList valued = {QStringLiteral("--type"),        QStringLiteral("--message"),
                                       QStringLiteral("--stack"),       QStringLiteral("--count"),
                                       QStringLiteral("--diagnostics"), QStringLiteral("--recovered"),
                                       QStringLiteral("--environment")};
    static const QStringList appKeys = {QStringLiteral("identifier"), QStringLiteral("displayName"), QStringLiteral("name"),
                                        QStringLiteral("version"), QStringLiteral("build")};
    QMap<QString, QString> values;
    QVariantHash app;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &word = args.at(i);
        // Every option here takes a value, so a last word without a partner is refused before its
        // name is looked at.
        if (i + 1 >= args.size())
            return probe::usageError(usage);
        const QString value = args.at(++i);
        if (word == QLatin1String("--app")) {
            const qsizetype eq = value.indexOf(QLatin1Char('='));
            // Zero or less covers both a missing "=" (-1) and an empty key (0). The split is at
            // the first "=", so "version=1=2" gives the key "version" and the value "1=2".
            if (eq <= 0 || !appKeys.contains(value.left(eq)))
                return probe::usageError(usage);
            app.insert(value.left(eq), value.mid(eq + 1));
        } else if (valued.contains(word)) {
            values.insert(word, value);
        } else {
            return probe::usageError(usage);
        }
    }
    const bool recovered = values.contains(QStringLiteral("--recovered"));
    // Equal sides mean a mistake: both true mixes the two forms, both false gives neither.
    // "--type" alone passes this test and is stopped by the next one, which wants the message as
    // well.
    if (recovered == (values.contains(QStringLiteral("--type")) || values.contains(QStringLiteral("--message"))))
        return probe::usageError(usage);
    if (!recovered && !(values.contains(QStringLiteral("--type")) && values.contains(QStringLiteral("--message"))))
        return probe::usageError(usage);
    // Set before the factory builds anything, so the report can draw on it. Without --app an empty
    // table is set.
    BugReportModelFactory::setAppInfo(app);
    // Unset when the option is missing, so the factory can tell that from an empty text.
    std::optional<QString> environment;
    if (values.contains(QStringLiteral("--environment")))
        environment = values.value(QStringLiteral("--environment"));
    const QString stack = values.value(QStringLiteral("--stack"));
    BugReport report;
    if (recovered) {
        report = BugReportModelFactory::recoveredCrash(values.value(QStringLiteral("--recovered")), stack, environment);
    } else {
        ErrorEntry entry;
        entry.id = QUuid::createUuid();
        entry.errorType = values.value(QStringLiteral("--type"));
        entry.error = values.value(QStringLiteral("--message"));
        entry.stackTrace = stack;
        // Computed as `errhash` does it, so that verb prints the matching hash for the same three
        // texts.
        entry.hash = Hashes::computeHash(entry.errorType, entry.error, entry.stackTrace);
        entry.source = ErrorSource::manual;
        if (values.contains(QStringLiteral("--diagnostics")))
            entry.diagnostics = values.value(QStringLiteral("--diagnostics"));
        // Real time is used here and not the fake clock, so these dates differ from run to run.
        // The clock is read once and both sightings are equal.
        entry.firstSeen = QDateTime::currentDateTimeUtc();
        entry.lastSeen = entry.firstSeen;
        entry.count = values.value(QStringLiteral("--count"), QStringLiteral("1")).toLongLong();
        report = BugReportModelFactory::build(entry, environment);
    }
    // The report's own encoded bytes are printed, followed by a newline.
    probe::printRaw(QString::fromUtf8(json::encodeBytes(report)) + QLatin1Char('\n'));
    return probe::Ok;
}

// Takes the JSON of a bug report, such as `bugreport` prints, and shows the chat text made from
// it. Nothing is sent, and input that does not decode is a failure, not a none.
int alertTextVerb(const QStringList &args)
{
    if (!args.isEmpty())
        return probe::usageError(QStringLiteral("tolvar-probe runkit alert-text  (stdin: a bug report)"));
    const auto report = json::decodeBytes<BugReport>(probe::readStdin());
    if (!report)
        return probe::failure(QStringLiteral("not a bug report"));
    probe::printRaw(BugReportService::makeTelegramMessage(*report));
    return probe::Ok;
}

// Connects to the given URLs as push targets, reports errors through the kit and compares the
// sends per client with the number of encodings.
int debugPushVerb(const QStringList &args)
{
    const QString usage = QStringLiteral("tolvar-probe runkit debug-push URL… [--closed N] [--errors K]");
    QStringList urls;
    // Without options no client is closed and one error is reported.
    int closedCount = 0;
    int errors = 1;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &word = args.at(i);
        // Both options share this branch, and the conditional picks the variable to write. Text
        // that is not a number counts as 0.
        if (word == QLatin1String("--closed") || word == QLatin1String("--errors")) {
            if (i + 1 >= args.size())
                return probe::usageError(usage);
            (word == QLatin1String("--closed") ? closedCount : errors) = args.at(++i).toInt();
        } else if (word.startsWith(QLatin1String("--"))) {
            return probe::usageError(usage);
        } else {
            urls.append(word);
        }
    }
    if (urls.isEmpty())
        return probe::usageError(usage);
    HalvikRunAppConfig config;
    config.debugServerEnabled = true;
    HalvikRunApp &kit = HalvikRunApp::configure(nullptr, config);
    // Gives the start a moment before the server is swapped in below.
    runLoop(50);
    // Built without providers, as the push of errors is what is looked at. Its clients are entered
    // by hand in the loop below instead of arriving as incoming connections.
    auto server = std::make_unique<DebugServer>(config.debugServerPort, QStringLiteral("probe"), nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
    // The clients get bare socket pointers, so this list has to keep the sockets alive for as long
    // as the clients are in use.
    QList<std::shared_ptr<QWebSocket>> sockets;
    QList<std::shared_ptr<WebSocketClient>> clients;
    for (const QString &url : urls) {
        auto socket = std::make_shared<QWebSocket>();
        QEventLoop connected;
        // Wired up before the open call. The wait ends on success, on a failed connection or after
        // five seconds, and the state check after the loop tells which it was.
        QObject::connect(socket.get(), &QWebSocket::connected, &connected, &QEventLoop::quit);
        QObject::connect(socket.get(), &QWebSocket::disconnected, &connected, &QEventLoop::quit);
        QTimer::singleShot(5000, &connected, &QEventLoop::quit);
        socket->open(QUrl(url));
        connected.exec();
        if (socket->state() != QAbstractSocket::ConnectedState)
            return probe::failure(QStringLiteral("cannot connect to ") + url);
        auto client = std::make_shared<WebSocketClient>(QUuid::createUuid(), socket.get());
        // Registered while the server is still held here; it is moved away further down and cannot
        // be reached through this variable afterwards.
        server->clientRegistry.clients.insert(client->id(), client);
        sockets.append(socket);
        clients.append(client);
    }
    // Closes the first clients in URL order and stops at the end of the list: "--closed 5" with
    // two URLs closes two. It happens before any error is reported, so the push meets them already
    // closed.
    for (int i = 0; i < closedCount && i < clients.size(); ++i)
        clients.at(i)->close();
    kit.setDebugServer(std::move(server));
    // The counter belongs to the process, so the difference to this starting value is what the
    // reports below added.
    const qint64 encodedBefore = DebugJSON::encodedEventCount();
    // The number in the text makes each error different, so they are not repeats of one: "--errors
    // 2" reports "probe error 1" and "probe error 2".
    for (int i = 0; i < errors; ++i)
        kit.report(CaughtError::fromMessage(QStringLiteral("ProbeError"), QStringLiteral("probe error %1").arg(i + 1)));
    // Handling the reports and sending to the sockets needs the event loop, so the counts are read
    // after a second of it.
    runLoop(1000);
    QJsonArray sent;
    // In the order of the URLs, with the closed clients included, so each count can be matched to
    // its target.
    for (const auto &client : clients)
        sent.append(client->sentCount());
    QJsonObject out;
    out.insert(QStringLiteral("clients"), qint64(clients.size()));
    out.insert(QStringLiteral("closed"), std::min<qint64>(closedCount, clients.size()));
    out.insert(QStringLiteral("sent"), sent);
    out.insert(QStringLiteral("encoded"), DebugJSON::encodedEventCount() - encodedBefore);
    probe::printJson(out);
    for (const auto &socket : sockets)
        socket->close();
    // The closing handshake also needs the loop; without this the process could end before it is
    // sent.
    runLoop(50);
    return probe::Ok;
}

} // namespace probe::runkit
