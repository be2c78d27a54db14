/*
 * Turns a project's JSON record into one of two prompts. Both builders first pass the bytes
 * through readInputs, which yields a complete set of values whatever the record holds. build then
 * fills placeholders in a template, while buildFast strings fixed pieces, values and the project
 * context together. They share the repo wording and the message length, but only build changes
 * double quotes.
 */
#include "Services/Agents/ReEntryPrompt.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "Models/Json.h"
#include "Models/Text.h"
#include "Services/Agents/PromptTexts.h"
#include "Services/Scanning/ProjectContext.h"

namespace tolvar::ReEntryPrompt {

namespace {

// The record's values that the prompts show, each already at its default
// when the record does not hold it in the expected JSON type.
struct Inputs {
    QString projectPath = QStringLiteral("unknown");
    bool isRepo = false;
    qint64 totalCommits = 0;
    qint64 staleDays = 0;
    // Left empty instead of holding a default, because the two builders put different words in its
    // place: "none" and "—".
    std::optional<QString> lastCommitMessage;
};

qint64 integerOr0(const QJsonValue &value)
{
    // The record codec's integer rule: a number with an integral value in
    // range; text, fractions and everything else read as 0.
    return json::decode<qint64>(value).value_or(0);
}

Inputs readInputs(const QByteArray &record)
{
    Inputs in;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(record, &error);
    // Bytes that do not parse, or a top level that is an array, give the untouched defaults.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return in;
    const QJsonObject top = doc.object();
    // Only the type is checked, so an empty string replaces "unknown".
    if (const QJsonValue path = top.value(QLatin1String("project_path")); path.isString())
        in.projectPath = path.toString();
    const QJsonValue gitValue = top.value(QLatin1String("git"));
    // Without a "git" object the path read above is still kept; just the git values stay at their
    // defaults.
    if (!gitValue.isObject())
        return in;
    const QJsonObject git = gitValue.toObject();
    if (const QJsonValue repo = git.value(QLatin1String("is_repo")); repo.isBool())
        in.isRepo = repo.toBool();
    in.totalCommits = integerOr0(git.value(QLatin1String("total_commits")));
    in.staleDays = integerOr0(git.value(QLatin1String("stale_days")));
    if (const QJsonValue message = git.value(QLatin1String("last_commit_message")); message.isString())
        in.lastCommitMessage = message.toString();
    return in;
}

QString repoWord(bool isRepo)
{
    return isRepo ? QStringLiteral("Git-Repo") : QStringLiteral("kein Repo");
}

QString withSingleQuotes(QString text)
{
    return text.replace(QLatin1Char('"'), QLatin1Char('\''));
}

} // namespace

QString build(const QByteArray &record, const std::optional<QString> &templateText)
{
    QString prompt = templateText && !templateText->isEmpty() ? *templateText : PromptTexts::defaultReentryTemplate();
    const Inputs in = readInputs(record);
    const QString path = withSingleQuotes(in.projectPath);
    // The cut to 80 characters comes first; swapping quotes one for one afterwards does not change
    // the length. An empty message stays empty, since "none" stands in only for an absent one.
    const QString message =
        withSingleQuotes(Text::graphemePrefix(in.lastCommitMessage.value_or(QStringLiteral("none")), kMessageCharacters));

    // In this order, each on the result of the one before.
    prompt.replace(QLatin1String("{{project_path}}"), path);
    prompt.replace(QLatin1String("{{is_repo}}"), repoWord(in.isRepo));
    prompt.replace(QLatin1String("{{total_commits}}"), QString::number(in.totalCommits));
    prompt.replace(QLatin1String("{{stale_days}}"), QString::number(in.staleDays));
    // The message goes in last, so placeholder-like text in a commit message survives: "fix
    // {{stale_days}}" appears as written, because the pass for that name is already over.
    prompt.replace(QLatin1String("{{last_commit_message}}"), message);
    return prompt;
}

QString buildFast(const QByteArray &record, const ProjectContext &context)
{
    const Inputs in = readInputs(record);
    const QString message = Text::graphemePrefix(in.lastCommitMessage.value_or(QStringLiteral("—")), kMessageCharacters);
    QString prompt = PromptTexts::fastReentryOpening();
    // Follows "Projekt: " on the same line. With 42 commits, 3 days and the message "Fix parser",
    // a repo's next line reads "Git: Git-Repo, 42 Commits, 3 Tage inaktiv, letzter: Fix parser".
    prompt += in.projectPath;
    prompt += QStringLiteral("\nGit: ");
    prompt += repoWord(in.isRepo);
    prompt += QStringLiteral(", ");
    prompt += QString::number(in.totalCommits);
    prompt += QStringLiteral(" Commits, ");
    prompt += QString::number(in.staleDays);
    prompt += QStringLiteral(" Tage inaktiv, letzter: ");
    prompt += message;
    prompt += QStringLiteral("\n\n");
    prompt += context.combined(kFastContextBytes);
    prompt += PromptTexts::fastReentrySchema();
    return prompt;
}

} // namespace tolvar::ReEntryPrompt
