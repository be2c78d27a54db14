/*
 * Decides from the configured receivers alone whether reports have a destination;
 * bugReportingEnabled plays no part in the answer.
 */
#include "Config/HalvikRunAppConfig.h"

namespace halvik {

bool HalvikRunAppConfig::hasBugReportingSink() const
{
    if (bugReportEndpoint)
        return true;
    if (telegramBotToken && !telegramBotToken->isEmpty() && telegramChatID && !telegramChatID->isEmpty())
        return true;
    return bugReportForwarder != nullptr;
}

} // namespace halvik
