#pragma once

#include "Bridge/DebugProviders.h"

namespace tolvar {

class TolvarStore;

// Opens the application's windows by route name, always through
// WindowOpeners. Answers in English; never throws.
class TolvarNavigationProvider final : public halvik::NavigationProvider
{
public:
    // None: the application's store.
    explicit TolvarNavigationProvider(TolvarStore *store = nullptr);

    QCoro::Task<halvik::NavigationResult> navigate(QString route, halvik::StringMap parameters) override;
    QCoro::Task<QStringList> availableRoutes() override;

    // The same, on the main thread and at once.
    static halvik::NavigationResult navigateNow(TolvarStore &store, const QString &route,
                                                const halvik::StringMap &parameters);
    // "resonanzCluster" is accepted but not listed.
    static QStringList routes();

private:
    TolvarStore *m_store;
};

} // namespace tolvar
