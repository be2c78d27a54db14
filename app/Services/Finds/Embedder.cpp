/*
 * Trims and shortens a text, has a lazily built model turn it into a vector and narrows the
 * numbers to float. The free embed uses one engine per process, which takes its factory from
 * setup() when it is constructed. A call to setModelFactory therefore has to come before that.
 */
#include "Services/Finds/Embedder.h"

#include "Models/Text.h"

namespace tolvar::Embedder {

Engine::Engine(ModelFactory factory) : m_factory(std::move(factory)) {}

EmbeddingModel *Engine::model()
{
    // call_once: concurrent first calls make the model exactly once, and a
    // factory that gives none is not asked again.
    std::call_once(m_made, [this] {
        // An empty std::function would throw if called, so it leaves the model null. If the
        // factory itself throws, the next call tries again.
        if (m_factory)
            m_model = m_factory();
    });
    return m_model.get();
}

std::optional<QList<float>> Engine::embed(const QString &text)
{
    const QString trimmed = Text::trimmed(text);
    // Tested before model(), so blank text never causes a model to be built.
    if (trimmed.isEmpty())
        return std::nullopt;
    EmbeddingModel *const chosen = model();
    if (!chosen)
        return std::nullopt;

    std::optional<QList<double>> vector;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        vector = chosen->vector(Text::graphemePrefix(trimmed, kMaxCharacters));
    }
    if (!vector)
        return std::nullopt;

    QList<float> result;
    result.reserve(vector->size());
    for (const double v : *vector)
        result.append(static_cast<float>(v));
    return result;
}

namespace {

struct SharedSetup {
    std::mutex mutex;
    ModelFactory factory = [] { return std::make_unique<HashedEmbeddingModel>(); };
    bool engineMade = false;
};

SharedSetup &setup()
{
    static SharedSetup instance;
    return instance;
}

Engine &shared()
{
    // A function-local static is made once, also under concurrent first calls.
    static Engine engine([] {
        SharedSetup &s = setup();
        // Flag and copy share one lock: a concurrent setModelFactory either lands before the copy
        // or returns false.
        const std::lock_guard<std::mutex> guard(s.mutex);
        s.engineMade = true;
        return s.factory;
    }());
    return engine;
}

} // namespace

std::optional<QList<float>> embed(const QString &text)
{
    // Even a blank text constructs the engine and so fixes the factory.
    return shared().embed(text);
}

bool setModelFactory(ModelFactory factory)
{
    SharedSetup &s = setup();
    const std::lock_guard<std::mutex> guard(s.mutex);
    if (s.engineMade)
        return false;
    s.factory = std::move(factory);
    return true;
}

} // namespace tolvar::Embedder
