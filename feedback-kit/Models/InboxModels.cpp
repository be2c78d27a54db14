/*
 * Converts the tester's inbox records between JSON and structs: own bugs, items to retest,
 * notifications and the result of a voice report. Each decode reads required fields with the plain
 * accessors and the rest with the opt ones, and encode mirrors that choice with put and putOpt. A
 * field that changes between required and optional therefore has to change in both methods.
 */
#include "Models/InboxModels.h"

#include <QJsonArray>

#include "Core/KitJson.h"

namespace vnk {

MyBugItem MyBugItem::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("MyBugItem"));
    // The values fill the struct by position, so their order must follow its field order; the
    // required texts come first, then the optional ones.
    return MyBugItem{r.text("id"), r.text("title"), r.text("status"), r.text("createdAt"), r.optText("severity"),
                     r.optText("type"), r.optText("description"), r.optText("currentScreen"), r.optText("submittedAt")};
}

QJsonObject MyBugItem::encode() const
{
    json::Writer w;
    w.put("id", id).put("title", title).put("status", status).put("createdAt", createdAt);
    w.putOpt("severity", severity).putOpt("type", type).putOpt("description", description);
    w.putOpt("currentScreen", currentScreen).putOpt("submittedAt", submittedAt);
    return w.object();
}

RetestItem RetestItem::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("RetestItem"));
    // With thirteen fields, mostly text, each is assigned by name, so the order of these lines
    // does not decide which field gets which value. Only id, title, status, createdAt and
    // projectId are required.
    RetestItem i;
    i.id = r.text("id");
    i.title = r.text("title");
    i.description = r.optText("description");
    i.expectedBehavior = r.optText("expectedBehavior");
    i.actualBehavior = r.optText("actualBehavior");
    i.fixedInVersion = r.optText("fixedInVersion");
    i.status = r.text("status");
    i.severity = r.optText("severity");
    i.type = r.optText("type");
    i.retestAssignedAt = r.optText("retestAssignedAt");
    i.createdAt = r.text("createdAt");
    i.projectId = r.text("projectId");
    i.screenshotPath = r.optText("screenshotPath");
    return i;
}

QJsonObject RetestItem::encode() const
{
    json::Writer w;
    w.put("id", id).put("title", title).putOpt("description", description).putOpt("expectedBehavior", expectedBehavior);
    w.putOpt("actualBehavior", actualBehavior).putOpt("fixedInVersion", fixedInVersion).put("status", status);
    w.putOpt("severity", severity).putOpt("type", type).putOpt("retestAssignedAt", retestAssignedAt);
    w.put("createdAt", createdAt).put("projectId", projectId).putOpt("screenshotPath", screenshotPath);
    return w.object();
}

VnkNotification VnkNotification::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("VnkNotification"));
    // The creation time is optional here, although bugs and retest items require theirs, so code
    // that sorts or shows notifications has to cope without it.
    return VnkNotification{r.text("id"), r.text("type"), r.text("title"), r.optText("body"), r.optText("relatedBugId"),
                           r.boolean("isRead"), r.optText("createdAt")};
}

QJsonObject VnkNotification::encode() const
{
    json::Writer w;
    w.put("id", id).put("type", type).put("title", title).putOpt("body", body).putOpt("relatedBugId", relatedBugId);
    w.put("isRead", isRead).putOpt("createdAt", createdAt);
    return w.object();
}

NotificationsResult NotificationsResult::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("NotificationsResult"));
    // Each element goes through VnkNotification::decode. The unread count is taken as the service
    // states it and not counted from the list, so the two may differ: two read entries can arrive
    // with a count of 5.
    return NotificationsResult{r.list("notifications", &VnkNotification::decode), r.integer("unreadCount")};
}

QJsonObject NotificationsResult::encode() const
{
    // With no notifications this stays an empty array, and "notifications" is still written.
    QJsonArray list;
    for (const auto &n : notifications)
        list.append(n.encode());
    return json::Writer().put("notifications", list).put("unreadCount", unreadCount).object();
}

VoiceBugExtractResponse VoiceBugExtractResponse::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("VoiceBugExtractResponse"));
    // Six texts are required, so an answer that leaves out "frequency", for example, is refused as
    // a whole; only the classification and the source language may be absent.
    return VoiceBugExtractResponse{r.text("transcript"), r.text("title"), r.text("description"), r.text("expectedBehavior"),
                                   r.text("actualBehavior"), r.text("frequency"), r.optText("preClassification"), r.optText("sourceLanguage")};
}

QJsonObject VoiceBugExtractResponse::encode() const
{
    json::Writer w;
    w.put("transcript", transcript).put("title", title).put("description", description);
    w.put("expectedBehavior", expectedBehavior).put("actualBehavior", actualBehavior).put("frequency", frequency);
    // These two may be unset after decoding, so they go through putOpt like the other optional
    // fields.
    w.putOpt("preClassification", preClassification).putOpt("sourceLanguage", sourceLanguage);
    return w.object();
}

} // namespace vnk
