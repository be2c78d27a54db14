/*
 * Builds the request bodies for bug reports and attachments and decodes the service's answers to
 * them. Enum values pass through constant tables that pair each enumerator with its wire text, and
 * the rawValue and ...From functions read the same table in opposite directions. The body builders
 * only write, since requests are not read back here, while the two response records go both ways
 * through json::Reader and json::Writer.
 */
#include "Models/BugReportModels.h"

#include "Models/KitEnum.h"
#include "Core/KitJson.h"

namespace vnk {

namespace {
// clang-format off
constexpr EnumTexts<BugReportType, 6> kTypes{{{
    {BugReportType::Bug, "bug"}, {BugReportType::Crash, "crash"}, {BugReportType::UiIssue, "uiIssue"},
    {BugReportType::Performance, "performance"}, {BugReportType::FeatureRequest, "featureRequest"},
    {BugReportType::GeneralFeedback, "generalFeedback"}}}};
// A new enumerator needs a row here and a higher count in the template argument.
constexpr EnumTexts<BugSeverity, 4> kSeverities{{{
    {BugSeverity::Critical, "critical"}, {BugSeverity::High, "high"}, {BugSeverity::Medium, "medium"}, {BugSeverity::Low, "low"}}}};
constexpr EnumTexts<BugCategory, 7> kCategories{{{
    {BugCategory::Functional, "functional"}, {BugCategory::Ui, "ui"}, {BugCategory::Performance, "performance"},
    {BugCategory::Security, "security"}, {BugCategory::Compatibility, "compatibility"},
    {BugCategory::Localization, "localization"}, {BugCategory::Accessibility, "accessibility"}}}};
// These texts are snake_case for two-word values, while the report types above use camelCase
// ("voice_note" against "uiIssue"), so a text cannot be derived from the enumerator by one common
// rule.
constexpr EnumTexts<AttachmentFileType, 4> kFileTypes{{{
    {AttachmentFileType::Image, "image"}, {AttachmentFileType::Screenshot, "screenshot"},
    {AttachmentFileType::VoiceNote, "voice_note"}, {AttachmentFileType::ScreenRecording, "screen_recording"}}}};
// clang-format on
} // namespace

QString rawValue(BugReportType value) { return kTypes.raw(value); }
QString rawValue(BugSeverity value) { return kSeverities.raw(value); }
QString rawValue(BugCategory value) { return kCategories.raw(value); }
QString rawValue(AttachmentFileType value) { return kFileTypes.raw(value); }
// The result is optional because the text comes from outside; the caller decides what an unmatched
// one means.
std::optional<BugReportType> bugReportTypeFrom(const QString &text) { return kTypes.from(text); }
std::optional<BugSeverity> bugSeverityFrom(const QString &text) { return kSeverities.from(text); }
std::optional<BugCategory> bugCategoryFrom(const QString &text) { return kCategories.from(text); }
std::optional<AttachmentFileType> attachmentFileTypeFrom(const QString &text) { return kFileTypes.from(text); }

QJsonObject bugReportBody(const BugReportInput &input, const std::optional<QString> &sessionId, const QString &projectId,
                          const Snapshot &deviceSnapshot, const Snapshot &appSnapshot)
{
    json::Writer w;
    // The session is optional but the project is not, so a report can be built while no session is
    // open.
    w.putOpt("sessionId", sessionId);
    w.put("projectId", projectId);
    w.put("type", rawValue(input.type));
    w.put("severity", rawValue(input.severity));
    w.put("category", rawValue(input.category));
    w.put("title", input.title);
    w.put("description", input.description);
    w.put("currentScreen", input.currentScreen);
    w.put("deviceSnapshot", json::textMap(deviceSnapshot));
    w.put("appSnapshot", json::textMap(appSnapshot));
    // From here on the fields are optional in the input and go through putOpt; those above have a
    // value in every input, if only the default or an empty text.
    w.putOpt("reproductionSteps", input.reproductionSteps);
    w.putOpt("expectedBehavior", input.expectedBehavior);
    w.putOpt("actualBehavior", input.actualBehavior);
    w.putOpt("affectedFeature", input.affectedFeature);
    w.putOpt("frequency", input.frequency);
    return w.object();
}

QJsonObject attachmentBody(const AttachmentInput &input)
{
    json::Writer w;
    w.put("fileName", input.fileName);
    // Base64 is pure ASCII, so fromLatin1 loses nothing. The text takes four characters for every
    // three bytes, and QString stores two bytes per character: 3 MB of data becomes 4 million
    // characters, or 8 MB in memory beside the original.
    w.put("fileData", QString::fromLatin1(input.data.toBase64()));
    w.put("fileType", rawValue(input.fileType));
    // The size is that of the raw bytes, not of the Base64 text: the 3 bytes "abc" are sent as
    // "YWJj" with a fileSize of 3.
    w.put("fileSize", qint64(input.data.size()));
    w.putOpt("mimeType", input.mimeType);
    return w.object();
}

BugReportResponse BugReportResponse::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("BugReportResponse"));
    BugReportResponse out;
    out.id = r.text("id");
    // The status stays plain text, so a value this client does not know still decodes.
    out.status = r.text("status");
    out.createdAt = r.optText("createdAt");
    out.submittedAt = r.optText("submittedAt");
    out.message = r.optText("message");
    // The optional keeps three answers apart: true, false and not stated.
    out.deduplicated = r.optBoolean("deduplicated");
    return out;
}

QJsonObject BugReportResponse::encode() const
{
    json::Writer w;
    w.put("id", id).put("status", status);
    w.putOpt("createdAt", createdAt).putOpt("submittedAt", submittedAt).putOpt("message", message);
    w.putOpt("deduplicated", deduplicated);
    return w.object();
}

AttachmentResponse AttachmentResponse::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("AttachmentResponse"));
    AttachmentResponse out;
    out.id = r.text("id");
    out.bugReportId = r.optText("bugReportId");
    out.fileName = r.text("fileName");
    out.fileUrl = r.optText("fileUrl");
    out.filePath = r.optText("filePath");
    // This is not turned into AttachmentFileType, so an unlisted type does not fail the answer;
    // attachmentFileTypeFrom does the conversion where the enum is wanted.
    out.fileType = r.text("fileType");
    out.fileSize = r.integer("fileSize");
    out.mimeType = r.optText("mimeType");
    out.uploadedAt = r.optText("uploadedAt");
    return out;
}

QJsonObject AttachmentResponse::encode() const
{
    json::Writer w;
    w.put("id", id).putOpt("bugReportId", bugReportId).put("fileName", fileName);
    w.putOpt("fileUrl", fileUrl).putOpt("filePath", filePath).put("fileType", fileType);
    w.put("fileSize", fileSize).putOpt("mimeType", mimeType).putOpt("uploadedAt", uploadedAt);
    return w.object();
}

} // namespace vnk
