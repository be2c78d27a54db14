/*
 * Holds one set of start settings behind read-only getters. A value is made by the constructor or
 * localFirst and varied by copyWith, which returns a new value and leaves the old one untouched.
 * The environment is worked out from the address on demand and not stored, so the two can't
 * disagree.
 */
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

#include "Core/Environment.h"

namespace vnk {

// The kit's start settings: an immutable value. The base address is kept as
// the text given, so the environment is derived from the host as written.
class VantelKitConfig
{
public:
    // Any day number is accepted and brought into 1 to 7; the other arguments are stored
    // unchanged.
    VantelKitConfig(QString projectId, QString testerCode, QString apiBaseURL, bool captureScreenViews, bool captureTapEvents,
                    bool captureErrors, bool captureCrashes, bool crashAutoUpload, qint64 weeklySubmissionDay, bool debugMode,
                    std::optional<QString> bundleIdOverride);

    // The development pair only when forceLocal is true; debugMode follows it.
    static VantelKitConfig localFirst(QString prodProjectId, QString prodApiBaseURL, QString devProjectId, QString devApiBaseURL,
                                      QString testerCode, std::optional<bool> forceLocal, bool captureScreenViews,
                                      bool captureTapEvents, bool captureErrors, bool captureCrashes, bool crashAutoUpload,
                                      qint64 weeklySubmissionDay, std::optional<QString> bundleIdOverride);

    // What copyWith replaces: an absent member keeps the current value. Setting only captureErrors
    // to false, for instance, changes that switch and keeps the other ten settings.
    struct Changes {
        std::optional<QString> projectId;
        std::optional<QString> testerCode;
        std::optional<QString> apiBaseURL;
        std::optional<bool> captureScreenViews;
        std::optional<bool> captureTapEvents;
        std::optional<bool> captureErrors;
        std::optional<bool> captureCrashes;
        std::optional<bool> crashAutoUpload;
        // Wider than the stored int; the constructor clamps it, so 12 is kept as 7.
        std::optional<qint64> weeklySubmissionDay;
        std::optional<bool> debugMode;
        std::optional<QString> bundleIdOverride; // absent keeps the current override
    };
    VantelKitConfig copyWith(const Changes &changes) const;

    // The text getters hand out references into this object, which must not be used after it is
    // gone.
    const QString &projectId() const { return m_projectId; }
    const QString &testerCode() const { return m_testerCode; }
    const QString &apiBaseURL() const { return m_apiBaseURL; }
    bool captureScreenViews() const { return m_captureScreenViews; }
    bool captureTapEvents() const { return m_captureTapEvents; }
    bool captureErrors() const { return m_captureErrors; }
    bool captureCrashes() const { return m_captureCrashes; }
    bool crashAutoUpload() const { return m_crashAutoUpload; }
    int weeklySubmissionDay() const { return m_weeklySubmissionDay; }
    bool debugMode() const { return m_debugMode; }
    const std::optional<QString> &bundleIdOverride() const { return m_bundleIdOverride; }
    // Reads the address text anew on each call. debugMode plays no part: a development pair with a
    // public host still gives Prod.
    VNKEnvironment environment() const { return Environment::derive(m_apiBaseURL); }

private:
    QString m_projectId;
    QString m_testerCode;
    QString m_apiBaseURL;
    bool m_captureScreenViews;
    bool m_captureTapEvents;
    bool m_captureErrors;
    bool m_captureCrashes;
    bool m_crashAutoUpload;
    int m_weeklySubmissionDay;
    bool m_debugMode;
    std::optional<QString> m_bundleIdOverride;
};

} // namespace vnk
