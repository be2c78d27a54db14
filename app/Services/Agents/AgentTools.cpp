/*
 * Builds the argument lists for starting jcode and kimi; it runs nothing and keeps no state.
 */
#include "Services/Agents/AgentTools.h"

namespace tolvar::AgentTools {

QStringList jcodeRunArguments(const QString &model, const QString &provider, JcodeTools tools, const QString &prompt)
{
    QStringList args{QStringLiteral("run"), QStringLiteral("--model"), model};
    if (!provider.isEmpty() && provider != kAutoProvider)
        args << QStringLiteral("--provider") << provider;
    // Both branches add an option, so the choice of tools is stated on each command line and does
    // not depend on the tool's own default.
    if (tools == JcodeTools::ReadOnly)
        args << QStringLiteral("--tools") << QStringLiteral("read,grep,glob");
    else
        args << QStringLiteral("--tool-profile") << QStringLiteral("none");
    args << QStringLiteral("--json") << QStringLiteral("--quiet") << QStringLiteral("--no-update") << prompt;
    return args;
}

QStringList kimiRunArguments(const QString &prompt, const QString &model)
{
    // The prompt has to follow "-p" directly as its value, so the optional model goes at the end.
    QStringList args{QStringLiteral("-p"), prompt, QStringLiteral("--output-format"), QStringLiteral("text")};
    if (!model.isEmpty())
        args << QStringLiteral("-m") << model;
    return args;
}

QStringList jcodeProtocolArguments(const QString &provider)
{
    return {QStringLiteral("acp"), QStringLiteral("--provider"), provider, QStringLiteral("--no-update")};
}

QStringList kimiProtocolArguments()
{
    return {QStringLiteral("acp")};
}

} // namespace tolvar::AgentTools
