#include "Services/Finds/EmbeddingModel.h"

#include <cmath>
#include <cstdint>

namespace tolvar {

namespace {

// Whole words weigh more than their trigrams: a shared word is stronger
// evidence of related meaning than a shared fragment.
constexpr double kWordWeight = 1.0;
constexpr double kTrigramWeight = 0.5;

std::uint64_t fnv1a(const QByteArray &bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Adds one feature: the low bits pick the bucket, a high bit the sign, so
// colliding features cancel out on average instead of piling up.
void addFeature(QList<double> &buckets, const QByteArray &feature, double weight)
{
    const std::uint64_t hash = fnv1a(feature);
    const auto bucket = static_cast<qsizetype>(hash % HashedEmbeddingModel::kDimension);
    buckets[bucket] += (hash >> 63) ? -weight : weight;
}

bool isWordChar(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Mark_NonSpacing
        || QChar::category(c) == QChar::Mark_SpacingCombining || QChar::category(c) == QChar::Mark_Enclosing;
}

} // namespace

QStringList HashedEmbeddingModel::words(const QString &text)
{
    QStringList result;
    QString current;
    const QList<uint> points = text.toUcs4();
    for (const uint point : points) {
        const char32_t c = point;
        if (isWordChar(c)) {
            current += QString::fromUcs4(&c, 1);
        } else if (!current.isEmpty()) {
            result << current.toCaseFolded();
            current.clear();
        }
    }
    if (!current.isEmpty())
        result << current.toCaseFolded();
    return result;
}

std::optional<QList<double>> HashedEmbeddingModel::vector(const QString &text)
{
    const QStringList tokens = words(text);
    if (tokens.isEmpty())
        return std::nullopt;

    QList<double> buckets(kDimension, 0.0);
    for (const QString &word : tokens) {
        addFeature(buckets, QByteArrayLiteral("w:") + word.toUtf8(), kWordWeight);
        // Trigrams over code points of "^word$".
        const QList<uint> points = (QStringLiteral("^") + word + QStringLiteral("$")).toUcs4();
        for (qsizetype i = 0; i + 3 <= points.size(); ++i) {
            const QString gram = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + i), 3);
            addFeature(buckets, QByteArrayLiteral("t:") + gram.toUtf8(), kTrigramWeight);
        }
    }

    double squares = 0.0;
    for (const double v : buckets)
        squares += v * v;
    // Signed features can cancel each other out completely; a zero vector
    // has no direction, so it is no vector at all.
    if (squares <= 0.0)
        return std::nullopt;
    const double norm = std::sqrt(squares);
    for (double &v : buckets)
        v /= norm;
    return buckets;
}

} // namespace tolvar
