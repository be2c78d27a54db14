/*
 * Turns project capabilities into a searchable vector index and into tag statistics. build asks
 * the caller's embed function for one vector per capability text, and search compares a query
 * vector with those stored vectors through cosine, so the query should come from the same
 * embedding. histogram, universe and withTag work on the capabilities directly and need no index.
 * Nothing is kept between calls: all results are fresh values.
 */
#include "Services/Store/CapabilityIndex.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace tolvar::CapabilityIndex {

namespace {

// Blanks and tabs: the horizontal white space (tab and the space
// separators), never a line break.
bool isHorizontalSpace(QChar c)
{
    // Tab is a control character by category, so it needs its own test; a no-break space is a
    // space separator and counts as well.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString stripHorizontal(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text.at(start)))
        ++start;
    // Stopping at start keeps a text of blanks only from running past its front: for two blanks
    // both ends meet at 2 and the result is empty.
    while (end > start && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The user's collation, case-sensitive; the "C" locale collates by the
// root rules, as the project list does.
QCollator projectCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    // Digits compare one by one, so "app10" sorts before "app2".
    collator.setNumericMode(false);
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

} // namespace

QString embeddingText(const Capability &capability)
{
    QStringList parts{capability.name, capability.detail};
    parts += capability.tags;
    return parts.join(QStringLiteral(" · "));
}

QList<IndexedCapability> build(const QList<ProjectCapability> &capabilities, const EmbedFunction &embed)
{
    QList<IndexedCapability> index;
    index.reserve(capabilities.size());
    for (const ProjectCapability &entry : capabilities) {
        std::optional<QList<float>> vector = embed(embeddingText(entry.capability));
        // A capability without a vector is left out and the rest go on. A vector that is present
        // but empty is kept; search then scores it 0, because its length differs from the query's.
        if (!vector)
            continue;
        index.append(IndexedCapability{QUuid::createUuid(), entry.project, entry.path, entry.capability,
                                       std::move(*vector)});
    }
    return index;
}

float cosine(const QList<float> &query, const QList<float> &entry)
{
    if (query.size() != entry.size())
        return 0;
    float dot = 0;
    float queryNorm = 0;
    float entryNorm = 0;
    for (qsizetype i = 0; i < query.size(); ++i) {
        dot += query.at(i) * entry.at(i);
        queryNorm += query.at(i) * query.at(i);
        entryNorm += entry.at(i) * entry.at(i);
    }
    const float denominator = std::sqrt(queryNorm) * std::sqrt(entryNorm);
    // Written as a negation so that a denominator that is not a number also ends here, as do two
    // empty or all-zero vectors. For (3, 4) and (4, 3) the dot product is 24 and both norms are 5,
    // which gives 24 / 25 = 0.96.
    if (!(denominator > 0))
        return 0;
    return dot / denominator;
}

QList<CapabilityHit> search(const QList<IndexedCapability> &index, const QList<float> &query, int top,
                            float minScore)
{
    if (query.isEmpty() || top <= 0)
        return {};
    QList<CapabilityHit> hits;
    for (const IndexedCapability &entry : index) {
        const float score = cosine(query, entry.embedding);
        // Entries whose length does not fit score 0, so they pass when minScore is 0 or less.
        if (score >= minScore)
            hits.append(CapabilityHit{entry.projectName, entry.projectPath, entry.capability, score});
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const CapabilityHit &a, const CapabilityHit &b) { return a.score > b.score; });
    // The cut has to follow the sort, or it would keep the first hits in index order instead of
    // the best.
    if (hits.size() > top)
        hits.resize(top);
    return hits;
}

QList<TagStat> histogram(const QList<ProjectCapability> &capabilities, int top)
{
    if (top <= 0)
        return {};
    struct Tally {
        int count = 0;
        QSet<QString> paths;
    };
    QHash<QString, Tally> table;
    for (const ProjectCapability &entry : capabilities) {
        for (const QString &tag : entry.capability.tags) {
            const QString normalised = stripHorizontal(tag.toLower());
            if (normalised.isEmpty())
                continue;
            Tally &tally = table[normalised];
            // Counts occurrences, not capabilities: "Qt" and " qt" in one folder plus "qt" in
            // another give count 3 and two paths.
            ++tally.count;
            tally.paths.insert(entry.path);
        }
    }
    QList<TagStat> rows;
    rows.reserve(table.size());
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        rows.append(TagStat{it.key(), it->count, int(it->paths.size())});
    // The hash yields its rows in no fixed order. Tags are unique keys, so the tag comparison
    // settles each tie and the result is the same on every run.
    std::sort(rows.begin(), rows.end(), [](const TagStat &a, const TagStat &b) {
        if (a.count != b.count)
            return a.count > b.count;
        return a.tag < b.tag;
    });
    if (rows.size() > top)
        rows.resize(top);
    return rows;
}

TagUniverse universe(const QList<ProjectCapability> &capabilities)
{
    QSet<QString> tags;
    QSet<QString> paths;
    for (const ProjectCapability &entry : capabilities) {
        // Added before the tags are read, so a folder whose capabilities carry no tags still
        // counts as a project.
        paths.insert(entry.path);
        for (const QString &tag : entry.capability.tags)
            tags.insert(tag.toLower());
    }
    return TagUniverse{int(tags.size()), int(capabilities.size()), int(paths.size())};
}

QList<ProjectCapability> withTag(const QList<ProjectCapability> &capabilities, const QString &tag)
{
    const QString wanted = tag.toLower();
    QList<ProjectCapability> found;
    for (const ProjectCapability &entry : capabilities) {
        const bool matches = std::any_of(entry.capability.tags.cbegin(), entry.capability.tags.cend(),
                                         [&wanted](const QString &own) { return own.toLower() == wanted; });
        if (matches)
            found.append(entry);
    }
    const QCollator collator = projectCollator();
    std::stable_sort(found.begin(), found.end(), [&collator](const ProjectCapability &a, const ProjectCapability &b) {
        return collator.compare(a.project, b.project) < 0;
    });
    return found;
}

} // namespace tolvar::CapabilityIndex
