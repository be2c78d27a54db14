// Area `store`: the central store on the settings and files of the
// environment. Each verb runs one operation until the store is idle and
// prints every status line it wrote, every notification it posted and the
// cached projects with their comeback ranking.

#include "Probe.h"
#include "ProbeStoreVerbs.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <initializer_list>
#include <utility>

#include "Models/Dates.h"
#include "Models/Find.h"
#include "Models/Uuids.h"
#include "Services/Core/Clipboard.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Core/UrlOpener.h"
#include "Services/Store/CockpitHooks.h"
#include "Services/Store/ComebackRanking.h"
#include "Services/Store/NotificationBackend.h"
#include "Services/Store/TolvarStore.h"

namespace {

using namespace tolvar;

// Runs one store operation per call and prints what it caused as a single JSON object. storeArea
// strips the common options, builds a headless environment and a TolvarStore on it, starts the
// verb, runs the event loop until the store is idle and then collects the output. The effects on
// clipboard, URLs, notifications, cockpit and progress window are read back from recording objects
// in that environment. The order matters: options before the verb, the status connection before
// the start, and idleness before the output.
const char *const kUsage =
    "store state | gitscan | gitscan-only | aiscan [--force] [--select NAME ...] | triage | "
    "deep NAME [--force] | deep-batch [--select NAME ...] [--force] | deep-above MIN [--force] | "
    "nudge [--now ISO] | nudge-action start|snooze|open|project PATH [--now ISO] | "
    "folders add|remove|toggle PATH | favorite NAME N | retire NAME | archive NAME | delete NAME | "
    "landing NAME TEXT | finds | capture TEXT | find copy|open|snooze|done|delete|reanalyze ID | "
    "cancel-after MS VERB (any verb: --now ISO)";

// The area's own verbs and those registered from other files.
QString usageText()
{
    // The separator is added only when other files have registered verbs, so the text does not end
    // in a dangling bar.
    const QString more = probe::storeVerbUsages();
    return QString::fromLatin1(kUsage) + (more.isEmpty() ? QString() : QStringLiteral(" | ") + more);
}

void waitUntilIdle(TolvarStore &store)
{
    // An operation may already have finished when this is reached. Its idle signal would then be
    // past, and the loop below would wait for one that need not come.
    if (store.isIdle())
        return;
    QEventLoop loop;
    // The signal ends the nested loop. The loop is also the receiver's lifetime, so the connection
    // goes away with it on return.
    QObject::connect(&store, &TolvarStore::idle, &loop, &QEventLoop::quit);
    loop.exec();
}

// Selects the discovered projects of these names; false when one of them
// names no discovered project.
bool select(TolvarStore &store, const QStringList &names)
{
    // A name shared by several projects selects all of them. Selections made before a failing name
    // stay in place, which does not matter to the callers here because they give up the verb on
    // false.
    for (const QString &name : names) {
        bool found = false;
        for (const auto &project : store.discoveredProjects()) {
            // toggleSelection would deselect a project that is already selected, hence the check.
            // It also means that a name listed twice finds nothing left to select on its second
            // turn and returns false.
            if (project.name == name && !store.selectedProjectIds().contains(project.id)) {
                store.toggleSelection(project.id);
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

// Returns the first project with exactly this name, or null. Unlike select, it does not reach
// further projects of the same name.
const TolvarStore::Project *named(const TolvarStore &store, const QString &name)
{
    for (const auto &project : store.discoveredProjects()) {
        if (project.name == name)
            return &project;
    }
    return nullptr;
}

// Takes a trailing or leading "--force" out of the words.
bool takeForce(QStringList &rest)
{
    // Removes the flag wherever it stands and however often, so the callers can check the
    // remaining words by count alone.
    return rest.removeAll(QStringLiteral("--force")) > 0;
}

// A time given with a zone ("Z", "+01:00"), or a local time without one.
std::optional<QDateTime> readTime(const QString &text)
{
    if (std::optional<QDateTime> zoned = Dates::parseIso(text))
        return zoned;
    // Reached when parseIso does not take the text. Text without an offset then becomes a time in
    // the machine's own zone, so the same words can mean another instant elsewhere.
    const QDateTime local = QDateTime::fromString(text, Qt::ISODate);
    if (!local.isValid())
        return std::nullopt;
    return local;
}

// Takes "--now ISO" out of the words; false when its time is unreadable.
bool takeNow(QStringList &rest, std::optional<QDateTime> &now)
{
    // Without the option the result is true and now stays empty, which storeArea takes as "use the
    // default clock".
    const qsizetype at = rest.indexOf(QStringLiteral("--now"));
    if (at < 0)
        return true;
    // "--now" as the last word has no time after it.
    if (at + 1 >= rest.size())
        return false;
    now = readTime(rest.at(at + 1));
    // Drops the option and its time together: Demo --now T --force becomes Demo --force, so verbs
    // can count their own words. The time has to be read first, as the removal shifts the list.
    rest.remove(at, 2);
    return now.has_value();
}

// The watch folder's position for a path, or -1.
int folderIndex(const TolvarStore &store, const QString &path)
{
    // Paths are compared as plain text, so the path must be spelled as in the settings; a trailing
    // slash makes it a different one.
    const auto &folders = store.config().watchedFolders;
    for (int i = 0; i < folders.size(); ++i) {
        if (folders.at(i).path == path)
            return i;
    }
    return -1;
}

// Runs the store operation named `name` in `actions` on `argument`; false
// when no entry has that name.
template<typename Arg>
bool runNamed(TolvarStore &store, const QString &name,
              std::initializer_list<std::pair<const char *, void (TolvarStore::*)(const Arg &)>> actions,
              const Arg &argument)
{
    for (const auto &[word, operation] : actions) {
        // The table pairs a command word with a member function pointer. The operations in one
        // table share a signature, so a store method with other parameters needs its own branch,
        // as favorite and landing have.
        if (name == QLatin1String(word)) {
            (store.*operation)(argument);
            return true;
        }
    }
    return false;
}

// The verbs on one project by name.
bool startProjectVerb(TolvarStore &store, const QString &verb, const QStringList &rest)
{
    if (rest.isEmpty())
        return false;
    const TolvarStore::Project *project = named(store, rest.first());
    if (!project)
        return false;
    const QUuid id = project->id;
    // The verbs with a value come first. "favorite Demo" without its number skips this branch,
    // passes the one-word check below and fails in runNamed, whose table does not list it.
    if (verb == QLatin1String("favorite") && rest.size() == 2) {
        bool ok = false;
        const qint64 value = rest.at(1).toLongLong(&ok);
        // A word that is not a whole number is refused before the store is touched, since
        // toLongLong would otherwise pass on 0.
        if (!ok)
            return false;
        store.setFavorite(id, value);
        return true;
    }
    if (verb == QLatin1String("landing") && rest.size() == 2) {
        store.setLandingUrl(id, rest.at(1));
        return true;
    }
    // The remaining verbs take the project's name and nothing else.
    if (rest.size() != 1)
        return false;
    return runNamed<QUuid>(store, verb,
                           {{"retire", &TolvarStore::toggleRetired},
                            {"archive", &TolvarStore::archiveProject},
                            {"delete", &TolvarStore::deleteProject}},
                           id);
}

// Starts a verb's operation (its words after the verb in `rest`); false for
// a verb this area does not know or words it does not take.
bool start(TolvarStore &store, const QString &verb, QStringList rest)
{
    if (const probe::StoreVerb *registered = probe::storeVerb(verb))
        return registered->start(store, rest);
    // These share the lookup by project name, so the result of startProjectVerb is final and no
    // later branch is tried.
    for (const char *projectVerb : {"favorite", "landing", "retire", "archive", "delete"}) {
        if (verb == QLatin1String(projectVerb))
            return startProjectVerb(store, verb, rest);
    }
    if (verb == QLatin1String("deep")) {
        // The flag is taken out first so that exactly one word, the name, has to remain: both
        // "Demo --force" and "--force Demo" leave Demo.
        const bool force = takeForce(rest);
        const TolvarStore::Project *project = rest.size() == 1 ? named(store, rest.first()) : nullptr;
        if (!project)
            return false;
        store.deepAnalyze(project->id, force);
        return true;
    }
    if (verb == QLatin1String("deep-batch")) {
        const bool force = takeForce(rest);
        // Without names the call goes ahead with the store's present selection. With them,
        // "--select A B --force" is down to --select A B here, and the marker is removed before
        // select sees the names.
        if (!rest.isEmpty()) {
            if (rest.first() != QLatin1String("--select") || rest.size() < 2)
                return false;
            rest.removeFirst();
            if (!select(store, rest))
                return false;
        }
        store.deepAnalyzeSelected(force);
        return true;
    }
    if (verb == QLatin1String("deep-above")) {
        const bool force = takeForce(rest);
        // Starts as false and is set only by a successful parse, so this one flag covers a missing
        // number, extra words and text that is no number.
        bool ok = false;
        const qint64 minGem = rest.size() == 1 ? rest.first().toLongLong(&ok) : 0;
        if (!ok)
            return false;
        store.deepAnalyzeAboveThreshold(minGem, force);
        return true;
    }
    if (verb == QLatin1String("nudge")) {
        if (!rest.isEmpty())
            return false;
        // Waits for the returned operation here, so its result is in before storeArea goes on to
        // wait for the store.
        Async::runToCompletion(store.maybeNudge());
        return true;
    }
    if (verb == QLatin1String("nudge-action")) {
        if (rest.size() != 2)
            return false;
        // The second word goes on as text without a lookup, so these actions take a path and not a
        // project name.
        return runNamed<QString>(store, rest.at(0),
                                 {{"start", &TolvarStore::startNudge},
                                  {"snooze", &TolvarStore::snoozeNudge},
                                  {"open", &TolvarStore::openNudgeCockpit},
                                  {"project", &TolvarStore::openProject}},
                                 rest.at(1));
    }
    if (verb == QLatin1String("finds")) {
        if (!rest.isEmpty())
            return false;
        Async::runToCompletion(store.loadFinds());
        return true;
    }
    if (verb == QLatin1String("capture")) {
        if (rest.size() != 1)
            return false;
        // The captured text has to be planted in the clipboard, which only the recording one
        // allows; with another kind the verb is refused before anything is loaded.
        auto *clipboard = dynamic_cast<RecordingClipboard *>(store.environment().clipboard.get());
        if (!clipboard)
            return false;
        // The finds are loaded before the new one is captured, and the text must be in the
        // clipboard before captureFromClipboard is called.
        Async::runToCompletion(store.loadFinds());
        clipboard->setUserText(rest.first());
        store.captureFromClipboard();
        return true;
    }
    if (verb == QLatin1String("find")) {
        if (rest.size() != 2)
            return false;
        // QUuid turns malformed text into the null id, so the check below refuses unreadable ids
        // along with the null id itself.
        const QUuid id(rest.at(1));
        if (id.isNull())
            return false;
        // The store was built for this run, so the finds are loaded before an action refers to one
        // by id.
        Async::runToCompletion(store.loadFinds());
        return runNamed<QUuid>(store, rest.at(0),
                               {{"copy", &TolvarStore::copyFindLink},
                                {"open", &TolvarStore::openFind},
                                {"snooze", &TolvarStore::snoozeFind},
                                {"done", &TolvarStore::markFindDone},
                                {"delete", &TolvarStore::deleteFind},
                                {"reanalyze", &TolvarStore::reanalyzeFind}},
                               id);
    }
    if (verb == QLatin1String("folders")) {
        if (rest.size() != 2)
            return false;
        const QString &edit = rest.at(0);
        const QString &path = rest.at(1);
        // Comes before the index lookup because a folder still to be added has no position yet;
        // remove and toggle need an existing one.
        if (edit == QLatin1String("add")) {
            store.addFolder(path);
            return true;
        }
        const int index = folderIndex(store, path);
        if (index < 0)
            return false;
        // The two edits address the folder differently: removal goes by position, toggling by the
        // id of the folder at that position.
        if (edit == QLatin1String("remove"))
            store.removeFolder({index});
        else if (edit == QLatin1String("toggle"))
            store.toggleFolder(store.config().watchedFolders.at(index).id);
        else
            return false;
        return true;
    }
    if (verb == QLatin1String("aiscan")) {
        bool force = false;
        // The flag is accepted only as the first word here, unlike in the deep verbs. After
        // --select it would be taken as a project name.
        if (!rest.isEmpty() && rest.first() == QLatin1String("--force")) {
            force = true;
            rest.removeFirst();
        }
        if (!rest.isEmpty()) {
            if (rest.first() != QLatin1String("--select") || rest.size() < 2)
                return false;
            rest.removeFirst();
            if (!select(store, rest))
                return false;
        }
        store.aiScan(force);
        return true;
    }
    // The verbs below take no words, so this one check serves them all. A new verb with arguments
    // belongs above it.
    if (!rest.isEmpty())
        return false;
    // Starts nothing; returning true lets storeArea go on and print the store as it stands.
    if (verb == QLatin1String("state"))
        return true;
    if (verb == QLatin1String("gitscan-only")) {
        store.gitScanOnly();
        return true;
    }
    if (verb == QLatin1String("gitscan")) {
        store.gitScan();
        return true;
    }
    if (verb == QLatin1String("triage")) {
        store.autoTriageUnscored();
        return true;
    }
    return false;
}

QJsonValue projectsOf(const TolvarStore &store)
{
    QJsonArray projects;
    for (const auto &cached : store.cachedFolders()) {
        // The score is optional: a project without one prints null, which differs from a score of
        // 0.
        const auto gem = cached.gemScore();
        projects.append(QJsonObject{
            {QStringLiteral("id"), Uuids::toUpperText(cached.id)},
            {QStringLiteral("name"), cached.displayName},
            {QStringLiteral("path"), cached.path},
            {QStringLiteral("tier"), TolvarStore::tierText(cached.tier())},
            {QStringLiteral("retireSuggested"), cached.retireSuggested()},
            {QStringLiteral("score"), gem ? QJsonValue(double(*gem)) : QJsonValue(QJsonValue::Null)},
        });
    }
    return projects;
}

QJsonValue notificationsOf(const NotificationBackend &backend)
{
    QJsonArray out;
    // Posted notifications can be read back from the recording backend alone. With another kind
    // the result is an empty array, the same as when nothing was posted.
    const auto *recording = dynamic_cast<const RecordingNotificationBackend *>(&backend);
    if (!recording)
        return out;
    for (const auto &posted : recording->posted()) {
        out.append(QJsonObject{
            {QStringLiteral("title"), posted.title},
            {QStringLiteral("subtitle"), posted.subtitle},
            {QStringLiteral("body"), posted.body},
            {QStringLiteral("category"), posted.category},
            {QStringLiteral("actions"), QJsonArray::fromStringList(posted.actions)},
            {QStringLiteral("userInfo"), posted.userInfo},
        });
    }
    return out;
}

QJsonValue findsOf(const TolvarStore &store)
{
    QJsonArray out;
    // Read once from the store's own clock, so the finds are judged at one instant and --now
    // decides which are due.
    const QDateTime now = store.environment().clock->now();
    for (const Find &find : store.cachedFinds()) {
        out.append(QJsonObject{
            {QStringLiteral("id"), Uuids::toUpperText(find.id)},
            {QStringLiteral("rawValue"), find.rawValue},
            {QStringLiteral("kind"), Find::text(find.kind)},
            {QStringLiteral("status"), Find::text(find.status)},
            {QStringLiteral("title"), find.title ? QJsonValue(*find.title) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("due"), find.isDue(now)},
        });
    }
    return out;
}

// What the headless desktop stand-ins were asked to do.
QJsonObject desktopOf(const StoreEnvironment &env)
{
    // Both lists stay empty when the environment holds other implementations, so the two keys are
    // present in either case.
    QJsonArray copied;
    if (const auto *clipboard = dynamic_cast<const RecordingClipboard *>(env.clipboard.get()))
        copied = QJsonArray::fromStringList(clipboard->written());
    QJsonArray opened;
    if (const auto *opener = dynamic_cast<const RecordingUrlOpener *>(env.urlOpener.get())) {
        for (const QUrl &url : opener->opened())
            opened.append(url.toString());
    }
    return QJsonObject{{QStringLiteral("clipboard"), copied}, {QStringLiteral("opened"), opened}};
}

QJsonValue cockpitCallsOf(const CockpitHooks &hooks)
{
    QJsonArray out;
    const auto *recording = dynamic_cast<const RecordingCockpitHooks *>(&hooks);
    if (!recording)
        return out;
    for (const auto &call : recording->calls()) {
        QJsonArray words{call.what};
        // Empty arguments are dropped, so the position in the output does not tell which argument
        // a word was: a call with "a", "" and "c" prints its name, "a" and "c".
        for (const QString &word : {call.first, call.second, call.third}) {
            if (!word.isEmpty())
                words.append(word);
        }
        out.append(words);
    }
    return out;
}

// How often the passes opened and closed the scan progress window.
QJsonObject progressWindowOf(const ScanProgressHooks &hooks)
{
    const auto *recording = dynamic_cast<const RecordingScanProgressHooks *>(&hooks);
    // Gives an empty object rather than zero counts when the hooks do not record, so "not
    // measured" and "never shown" can be told apart.
    if (!recording)
        return {};
    return QJsonObject{{QStringLiteral("shows"), recording->shows()},
                       {QStringLiteral("closes"), recording->closes()},
                       {QStringLiteral("open"), recording->isOpen()}};
}

// What the settings remember of watch folders and nudges.
QJsonObject settingsOf(const TolvarConfig &config)
{
    QJsonArray folders;
    for (const auto &folder : config.watchedFolders) {
        folders.append(QJsonObject{{QStringLiteral("path"), folder.path},
                                   {QStringLiteral("enabled"), folder.enabled}});
    }
    QJsonObject snoozed;
    // Becomes an object keyed by path, with the date as ISO text.
    for (auto it = config.nudgeSnoozedPaths.cbegin(); it != config.nudgeSnoozedPaths.cend(); ++it)
        snoozed.insert(it.key(), Dates::toIso(it.value()));
    QJsonObject engagement;
    for (auto it = config.nudgeEngagement.cbegin(); it != config.nudgeEngagement.cend(); ++it)
        engagement.insert(it.key(), double(it.value()));
    // Writes a missing value as an explicit null, so the key is present in the output with or
    // without a value.
    const auto optionalText = [](const std::optional<QString> &text) {
        return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
    };
    return QJsonObject{
        {QStringLiteral("watchedFolders"), folders},
        {QStringLiteral("lastNudgeDate"),
         optionalText(config.lastNudgeDate ? std::optional<QString>(Dates::toIso(*config.lastNudgeDate))
                                           : std::nullopt)},
        {QStringLiteral("lastNudgedPath"), optionalText(config.lastNudgedPath)},
        {QStringLiteral("nudgeSnoozedPaths"), snoozed},
        {QStringLiteral("nudgeEngagement"), engagement},
    };
}

} // namespace

namespace probe {

// Sits outside the unnamed namespace so that it has external linkage, while the helpers it calls
// stay local to this file. It reads the store without waiting, so call it once the store is idle
// or the snapshot may show a half-finished operation. The status lines are passed in because the
// caller collects them while the operation runs.
QJsonObject storeOutput(tolvar::TolvarStore &store, const QStringList &status)
{
    QJsonArray ranked;
    // The full ranking carries the reason for each row; the top list below gives just the names
    // from the store's own selection.
    for (const auto &row : store.prioritizedProjects()) {
        ranked.append(QJsonObject{{QStringLiteral("name"), row.name},
                                  {QStringLiteral("rank"), row.priority},
                                  {QStringLiteral("eligible"), row.comebackEligible},
                                  {QStringLiteral("reason"), row.comebackReason}});
    }
    QJsonArray top;
    for (const auto &row : store.topPriorityProjects())
        top.append(row.name);
    const QJsonObject state{{QStringLiteral("projects"), projectsOf(store)},
                            {QStringLiteral("ranked"), ranked},
                            {QStringLiteral("top"), top}};
    return QJsonObject{{QStringLiteral("status"), QJsonArray::fromStringList(status)},
                       {QStringLiteral("notifications"), notificationsOf(store.notificationManager())},
                       {QStringLiteral("cockpit"), cockpitCallsOf(*store.environment().cockpit)},
                       {QStringLiteral("desktop"), desktopOf(store.environment())},
                       {QStringLiteral("finds"), findsOf(store)},
                       {QStringLiteral("settings"), settingsOf(store.config())},
                       {QStringLiteral("state"), state},
                       {QStringLiteral("progressWindow"), progressWindowOf(*store.environment().scanProgress)}};
}

} // namespace probe

namespace {

int storeArea(const QStringList &args)
{
    if (args.isEmpty())
        return probe::usageError(usageText());
    QString verb = args.at(0);
    QStringList rest = args.mid(1);
    std::optional<int> cancelAfterMs;
    // A prefix to another verb: "cancel-after 50 aiscan --force" gives 50 ms, the verb aiscan and
    // the rest --force.
    if (verb == QLatin1String("cancel-after")) {
        bool ok = false;
        // Too few words leave ok false, so a missing verb fails the same check as an unreadable or
        // negative number. Zero is allowed.
        const int ms = args.size() >= 3 ? args.at(1).toInt(&ok) : -1;
        if (!ok || ms < 0)
            return probe::usageError(usageText());
        cancelAfterMs = ms;
        verb = args.at(2);
        rest = args.mid(3);
    }

    std::optional<QDateTime> now;
    // Taken out before the verb is looked at, so any verb accepts --now without handling it.
    if (!takeNow(rest, now))
        return probe::usageError(usageText());
    // Verbs kept in files of their own (ProbeStoreVerbs.h).
    const probe::StoreVerb *ownFile = probe::storeVerb(verb);
    // A given time puts the store on a manual clock set to it; otherwise the headless environment
    // keeps its default one.
    StoreEnvironment env = now ? StoreEnvironment::headless(std::make_shared<ManualClock>(*now))
                               : StoreEnvironment::headless();
    // Must run before the store is built from env, so that the store starts with what the verb has
    // set up. The hook is optional.
    if (ownFile && ownFile->prepare)
        ownFile->prepare(env);
    TolvarStore store(env);
    QStringList status;
    // Connected before the verb starts, because a message sent during the start would otherwise be
    // missing from the output.
    QObject::connect(&store, &TolvarStore::statusMessageChanged, &store,
                     [&]() { status.append(store.statusMessage()); });
    if (ownFile) {
        // A verb from another file reports an exit code instead of true or false. Any code but Ok
        // is passed on as it is, without the usage text or the output.
        const int code = ownFile->start(store, rest);
        if (code != probe::Ok)
            return code;
    } else if (!start(store, verb, rest)) {
        return probe::usageError(usageText());
    }
    // The operation is already under way here. The loop lets it run until the timer fires and runs
    // for the full time even if the work ends sooner.
    if (cancelAfterMs) {
        QEventLoop loop;
        QTimer::singleShot(*cancelAfterMs, &loop, [&]() {
            store.cancelScan();
            loop.quit();
        });
        loop.exec();
    }
    // Also needed after a cancel, since cancelScan returning does not by itself show that the
    // store has come to rest.
    waitUntilIdle(store);

    QJsonObject output = probe::storeOutput(store, status);
    // Lets the verb add to or change the finished output, so it has to come after storeOutput and
    // before printing.
    if (ownFile && ownFile->report)
        ownFile->report(store, output);
    probe::printJson(output);
    // Flushes the log before the exit code is returned, so that a caller who reads it next finds
    // this run's lines.
    TolvarLogger::flush();
    return probe::Ok;
}

// Registers with the area's own verbs only. Usage errors call usageText at run time instead, when
// the verbs from other files have been registered too.
const probe::Registrar storeRegistrar("store", kUsage, [](const QStringList &args) { return storeArea(args); });

} // namespace
