/*
 * Value types that describe a user interface as nodes and edges, ask a provider to explore it and
 * carry the outcome back. Each struct pairs its members with wire keys in a static jsonFields()
 * tuple, so a member added without an entry there is not exchanged. The structs nest by value from
 * small to large, so a type has to stay declared ahead of those that contain it. An explore
 * request goes in through TopologyProvider, and a snapshot, a coverage or a step result comes
 * back.
 */
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "Core/Json.h"
#include "Core/StringMap.h"

namespace halvik {

// The model of a host's user interface as a graph, exchanged with debug
// clients. Keys are snake_case; every list and map is required (an absent
// one is an error, not an empty value); optional fields are left out when
// absent and read null as absent.

struct UITopologyAction {
    QString type;
    StringMap payload;

    // The tuple holds member pointers, not values, so one static description serves any instance,
    // for writing as well as reading.
    static auto jsonFields()
    {
        return std::tuple{json::field("type", &UITopologyAction::type), json::field("payload", &UITopologyAction::payload)};
    }
};

struct UITopologyCondition {
    QString key;
    // A member cannot be called operator, a C++ keyword, so jsonFields() maps this one to the key
    // "operator"; renaming the member leaves the wire form alone.
    QString conditionOperator;
    QString value;

    static auto jsonFields()
    {
        return std::tuple{json::field("key", &UITopologyCondition::key),
                          json::field("operator", &UITopologyCondition::conditionOperator),
                          json::field("value", &UITopologyCondition::value)};
    }
};

// Nodes refer to one another by id text instead of pointers, so a snapshot can hold them as a flat
// list and be copied freely. Keeping ids unique and parents present is up to the producer.
struct UITopologyNode {
    QString id;
    QString kind;
    std::optional<QString> route;
    std::optional<QString> screenID;
    // Absent differs from an empty string: the absent form leaves the key out, while "" is still
    // sent as a value.
    std::optional<QString> parentNodeID;
    QString role;
    std::optional<QString> accessibilityID;
    std::optional<QString> label;
    // The three flags are independent and start false, so a producer has to set each one that
    // applies.
    bool visible = false;
    bool enabled = false;
    bool interactable = false;
    QStringList capabilities;
    std::optional<QString> stateFingerprint;
    StringMap metadata;

    static auto jsonFields()
    {
        using N = UITopologyNode;
        return std::tuple{json::field("id", &N::id),
                          json::field("kind", &N::kind),
                          json::field("route", &N::route),
                          json::field("screen_id", &N::screenID),
                          json::field("parent_node_id", &N::parentNodeID),
                          json::field("role", &N::role),
                          json::field("accessibility_id", &N::accessibilityID),
                          json::field("label", &N::label),
                          json::field("visible", &N::visible),
                          json::field("enabled", &N::enabled),
                          json::field("interactable", &N::interactable),
                          json::field("capabilities", &N::capabilities),
                          json::field("state_fingerprint", &N::stateFingerprint),
                          json::field("metadata", &N::metadata)};
    }
};

// An edge has a direction, so a way back needs an edge of its own. Both ends are ids to be looked
// up in the node list, not references that keep the nodes alive.
struct UITopologyEdge {
    QString id;
    QString fromNodeID;
    QString toNodeID;
    UITopologyAction action;
    std::optional<QString> toRoute;
    QStringList supportedDevices;
    // An edge without conditions still needs both lists on the wire, as [], since a missing list
    // is an error to the reader.
    QList<UITopologyCondition> preconditions;
    QList<UITopologyCondition> postconditions;
    std::optional<QString> criticality;
    StringMap metadata;

    static auto jsonFields()
    {
        using E = UITopologyEdge;
        return std::tuple{json::field("id", &E::id),
                          json::field("from_node_id", &E::fromNodeID),
                          json::field("to_node_id", &E::toNodeID),
                          json::field("action", &E::action),
                          json::field("to_route", &E::toRoute),
                          json::field("supported_devices", &E::supportedDevices),
                          json::field("preconditions", &E::preconditions),
                          json::field("postconditions", &E::postconditions),
                          json::field("criticality", &E::criticality),
                          json::field("metadata", &E::metadata)};
    }
};

// The target's id alone does not say what kind of thing is annotated, so targetType has to travel
// with it.
struct UITopologyAnnotation {
    QString id;
    QString targetType;
    QString targetID;
    QString source;
    std::optional<QString> severity;
    // Absent means no confidence was given, which is not the same as 0.0. The type sets no range.
    std::optional<double> confidence;
    QString summary;
    QStringList tags;
    StringMap metadata;

    static auto jsonFields()
    {
        using A = UITopologyAnnotation;
        return std::tuple{json::field("id", &A::id),
                          json::field("target_type", &A::targetType),
                          json::field("target_id", &A::targetID),
                          json::field("source", &A::source),
                          json::field("severity", &A::severity),
                          json::field("confidence", &A::confidence),
                          json::field("summary", &A::summary),
                          json::field("tags", &A::tags),
                          json::field("metadata", &A::metadata)};
    }
};

// Only raw counts are kept. With 3 of 12 critical edges validated, a client works out the 25%
// itself and has to expect a total of 0, the starting value.
struct UITopologyCoverage {
    qint64 visitedNodes = 0;
    qint64 visitedEdges = 0;
    qint64 criticalEdgesTotal = 0;
    qint64 criticalEdgesValidated = 0;

    static auto jsonFields()
    {
        using C = UITopologyCoverage;
        return std::tuple{json::field("visited_nodes", &C::visitedNodes),
                          json::field("visited_edges", &C::visitedEdges),
                          json::field("critical_edges_total", &C::criticalEdgesTotal),
                          json::field("critical_edges_validated", &C::criticalEdgesValidated)};
    }
};

struct UITopologySnapshot {
    QString schemaVersion;
    QString appID;
    std::optional<QString> buildID;
    std::optional<QString> sessionID;
    // A default QDateTime is invalid, not the current time, so the producer has to set this before
    // sending.
    QDateTime generatedAtUTC;
    QStringList entryRoutes;
    QList<UITopologyNode> nodes;
    QList<UITopologyEdge> edges;
    QList<UITopologyAnnotation> annotations;
    UITopologyCoverage coverage;
    StringMap metadata;

    static auto jsonFields()
    {
        using S = UITopologySnapshot;
        // IsoDate{} picks the date's text form for this one field. Nested structs need no such
        // tag, as their own jsonFields() describes them.
        return std::tuple{json::field("schema_version", &S::schemaVersion),
                          json::field("app_id", &S::appID),
                          json::field("build_id", &S::buildID),
                          json::field("session_id", &S::sessionID),
                          json::field("generated_at_utc", &S::generatedAtUTC, json::IsoDate{}),
                          json::field("entry_routes", &S::entryRoutes),
                          json::field("nodes", &S::nodes),
                          json::field("edges", &S::edges),
                          json::field("annotations", &S::annotations),
                          json::field("coverage", &S::coverage),
                          json::field("metadata", &S::metadata)};
    }
};

struct UITopologyExploreRequest {
    // Absent means the client named no limit, which a provider can tell apart from an explicit 0.
    std::optional<qint64> maxActions;
    // These lists are required even when they restrict nothing. How an action named in both allow
    // and deny is treated is decided by the provider's exploreStep().
    QStringList allowActions;
    QStringList denyActions;
    QStringList targetRoutes;

    static auto jsonFields()
    {
        using R = UITopologyExploreRequest;
        return std::tuple{json::field("max_actions", &R::maxActions),
                          json::field("allow_actions", &R::allowActions),
                          json::field("deny_actions", &R::denyActions),
                          json::field("target_routes", &R::targetRoutes)};
    }
};

// The outcome of one action within a step. It starts as a failure with zero latency, so a producer
// that fills in only the ids reports a failed action.
struct UITopologyExploreActionResult {
    QString actionID;
    QString actionType;
    std::optional<QString> route;
    bool success = false;
    QString message;
    qint64 latencyMS = 0;

    static auto jsonFields()
    {
        using R = UITopologyExploreActionResult;
        return std::tuple{json::field("action_id", &R::actionID),
                          json::field("action_type", &R::actionType),
                          json::field("route", &R::route),
                          json::field("success", &R::success),
                          json::field("message", &R::message),
                          json::field("latency_ms", &R::latencyMS)};
    }
};

// The counters are set by the provider and not derived from the actions list, so a producer has to
// keep the two in agreement.
struct UITopologyExploreStepResult {
    bool success = false;
    QString message;
    qint64 actionsAttempted = 0;
    qint64 actionsExecuted = 0;
    qint64 discoveredNodes = 0;
    qint64 discoveredEdges = 0;
    // Held by value, so a step result carries coverage even without a snapshot. With one attached
    // there are two coverage objects, and nothing here ties them together.
    UITopologyCoverage coverage;
    QList<UITopologyExploreActionResult> actions;
    // Optional because a full graph can be large next to the rest of the answer; a client has to
    // cope with its absence.
    std::optional<UITopologySnapshot> snapshot;

    static auto jsonFields()
    {
        using R = UITopologyExploreStepResult;
        return std::tuple{json::field("success", &R::success),
                          json::field("message", &R::message),
                          json::field("actions_attempted", &R::actionsAttempted),
                          json::field("actions_executed", &R::actionsExecuted),
                          json::field("discovered_nodes", &R::discoveredNodes),
                          json::field("discovered_edges", &R::discoveredEdges),
                          json::field("coverage", &R::coverage),
                          json::field("actions", &R::actions),
                          json::field("snapshot", &R::snapshot)};
    }
};

} // namespace halvik
