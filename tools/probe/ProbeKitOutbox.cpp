// `kit storage …`, `kit outbox …` and `kit send …`: the kit's storage, its
// durable outbox with the real sender, and the transport.

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <memory>
#include <qcoro/qcorotask.h>

#include "Core/BlockingWait.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Delivery/Outbox.h"
#include "Delivery/OutboxSender.h"
#include "ProbeKit.h"
#include "Core/Storage.h"
#include "Delivery/Transport.h"

namespace probe::kit {
namespace {

// Each form takes a verb and a key, so the count is checked once for all of them. file prints the
// path for the key and does not read the entry.
int storageVerb(const QStringList &args)
{
    const QString verb = args.value(0);
    if (args.size() != 2)
        return usageError(QStringLiteral("kit storage file|get|set|remove|get-json KEY"));
    const QString key = args.at(1);
    vnk::FileStorage storage;
    if (verb == QStringLiteral("file")) {
        QJsonObject out;
        out.insert(QStringLiteral("path"), storage.fileURL(key));
        printJson(out);
    } else if (verb == QStringLiteral("get")) {
        // Presence is tested, not length: an entry that exists but is empty prints its zero bytes,
        // while a missing one prints the none answer.
        const auto bytes = storage.read(key);
        if (bytes)
            printBytes(*bytes);
        else
            printNone();
    } else if (verb == QStringLiteral("set")) {
        // The bytes from stdin are stored as they come, with no check that they are JSON. Text
        // that does not decode can be put in place this way, which is the case printStoredList
        // handles.
        storage.write(readStdin(), key);
    } else if (verb == QStringLiteral("remove")) {
        storage.remove(key);
    } else if (verb == QStringLiteral("get-json")) {
        const auto value = vnk::blockingWait(storage.getJSON(key));
        if (value)
            printJson(*value);
        else
            printNone();
    } else {
        return usageError(QStringLiteral("kit storage file|get|set|remove|get-json KEY"));
    }
    return Ok;
}

// The rows as the outbox sees them (its list with its journal applied); a
// list that does not decode is shown as its bytes.
void printStoredList(vnk::FileStorage &storage, vnk::Outbox &outbox)
{
    const auto bytes = storage.read(vnk::Outbox::storageKey);
    if (bytes) {
        try {
            // The parsed value is dropped, as only the exception matters. A list cut off to "[{"
            // does not parse, so its bytes are printed as they are and the outbox is not asked.
            vnk::json::parse(*bytes);
        } catch (const vnk::DecodeError &) {
            printBytes(*bytes);
            fputc('\n', stdout);
            return;
        }
    }
    const auto rows = vnk::blockingWait(outbox.storedList());
    if (rows)
        printJson(*rows);
    else
        printNone();
}

// enqueue, fill and status print their own answer and return. drain, recover and purge change the
// outbox and then fall through to the list at the end, which dump prints without a change. A wrong
// argument count for the first three matches no branch and ends in the usage text.
int outboxVerb(const QStringList &args)
{
    const QString verb = args.value(0);
    auto storage = std::make_shared<vnk::FileStorage>();
    // The outbox works on the same storage object that printStoredList reads, so the list shown is
    // the one just changed.
    vnk::Outbox outbox(storage);
    if (verb == QStringLiteral("enqueue") && args.size() == 2) {
        const auto id = vnk::blockingWait(outbox.enqueue(args.at(1), readStdin()));
        if (id)
            printJson(*id);
        else
            printNone();
        return Ok;
    }
    if (verb == QStringLiteral("fill") && args.size() == 3) {
        bool ok = false;
        const int count = args.at(1).toInt(&ok);
        // A count of 0 is accepted and adds nothing, while a negative or unreadable one is
        // refused.
        if (!ok || count < 0)
            return usageError(QStringLiteral("kit outbox fill N TYPE"));
        // stdin can be read only once, so the payload is taken before the loop and each item gets
        // the same bytes.
        const QByteArray payload = readStdin();
        for (int i = 0; i < count; ++i) {
            const auto id = vnk::blockingWait(outbox.enqueue(args.at(2), payload));
            const QByteArray line = id ? id->toUtf8() : QByteArrayLiteral("none");
            fwrite(line.constData(), 1, size_t(line.size()), stdout);
            fputc('\n', stdout);
            // Flushed line by line, so a process that is killed midway has already handed over the
            // ids of the enqueues that finished. A line is written only after its enqueue has
            // returned.
            fflush(stdout);
        }
        return Ok;
    }
    if (verb == QStringLiteral("status") && args.size() == 2) {
        const auto status = vnk::blockingWait(outbox.status(args.at(1)));
        if (status)
            printRaw(vnk::rawValue(*status) + QLatin1Char('\n'));
        else
            printNone();
        return Ok;
    }
    if (verb == QStringLiteral("drain")) {
        const auto base = option(args, QStringLiteral("--base-url"));
        if (!base)
            return usageError(QStringLiteral("kit outbox drain --base-url URL [--token T] [--project P --code C]"));
        vnk::OutboxSenderContext context;
        context.transport = std::make_shared<vnk::URLSessionTransport>();
        context.baseURL = *base;
        context.accessToken = option(args, QStringLiteral("--token"));
        const auto project = option(args, QStringLiteral("--project"));
        const auto code = option(args, QStringLiteral("--code"));
        // Both parts are needed for the key: project p1 and code c1 give auth.p1.c1. With only one
        // of them signInKey is left as it was.
        if (project && code)
            context.signInKey = QStringLiteral("auth.") + *project + QLatin1Char('.') + *code;
        context.storage = storage;
        // Waits for the whole drain, so the list printed below shows its outcome and not a state
        // in between.
        vnk::blockingWait(outbox.drain(vnk::outboxSender(context)));
    } else if (verb == QStringLiteral("recover")) {
        vnk::blockingWait(outbox.recoverInFlight());
    } else if (verb == QStringLiteral("purge")) {
        vnk::blockingWait(outbox.purgeFailedPermanent());
    } else if (verb != QStringLiteral("dump")) {
        return usageError(QStringLiteral("kit outbox enqueue TYPE|fill N TYPE|status ID|drain --base-url URL …|recover|purge|dump"));
    }
    printStoredList(*storage, outbox);
    return Ok;
}

int sendVerb(const QStringList &args)
{
    if (args.size() < 2)
        return usageError(QStringLiteral("kit send METHOD URL [--header \"K: V\"]... [--timeout S]"));
    vnk::HTTPRequest request;
    request.method = args.at(0).toUtf8();
    request.url = QUrl(args.at(1));
    for (const QString &header : options(args, QStringLiteral("--header"))) {
        // Only the first colon separates, so "X-Host: a:80" gives the name X-Host and the value
        // a:80. A position of -1 means no colon and 0 means an empty name; both are refused.
        const qsizetype colon = header.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return usageError(QStringLiteral("--header \"K: V\""));
        // Appended to a list, so repeated headers are kept and stay in the order of the command
        // line.
        request.headers.append({header.left(colon).trimmed().toUtf8(), header.mid(colon + 1).trimmed().toUtf8()});
    }
    if (const auto timeout = option(args, QStringLiteral("--timeout")))
        request.timeoutMs = int(timeout->toDouble() * 1000);
    // stdin is read whatever the method is, so a GET without a body still needs an empty or closed
    // input.
    request.body = readStdin();
    vnk::URLSessionTransport transport;
    try {
        const vnk::HTTPResult result = vnk::blockingWait(transport.send(request));
        QJsonObject headers;
        // A JSON object holds one value per name, so when a header name comes twice, the later
        // value replaces the earlier one in the output.
        for (const auto &header : result.response.headers)
            headers.insert(QString::fromUtf8(header.first), QString::fromUtf8(header.second));
        QJsonObject out;
        out.insert(QStringLiteral("status"), result.response.statusCode);
        out.insert(QStringLiteral("body"), QString::fromUtf8(result.body));
        out.insert(QStringLiteral("headers"), headers);
        printJson(out);
    } catch (const vnk::VantelKitError &e) {
        return failure(QString::fromUtf8(e.what()));
    } catch (const vnk::TransportError &e) {
        // The prefix tells a failure of the transport from an error of the kit, as both end in the
        // same kind of failure answer.
        return failure(QStringLiteral("transport: ") + QString::fromUtf8(e.what()));
    }
    return Ok;
}

const Verb storage("storage", "storage file|get|set|remove|get-json KEY  (set: stdin)", storageVerb);
const Verb outbox("outbox", "outbox enqueue TYPE|fill N TYPE|status ID|drain --base-url URL [--token T] [--project P --code C]|recover|purge|dump",
                  outboxVerb);
const Verb send("send", "send METHOD URL [--header \"K: V\"]... [--timeout S]  (stdin: body)", sendVerb);

} // namespace
} // namespace probe::kit
