#pragma once

// The small records a report holds directly. Their keys are short, exact
// and case-sensitive; every field is required except RoadmapItem::tag.

#include <QString>
#include <QStringList>
#include <optional>
#include <tuple>

#include "Models/Json.h"

namespace tolvar {

// One labelled bar of the score breakdown.
struct ScoreDimension {
    QString label;
    qint64 value = 0;
    QString color; // hex colour text

    bool operator==(const ScoreDimension &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("k", &ScoreDimension::label), json::field("v", &ScoreDimension::value),
                          json::field("c", &ScoreDimension::color)};
    }
};

// One of the last commits or states of work.
struct CommitState {
    QString message;
    QString meta;
    bool isWip = false;

    bool operator==(const CommitState &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("msg", &CommitState::message), json::field("meta", &CommitState::meta),
                          json::field("wip", &CommitState::isWip)};
    }
};

// One open thread of unfinished work.
struct OpenThread {
    QString icon; // an emoji
    QString color;
    QString title;
    QString subtitle; // a file or an issue

    bool operator==(const OpenThread &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("icon", &OpenThread::icon), json::field("c", &OpenThread::color),
                          json::field("t", &OpenThread::title), json::field("s", &OpenThread::subtitle)};
    }
};

struct ArchLayer {
    QString label;
    QStringList modules;

    bool operator==(const ArchLayer &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("lbl", &ArchLayer::label), json::field("mods", &ArchLayer::modules)};
    }
};

// A dependency between two layers, named by their labels. The names are not
// checked against the report's layers.
struct ArchEdge {
    QString from;
    QString to;

    bool operator==(const ArchEdge &) const = default;

    static auto jsonFields() { return std::tuple{json::field("f", &ArchEdge::from), json::field("t", &ArchEdge::to)}; }
};

// A language or technology with its share, which is a text such as "62%".
struct StackItem {
    QString name;
    QString percentage;

    bool operator==(const StackItem &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("n", &StackItem::name), json::field("p", &StackItem::percentage)};
    }
};

struct RoadmapItem {
    QString title;
    QString description;
    std::optional<QString> tag; // a short tag such as "NEXT"
    bool isNext = false;

    bool operator==(const RoadmapItem &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("t", &RoadmapItem::title), json::field("d", &RoadmapItem::description),
                          json::field("tag", &RoadmapItem::tag), json::field("next", &RoadmapItem::isNext)};
    }
};

} // namespace tolvar
