// `kit decode`, `kit encode` and `kit enum` for the kit's wire and stored
// records beyond the bug report ones.

#include <QJsonObject>

#include "Models/AuthModels.h"
#include "Delivery/CrashCache.h"
#include "Core/DeviceId.h"
#include "Core/Environment.h"
#include "Models/InboxModels.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Models/KnowledgeModels.h"
#include "Delivery/Metrics.h"
#include "Delivery/NetworkCaptureService.h"
#include "Delivery/Outbox.h"
#include "ProbeKit.h"
#include "Models/ServiceModels.h"
#include "Models/SummaryModels.h"
#include "Models/TaskModels.h"

namespace probe::kit {
namespace {

// Builds the round trip for a record type: the input is decoded into T and written out again, so
// the output shows what T kept of the input, not the input itself. Nothing is caught here, so an
// exception from decode reaches the caller.
template<typename T>
RecordCodec codec()
{
    return [](const QJsonValue &v) { return QJsonValue(T::decode(v).encode()); };
}

// The type name serves three times: as the variable's suffix, as the registered word and as the
// class in vnk. KIT_RECORD(TaskStep) defines recordTaskStep under the word "TaskStep", so renaming
// a class also changes the word a caller has to give.
#define KIT_RECORD(Type) const Record record##Type(#Type, codec<vnk::Type>())
KIT_RECORD(AnonymousTester);
KIT_RECORD(AnonymousAuthResponse);
KIT_RECORD(LoginResponse);
KIT_RECORD(TesterSession);
KIT_RECORD(SessionEnvelope);
KIT_RECORD(SubmissionResponse);
KIT_RECORD(WeeklySummaryResponse);
KIT_RECORD(TaskStep);
KIT_RECORD(TaskPreset);
KIT_RECORD(AssignedTask);
KIT_RECORD(AssignedTasks);
KIT_RECORD(MyBugItem);
KIT_RECORD(RetestItem);
KIT_RECORD(VnkNotification);
KIT_RECORD(NotificationsResult);
KIT_RECORD(VoiceBugExtractResponse);
KIT_RECORD(KnowledgeFileSummary);
KIT_RECORD(KnowledgeFile);
KIT_RECORD(KnowledgeBaseCitation);
KIT_RECORD(KnowledgeBaseAnswer);
KIT_RECORD(TesterPointsResult);
KIT_RECORD(DemandSignalResponse);
KIT_RECORD(RegisterDeviceResponse);
KIT_RECORD(FeedbackResponse);
KIT_RECORD(NetworkCaptureEntry);
KIT_RECORD(CachedCrash);
KIT_RECORD(PersistedDeviceId);
KIT_RECORD(RawMetrics);
KIT_RECORD(SessionMetrics);
KIT_RECORD(OutboxRow);
#undef KIT_RECORD

// Turns the text under a key into a DemandAnswer. Text that demandAnswerFrom does not recognise
// throws, with the key in the message, because three answers are read from the same input.
vnk::DemandAnswer answer(const vnk::json::Reader &r, const char *key)
{
    const auto value = vnk::demandAnswerFrom(r.text(key));
    if (!value)
        throw vnk::DecodeError(QStringLiteral("%1: not yes, maybe or no").arg(QLatin1String(key)));
    return *value;
}

QJsonValue encodeWeeklySummary(const QJsonValue &input)
{
    // The reader gets the record's name as its context. The fields below are passed by position
    // and are all text, so two swapped lines would still compile; keep their order in step with
    // WeeklySummaryRequest.
    const auto r = vnk::json::Reader::of(input, QStringLiteral("weekly-summary"));
    const vnk::WeeklySummaryRequest request{r.text("id"), r.text("projectId"), r.text("testerId"), r.text("deviceId"),
                                            r.text("periodStart"), r.text("periodEnd"), r.text("integrityHash"), r.text("status")};
    return request.encode();
}

QJsonValue encodeDemandSignal(const QJsonValue &input)
{
    const auto r = vnk::json::Reader::of(input, QStringLiteral("demand-signal"));
    // The three answers have the same type and are told apart by position alone. C++ leaves the
    // order of argument evaluation open, so with two bad answers either key may be the one named
    // in the error.
    return vnk::DemandSignalBody::build(answer(r, "wouldUse"), answer(r, "wouldPay"), answer(r, "wouldRecommend"), r.optText("comment"),
                                        r.optText("sessionId"), r.optText("openSessionId"))
        .encode();
}

// Takes the name of a case and returns its raw value, the opposite direction to the
// EndSessionReason enum entry below, which starts from raw text. A new case needs a row in this
// table before it can be encoded.
QJsonValue encodeEndReason(const QJsonValue &input)
{
    const auto r = vnk::json::Reader::of(input, QStringLiteral("end-reason"));
    const QString name = r.text("reason");
    const QList<QPair<QString, vnk::EndSessionReason>> cases{{QStringLiteral("completed"), vnk::EndSessionReason::Completed},
                                                             {QStringLiteral("lifecycleFlush"), vnk::EndSessionReason::LifecycleFlush},
                                                             {QStringLiteral("timeout"), vnk::EndSessionReason::Timeout},
                                                             {QStringLiteral("abandoned"), vnk::EndSessionReason::Abandoned}};
    // The match is exact and case-sensitive: "timeout" finds its row, "Timeout" finds none and
    // ends in the throw.
    for (const auto &c : cases)
        if (c.first == name)
            return vnk::rawValue(c.second);
    throw vnk::DecodeError(QStringLiteral("reason: no such case"));
}

const Encoder weeklySummary("weekly-summary", encodeWeeklySummary);
const Encoder demandSignal("demand-signal", encodeDemandSignal);
const Encoder endReason("end-reason", encodeEndReason);

// Carries a parsed enum value back to its raw text and passes "not recognised" through as an empty
// optional. The overload of vnk::rawValue is picked by E, so one template serves the three enums
// below.
template<typename E>
std::optional<QString> rawOf(std::optional<E> value)
{
    if (!value)
        return std::nullopt;
    return vnk::rawValue(*value);
}

// Each entry parses the text and writes it back from the parsed value, so what comes out is the
// enum's own spelling.
const Enum demandAnswer("DemandAnswer", [](const QString &t) { return rawOf(vnk::demandAnswerFrom(t)); });
const Enum endSessionReason("EndSessionReason", [](const QString &t) { return rawOf(vnk::endSessionReasonFrom(t)); });
const Enum environment("VNKEnvironment", [](const QString &t) { return rawOf(vnk::environmentFrom(t)); });

} // namespace
} // namespace probe::kit
