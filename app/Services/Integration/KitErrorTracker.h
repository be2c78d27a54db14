#pragma once

#include "Services/Store/ErrorTracker.h"

namespace tolvar {

class VantelKitService;

// The application's error tracking: each failure text goes to the feedback
// kit service in a task on the main thread. The caller never waits for it.
class KitErrorTracker final : public ErrorTracker
{
public:
    explicit KitErrorTracker(VantelKitService &service);
    // The stack is not passed on: the store has none to give.
    void trackError(QString message, std::optional<QString> stackTrace) override;

private:
    VantelKitService &m_service;
};

} // namespace tolvar
