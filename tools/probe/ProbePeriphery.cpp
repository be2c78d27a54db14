// Areas `embed`, `inventory` and `lifecycle`: the sentence embedder, the
// GitHub inventory and archiving or deleting a project.

#include "Probe.h"

#include <QJsonArray>
#include <QJsonObject>

#include "Services/Core/Async.h"
#include "Services/Finds/Embedder.h"
#include "Services/GitHub/GitHubInventory.h"
#include "Services/GitHub/ProjectLifecycle.h"

namespace {

using namespace tolvar;

int embedVerb(const QStringList &args)
{
    // The text must arrive as one argument, so a sentence with spaces has to be quoted in the
    // shell.
    if (args.size() != 1)
        return probe::usageError(QStringLiteral("tolvar-probe embed TEXT"));
    const std::optional<QList<float>> vector = Embedder::embed(args.first());
    // Having no vector is a valid answer: it prints none and still ends with Ok.
    if (!vector) {
        probe::printNone();
        return probe::Ok;
    }
    QJsonArray array;
    // JSON numbers are doubles in Qt. Widening is exact, so the float nearest 0.1 prints as
    // 0.10000000149011612, not 0.1.
    for (const float v : *vector)
        array.append(double(v));
    probe::printJson(array);
    return probe::Ok;
}

// What inventoryArgs collects for both verbs. The local projects stay empty for fetch, which does
// not accept --local.
struct InventoryArgs {
    QString user;
    QStringList orgs;
    QList<GitHubInventory::LocalProject> locals;
};

// --user U [--org O ...] [--local NAME=URL ...]; an empty URL means none.
std::optional<InventoryArgs> inventoryArgs(const QStringList &args, bool allowLocals)
{
    InventoryArgs parsed;
    // Kept apart from the name itself, so a missing --user is refused while an empty one counts as
    // given. If --user is repeated, the last one wins.
    bool haveUser = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // Every option takes a value, so the words must come in pairs. "--user U --org" stops at
        // index 2, where no value follows.
        if (i + 1 >= args.size())
            return std::nullopt;
        const QString &option = args.at(i);
        const QString &value = args.at(++i);
        if (option == QLatin1String("--user")) {
            parsed.user = value;
            haveUser = true;
        } else if (option == QLatin1String("--org")) {
            parsed.orgs << value;
        } else if (option == QLatin1String("--local") && allowLocals) {
            // Splits at the first equals sign, so a URL may contain more of them. "app=U?a=b"
            // gives the name "app" and the URL "U?a=b".
            const qsizetype eq = value.indexOf(QLatin1Char('='));
            GitHubInventory::LocalProject local;
            local.name = eq < 0 ? value : value.left(eq);
            // Both "app" and "app=" leave the URL unset: the first has no sign, and in the second
            // the sign is the last character (3 + 1 is not below 4).
            if (eq >= 0 && eq + 1 < value.size())
                local.githubUrl = value.mid(eq + 1);
            parsed.locals << local;
        } else {
            // Reached by an unknown option and also by --local under fetch.
            return std::nullopt;
        }
    }
    if (!haveUser)
        return std::nullopt;
    return parsed;
}

// Encodes the repositories in the order given and adds the day count, which comes from a method
// call. The insert would replace a field of the same name in the encoded record.
QJsonArray reposJson(const QList<GitHubRepo> &repos)
{
    QJsonArray array;
    for (const GitHubRepo &repo : repos) {
        QJsonObject object = json::encode(repo).toObject();
        object.insert(QStringLiteral("staleDays"), repo.staleDays());
        array.append(object);
    }
    return array;
}

int inventoryArea(const QStringList &args)
{
    const QString usage = QStringLiteral("tolvar-probe inventory fetch --user U [--org O ...] | "
                                         "remote-only --user U [--org O ...] [--local NAME=URL ...]");
    if (args.isEmpty())
        return probe::usageError(usage);
    const QString verb = args.first();
    const bool remoteOnly = verb == QLatin1String("remote-only");
    if (!remoteOnly && verb != QLatin1String("fetch"))
        return probe::usageError(usage);
    // The verb decides whether --local is allowed, so the parser must run after the verb has been
    // checked.
    const std::optional<InventoryArgs> parsed = inventoryArgs(args.mid(1), remoteOnly);
    if (!parsed)
        return probe::usageError(usage);
    // Both verbs fetch the same list; remote-only then filters it against the local projects,
    // without a second fetch.
    QList<GitHubRepo> repos = Async::runToCompletion(GitHubInventory::fetch(parsed->user, parsed->orgs));
    if (remoteOnly)
        repos = GitHubInventory::remoteOnly(repos, parsed->locals);
    probe::printJson(reposJson(repos));
    return probe::Ok;
}

QJsonObject outcomeJson(const ProjectLifecycle::Outcome &outcome)
{
    return QJsonObject{{QStringLiteral("success"), outcome.success}, {QStringLiteral("message"), outcome.message}};
}

int lifecycleArea(const QStringList &args)
{
    const QString usage = QStringLiteral("tolvar-probe lifecycle archive DIR NAME [URL] | delete DIR NAME [URL] | slug URL");
    if (args.isEmpty())
        return probe::usageError(usage);
    const QString verb = args.first();
    // Handled before the shared argument check because it takes a single URL and neither archives
    // nor deletes anything.
    if (verb == QLatin1String("slug")) {
        if (args.size() != 2)
            return probe::usageError(usage);
        const std::optional<QString> slug = ProjectLifecycle::repoSlug(args.at(1));
        if (slug)
            probe::printJson(*slug);
        else
            probe::printNone();
        return probe::Ok;
    }
    // The count includes the verb: three words without a URL, four with one. From here on, a verb
    // that is not archive must be delete, which the choice below relies on.
    if ((verb != QLatin1String("archive") && verb != QLatin1String("delete")) || args.size() < 3 || args.size() > 4)
        return probe::usageError(usage);
    // NAME names the archived folder; a delete takes it only as the name the
    // user confirmed, and removes DIR itself.
    const QString dir = args.at(1);
    const QString name = args.at(2);
    // Leaving the URL out gives an unset value, while an empty string given as the fourth word is
    // passed on as a set one.
    const std::optional<QString> url = args.size() == 4 ? std::optional<QString>(args.at(3)) : std::nullopt;
    // Only the chosen side is evaluated, so exactly one operation is started, and it acts on the
    // real directory.
    const ProjectLifecycle::Outcome outcome = verb == QLatin1String("archive")
        ? Async::runToCompletion(ProjectLifecycle::archive(dir, name, url))
        : Async::runToCompletion(ProjectLifecycle::deleteProject(dir, url));
    // A failed operation is still printed and ends with Ok, so callers have to read the success
    // field, not the exit code.
    probe::printJson(outcomeJson(outcome));
    return probe::Ok;
}

const probe::Registrar embedRegistrar("embed", "embed TEXT", [](const QStringList &args) { return embedVerb(args); });
const probe::Registrar inventoryRegistrar(
    "inventory", "inventory fetch --user U [--org O ...] | remote-only --user U [--org O ...] [--local NAME=URL ...]",
    [](const QStringList &args) { return inventoryArea(args); });
const probe::Registrar lifecycleRegistrar("lifecycle", "lifecycle archive DIR NAME [URL] | delete DIR NAME [URL] | slug URL",
                                          [](const QStringList &args) { return lifecycleArea(args); });

} // namespace
