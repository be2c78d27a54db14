#pragma once

#include "Bridge/DebugProviders.h"

namespace tolvar {

class TolvarStore;

// The application's state for a debug client: the store's counts, scan
// flag and status, and one line per cached project. Only reads.
class TolvarStateProvider final : public halvik::AppStateProvider
{
public:
    // None: the application's store.
    explicit TolvarStateProvider(TolvarStore *store = nullptr);

    QCoro::Task<halvik::StringMap> captureState() override;

    // The map itself, on the main thread.
    static halvik::StringMap stateOf(const TolvarStore &store);

private:
    TolvarStore *m_store;
};

} // namespace tolvar
