// Area `scanner`: the project record file, git facts, fingerprints and scan
// stamps. DIR is the project folder; the project's name is the folder's name
// unless `git` is given one. Update verbs print the record as it then reads
// back from the file.

#include "Probe.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include "Models/Json.h"
#include "Services/Core/Async.h"
#include "Services/Core/Subprocess.h"
#include "Services/Scanning/ProjectScanner.h"

namespace {

using namespace tolvar;
using Project = ProjectScanner::DiscoveredProject;

// Turns command words into calls on ProjectScanner and prints the outcome as JSON. scannerArea
// passes the words to dispatch, which builds a Project from the folder path, waits for the
// scanner's asynchronous operation with Async::runToCompletion and returns the exit code. The set,
// update and record-tier verbs share one tail, printStored, which reads the record file again, so
// the output shows what was stored and not what was passed in. An Error thrown on the way ends in
// scannerArea as a failure.
const char *const kUsage =
    "scanner read DIR | git DIR [NAME] | git-stamp DIR [NAME] | locate-git | set-retired DIR true|false | set-favorite DIR N|none | "
    "set-landing DIR TEXT|none | update-scoring DIR SCORE.json | update-report DIR REPORT.json [--preserve-deep] | "
    "update-capabilities|update-demand|update-potential|update-implementation|update-marketing|update-setupcheck "
    "DIR PART.json | fingerprint DIR | record-tier DIR git|fast|deep|capability | fresh DIR TIER";

// The id is a version 5 UUID computed from the absolute path, so separate runs on one folder get
// the same id, and a relative and an absolute spelling of it agree once made absolute. An empty
// name means "use the folder's name": /work/demo gives "demo".
Project projectFor(const QString &dir, const QString &name = QString())
{
    const QString path = QFileInfo(dir).absoluteFilePath();
    const QUuid id = QUuid::createUuidV5(QUuid(), path);
    return Project{id, name.isEmpty() ? QFileInfo(path).fileName() : name, path};
}

// Matches the exact lower-case words of the usage text. Any other word gives nullopt, which
// dispatch answers with the usage error.
std::optional<ScanTier> tierFrom(const QString &word)
{
    if (word == QLatin1String("git"))
        return ScanTier::Git;
    if (word == QLatin1String("fast"))
        return ScanTier::Fast;
    if (word == QLatin1String("deep"))
        return ScanTier::Deep;
    if (word == QLatin1String("capability"))
        return ScanTier::Capability;
    return std::nullopt;
}

// Gives nullopt alike for a file that cannot be opened, text that is not JSON and JSON that does
// not decode as T, so the caller can report just one general message.
template<typename T>
std::optional<T> readPart(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto value = json::parseValue(file.readAll());
    if (!value)
        return std::nullopt;
    return json::decode<T>(*value);
}

void printRecord(const std::optional<TolvarData> &record)
{
    if (record)
        probe::printJson(json::encode(*record));
    else
        probe::printNone();
}

// Reads from disk rather than taking a record from the caller, so it must run after the update has
// completed.
int printStored(const Project &project)
{
    printRecord(ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(project.path)));
    return probe::Ok;
}

// Runs one update whose argument is a JSON file of type T.
template<typename T, typename Apply>
int updateFromFile(const QStringList &args, Apply apply)
{
    // Expects exactly the verb, DIR and the JSON file. A verb with extra options has to strip them
    // from the list first, as update-report does.
    if (args.size() != 3)
        return probe::usageError(QString::fromLatin1(kUsage));
    // The part is decoded before the scanner is called, so an unreadable file ends the verb with
    // the stored record untouched.
    const auto part = readPart<T>(args.at(2));
    // mid(7) cuts the seven characters of "update-" off the verb for the message: "update-scoring"
    // becomes "scoring". A verb without that prefix would give a wrong word here.
    if (!part)
        return probe::usageError(QStringLiteral("%1 does not hold a readable %2").arg(args.at(2), args.at(0).mid(7)));
    ProjectScanner scanner;
    const Project project = projectFor(args.at(1));
    // Blocks until the update is done; printStored would otherwise read the file too early.
    Async::runToCompletion(apply(scanner, project, *part));
    return printStored(project);
}

// A fact that could not be found is left out of the object instead of written as null, so a
// fingerprint with none of them prints as {}.
QJsonObject fingerprintJson(const ProjectScanner::Fingerprint &f)
{
    QJsonObject object;
    if (f.head)
        object.insert(QStringLiteral("head"), *f.head);
    if (f.mtime)
        object.insert(QStringLiteral("mtime"), *f.mtime);
    if (f.lastCommit)
        object.insert(QStringLiteral("last_commit"), *f.lastCommit);
    return object;
}

int dispatch(const QStringList &args)
{
    // value(0) gives an empty string for an empty list, where at(0) would be out of range; no verb
    // matches it and the size check below ends in the usage error.
    const QString verb = args.value(0);
    const auto usage = [] { return probe::usageError(QString::fromLatin1(kUsage)); };
    // Handled ahead of the size check because it is the one verb without a DIR.
    if (verb == QLatin1String("locate-git") && args.size() == 1) {
        const std::optional<QString> git = ProjectScanner::locateGit();
        if (git)
            probe::printJson(*git);
        else
            probe::printNone();
        return probe::Ok;
    }
    if (args.size() < 2)
        return usage();
    const QString dir = args.at(1);
    ProjectScanner scanner;

    if (verb == QLatin1String("read") && args.size() == 2)
        return printStored(projectFor(dir));
    if (verb == QLatin1String("git") && args.size() <= 3) {
        // Prints the record that the scan returned, not one read back from the file. A missing
        // NAME comes from value(2) as an empty string, which projectFor replaces with the folder's
        // name.
        printRecord(Async::runToCompletion(scanner.scan(projectFor(dir, args.value(2)))));
        return probe::Ok;
    }
    if (verb == QLatin1String("git-stamp") && args.size() <= 3) {
        const std::optional<QString> git = ProjectScanner::locateGit();
        // Without git there is no path to pass to scanAndStamp, so the verb leaves by exception,
        // unlike locate-git, which prints none for the same result.
        if (!git)
            throw ProjectScanner::ScanError::gitNotAvailable();
        printRecord(Async::runToCompletion(scanner.scanAndStamp(projectFor(dir, args.value(2)), *git)));
        return probe::Ok;
    }
    if (verb == QLatin1String("set-retired") && args.size() == 3) {
        // Words other than the two are refused here; the comparison below would otherwise take a
        // misspelt "true" as false.
        if (args.at(2) != QLatin1String("true") && args.at(2) != QLatin1String("false"))
            return usage();
        const Project project = projectFor(dir);
        Async::runToCompletion(scanner.setRetired(project, args.at(2) == QLatin1String("true")));
        return printStored(project);
    }
    if (verb == QLatin1String("set-favorite") && args.size() == 3) {
        // Stays empty for "none", which is distinct from the number 0: "none" passes nullopt and
        // "0" passes a favorite of 0.
        std::optional<qint64> favorite;
        if (args.at(2) != QLatin1String("none")) {
            bool ok = false;
            favorite = args.at(2).toLongLong(&ok);
            if (!ok)
                return usage();
        }
        const Project project = projectFor(dir);
        Async::runToCompletion(scanner.setFavorite(project, favorite));
        return printStored(project);
    }
    if (verb == QLatin1String("set-landing") && args.size() == 3) {
        // The word "none" is reserved for passing no URL, so it cannot itself be given as the
        // landing text.
        const std::optional<QString> url =
            args.at(2) == QLatin1String("none") ? std::nullopt : std::optional<QString>(args.at(2));
        const Project project = projectFor(dir);
        Async::runToCompletion(scanner.setLandingUrl(project, url));
        return printStored(project);
    }
    if (verb == QLatin1String("update-scoring"))
        return updateFromFile<TolvarScore>(args, [](ProjectScanner &s, Project p, TolvarScore v) {
            return s.updateScoring(p, v);
        });
    if (verb == QLatin1String("update-report")) {
        // The flag counts solely as the fourth word. It is then cut off so that updateFromFile
        // sees its three words; a different fourth word stays in the list and fails the size check
        // there.
        const bool preserveDeep = args.size() == 4 && args.at(3) == QLatin1String("--preserve-deep");
        const QStringList rest = preserveDeep ? args.mid(0, 3) : args;
        return updateFromFile<ReEntryReport>(rest, [preserveDeep](ProjectScanner &s, Project p, ReEntryReport v) {
            return s.updateReport(p, v, preserveDeep);
        });
    }
    if (verb == QLatin1String("update-capabilities"))
        return updateFromFile<QList<Capability>>(args, [](ProjectScanner &s, Project p, QList<Capability> v) {
            return s.updateCapabilities(p, v);
        });
    if (verb == QLatin1String("update-demand"))
        return updateFromFile<DemandVerdict>(args, [](ProjectScanner &s, Project p, DemandVerdict v) {
            return s.updateDemand(p, v);
        });
    if (verb == QLatin1String("update-potential"))
        return updateFromFile<PotentialAssessment>(args, [](ProjectScanner &s, Project p, PotentialAssessment v) {
            return s.updatePotential(p, v);
        });
    if (verb == QLatin1String("update-implementation"))
        return updateFromFile<ImplementationAudit>(args, [](ProjectScanner &s, Project p, ImplementationAudit v) {
            return s.updateImplementation(p, v);
        });
    if (verb == QLatin1String("update-marketing"))
        return updateFromFile<MarketingStrategy>(args, [](ProjectScanner &s, Project p, MarketingStrategy v) {
            return s.updateMarketing(p, v);
        });
    if (verb == QLatin1String("update-setupcheck"))
        return updateFromFile<SetupCheck>(args, [](ProjectScanner &s, Project p, SetupCheck v) {
            return s.updateSetupCheck(p, v);
        });
    if (verb == QLatin1String("fingerprint") && args.size() == 2) {
        probe::printJson(fingerprintJson(Async::runToCompletion(ProjectScanner::fingerprint(QFileInfo(dir).absoluteFilePath()))));
        return probe::Ok;
    }
    // Both verbs take a DIR and a tier word, so they share the parsing. record-tier writes a stamp
    // and prints the record, while fresh compares and prints a boolean.
    if ((verb == QLatin1String("record-tier") || verb == QLatin1String("fresh")) && args.size() == 3) {
        const auto tier = tierFrom(args.at(2));
        if (!tier)
            return usage();
        const Project project = projectFor(dir);
        if (verb == QLatin1String("record-tier")) {
            Async::runToCompletion(scanner.recordTier(*tier, project));
            return printStored(project);
        }
        const auto record = ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(project.path));
        const auto fingerprint = Async::runToCompletion(ProjectScanner::fingerprint(project.path));
        // A missing record or a record without scan data counts as having no stamp; isFresh gets
        // nullopt and still decides the answer.
        const std::optional<ScanStamp> stamp = record && record->scan ? record->scan->stamp(*tier) : std::nullopt;
        probe::printJson(ProjectScanner::isFresh(stamp, fingerprint));
        return probe::Ok;
    }
    return usage();
}

int scannerArea(const QStringList &args)
{
    // Turns an Error from any verb into the probe's failure code with its message. Exceptions of
    // other types pass through.
    try {
        return dispatch(args);
    } catch (const Error &e) {
        return probe::failure(e.message());
    }
}

// Constructed during static initialisation. kUsage is a constant-initialised pointer to a literal,
// so it is already set when this constructor reads it.
const probe::Registrar scannerRegistrar("scanner", kUsage, [](const QStringList &args) { return scannerArea(args); });

} // namespace
