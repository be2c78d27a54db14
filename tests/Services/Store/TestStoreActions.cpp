/*
 * Runs the store's analyses end to end against a fake agent: a real repository and record on disk,
 * a headless TolvarStore, and scripted answers per kind of prompt. A test prepares the workspace,
 * scripts the agent, starts an action by project id and then spins the event loop until the store
 * is idle. It then compares status lines, running sets, the log, the record on disk and the
 * reloaded cache. The temporary home and the agent are shared by all cases, so init() gives each
 * case its own workspace and resets the agent. The last test drives the same analyses through the
 * probe program.
 */
#include <QSignalSpy>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "AnalysisTestSupport.h"
#include "ProbeRunner.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Scanning/ProjectScanner.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;

class TestStoreActions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void endings_data();
    void endings();
    void setupCheckAnswers_data();
    void setupCheckAnswers();
    void secondStartAndParallelActions();
    void unknownProjectChangesNothing();
    void fullAnalysis_data();
    void fullAnalysis();
    void probeVerb();

private:
    // The case number is part of the path, so the watch folder of one case does not contain the
    // repositories of another.
    QString root() const { return m_home->path(QStringLiteral("ws%1").arg(m_case)); }
    QString folder(const QString &name) const { return root() + QLatin1Char('/') + name; }
    // One repository "alpha" with an old record (report `report`), settings
    // naming jcode with the model "jm", and a store on it.
    std::unique_ptr<TolvarStore> storeOnAlpha(const QByteArray &report = R"({"vision":"Alt"})");
    static QUuid idOf(const TolvarStore &store, const QString &name);
    // Spins the event loop, since the analyses finish asynchronously; the generous limit covers
    // several agent runs in a row.
    static void waitIdle(TolvarStore &store) { QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 60000); }
    static std::optional<TolvarData> recordOf(const QString &folder)
    {
        // Reads from disk and past the store's cache, so a test sees what was really written.
        return ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(folder));
    }
    static QByteArray bytesOf(const QString &file)
    {
        QFile f(file);
        // A file that can't be opened reads as empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The flush comes first so that lines logged earlier are already part of the size; logSince()
    // then starts exactly behind them.
    static qint64 logMark()
    {
        TolvarLogger::flush();
        return QFileInfo(TolvarLogger::filePath()).size();
    }
    static QString logSince(qint64 mark);

    std::unique_ptr<TempHome> m_home;
    // Built on *m_home and therefore declared after it: members are destroyed in reverse order, so
    // the agent goes before its home.
    std::unique_ptr<FakeAnalysisAgent> m_agent;
    int m_case = 0;
};

namespace {

// The single analyses by the words the tests use.
struct ActionCase {
    QString kind; // the fake agent's word for its prompt
    // The start method and the set that marks it as running belong together; mixing two actions
    // would make endings() watch the wrong set.
    void (TolvarStore::*start)(const QUuid &);
    const QSet<QUuid> &(TolvarStore::*running)() const;
};

// Maps a test word to the store's methods; "audit" is the one whose methods are named after the
// implementation instead.
ActionCase actionFor(const QString &word)
{
    if (word == QLatin1String("potential"))
        return {QStringLiteral("potential"), &TolvarStore::analyzePotential, &TolvarStore::analyzingPotentialIds};
    if (word == QLatin1String("audit"))
        return {QStringLiteral("audit"), &TolvarStore::analyzeImplementation, &TolvarStore::implementingIds};
    if (word == QLatin1String("demand"))
        return {QStringLiteral("demand"), &TolvarStore::validateDemand, &TolvarStore::validatingDemandIds};
    if (word == QLatin1String("setup"))
        return {QStringLiteral("setup"), &TolvarStore::runSetupCheck, &TolvarStore::setupCheckIds};
    if (word == QLatin1String("marketing"))
        return {QStringLiteral("marketing"), &TolvarStore::analyzeMarketing, &TolvarStore::marketingIds};
    // qFatal() does not return, so a mistyped word ends the run here and no return value is
    // needed.
    qFatal("no action %s", qPrintable(word));
}

// Builds a JSON array of scored dimensions that use the key as their label as well. With the key
// "klarheit" and 60 it gives [{"k":"klarheit","l":"klarheit","v":60,"g":"Lücke"}].
QString dimensions(const QStringList &keys, int value)
{
    QStringList items;
    // The first arg() fills both places of %1, the second one %2. A key containing a percent
    // marker would upset the second step.
    for (const QString &key : keys)
        items << QStringLiteral(R"({"k":"%1","l":"%1","v":%2,"g":"Lücke"})").arg(key).arg(value);
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

// An assessment without the optional architecture group, in prose.
const QString kPotentialAnswer =
    QStringLiteral("Hier die Bewertung:\n{\"idee\":") + dimensions({QStringLiteral("klarheit")}, 60)
    + QStringLiteral(",\"problem\":") + dimensions({QStringLiteral("schmerz")}, 40) + QStringLiteral(",\"business\":")
    + dimensions({QStringLiteral("moat")}, 20) + QStringLiteral("}\nViel Erfolg!");
const QString kAuditAnswer =
    QStringLiteral(R"({"dimensions":[{"k":"tests","l":"Tests","v":30,"g":"Kaum Tests"}],"befunde":["src/a.cpp: roh"]})");
// The verdict word "pursue" comes back in the closing status line.
const QString kDemandAnswer = QStringLiteral(
    R"({"demand_score":70,"audience":"Entwickler","riskiest_assumption":"Zahlen sie?","cheapest_proof_step":"Landingpage","verdict":"pursue"})");
// The summary is longer than 60 characters on purpose, so that endings() sees it cut.
const QString kSetupAnswer = QStringLiteral(
    R"({"status":"green","summary":"Abhängigkeiten installiert, Build ohne Fehler, Start nach drei Sekunden erfolgreich.","first_blocker":null})");
// Carries a marktsignale text that must not reach the record, since those signals do not come from
// the agent.
const QString kMarketingAnswer = QStringLiteral(
    R"({"positionierung":"Für Rückkehrer.","kanaele":[{"name":"Hacker News","warum":"Entwickler","erster_schritt":"Show HN"}],"launch_plan":["a","b","c"],"tagline":"Zurück ins Projekt","launch_copy":"Text","marktsignale":"vom Agenten erfunden"})");
const QString kDeepAnswer = QStringLiteral(
    R"({"overall_gem_score":60,"vision":"Neu","roadmap":[{"t":"Weiter","d":"bald","next":true}]})");

// Any word without a branch of its own gets the deep answer, which is how the full analysis asks
// for "deep".
QString answerFor(const QString &kind)
{
    if (kind == QLatin1String("potential"))
        return kPotentialAnswer;
    if (kind == QLatin1String("audit"))
        return kAuditAnswer;
    if (kind == QLatin1String("demand"))
        return kDemandAnswer;
    if (kind == QLatin1String("setup"))
        return kSetupAnswer;
    if (kind == QLatin1String("marketing"))
        return kMarketingAnswer;
    return kDeepAnswer;
}

// Whether the record's report holds the part an action writes.
bool hasPart(const std::optional<TolvarData> &record, const QString &kind)
{
    // A missing record and a record without a report both count as not having the part.
    if (!record || !record->report)
        return false;
    const ReEntryReport &report = *record->report;
    if (kind == QLatin1String("potential"))
        return report.potential.has_value();
    if (kind == QLatin1String("audit"))
        return report.implementation.has_value();
    if (kind == QLatin1String("demand"))
        return report.demand.has_value();
    if (kind == QLatin1String("setup"))
        return report.setupCheck.has_value();
    // The last branch also takes unknown words, so "deep" must not be asked for here; it would be
    // answered for marketing.
    return report.marketing.has_value();
}

// Longer than the status line allows, so that the cut text there and the full text in the log can
// be told apart.
const QByteArray kAgentError = "jcode: Verbindung zum Modell-Server abgebrochen (Zeitüberschreitung)";

} // namespace

void TestStoreActions::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    // Unreadable answers are kept in the temporary folder.
    QDir().mkpath(m_home->path(QStringLiteral("tmp")));
    // Set before the first store exists, after the folder has been created.
    qputenv("TMPDIR", m_home->path(QStringLiteral("tmp")).toUtf8());
    m_agent = std::make_unique<FakeAnalysisAgent>(*m_home, m_home->path(QStringLiteral("agent")));
}

// Qt Test calls this before each data row as well as each plain test function, so rows do not see
// each other's files or scripted answers.
void TestStoreActions::init()
{
    ++m_case;
    m_agent->reset();
}

// The report text goes into the record unchanged and must be valid JSON; "null" stands for a
// record without a report.
std::unique_ptr<TolvarStore> TestStoreActions::storeOnAlpha(const QByteArray &report)
{
    const QString path = makeRepo(folder(QStringLiteral("alpha")));
    writeRecord(path, R"({"tolvar_version":1,"project_path":")" + path.toUtf8()
                          + R"(","git":{"is_repo":true,"has_uncommitted_changes":false},"scoring":{},"report":)"
                          + report + "}");
    TolvarConfig config;
    config.aiProvider = QStringLiteral("jcode");
    config.jcodeModel = QStringLiteral("jm");
    config.watchedFolders.append(WatchFolder::create(root()));
    // Saved before the store is built, because the store is expected to know the watch folder and
    // its project right after construction.
    config.save();
    auto store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    // More or fewer projects would make cachedFolders().first() in the tests point at something
    // other than alpha.
    if (store->discoveredProjects().size() != 1)
        qFatal("expected one project");
    return store;
}

// A wrong name ends the run instead of returning a null id, which the store would quietly ignore
// as an unknown project.
QUuid TestStoreActions::idOf(const TolvarStore &store, const QString &name)
{
    for (const auto &project : store.discoveredProjects()) {
        if (project.name == name)
            return project.id;
    }
    qFatal("no project %s", qPrintable(name));
}

QString TestStoreActions::logSince(qint64 mark)
{
    TolvarLogger::flush();
    QFile f(TolvarLogger::filePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The mark is a byte offset, so the seek has to come before the text is decoded.
    f.seek(mark);
    return QString::fromUtf8(f.readAll());
}

// -- every single analysis and its endings -------------------------------------------

void TestStoreActions::endings_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("ending"); // stored, unreadable, error, none
    QTest::addColumn<QStringList>("status");
    QTest::addColumn<QString>("log");    // a line the run must have logged, or empty

    // First line of a run with a working provider, ahead of the action's own start line.
    const QString ready = QStringLiteral("Jcode bereit ✅");
    // The bridge's own words, then the tool's; cut to 40 characters.
    const QString failed = QStringLiteral("⚠️ alpha: jcode execution failed: jcode: Verbindun");
    // Without a provider the action's own start line does not appear at all.
    const QStringList none{QStringLiteral("⚠️ Jcode nicht gefunden"), QStringLiteral("⚠️ Kein AI-Provider")};
    // The log keeps the error in full, while the status line above stops after 40 characters.
    const QString fullError = QStringLiteral(" alpha: jcode execution failed: ") + QString::fromUtf8(kAgentError);
    struct Row {
        // Kept as a plain C string because QTest::addRow() formats it with %s.
        const char *action;
        QString start;
        QString done;
        QString unreadable;
        QString warn;  // the WARN of an unreadable answer, when the store logs one
        QString word;  // the log word of an error
    };
    // The marketing warning also gives the length of the answer: "kein JSON hier" has 14
    // characters. The audit and demand rows leave the warning empty, so nothing is looked up in
    // the log for them.
    const QList<Row> rows{
        {"potential", QStringLiteral("✨ Potenzial: alpha…"), QStringLiteral("✅ Potenzial analysiert: alpha"),
         QStringLiteral("⚠️ alpha: Potenzial nicht lesbar"),
         QStringLiteral("WARN analyzePotential: unparseable result for alpha"), QStringLiteral("potential")},
        {"audit", QStringLiteral("🔬 Implementierungs-Audit: alpha…"),
         QStringLiteral("✅ Implementierung bewertet: alpha"), QStringLiteral("⚠️ alpha: Audit nicht lesbar"), QString(),
         QStringLiteral("implementation")},
        {"demand", QStringLiteral("💡 Lohnt sich das? — alpha…"), QStringLiteral("✅ Einschätzung: alpha — pursue"),
         QStringLiteral("⚠️ alpha: keine Einschätzung"), QString(), QStringLiteral("demand")},
        {"setup", QStringLiteral("🧪 Setup-Check: alpha — wird gestartet…"),
         QStringLiteral("🟢 Setup-Check alpha: Abhängigkeiten installiert, Build ohne Fehler, Start nach dr"),
         QStringLiteral("⚠️ alpha: Setup-Check nicht lesbar"),
         QStringLiteral("WARN setupCheck: unparseable result for alpha"), QStringLiteral("setupCheck")},
        {"marketing", QStringLiteral("📣 Vermarktung: alpha…"), QStringLiteral("✅ Vermarktungsstrategie: alpha"),
         QStringLiteral("⚠️ alpha: Strategie nicht lesbar"),
         QStringLiteral("WARN analyzeMarketing: unparseable result for alpha (14 chars)"), QStringLiteral("marketing")},
    };
    // Five actions with four endings each make twenty rows.
    for (const Row &row : rows) {
        const QString action = QString::fromLatin1(row.action);
        QTest::addRow("%s stored", row.action) << action << "stored" << QStringList{ready, row.start, row.done}
                                               << QString();
        QTest::addRow("%s unreadable", row.action)
            << action << "unreadable" << QStringList{ready, row.start, row.unreadable} << row.warn;
        // For the audit the log line begins "ERROR implementation alpha: jcode execution failed:
        // …", so the log word is not always the action's word.
        QTest::addRow("%s agent error", row.action)
            << action << "error" << QStringList{ready, row.start, failed} << QStringLiteral("ERROR ") + row.word + fullError;
        QTest::addRow("%s no provider", row.action) << action << "none" << none << QString();
    }
}

// One body for all actions and endings. What they share comes first (status lines, running set, a
// single reload); the record then either gains the new part or stays as it was.
void TestStoreActions::endings()
{
    QFETCH(QString, action);
    QFETCH(QString, ending);
    QFETCH(QStringList, status);
    QFETCH(QString, log);
    const ActionCase which = actionFor(action);

    auto store = storeOnAlpha();
    const QString record = ProjectScanner::recordLocation(folder(QStringLiteral("alpha")));
    // Kept as raw bytes, so that even a rewrite with the same content but another layout would be
    // noticed.
    const QByteArray before = bytesOf(record);
    if (ending == QLatin1String("stored"))
        m_agent->answer(which.kind, answerFor(which.kind));
    else if (ending == QLatin1String("unreadable"))
        m_agent->answer(which.kind, QStringLiteral("kein JSON hier"));
    else if (ending == QLatin1String("error"))
        m_agent->fail(which.kind, kAgentError);
    else
        m_agent->reset(false);

    // Attached after the store was built, so lines from its construction stay out of the
    // comparison.
    StatusRecorder lines(*store);
    const QUuid id = idOf(*store, QStringLiteral("alpha"));
    // The mark is gone before the reload shows the outcome.
    QList<bool> runningAtReload;
    // Notes at each reload whether the project is still marked as running. An observer who redraws
    // on this signal must already find the mark gone.
    connect(store.get(), &TolvarStore::cachedFoldersChanged, this,
            [&]() { runningAtReload.append(((*store).*which.running)().contains(id)); });
    // Taken before the start, since the log file is shared with the earlier cases.
    const qint64 mark = logMark();

    ((*store).*which.start)(id);
    // The mark is set within the call itself, before the event loop turns; a second start could
    // otherwise slip in.
    QVERIFY(((*store).*which.running)().contains(id));
    QVERIFY(!store->isIdle());
    waitIdle(*store);

    QCOMPARE(lines.lines(), status);
    QVERIFY(((*store).*which.running)().isEmpty());
    // One entry means exactly one reload, after failures as well, and false means the mark had
    // been removed by then.
    QCOMPARE(runningAtReload, QList<bool>{false});
    const std::optional<TolvarData> stored = recordOf(folder(QStringLiteral("alpha")));
    if (ending == QLatin1String("stored")) {
        QVERIFY(hasPart(stored, which.kind));
        // The old vision is still there: an action adds its part to the existing report and does
        // not replace the report.
        QCOMPARE(stored->report->vision, std::optional<QString>(QStringLiteral("Alt")));
        QVERIFY(hasPart(store->cachedFolders().first().data, which.kind));
    } else {
        // A run that brought no usable answer leaves the record untouched to the byte.
        QCOMPARE(bytesOf(record), before);
        QVERIFY(!hasPart(store->cachedFolders().first().data, which.kind));
    }
    // The newline is part of the search, so the logged line must end there and a cut or extended
    // message does not match.
    if (!log.isEmpty())
        QVERIFY2(logSince(mark).contains(log + QLatin1Char('\n')), qPrintable(logSince(mark)));

    // What went to the agent: the right kind of run, the folder for the
    // provider's own audit.
    if (ending != QLatin1String("none"))
        QVERIFY(m_agent->calls().contains(which.kind));
    // Compared in canonical form because the temporary path may lead through symbolic links.
    if (ending == QLatin1String("stored") && which.kind == QLatin1String("audit"))
        QCOMPARE(QFileInfo(m_agent->cwd(QStringLiteral("audit"))).canonicalFilePath(),
                 QFileInfo(folder(QStringLiteral("alpha"))).canonicalFilePath());
    if (ending == QLatin1String("stored") && which.kind == QLatin1String("marketing")) {
        // Without opencli there are no signals, whatever the agent wrote.
        QVERIFY(!stored->report->marketing->marktsignale);
        QCOMPARE(stored->report->marketing->tagline, QStringLiteral("Zurück ins Projekt"));
    }
    // A group absent from the answer stays absent and does not turn into an empty one.
    if (ending == QLatin1String("stored") && which.kind == QLatin1String("potential"))
        QVERIFY(!stored->report->potential->architektur);
}

// The coloured mark follows the exact lower-case word: "green" and "yellow" have their own, and
// "Green" gets the red one like "red" itself. The rows also cover the limit of 60 characters for
// the summary and the two fields an answer can't do without.
void TestStoreActions::setupCheckAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("line");        // the closing status line
    QTest::addColumn<bool>("stored");
    // clang-format off
    QTest::newRow("capital Green reads red") << R"({"status":"Green","summary":"Läuft."})" << "🔴 Setup-Check alpha: Läuft." << true;
    QTest::newRow("yellow")                  << R"({"status":"yellow","summary":"Baut mit Warnungen."})" << "🟡 Setup-Check alpha: Baut mit Warnungen." << true;
    QTest::newRow("red, blocker and fix")    << R"({"status":"red","summary":"Build bricht ab.","first_blocker":"cmake fehlt","fix_suggestion":"apt install cmake"})" << "🔴 Setup-Check alpha: Build bricht ab." << true;
    // 8 characters up to the space plus 52 digits make 60, so nothing is cut. In UTF-8 the same
    // text takes 67 bytes, which shows that characters are counted and not bytes.
    QTest::newRow("exactly 60 characters")   << R"({"status":"green","summary":"ÄÖÜäöüß 3456789012345678901234567890123456789012345678901234"})" << "🟢 Setup-Check alpha: ÄÖÜäöüß 3456789012345678901234567890123456789012345678901234" << true;
    // Status and summary are both required; without either one the answer counts as unreadable and
    // is not stored.
    QTest::newRow("no summary")              << R"({"status":"green"})" << "⚠️ alpha: Setup-Check nicht lesbar" << false;
    QTest::newRow("no status")               << R"({"summary":"Läuft."})" << "⚠️ alpha: Setup-Check nicht lesbar" << false;
    // clang-format on
}

void TestStoreActions::setupCheckAnswers()
{
    QFETCH(QString, answer);
    QFETCH(QString, line);
    QFETCH(bool, stored);
    // Starts with an earlier check, so the test can tell a kept result from a replaced one.
    auto store = storeOnAlpha(R"({"setupCheck":{"status":"green","summary":"Früher"}})");
    m_agent->answer(QStringLiteral("setup"), answer);
    store->runSetupCheck(idOf(*store, QStringLiteral("alpha")));
    waitIdle(*store);
    QCOMPARE(store->statusMessage(), line);

    const std::optional<SetupCheck> check = recordOf(folder(QStringLiteral("alpha")))->report->setupCheck;
    QVERIFY(check);
    // An unreadable answer must not wipe out the earlier result.
    if (!stored) {
        QCOMPARE(check->summary, QStringLiteral("Früher"));
        return;
    }
    // Stored as it came, the whole new check in place of the old one.
    const std::optional<SetupCheck> expected = json::decodeBytes<SetupCheck>(answer.toUtf8());
    // Compares whole objects, so "Green" is expected in the record with its capital although the
    // status line shows red, and no field of the old check may linger.
    QCOMPARE(check, expected);
    // The prompt kept the agent in the project folder, named twice.
    const QString path = folder(QStringLiteral("alpha"));
    QCOMPARE(m_agent->prompt(QStringLiteral("setup")).count(path), 2);
}

// -- the running sets -----------------------------------------------------------------

void TestStoreActions::secondStartAndParallelActions()
{
    auto store = storeOnAlpha();
    const QUuid id = idOf(*store, QStringLiteral("alpha"));
    m_agent->answer(QStringLiteral("potential"), kPotentialAnswer);
    m_agent->answer(QStringLiteral("demand"), kDemandAnswer);
    // Keeps the potential run open until release(), so the overlap with the other analysis does
    // not depend on timing.
    m_agent->hold(QStringLiteral("potential"));
    // A complete run changes the set twice, once on entry and once on removal; the counts below
    // rest on that.
    QSignalSpy potentialSet(store.get(), &TolvarStore::analyzingPotentialIdsChanged);
    QSignalSpy demandSet(store.get(), &TolvarStore::validatingDemandIdsChanged);

    store->analyzePotential(id);
    QCOMPARE(potentialSet.count(), 1);
    // Waits until the agent has really been called. The lines of the first start are out by then
    // and do not get into the recorder created next.
    QTRY_VERIFY_WITH_TIMEOUT(m_agent->calls().contains(QStringLiteral("potential")), 30000);

    // A second start of the running analysis: not a line, not a signal.
    StatusRecorder lines(*store);
    QSignalSpy status(store.get(), &TolvarStore::statusMessageChanged);
    store->analyzePotential(id);
    QCOMPARE(status.count(), 0);
    QCOMPARE(potentialSet.count(), 1);

    // Another analysis of the same project runs beside it.
    store->validateDemand(id);
    QCOMPARE(store->validatingDemandIds(), QSet<QUuid>{id});
    // Demand finishes while potential is still held, so neither waits for the other.
    QTRY_COMPARE_WITH_TIMEOUT(store->validatingDemandIds(), QSet<QUuid>{}, 30000);
    QCOMPARE(store->analyzingPotentialIds(), QSet<QUuid>{id});
    m_agent->release(QStringLiteral("potential"));
    waitIdle(*store);

    // A single agent call shows that the second start was dropped and not queued for later.
    QCOMPARE(m_agent->calls().count(QStringLiteral("potential")), 1);
    QCOMPARE(potentialSet.count(), 2);
    QCOMPARE(demandSet.count(), 2);
    // Lines come in the order of finishing, so potential, started first, closes the list.
    QCOMPARE(lines.lines(), (QStringList{QStringLiteral("💡 Lohnt sich das? — alpha…"),
                                         QStringLiteral("✅ Einschätzung: alpha — pursue"),
                                         QStringLiteral("✅ Potenzial analysiert: alpha")}));
    // Both parts survive in the record, and in the reloaded cache.
    const std::optional<TolvarData> record = recordOf(folder(QStringLiteral("alpha")));
    // The potential run began before the demand part was written and stores after it. Its write
    // must build on the record as it is by then, or the demand part would be lost.
    QVERIFY(hasPart(record, QStringLiteral("potential")) && hasPart(record, QStringLiteral("demand")));
    const auto &cachedData = store->cachedFolders().first().data;
    QVERIFY(hasPart(cachedData, QStringLiteral("potential")) && hasPart(cachedData, QStringLiteral("demand")));
}

// An id the store does not know is ignored without a status line, a running mark or an agent call,
// for the full analysis and for single ones alike.
void TestStoreActions::unknownProjectChangesNothing()
{
    auto store = storeOnAlpha();
    QSignalSpy status(store.get(), &TolvarStore::statusMessageChanged);
    QSignalSpy full(store.get(), &TolvarStore::fullAnalysisIdsChanged);
    const QUuid stranger = QUuid::createUuid();
    store->runFullAnalysis(stranger);
    store->analyzeMarketing(stranger);
    store->runSetupCheck(stranger);
    QVERIFY(store->isIdle());
    // Gives anything that was queued despite the idle state time to show itself before the counts
    // are read.
    QTest::qWait(50);
    QCOMPARE(status.count(), 0);
    QCOMPARE(full.count(), 0);
    QVERIFY(m_agent->calls().isEmpty());
}

// -- the full analysis ------------------------------------------------------------------

void TestStoreActions::fullAnalysis_data()
{
    QTest::addColumn<QByteArray>("report");     // the starting report
    QTest::addColumn<QStringList>("failing");   // kinds whose run goes wrong
    QTest::addColumn<bool>("errors");           // by failing (else: an unreadable answer)
    QTest::addColumn<bool>("provider");
    QTest::addColumn<QStringList>("calls");     // the kinds of agent runs, in order
    QTest::addColumn<QStringList>("steps");     // the step lines, in order
    QTest::addColumn<QString>("end");

    // Cuts the prose away, from the first opening to the last closing brace; the +1 keeps that
    // last brace. The bare object can then stand inside a report.
    const QString potential = kPotentialAnswer.mid(kPotentialAnswer.indexOf(QLatin1Char('{')),
                                                   kPotentialAnswer.lastIndexOf(QLatin1Char('}'))
                                                       - kPotentialAnswer.indexOf(QLatin1Char('{')) + 1);
    // The four parts that steps 2 to 5 would produce. A setup check is not among them, as the full
    // analysis has no step for it.
    const QByteArray allParts = "{\"potential\":" + potential.toUtf8() + ",\"implementation\":" + kAuditAnswer.toUtf8()
                                + ",\"demand\":" + kDemandAnswer.toUtf8() + ",\"marketing\":"
                                + kMarketingAnswer.toUtf8() + "}";
    // The numbers belong to the steps and not to a running count: when step 4 is skipped, the
    // lines go from 3/5 straight to 5/5.
    const QString s1 = QStringLiteral("🧠 Gesamt 1/5: Tiefenanalyse…");
    const QString s2 = QStringLiteral("🧠 Gesamt 2/5: Potenzial…");
    const QString s3 = QStringLiteral("🧠 Gesamt 3/5: Implementierungs-Audit…");
    const QString s4 = QStringLiteral("🧠 Gesamt 4/5: Lohnt sich's?…");
    const QString s5 = QStringLiteral("🧠 Gesamt 5/5: Vermarktung…");
    const QString done = QStringLiteral("✅ Gesamt-Analyse fertig: alpha");
    const QStringList all{QStringLiteral("deep"), QStringLiteral("potential"), QStringLiteral("audit"),
                          QStringLiteral("demand"), QStringLiteral("marketing")};

    // Parts already in the report are not analysed again, while the deep step runs regardless.
    QTest::newRow("all parts: only the deep step")
        << allParts << QStringList() << false << true << QStringList{QStringLiteral("deep")} << QStringList{s1} << done;
    QTest::newRow("no report: all five steps") << QByteArray("null") << QStringList() << false << true << all
                                               << QStringList{s1, s2, s3, s4, s5} << done;
    QTest::newRow("only a demand verdict: step 4 skipped")
        << QByteArray("{\"demand\":" + kDemandAnswer.toUtf8() + "}") << QStringList() << false << true
        << QStringList{QStringLiteral("deep"), QStringLiteral("potential"), QStringLiteral("audit"),
                       QStringLiteral("marketing")}
        << QStringList{s1, s2, s3, s5} << done;
    // Unreadable deep and marketing answers: two of five steps failed.
    QTest::newRow("failed steps are told") << QByteArray("null")
                                           << QStringList{QStringLiteral("deep"), QStringLiteral("marketing")} << false
                                           << true << all << QStringList{s1, s2, s3, s4, s5}
                                           << QStringLiteral("⚠️ alpha: Gesamt-Analyse unvollständig — 2/5 Schritte fehlgeschlagen");
    // An error does not stop the sequence: the agent is still called for all five steps, and the
    // closing line counts each of them.
    QTest::newRow("agent errors in every step")
        << QByteArray("null") << all << true << true << all << QStringList{s1, s2, s3, s4, s5}
        << QStringLiteral("⚠️ alpha: Gesamt-Analyse unvollständig — 5/5 Schritte fehlgeschlagen");
    // The total counts the steps that were attempted. All parts exist already, so only the deep
    // step is tried and the line says 1/1, not 1/5.
    QTest::newRow("no provider: every step failed")
        << allParts << QStringList() << false << false << QStringList() << QStringList{s1}
        << QStringLiteral("⚠️ alpha: Gesamt-Analyse unvollständig — 1/1 Schritte fehlgeschlagen");
}

void TestStoreActions::fullAnalysis()
{
    QFETCH(QByteArray, report);
    QFETCH(QStringList, failing);
    QFETCH(bool, errors);
    QFETCH(bool, provider);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, steps);
    QFETCH(QString, end);

    auto store = storeOnAlpha(report);
    for (const QString &kind : {QStringLiteral("deep"), QStringLiteral("potential"), QStringLiteral("audit"),
                                QStringLiteral("demand"), QStringLiteral("marketing")}) {
        // Unreadable rows get "kaputt" as their answer; for error rows the usable answer is set
        // first and then overridden by fail().
        m_agent->answer(kind, failing.contains(kind) && !errors ? QStringLiteral("kaputt") : answerFor(kind));
        if (failing.contains(kind) && errors)
            m_agent->fail(kind, kAgentError);
    }
    if (!provider)
        m_agent->reset(false);
    const QUuid id = idOf(*store, QStringLiteral("alpha"));
    StatusRecorder lines(*store);
    // Watches the set of the single potential analysis, as a sample for the single sets in
    // general.
    QSignalSpy single(store.get(), &TolvarStore::analyzingPotentialIdsChanged);

    store->runFullAnalysis(id);
    store->runFullAnalysis(id); // ignored while the first runs
    QCOMPARE(store->fullAnalysisIds(), QSet<QUuid>{id});
    waitIdle(*store);

    // The order matters too: the steps run one after another, starting with the deep one.
    QCOMPARE(m_agent->calls(), calls);
    QStringList stepLines;
    for (const QString &line : lines.lines()) {
        // Other lines, such as the provider's, are left out here; the last line is compared
        // separately.
        if (line.startsWith(QStringLiteral("🧠 Gesamt")))
            stepLines.append(line);
    }
    QCOMPARE(stepLines, steps);
    QCOMPARE(lines.lines().last(), end);
    QVERIFY(store->fullAnalysisIds().isEmpty());
    // The steps are the workers themselves: the single sets stay untouched.
    QCOMPARE(single.count(), 0);
    if (!provider)
        QVERIFY(lines.lines().contains(QStringLiteral("⚠️ Kein AI-Provider")));

    // What the steps stored shows in the record and the reloaded cache.
    const std::optional<TolvarData> record = recordOf(folder(QStringLiteral("alpha")));
    // "deep" is left out because it has no part of its own that hasPart() could look for.
    for (const QString &kind : {QStringLiteral("potential"), QStringLiteral("audit"), QStringLiteral("demand"),
                                QStringLiteral("marketing")}) {
        // A step adds its part only if it ran and its answer could be read, so both ways of
        // failing count the same.
        const bool ran = calls.contains(kind) && !failing.contains(kind);
        // Looks for the part's key in the raw starting report; the audit is stored under another
        // name than the agent's word for it.
        const bool before = report != "null" && report.contains(kind == QLatin1String("audit") ? "implementation"
                                                                                               : kind.toUtf8());
        // Parts from the starting report must survive, also in the run without a provider.
        QCOMPARE(hasPart(record, kind), ran || before);
        QCOMPARE(hasPart(store->cachedFolders().first().data, kind), ran || before);
    }
}

// -- probe ------------------------------------------------------------------------------

void TestStoreActions::probeVerb()
{
    // The returned store is destroyed at once. What matters is what it leaves on disk for the
    // probe: the repository, the record and the configuration.
    storeOnAlpha();
    // Created after storeOnAlpha(), which insists on exactly one project. Beta has no record yet,
    // so its analysis must create one.
    makeRepo(folder(QStringLiteral("beta")));
    m_agent->answer(QStringLiteral("potential"), kPotentialAnswer);
    m_agent->answer(QStringLiteral("demand"), kDemandAnswer);

    // After the verb the arguments come in pairs of action and project. Beta is named before
    // alpha, yet the output lists the names sorted.
    const ProbeOutput run = runProbe({QStringLiteral("store"), QStringLiteral("analyze"), QStringLiteral("potential"),
                                      QStringLiteral("beta"), QStringLiteral("demand"), QStringLiteral("alpha"),
                                      QStringLiteral("potential"), QStringLiteral("alpha")});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject out = QJsonDocument::fromJson(run.out).object();
    // All six running sets appear in the output even when empty, so a missing key fails the
    // comparison.
    const QJsonObject empty{{QStringLiteral("demand"), QJsonArray()},        {QStringLiteral("fullAnalysis"), QJsonArray()},
                            {QStringLiteral("implementation"), QJsonArray()}, {QStringLiteral("marketing"), QJsonArray()},
                            {QStringLiteral("potential"), QJsonArray()},      {QStringLiteral("setupCheck"), QJsonArray()}};
    // Right after the start all three analyses are running at once, two of them the same action on
    // different projects.
    QJsonObject started = empty;
    started.insert(QStringLiteral("potential"), QJsonArray{QStringLiteral("alpha"), QStringLiteral("beta")});
    started.insert(QStringLiteral("demand"), QJsonArray{QStringLiteral("alpha")});
    QCOMPARE(out.value(QStringLiteral("running")).toObject(),
             (QJsonObject{{QStringLiteral("afterStart"), started}, {QStringLiteral("atEnd"), empty}}));
    const QJsonArray status = out.value(QStringLiteral("status")).toArray();
    QVERIFY(status.contains(QStringLiteral("✅ Einschätzung: alpha — pursue")));
    QVERIFY(out.value(QStringLiteral("state")).toObject().contains(QStringLiteral("projects")));
    // Read back from disk, which shows that the probe run stored its result.
    QVERIFY(recordOf(folder(QStringLiteral("beta")))->report->potential);

    // Four ways to misuse the verb: no pair at all, an action it does not offer, an unknown
    // project, and an action without its project. All must end with exit code 2.
    for (const QStringList &bad : {QStringList{QStringLiteral("analyze")},
                                   QStringList{QStringLiteral("analyze"), QStringLiteral("deep"), QStringLiteral("alpha")},
                                   QStringList{QStringLiteral("analyze"), QStringLiteral("potential"), QStringLiteral("nope")},
                                   QStringList{QStringLiteral("analyze"), QStringLiteral("potential")}})
        QCOMPARE(runProbe(QStringList{QStringLiteral("store")} + bad).exitCode, 2);
}

QTEST_GUILESS_MAIN(TestStoreActions)
#include "TestStoreActions.moc"
