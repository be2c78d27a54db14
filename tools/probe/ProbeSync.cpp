// Area `sync` and the decode kinds `sync-*`: the graph sync library's
// canonical JSON, digest, planner, replica, fingerprint store and client.

#include "Probe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <stdexcept>

#include "Core/Json.h"
#include "Services/Core/Async.h"
#include "Sync/GraphSyncCanonicalJSON.h"
#include "Sync/GraphSyncClient.h"
#include "Sync/GraphSyncDeltaPlanner.h"
#include "Sync/GraphSyncDigest.h"
#include "Sync/GraphSyncReplica.h"
#include "Sync/GraphSyncResponses.h"

namespace {

using namespace halvik;

// Decodes the bytes as T and encodes the record again, so the output shows what the type kept of
// the input and not the input itself. Bytes that do not decode give nullopt.
template<typename T>
probe::Decoder syncDecoder()
{
    return [](const QByteArray &bytes) -> std::optional<QJsonValue> {
        const auto record = json::decodeBytes<T>(bytes);
        if (!record)
            return std::nullopt;
        return json::encode(*record);
    };
}

// Each entry ties a kind's word to the same round trip for one record type, so the kinds differ in
// nothing but T.
const probe::DecodeKind kinds[] = {
    {"sync-state-row", syncDecoder<GraphSyncStateRow>()},
    {"sync-state-digest", syncDecoder<GraphSyncStateDigest>()},
    {"sync-upload-change", syncDecoder<GraphSyncUploadChange>()},
    {"sync-pulled-change", syncDecoder<GraphSyncPulledChange>()},
    {"sync-project", syncDecoder<GraphSyncProject>()},
    {"sync-create-project-response", syncDecoder<GraphSyncCreateProjectResponse>()},
    {"sync-list-projects-response", syncDecoder<GraphSyncListProjectsResponse>()},
    {"sync-instance", syncDecoder<GraphSyncInstance>()},
    {"sync-register-instance-response", syncDecoder<GraphSyncRegisterInstanceResponse>()},
    {"sync-list-instances-response", syncDecoder<GraphSyncListInstancesResponse>()},
    {"sync-upload-response", syncDecoder<GraphSyncUploadResponse>()},
    {"sync-pull-response", syncDecoder<GraphSyncPullResponse>()},
    {"sync-ack-response", syncDecoder<GraphSyncAckResponse>()},
    {"sync-state-response", syncDecoder<GraphSyncStateResponse>()},
    {"sync-compare-local-state", syncDecoder<GraphSyncCompareLocalState>()},
    {"sync-compare-remote-state", syncDecoder<GraphSyncCompareRemoteState>()},
    {"sync-compare-response", syncDecoder<GraphSyncCompareResponse>()},
};

// Throws when the input does not decode as a list of rows. It consumes standard input, so a verb
// calls it once.
QList<GraphSyncStateRow> stdinRows()
{
    return json::decodeBytesOrThrow<QList<GraphSyncStateRow>>(probe::readStdin());
}

// Keeps the order it is given; a caller that wants sorted rows sorts them first.
QJsonArray rowsJson(QList<GraphSyncStateRow> rows)
{
    QJsonArray out;
    for (const GraphSyncStateRow &row : rows)
        out.append(json::encode(row));
    return out;
}

int canonVerb()
{
    const QString text = GraphSyncCanonicalJSON::stringify(GraphSyncJSONValue::fromDocumentBytes(probe::readStdin()));
    // Printed raw because the canonical text is itself the result; passing it through another JSON
    // writer could change it.
    probe::printRaw(text);
    return probe::Ok;
}

// Compares two pairs of sequence number and digest given as words, without reading standard input.
// The digests are passed on as plain text; just the numbers are checked for their format.
int statusVerb(const QStringList &args)
{
    if (args.size() != 4)
        return probe::usageError(QStringLiteral("tolvar-probe sync status LOCALSEQ LOCALDIGEST REMOTESEQ REMOTEDIGEST"));
    // One flag for each number, since a second conversion into a shared flag would overwrite the
    // first one's failure.
    bool okLocal = false;
    bool okRemote = false;
    const qint64 localSeq = args.at(0).toLongLong(&okLocal);
    const qint64 remoteSeq = args.at(2).toLongLong(&okRemote);
    if (!okLocal || !okRemote)
        return probe::usageError(QStringLiteral("sequence numbers are decimal integers"));
    const GraphSyncStatus status = GraphSyncDigest::inferStatus(localSeq, args.at(1), remoteSeq, args.at(3));
    QJsonObject out;
    out.insert(QStringLiteral("status"), wireText(status));
    // Derived from the status just inferred, so the two output values belong together.
    out.insert(QStringLiteral("action"), wireText(GraphSyncDigest::action(status)));
    probe::printJson(out);
    return probe::Ok;
}

// Reads its options as pairs of name and value, then plans from the rows on standard input.
// Without --previous, or when the store loads nothing, the planner gets an empty previous
// fingerprint.
int planVerb(const QStringList &args)
{
    std::optional<qint64> start;
    std::optional<QString> changedAt;
    std::optional<GraphSyncStateFingerprint> previous;
    // Stops before a last word that has no partner; the parity test after the loop refuses such a
    // call. With "--start 5 --changed-at" the loop reads one pair, and the size of 3 leads to the
    // usage error.
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--start"))
            start = args.at(i + 1).toLongLong();
        else if (args.at(i) == QLatin1String("--changed-at"))
            changedAt = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--previous"))
            previous = GraphSyncStateFingerprintStore(args.at(i + 1)).load();
        else
            start.reset();
    }
    if (!start || args.size() % 2 != 0)
        return probe::usageError(QStringLiteral("tolvar-probe sync plan --start N [--changed-at TEXT] [--previous FINGERPRINT.json]"));
    // Standard input is read only here, so a call with wrong arguments ends without waiting for
    // it.
    const GraphSyncDeltaPlan plan = GraphSyncDeltaPlanner::planChanges(previous, stdinRows(), *start, changedAt);
    probe::printJson(json::encode(plan));
    return probe::Ok;
}

// Seeds a replica with the given rows, applies the changes to it and prints the resulting state.
// Both lists come from one JSON object, since there is a single standard input.
int replicaVerb(const QStringList &args)
{
    if (args.size() > 1 || (args.size() == 1 && args.first() != QLatin1String("--sort")))
        return probe::usageError(QStringLiteral("tolvar-probe sync replica [--sort]  (stdin: {\"rows\",\"changes\"})"));
    // Exists just for this verb; jsonFields tells the decoder which JSON key fills which member.
    struct Input {
        QList<GraphSyncStateRow> rows;
        QList<GraphSyncPulledChange> changes;
        static auto jsonFields()
        {
            return std::tuple{json::field("rows", &Input::rows), json::field("changes", &Input::changes)};
        }
    };
    const Input input = json::decodeBytesOrThrow<Input>(probe::readStdin());
    GraphSyncReplica replica(input.rows);
    // The argument check above lets through nothing but --sort, so a non-empty list means that it
    // was given.
    replica.apply(input.changes, !args.isEmpty());
    QJsonObject out;
    out.insert(QStringLiteral("count"), replica.count());
    // Sorted for printing whether or not --sort was given, so the option does not decide the order
    // of this array. The digest below is asked of the replica itself, not computed from this
    // array.
    out.insert(QStringLiteral("rows"), rowsJson(GraphSyncDigest::sortedRows(replica.stateRows())));
    out.insert(QStringLiteral("digest"), json::encode(replica.stateDigest()));
    probe::printJson(out);
    return probe::Ok;
}

// Runs one operation on the fingerprint file named by the second word. Only save reads standard
// input; save and clear print the same "none" result as a load that finds nothing.
int storeVerb(const QStringList &args)
{
    if (args.size() != 2)
        return probe::usageError(QStringLiteral("tolvar-probe sync fingerprint-store load|save|clear FILE"));
    const GraphSyncStateFingerprintStore store(args.at(1));
    if (args.at(0) == QLatin1String("load")) {
        const auto fingerprint = store.load();
        if (fingerprint)
            probe::printJson(json::encode(*fingerprint));
        else
            probe::printNone();
        return probe::Ok;
    }
    if (args.at(0) == QLatin1String("save")) {
        // The input is decoded before save is called, so malformed input throws without the store
        // being touched.
        store.save(json::decodeBytesOrThrow<GraphSyncStateFingerprint>(probe::readStdin()));
        probe::printNone();
        return probe::Ok;
    }
    if (args.at(0) == QLatin1String("clear")) {
        store.clear();
        probe::printNone();
        return probe::Ok;
    }
    return probe::usageError(QStringLiteral("tolvar-probe sync fingerprint-store load|save|clear FILE"));
}

// NAME=VALUE arguments of `client`.
struct ClientArgs {
    QMap<QString, QString> values;
    // Tells a missing argument from an empty one: "platform=" gives an empty text, no such word
    // gives nullopt.
    std::optional<QString> text(const char *name) const
    {
        const QString key = QString::fromLatin1(name);
        if (!values.contains(key))
            return std::nullopt;
        return values.value(key);
    }
    // Refuses just a missing argument; one given with an empty value passes.
    QString required(const char *name) const
    {
        const auto value = text(name);
        if (!value)
            throw std::runtime_error(std::string("missing argument ") + name);
        return *value;
    }
    // A missing argument gives nullopt, a malformed one throws. The callers' value_or defaults
    // therefore apply to absent numbers alone and cannot hide a mistyped one.
    std::optional<qint64> integer(const char *name) const
    {
        const auto value = text(name);
        if (!value)
            return std::nullopt;
        bool ok = false;
        const qint64 number = value->toLongLong(&ok);
        if (!ok)
            throw std::runtime_error(std::string("not an integer: ") + name);
        return number;
    }
    // Only the exact text "true" sets it; "1", "TRUE" and a missing argument all count as false.
    bool flag(const char *name) const { return text(name) == QStringLiteral("true"); }
};

// Turns a client call into a blocking one, with a limit of two minutes for the task, and encodes
// the typed answer. T follows from the task, so one helper serves all operations.
template<typename T>
QJsonValue awaitAnswer(QCoro::Task<T> task)
{
    const T answer = tolvar::Async::runToCompletion(std::move(task), std::chrono::minutes(2));
    return json::encode(answer);
}

// Handles words 0 and 1 as base URL and operation and the rest as tokens or NAME=VALUE pairs, in
// any order. The pairs are collected without knowing the operation; each branch below then picks
// the names it needs, and names it does not ask for are ignored.
int clientVerb(const QStringList &args)
{
    const QString usage = QStringLiteral(
        "tolvar-probe sync client BASEURL create-project|list-projects|register-instance|list-instances|upload|pull|ack|state|compare "
        "[--admin-token T | --project-token T] [NAME=VALUE…]");
    if (args.size() < 2)
        return probe::usageError(usage);
    GraphSyncAuthentication authentication;
    ClientArgs named;
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString &word = args.at(i);
        // A token option in last place has no value and falls through to the final branch, which
        // reports the usage. If several tokens are given, the last one replaces the others,
        // whichever kind they are.
        if ((word == QLatin1String("--admin-token") || word == QLatin1String("--project-token")) && i + 1 < args.size()) {
            authentication = word == QLatin1String("--admin-token") ? GraphSyncAuthentication::adminToken(args.at(i + 1))
                                                                     : GraphSyncAuthentication::projectToken(args.at(i + 1));
            ++i;
        } else if (const qsizetype eq = word.indexOf(QLatin1Char('=')); eq > 0) {
            // Splits at the first equals sign, so "name=a=b" gives the name "name" and the value
            // "a=b". A word that starts with the sign has no name and is refused. A repeated name
            // keeps its last value.
            named.values.insert(word.left(eq), word.mid(eq + 1));
        } else {
            return probe::usageError(usage);
        }
    }
    GraphSyncClient client(QUrl(args.at(0)), authentication);
    const QString op = args.at(1);
    try {
        QJsonValue answer;
        if (op == QLatin1String("create-project")) {
            // As in the branches below, the arguments are evaluated before the client is called,
            // so a missing required one throws before the operation starts.
            answer = awaitAnswer(client.createProject(named.required("name")));
        } else if (op == QLatin1String("list-projects")) {
            answer = awaitAnswer(client.listProjects());
        } else if (op == QLatin1String("register-instance")) {
            answer = awaitAnswer(client.registerInstance(named.required("name"), named.text("platform")));
        } else if (op == QLatin1String("list-instances")) {
            answer = awaitAnswer(client.listInstances());
        } else if (op == QLatin1String("upload")) {
            // Stays empty when no changes argument is given, and the upload is then made with an
            // empty list.
            QList<GraphSyncUploadChange> changes;
            if (const auto source = named.text("changes")) {
                if (!source->startsWith(QLatin1Char('@')))
                    return probe::usageError(QStringLiteral("changes=@FILE"));
                // The word holds a file name after the @, so mid(1) drops that sign: "@a.json"
                // opens a.json.
                QFile file(source->mid(1));
                if (!file.open(QIODevice::ReadOnly))
                    return probe::failure(QStringLiteral("cannot read ") + source->mid(1));
                changes = json::decodeBytesOrThrow<QList<GraphSyncUploadChange>>(file.readAll());
            }
            // baseSeq falls back to 0, while baseVersion is passed on as an optional, so its
            // absence remains visible to the client.
            answer = awaitAnswer(client.upload(named.required("instanceId"), named.integer("baseSeq").value_or(0),
                                               named.integer("baseVersion"), named.text("idempotencyKey"),
                                               named.text("tenantId"), changes));
        } else if (op == QLatin1String("pull")) {
            // Without further arguments this pulls from sequence 0 with a limit of 500 and
            // includeOwn off.
            answer = awaitAnswer(client.pull(named.required("instanceId"), named.integer("since").value_or(0),
                                             named.integer("sinceVersion"), named.integer("limit").value_or(500),
                                             named.flag("includeOwn"), named.text("tenantId")));
        } else if (op == QLatin1String("ack")) {
            answer = awaitAnswer(client.ack(named.required("instanceId"), named.integer("ackSeq").value_or(0), named.text("tenantId")));
        } else if (op == QLatin1String("state")) {
            answer = awaitAnswer(client.state(named.required("instanceId"), named.flag("includeDigest"), named.text("tenantId")));
        } else if (op == QLatin1String("compare")) {
            // localSeq counts as 0 when absent; the digest and the version stay optional.
            answer = awaitAnswer(client.compare(named.required("instanceId"), named.integer("localSeq").value_or(0),
                                                named.text("localDigest"), named.integer("localVersion"), named.text("tenantId")));
        } else {
            // An unknown operation is noticed only here, after the words were parsed but before
            // any client call.
            return probe::usageError(usage);
        }
        probe::printJson(answer);
        return probe::Ok;
    } catch (const KitError &error) {
        return probe::failure(error.description());
    }
}

// Picks the verb by the first word and hands it the rest. A KitError thrown on the way becomes a
// failure with its description, so the verbs need not catch it themselves.
int syncArea(const QStringList &args)
{
    // value(0) gives an empty string when there are no words, where at(0) would be out of range;
    // the call then matches no verb and ends in the usage error.
    const QString verb = args.value(0);
    const QStringList rest = args.mid(1);
    try {
        // The verbs without arguments test for that here, so "canon extra" matches no branch and
        // also reaches the usage error at the end.
        if (verb == QLatin1String("canon") && rest.isEmpty())
            return canonVerb();
        if (verb == QLatin1String("digest") && rest.isEmpty()) {
            // Takes the rows in the order they were read; any ordering the digest needs is left to
            // compute.
            probe::printJson(json::encode(GraphSyncDigest::compute(stdinRows())));
            return probe::Ok;
        }
        if (verb == QLatin1String("status"))
            return statusVerb(rest);
        if (verb == QLatin1String("fingerprint") && rest.isEmpty()) {
            probe::printJson(json::encode(GraphSyncDeltaPlanner::makeFingerprint(stdinRows())));
            return probe::Ok;
        }
        if (verb == QLatin1String("plan"))
            return planVerb(rest);
        if (verb == QLatin1String("replica"))
            return replicaVerb(rest);
        if (verb == QLatin1String("fingerprint-store"))
            return storeVerb(rest);
        if (verb == QLatin1String("client"))
            return clientVerb(rest);
    } catch (const KitError &error) {
        return probe::failure(error.description());
    }
    return probe::usageError(QStringLiteral("tolvar-probe sync canon|digest|status|fingerprint|plan|replica|fingerprint-store|client …"));
}

// A static object, so the area is registered during static initialisation and no code here has to
// call it.
const probe::Registrar registrar("sync",
                                 "sync canon | digest | status LOCALSEQ LOCALDIGEST REMOTESEQ REMOTEDIGEST | fingerprint | "
                                 "plan --start N [--changed-at TEXT] [--previous FILE] | replica [--sort] | "
                                 "fingerprint-store load|save|clear FILE | client BASEURL OPERATION [--admin-token T|--project-token T] [NAME=VALUE…]",
                                 [](const QStringList &args) { return syncArea(args); });

} // namespace
