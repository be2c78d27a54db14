// The tester's weekly summaries as the service keeps them.

#include <QJsonArray>

#include "KitJson.h"
#include "ServiceURL.h"
#include "VantelKit.h"

namespace vnk {

QCoro::Task<QList<WeeklySummaryResponse>> VantelKit::getSubmissions(std::optional<QString> status, qint64 limit, qint64 offset)
{
    QString path = QStringLiteral("/v1/submissions?limit=") + QString::number(limit) + QStringLiteral("&offset=") + QString::number(offset);
    // Encoded like every other query value, so a status cannot add
    // parameters of its own.
    if (status)
        path += QStringLiteral("&status=") + queryValue(*status);
    const QByteArray bytes = co_await getHeld(path);
    co_return json::Reader::listOf(json::toArray(json::parse(bytes), QStringLiteral("list")), &WeeklySummaryResponse::decode);
}

} // namespace vnk
