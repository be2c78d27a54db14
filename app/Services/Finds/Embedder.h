#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Services/Finds/EmbeddingModel.h"

// Sentence vectors of texts, as 32-bit floats. Callable from any thread.
namespace tolvar::Embedder {

// Makes the model on first use; nullptr means no model is available, and
// then none is for the life of the embedder.
using ModelFactory = std::function<std::unique_ptr<EmbeddingModel>()>;

// The longest prefix handed to the model, in user-perceived characters.
inline constexpr qsizetype kMaxCharacters = 1000;

// What `embed` runs on: a lazily made model and one plain lock that keeps
// calls into the model from overlapping. The process shares one engine;
// tests make their own.
class Engine
{
public:
    explicit Engine(ModelFactory factory);
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    std::optional<QList<float>> embed(const QString &text);

private:
    EmbeddingModel *model();

    ModelFactory m_factory;
    std::once_flag m_made;
    std::unique_ptr<EmbeddingModel> m_model;
    std::mutex m_lock;
};

// The vector of `text` with white space and line breaks trimmed from both
// ends and cut to its first kMaxCharacters characters; none when nothing is
// left after trimming, when there is no model, or when the model has no
// vector for the text. The length is whatever the model gives.
std::optional<QList<float>> embed(const QString &text);

// Chooses the model of the shared engine (default: HashedEmbeddingModel).
// Only possible before the first embed(); returns whether it took effect.
bool setModelFactory(ModelFactory factory);

} // namespace tolvar::Embedder
