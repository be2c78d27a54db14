/*
 * Writes weekly summary requests and converts the submission and summary replies both ways. A
 * request has only encode, as it is built in code and never read back here. The members are
 * carried as they are: no step compares the period's two ends or interprets the status.
 */
#include "Models/SummaryModels.h"

#include "Core/KitJson.h"

namespace vnk {

QJsonObject WeeklySummaryRequest::encode() const
{
    json::Writer w;
    // integrityHash is neither computed nor checked here, so it must be filled in before encode is
    // called.
    w.put("id", id).put("projectId", projectId).put("testerId", testerId).put("deviceId", deviceId);
    w.put("periodStart", periodStart).put("periodEnd", periodEnd).put("integrityHash", integrityHash).put("status", status);
    return w.object();
}

SubmissionResponse SubmissionResponse::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("SubmissionResponse"));
    return SubmissionResponse{r.text("id"), r.text("status"), r.optText("message")};
}

QJsonObject SubmissionResponse::encode() const
{
    return json::Writer().put("id", id).put("status", status).putOpt("message", message).object();
}

WeeklySummaryResponse WeeklySummaryResponse::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("WeeklySummaryResponse"));
    // Members are assigned by name. Ten of the fifteen are plain texts, so two swapped entries in
    // a positional list would compile unnoticed. If a read throws, this local is dropped and the
    // caller gets no half-filled record.
    WeeklySummaryResponse s;
    s.id = r.text("id");
    s.projectId = r.text("projectId");
    s.testerId = r.text("testerId");
    s.deviceId = r.text("deviceId");
    s.periodStart = r.text("periodStart");
    s.periodEnd = r.text("periodEnd");
    s.integrityHash = r.text("integrityHash");
    s.status = r.text("status");
    s.createdAt = r.text("createdAt");
    s.updatedAt = r.text("updatedAt");
    s.rejectionReason = r.optText("rejectionReason");
    s.estimatedPayout = r.optNumber("estimatedPayout");
    s.actualPayout = r.optNumber("actualPayout");
    s.submittedAt = r.optText("submittedAt");
    s.validatedAt = r.optText("validatedAt");
    return s;
}

QJsonObject WeeklySummaryResponse::encode() const
{
    json::Writer w;
    // These eight keys, up to status, are the ones WeeklySummaryRequest writes too; a rename has
    // to reach both encoders and the decoder.
    w.put("id", id).put("projectId", projectId).put("testerId", testerId).put("deviceId", deviceId);
    w.put("periodStart", periodStart).put("periodEnd", periodEnd).put("integrityHash", integrityHash).put("status", status);
    w.put("createdAt", createdAt).put("updatedAt", updatedAt).putOpt("rejectionReason", rejectionReason);
    w.putOpt("estimatedPayout", estimatedPayout).putOpt("actualPayout", actualPayout);
    w.putOpt("submittedAt", submittedAt).putOpt("validatedAt", validatedAt);
    return w.object();
}

} // namespace vnk
