/*
 * Builds the settings value and brings the submission day into 1 to 7 on the way in. Both
 * localFirst and copyWith work out a full argument list and hand it to the constructor, so that
 * range is enforced in one place. Texts and switches are stored as given; the address is not
 * checked here.
 */
#include "Config/VantelKitConfig.h"

#include <algorithm>

namespace vnk {

// The day is clamped as a 64-bit number before it is narrowed to int: 0 becomes 1, 9 becomes 7,
// and 4294967297 becomes 7, where narrowing first would have made it 1.
VantelKitConfig::VantelKitConfig(QString projectId, QString testerCode, QString apiBaseURL, bool captureScreenViews,
                                 bool captureTapEvents, bool captureErrors, bool captureCrashes, bool crashAutoUpload,
                                 qint64 weeklySubmissionDay, bool debugMode, std::optional<QString> bundleIdOverride)
    : m_projectId(std::move(projectId))
    , m_testerCode(std::move(testerCode))
    , m_apiBaseURL(std::move(apiBaseURL))
    , m_captureScreenViews(captureScreenViews)
    , m_captureTapEvents(captureTapEvents)
    , m_captureErrors(captureErrors)
    , m_captureCrashes(captureCrashes)
    , m_crashAutoUpload(crashAutoUpload)
    , m_weeklySubmissionDay(int(std::clamp<qint64>(weeklySubmissionDay, 1, 7)))
    , m_debugMode(debugMode)
    , m_bundleIdOverride(std::move(bundleIdOverride))
{
}

VantelKitConfig VantelKitConfig::localFirst(QString prodProjectId, QString prodApiBaseURL, QString devProjectId, QString devApiBaseURL,
                                            QString testerCode, std::optional<bool> forceLocal, bool captureScreenViews,
                                            bool captureTapEvents, bool captureErrors, bool captureCrashes, bool crashAutoUpload,
                                            qint64 weeklySubmissionDay, std::optional<QString> bundleIdOverride)
{
    // An absent forceLocal counts as false, so production is the default. One flag picks both the
    // id and the address, so the two pairs can't be mixed.
    const bool dev = forceLocal.value_or(false);
    return VantelKitConfig(dev ? devProjectId : prodProjectId, testerCode, dev ? devApiBaseURL : prodApiBaseURL, captureScreenViews,
                           captureTapEvents, captureErrors, captureCrashes, crashAutoUpload, weeklySubmissionDay, dev,
                           std::move(bundleIdOverride));
}

VantelKitConfig VantelKitConfig::copyWith(const Changes &c) const
{
    // A given value wins even when it is false or an empty text. The override is chosen as a whole
    // optional, so a copy can replace it but can't remove it.
    return VantelKitConfig(c.projectId.value_or(m_projectId), c.testerCode.value_or(m_testerCode), c.apiBaseURL.value_or(m_apiBaseURL),
                           c.captureScreenViews.value_or(m_captureScreenViews), c.captureTapEvents.value_or(m_captureTapEvents),
                           c.captureErrors.value_or(m_captureErrors), c.captureCrashes.value_or(m_captureCrashes),
                           c.crashAutoUpload.value_or(m_crashAutoUpload), c.weeklySubmissionDay.value_or(m_weeklySubmissionDay),
                           c.debugMode.value_or(m_debugMode), c.bundleIdOverride ? c.bundleIdOverride : m_bundleIdOverride);
}

} // namespace vnk
