/*
 * Converts points, demand signal, device registration and feedback records to and from JSON. A
 * DemandSignalBody takes a longer path: build settles the session and tidies the comment, then
 * encode turns the three answers into their texts through the kAnswers table. Points and demand
 * signals use snake_case keys, while device registration uses camelCase, so keys cannot be derived
 * from member names by one rule.
 */
#include "Models/ServiceModels.h"

#include "Models/KitEnum.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"

namespace vnk {

TesterPointsResult TesterPointsResult::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("TesterPointsResult"));
    // The last three go into optionals, so having no rank can be told apart from a rank of 0.
    return TesterPointsResult{r.integer("total_points"), r.optInteger("rank"), r.optInteger("total_ranked_testers"), r.optNumber("percentile")};
}

QJsonObject TesterPointsResult::encode() const
{
    json::Writer w;
    w.put("total_points", totalPoints).putOpt("rank", rank).putOpt("total_ranked_testers", totalRankedTesters).putOpt("percentile", percentile);
    return w.object();
}

namespace {
// One table serves both directions, so writing and parsing cannot drift apart. A new answer needs
// a row here and a larger count; without the row, raw gives an empty text.
constexpr EnumTexts<DemandAnswer, 3> kAnswers{{{{DemandAnswer::Yes, "yes"}, {DemandAnswer::Maybe, "maybe"}, {DemandAnswer::No, "no"}}}};

// Blanks and line breaks, as Unicode counts them.
bool isBlankOrBreak(QChar c)
{
    return c.isSpace();
}
} // namespace

QString rawValue(DemandAnswer answer) { return kAnswers.raw(answer); }
std::optional<DemandAnswer> demandAnswerFrom(const QString &text) { return kAnswers.from(text); }
// A separate list from kAnswers: an answer added there does not show up here by itself.
QList<DemandAnswer> allDemandAnswers() { return {DemandAnswer::Yes, DemandAnswer::Maybe, DemandAnswer::No}; }

DemandSignalBody DemandSignalBody::build(DemandAnswer wouldUse, DemandAnswer wouldPay, DemandAnswer wouldRecommend,
                                         std::optional<QString> comment, std::optional<QString> sessionId,
                                         std::optional<QString> openSessionId)
{
    // Presence decides, not content: a given but empty sessionId still wins over openSessionId.
    const std::optional<QString> session = sessionId ? sessionId : openSessionId;
    if (!session)
        throw VantelKitError::missingActiveSession();
    // The comment starts absent and is set below only when text is left after trimming, so a blank
    // comment and a missing one end up the same.
    DemandSignalBody body{*session, wouldUse, wouldPay, wouldRecommend, std::nullopt};
    if (comment) {
        qsizetype start = 0;
        qsizetype end = comment->size();
        // The range runs from start up to, but not including, end. For two blanks, "ok" and a line
        // break, size is 5, start stops at 2, end at 4, and mid(2, 2) gives "ok". With blanks
        // only, start reaches end and the second loop does not run.
        while (start < end && isBlankOrBreak(comment->at(start)))
            ++start;
        while (end > start && isBlankOrBreak(comment->at(end - 1)))
            --end;
        if (end > start)
            body.comment = comment->mid(start, end - start);
    }
    return body;
}

QJsonObject DemandSignalBody::encode() const
{
    json::Writer w;
    w.put("session_id", sessionId).put("would_use", rawValue(wouldUse)).put("would_pay", rawValue(wouldPay));
    w.put("would_recommend", rawValue(wouldRecommend)).putOpt("comment", comment);
    return w.object();
}

DemandSignalResponse DemandSignalResponse::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("DemandSignalResponse"));
    return DemandSignalResponse{r.boolean("ok"), r.optText("project_id")};
}

QJsonObject DemandSignalResponse::encode() const
{
    return json::Writer().put("ok", ok).putOpt("project_id", projectId).object();
}

RegisterDeviceResponse RegisterDeviceResponse::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("RegisterDeviceResponse"));
    return RegisterDeviceResponse{r.text("id"), r.text("deviceToken"), r.text("deviceType")};
}

QJsonObject RegisterDeviceResponse::encode() const
{
    return json::Writer().put("id", id).put("deviceToken", deviceToken).put("deviceType", deviceType).object();
}

FeedbackResponse FeedbackResponse::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("FeedbackResponse"));
    return FeedbackResponse{r.text("id"), r.text("status"), r.optText("message")};
}

QJsonObject FeedbackResponse::encode() const
{
    return json::Writer().put("id", id).put("status", status).putOpt("message", message).object();
}

} // namespace vnk
