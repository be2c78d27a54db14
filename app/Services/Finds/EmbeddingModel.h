#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tolvar {

// A sentence-embedding model: one vector of floating-point numbers per text,
// or none when it has nothing to say about the text. Vectors are only
// comparable when they come from the same model. Implementations need not
// be thread-safe: `Embedder` never enters a model from two threads at once.
class EmbeddingModel
{
public:
    virtual ~EmbeddingModel() = default;
    virtual std::optional<QList<double>> vector(const QString &text) = 0;
};

// The local model: feature hashing of the text's words and of the
// character trigrams of each word (with word-boundary marks, so "tool" and
// "tools" share most features), folded into a fixed number of signed
// buckets and scaled to unit length. Deterministic across runs and machines
// (FNV-1a over UTF-8, never Qt's seeded hash); nothing is downloaded.
// A text without any letter or digit has no vector.
class HashedEmbeddingModel final : public EmbeddingModel
{
public:
    static constexpr int kDimension = 512;

    std::optional<QList<double>> vector(const QString &text) override;

    // The lower-cased words the features are built from (letters, digits,
    // and marks attached to them); exposed for tests and the probe.
    static QStringList words(const QString &text);
};

} // namespace tolvar
