/*
 * Declares the server's answers as plain records, each with a jsonFields() list that ties wire
 * keys to members. Nested records and lists are coded through the lists of their element types.
 * Optional members keep a missing value apart from zero or empty text. The upload and pull answers
 * have ValueCodec specialisations, because their decoding fills missing sequence numbers from
 * version fields.
 */
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "Sync/GraphSyncRecords.h"

namespace halvik {

struct GraphSyncProject {
    QString id;
    QString name;
    QString createdAt;
    std::optional<QString> updatedAt;
    // These numbers are optional so that one the server did not send is not mistaken for a count
    // of 0.
    std::optional<qint64> instanceCount;
    std::optional<qint64> changeCount;
    std::optional<qint64> latestSeq;
    std::optional<qint64> objectCount;

    // An empty optional differs from one holding 0, so a project listed without counts is not
    // equal to the same project with zero counts.
    bool operator==(const GraphSyncProject &) const = default;
    static auto jsonFields()
    {
        using R = GraphSyncProject;
        return std::tuple{json::field("id", &R::id), json::field("name", &R::name), json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt), json::field("instanceCount", &R::instanceCount),
                          json::field("changeCount", &R::changeCount), json::field("latestSeq", &R::latestSeq),
                          json::field("objectCount", &R::objectCount)};
    }
};

struct GraphSyncCreateProjectResponse {
    GraphSyncProject project;
    QString token;
    std::optional<QString> note;

    static auto jsonFields()
    {
        using R = GraphSyncCreateProjectResponse;
        // The project is nested under its own key, so its fields do not mix with token and note.
        return std::tuple{json::field("project", &R::project), json::field("token", &R::token), json::field("note", &R::note)};
    }
};

struct GraphSyncListProjectsResponse {
    QList<GraphSyncProject> projects;

    // Even a single field is wrapped in a tuple, because std::apply in the encoder unpacks one.
    // The answer is an object with a "projects" array, not a bare array.
    static auto jsonFields() { return std::tuple{json::field("projects", &GraphSyncListProjectsResponse::projects)}; }
};

struct GraphSyncInstance {
    QString id;
    QString projectId;
    QString name;
    std::optional<QString> platform;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    std::optional<QString> lastSeenAt;
    // Optional here, whereas the acknowledgement and state answers hold ackSeq as a plain number.
    // Code that moves it between them must choose a value for the empty case.
    std::optional<qint64> ackSeq;
    std::optional<qint64> backlog;

    bool operator==(const GraphSyncInstance &) const = default;
    static auto jsonFields()
    {
        using R = GraphSyncInstance;
        return std::tuple{json::field("id", &R::id), json::field("projectId", &R::projectId), json::field("name", &R::name),
                          json::field("platform", &R::platform), json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt), json::field("lastSeenAt", &R::lastSeenAt),
                          json::field("ackSeq", &R::ackSeq), json::field("backlog", &R::backlog)};
    }
};

struct GraphSyncRegisterInstanceResponse {
    GraphSyncInstance instance;
    // False until decoding or the caller sets it, so a default record describes an instance that
    // was not reused.
    bool reused = false;

    static auto jsonFields()
    {
        using R = GraphSyncRegisterInstanceResponse;
        return std::tuple{json::field("instance", &R::instance), json::field("reused", &R::reused)};
    }
};

struct GraphSyncListInstancesResponse {
    QString projectId;
    // Stands beside the list, not inside each instance, so it belongs to the whole answer.
    qint64 latestSeq = 0;
    QList<GraphSyncInstance> instances;

    static auto jsonFields()
    {
        using R = GraphSyncListInstancesResponse;
        return std::tuple{json::field("projectId", &R::projectId), json::field("latestSeq", &R::latestSeq),
                          json::field("instances", &R::instances)};
    }
};

// Decoded with fallbacks: a missing baseSeq takes baseVersion (else 0), a
// missing ackSeq takes nextVersion (else 0).
struct GraphSyncUploadResponse {
    std::optional<QString> tenantId;
    QString projectId;
    QString instanceId;
    // Holds the settled number after decoding. Whether it came from baseSeq, baseVersion or the
    // default 0 can no longer be told from this member alone.
    qint64 baseSeq = 0;
    std::optional<qint64> baseVersion;
    qint64 accepted = 0;
    qint64 skipped = 0;
    qint64 ackSeq = 0;
    std::optional<qint64> nextVersion;
    // Has three states: true, false and not sent. Testing the optional itself asks only whether it
    // was sent.
    std::optional<bool> replayed;

    static auto jsonFields()
    {
        using R = GraphSyncUploadResponse;
        // Used for encoding only; decoding reads the UploadWire list in the source file. A new
        // field needs an entry in both lists and a copy in decode, or it is lost on reading.
        return std::tuple{json::field("tenantId", &R::tenantId),     json::field("projectId", &R::projectId),
                          json::field("instanceId", &R::instanceId), json::field("baseSeq", &R::baseSeq),
                          json::field("baseVersion", &R::baseVersion), json::field("accepted", &R::accepted),
                          json::field("skipped", &R::skipped),       json::field("ackSeq", &R::ackSeq),
                          json::field("nextVersion", &R::nextVersion), json::field("replayed", &R::replayed)};
    }
};

// Decoded with fallbacks: since from sinceVersion (else 0); toSeq from
// nextVersion, else the settled since.
struct GraphSyncPullResponse {
    std::optional<QString> tenantId;
    QString projectId;
    QString instanceId;
    qint64 since = 0;
    std::optional<qint64> sinceVersion;
    // After decoding without toSeq or nextVersion this equals since, which describes a pull that
    // did not advance.
    qint64 toSeq = 0;
    std::optional<qint64> nextVersion;
    qint64 count = 0;
    QList<GraphSyncPulledChange> changes;

    static auto jsonFields()
    {
        using R = GraphSyncPullResponse;
        // PullWire repeats these keys for decoding, so the two lists have to change together.
        return std::tuple{json::field("tenantId", &R::tenantId),         json::field("projectId", &R::projectId),
                          json::field("instanceId", &R::instanceId),     json::field("since", &R::since),
                          json::field("sinceVersion", &R::sinceVersion), json::field("toSeq", &R::toSeq),
                          json::field("nextVersion", &R::nextVersion),   json::field("count", &R::count),
                          json::field("changes", &R::changes)};
    }
};

// Has no codec specialisation here, so unlike in an upload answer, nextVersion does not stand in
// for a missing ackSeq.
struct GraphSyncAckResponse {
    std::optional<QString> tenantId;
    QString projectId;
    QString instanceId;
    qint64 ackSeq = 0;
    std::optional<qint64> nextVersion;

    static auto jsonFields()
    {
        using R = GraphSyncAckResponse;
        return std::tuple{json::field("tenantId", &R::tenantId), json::field("projectId", &R::projectId),
                          json::field("instanceId", &R::instanceId), json::field("ackSeq", &R::ackSeq),
                          json::field("nextVersion", &R::nextVersion)};
    }
};

struct GraphSyncStateResponse {
    std::optional<QString> tenantId;
    QString projectId;
    QString instanceId;
    qint64 latestSeq = 0;
    std::optional<qint64> latestVersion;
    qint64 ackSeq = 0;
    qint64 backlog = 0;
    std::optional<QString> stateDigest;
    std::optional<qint64> objectCount;
    // An empty optional means no counts were given, while a present but empty map means counts for
    // no tables.
    std::optional<GraphSyncCountMap> tableCounts;

    static auto jsonFields()
    {
        using R = GraphSyncStateResponse;
        return std::tuple{json::field("tenantId", &R::tenantId),       json::field("projectId", &R::projectId),
                          json::field("instanceId", &R::instanceId),   json::field("latestSeq", &R::latestSeq),
                          json::field("latestVersion", &R::latestVersion), json::field("ackSeq", &R::ackSeq),
                          json::field("backlog", &R::backlog),         json::field("stateDigest", &R::stateDigest),
                          json::field("objectCount", &R::objectCount), json::field("tableCounts", &R::tableCounts)};
    }
};

struct GraphSyncCompareLocalState {
    qint64 seq = 0;
    std::optional<qint64> version;
    // The local side may have no digest, while the remote side below holds a plain string. A
    // comparison has to handle the empty local case first.
    std::optional<QString> digest;

    static auto jsonFields()
    {
        using R = GraphSyncCompareLocalState;
        return std::tuple{json::field("seq", &R::seq), json::field("version", &R::version), json::field("digest", &R::digest)};
    }
};

struct GraphSyncCompareRemoteState {
    qint64 seq = 0;
    std::optional<qint64> version;
    QString digest;
    qint64 objectCount = 0;
    // Decoded by the count map codec, so one entry that is not a whole number makes the map fail.
    GraphSyncCountMap tableCounts;

    static auto jsonFields()
    {
        using R = GraphSyncCompareRemoteState;
        return std::tuple{json::field("seq", &R::seq), json::field("version", &R::version), json::field("digest", &R::digest),
                          json::field("objectCount", &R::objectCount), json::field("tableCounts", &R::tableCounts)};
    }
};

struct GraphSyncCompareResponse {
    std::optional<QString> tenantId;
    QString projectId;
    QString instanceId;
    // Until a real answer is filled in, the record says unknown and pull, so code that acts on a
    // default record would pull, not hold.
    GraphSyncStatus status = GraphSyncStatus::unknown;
    GraphSyncAction action = GraphSyncAction::pull;
    GraphSyncCompareLocalState local;
    GraphSyncCompareRemoteState remote;

    static auto jsonFields()
    {
        using R = GraphSyncCompareResponse;
        // status and action travel as vocabulary texts, such as "in_sync" with "noop" or
        // "diverged" with "full_resync". A text outside the vocabulary fails to decode; it does
        // not turn into unknown or hold.
        return std::tuple{json::field("tenantId", &R::tenantId), json::field("projectId", &R::projectId),
                          json::field("instanceId", &R::instanceId), json::field("status", &R::status),
                          json::field("action", &R::action), json::field("local", &R::local), json::field("remote", &R::remote)};
    }
};

namespace json {

// The two answers whose sequence fields fall back to their version fields.
// Encoding writes every field as declared; only decoding differs.
template<>
struct ValueCodec<GraphSyncUploadResponse> {
    // Gives nullopt when the wire form cannot be read; a missing sequence number alone is no
    // failure. The specialisation must be visible wherever this answer is coded, since the general
    // codec has no fallbacks.
    static std::optional<GraphSyncUploadResponse> decode(const QJsonValue &v);
    static QJsonValue encode(const GraphSyncUploadResponse &r);
};
template<>
struct ValueCodec<GraphSyncPullResponse> {
    // Settles since first and toSeq second, because toSeq may end up borrowing the settled since.
    static std::optional<GraphSyncPullResponse> decode(const QJsonValue &v);
    static QJsonValue encode(const GraphSyncPullResponse &r);
};

} // namespace json

} // namespace halvik
