#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <tuple>

#include "Models/Json.h"

namespace tolvar {

// A link, repository or text the user captured to look at later. The finds
// store maps it to table columns; only its related entries have a JSON form.
struct Find {
    enum class Kind {
        Url,        // "url": a web link
        GithubRepo, // "github_repo": a link into github.com
        Text,       // "text": anything else
    };

    enum class Status {
        New,      // "new": freshly captured; open
        Reviewed, // "reviewed": open, handled once
        Used,     // "used": finished, marked done
        Archived, // "archived": finished
    };

    // A project of the user the find relates to, and why.
    struct Related {
        QString project;
        QString why;

        bool operator==(const Related &) const = default;

        static auto jsonFields()
        {
            return std::tuple{json::field("project", &Related::project), json::field("why", &Related::why)};
        }
    };

    QUuid id;
    QDateTime capturedAt;
    QString source;   // "clipboard" for hot-key captures
    QString rawValue; // the captured text, trimmed by the capturing code
    Kind kind = Kind::Text;
    std::optional<QString> title;
    std::optional<QString> summary;
    std::optional<QString> whatFor;
    Status status = Status::New;
    std::optional<QDateTime> reviewAt;
    QList<Related> related;
    std::optional<QList<float>> embedding;

    bool operator==(const Find &) const = default;

    // A finished find is never due; an open one is due at its review time,
    // or, without one, three days after it was captured.
    bool isDue(const QDateTime &now) const;

    // How a captured text is classified: a github.com/ link anywhere makes a
    // repository, an http(s) scheme at the start a link, anything else text.
    static Kind detectKind(const QString &text);

    // Every case, in declaration order.
    static QList<Kind> allKinds();
    static QList<Status> allStatuses();
    // The stored text value of a case.
    static QString text(Kind kind);
    static QString text(Status status);
    // The case whose text value is exactly `value`; nullopt for any other text.
    static std::optional<Kind> kindFromText(const QString &value);
    static std::optional<Status> statusFromText(const QString &value);

    static bool isFinished(Status status) { return status == Status::Used || status == Status::Archived; }
};

} // namespace tolvar
