/*
 * Decides each project's facts in generatePortfolio, turns them into a fast-import stream and a
 * JSON record, and lets one shell script build the repositories before the records are written
 * into them. A seeded Prose supplies the text and numbers, and a Generated carries the facts that
 * history and record have to agree on. The order matters: stream files must be closed before the
 * script reads them, and the records wait in memory until the script has created their folders.
 * Dates are counted back from the time of the run.
 */
#pragma once

// The generated portfolio of the store benchmark: git repositories written
// with fast-import and a full project record in each, pretty-printed through
// the record codec. Deterministic: the same index gives the same project.

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <random>
#include <utility>

#include "Models/Json.h"
#include "Models/TolvarData.h"

namespace tolvar::bench {

constexpr int kProjects = 500;
// With kMaxRecordBytes this is the band recordBytes steers for, 20480 to 51200 bytes, measured on
// the encoded UTF-8 and not in characters.
constexpr qsizetype kMinRecordBytes = 20 * 1024;
constexpr qsizetype kMaxRecordBytes = 50 * 1024;
constexpr qint64 kDay = 24 * 3600;

// German text of the kind the agents write, assembled from fragments so that
// records differ in wording and length.
class Prose
{
public:
    // The seed fixes the whole sequence of draws. Adding, removing or moving one draw changes all
    // the text and numbers drawn after it from the same object.
    explicit Prose(unsigned seed) : m_rng(seed) {}

    // The list must not be empty, since its size is the divisor.
    QString pick(const QStringList &list) { return list.at(int(m_rng() % list.size())); }
    // Both ends can come up, and high must not be below low. For number(3, 8) the span is 6, so a
    // raw draw of 17 leaves 5 and gives 8.
    qint64 number(qint64 low, qint64 high) { return low + qint64(m_rng() % quint64(high - low + 1)); }

    // Three draws per sentence. Ten subjects, seven verbs and six tails give 420 different
    // sentences, so longer records do repeat some. The static lists are built once and shared by
    // all Prose objects.
    QString sentence()
    {
        static const QStringList subjects{
            QStringLiteral("Der Import der Kalenderdaten"), QStringLiteral("Die Synchronisation mit dem Server"),
            QStringLiteral("Das Rechnungsmodul"),          QStringLiteral("Die Suchfunktion"),
            QStringLiteral("Der Export nach PDF"),          QStringLiteral("Die Anmeldung über OAuth"),
            QStringLiteral("Das Datenbankschema"),          QStringLiteral("Die Benachrichtigungslogik"),
            QStringLiteral("Der Offline-Modus"),            QStringLiteral("Die Einstellungsseite")};
        static const QStringList verbs{QStringLiteral("ist zur Hälfte fertig"),
                                       QStringLiteral("bricht bei leeren Eingaben ab"),
                                       QStringLiteral("läuft stabil, aber langsam"),
                                       QStringLiteral("fehlt noch vollständig"),
                                       QStringLiteral("braucht eine Migration"),
                                       QStringLiteral("hat keine Tests"),
                                       QStringLiteral("wurde zuletzt umgebaut")};
        static const QStringList tails{
            QStringLiteral("und blockiert damit die erste öffentliche Version."),
            QStringLiteral("– ein Nachmittag sollte genügen, um das zu schließen."),
            QStringLiteral("; die Ursache liegt vermutlich im Zwischenspeicher."),
            QStringLiteral("und sollte vor dem nächsten Release geklärt werden."),
            QStringLiteral(", was Nutzer beim ersten Start sofort bemerken würden."),
            QStringLiteral("; der Entwurf dafür liegt schon im Branch „feature/next“.")};
        return pick(subjects) + QLatin1Char(' ') + pick(verbs) + QLatin1Char(' ') + pick(tails);
    }

    QString paragraph(int sentences)
    {
        QStringList parts;
        for (int i = 0; i < sentences; ++i)
            parts.append(sentence());
        return parts.join(QLatin1Char(' '));
    }

    QString color() { return pick({QStringLiteral("#bf5af2"), QStringLiteral("#30d158"), QStringLiteral("#ff9f0a"),
                                   QStringLiteral("#0a84ff"), QStringLiteral("#ff453a")}); }

    // Two of the three parts have four choices and one has five, which makes 80 paths. They appear
    // only in the record's text; the generated repository holds no such files.
    QString fileName()
    {
        return pick({QStringLiteral("src/sync/"), QStringLiteral("src/ui/"), QStringLiteral("lib/core/"),
                     QStringLiteral("app/Services/")})
            + pick({QStringLiteral("Importer"), QStringLiteral("Session"), QStringLiteral("Cache"),
                    QStringLiteral("Exporter"), QStringLiteral("Router")})
            + pick({QStringLiteral(".swift"), QStringLiteral(".ts"), QStringLiteral(".py"), QStringLiteral(".rs")});
    }

    // Keeps the order of the keys and gives each one a score from 10 to 95 with a sentence of its
    // own.
    QList<DimensionScore> dimensions(const QStringList &keys)
    {
        QList<DimensionScore> out;
        for (const QString &key : keys)
            out.append(DimensionScore{key, QStringLiteral("Reife ") + key, number(10, 95), sentence()});
        return out;
    }

private:
    std::mt19937 m_rng;
};

// A report with every part filled; `n` scales the lists and so the size.
inline ReEntryReport fullReport(Prose &p, int n)
{
    ReEntryReport r;
    r.overallGemScore = p.number(15, 95);
    r.recency = p.number(0, 100);
    r.progress = p.number(5, 95);
    r.impact = p.number(20, 95);
    r.effortToComplete = p.number(10, 90);
    r.aiNote = p.paragraph(2);
    r.aiSuggestion = p.sentence();
    r.resumptionEase = p.number(10, 95);
    r.reEntryAction = p.sentence();
    r.reEntryWhy = p.paragraph(2);
    r.reEntryEffort = QStringLiteral("ca. %1 Stunden").arg(p.number(1, 12));
    r.vision = p.paragraph(3);
    r.accent = p.color();
    // The lists of the report are optional. Each is set to an empty list first, because appending
    // through an unset optional is undefined behaviour.
    r.scoreBreakdown = QList<ScoreDimension>{};
    for (const QString &label : {QStringLiteral("Fortschritt"), QStringLiteral("Wirkung"),
                                 QStringLiteral("Aufwand"), QStringLiteral("Frische")})
        r.scoreBreakdown->append(ScoreDimension{label, p.number(0, 100), p.color()});
    r.lastState = QList<CommitState>{};
    r.threads = QList<OpenThread>{};
    r.roadmap = QList<RoadmapItem>{};
    r.history = QStringList{};
    r.capabilities = QList<Capability>{};
    for (int i = 0; i < n; ++i) {
        // Only the newest entry carries the flag. The ages count up from one day and are plain
        // text, independent of the commit dates in the repository.
        r.lastState->append(CommitState{p.sentence(), QStringLiteral("vor %1 Tagen · main").arg(i + 1), i == 0});
        r.threads->append(OpenThread{QStringLiteral("🧵"), p.color(), p.sentence(), p.fileName()});
        // The first item alone gets the NEXT label and the flag; the later ones carry no label at
        // all.
        r.roadmap->append(RoadmapItem{p.sentence(), p.paragraph(2),
                                      i == 0 ? std::optional<QString>(QStringLiteral("NEXT")) : std::nullopt, i == 0});
        r.history->append(p.paragraph(2));
        r.capabilities->append(Capability{p.pick({QStringLiteral("Release-Pipeline"), QStringLiteral("Strukturiertes Logging"),
                                                  QStringLiteral("Offline-Cache"), QStringLiteral("Plugin-System")}),
                                          p.paragraph(2), {QStringLiteral("build"), QStringLiteral("infra")}});
    }
    r.architecture = QList<ArchLayer>{};
    for (const QString &layer : {QStringLiteral("UI"), QStringLiteral("Dienste"), QStringLiteral("Daten"),
                                 QStringLiteral("Plattform")}) {
        QStringList modules;
        // Grows half as fast as the other lists but never drops below two: n = 1 gives 2 modules
        // per layer, n = 10 gives 5.
        for (int i = 0; i < std::max(2, n / 2); ++i)
            modules.append(p.fileName());
        r.architecture->append(ArchLayer{layer, modules});
    }
    // The edges refer to layers by label, so these strings have to match the layer names in the
    // loop above.
    r.edges = QList<ArchEdge>{{QStringLiteral("UI"), QStringLiteral("Dienste")},
                              {QStringLiteral("Dienste"), QStringLiteral("Daten")},
                              {QStringLiteral("Daten"), QStringLiteral("Plattform")}};
    r.stack = QList<StackItem>{{QStringLiteral("Swift"), QStringLiteral("62%")},
                               {QStringLiteral("TypeScript"), QStringLiteral("24%")},
                               {QStringLiteral("Shell"), QStringLiteral("9%")},
                               {QStringLiteral("Andere"), QStringLiteral("5%")}};
    r.demand = DemandVerdict{p.number(10, 90), p.sentence(), p.sentence(), p.sentence(),
                             p.pick({QStringLiteral("pursue"), QStringLiteral("park"), QStringLiteral("kill")}),
                             QList<DemandVoice>{{QStringLiteral("Nutzerin"), p.sentence()},
                                                {QStringLiteral("Investor"), p.sentence()},
                                                {QStringLiteral("Entwickler"), p.sentence()}}};
    r.dimensions = p.dimensions(DimensionScore::standardKeys);
    // The four groups are told apart by position only. They are of the same type, so swapping two
    // of them would still compile.
    r.potential = PotentialAssessment{p.dimensions(PotentialAssessment::ideeKeys),
                                      p.dimensions(PotentialAssessment::problemKeys),
                                      p.dimensions(PotentialAssessment::businessKeys),
                                      p.dimensions(PotentialAssessment::architekturKeys)};
    QStringList findings;
    // One of the lists that scale with n, unlike the channels and the plan below, which keep a
    // fixed length.
    for (int i = 0; i < n; ++i)
        findings.append(p.fileName() + QStringLiteral(": ") + p.sentence());
    r.implementation = ImplementationAudit{p.dimensions(ImplementationAudit::keys), findings};
    QList<MarketingStrategy::Channel> channels;
    for (const QString &name : {QStringLiteral("Hacker News"), QStringLiteral("Newsletter"), QStringLiteral("Fachforum")})
        channels.append(MarketingStrategy::Channel{name, p.sentence(), p.sentence()});
    QStringList plan;
    for (int i = 0; i < 5; ++i)
        plan.append(p.sentence());
    r.marketing = MarketingStrategy{p.sentence(), channels, plan, p.sentence(), p.paragraph(3), std::nullopt};
    r.setupCheck = SetupCheck{p.pick({QStringLiteral("green"), QStringLiteral("yellow"), QStringLiteral("red")}),
                              p.sentence(), p.sentence(), p.sentence()};
    return r;
}

// What is settled once per project and then read by both importStream and recordFor, so that the
// record describes the repository it lies in.
struct Generated {
    QString name;
    qint64 lastCommit = 0; // seconds since 1970
    int commits = 0;
    bool dirty = false;
    bool hasRemote = false;
};

// The git part repeats what importStream and the script put into the repository: message, author,
// commit count, date and branch. A change to one side needs the same change on the other.
inline TolvarData recordFor(const Generated &g, const QString &path, Prose &p, int n, qint64 now)
{
    TolvarData data;
    data.projectPath = path;
    data.lastScanned = QDateTime::fromSecsSinceEpoch(now - kDay, Qt::UTC);
    data.git.isRepo = true;
    data.git.lastCommitDate = QDateTime::fromSecsSinceEpoch(g.lastCommit, Qt::UTC);
    data.git.lastCommitMessage = QStringLiteral("Stand %1").arg(g.commits);
    data.git.lastCommitAuthor = QStringLiteral("Mara Lindqvist");
    data.git.totalCommits = g.commits;
    // Whole days, rounded down: a commit 10 days and 5 hours old counts as 10.
    data.git.staleDays = (now - g.lastCommit) / kDay;
    data.git.hasUncommittedChanges = g.dirty;
    // One file, because the script appends its line to src/main.txt and touches nothing else.
    data.git.uncommittedFilesCount = g.dirty ? 1 : 0;
    data.git.currentBranch = QStringLiteral("main");
    // The web form of the address. The repository's own remote uses the SSH form with the same
    // owner and name.
    if (g.hasRemote)
        data.git.githubUrl = QStringLiteral("https://github.com/bench-user/") + g.name;
    data.report = fullReport(p, n);
    // The scoring copies its values from the finished report instead of drawing new ones, so both
    // parts of the record show the same numbers.
    const ReEntryReport &r = *data.report;
    data.scoring = TolvarScore{r.overallGemScore, r.recency, r.progress, r.impact, r.effortToComplete, r.aiNote,
                               r.aiSuggestion};
    ScanStatus status;
    status.fast = ScanStamp{QDateTime::fromSecsSinceEpoch(now - 2 * kDay, Qt::UTC), std::nullopt, std::nullopt};
    status.deep = ScanStamp{QDateTime::fromSecsSinceEpoch(now - 3 * kDay, Qt::UTC), std::nullopt, std::nullopt};
    data.scan = status;
    return data;
}

// The record's pretty-printed bytes, grown or shrunk until they fall in the
// target band.
inline QByteArray recordBytes(const Generated &g, const QString &path, unsigned seed, qsizetype target, qint64 now)
{
    // A first guess that the loop corrects: a target of 33000 starts with n = 10, the smallest
    // target of 20480 with n = 6.
    int n = int(target / 3300);
    QByteArray bytes;
    for (int tries = 0; tries < 40; ++tries) {
        // A fresh generator for each try, so the result depends on the final n and not on how many
        // tries came before.
        Prose p(seed);
        bytes = json::encodeBytes(recordFor(g, path, p, std::max(1, n), now), QJsonDocument::Indented);
        // Grows while the record is under the minimum, or more than 1500 bytes short of the target
        // and still below 47200. With a target of 30000, 28000 bytes grow and 28600 stop. With a
        // target of 51000, 47500 bytes stop as well, because another step could pass the maximum.
        // The limit on tries ends any swinging between growing and shrinking, and the last
        // encoding is then returned.
        if (bytes.size() < kMinRecordBytes || (bytes.size() < target - 1500 && bytes.size() < kMaxRecordBytes - 4000))
            ++n;
        else if (bytes.size() > kMaxRecordBytes && n > 1)
            --n;
        else
            break;
    }
    return bytes;
}

// The count is in bytes, so text has to be converted to UTF-8 before it comes here, and it leaves
// out the closing newline. "Stand 3" becomes "data 7", the text and a line end.
inline QByteArray dataBlock(const QByteArray &payload)
{
    return "data " + QByteArray::number(payload.size()) + '\n' + payload + '\n';
}

// A fast-import stream of a few commits on main.
inline QByteArray importStream(const Generated &g, Prose &p)
{
    QByteArray out;
    const qint64 spacing = 3 * kDay;
    for (int c = 1; c <= g.commits; ++c) {
        // Counts back from the last commit in steps of three days. With four commits the first
        // lies nine days before the last, and the final one falls exactly on g.lastCommit.
        const qint64 when = g.lastCommit - qint64(g.commits - c) * spacing;
        // The time is in seconds since 1970 in UTC. The +0100 only says how to display it and does
        // not move the instant.
        const QByteArray who = "Mara Lindqvist <mara@example.org> " + QByteArray::number(when) + " +0100\n";
        out += "commit refs/heads/main\nmark :" + QByteArray::number(c) + '\n';
        out += "author " + who + "committer " + who;
        out += dataBlock(QStringLiteral("Stand %1").arg(c).toUtf8());
        // The parent's mark has to stand after the message and before the file changes. The first
        // commit has no parent, and no mark 0 exists.
        if (c > 1)
            out += "from :" + QByteArray::number(c - 1) + '\n';
        if (c == 1) {
            // Ignoring .tolvar keeps the record, written after the import, from showing up as a
            // change. Otherwise every project would look dirty.
            out += "M 644 inline .gitignore\n" + dataBlock(".tolvar\nbuild/\n");
            out += "M 644 inline README.md\n" + dataBlock(("# " + g.name + "\n\n" + p.paragraph(3) + '\n').toUtf8());
        }
        // src/main.txt is replaced in each commit while every commit adds a notes file, so a
        // project with five commits ends with five of them.
        out += "M 644 inline src/main.txt\n" + dataBlock((p.paragraph(2) + '\n').toUtf8());
        out += "M 644 inline docs/notes-" + QByteArray::number(c) + ".md\n" + dataBlock((p.paragraph(4) + '\n').toUtf8());
    }
    return out;
}

// Nothing is expanded inside single quotes. A quote in the text closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
inline QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

inline bool runShell(const QString &script, const QStringList &arguments = {})
{
    QProcess shell;
    shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell.setStandardOutputFile(QProcess::nullDevice());
    // The word after the script becomes $0, so the first entry of arguments is $1.
    shell.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + arguments);
    // No time limit: the default of 30 seconds could cut off the building of several hundred
    // repositories.
    if (!shell.waitForStarted() || !shell.waitForFinished(-1))
        return false;
    return shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

struct RecordSizes {
    qsizetype smallest = 0;
    qsizetype largest = 0;
    qsizetype total = 0;
};

// Writes the repositories and their records; none when git or a write failed.
inline std::optional<RecordSizes> generatePortfolio(const QString &portfolio, const QString &streams)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The first failing command ends the script with an error. Without this only the status of the
    // last command would reach runShell.
    QString script = QStringLiteral("set -e\n");
    QList<std::pair<QString, QByteArray>> records;
    for (int i = 0; i < kProjects; ++i) {
        // The record draws from a generator of its own, seeded from 5000 up, so changes to the
        // commit texts leave the record's text alone.
        Prose p(unsigned(1000 + i));
        Generated g;
        g.name = QStringLiteral("projekt-%1").arg(i, 3, 10, QLatin1Char('0'));
        g.commits = int(p.number(3, 8));
        g.lastCommit = now - p.number(0, 400) * kDay - p.number(0, kDay - 1);
        // Taken from the index and not drawn, so the shares are exact: 125 of the 500 projects are
        // dirty and 350 have a remote.
        g.dirty = i % 4 == 0;
        g.hasRemote = i % 10 < 7;
        const QString repo = portfolio + QLatin1Char('/') + g.name;
        const QString stream = streams + QLatin1Char('/') + g.name + QStringLiteral(".fi");
        QFile file(stream);
        if (!file.open(QIODevice::WriteOnly) || file.write(importStream(g, p)) < 0)
            return std::nullopt;
        // Closing flushes the buffered bytes; the script opens this file by name later.
        file.close();
        const QString r = shellQuoted(repo);
        // fast-import writes objects and the branch but no working files, so read-tree fills the
        // index and the folder from HEAD. Both values go into one arg call, which replaces them in
        // a single pass, so a percent sign in a path does no harm.
        script += QStringLiteral("git init -q -b main %1\ngit -C %1 fast-import --quiet < %2\n"
                                 "git -C %1 read-tree -u --reset HEAD\n")
                      .arg(r, shellQuoted(stream));
        if (g.hasRemote)
            script += QStringLiteral("git -C %1 remote add origin %2\n")
                          .arg(r, shellQuoted(QStringLiteral("git@github.com:bench-user/") + g.name + QStringLiteral(".git")));
        // Has to follow read-tree, which would reset the file. The change stays uncommitted.
        if (g.dirty)
            script += QStringLiteral("echo 'lokale Änderung' >> %1/src/main.txt\n").arg(r);
        // Scatters the targets over the band: index 0 gives 20480, index 1 gives 28399 and index 4
        // wraps round to 21436. 7919 shares no factor with the width of 30720, so no two projects
        // get the same target.
        const qsizetype target = kMinRecordBytes + qsizetype((quint64(i) * 7919u) % quint64(kMaxRecordBytes - kMinRecordBytes));
        records.append({repo, recordBytes(g, repo, unsigned(5000 + i), target, now)});
    }
    // One script file: a command line of this length is beyond the kernel's limit.
    const QString scriptFile = streams + QStringLiteral("/generate.sh");
    QFile file(scriptFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
        return std::nullopt;
    file.close();
    // The path travels as an argument and needs no quoting. exec replaces the outer shell, so the
    // exit status is that of the script.
    if (!runShell(QStringLiteral("exec /bin/sh \"$1\""), {scriptFile}))
        return std::nullopt;
    // The smallest size starts above the band so that the first record in it takes its place.
    RecordSizes sizes{kMaxRecordBytes * 2, 0, 0};
    for (const auto &[repo, bytes] : records) {
        QFile record(repo + QStringLiteral("/.tolvar"));
        // A short write counts as a failure. Repositories and records made so far stay on disk.
        if (!record.open(QIODevice::WriteOnly) || record.write(bytes) != bytes.size())
            return std::nullopt;
        sizes.smallest = std::min(sizes.smallest, bytes.size());
        sizes.largest = std::max(sizes.largest, bytes.size());
        sizes.total += bytes.size();
    }
    return sizes;
}

} // namespace tolvar::bench
