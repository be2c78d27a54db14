/*
 * Checks how the store ranks projects for a comeback, from record files on disk to the full
 * ranking, the short top list and the pending counts. Each test makes its repositories below its
 * own root, has that root watched and only then builds a store or starts the probe. One test
 * changes a record and a setting while the store is alive, to see when the ranking follows;
 * another reads the same ranking from the probe's JSON output.
 */
#include <QTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include "ProbeRunner.h"
#include "Services/Store/ComebackRanking.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;

class TestStoreRanking : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void ranksCachedRecords();
    void followsRecordAndSettingChanges();
    void probePrintsRankedAndTop();

private:
    QString root() const { return m_home->path(QStringLiteral("case%1").arg(m_case)); }
    void makeScored(const QString &name, qint64 gem, qint64 staleDays) const;
    std::unique_ptr<TempHome> m_home;
    int m_case = 0;
};

namespace {

QByteArray recordJson(const QString &path, qint64 gem, qint64 staleDays)
{
    // The stale days are written into the record as a given fact, so a repository made a moment
    // ago can pass for one untouched for 400 days.
    const QJsonObject git{{QStringLiteral("is_repo"), true},
                          {QStringLiteral("has_uncommitted_changes"), false},
                          {QStringLiteral("stale_days"), staleDays}};
    const QJsonObject record{{QStringLiteral("tolvar_version"), 1},
                             {QStringLiteral("project_path"), path},
                             {QStringLiteral("scoring"), QJsonObject{{QStringLiteral("overall_gem_score"), gem}}},
                             {QStringLiteral("git"), git}};
    return QJsonDocument(record).toJson();
}

QStringList names(const QList<PriorityProject> &rows)
{
    QStringList out;
    for (const auto &row : rows)
        out << row.name;
    return out;
}

} // namespace

void TestStoreRanking::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

void TestStoreRanking::init()
{
    ++m_case;
    QDir().mkpath(root());
    // All tests share one temp home, so default settings are saved first, in place of whatever an
    // earlier test left there.
    TolvarConfig().save();
}

void TestStoreRanking::makeScored(const QString &name, qint64 gem, qint64 staleDays) const
{
    // The record names the same path that makeRepo returned.
    const QString repo = makeRepo(root() + QLatin1Char('/') + name);
    writeRecord(repo, recordJson(repo, gem, staleDays));
}

void TestStoreRanking::ranksCachedRecords()
{
    makeScored(QStringLiteral("alpha"), 30, 400);
    makeScored(QStringLiteral("beta"), 85, 200);
    makeScored(QStringLiteral("gamma"), 88, 60);
    makeRepo(root() + QStringLiteral("/delta")); // no record
    watch({root()});
    TolvarStore store(StoreEnvironment::headless());

    const auto &ranked = store.prioritizedProjects();
    QCOMPARE(ranked.size(), 4);
    // The store must give the same result as ranking its cached folders and settings directly.
    // Together with the size check this shows that "delta" is ranked although it has no record.
    QCOMPARE(ranked, ComebackRanking::prioritizedProjects(store.cachedFolders(), store.config()));
    for (qsizetype i = 1; i < ranked.size(); ++i)
        QVERIFY(ranked.at(i - 1).priority >= ranked.at(i).priority);
    // Only projects worth a comeback make the top list, in rank order.
    QStringList top = names(store.topPriorityProjects());
    // The top list must begin with the overall leader. The names are sorted afterwards, so the
    // test does not fix whether "beta" or "gamma" leads. "alpha" stays out with its gem score of
    // 30, despite being stale the longest.
    QCOMPARE(top.first(), ranked.first().name);
    top.sort();
    QCOMPARE(top, (QStringList{QStringLiteral("beta"), QStringLiteral("gamma")}));
    // "delta" is the one project without a record.
    QCOMPARE(store.pendingTriageCount(), 1);
    // The gem scores 85 and 88 count here, while 30 does not.
    QCOMPARE(store.pendingDeepCount(60), 2);
}

void TestStoreRanking::followsRecordAndSettingChanges()
{
    // Equal stale days leave the gem score to decide the order, 90 before 88.
    makeScored(QStringLiteral("alpha"), 90, 100);
    makeScored(QStringLiteral("beta"), 88, 100);
    watch({root()});
    TolvarStore store(StoreEnvironment::headless());
    QCOMPARE(names(store.topPriorityProjects()), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    QCOMPARE(store.pendingDeepCount(60), 2);

    // A new record on disk reaches the ranking after the cache reload.
    writeRecord(root() + QStringLiteral("/alpha"), recordJson(root() + QStringLiteral("/alpha"), 20, 100));
    QCOMPARE(names(store.topPriorityProjects()).first(), QStringLiteral("alpha")); // cache not reloaded yet
    store.refreshCache();
    // At 20 "alpha" leaves the top list altogether instead of moving to second place.
    QCOMPARE(names(store.topPriorityProjects()), QStringList{QStringLiteral("beta")});
    QCOMPARE(store.pendingDeepCount(60), 1);

    // A setting the ranking reads (the user pushing a project's nudges away).
    const QString betaPath = store.prioritizedProjects().first().path;
    // No refreshCache() follows: the changed setting alone has to reach the ranking. With "beta"
    // pushed away and "alpha" already out, nothing is left at the top.
    store.updateConfig([&](TolvarConfig &config) { config.nudgeEngagement.insert(betaPath, -5); });
    QVERIFY(store.topPriorityProjects().isEmpty());
}

void TestStoreRanking::probePrintsRankedAndTop()
{
    makeScored(QStringLiteral("alpha"), 30, 400);
    makeScored(QStringLiteral("beta"), 85, 200);
    watch({root()});
    // The arguments name no folder, so the root must have been watched before the probe starts.
    const ProbeOutput out = runProbe({QStringLiteral("store"), QStringLiteral("state")});
    QCOMPARE(out.exitCode, 0);
    // Missing keys turn into empty objects and arrays, so unexpected output shows up as a wrong
    // size below.
    const QJsonObject state = QJsonDocument::fromJson(out.out).object().value(QStringLiteral("state")).toObject();
    const QJsonArray ranked = state.value(QStringLiteral("ranked")).toArray();
    QCOMPARE(ranked.size(), 2);
    const QJsonObject first = ranked.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("name")).toString(), QStringLiteral("beta"));
    QCOMPARE(first.value(QStringLiteral("eligible")).toBool(), true);
    // The "rank" is a weight, not a position: the larger number comes first.
    QVERIFY(first.value(QStringLiteral("rank")).toDouble() > ranked.at(1).toObject().value(QStringLiteral("rank")).toDouble());
    QVERIFY(!first.value(QStringLiteral("reason")).toString().isEmpty());
    // "ranked" holds an object per project, while "top" holds bare names.
    QCOMPARE(state.value(QStringLiteral("top")).toArray(), QJsonArray{QStringLiteral("beta")});
}

QTEST_GUILESS_MAIN(TestStoreRanking)
#include "TestStoreRanking.moc"
