#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "Models/AnalysisRecords.h"

namespace tolvar {

// One capability of a project as the portfolio knowledge sees it: the
// project's display name and folder with a copy of the stored capability.
struct ProjectCapability {
    QString project;
    QString path;
    Capability capability;

    bool operator==(const ProjectCapability &) const = default;
};

// One entry of the capability index: a fresh id per rebuild and the
// sentence vector of the capability's embedding text.
struct IndexedCapability {
    QUuid id;
    QString projectName;
    QString projectPath;
    Capability capability;
    QList<float> embedding;
};

// One row of the tag histogram: a normalised tag, how often it occurs and
// in how many project folders.
struct TagStat {
    QString tag;
    int count = 0;
    int projectCount = 0;

    bool operator==(const TagStat &) const = default;
};

// A search hit: the cosine of the query's vector and the entry's.
struct CapabilityHit {
    QString project;
    QString path;
    Capability capability;
    float score = 0;
};

struct TagUniverse {
    int tags = 0;
    int capabilities = 0;
    int projects = 0;

    bool operator==(const TagUniverse &) const = default;
};

// The pure side of the portfolio knowledge, over the capabilities of all
// projects in cache order.
namespace CapabilityIndex {

using EmbedFunction = std::function<std::optional<QList<float>>(const QString &)>;

// Name, detail and every tag joined with " · ".
QString embeddingText(const Capability &capability);

// One entry per capability that gets a vector, in input order.
QList<IndexedCapability> build(const QList<ProjectCapability> &capabilities, const EmbedFunction &embed);

// Cosine in 32-bit floats, computed as written: vectors of another length,
// or a product of norms that is not above 0, score 0.
float cosine(const QList<float> &query, const QList<float> &entry);

// Entries scoring at least `minScore` (a score that is not a number never),
// best first, equal scores in index order, at most `top`.
QList<CapabilityHit> search(const QList<IndexedCapability> &index, const QList<float> &query, int top,
                            float minScore);

// Tags lower-cased and stripped of blanks and tabs at both ends; empty ones
// skipped. Highest count first, equal counts by tag; at most `top`.
QList<TagStat> histogram(const QList<ProjectCapability> &capabilities, int top);

// Distinct lower-cased tags (not stripped; the empty tag counts), the
// capabilities and the distinct folders that hold one.
TagUniverse universe(const QList<ProjectCapability> &capabilities);

// The capabilities with a tag equal to `tag` after lower-casing both, each
// once, sorted by project name in the user's collation (stable).
QList<ProjectCapability> withTag(const QList<ProjectCapability> &capabilities, const QString &tag);

} // namespace CapabilityIndex

} // namespace tolvar
