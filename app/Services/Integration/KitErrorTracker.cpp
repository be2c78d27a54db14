#include "Services/Integration/KitErrorTracker.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "Services/Integration/VantelKitService.h"

namespace tolvar {

namespace {

QCoro::Task<> track(VantelKitService *service, QString message)
{
    QCoro::Task<> tracking = service->trackError(message);
    co_await std::move(tracking);
}

} // namespace

KitErrorTracker::KitErrorTracker(VantelKitService &service) : m_service(service) {}

void KitErrorTracker::trackError(QString message, std::optional<QString>)
{
    VantelKitService *service = &m_service;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [service, message]() { track(service, message); }, Qt::QueuedConnection);
}

} // namespace tolvar
