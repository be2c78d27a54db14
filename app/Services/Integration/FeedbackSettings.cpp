#include "Services/Integration/FeedbackSettings.h"

#include <QUrl>

#include "Services/Core/TolvarLogger.h"

#ifndef TOLVAR_FEEDBACK_PROJECT_KEY
#error "the build sets TOLVAR_FEEDBACK_PROJECT_KEY"
#endif
#ifndef TOLVAR_FEEDBACK_TESTER_CODE
#error "the build sets TOLVAR_FEEDBACK_TESTER_CODE"
#endif
#ifndef TOLVAR_FEEDBACK_BASE_URL
#error "the build sets TOLVAR_FEEDBACK_BASE_URL (may be empty)"
#endif

namespace tolvar::FeedbackSettings {

namespace {

// A plain origin: no user part, nothing after the authority but one "/".
bool isPlainOrigin(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery()
        && !url.hasFragment() && (url.path().isEmpty() || url.path() == QLatin1String("/"));
}

} // namespace

QString projectKey()
{
    return QStringLiteral(TOLVAR_FEEDBACK_PROJECT_KEY);
}

QString testerCode()
{
    return QStringLiteral(TOLVAR_FEEDBACK_TESTER_CODE);
}

QString buildBaseAddress()
{
    return QStringLiteral(TOLVAR_FEEDBACK_BASE_URL);
}

bool isServiceBase(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.scheme() == QLatin1String("https") && isPlainOrigin(url);
}

bool isLoopbackBase(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return false;
    if (!isPlainOrigin(url))
        return false;
    const QString host = url.host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1")
        || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

BaseAddress resolve(const QString &buildBase, const std::optional<QString> &overrideText)
{
    if (overrideText) {
        if (isLoopbackBase(*overrideText))
            return BaseAddress{*overrideText, QString()};
        // The value itself stays out of the log: it may carry a user part.
        TolvarLogger::warn(QStringLiteral(
            "VantelKitService: TOLVAR_FEEDBACK_BASE_URL ignored, only a loopback address is accepted"));
    }
    if (buildBase.isEmpty())
        return BaseAddress{std::nullopt, QStringLiteral("no feedback service address in this build")};
    if (!isServiceBase(buildBase))
        return BaseAddress{std::nullopt, QStringLiteral("the build's feedback service address is no https origin")};
    return BaseAddress{buildBase, QString()};
}

bool hasServiceAddress()
{
    if (qEnvironmentVariableIsSet("TOLVAR_FEEDBACK_BASE_URL") && isLoopbackBase(qEnvironmentVariable("TOLVAR_FEEDBACK_BASE_URL")))
        return true;
    return isServiceBase(buildBaseAddress());
}

BaseAddress resolve()
{
    std::optional<QString> overrideText;
    if (qEnvironmentVariableIsSet("TOLVAR_FEEDBACK_BASE_URL"))
        overrideText = qEnvironmentVariable("TOLVAR_FEEDBACK_BASE_URL");
    return resolve(buildBaseAddress(), overrideText);
}

} // namespace tolvar::FeedbackSettings
