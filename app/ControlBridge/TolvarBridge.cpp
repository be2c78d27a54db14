/*
 * Configures the runtime-error kit and holds the lookups that the action and navigation providers
 * share. start() reads the port variable and hands its text to config(), which fills in fixed
 * settings and lets portOverride() replace the default port. project(), projectId() and
 * clusterIndex() turn request text into a folder, an id or a position, so both providers read the
 * same parameter in the same way.
 */
#include "ControlBridge/TolvarBridge.h"

#include <QProcessEnvironment>
#include <memory>

#include "ControlBridge/TolvarActionProvider.h"
#include "ControlBridge/TolvarNavigationProvider.h"
#include "ControlBridge/TolvarScreenshotProvider.h"
#include "ControlBridge/TolvarStateProvider.h"
#include "HalvikRunApp.h"

namespace tolvar::TolvarBridge {

namespace {

constexpr quint16 kDefaultPort = 9333;

} // namespace

std::optional<quint16> portOverride(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype at = 0;
    bool negative = false;
    if (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-')) {
        negative = text.at(0) == QLatin1Char('-');
        at = 1;
        // A sign alone names no port; without this check the loop would not run and "+" would come
        // out as 0.
        if (text.size() == 1)
            return std::nullopt;
    }
    int value = 0;
    for (; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        // A negative text stays in range only while every digit is zero.
        value = negative ? value * 10 - digit : value * 10 + digit;
        // Checking after every digit also keeps the int from overflowing: the largest value
        // carried on is 65535, so the next step reaches at most 655359. "70000" passes as 7, 70,
        // 700 and 7000 and is refused at the fifth digit.
        if (value > 65535 || value < 0)
            return std::nullopt;
    }
    return quint16(value);
}

halvik::HalvikRunAppConfig config(const std::optional<QString> &portText)
{
    halvik::HalvikRunAppConfig settings;
    settings.deduplicationWindow = 2.0;
    settings.maxLoggedErrors = 50;
    settings.logToFile = false;
    settings.logFilePath = std::nullopt;
    settings.releaseScreenVariant = halvik::ReleaseScreenVariant::friendly;
    settings.burstThreshold = 5;
    settings.debugServerEnabled = true;
    settings.debugServerPort = kDefaultPort;
    settings.debugServerName = QStringLiteral("Strobian");
    // Reporting is off, and the endpoint, keys, Telegram, Sentry and forwarder settings below are
    // explicitly none, so no destination is configured.
    settings.bugReportingEnabled = false;
    settings.bugReportEndpoint = std::nullopt;
    settings.bugReportAPIKey = std::nullopt;
    settings.bugReportEnvironment = std::nullopt;
    settings.telegramBotToken = std::nullopt;
    settings.telegramChatID = std::nullopt;
    settings.telegramDisableNotification = true;
    settings.sentryDSN = std::nullopt;
    settings.bugReportForwarder = nullptr;
    // A text that is no valid port is dropped silently and the default stays: "8080" gives 8080,
    // while "99999" or "80a" leaves 9333.
    if (portText) {
        if (const std::optional<quint16> port = portOverride(*portText))
            settings.debugServerPort = *port;
    }
    return settings;
}

void start()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::optional<QString> portText;
    // Unset and set-but-empty are told apart here, yet both end at the default port, because
    // portOverride refuses an empty text.
    if (environment.contains(QStringLiteral("TOLVAR_BRIDGE_PORT")))
        portText = environment.value(QStringLiteral("TOLVAR_BRIDGE_PORT"));
    // The state, navigation and action providers get no store, so each falls back to
    // TolvarStore::shared() when it is called.
    halvik::HalvikRunApp::configure(nullptr, std::make_shared<TolvarStateProvider>(),
                                    std::make_shared<TolvarScreenshotProvider>(),
                                    std::make_shared<TolvarNavigationProvider>(), nullptr,
                                    std::make_shared<TolvarActionProvider>(), config(portText));
}

std::optional<QUuid> projectId(const TolvarStore &store, const QString &name)
{
    if (const std::optional<TolvarStore::FolderCache> found = project(store, name))
        return found->id;
    return std::nullopt;
}

std::optional<TolvarStore::FolderCache> project(const TolvarStore &store, const QString &name)
{
    // The comparison is case-sensitive, and the match is returned by value, so callers hold no
    // reference into the cache.
    for (const TolvarStore::FolderCache &folder : store.cachedFolders()) {
        if (folder.displayName == name)
            return folder;
    }
    return std::nullopt;
}

std::optional<QUuid> projectId(const QString &name)
{
    return projectId(TolvarStore::shared(), name);
}

std::optional<TolvarStore::FolderCache> project(const QString &name)
{
    return project(TolvarStore::shared(), name);
}

qint64 clusterIndex(const halvik::StringMap &parameters)
{
    const auto found = parameters.constFind(QStringLiteral("index"));
    if (found == parameters.constEnd())
        return 0;
    const QString &text = *found;
    // Qt's reader would skip blanks; the rule is digits only.
    for (qsizetype at = 0; at < text.size(); ++at) {
        // A sign passes only in first place. "-1" is therefore read as -1 and not as 0, and the
        // callers refuse it with their own index < 0 check.
        const QChar c = text.at(at);
        const bool sign = at == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-'));
        if (!sign && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return 0;
    }
    // Catches what the loop lets through: an empty text, a lone sign and digits beyond 64 bits all
    // fail the conversion and give 0.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

} // namespace tolvar::TolvarBridge
