// `kit decode`, `kit enum` and `kit encode` for the bug report and
// attachment records, the kit's JSON value and the outbox status.

#include <QJsonArray>
#include <QJsonObject>

#include "Models/AnyCodable.h"
#include "Models/BugReportModels.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Delivery/Outbox.h"
#include "ProbeKit.h"

namespace probe::kit {

// Stands outside the unnamed namespace, as attachmentInput does, so both have external linkage and
// can be called from other source files. The reader must be on the input object itself, which
// encodeBugReport takes out of its wrapper first.
vnk::BugReportInput bugReportInput(const vnk::json::Reader &r)
{
    vnk::BugReportInput input;
    input.title = r.text("title");
    input.description = r.text("description");
    input.currentScreen = r.text("currentScreen");
    const auto type = vnk::bugReportTypeFrom(r.text("type"));
    const auto severity = vnk::bugSeverityFrom(r.text("severity"));
    const auto category = vnk::bugCategoryFrom(r.text("category"));
    // The three texts are checked before any of them is dereferenced. They share one message, so
    // the error does not say which of them was unknown.
    if (!type || !severity || !category)
        throw vnk::DecodeError(QStringLiteral("type, severity or category: unknown raw text"));
    input.type = *type;
    input.severity = *severity;
    input.category = *category;
    // From here on the fields are optional: a report without them is still accepted, and the gaps
    // are passed on as such.
    input.reproductionSteps = r.optTexts("reproductionSteps");
    input.expectedBehavior = r.optText("expectedBehavior");
    input.actualBehavior = r.optText("actualBehavior");
    input.affectedFeature = r.optText("affectedFeature");
    input.frequency = r.optText("frequency");
    return input;
}

// Goes from JSON to raw bytes. An unknown file type and invalid Base64 both throw DecodeError, so
// the caller never gets a half-filled input.
vnk::AttachmentInput attachmentInput(const QJsonValue &value)
{
    const auto r = vnk::json::Reader::of(value, QStringLiteral("attachment"));
    vnk::AttachmentInput input;
    input.fileName = r.text("fileName");
    const auto type = vnk::attachmentFileTypeFrom(r.text("fileType"));
    if (!type)
        throw vnk::DecodeError(QStringLiteral("fileType: unknown raw text"));
    input.fileType = *type;
    input.mimeType = r.optText("mimeType");
    // The record carries its content as Base64 text, and input.data gets the decoded bytes. An
    // empty optional marks text that cannot be decoded.
    const auto data = vnk::json::decodeBase64(r.text("dataBase64"));
    if (!data)
        throw vnk::DecodeError(QStringLiteral("dataBase64: invalid Base64"));
    input.data = *data;
    return input;
}

namespace {

// Completes the round trip for an enum: the From function turns text into a value and rawValue
// turns it back. Printing the value's own text and not the input shows a wrong mapping, and
// unknown text stays nullopt.
template<typename E>
std::optional<QString> rawOf(std::optional<E> value)
{
    if (!value)
        return std::nullopt;
    return vnk::rawValue(*value);
}

// The report fields sit under input, while the ids and snapshots sit beside it. projectId is
// required, sessionId may be missing.
QJsonValue encodeBugReport(const QJsonValue &value)
{
    const auto r = vnk::json::Reader::of(value, QStringLiteral("bug-report"));
    const auto input = bugReportInput(vnk::json::Reader(r.object("input")));
    // A snapshot that is left out becomes an empty map, so the body is built in the same way with
    // or without one.
    const vnk::Snapshot device = r.present("deviceSnapshot") ? vnk::json::toTextMap(r.value("deviceSnapshot"), QStringLiteral("deviceSnapshot")) : vnk::Snapshot();
    const vnk::Snapshot app = r.present("appSnapshot") ? vnk::json::toTextMap(r.value("appSnapshot"), QStringLiteral("appSnapshot")) : vnk::Snapshot();
    return vnk::bugReportBody(input, r.optText("sessionId"), r.text("projectId"), device, app);
}

QJsonValue encodeAttachment(const QJsonValue &value)
{
    return vnk::attachmentBody(attachmentInput(value));
}

// Decoding and encoding again shows what the type keeps, as a field it does not know cannot come
// back out.
const Record bugReportResponse("BugReportResponse", [](const QJsonValue &v) { return QJsonValue(vnk::BugReportResponse::decode(v).encode()); });
const Record attachmentResponse("AttachmentResponse", [](const QJsonValue &v) { return QJsonValue(vnk::AttachmentResponse::decode(v).encode()); });
const Record anyCodable("AnyCodable", [](const QJsonValue &v) { return vnk::AnyCodable::decode(v).encode(); });

const Enum reportType("BugReportType", [](const QString &t) { return rawOf(vnk::bugReportTypeFrom(t)); });
const Enum severity("BugSeverity", [](const QString &t) { return rawOf(vnk::bugSeverityFrom(t)); });
const Enum category("BugCategory", [](const QString &t) { return rawOf(vnk::bugCategoryFrom(t)); });
const Enum fileType("AttachmentFileType", [](const QString &t) { return rawOf(vnk::attachmentFileTypeFrom(t)); });
// Compares the text with the raw text of the three statuses listed, so a status missing from this
// list is answered as unknown. The return type is written out because the two returns, a QString
// and nullopt, would not give one deduced type.
const Enum outboxStatus("OutboxItemStatus", [](const QString &t) -> std::optional<QString> {
    for (auto s : {vnk::OutboxItemStatus::Pending, vnk::OutboxItemStatus::Uploading, vnk::OutboxItemStatus::Failed})
        if (vnk::rawValue(s) == t)
            return t;
    return std::nullopt;
});

// These encoders take a readable description as input and return the request body built from it,
// where the records above decode and re-encode one and the same shape.
const Encoder bugReport("bug-report", encodeBugReport);
const Encoder attachment("attachment", encodeAttachment);

} // namespace
} // namespace probe::kit
