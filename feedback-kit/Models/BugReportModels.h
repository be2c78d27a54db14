/*
 * Declares what a bug report and its attachments look like on both sides of the wire. A caller
 * fills an input struct, a body function turns it into the JSON to send, and the matching response
 * struct decodes what comes back. Enums travel as text through rawValue and the ...From functions.
 */
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

#include "Core/SnapshotProvider.h"

namespace vnk {

// Enumerators have their wire texts in tables in the .cpp file, so adding one here means adding a
// row there.
enum class BugReportType { Bug, Crash, UiIssue, Performance, FeatureRequest, GeneralFeedback };
enum class BugSeverity { Critical, High, Medium, Low };
enum class BugCategory { Functional, Ui, Performance, Security, Compatibility, Localization, Accessibility };
enum class AttachmentFileType { Image, Screenshot, VoiceNote, ScreenRecording };

// The argument's enum type selects the overload. The reverse functions need separate names,
// because they all take a QString and C++ cannot overload on the return type alone.
QString rawValue(BugReportType value);
QString rawValue(BugSeverity value);
QString rawValue(BugCategory value);
QString rawValue(AttachmentFileType value);
std::optional<BugReportType> bugReportTypeFrom(const QString &text);
std::optional<BugSeverity> bugSeverityFrom(const QString &text);
std::optional<BugCategory> bugCategoryFrom(const QString &text);
std::optional<AttachmentFileType> attachmentFileTypeFrom(const QString &text);

// With only the three texts filled in, a report goes out as type "bug", severity "medium" and
// category "functional".
struct BugReportInput {
    QString title;
    QString description;
    QString currentScreen;
    BugReportType type = BugReportType::Bug;
    BugSeverity severity = BugSeverity::Medium;
    BugCategory category = BugCategory::Functional;
    // Unset and an empty list are different values here: nothing said about steps, or a list with
    // none in it.
    std::optional<QStringList> reproductionSteps;
    std::optional<QString> expectedBehavior;
    std::optional<QString> actualBehavior;
    std::optional<QString> affectedFeature;
    std::optional<QString> frequency;
};

// There is no size field, because attachmentBody takes the size from the data and the two cannot
// disagree.
struct AttachmentInput {
    QString fileName;
    AttachmentFileType fileType = AttachmentFileType::Image;
    std::optional<QString> mimeType;
    QByteArray data;
};

// The request bodies; the client supplies session, project and snapshots.
QJsonObject bugReportBody(const BugReportInput &input, const std::optional<QString> &sessionId, const QString &projectId,
                          const Snapshot &deviceSnapshot, const Snapshot &appSnapshot);
QJsonObject attachmentBody(const AttachmentInput &input);

struct BugReportResponse {
    QString id;
    QString status;
    std::optional<QString> createdAt;
    std::optional<QString> submittedAt;
    std::optional<QString> message;
    std::optional<bool> deduplicated;

    static BugReportResponse decode(const QJsonValue &value); // throws DecodeError
    QJsonObject encode() const;
};

struct AttachmentResponse {
    QString id;
    std::optional<QString> bugReportId;
    QString fileName;
    std::optional<QString> fileUrl;
    std::optional<QString> filePath;
    QString fileType; // as the service sends it
    qint64 fileSize = 0;
    std::optional<QString> mimeType;
    std::optional<QString> uploadedAt;

    static AttachmentResponse decode(const QJsonValue &value);
    QJsonObject encode() const;
};

} // namespace vnk
