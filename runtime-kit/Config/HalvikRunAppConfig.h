#pragma once

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace halvik {

// The receiver contract of bug reports belongs to the reporting side of the
// kit; the settings only carry a reference to one.
class BugReportForwarder;

// The three designs of the release error screen.
enum class ReleaseScreenVariant { friendly, minimal, illustrated };

// The kit's one settings record. The host builds it once and hands it to
// HalvikRunApp::configure, which keeps a copy and never changes it. Values
// are stored as given: nothing is validated or clamped.
struct HalvikRunAppConfig {
    double deduplicationWindow = 2.0;
    qint64 maxLoggedErrors = 50;
    bool logToFile = false;
    std::optional<QString> logFilePath;
    ReleaseScreenVariant releaseScreenVariant = ReleaseScreenVariant::friendly;
    qint64 burstThreshold = 5;
    // The three debug-server settings and sentryDSN are carried and handed on
    // unchanged; no part of the kit acts on them.
    bool debugServerEnabled = false;
    quint16 debugServerPort = 9333;
    std::optional<QString> debugServerName;
    bool bugReportingEnabled = false;
    std::optional<QUrl> bugReportEndpoint;
    std::optional<QString> bugReportAPIKey;
    std::optional<QString> bugReportEnvironment;
    std::optional<QString> telegramBotToken;
    std::optional<QString> telegramChatID;
    bool telegramDisableNotification = false;
    std::optional<QString> sentryDSN;
    std::shared_ptr<BugReportForwarder> bugReportForwarder;
    // The chat-bot service's API address; the token travels in the path,
    // so only https (or http to a loopback host) is used.
    QString telegramAPIBaseURL = QStringLiteral("https://api.telegram.org");

    // Whether bug reports would have at least one receiver: an endpoint (not
    // validated), a chat-bot token together with a chat id (both non-empty),
    // or a forwarder.
    bool hasBugReportingSink() const;
};

} // namespace halvik
