/*
 * Drives a store through finding related projects, judging them, planning merges and retiring all
 * but one, against project records written to a temporary home. Most cases write records first,
 * then build a store on that folder, start a request, wait until the store is idle and compare its
 * clusters, verdicts, plans, prompts or log lines. The records must exist before the store is
 * built, because ids are looked up in its cache right afterwards. A fake provider supplies the
 * agent's answers in process, while the last case runs the probe as a separate program against a
 * shell script in the agent's place.
 */
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "FakeProvider.h"
#include "ProbeRunner.h"
#include "Models/Uuids.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Scanning/ProjectScanner.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;
using Cluster = TolvarStore::ResonanceCluster;

// The home is shared by all cases, so isolation comes from the case number: each case has a watch
// folder of its own below that home. Settings and log are not split up this way, which is why the
// settings are saved again for each store and the log is read from a mark.
class TestStoreResonance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void offlineDuplicates();
    void offlineKeepsVerdictsOfClustersFoundAgain();
    void offlineClusteringDoesNotWaitForTheSharedPool();
    void agentAnswerInProse();
    void agentPathReplacesVerdicts();
    void verdictPromptAndGuards();
    void mergeTargetByName();
    void mergePlanPromptAndGuards();
    void retireAllButTheTarget();
    void focusIsCompared();
    void probeVerbs();

private:
    // Depends on the current case number, so the result is only stable within one test function.
    // The first case gets "ws1", the second "ws2".
    QString root() const { return m_home->path(QStringLiteral("ws%1").arg(m_case)); }
    QString folder(const QString &name) const { return root() + QLatin1Char('/') + name; }
    // A project folder with a record of these fields (a score card at the
    // least) and these git facts added.
    void project(const QString &name, const QByteArray &fields, const QByteArray &git = {}) const;
    // A store with jcode named in the settings; `provider` stands in for it,
    // else no jcode is found.
    std::unique_ptr<TolvarStore> store(std::shared_ptr<FakeProvider> provider = nullptr) const;
    // Spins the event loop for up to 20 seconds, so queued results can arrive. The macro sits in a
    // helper: by default a timeout records a failure and returns from here, and the calling test
    // carries on with its next line.
    static void waitIdle(TolvarStore &store) { QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 20000); }
    // Ends the whole process when no cached project has this name, so callers need not check for a
    // null id.
    static QUuid idOf(const TolvarStore &store, const QString &name);
    // Keeps the order of the cluster's member ids, not that of the cache, so a comparison also
    // checks member order. An id unknown to the store adds nothing to the list.
    static QStringList membersOf(const TolvarStore &store, const Cluster &cluster);
    static QString fixture(const QString &name);
    // Returns the log's size in bytes as a starting point for logSince. Flushing first keeps lines
    // that are still buffered from being counted as new later on.
    static qint64 logMark()
    {
        TolvarLogger::flush();
        return QFileInfo(TolvarLogger::filePath()).size();
    }
    // Returns the text logged after a mark taken with logMark, or an empty string if the log can't
    // be opened. It must be asked after the work has finished, or the expected line may not have
    // been written yet.
    static QString logSince(qint64 mark);

    // Created once before the first case and kept until the test object goes, so later cases run
    // in a home that already holds the folders of earlier ones.
    std::unique_ptr<TempHome> m_home;
    // Raised before each test function. It goes into folder names, so that no case finds the
    // projects of another.
    int m_case = 0;
};

namespace {

// Three related projects and two that are never offered.
void photoPortfolio(const std::function<void(const QString &, const QByteArray &, const QByteArray &)> &project)
{
    // The fullest record: a score in the scoring part, a vision, two rated dimensions (70 and 20)
    // and three stale days, which gives the prompt fixtures something to show for each.
    project(QStringLiteral("alpha"), R"("scoring":{"overall_gem_score":80},"report":{"vision":"Fotos sortieren","dimensions":[{"k":"code","l":"Code","v":70,"g":"g"},{"k":"tests","l":"Tests","v":20,"g":"g"}]})",
            R"(,"stale_days":3)");
    // Has no report and no stale days. The verdict prompt then uses the note as the vision and
    // counts zero days at rest.
    project(QStringLiteral("beta"), R"("scoring":{"overall_gem_score":40,"ai_note":"Notiz Beta"})", {});
    // The scoring part is empty and the score of 55 stands in the report instead. The project
    // still counts as scored and is offered to the agent. It has no vision either, which prompts
    // show as a dash.
    project(QStringLiteral("gamma"), R"("scoring":{},"report":{"overall_gem_score":55})", R"(,"stale_days":200)");
    // The highest score and the same words as alpha, so only the retired mark can keep this one
    // out.
    project(QStringLiteral("retired"), R"("scoring":{"overall_gem_score":90,"ai_note":"Fotos sortieren"},"retired":true)", {});
    // Shares alpha's words too, but has no score in either place.
    project(QStringLiteral("unscored"), R"("scoring":{"ai_note":"Fotos sortieren"})", {});
}

// Builds a readable verdict that differs only in its target. The name is put between the quotes as
// it is, so it must not contain quotes or backslashes: "alpha" gives a text ending in
// "merge_ziel":"alpha"}.
QString verdictJson(const QString &target)
{
    return QStringLiteral(R"({"typ":"merge","begruendung":"Zwei Anläufe.","empfehlung":"In alpha aufgehen lassen","merge_ziel":")")
           + target + QStringLiteral("\"}");
}

} // namespace

void TestStoreResonance::initTestCase()
{
    // Has to exist before init runs, since init already asks it for a path.
    m_home = std::make_unique<TempHome>();
}

void TestStoreResonance::init()
{
    // Must come before root() is used below, or this case would reuse the folder of the previous
    // one.
    ++m_case;
    QDir().mkpath(root());
}

void TestStoreResonance::project(const QString &name, const QByteArray &fields, const QByteArray &git) const
{
    const QString path = folder(name);
    QDir().mkpath(path + QStringLiteral("/.git"));
    // Both pieces are pasted into the JSON text. The git facts land inside the git object and so
    // need a leading comma, as in ,"stale_days":3, while the fields follow after it and must be
    // complete members without outer braces. Calling this again for the same name is how a test
    // changes a project.
    writeRecord(path, R"({"tolvar_version":1,"project_path":")" + path.toUtf8()
                          + R"(","git":{"is_repo":true,"has_uncommitted_changes":false)" + git + "}," + fields + "}");
}

std::unique_ptr<TolvarStore> TestStoreResonance::store(std::shared_ptr<FakeProvider> provider) const
{
    TolvarConfig config;
    config.aiProvider = QStringLiteral("jcode");
    config.jcodeModel = QStringLiteral("deepmodel");
    config.watchedFolders.append(WatchFolder::create(root()));
    // Saved before the store is built, because the constructor is not handed the configuration.
    // One test calls this method for the saved settings alone and drops the store.
    config.save();
    auto s = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    // Without a provider the store has to get by with its offline comparison.
    if (provider)
        s->adoptProvider(provider);
    return s;
}

QUuid TestStoreResonance::idOf(const TolvarStore &store, const QString &name)
{
    // Compares names exactly, including case, and takes the first match.
    for (const auto &folder : store.cachedFolders()) {
        if (folder.displayName == name)
            return folder.id;
    }
    qFatal("no project %s", qPrintable(name));
}

QStringList TestStoreResonance::membersOf(const TolvarStore &store, const Cluster &cluster)
{
    QStringList names;
    for (const QUuid &id : cluster.memberIds) {
        for (const auto &folder : store.cachedFolders()) {
            if (folder.id == id)
                names.append(folder.displayName);
        }
    }
    return names;
}

QString TestStoreResonance::fixture(const QString &name)
{
    // The data directory is a string literal set by the build, so it joins with the next literal
    // at compile time and the fixtures are found from any working directory.
    QFile file(QStringLiteral(TOLVAR_TEST_DATA_DIR "/prompts/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

QString TestStoreResonance::logSince(qint64 mark)
{
    TolvarLogger::flush();
    QFile f(TolvarLogger::filePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The mark is a byte offset, so the file is positioned before the bytes are decoded as UTF-8.
    f.seek(mark);
    return QString::fromUtf8(f.readAll());
}

// -- offline -------------------------------------------------------------------------------

void TestStoreResonance::offlineDuplicates()
{
    project(QStringLiteral("foto-app"), R"("scoring":{"overall_gem_score":70},"report":{"vision":"Web-App für Fotos"})");
    project(QStringLiteral("fotos"), R"("scoring":{"overall_gem_score":20,"ai_note":"web app, FOTOS!"}, "report":{"vision":"Foto-App Web"})");
    // Has no word in common with the others and must stay outside the group.
    project(QStringLiteral("steuer"), R"("scoring":{"overall_gem_score":50,"ai_note":"Belege sammeln"})");
    // Uses the same words as foto-app, so it would join the group if retired projects were not
    // left out.
    project(QStringLiteral("alt"), R"("scoring":{"overall_gem_score":50,"ai_note":"Web-App für Fotos"},"retired":true)");
    auto s = store();
    QSignalSpy computing(s.get(), &TolvarStore::computingResonancesChanged);
    s->computeResonances();
    // The flag is already set when the call returns, before the event loop has run. That is what
    // lets the second call see a run in progress.
    QVERIFY(s->computingResonances());
    s->computeResonances(); // ignored while one runs
    waitIdle(*s);
    QVERIFY(!s->computingResonances());
    // One change for the start and one for the end. A second run would have added to this count.
    QCOMPARE(computing.size(), 2);

    // "foto-app. Web-App für Fotos" and "fotos. web app, FOTOS!. Foto-App Web"
    // both come down to {foto, fotos, web}.
    QCOMPARE(s->resonanceClusters().size(), 1);
    // Taken as a copy, because dismissing the cluster below empties the list it came from.
    const Cluster cluster = s->resonanceClusters().first();
    const QList<QUuid> members{idOf(*s, QStringLiteral("foto-app")), idOf(*s, QStringLiteral("fotos"))};
    QCOMPARE(cluster.memberIds, members);
    // The ids are passed in reverse on purpose: a cluster's id depends on who its members are and
    // not on their order, so it stays the same across runs.
    QCOMPARE(cluster.id, ResonanceEngine::clusterId({members.at(1), members.at(0)}));
    // Word order, case, punctuation and repeats don't matter. Both texts leave the same three
    // words, so three shared out of three gives 1.0.
    const float expected = ResonanceEngine::tokenSimilarity(QStringLiteral("foto-app. Web-App für Fotos"),
                                                            QStringLiteral("fotos. web app, FOTOS!. Foto-App Web"));
    QCOMPARE(expected, 1.0f);
    QCOMPARE(cluster.maxSimilarity, 1.0f);
    QCOMPARE(cluster.kind, ResonanceEngine::Kind::duplikat);

    // Takes effect on the shown list at once, without a new computation.
    s->dismissResonance(cluster.id);
    QVERIFY(s->resonanceClusters().isEmpty());
    QCOMPARE(s->dismissedResonanceIds(), QSet<QUuid>{cluster.id});
    // The projects are unchanged, so the same cluster with the same id is found again, and the
    // remembered dismissal has to filter it out.
    s->computeResonances();
    waitIdle(*s);
    QVERIFY(s->resonanceClusters().isEmpty());
}

void TestStoreResonance::offlineKeepsVerdictsOfClustersFoundAgain()
{
    // The two notes are identical and only the names differ, which is enough for the offline pass
    // to group them.
    project(QStringLiteral("eins"), R"("scoring":{"overall_gem_score":70,"ai_note":"Kalender synchronisieren"})");
    project(QStringLiteral("zwei"), R"("scoring":{"overall_gem_score":70,"ai_note":"Kalender synchronisieren"})");
    auto provider = std::make_shared<FakeProvider>();
    // The grouping answer is unreadable, a verdict readable.
    provider->answer = [](const QString &prompt) {
        // The phrase occurs in the grouping prompt only, so one fake can answer both kinds of
        // request. Other cases tell the prompts apart in the same way.
        return prompt.contains(QLatin1String("ALLE Projekte")) ? QStringLiteral("Keine Ahnung.")
                                                                : verdictJson(QStringLiteral("eins"));
    };
    auto s = store(provider);
    // Taken before the computation starts, so the warning checked below belongs to this run and
    // not to an earlier case.
    const qint64 mark = logMark();
    s->computeResonances();
    waitIdle(*s);
    QVERIFY(logSince(mark).contains(QStringLiteral("WARN llmResonances: no parseable cluster result — falling back")));
    QCOMPARE(s->resonanceClusters().size(), 1);
    const Cluster cluster = s->resonanceClusters().first();
    // The store doesn't ask for verdicts on its own after the offline pass, so the test requests
    // one to have something to keep.
    s->resonanceVerdict(cluster);
    waitIdle(*s);
    QVERIFY(s->resonanceVerdicts().contains(cluster.id));

    // Found again offline: its verdict stays, hidden or not.
    s->dismissResonance(cluster.id);
    s->computeResonances();
    waitIdle(*s);
    QVERIFY(s->resonanceVerdicts().contains(cluster.id));
    // No longer found: dropped.
    project(QStringLiteral("zwei"), R"("scoring":{"overall_gem_score":70,"ai_note":"Rechnungen schreiben"})");
    // The record was changed on disk behind the store's back. Without the refresh the next pass
    // would still compare the old note and find the pair again.
    s->refreshCache();
    s->computeResonances();
    waitIdle(*s);
    QVERIFY(s->resonanceVerdicts().isEmpty());
}

// The offline pass runs on a thread of its own, kept for it: passes that
// landed on whichever pool thread was free left memory behind in a new
// thread's allocator arena at every opening of the resonance window. So it
// also finishes while every thread of the shared pool is taken.
void TestStoreResonance::offlineClusteringDoesNotWaitForTheSharedPool()
{
    project(QStringLiteral("eins"), R"("scoring":{"overall_gem_score":70,"ai_note":"Kalender synchronisieren"})");
    project(QStringLiteral("zwei"), R"("scoring":{"overall_gem_score":70,"ai_note":"Kalender synchronisieren"})");
    auto provider = std::make_shared<FakeProvider>();
    provider->answer = [](const QString &) { return QStringLiteral("Keine Ahnung."); };
    auto s = store(provider);
    // Lets the store come to rest before the pool is blocked, so nothing it began earlier gets
    // stuck behind the blocking tasks.
    waitIdle(*s);
    QThreadPool *pool = QThreadPool::globalInstance();
    // Both semaphores are declared before the guard and are therefore destroyed after it. The
    // tasks hold references to them and must have ended by then.
    QSemaphore release;
    QSemaphore started;
    const int threads = pool->maxThreadCount();
    // Runs on each way out, including the early return of a failed check. Otherwise the tasks
    // would hold the pool's threads for good. Releasing as many permits as there are tasks frees
    // those that have not started yet as well.
    const auto freed = qScopeGuard([&]() {
        release.release(threads);
        pool->waitForDone();
    });
    for (int i = 0; i < threads; ++i) {
        pool->start([&]() {
            started.release();
            release.acquire();
        });
    }
    // Succeeds only once each task has signalled from its own thread, which proves that no pool
    // thread is free when the computation starts.
    QVERIFY(started.tryAcquire(threads, 10000));
    s->computeResonances();
    // Waits for the computation alone, not for an idle store. The blocking tasks are still parked
    // here, so an end can only be reached without a thread of the shared pool.
    QTRY_VERIFY_WITH_TIMEOUT(!s->computingResonances(), 20000);
    QCOMPARE(s->resonanceClusters().size(), 1);
    QCOMPARE(membersOf(*s, s->resonanceClusters().first()), (QStringList{QStringLiteral("eins"), QStringLiteral("zwei")}));
}

// -- the agent's proposal --------------------------------------------------------------------

void TestStoreResonance::agentAnswerInProse()
{
    // The lambda binds the test object, since the free function that lists the projects can't
    // reach the private member that writes them.
    photoPortfolio([this](const QString &n, const QByteArray &f, const QByteArray &g) { project(n, f, g); });
    auto provider = std::make_shared<FakeProvider>();
    provider->answer = [](const QString &) {
        // Chatter before and after and a code fence around the JSON: the reader has to pick the
        // object out of the text. Names match in any case, so GAMMA is gamma, but " alpha" with
        // its leading space is not alpha. That leaves the second group with beta alone, below the
        // two members a group needs.
        return QStringLiteral(
            "Gern! Hier ist das Ergebnis:\n```json\n{\"clusters\":["
            // Counts: two known names, one in another case, one unknown.
            "{\"projekte\":[\"GAMMA\",\"niemand\",\"alpha\"],\"typ\":\"merge\",\"begruendung\":\"b1\",\"empfehlung\":\"e1\",\"merge_ziel\":\"alpha\"},"
            // One match only: skipped, verdict too.
            "{\"projekte\":[\"beta\",\" alpha\"],\"typ\":\"duplikat\",\"begruendung\":\"b2\",\"empfehlung\":\"e2\",\"merge_ziel\":null},"
            // Retired and unscored projects are never offered.
            "{\"projekte\":[\"retired\",\"unscored\"],\"typ\":\"duplikat\",\"begruendung\":\"b3\",\"empfehlung\":\"e3\"}"
            "]}\n```\nViel Erfolg bei der Arbeit.");
    };
    auto s = store(provider);
    s->computeResonances();
    waitIdle(*s);

    // Compares the full list, so it checks the wording as well as the number of requests: the
    // verdicts came with the grouping answer and needed no further prompt.
    QCOMPARE(provider->prompts, QStringList{fixture(QStringLiteral("resonance-clusters.txt"))});
    QCOMPARE(provider->models, QStringList{"deepmodel"});
    QCOMPARE(s->resonanceClusters().size(), 1);
    const Cluster cluster = s->resonanceClusters().first();
    // Members stand in the order of the answer, with the unknown name dropped.
    QCOMPARE(membersOf(*s, cluster), (QStringList{"gamma", "alpha"}));
    // The agent gives no similarity figure, so the value stays at zero and says nothing about how
    // alike the members are.
    QCOMPARE(cluster.maxSimilarity, 0.0f);
    QCOMPARE(cluster.kind, ResonanceEngine::Kind::mergeKandidat);
    // Alpha comes first here although the cluster lists gamma first; the id is the same.
    QCOMPARE(cluster.id, ResonanceEngine::clusterId({idOf(*s, QStringLiteral("alpha")), idOf(*s, QStringLiteral("gamma"))}));
    QCOMPARE(s->resonanceVerdicts().size(), 1);
    // The target is kept as the plain name the agent wrote. It is matched to a project only when
    // the merge target is asked for.
    QCOMPARE(s->resonanceVerdicts().value(cluster.id),
             (ResonanceVerdict{QStringLiteral("merge"), QStringLiteral("b1"), QStringLiteral("e1"), QStringLiteral("alpha")}));
    QVERIFY(!s->computingResonances());
}

void TestStoreResonance::agentPathReplacesVerdicts()
{
    photoPortfolio([this](const QString &n, const QByteArray &f, const QByteArray &g) { project(n, f, g); });
    auto provider = std::make_shared<FakeProvider>();
    // The fake reads this string through a reference, so assigning to it later changes the next
    // answer. Neither type leads to a kind of its own: "synergie" and the capitalised "Duplikat"
    // both end up as ueberlappung.
    QString grouping = QStringLiteral(
        R"({"clusters":[{"projekte":["alpha","beta"],"typ":"synergie","begruendung":"b1","empfehlung":"e1"},)"
        R"({"projekte":["beta","alpha"],"typ":"Duplikat","begruendung":"b2","empfehlung":"e2"}]})");
    provider->answer = [&grouping](const QString &prompt) {
        return prompt.contains(QLatin1String("ALLE Projekte")) ? grouping : verdictJson(QStringLiteral("beta"));
    };
    auto s = store(provider);
    const QUuid pair = ResonanceEngine::clusterId({idOf(*s, QStringLiteral("alpha")), idOf(*s, QStringLiteral("beta"))});
    const QUuid other = ResonanceEngine::clusterId({idOf(*s, QStringLiteral("alpha")), idOf(*s, QStringLiteral("gamma"))});

    // A verdict asked for earlier does not survive the agent's answer.
    s->resonanceVerdict(Cluster{other, {idOf(*s, QStringLiteral("alpha")), idOf(*s, QStringLiteral("gamma"))}, 0.3f,
                                ResonanceEngine::Kind::ueberlappung});
    waitIdle(*s);
    QVERIFY(s->resonanceVerdicts().contains(other));
    s->computeResonances();
    waitIdle(*s);

    // The same members twice: both clusters stay, the later verdict counts.
    QCOMPARE(s->resonanceClusters().size(), 2);
    QCOMPARE(s->resonanceClusters().at(0).id, pair);
    QCOMPARE(s->resonanceClusters().at(1).id, pair);
    QCOMPARE(s->resonanceClusters().at(0).kind, ResonanceEngine::Kind::ueberlappung);
    QCOMPARE(s->resonanceClusters().at(1).kind, ResonanceEngine::Kind::ueberlappung);
    // A single key is left: the verdict for alpha and gamma is gone because an agent's answer
    // replaces the whole set, unlike the offline pass.
    QCOMPARE(s->resonanceVerdicts().keys(), QList<QUuid>{pair});
    QCOMPARE(s->resonanceVerdicts().value(pair).begruendung, QStringLiteral("b2"));

    // Hidden while the answer is awaited: filtered on arrival, its verdict kept.
    provider->delayMs = 200;
    // The answer takes 200 ms, so the dismissal on the next line comes while the request is still
    // open.
    s->computeResonances();
    s->dismissResonance(pair);
    waitIdle(*s);
    QVERIFY(s->resonanceClusters().isEmpty());
    QVERIFY(s->resonanceVerdicts().contains(pair));

    // An answer that names no two offered projects: nothing, no fallback.
    grouping = QStringLiteral(R"({"clusters":[{"projekte":["alpha"],"typ":"merge","begruendung":"b","empfehlung":"e"}]})");
    s->computeResonances();
    waitIdle(*s);
    QVERIFY(s->resonanceClusters().isEmpty());
    // The verdict kept a moment ago goes too. The answer was readable, so it replaces the old
    // results even though it yields no group.
    QVERIFY(s->resonanceVerdicts().isEmpty());
}

// -- verdicts and plans -----------------------------------------------------------------------

void TestStoreResonance::verdictPromptAndGuards()
{
    photoPortfolio([this](const QString &n, const QByteArray &f, const QByteArray &g) { project(n, f, g); });
    auto provider = std::make_shared<FakeProvider>();
    provider->answer = [](const QString &) { return QStringLiteral("Dazu sage ich nichts."); };
    auto s = store(provider);
    // The id is random and the middle member is unknown to the store, so the fixture shows what
    // the prompt makes of a member that can't be found.
    const Cluster cluster{QUuid::createUuid(),
                          {idOf(*s, QStringLiteral("alpha")), QUuid::createUuid(), idOf(*s, QStringLiteral("gamma"))},
                          0.456f,
                          ResonanceEngine::Kind::ueberlappung};
    const qint64 mark = logMark();
    s->resonanceVerdict(cluster);
    // Set before the call returns, which is what stops the repeated request on the next line.
    QVERIFY(s->verdictLoading().contains(cluster.id));
    s->resonanceVerdict(cluster); // running: not asked again
    waitIdle(*s);
    QVERIFY(s->verdictLoading().isEmpty());
    QCOMPARE(provider->prompts, QStringList{fixture(QStringLiteral("resonance-verdict.txt"))});
    QCOMPARE(provider->models, QStringList{"deepmodel"});
    // An answer that can't be read leaves no entry behind, so the id stays free for another
    // attempt.
    QVERIFY(s->resonanceVerdicts().isEmpty());
    QVERIFY(logSince(mark).contains(QStringLiteral("WARN resonanceVerdict: no parseable verdict for cluster ")
                                    + Uuids::toUpperText(cluster.id)));

    // Unreadable: may be asked again; once stored, never again.
    provider->answer = [](const QString &) { return QStringLiteral("```json\n") + verdictJson("alpha") + "\n```"; };
    // This time the verdict arrives in a code fence and is still read.
    s->resonanceVerdict(cluster);
    waitIdle(*s);
    QCOMPARE(s->resonanceVerdicts().value(cluster.id).mergeZiel, QStringLiteral("alpha"));
    s->resonanceVerdict(cluster);
    waitIdle(*s);
    // Three calls since the first answer came to rest or before it would have meant more prompts:
    // two were sent, the unreadable attempt and the one that was stored.
    QCOMPARE(provider->prompts.size(), 2);
    // An agent cluster is announced with 0 %.
    s->resonanceVerdict(Cluster{QUuid::createUuid(), {idOf(*s, QStringLiteral("beta"))}, 0.0f, ResonanceEngine::Kind::duplikat});
    waitIdle(*s);
    // Traces the fallbacks in one line: 0.0 becomes 0%, the missing stale days become 0d, and
    // beta's note stands where a vision would.
    QVERIFY(provider->prompts.last().contains(QStringLiteral("(max. Ähnlichkeit 0%):\n\n- beta: Gem 40, seit 0d ruhend, Vision: Notiz Beta\n\n")));
}

void TestStoreResonance::mergeTargetByName()
{
    project(QStringLiteral("Foto-App"), R"("scoring":{"overall_gem_score":70})");
    project(QStringLiteral("fotos"), R"("scoring":{"overall_gem_score":20})");
    project(QStringLiteral("draussen"), R"("scoring":{"overall_gem_score":20})");
    auto provider = std::make_shared<FakeProvider>();
    // Differs in case from the folder Foto-App, which must be found nevertheless. The fake holds a
    // reference, so the target can be changed between requests.
    QString target = QStringLiteral("foto-app");
    provider->answer = [&target](const QString &) { return verdictJson(target); };
    auto s = store(provider);
    // Derives the id from the members, so a different member list is a different cluster with a
    // verdict of its own.
    const auto clusterOf = [&s](const QList<QUuid> &ids) {
        return Cluster{ResonanceEngine::clusterId(ids), ids, 0.5f, ResonanceEngine::Kind::ueberlappung};
    };
    const Cluster cluster = clusterOf({idOf(*s, QStringLiteral("fotos")), idOf(*s, QStringLiteral("Foto-App"))});
    QCOMPARE(s->mergeTarget(cluster), std::nullopt); // no verdict yet
    s->resonanceVerdict(cluster);
    waitIdle(*s);
    // Returns the project with its real spelling, not the name as the verdict wrote it.
    QCOMPARE(s->mergeTarget(cluster)->displayName, QStringLiteral("Foto-App"));

    // A name outside the cluster, and a verdict without a target.
    target = QStringLiteral("draussen");
    // The extra random member gives this cluster a new id. With the two members alone, the stored
    // verdict would be found and the new target never requested.
    const Cluster outside = clusterOf({idOf(*s, QStringLiteral("fotos")), idOf(*s, QStringLiteral("Foto-App")),
                                       QUuid::createUuid()});
    s->resonanceVerdict(outside);
    waitIdle(*s);
    // Shows that the verdict did arrive, so the missing target below comes from the name and not
    // from a failed request.
    QVERIFY(s->resonanceVerdicts().contains(outside.id));
    QCOMPARE(s->mergeTarget(outside), std::nullopt);
    provider->answer = [](const QString &) {
        return QStringLiteral(R"({"typ":"synergie","begruendung":"b","empfehlung":"e","merge_ziel":null})");
    };
    const Cluster none = clusterOf({idOf(*s, QStringLiteral("draussen")), idOf(*s, QStringLiteral("fotos"))});
    s->resonanceVerdict(none);
    waitIdle(*s);
    QCOMPARE(s->mergeTarget(none), std::nullopt);
    // Without a target, retiring does nothing at all.
    s->retireAllButMergeTarget(none);
    waitIdle(*s);
    QVERIFY(s->dismissedResonanceIds().isEmpty());
    // The retired field is optional, so this asks that no mark was written at all, not merely that
    // it is false.
    QVERIFY(!s->cachedFolders().at(0).data->retired);
}

void TestStoreResonance::mergePlanPromptAndGuards()
{
    photoPortfolio([this](const QString &n, const QByteArray &f, const QByteArray &g) { project(n, f, g); });
    auto provider = std::make_shared<FakeProvider>();
    auto s = store(provider);
    const QList<QUuid> ids{idOf(*s, QStringLiteral("alpha")), idOf(*s, QStringLiteral("gamma"))};
    const Cluster cluster{ResonanceEngine::clusterId(ids), ids, 0.5f, ResonanceEngine::Kind::mergeKandidat};

    // A blank plan stores nothing and warns.
    provider->answer = [](const QString &) { return QStringLiteral(" \n\t\n "); };
    // No verdict has been requested yet at this point, so the first plan prompt shows the form
    // without one.
    const qint64 mark = logMark();
    s->mergePlan(cluster);
    QVERIFY(s->mergePlanLoading().contains(cluster.id));
    waitIdle(*s);
    QVERIFY(s->mergePlanLoading().isEmpty());
    QVERIFY(s->mergePlans().isEmpty());
    QVERIFY(logSince(mark).contains(QStringLiteral("WARN mergePlan: empty plan for cluster ")
                                    + Uuids::toUpperText(cluster.id)));
    // Without a verdict, an empty line stands in for it.
    QVERIFY(provider->prompts.first().contains(QStringLiteral("(Pfad: ") + folder(QStringLiteral("gamma"))
                                               + QStringLiteral("): —\n\n\nErstelle")));

    // The plan comes with blanks and line breaks at both ends, to show below that the ends are
    // trimmed while the break between the two steps stays.
    provider->answer = [](const QString &prompt) {
        return prompt.contains(QLatin1String("Beurteile")) ? verdictJson(QStringLiteral("alpha"))
                                                           : QStringLiteral("\n 1. Code von gamma nach alpha\n2. gamma einstellen \n\n");
    };
    // The verdict has to be stored before the plan is requested, because the expected plan prompt
    // includes it.
    s->resonanceVerdict(cluster);
    waitIdle(*s);
    s->mergePlan(cluster);
    waitIdle(*s);
    QString expected = fixture(QStringLiteral("merge-plan.txt"));
    // Project paths appear in the prompt and the home is temporary, so the fixture carries a
    // placeholder for them.
    expected.replace(QStringLiteral("{ROOT}"), root());
    QCOMPARE(provider->prompts.last(), expected);
    QCOMPARE(s->mergePlans().value(cluster.id), QStringLiteral("1. Code von gamma nach alpha\n2. gamma einstellen"));
    // A stored plan may be asked for anew; a second request while one runs
    // is not sent. An empty answer keeps the plan shown, a new one replaces it.
    const qsizetype asked = provider->prompts.size();
    provider->answer = [](const QString &) { return QStringLiteral("  "); };
    s->mergePlan(cluster);
    s->mergePlan(cluster);
    QVERIFY(s->mergePlanLoading().contains(cluster.id));
    waitIdle(*s);
    // Two calls, one prompt. The count is taken relative to the earlier requests, so it holds
    // whatever was sent before.
    QCOMPARE(provider->prompts.size(), asked + 1);
    QCOMPARE(s->mergePlans().value(cluster.id), QStringLiteral("1. Code von gamma nach alpha\n2. gamma einstellen"));
    provider->answer = [](const QString &) { return QStringLiteral("1. alles nach alpha"); };
    // Created only now, so that changes from the earlier plans are not counted.
    QSignalSpy plans(s.get(), &TolvarStore::mergePlansChanged);
    s->mergePlan(cluster);
    waitIdle(*s);
    QCOMPARE(provider->prompts.size(), asked + 2);
    // The same prompt as before: the plan already stored does not flow into the request for a new
    // one.
    QCOMPARE(provider->prompts.last(), expected);
    QCOMPARE(s->mergePlans().value(cluster.id), QStringLiteral("1. alles nach alpha"));
    QCOMPARE(plans.count(), 1);
}

void TestStoreResonance::retireAllButTheTarget()
{
    project(QStringLiteral("alpha"), R"("scoring":{"overall_gem_score":80,"ai_note":"Fotos sortieren"})");
    project(QStringLiteral("beta"), R"("scoring":{"overall_gem_score":30,"ai_note":"Fotos sortieren"})");
    project(QStringLiteral("gamma"), R"("scoring":{"overall_gem_score":30,"ai_note":"Fotos sortieren"},"retired":true)");
    // As similar as the others but left out of the cluster below, to show that retiring follows
    // membership and not likeness.
    project(QStringLiteral("delta"), R"("scoring":{"overall_gem_score":30,"ai_note":"Fotos sortieren"})");
    auto provider = std::make_shared<FakeProvider>();
    provider->answer = [](const QString &prompt) {
        // The upper-case target has to match alpha. The unreadable grouping answer sends the later
        // recomputation down the offline path.
        return prompt.contains(QLatin1String("ALLE Projekte")) ? QStringLiteral("nichts") : verdictJson("ALPHA");
    };
    auto s = store(provider);
    const QList<QUuid> ids{idOf(*s, QStringLiteral("alpha")), idOf(*s, QStringLiteral("beta")),
                           idOf(*s, QStringLiteral("gamma"))};
    const Cluster cluster{ResonanceEngine::clusterId(ids), ids, 0.9f, ResonanceEngine::Kind::duplikat};
    s->resonanceVerdict(cluster);
    waitIdle(*s);

    // Collects one entry per started computation. The check relies on beta being the second cached
    // project: gamma was retired from the outset and would prove nothing.
    QList<bool> computingWhenAsked;
    // Connected after the verdict has settled, so only the computation set off by retiring is
    // recorded.
    connect(s.get(), &TolvarStore::computingResonancesChanged, this, [&]() {
        if (s->computingResonances()) {
            // The recomputation starts only after the marks were read back.
            computingWhenAsked.append(s->cachedFolders().at(1).data->retired.value_or(false));
        }
    });
    s->retireAllButMergeTarget(cluster);
    // The cluster is dismissed before the call returns, ahead of the waiting for records to be
    // written.
    QCOMPARE(s->dismissedResonanceIds(), QSet<QUuid>{cluster.id});
    waitIdle(*s);

    // Reads the record from disk rather than from the store's cache, so it proves that the marks
    // were saved.
    const auto retired = [this](const QString &name) {
        return ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(folder(name)))->retired;
    };
    // The target's record gets no mark, not even a false one.
    QCOMPARE(retired(QStringLiteral("alpha")), std::nullopt);
    QCOMPARE(retired(QStringLiteral("beta")), std::optional<bool>(true));
    QCOMPARE(retired(QStringLiteral("gamma")), std::optional<bool>(true));
    QCOMPARE(retired(QStringLiteral("delta")), std::nullopt); // not a member
    // One entry means exactly one recomputation, and true means that it already saw beta as
    // retired.
    QCOMPARE(computingWhenAsked, QList<bool>{true});
    // Offline the retired members are gone: alpha and delta remain related.
    QCOMPARE(s->resonanceClusters().size(), 1);
    // These two form a new member set with a new id, so the dismissal of the earlier cluster
    // doesn't hide them.
    QCOMPARE(membersOf(*s, s->resonanceClusters().first()), (QStringList{"alpha", "delta"}));
}

void TestStoreResonance::focusIsCompared()
{
    auto s = store();
    QSignalSpy focus(s.get(), &TolvarStore::resonanceFocusChanged);
    const QUuid id = QUuid::createUuid();
    s->setResonanceFocus(id);
    // Setting the same value again must stay silent, or views bound to the focus would update for
    // nothing. Clearing an empty focus follows the same rule below.
    s->setResonanceFocus(id);
    QCOMPARE(focus.size(), 1);
    s->setResonanceFocus(std::nullopt);
    s->setResonanceFocus(std::nullopt);
    QCOMPARE(focus.size(), 2);
    QCOMPARE(s->resonanceFocus(), std::nullopt);
}

namespace {

// Stands in for jcode: answers each kind of prompt from its file in
// $FAKE_JCODE_DIR, an empty envelope otherwise (the warm-up run).
const QByteArray kFakeJcode = R"sh(#!/bin/sh
for prompt; do :; done
case "$prompt" in
  *"ALLE Projekte"*) cat "$FAKE_JCODE_DIR/clusters" ;;
  *"Beurteile"*) cat "$FAKE_JCODE_DIR/verdict" ;;
  *"Merge-Plan"*) cat "$FAKE_JCODE_DIR/plan" ;;
  *"Frage: "*) cat "$FAKE_JCODE_DIR/answer" ;;
  *) printf '{"text":""}' ;;
esac
)sh";

// A wrong exit code only prints a warning with the probe's error text. Output that is not a JSON
// object gives an empty object, so it is the caller's comparisons that then fail.
QJsonObject probeJson(const QStringList &args, int expectedExit = 0, const QByteArray &input = {})
{
    const ProbeOutput run = runProbe(args, input);
    if (run.exitCode != expectedExit)
        qWarning("probe %s: exit %d: %s", qPrintable(args.join(' ')), run.exitCode, run.err.constData());
    return QJsonDocument::fromJson(run.out).object();
}

} // namespace

void TestStoreResonance::probeVerbs()
{
    const QString fakeDir = m_home->path(QStringLiteral("jcode%1").arg(m_case));
    QDir().mkpath(fakeDir);
    // Child processes inherit the variable, which is how the script started by the probe finds its
    // answers.
    qputenv("FAKE_JCODE_DIR", fakeDir.toUtf8());
    // Wraps an answer in the object with a "text" member that is expected from jcode. Building it
    // through QJsonDocument takes care of the quotes inside the grouping answer.
    const auto envelope = [&fakeDir](const QString &file, const QString &text) {
        writeText(fakeDir + QLatin1Char('/') + file,
                  QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact));
    };
    // The script's loop runs through its arguments and ends with the last one in the variable,
    // which it takes as the prompt. The first matching phrase then picks the file to print.
    m_home->writeScript(QStringLiteral("jcode"), kFakeJcode);
    envelope(QStringLiteral("clusters"),
             QStringLiteral(R"(Bitte: {"clusters":[{"projekte":["alpha","beta"],"typ":"merge","begruendung":"b","empfehlung":"e","merge_ziel":"alpha"}]})"));
    // No verdict file is written: the grouping answer already brings the verdict for this cluster,
    // and a stored verdict is not requested again.
    envelope(QStringLiteral("plan"), QStringLiteral("1. beta nach alpha\n"));
    envelope(QStringLiteral("answer"), QStringLiteral("alpha kann das."));
    project(QStringLiteral("alpha"), R"("scoring":{"overall_gem_score":80},"report":{"vision":"Fotos","capabilities":[{"name":"Log-Rotation","detail":"Rotiert Logs.","tags":["logging"]}]})");
    project(QStringLiteral("beta"), R"("scoring":{"overall_gem_score":20},"report":{"vision":"Fotos"})");
    store(); // the settings: jcode on this watch folder

    // The steps run in order within one probe process, each number being an index into the
    // clusters. Retiring must come last, since it dismisses the cluster the other steps point at.
    const QJsonObject steps = probeJson({QStringLiteral("store"), QStringLiteral("resonance"), QStringLiteral("verdict"),
                                         QStringLiteral("0"), QStringLiteral("plan"), QStringLiteral("0"),
                                         QStringLiteral("focus"), QStringLiteral("0"), QStringLiteral("retire-rest"),
                                         QStringLiteral("0")});
    const QJsonObject resonance = steps.value(QStringLiteral("resonance")).toObject();
    const QString id = QJsonValue(resonance.value(QStringLiteral("focus"))).toString();
    // An id in text form has 36 characters: 32 digits and four hyphens, without braces. The log
    // lines use upper case as well.
    QCOMPARE(id.size(), 36);
    QCOMPARE(id, id.toUpper());
    QCOMPARE(resonance.value(QStringLiteral("dismissed")).toArray(), QJsonArray{id});
    QCOMPARE(resonance.value(QStringLiteral("plans")).toObject().value(id).toString(), QStringLiteral("1. beta nach alpha"));
    // Recomputed after beta was retired: the agent's group no longer counts.
    QVERIFY(resonance.value(QStringLiteral("clusters")).toArray().isEmpty());
    QVERIFY(ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(folder(QStringLiteral("beta"))))->retired.value_or(false));
    // Beta is now retired, so a new process finds no cluster and index 0 points at nothing: exit
    // code 1. Leaving the index out altogether gives 2 instead.
    QCOMPARE(runProbe({QStringLiteral("store"), QStringLiteral("resonance"), QStringLiteral("dismiss"), QStringLiteral("0")}).exitCode, 1);
    QCOMPARE(runProbe({QStringLiteral("store"), QStringLiteral("resonance"), QStringLiteral("dismiss")}).exitCode, 2);

    const QJsonObject search = probeJson({QStringLiteral("store"), QStringLiteral("search"), QStringLiteral("Logs rotieren"),
                                          QStringLiteral("--min"), QStringLiteral("0.1")});
    const QJsonObject knowledge = search.value(QStringLiteral("knowledge")).toObject();
    // Alpha's record holds the only capability of the two projects, so the index has a single
    // entry to find.
    QCOMPARE(knowledge.value(QStringLiteral("total")).toInt(), 1);
    QCOMPARE(knowledge.value(QStringLiteral("index")).toArray().first().toObject().value(QStringLiteral("dims")).toInt(), 512);
    QCOMPARE(knowledge.value(QStringLiteral("hits")).toArray().first().toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("Log-Rotation"));
    // The tag is stored in lower case and asked for in upper case.
    const QJsonObject tagged = probeJson({QStringLiteral("store"), QStringLiteral("tag"), QStringLiteral("LOGGING")});
    QCOMPARE(tagged.value(QStringLiteral("knowledge")).toObject().value(QStringLiteral("withTag")).toArray().size(), 1);
    QCOMPARE(probeJson({QStringLiteral("store"), QStringLiteral("ask"), QStringLiteral("Wer rotiert Logs?")})
                 .value(QStringLiteral("answer")).toString(),
             QStringLiteral("alpha kann das."));
    const QJsonObject scan = probeJson({QStringLiteral("store"), QStringLiteral("capscan"), QStringLiteral("--force")});
    // The progress window must appear once, close once and not be left open when the scan ends.
    QCOMPARE(scan.value(QStringLiteral("progressWindow")).toObject(),
             (QJsonObject{{QStringLiteral("shows"), 1}, {QStringLiteral("closes"), 1}, {QStringLiteral("open"), false}}));
    // The scan counts two of two, so the retired beta is included.
    QCOMPARE(scan.value(QStringLiteral("status")).toArray().last().toString(), QStringLiteral("✅ Wissen-Scan fertig: 2/2"));
    const QJsonObject startup = probeJson({QStringLiteral("store"), QStringLiteral("startup")});
    QCOMPARE(startup.value(QStringLiteral("knowledge")).toObject().value(QStringLiteral("index")).toArray().size(), 1);

    // The engine's own area.
    const QString a = QStringLiteral("00000000-0000-4000-8000-00000000000A");
    const QString b = QStringLiteral("00000000-0000-4000-8000-00000000000B");
    const ProbeOutput ab = runProbe({QStringLiteral("resonance"), QStringLiteral("id"), a, b});
    QCOMPARE(ab.out, runProbe({QStringLiteral("resonance"), QStringLiteral("id"), b, a}).out);
    // Only the output's line end is trimmed. The quotes are part of the expected value because the
    // probe prints a JSON string.
    QCOMPARE(runProbe({QStringLiteral("resonance"), QStringLiteral("classify"), QStringLiteral("--max"), QStringLiteral("0.3"),
                       QStringLiteral("60:59"), QStringLiteral("-:0")}).out.trimmed(),
             QByteArray("\"mergeKandidat\""));
    // Words come out in lower case and sorted. Length alone can't be what drops "App" and "für",
    // since "web" has three letters too and stays.
    QCOMPARE(runProbe({QStringLiteral("resonance"), QStringLiteral("tokens"), QStringLiteral("Web-App für Fotos")}).out.trimmed(),
             QByteArray(R"(["fotos","web"])"));
    // The text goes in as the probe's input, not as an argument, and an unreadable verdict is
    // reported as the bare word none.
    QCOMPARE(runProbe({QStringLiteral("resonance"), QStringLiteral("verdict")}, "kein Urteil").out.trimmed(), QByteArray("none"));
}

// Supplies a main with a core application, so the event loop runs without a display. The moc
// include after it is needed because the class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestStoreResonance)
#include "TestStoreResonance.moc"
