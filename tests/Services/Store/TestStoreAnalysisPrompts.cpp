/*
 * Runs each analysis of the store against a fake agent and compares the prompt that agent
 * received, character for character, with fixture texts joined to the real project context. A test
 * builds a fresh repository, record, settings and store, starts an analysis, waits until the store
 * is idle, and only then reads the recorded prompt, status message, log or record. The temporary
 * home and the fake agent are shared by the whole run, so init() clears their leftovers and moves
 * on to a new workspace folder before every test and data row.
 */
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AnalysisTestSupport.h"
#include "Services/Agents/PromptTexts.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Scanning/ProjectContext.h"
#include "Services/Scanning/ProjectScanner.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;

// Declared before the fixture texts: moc does not read raw string literals.
class TestStoreAnalysisPrompts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void potentialPrompt();
    void setupCheckPrompt();
    void auditAndDemandGetTheFolder();
    void marketingPrompt_data();
    void marketingPrompt();
    void unreadableMarketingAnswerIsKept();

private:
    // The case number gives every test and data row its own watched folder (ws1, ws2, ...), so a
    // repository or record from an earlier one is never discovered.
    QString root() const { return m_home->path(QStringLiteral("ws%1").arg(m_case)); }
    QString alpha() const { return root() + QStringLiteral("/alpha"); }
    // The repository "alpha" with a record of these members (besides the
    // required ones), settings naming jcode, and a store on it.
    std::unique_ptr<TolvarStore> storeOnAlpha(const QByteArray &members = QByteArray());
    // Relies on alpha being the only project under root(), and on discovery being finished once
    // the store is constructed; first() must not be called on an empty list.
    QUuid alphaId(const TolvarStore &store) const { return store.discoveredProjects().first().id; }
    // Keeps the event loop turning while it polls, so queued results can arrive; it gives up after
    // 60 seconds.
    static void waitIdle(TolvarStore &store) { QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 60000); }
    QString rawFile() const { return m_home->path(QStringLiteral("tmp/tolvar-marketing-raw.txt")); }

    // Declared before the agent, which is built on it: members are destroyed in reverse order, so
    // the home outlives the agent.
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<FakeAnalysisAgent> m_agent;
    int m_case = 0;
};

namespace {

// Aborts the whole run when a fixture is absent, since an empty text would only surface later as a
// puzzling prompt mismatch.
QString fixture(const QString &name)
{
    QFile f(QStringLiteral(TOLVAR_TEST_DATA_DIR "/prompts/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

// Stands in for opencli: a Hacker News search for "wolkenspeicher" finds
// one story, any other keyword none. Each run is logged.
const QByteArray kFakeOpencli = R"SH(#!/bin/sh
printf '%s\n' "$3" >> "$FAKE_OPENCLI_LOG"
case "$3" in
  wolkenspeicher) printf '%s' '[{"score":12,"title":"Wolken starten"}]' ;;
  *)     printf '%s' '[]' ;;
esac
)SH";

// A readable answer with a made-up "marktsignale" value, which lets marketingPrompt() prove that
// this text does not reach the stored strategy.
const QString kStrategy = QStringLiteral(
    R"({"positionierung":"P","kanaele":[],"launch_plan":["a"],"tagline":"T","launch_copy":"C","marktsignale":"erfunden"})");

} // namespace

void TestStoreAnalysisPrompts::initTestCase()
{
    // The home comes first because all the paths below lie in it. The variables are set in this
    // process and inherited by the programs it starts; TMPDIR also moves Qt's temporary directory,
    // which is where rawFile() looks.
    m_home = std::make_unique<TempHome>();
    QDir().mkpath(m_home->path(QStringLiteral("tmp")));
    qputenv("TMPDIR", m_home->path(QStringLiteral("tmp")).toUtf8());
    qputenv("FAKE_OPENCLI_LOG", m_home->path(QStringLiteral("opencli.log")).toUtf8());
    m_agent = std::make_unique<FakeAnalysisAgent>(*m_home, m_home->path(QStringLiteral("agent")));
}

void TestStoreAnalysisPrompts::init()
{
    // Also runs before each data row. The script has to go so that a row without opencli does not
    // find the previous row's, and the log because the script only appends to it.
    ++m_case;
    m_agent->reset();
    QFile::remove(m_home->bin() + QStringLiteral("/opencli"));
    QFile::remove(m_home->path(QStringLiteral("opencli.log")));
    QFile::remove(rawFile());
}

std::unique_ptr<TolvarStore> TestStoreAnalysisPrompts::storeOnAlpha(const QByteArray &members)
{
    const QString path = makeRepo(alpha());
    writeText(path + QStringLiteral("/README.md"), "# Alpha\n\nEin Werkzeug für Rückkehrer.\n");
    writeText(path + QStringLiteral("/package.json"), R"({"name":"alpha"})");
    runGit(path, {QStringLiteral("add"), QStringLiteral(".")});
    runGit(path, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Mehr Kontext")});
    // The members are spliced in as raw JSON text, without outer braces or a leading comma. The
    // empty "scoring" object is left out when they bring their own, so the key never appears
    // twice: no members end the record with "scoring":{}, while a "report" member follows after a
    // comma.
    writeRecord(path, R"({"tolvar_version":1,"project_path":")" + path.toUtf8()
                          + R"(","git":{"is_repo":true,"has_uncommitted_changes":false})"
                          + (members.contains("\"scoring\"") ? QByteArray() : QByteArray(R"(,"scoring":{})"))
                          + (members.isEmpty() ? QByteArray() : "," + members) + "}");
    // Settings are saved before the store is constructed, so that it starts with this provider and
    // with the folder that holds alpha.
    TolvarConfig config;
    config.aiProvider = QStringLiteral("jcode");
    config.jcodeModel = QStringLiteral("jm");
    config.watchedFolders.append(WatchFolder::create(root()));
    config.save();
    return std::make_unique<TolvarStore>(StoreEnvironment::headless());
}

// -- the store's own prompts, with the real project context ---------------------------

void TestStoreAnalysisPrompts::potentialPrompt()
{
    auto store = storeOnAlpha();
    store->analyzePotential(alphaId(*store));
    waitIdle(*store);
    const QString context = ProjectContext::gather(alpha()).combined(8000);
    // Guards the comparison below: without it, an empty context on both sides would also match.
    QVERIFY(context.contains(QStringLiteral("Ein Werkzeug für Rückkehrer.")));
    QCOMPARE(m_agent->prompt(QStringLiteral("potential")),
             fixture(QStringLiteral("potential-opening.txt")) + QStringLiteral("alpha\n") + context
                 + fixture(QStringLiteral("potential-schema.txt")));
}

void TestStoreAnalysisPrompts::setupCheckPrompt()
{
    auto store = storeOnAlpha();
    store->runSetupCheck(alphaId(*store));
    waitIdle(*store);
    QCOMPARE(m_agent->prompt(QStringLiteral("setup")),
             fixture(QStringLiteral("setup-check.txt")).replace(QStringLiteral("PROJECT_PATH"), alpha()));
}

void TestStoreAnalysisPrompts::auditAndDemandGetTheFolder()
{
    auto store = storeOnAlpha();
    // Both analyses are started before the single wait; their results stay apart because the agent
    // files them by kind.
    store->analyzeImplementation(alphaId(*store));
    store->validateDemand(alphaId(*store));
    waitIdle(*store);
    // The provider's own calls: the audit works in the folder, the demand
    // check gets its context.
    QCOMPARE(QFileInfo(m_agent->cwd(QStringLiteral("audit"))).canonicalFilePath(),
             QFileInfo(alpha()).canonicalFilePath());
    QCOMPARE(m_agent->prompt(QStringLiteral("demand")),
             PromptTexts::demandVerdictPrompt(ProjectContext::gather(alpha())));
}

void TestStoreAnalysisPrompts::marketingPrompt_data()
{
    QTest::addColumn<QByteArray>("members"); // of the record
    QTest::addColumn<bool>("opencli");
    QTest::addColumn<QString>("facts");      // the lines between "Projekt: alpha" and the context
    QTest::addColumn<QStringList>("searched");

    // Fragments of a record, not whole JSON documents, so rows can combine them inside "report".
    // An entry with "v":40 is expected in the prompt as "Monetarisierung 40/100".
    const QByteArray potential =
        R"("potential":{"idee":[],"problem":[],"business":[{"k":"monetarisierung","l":"Monetarisierung","v":40,"g":"-"},{"k":"moat","l":"Moat","v":20,"g":"-"}]})";
    const QByteArray demand =
        R"("demand":{"demand_score":50,"audience":"Teams","riskiest_assumption":"r","cheapest_proof_step":"c","verdict":"park"})";
    const QString signals = QStringLiteral("Echte Marktsignale:\nHackerNews-Suche „wolkenspeicher\":\n  12 · Wolken starten");
    // clang-format off
    QTest::newRow("nothing known")
        << QByteArray() << false << "Vision: \n\nLandingpage: keine\n" << QStringList();
    QTest::newRow("fast note as vision, landing page")
        << QByteArray(R"("scoring":{"ai_note":"Notizblock"},"landing_url":"https://alpha.example")") << false
        << "Vision: Notizblock\n\nLandingpage: https://alpha.example\n" << QStringList();
    // The vision wins over the note and is searched in lower case, followed by the project name.
    // Only "wolkenspeicher" has a hit, so the signals hold one group and "alpha" leaves no trace
    // in them.
    QTest::newRow("vision over note, radar and verdict, signals")
        << QByteArray(R"("scoring":{"ai_note":"Notiz"},"report":{"vision":"Wolkenspeicher",)" + potential + "," + demand + "}") << true
        << "Vision: Wolkenspeicher\nBusiness-Radar: Monetarisierung 40/100, Moat 20/100\nZielgruppe: Teams · Verdict: park\nLandingpage: keine\n" + signals
        << QStringList{QStringLiteral("wolkenspeicher"), QStringLiteral("alpha")};
    QTest::newRow("verdict without radar")
        << QByteArray(R"("report":{)" + demand + "}") << false
        << "Vision: \n\nZielgruppe: Teams · Verdict: park\nLandingpage: keine\n" << QStringList();
    // A radar that exists but has no entries keeps its label with nothing after it, unlike a
    // missing radar, which gives a blank line.
    QTest::newRow("empty business list")
        << QByteArray(R"("report":{"potential":{"idee":[],"problem":[],"business":[]}})") << false
        << "Vision: \nBusiness-Radar: \nLandingpage: keine\n" << QStringList();
    QTest::newRow("searched without hits")
        << QByteArray(R"("report":{"vision":"Notenbuch"})") << true
        << "Vision: Notenbuch\n\nLandingpage: keine\n" << QStringList{QStringLiteral("notenbuch"), QStringLiteral("alpha")};
    // clang-format on
}

void TestStoreAnalysisPrompts::marketingPrompt()
{
    QFETCH(QByteArray, members);
    QFETCH(bool, opencli);
    QFETCH(QString, facts);
    QFETCH(QStringList, searched);
    if (opencli)
        m_home->writeScript(QStringLiteral("opencli"), kFakeOpencli);
    auto store = storeOnAlpha(members);
    m_agent->answer(QStringLiteral("marketing"), kStrategy);
    store->analyzeMarketing(alphaId(*store));
    waitIdle(*store);

    QCOMPARE(store->statusMessage(), QStringLiteral("✅ Vermarktungsstrategie: alpha"));
    // The extra newline closes the signals slot: it ends the last signal line, or leaves an empty
    // line when there are none. The context limit is 6000 here, against 8000 for the potential
    // prompt.
    QCOMPARE(m_agent->prompt(QStringLiteral("marketing")),
             fixture(QStringLiteral("marketing-opening.txt")) + QStringLiteral("alpha\n") + facts + QLatin1Char('\n')
                 + ProjectContext::gather(alpha()).combined(6000) + fixture(QStringLiteral("marketing-schema.txt")));
    // A log that cannot be opened counts as no runs, which is what rows without opencli expect.
    // Comparing lists also checks the order of the searches.
    QFile log(m_home->path(QStringLiteral("opencli.log")));
    const QStringList runs =
        log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                      : QStringList();
    QCOMPARE(runs, searched);

    // The stored strategy carries the signals that went into the prompt,
    // never the agent's own.
    const auto record = ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(alpha()));
    const std::optional<MarketingStrategy> strategy = record->report->marketing;
    QVERIFY(strategy);
    // The heading with its newline is 20 characters long, so mid(at + 20) starts at
    // "HackerNews-Suche". Rows without the heading expect no value at all, although the agent's
    // answer contained one.
    const qsizetype at = facts.indexOf(QStringLiteral("Echte Marktsignale:\n"));
    QCOMPARE(strategy->marktsignale, at < 0 ? std::nullopt : std::optional<QString>(facts.mid(at + 20)));
}

void TestStoreAnalysisPrompts::unreadableMarketingAnswerIsKept()
{
    auto store = storeOnAlpha(R"("report":{"marketing":{"positionierung":"Alt","kanaele":[],"launch_plan":[],"tagline":"t","launch_copy":"c"}})");
    // Taken once the store exists and before any analysis, so the comparison at the end covers
    // just the two failed runs. The record already holds a strategy, which they must leave alone.
    const QByteArray before = [this] {
        QFile f(ProjectScanner::recordLocation(alpha()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Flushing first puts earlier messages before the mark, so the search further down sees only
    // what this analysis logs.
    TolvarLogger::flush();
    const qint64 mark = QFileInfo(TolvarLogger::filePath()).size();

    // An empty answer is unreadable too, and is kept as it came.
    m_agent->answer(QStringLiteral("marketing"), QString());
    store->analyzeMarketing(alphaId(*store));
    waitIdle(*store);
    QCOMPARE(store->statusMessage(), QStringLiteral("⚠️ alpha: Strategie nicht lesbar"));
    QFile raw(rawFile());
    // Opening must succeed even though the content is empty: this tells a kept empty answer from
    // one that was never written.
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QCOMPARE(raw.readAll(), QByteArray());
    // Raw answers may quote project content, so the group must not read the file, and others must
    // neither read nor write it.
    QCOMPARE(raw.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    raw.close();
    TolvarLogger::flush();
    QFile logFile(TolvarLogger::filePath());
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    logFile.seek(mark);
    QVERIFY(logFile.readAll().contains("WARN analyzeMarketing: unparseable result for alpha (0 chars)\n"));

    // A link planted under the file's name is not followed.
    QFile::remove(rawFile());
    const QString target = m_home->writeFile(QStringLiteral("target.txt"), "bleibt");
    QVERIFY(QFile::link(target, rawFile()));
    m_agent->answer(QStringLiteral("marketing"), QStringLiteral("Ich weiß es nicht."));
    store->analyzeMarketing(alphaId(*store));
    waitIdle(*store);
    QCOMPARE(store->statusMessage(), QStringLiteral("⚠️ alpha: Strategie nicht lesbar"));
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // Unchanged content shows that the second answer was not written through the link, while the
    // failure was still reported as before.
    QCOMPARE(kept.readAll(), QByteArray("bleibt"));

    QFile record(ProjectScanner::recordLocation(alpha()));
    QVERIFY(record.open(QIODevice::ReadOnly));
    // Byte equality is stricter than comparing the strategy: even rewriting the same data in
    // another layout would fail.
    QCOMPARE(record.readAll(), before);
}

// Runs on a core application without a GUI, so no display is needed. The moc output is included
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestStoreAnalysisPrompts)
#include "TestStoreAnalysisPrompts.moc"
