/*
 * Converts task presets with their steps, and assigned tasks with their totals, between JSON and
 * structs. The containers do not know the shape of their elements: decoding passes the element's
 * decode function to the reader's list, and encoding goes through encodeList, which calls each
 * element's encode. A new field of a step or task is therefore added in its own pair only.
 */
#include "Models/TaskModels.h"

#include <QJsonArray>

#include "Core/KitJson.h"

namespace vnk {

namespace {
// Fits any type whose encode result a QJsonArray can append. It keeps the list's order, and an
// empty list gives an empty array.
template<typename T>
QJsonArray encodeList(const QList<T> &list)
{
    QJsonArray out;
    for (const T &item : list)
        out.append(item.encode());
    return out;
}
} // namespace

TaskStep TaskStep::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("TaskStep"));
    return TaskStep{r.integer("order"), r.text("title"), r.optText("description"), r.optInteger("estimatedMinutes")};
}

QJsonObject TaskStep::encode() const
{
    return json::Writer().put("order", order).put("title", title).putOpt("description", description).putOpt("estimatedMinutes", estimatedMinutes).object();
}

TaskPreset TaskPreset::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("TaskPreset"));
    // Filled by name, so the order of these lines is free of the header's order, unlike the brace
    // lists in this file. A throwing read discards p as a whole.
    TaskPreset p;
    p.id = r.text("id");
    p.projectId = r.text("projectId");
    p.title = r.text("title");
    p.description = r.text("description");
    p.steps = r.list("steps", &TaskStep::decode);
    p.isActive = r.boolean("isActive");
    p.createdAt = r.text("createdAt");
    p.updatedAt = r.text("updatedAt");
    p.releaseId = r.optText("releaseId");
    p.targetTesters = r.optInteger("targetTesters");
    p.payoutRuleId = r.optText("payoutRuleId");
    p.startsAt = r.optText("startsAt");
    p.endsAt = r.optText("endsAt");
    return p;
}

QJsonObject TaskPreset::encode() const
{
    json::Writer w;
    w.put("id", id).put("projectId", projectId).put("title", title).put("description", description);
    w.put("steps", encodeList(steps)).put("isActive", isActive).put("createdAt", createdAt).put("updatedAt", updatedAt);
    w.putOpt("releaseId", releaseId).putOpt("targetTesters", targetTesters).putOpt("payoutRuleId", payoutRuleId);
    w.putOpt("startsAt", startsAt).putOpt("endsAt", endsAt);
    return w.object();
}

AssignedTask AssignedTask::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("AssignedTask"));
    // All four members are texts, so a wrong order here compiles and mixes up the ids, status and
    // name; keep it in step with the struct.
    return AssignedTask{r.text("assignmentId"), r.text("taskPresetId"), r.text("status"), r.text("name")};
}

QJsonObject AssignedTask::encode() const
{
    return json::Writer().put("assignmentId", assignmentId).put("taskPresetId", taskPresetId).put("status", status).put("name", name).object();
}

AssignedTasks AssignedTasks::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("AssignedTasks"));
    // total and completed are read from the JSON, not counted from tasks. A reply with three tasks
    // and a total of 5 keeps 5, and encode writes 5 again.
    return AssignedTasks{r.list("tasks", &AssignedTask::decode), r.integer("total"), r.integer("completed")};
}

QJsonObject AssignedTasks::encode() const
{
    return json::Writer().put("tasks", encodeList(tasks)).put("total", total).put("completed", completed).object();
}

} // namespace vnk
