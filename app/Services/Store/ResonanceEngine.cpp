/*
 * Finds groups of related projects and reads the verdicts given on them. toks() reduces text to a
 * set of telling words and setSimilarity() compares two such sets; cluster() takes any pairwise
 * similarity, joins pairs above a threshold and labels each group through classify(). A group's id
 * is a hash of its sorted member ids, so the same members get the same id on every run.
 * ResonanceVerdict::parse() is separate from this and pulls one JSON object out of a free-form
 * answer.
 */
#include "Services/Store/ResonanceEngine.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdio>

#include "Models/Text.h"
#include "Models/Uuids.h"

namespace tolvar {

namespace {

constexpr float kDuplicateSimilarity = 0.75f;
constexpr qint64 kStrongGem = 60;
constexpr qint64 kStrongStaleBelow = 60;
constexpr qint64 kWeakGemBelow = 40;
constexpr qint64 kWeakStaleAbove = 90;
constexpr qsizetype kShortestWord = 3;

// The 64-bit FNV-1a constants. Changing either one changes every cluster id.
constexpr quint64 kFnvOffset = 14695981039346656037ULL;
constexpr quint64 kFnvPrime = 1099511628211ULL;

// The first code point of a stretch of UTF-16.
char32_t firstCodePoint(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const QChar first = text.at(0);
    // An unpaired surrogate is returned as it is; it is no letter or number, so toks() treats it
    // as a separator.
    if (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(1));
    return first.unicode();
}

// Disjoint sets over the positions 0 to n - 1. A position that is its own parent is the root of
// its set, and every chain of parents must end in such a root, or find() would not return.
struct UnionFind {
    explicit UnionFind(qsizetype n) : parent(n)
    {
        for (qsizetype i = 0; i < n; ++i)
            parent[i] = i;
    }
    qsizetype find(qsizetype x)
    {
        qsizetype root = x;
        while (parent[root] != root)
            root = parent[root];
        // Every position on the walked path now points at the root.
        while (parent[x] != root) {
            // The next step is saved first, because the link to it is overwritten. With the chain
            // 3 → 2 → 0, find(3) returns 0 and leaves 3 pointing straight at 0.
            const qsizetype next = parent[x];
            parent[x] = root;
            x = next;
        }
        return root;
    }
    QList<qsizetype> parent;
};

// The strict decoding of one candidate stretch.
std::optional<ResonanceVerdict> decodeVerdict(const QString &text)
{
    return json::decodeBytes<ResonanceVerdict>(text.toUtf8());
}

} // namespace

// -- the verdict reader ------------------------------------------------------

std::optional<ResonanceVerdict> ResonanceVerdict::parse(const QString &answer)
{
    // Three attempts, from the strictest to the loosest: the whole answer, the first fenced block,
    // then the stretch between the outermost braces. The first one that decodes wins.
    if (std::optional<ResonanceVerdict> whole = decodeVerdict(answer))
        return whole;

    const QString fence = QStringLiteral("```");
    const qsizetype open = answer.indexOf(fence);
    if (open >= 0) {
        const qsizetype inner = open + fence.size();
        const qsizetype close = answer.indexOf(fence, inner);
        // A fence that is never closed is passed over, and so is a block that does not decode; the
        // braces are tried next.
        if (close >= 0) {
            QString fenced = answer.mid(inner, close - inner);
            fenced.remove(QStringLiteral("json"));
            if (std::optional<ResonanceVerdict> inside = decodeVerdict(Text::trimmed(fenced)))
                return inside;
        }
    }

    // This strips prose around the object: in "Gern: {...} Viel Erfolg" only the part from the
    // first to the last brace is decoded. A closing brace that comes before the first opening one
    // yields nothing.
    const qsizetype first = answer.indexOf(QLatin1Char('{'));
    const qsizetype last = answer.lastIndexOf(QLatin1Char('}'));
    if (first >= 0 && last > first)
        return decodeVerdict(answer.mid(first, last - first + 1));
    return std::nullopt;
}

// -- kinds ---------------------------------------------------------------------

QString ResonanceEngine::kindText(Kind kind)
{
    switch (kind) {
    case Kind::duplikat:
        return QStringLiteral("duplikat");
    case Kind::mergeKandidat:
        return QStringLiteral("mergeKandidat");
    case Kind::ueberlappung:
        return QStringLiteral("ueberlappung");
    }
    return {};
}

std::optional<ResonanceEngine::Kind> ResonanceEngine::kindFromText(const QString &text)
{
    // The lookup goes through kindText(), so both directions share one spelling, and case matters.
    // A new kind has to be added to this list as well, or its text would not be recognised.
    for (Kind kind : {Kind::duplikat, Kind::mergeKandidat, Kind::ueberlappung}) {
        if (kindText(kind) == text)
            return kind;
    }
    return std::nullopt;
}

// -- words -----------------------------------------------------------------------

const QSet<QString> &ResonanceEngine::stopwords()
{
    // Built once; a function-local static is safe under concurrent first use.
    static const QSet<QString> words = [] {
        // Entries must be lower case and composed, because toks() folds its text that way before
        // it looks a word up. Words of one or two characters need no entry; their length already
        // excludes them.
        const char *const list[] = {
            "ein",      "eine",    "einer",    "eines",    "einem",     "einen",    "und",    "oder",  "der",
            "die",      "das",     "mit",      "für",      "von",       "dem",      "den",    "des",   "zum",
            "zur",      "ist",     "sich",     "als",      "bei",       "nicht",    "noch",   "sehr",  "mehr",
            "the",      "and",     "for",      "with",     "are",       "app",      "tool",   "system", "projekt",
            "hat",      "geht",    "dein",     "deine",    "deiner",    "deinen",   "darauf", "solide", "bereits",
            "jetzt",    "gut",     "klar",     "klare",    "klarer",    "erste",    "neue",   "neues", "neuen",
            "echte",    "echtes",  "echten",   "wirklich", "genau",     "macht",    "wird",   "sind",  "war",
            "kann",     "kannst",  "dich",     "dir",      "wir",       "wie",      "was",    "wer",   "potenzial",
            "basis",    "struktur", "grundlage", "fundament", "konzept", "ansatz",  "starke", "stark", "starker",
            "gute",     "guter",   "gutes",    "beste",    "besten",    "bereit"};
        QSet<QString> set;
        for (const char *word : list)
            set.insert(QString::fromUtf8(word));
        return set;
    }();
    return words;
}

QSet<QString> ResonanceEngine::toks(const QString &text)
{
    // Composed first, so a decomposed "für" is one word of three characters.
    const QString folded = text.normalized(QString::NormalizationForm_C).toLower();
    const QSet<QString> &stop = stopwords();
    QSet<QString> words;
    QString word;
    qsizetype characters = 0;
    // Ends the current word and keeps it if it is long enough and no stop word. The length is
    // counted in visible characters, not UTF-16 units. "Die Gem-App für Fotos" leaves "gem" and
    // "fotos".
    const auto flush = [&]() {
        if (characters >= kShortestWord && !stop.contains(word))
            words.insert(word);
        word.clear();
        characters = 0;
    };
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, folded);
    qsizetype start = 0;
    while (start < folded.size()) {
        // The finder returns -1 when no boundary is left; taking the end of the text instead
        // guarantees that the loop moves on and stops.
        qsizetype end = finder.toNextBoundary();
        if (end < 0)
            end = folded.size();
        const QStringView character = QStringView(folded).mid(start, end - start);
        // A character counts by its base: a letter or number keeps the marks
        // that follow it.
        if (QChar::isLetterOrNumber(firstCodePoint(character))) {
            word += character;
            ++characters;
        } else {
            flush();
        }
        start = end;
    }
    // The last word has no separator after it and would be lost without this call.
    flush();
    return words;
}

float ResonanceEngine::setSimilarity(const QSet<QString> &a, const QSet<QString> &b)
{
    // Two empty sets would otherwise divide zero by zero. Texts without telling words thus
    // resemble nothing, not even each other.
    if (a.isEmpty() || b.isEmpty())
        return 0;
    const QSet<QString> &small = a.size() <= b.size() ? a : b;
    const QSet<QString> &large = a.size() <= b.size() ? b : a;
    qsizetype shared = 0;
    for (const QString &word : small) {
        if (large.contains(word))
            ++shared;
    }
    // Shared words are in both sizes and are subtracted once. Sets of 3 and 4 words with 2 in
    // common have 5 distinct words, which gives 2 / 5 = 0.4.
    const qsizetype all = a.size() + b.size() - shared;
    return static_cast<float>(shared) / static_cast<float>(all);
}

float ResonanceEngine::tokenSimilarity(const QString &a, const QString &b)
{
    return setSimilarity(toks(a), toks(b));
}

// -- clustering -----------------------------------------------------------------

QList<ResonanceEngine::ResonanceCluster>
ResonanceEngine::cluster(const QList<MemberStats> &members, float edgeThreshold,
                         const std::function<float(qsizetype, qsizetype)> &similarity)
{
    const qsizetype n = members.size();
    // The similarity function is called with the smaller position first, for every pair, and again
    // for the pairs within a group. It should be cheap and give the same value each time; 100
    // members already mean 4950 pairs in the first pass.
    if (n < 2)
        return {};

    UnionFind sets(n);
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = i + 1; j < n; ++j) {
            const float s = similarity(i, j);
            // Written as a negation so that a NaN similarity makes no edge.
            if (!(s >= edgeThreshold))
                continue;
            const qsizetype rootI = sets.find(i);
            const qsizetype rootJ = sets.find(j);
            // Only roots are linked, which merges the two whole sets. Membership is therefore
            // transitive: if A resembles B and B resembles C, all three form one group even when A
            // and C fall below the threshold.
            if (rootI != rootJ)
                sets.parent[rootJ] = rootI;
        }
    }

    // Groups in the order of their smallest position, each in ascending order.
    QList<QList<qsizetype>> groups;
    QHash<qsizetype, qsizetype> groupOfRoot;
    for (qsizetype j = 0; j < n; ++j) {
        const qsizetype root = sets.find(j);
        const auto known = groupOfRoot.constFind(root);
        if (known == groupOfRoot.cend()) {
            groupOfRoot.insert(root, groups.size());
            groups.append(QList<qsizetype>{j});
        } else {
            groups[*known].append(j);
        }
    }

    QList<ResonanceCluster> clusters;
    for (const QList<qsizetype> &group : std::as_const(groups)) {
        if (group.size() < 2)
            continue;
        QList<MemberStats> stats;
        QList<QUuid> ids;
        for (qsizetype position : group) {
            stats.append(members.at(position));
            ids.append(members.at(position).id);
        }
        // The maximum runs over all pairs of the group, whether or not they made an edge. It never
        // drops below 0.
        float highest = 0;
        for (qsizetype a = 0; a < group.size(); ++a) {
            for (qsizetype b = a + 1; b < group.size(); ++b) {
                const float s = similarity(group.at(a), group.at(b));
                if (s > highest)
                    highest = s;
            }
        }
        clusters.append(ResonanceCluster{clusterId(ids), ids, highest, classify(stats, highest)});
    }
    // Larger groups come first, then the higher similarity. The stable sort leaves remaining ties
    // in the order of their smallest position, so equal input gives an equal list.
    std::stable_sort(clusters.begin(), clusters.end(), [](const ResonanceCluster &a, const ResonanceCluster &b) {
        if (a.memberIds.size() != b.memberIds.size())
            return a.memberIds.size() > b.memberIds.size();
        return a.maxSimilarity > b.maxSimilarity;
    });
    return clusters;
}

ResonanceEngine::Kind ResonanceEngine::classify(const QList<MemberStats> &stats, float maxSimilarity)
{
    // High similarity settles the matter alone; scores and idle days are not looked at.
    if (maxSimilarity >= kDuplicateSimilarity)
        return Kind::duplikat;
    bool strong = false;
    bool weak = false;
    for (const MemberStats &member : stats) {
        // A strong member scores at least 60 and has been idle for fewer than 60 days; a weak one
        // has no score, scores below 40 or has been idle for more than 90 days. No member can be
        // both, so a merge candidate needs two different ones. Score 75 after 10 days beside an
        // unscored project qualifies, while scores of 75 and 50, both after 10 days, are only an
        // overlap.
        if (member.gemScore && *member.gemScore >= kStrongGem && member.staleDays < kStrongStaleBelow)
            strong = true;
        if (!member.gemScore || *member.gemScore < kWeakGemBelow || member.staleDays > kWeakStaleAbove)
            weak = true;
    }
    return strong && weak ? Kind::mergeKandidat : Kind::ueberlappung;
}

// -- ids ----------------------------------------------------------------------------

QUuid ResonanceEngine::clusterId(const QList<QUuid> &memberIds)
{
    // Sorting makes the id independent of the order of the members. A member that joins or leaves
    // gives the group a new id.
    QStringList texts;
    texts.reserve(memberIds.size());
    for (const QUuid &id : memberIds)
        texts.append(Uuids::toUpperText(id));
    // Upper-case hex and hyphens only: UTF-16 order is code-point order.
    std::sort(texts.begin(), texts.end());
    return Uuids::parse(stableUUIDString(texts.join(QString()))).value_or(QUuid());
}

QString ResonanceEngine::stableUUIDString(const QString &text)
{
    // Two 64-bit hashes fill the 128 bits: the first runs forward over the bytes, the second
    // starts from that result and runs backward. The products wrap around at 64 bits, which is
    // well defined for unsigned values.
    const QByteArray bytes = text.toUtf8();
    quint64 h1 = kFnvOffset;
    for (const char byte : bytes) {
        // The cast matters where char is signed: a byte of an umlaut would otherwise be extended
        // with ones and flip the upper bits as well.
        h1 ^= static_cast<quint8>(byte);
        h1 *= kFnvPrime;
    }
    quint64 h2 = h1;
    for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
        h2 ^= static_cast<quint8>(bytes.at(i));
        h2 *= kFnvPrime;
    }
    // Twice 16 zero-padded digits and the terminating null. Without the padding a small hash would
    // shift the groups cut out below.
    char digits[33];
    std::snprintf(digits, sizeof digits, "%016llx%016llx", static_cast<unsigned long long>(h1),
                  static_cast<unsigned long long>(h2));
    const QString hex = QString::fromLatin1(digits, 32);
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-')
           + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

} // namespace tolvar
