/*
 * Fallback coroutines for a host without topology support: each reaches the main thread before
 * answering, and std::nullopt keeps "not supplied" distinct from an empty graph or zero counts.
 */
#include "Bridge/DebugProviders.h"

#include "Core/MainThread.h"

namespace halvik {

QCoro::Task<std::optional<UITopologySnapshot>> TopologyProvider::snapshot()
{
    co_await MainThread::hop();
    co_return std::nullopt;
}

QCoro::Task<std::optional<UITopologyExploreStepResult>> TopologyProvider::exploreStep(UITopologyExploreRequest)
{
    co_await MainThread::hop();
    co_return std::nullopt;
}

QCoro::Task<std::optional<UITopologyCoverage>> TopologyProvider::coverage()
{
    co_await MainThread::hop();
    co_return std::nullopt;
}

} // namespace halvik
