/*
 * Converts the sign-in and test session records between JSON and structs. Each decode wraps the
 * value in a json::Reader and picks fields by key, and each encode writes the same keys with a
 * json::Writer. Records that contain another record hand that part to its own decode, so a failure
 * inside it fails the whole answer. The end-session reasons go through one table in both
 * directions.
 */
#include "Models/AuthModels.h"

#include "Models/KitEnum.h"
#include "Core/KitJson.h"

namespace vnk {

AnonymousTester AnonymousTester::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("AnonymousTester"));
    // The values are matched to the fields by position. All three are text, so a swapped pair
    // would still compile and put the code where the id belongs.
    return AnonymousTester{r.text("id"), r.text("code"), r.text("projectId")};
}

QJsonObject AnonymousTester::encode() const
{
    return json::Writer().put("id", id).put("code", code).put("projectId", projectId).object();
}

AnonymousAuthResponse AnonymousAuthResponse::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("AnonymousAuthResponse"));
    return AnonymousAuthResponse{r.text("accessToken"), r.text("refreshToken"), r.text("userType"), AnonymousTester::decode(r.value("tester"))};
}

QJsonObject AnonymousAuthResponse::encode() const
{
    return json::Writer().put("accessToken", accessToken).put("refreshToken", refreshToken).put("userType", userType).put("tester", tester.encode()).object();
}

LoginResponse LoginResponse::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("LoginResponse"));
    LoginResponse out{r.text("accessToken"), r.text("refreshToken"), {}};
    // The user is read from the raw object and checked here, so a missing, null or non-object
    // "user" leaves the map empty and does not fail the sign-in.
    const QJsonValue user = r.object().value(QStringLiteral("user"));
    if (user.isObject()) {
        const QJsonObject object = user.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.user.insert(it.key(), AnyCodable::decode(it.value()));
    }
    return out;
}

QJsonObject LoginResponse::encode() const
{
    QJsonObject user;
    // The local object hides the member of the same name, hence this->user. An empty map is still
    // written, as {}.
    for (auto it = this->user.cbegin(); it != this->user.cend(); ++it)
        user.insert(it.key(), it.value().encode());
    return json::Writer().put("accessToken", accessToken).put("refreshToken", refreshToken).put("user", user).object();
}

TesterSession TesterSession::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("TesterSession"));
    // These keys are snake_case, unlike the camelCase "projectId" of AnonymousTester; both decode
    // and encode must keep that spelling.
    return TesterSession{r.text("id"), r.text("project_id"), r.optText("tester_id"), r.optText("started_at"), r.optText("ended_at")};
}

QJsonObject TesterSession::encode() const
{
    json::Writer w;
    w.put("id", id).put("project_id", projectId).putOpt("tester_id", testerId).putOpt("started_at", startedAt).putOpt("ended_at", endedAt);
    return w.object();
}

SessionEnvelope SessionEnvelope::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("SessionEnvelope"));
    return SessionEnvelope{TesterSession::decode(r.value("session"))};
}

QJsonObject SessionEnvelope::encode() const
{
    return json::Writer().put("session", session.encode()).object();
}

namespace {
// clang-format off
constexpr EnumTexts<EndSessionReason, 4> kReasons{{{
    {EndSessionReason::Completed, "completed"}, {EndSessionReason::LifecycleFlush, "lifecycle_flush"},
    {EndSessionReason::Timeout, "timeout"}, {EndSessionReason::Abandoned, "abandoned"}}}};
// clang-format on
} // namespace

// The wire text comes from the table, not from the enumerator's name: LifecycleFlush is
// "lifecycle_flush".
QString rawValue(EndSessionReason reason) { return kReasons.raw(reason); }
std::optional<EndSessionReason> endSessionReasonFrom(const QString &text) { return kReasons.from(text); }

} // namespace vnk
