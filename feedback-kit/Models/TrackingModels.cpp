/*
 * Turns breadcrumbs and session events into JSON objects with snake_case keys for sending; there
 * is no way back from JSON here.
 */
#include "Models/TrackingModels.h"

#include <QJsonObject>

#include "Core/KitJson.h"

namespace vnk {

QJsonValue BreadcrumbEntry::encode() const
{
    return json::Writer().put("breadcrumb_type", breadcrumbType).put("message", message).putOpt("timestamp", timestamp).object();
}

QJsonValue SessionEventEntry::encode() const
{
    // Values are inserted as JSON strings, so a stored "5" stays a text and does not become a
    // number. An empty map gives an empty object.
    QJsonObject data;
    for (auto it = eventData.cbegin(); it != eventData.cend(); ++it)
        data.insert(it.key(), it.value());
    return json::Writer()
        .put("event_type", eventType)
        .put("event_data", data)
        .putOpt("screen_route", screenRoute)
        .put("timestamp", timestamp)
        .object();
}

} // namespace vnk
