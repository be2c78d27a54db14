#pragma once

#include "Bridge/DebugProviders.h"

namespace tolvar {

class TolvarStore;

// Starts the store's analyses and project operations by action name.
// Every store operation returns at once; the answer does not wait for the
// work. Answers in English with an empty output map; never throws.
class TolvarActionProvider final : public halvik::ActionProvider
{
public:
    // None: the application's store.
    explicit TolvarActionProvider(TolvarStore *store = nullptr);

    QCoro::Task<halvik::ActionResult> execute(QString action, halvik::StringMap parameters) override;
    QCoro::Task<QStringList> availableActions() override;

    // The same, on the main thread and at once.
    static halvik::ActionResult executeNow(TolvarStore &store, const QString &action,
                                           const halvik::StringMap &parameters);
    static QStringList actions();

private:
    TolvarStore *m_store;
};

} // namespace tolvar
