#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <tuple>

#include "Models/Json.h"

namespace tolvar {

// An agent's judgement of one cluster. "typ" is kept as the agent wrote it.
struct ResonanceVerdict {
    QString typ;
    QString begruendung;
    QString empfehlung;
    std::optional<QString> mergeZiel; // "merge_ziel"; null reads as absent

    bool operator==(const ResonanceVerdict &) const = default;

    static auto jsonFields()
    {
        using V = ResonanceVerdict;
        return std::tuple{json::field("typ", &V::typ), json::field("begruendung", &V::begruendung),
                          json::field("empfehlung", &V::empfehlung), json::field("merge_ziel", &V::mergeZiel)};
    }

    // The whole answer, else the stretch between its first two code fences
    // (with every "json" removed), else the stretch from its first "{" to
    // its last "}"; none when none of them decodes.
    static std::optional<ResonanceVerdict> parse(const QString &answer);
};

// The offline half of finding related projects: groups by shared words,
// their classification and ids that depend only on the members. Pure
// functions; the only state is the constant stopword set.
class ResonanceEngine
{
public:
    struct ResonanceCluster {
        enum class Kind { duplikat, mergeKandidat, ueberlappung };

        QUuid id;
        QList<QUuid> memberIds; // at least two, in the order the cluster was built
        float maxSimilarity = 0; // 0 for clusters an agent proposed
        Kind kind = Kind::ueberlappung;

        bool operator==(const ResonanceCluster &) const = default;
    };
    using Kind = ResonanceCluster::Kind;

    // The clustering input of one project.
    struct MemberStats {
        QUuid id;
        std::optional<qint64> gemScore;
        qint64 staleDays = 0;

        bool operator==(const MemberStats &) const = default;
    };

    static QString kindText(Kind kind); // "duplikat", "mergeKandidat", "ueberlappung"
    static std::optional<Kind> kindFromText(const QString &text);

    // Connected components of the pairs whose similarity is at least
    // `edgeThreshold`, as clusters of two or more: larger first, then higher
    // maxSimilarity; ties keep the order of their smallest member position.
    static QList<ResonanceCluster> cluster(const QList<MemberStats> &members, float edgeThreshold,
                                           const std::function<float(qsizetype, qsizetype)> &similarity);

    // Jaccard index of the two texts' word sets; 0 when either is empty.
    static float tokenSimilarity(const QString &a, const QString &b);
    // The same over word sets already taken.
    static float setSimilarity(const QSet<QString> &a, const QSet<QString> &b);
    // The word set of a text: lower-cased (after NFC), split at everything
    // that is neither letter nor number (a letter keeps its combining
    // marks), words of at least 3 characters that are no stopword.
    static QSet<QString> toks(const QString &text);
    static const QSet<QString> &stopwords();

    static Kind classify(const QList<MemberStats> &stats, float maxSimilarity);

    // The same for any order of `memberIds`; a repeated id changes it.
    static QUuid clusterId(const QList<QUuid> &memberIds);

    // FNV-1a 64 of the UTF-8 bytes, then continued over the bytes reversed,
    // as 8-4-4-4-12 lower-case hex. Public for its tests and the probe.
    static QString stableUUIDString(const QString &text);
};

} // namespace tolvar
