/*
 * Checks the comeback ranking, from the arithmetic for one project up to the ordered portfolio,
 * using tables of hand-computed cases. The first tests call comebackRank directly with plain
 * numbers. Later ones wrap a record in a cached folder, pass it with a configuration to the row
 * builder and compare the resulting row. The portfolio test runs whole folder lists through
 * sorting, the top selection and the two funnel counters. The tests share no state: each builds
 * its inputs from the helpers in the unnamed namespace, whose default paths have to agree with one
 * another.
 */
#include <QTest>

#include <QTimeZone>

#include <limits>

#include "Services/Store/ComebackRanking.h"

using namespace tolvar;
using Tier = TolvarStore::Tier;
using Origin = ProjectLifecycle::RepoOrigin;
using Folders = QList<TolvarStore::FolderCache>;

// Qt Test pairs a slot with its table by name: X_data runs first and fills the rows, then X runs
// once per row. Renaming one without the other breaks the pair. rankStopsGrowingAfterAYear has no
// table and runs once.
class TestComebackRanking : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void workedValues_data();
    void workedValues();
    void reasonParts_data();
    void reasonParts();
    void restTextBounds_data();
    void restTextBounds();
    void eligibilityAndEngagement_data();
    void eligibilityAndEngagement();
    void rankStopsGrowingAfterAYear();
    void rowFields_data();
    void rowFields();
    void parentFolder_data();
    void parentFolder();
    void originFromRemote_data();
    void originFromRemote();
    void portfolio_data();
    void portfolio();
};

// Table columns are stored through Qt's metatype system, so the project's own types used in
// addColumn and QFETCH are declared here. The macro has to stand at global scope, outside the
// unnamed namespace. The Folders list needs no line of its own, because Qt derives the metatype of
// a QList from its element type.
Q_DECLARE_METATYPE(tolvar::TolvarStore::FolderCache)
Q_DECLARE_METATYPE(tolvar::PriorityProject)
Q_DECLARE_METATYPE(tolvar::TolvarConfig)
Q_DECLARE_METATYPE(tolvar::ProjectLifecycle::RepoOrigin)

namespace {

// An absent optional input in the rule tables.
constexpr int NA = std::numeric_limits<int>::min();

// Lets the integer tables express a missing value. Zero can't play that part, since an effort of 0
// is a real input with its own case in reasonParts.
std::optional<qint64> opt(int value)
{
    return value == NA ? std::nullopt : std::optional<qint64>(value);
}

// Only the first three arguments may be NA. Rest days, gem score and engagement are passed on as
// plain numbers, so NA there would arrive as a huge negative value.
ComebackRank rankOf(int impact, int progress, int effort, int staleDays, int gemScore, int engagement)
{
    return ComebackRanking::comebackRank(opt(impact), opt(progress), opt(effort), staleDays, gemScore, engagement);
}

// A project record built field by field.
class Record
{
public:
    // The setters return the same object, so calls can be chained in any order, and a field that
    // no setter touches keeps its default. A report exists only once a report setter or a roadmap
    // setter has been called.
    Record() { m_data.git.isRepo = true; }
    Record &gem(qint64 v) { return set(m_data.scoring.overallGemScore, v); }
    Record &impact(qint64 v) { return set(m_data.scoring.impact, v); }
    Record &progress(qint64 v) { return set(m_data.scoring.progress, v); }
    Record &effort(qint64 v) { return set(m_data.scoring.effortToComplete, v); }
    Record &note(const QString &v) { return set(m_data.scoring.aiNote, v); }
    Record &suggestion(const QString &v) { return set(m_data.scoring.aiSuggestion, v); }
    Record &reportGem(qint64 v) { return set(report().overallGemScore, v); }
    Record &reportImpact(qint64 v) { return set(report().impact, v); }
    Record &reportProgress(qint64 v) { return set(report().progress, v); }
    Record &reportEffort(qint64 v) { return set(report().effortToComplete, v); }
    Record &reportNote(const QString &v) { return set(report().aiNote, v); }
    Record &reportSuggestion(const QString &v) { return set(report().aiSuggestion, v); }
    // One item is enough to make the list non-empty, which is what the Deep tier case and the
    // funnel counts depend on.
    Record &roadmap()
    {
        report().roadmap = QList<RoadmapItem>{RoadmapItem{QStringLiteral("Export"), QStringLiteral("CSV"), {}, true}};
        return *this;
    }
    // Sets a roadmap that is present but has no items. This differs from leaving it unset, and the
    // funnel case expects such a project to be still waiting for its deep look.
    Record &emptyRoadmap()
    {
        report().roadmap = QList<RoadmapItem>{};
        return *this;
    }
    Record &stale(qint64 v) { return set(m_data.git.staleDays, v); }
    Record &commit(const QString &v) { return set(m_data.git.lastCommitMessage, v); }
    Record &url(const QString &v) { return set(m_data.git.githubUrl, v); }
    Record &retired(bool v = true) { return set(m_data.retired, v); }
    Record &favorite(qint64 v) { return set(m_data.favorite, v); }
    // Replaces the whole scan status, leaving just the git stamp filled. The date and the number
    // in the stamp are the same instant, written once as a UTC date and once as seconds.
    Record &gitHead(const QString &head)
    {
        ScanStatus status;
        status.git = ScanStamp{QDateTime::fromSecsSinceEpoch(1714557600, QTimeZone::utc()), head, 1714557600.0};
        m_data.scan = status;
        return *this;
    }
    // Lets a finished chain be passed straight to folder(). It hands out a copy, so the record can
    // be changed or reused afterwards.
    operator std::optional<TolvarData>() const { return m_data; }

private:
    template<typename Slot, typename V>
    Record &set(Slot &slot, V v)
    {
        slot = v;
        return *this;
    }
    // Creates the report on first use and returns the existing one after that, so several report
    // setters in a chain fill one report instead of overwriting each other.
    ReEntryReport &report()
    {
        if (!m_data.report)
            m_data.report = ReEntryReport{};
        return *m_data.report;
    }
    TolvarData m_data;
};

// A version 5 UUID is computed from its input, so equal names give equal ids. The cached folder
// and the expected row can therefore be built separately and still match on id.
QUuid idOf(const QString &name)
{
    return QUuid::createUuidV5(QUuid(), name);
}

// The default parent path is the one bareRow writes into its rows and the one most configurations
// here watch. Changing it in one place alone would break the path and parent folder comparisons.
TolvarStore::FolderCache folder(const QString &name, std::optional<TolvarData> data = std::nullopt,
                                const QString &under = QStringLiteral("/w/code"))
{
    return TolvarStore::FolderCache{idOf(name), name, under + QLatin1Char('/') + name, std::move(data)};
}

// The row of a project without a record, as the fallbacks give it.
PriorityProject bareRow(const QString &name, const QString &parent = QStringLiteral("code"))
{
    // The priority of 10 follows from the formula with nothing known: a missing effort gives 12.5
    // points, missing progress and value give 0, and zero rest days give a factor of 0.8, so 12.5
    // × 0.8 = 10. Cases start from this row and overwrite just what their record changes.
    PriorityProject row;
    row.id = idOf(name);
    row.name = name;
    row.path = QStringLiteral("/w/code/") + name;
    row.lastCommitMessage = QStringLiteral("—");
    row.parentFolder = parent;
    row.priority = 10.0;
    return row;
}

TolvarConfig configWatching(const QStringList &paths)
{
    TolvarConfig config;
    for (const QString &path : paths)
        config.watchedFolders.append(WatchFolder::create(path));
    return config;
}

QStringList namesOf(const QList<PriorityProject> &rows)
{
    QStringList names;
    for (const PriorityProject &row : rows)
        names.append(row.name);
    return names;
}

} // namespace

// The expected ranks follow score × (days / 365 + 0.8) × engagement factor, with days capped at
// 365. The score is 0.45 × value + 0.3 × progress + 0.25 × (100 − effort). First row: 36 + 21 + 20
// = 77, and 77 × 1.8 = 138.6.
void TestComebackRanking::workedValues_data()
{
    QTest::addColumn<int>("impact");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("effort");
    QTest::addColumn<int>("staleDays");
    QTest::addColumn<int>("gemScore");
    QTest::addColumn<int>("engagement");
    QTest::addColumn<bool>("eligible");
    QTest::addColumn<double>("rank");
    QTest::addColumn<QString>("reason");

    // clang-format off
    QTest::newRow("strong idea, nearly done, over a year") << 80 << 70 << 20 << 400 << 60 << 0  << true  << 138.6 << QStringLiteral("starke Idee · fast fertig · über 1 Jahr ruht");
    // Score 27 + 19.5 + 12.5 = 59, rest factor 90 / 365 + 0.8 = 1.0466, and engagement 2
    // multiplies by 1.3, which gives 80.27.
    QTest::newRow("far along, engaged")                    << 60 << 65 << 50 << 90  << 70 << 2  << true  << 80.27 << QStringLiteral("schon weit · 3 Monate ruht");
    // Without an impact the gem score becomes the value: 40.5 + 0 + 12.5 = 53, times 1.074 is
    // 56.92. Missing progress counts as 0, while missing effort counts like an effort of 50.
    QTest::newRow("gem score stands in for impact")        << NA << NA << NA << 100 << 90 << 0  << true  << 56.92 << QStringLiteral("3 Monate ruht");
    QTest::newRow("weak gem score")                        << NA << NA << NA << 45  << 55 << 0  << false << 34.39 << QStringLiteral("45d ruht");
    // The score of 82 would easily qualify, but engagement −3 rules the project out and also
    // scales its rank by 0.55. The reason text is still produced, since it doesn't depend on
    // eligibility.
    QTest::newRow("pushed away")                           << NA << 80 << 30 << 200 << 90 << -3 << false << 60.79 << QStringLiteral("fast fertig · schon weit · 6 Monate ruht");
    // Engagement 5 would give a factor of 1.75, but it is held at 1.6: 56.2 × 0.9644 × 1.6 =
    // 86.72.
    QTest::newRow("multiplier capped")                     << 76 << 40 << 60 << 60  << 40 << 5  << true  << 86.72 << QStringLiteral("starke Idee · 2 Monate ruht");
    QTest::newRow("nothing known")                         << NA << NA << NA << 0   << 0  << 0  << false << 10.0  << QString();
    // clang-format on
}

void TestComebackRanking::workedValues()
{
    QFETCH(int, impact);
    QFETCH(int, progress);
    QFETCH(int, effort);
    QFETCH(int, staleDays);
    QFETCH(int, gemScore);
    QFETCH(int, engagement);
    QFETCH(bool, eligible);
    QFETCH(double, rank);
    QFETCH(QString, reason);

    const ComebackRank result = rankOf(impact, progress, effort, staleDays, gemScore, engagement);
    QCOMPARE(result.eligible, eligible);
    // The table holds ranks rounded to two decimals, so the tolerance is half a unit of the last
    // one. On failure the message prints six decimals, enough to correct a row by hand.
    QVERIFY2(qAbs(result.rank - rank) < 0.005, qPrintable(QString::number(result.rank, 'f', 6)));
    QCOMPARE(result.reason, reason);
}

// Rest days are 0 in this test, so the text consists of the idea, effort and progress parts alone.
// At most two of these appear, in that fixed order, which is why progress is the one dropped when
// all three apply.
void TestComebackRanking::reasonParts_data()
{
    QTest::addColumn<int>("impact");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("effort");
    QTest::addColumn<int>("gemScore");
    QTest::addColumn<QString>("reason");

    // clang-format off
    QTest::newRow("all three apply: far along left out") << 80 << 90 << 10 << 0  << QStringLiteral("starke Idee · fast fertig");
    QTest::newRow("strong idea and far along")           << 75 << 60 << NA << 0  << QStringLiteral("starke Idee · schon weit");
    // Impact counts from 75 and progress from 60, as the row above shows, so 74 and 59 sit one
    // below. An effort of 36 is already too much for "fast fertig".
    QTest::newRow("just below every bound")              << 74 << 59 << 36 << 0  << QString();
    // The gem score replaces a missing impact in the rank, but not in the wording: even 90 yields
    // no "starke Idee".
    QTest::newRow("gem score 90 never a strong idea")    << NA << NA << NA << 90 << QString();
    QTest::newRow("effort 0 is nearly done")             << NA << NA << 0  << 0  << QStringLiteral("fast fertig");
    // clang-format on
}

void TestComebackRanking::reasonParts()
{
    QFETCH(int, impact);
    QFETCH(int, progress);
    QFETCH(int, effort);
    QFETCH(int, gemScore);
    QFETCH(QString, reason);
    QCOMPARE(rankOf(impact, progress, effort, 0, gemScore, 0).reason, reason);
}

// Below 30 days nothing is said, from 30 to 59 the days are given, and from 60 on whole months of
// 30 days, rounded down: 89 / 30 is 2 and 329 / 30 is 10. From 330 days, which would be month 11,
// the text switches to over a year. Negative days count as no rest.
void TestComebackRanking::restTextBounds_data()
{
    QTest::addColumn<int>("staleDays");
    QTest::addColumn<QString>("reason");

    // clang-format off
    QTest::newRow("29")  << 29  << QString();
    QTest::newRow("30")  << 30  << QStringLiteral("30d ruht");
    QTest::newRow("59")  << 59  << QStringLiteral("59d ruht");
    QTest::newRow("60")  << 60  << QStringLiteral("2 Monate ruht");
    QTest::newRow("89")  << 89  << QStringLiteral("2 Monate ruht");
    QTest::newRow("90")  << 90  << QStringLiteral("3 Monate ruht");
    QTest::newRow("329") << 329 << QStringLiteral("10 Monate ruht");
    QTest::newRow("330") << 330 << QStringLiteral("über 1 Jahr ruht");
    QTest::newRow("-5")  << -5  << QString();
    // clang-format on
}

void TestComebackRanking::restTextBounds()
{
    QFETCH(int, staleDays);
    QFETCH(QString, reason);
    QCOMPARE(rankOf(NA, NA, NA, staleDays, 0, 0).reason, reason);
}

// A project is eligible when its value is at least 55, its score at least 50 and its engagement
// above −3. The rows put one condition at or just past its limit while the others hold. Each
// engagement step changes the factor by 0.15, bounded by 0.4 and 1.6.
void TestComebackRanking::eligibilityAndEngagement_data()
{
    QTest::addColumn<int>("impact");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("gemScore");
    QTest::addColumn<int>("engagement");
    QTest::addColumn<bool>("eligible");
    // The rank of the same project at engagement 0 times this.
    QTest::addColumn<double>("multiplier");

    // Effort is absent throughout, so score = 12.5 + 0.3 progress + 0.45 value.
    // clang-format off
    QTest::newRow("value 55, score 50.15")            << 55  << 43  << 0   << 0  << true  << 1.0;
    // The score here is 12.5 + 13.5 + 24.3 = 50.3, so the value of 54 alone causes the refusal.
    QTest::newRow("value 54 is not enough")           << 54  << 45  << 0   << 0  << false << 1.0;
    // 12.5 + 6 + 31.5 is exactly 50, which shows that the limit itself is included. One point less
    // progress gives 49.7 and fails.
    QTest::newRow("score exactly 50")                 << 70  << 20  << 0   << 0  << true  << 1.0;
    QTest::newRow("score 49.7")                       << 70  << 19  << 0   << 0  << false << 1.0;
    QTest::newRow("gem score as value")               << NA  << 43  << 55  << 0  << true  << 1.0;
    // An impact that is present hides the gem score even when it is lower. The score of 12.5 + 30
    // + 18 = 60.5 would pass, but the value is 40.
    QTest::newRow("impact wins over gem score")       << 40  << 100 << 100 << 0  << false << 1.0;
    QTest::newRow("engagement -2 still eligible")     << 100 << 100 << 0   << -2 << true  << 0.7;
    QTest::newRow("engagement -3 never eligible")     << 100 << 100 << 0   << -3 << false << 0.55;
    QTest::newRow("engagement -4 hits the floor")     << 100 << 100 << 0   << -4 << false << 0.4;
    QTest::newRow("engagement -40 stays at floor")    << 100 << 100 << 0   << -40 << false << 0.4;
    QTest::newRow("engagement 3")                     << 100 << 100 << 0   << 3  << true  << 1.45;
    QTest::newRow("engagement 4 hits the cap")        << 100 << 100 << 0   << 4  << true  << 1.6;
    QTest::newRow("engagement 40 stays at cap")       << 100 << 100 << 0   << 40 << true  << 1.6;
    // clang-format on
}

void TestComebackRanking::eligibilityAndEngagement()
{
    QFETCH(int, impact);
    QFETCH(int, progress);
    QFETCH(int, gemScore);
    QFETCH(int, engagement);
    QFETCH(bool, eligible);
    QFETCH(double, multiplier);

    // Both ranks share the same 100 rest days, so score and rest factor cancel out and the
    // comparison isolates the engagement factor. That allows a far tighter tolerance than the
    // rounded figures in workedValues.
    const ComebackRank engaged = rankOf(impact, progress, NA, 100, gemScore, engagement);
    const ComebackRank neutral = rankOf(impact, progress, NA, 100, gemScore, 0);
    QCOMPARE(engaged.eligible, eligible);
    QVERIFY2(qAbs(engaged.rank - neutral.rank * multiplier) < 1e-9,
             qPrintable(QStringLiteral("%1 vs %2").arg(engaged.rank).arg(neutral.rank * multiplier)));
}

void TestComebackRanking::rankStopsGrowingAfterAYear()
{
    // The rest factor rises until day 365 and then stays put, so 400 and 100000 days have to give
    // the same rank as one year. The check at 364 makes sure the cap doesn't set in earlier.
    const double year = rankOf(80, 50, 40, 365, 0, 0).rank;
    QVERIFY(rankOf(80, 50, 40, 364, 0, 0).rank < year);
    QCOMPARE(rankOf(80, 50, 40, 400, 0, 0).rank, year);
    QCOMPARE(rankOf(80, 50, 40, 100000, 0, 0).rank, year);
}

// Each case pairs a cached folder with the full row expected from it. A record that adds nothing
// leaves the bare row's fallbacks in place, such as the dash for the commit message.
void TestComebackRanking::rowFields_data()
{
    QTest::addColumn<TolvarStore::FolderCache>("folder");
    QTest::addColumn<PriorityProject>("expected");

    QTest::newRow("no record") << folder(QStringLiteral("bare")) << bareRow(QStringLiteral("bare"));

    {
        PriorityProject row = bareRow(QStringLiteral("empty"));
        row.tier = Tier::Discovered;
        QTest::newRow("record without scores") << folder(QStringLiteral("empty"), Record()) << row;
    }
    {
        PriorityProject row = bareRow(QStringLiteral("full"));
        row.gemScore = 60;
        row.staleDays = 400;
        row.priority = 138.6;
        row.lastCommitMessage = QStringLiteral("Export fertig");
        row.aiNote = QStringLiteral("Solide Basis");
        row.aiSuggestion = QStringLiteral("CSV-Export abschließen");
        row.githubUrl = QStringLiteral("https://github.com/someone/full");
        row.tier = Tier::Triaged;
        // The configuration used by rowFields names no GitHub account or organisation, so a GitHub
        // remote counts as someone else's.
        row.origin = Origin::foreign;
        row.headSha = QStringLiteral("a1b2c3d");
        row.favorite = 4;
        row.comebackReason = QStringLiteral("starke Idee · fast fertig · über 1 Jahr ruht");
        row.comebackEligible = true;
        // Plain auto copies the record out of the chain. A reference would dangle here, because
        // the setters return a reference to a temporary that is gone at the end of the statement.
        const auto data = Record()
                              .gem(60)
                              .impact(80)
                              .progress(70)
                              .effort(20)
                              .note(row.aiNote.value())
                              .suggestion(row.aiSuggestion.value())
                              .stale(400)
                              .commit(row.lastCommitMessage)
                              .url(row.githubUrl.value())
                              .gitHead(row.headSha.value())
                              .favorite(4);
        // Streaming copies the folder and the row into the table, so the changes made to row
        // further down leave this case as it is.
        QTest::newRow("everything from the score") << folder(QStringLiteral("full"), data) << row;

        // The same values, each known only to the report.
        row.id = idOf(QStringLiteral("report"));
        row.name = QStringLiteral("report");
        row.path = QStringLiteral("/w/code/report");
        // The second record sets no remote, scan or favourite, so these are cleared again. Without
        // a remote the origin falls back to local.
        row.githubUrl.reset();
        row.origin = Origin::local;
        row.headSha.reset();
        row.favorite.reset();
        const auto fromReport = Record()
                                    .reportGem(60)
                                    .reportImpact(80)
                                    .reportProgress(70)
                                    .reportEffort(20)
                                    .reportNote(row.aiNote.value())
                                    .reportSuggestion(row.aiSuggestion.value())
                                    .stale(400)
                                    .commit(row.lastCommitMessage);
        QTest::newRow("everything from the report") << folder(QStringLiteral("report"), fromReport) << row;
    }
    {
        // Each input falls back on its own; the score wins where it has a value.
        PriorityProject row = bareRow(QStringLiteral("mixed"));
        row.gemScore = 10;
        row.staleDays = 200;
        row.priority = (200.0 / 365 + 0.8) * 82; // score 17.5 + 24 + 40.5
        row.aiNote = QStringLiteral("aus der Bewertung");
        row.tier = Tier::Triaged;
        row.retireSuggested = true; // judged by the score's 10, not the report's 90
        row.comebackReason = QStringLiteral("starke Idee · fast fertig · 6 Monate ruht");
        row.comebackEligible = true;
        // Progress 80 comes from the score and hides the report's 5, while impact 90 and effort 30
        // exist just in the report. The value is therefore 90, and the gem score of 10 has no
        // effect on the rank. 200 days read as 6 months.
        const auto data = Record()
                              .gem(10)
                              .reportGem(90)
                              .reportImpact(90)
                              .progress(80)
                              .reportProgress(5)
                              .reportEffort(30)
                              .note(row.aiNote.value())
                              .reportNote(QStringLiteral("aus dem Bericht"))
                              .stale(200);
        QTest::newRow("score and report mixed") << folder(QStringLiteral("mixed"), data) << row;
    }
    {
        PriorityProject row = bareRow(QStringLiteral("old"));
        row.gemScore = 20;
        row.staleDays = 121;
        // With just a gem score of 20 the score is 0.45 × 20 + 12.5 = 21.5, and 121 rest days give
        // a factor of about 1.13, so the rank is about 24.33.
        row.priority = (121.0 / 365 + 0.8) * 21.5;
        row.tier = Tier::Triaged;
        row.retireSuggested = true;
        row.comebackReason = QStringLiteral("4 Monate ruht");
        QTest::newRow("retire suggested") << folder(QStringLiteral("old"), Record().gem(20).stale(121)) << row;

        row.id = idOf(QStringLiteral("gone"));
        row.name = QStringLiteral("gone");
        row.path = QStringLiteral("/w/code/gone");
        // Retiring changes neither rank nor reason. It just withdraws the suggestion to retire,
        // which would be pointless for a project already retired.
        row.retired = true;
        row.retireSuggested = false;
        QTest::newRow("retired keeps its rank")
            << folder(QStringLiteral("gone"), Record().gem(20).stale(121).retired()) << row;
    }
    {
        PriorityProject row = bareRow(QStringLiteral("deep"));
        row.gemScore = 0;
        // A roadmap alone is enough for the deep tier, without any score. The rank stays at the
        // bare 10, since a missing gem score adds nothing.
        row.tier = Tier::Deep;
        row.retired = false;
        QTest::newRow("deep without a gem score, retired false")
            << folder(QStringLiteral("deep"), Record().roadmap().retired(false)) << row;
    }
}

void TestComebackRanking::rowFields()
{
    QFETCH(TolvarStore::FolderCache, folder);
    QFETCH(PriorityProject, expected);

    // The watched path is the parent of the paths built by folder() and bareRow, which is where
    // the expected parent name "code" comes from.
    const PriorityProject row = ComebackRanking::row(folder, configWatching({QStringLiteral("/w/code")}));
    QCOMPARE(row.id, expected.id);
    QCOMPARE(row.name, expected.name);
    QCOMPARE(row.path, expected.path);
    QCOMPARE(row.gemScore, expected.gemScore);
    QCOMPARE(row.staleDays, expected.staleDays);
    QVERIFY2(qAbs(row.priority - expected.priority) < 0.005, qPrintable(QString::number(row.priority, 'f', 6)));
    QCOMPARE(row.lastCommitMessage, expected.lastCommitMessage);
    QCOMPARE(row.aiNote, expected.aiNote);
    QCOMPARE(row.aiSuggestion, expected.aiSuggestion);
    QCOMPARE(row.githubUrl, expected.githubUrl);
    QCOMPARE(row.parentFolder, expected.parentFolder);
    QCOMPARE(row.tier, expected.tier);
    QCOMPARE(row.retired, expected.retired);
    QCOMPARE(row.retireSuggested, expected.retireSuggested);
    QCOMPARE(row.origin, expected.origin);
    QCOMPARE(row.headSha, expected.headSha);
    QCOMPARE(row.favorite, expected.favorite);
    QCOMPARE(row.comebackReason, expected.comebackReason);
    QCOMPARE(row.comebackEligible, expected.comebackEligible);
}

// The result is the last path component of the first watch folder that is the project's path or
// one of its ancestors, or a dash when none is.
void TestComebackRanking::parentFolder_data()
{
    QTest::addColumn<QStringList>("watched"); // a leading "-" marks a disabled folder
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("parent");

    const QStringList pair{QStringLiteral("/a/b"), QStringLiteral("/a/bc")};
    // clang-format off
    QTest::newRow("inside the longer name")    << pair << QStringLiteral("/a/bc/x")  << QStringLiteral("bc");
    QTest::newRow("the watch folder itself")   << pair << QStringLiteral("/a/b")     << QStringLiteral("b");
    QTest::newRow("inside the shorter name")   << pair << QStringLiteral("/a/b/x")   << QStringLiteral("b");
    QTest::newRow("name prefix is not a folder") << pair << QStringLiteral("/a/bcd/x") << QStringLiteral("—");
    QTest::newRow("under no watch folder")     << pair << QStringLiteral("/z/x")     << QStringLiteral("—");
    QTest::newRow("no watch folders")          << QStringList() << QStringLiteral("/a/b/x") << QStringLiteral("—");
    // List order decides, not depth: "/a/b" is the closer ancestor, but "/a" is listed first and
    // wins.
    QTest::newRow("first in settings order")   << QStringList{QStringLiteral("/a"), QStringLiteral("/a/b")}
                                               << QStringLiteral("/a/b/x") << QStringLiteral("a");
    // The disabled "/a/b" comes first and still gives the name, although the enabled "/a" would
    // match as well.
    QTest::newRow("disabled folders count")    << QStringList{QStringLiteral("-/a/b"), QStringLiteral("/a")}
                                               << QStringLiteral("/a/b/x") << QStringLiteral("b");
    QTest::newRow("trailing slash")            << QStringList{QStringLiteral("/a/b/")}
                                               << QStringLiteral("/a/b/x") << QStringLiteral("b");
    QTest::newRow("trailing slash, itself")    << QStringList{QStringLiteral("/a/b/")}
                                               << QStringLiteral("/a/b/") << QStringLiteral("b");
    // clang-format on
}

void TestComebackRanking::parentFolder()
{
    QFETCH(QStringList, watched);
    QFETCH(QString, project);
    QFETCH(QString, parent);

    QList<WatchFolder> folders;
    for (const QString &entry : watched) {
        WatchFolder folder = WatchFolder::create(entry.startsWith(QLatin1Char('-')) ? entry.mid(1) : entry);
        folder.enabled = !entry.startsWith(QLatin1Char('-'));
        folders.append(folder);
    }
    QCOMPARE(ComebackRanking::parentFolder(project, folders), parent);

    // The row carries the same name.
    TolvarConfig config;
    config.watchedFolders = folders;
    // Built directly instead of through folder(), because the project path has to be exactly the
    // one in the table, including a trailing slash.
    const TolvarStore::FolderCache cached{QUuid::createUuid(), QStringLiteral("x"), project, std::nullopt};
    QCOMPARE(ComebackRanking::row(cached, config).parentFolder, parent);
}

void TestComebackRanking::originFromRemote_data()
{
    QTest::addColumn<QString>("url"); // empty: no remote
    QTest::addColumn<Origin>("origin");

    // clang-format off
    QTest::newRow("no remote")              << QString()                                  << Origin::local;
    QTest::newRow("own account, any case")  << QStringLiteral("https://github.com/ME/tool")  << Origin::ownPersonal;
    QTest::newRow("own organisation (ssh)") << QStringLiteral("git@github.com:acme/tool.git") << Origin::ownOrg;
    QTest::newRow("someone else")           << QStringLiteral("https://github.com/other/tool") << Origin::foreign;
    QTest::newRow("not on GitHub")          << QStringLiteral("https://gitlab.com/me/tool")   << Origin::local;
    // clang-format on
}

// The account is compared without regard to case, "ME" against "me", and so is the organisation,
// "acme" against "Acme". The matching organisation is second in the list, so the whole list has to
// be searched. On another host the same account name doesn't count.
void TestComebackRanking::originFromRemote()
{
    QFETCH(QString, url);
    QFETCH(Origin, origin);

    TolvarConfig config = configWatching({QStringLiteral("/w/code")});
    config.githubUsername = QStringLiteral("me");
    config.githubOrgs = {QStringLiteral("tools"), QStringLiteral("Acme")};
    // With an empty table entry the setter is skipped, so the remote stays unset instead of
    // holding an empty string.
    Record record;
    if (!url.isEmpty())
        record.url(url);
    QCOMPARE(ComebackRanking::row(folder(QStringLiteral("tool"), record), config).origin, origin);
}

void TestComebackRanking::portfolio_data()
{
    QTest::addColumn<Folders>("folders");
    QTest::addColumn<TolvarConfig>("config");
    QTest::addColumn<QStringList>("ranked");
    QTest::addColumn<QStringList>("top");
    QTest::addColumn<int>("pendingTriage");
    QTest::addColumn<int>("pendingDeep60");

    const TolvarConfig plain = configWatching({QStringLiteral("/w/code")});
    // A project worth a comeback (score 77); rest time orders them.
    const auto worthy = [](qint64 staleDays) {
        return Record().gem(70).impact(80).progress(70).effort(20).stale(staleDays);
    };

    QTest::newRow("nothing cached") << Folders() << plain << QStringList() << QStringList() << 0 << 0;

    // All three rank at 10, so their order shows that sorting is stable and doesn't fall back to
    // names. Folders with no record and with an empty record both count as waiting for triage.
    QTest::newRow("equal ranks keep the cache order")
        << Folders{folder(QStringLiteral("zeta")), folder(QStringLiteral("alpha")),
                   folder(QStringLiteral("mid"), Record())}
        << plain << QStringList{QStringLiteral("zeta"), QStringLiteral("alpha"), QStringLiteral("mid")}
        << QStringList() << 3 << 0;

    {
        TolvarConfig engaged = plain;
        // Engagement is looked up by the full project path. At −3, snoozed drops from 138.6 to
        // 76.23 and below liked, which rises from 62.65 to 81.45 at +2. The entry for another
        // folder's "d" must leave "/w/code/d" at about 103.8.
        engaged.nudgeEngagement.insert(QStringLiteral("/w/code/snoozed"), -3);
        engaged.nudgeEngagement.insert(QStringLiteral("/w/code/liked"), 2);
        engaged.nudgeEngagement.insert(QStringLiteral("/elsewhere/d"), -3); // another path: no effect
        QTest::newRow("top three skips retired and pushed-away rows")
            << Folders{folder(QStringLiteral("a"), worthy(10)),
                       folder(QStringLiteral("b"), worthy(300)),
                       folder(QStringLiteral("c"), worthy(400).retired()),
                       folder(QStringLiteral("d"), worthy(200)),
                       folder(QStringLiteral("liked"), worthy(5)),
                       folder(QStringLiteral("snoozed"), worthy(365)),
                       folder(QStringLiteral("weak"), Record().gem(40).stale(365))}
            << engaged
            << QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("liked"),
                           QStringLiteral("snoozed"), QStringLiteral("a"), QStringLiteral("weak")}
            << QStringList{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("liked")} << 0 << 5;
    }

    {
        TolvarConfig engaged = plain;
        engaged.nudgeEngagement.insert(QStringLiteral("/w/code/snoozed"), -3);
        // Both strong projects are barred and weak scores just 30.5, so the top list is empty
        // although the ranking isn't. snoozed alone still waits for a deep look.
        QTest::newRow("only retired and pushed-away candidates")
            << Folders{folder(QStringLiteral("weak"), Record().gem(40).stale(365)),
                       folder(QStringLiteral("snoozed"), worthy(365)),
                       folder(QStringLiteral("c"), worthy(400).retired())}
            << engaged << QStringList{QStringLiteral("c"), QStringLiteral("snoozed"), QStringLiteral("weak")}
            << QStringList() << 0 << 1;
    }

    QTest::newRow("fewer than three candidates")
        << Folders{folder(QStringLiteral("one"), worthy(50)), folder(QStringLiteral("two")),
                   folder(QStringLiteral("three"), Record().gem(90).retired())}
        << plain << QStringList{QStringLiteral("one"), QStringLiteral("three"), QStringLiteral("two")}
        << QStringList{QStringLiteral("one")} << 1 << 1;

    // The triage count takes new and new-record, leaving out the retired one and the unscored one
    // that already has a roadmap. The deep count with limit 60 takes g60, g61 and
    // g61-empty-roadmap: the limit is inclusive, a gem score from the report counts, and retired
    // or roadmapped projects drop out.
    QTest::newRow("funnel counts")
        << Folders{folder(QStringLiteral("g59"), Record().gem(59)),
                   folder(QStringLiteral("g60"), Record().gem(60)),
                   folder(QStringLiteral("g61"), Record().reportGem(61)),
                   folder(QStringLiteral("g61-empty-roadmap"), Record().gem(61).emptyRoadmap()),
                   folder(QStringLiteral("g80-retired"), Record().gem(80).retired()),
                   folder(QStringLiteral("g90-deep"), Record().gem(90).roadmap()),
                   folder(QStringLiteral("deep-unscored"), Record().roadmap()),
                   folder(QStringLiteral("new")),
                   folder(QStringLiteral("new-record"), Record().retired(false)),
                   folder(QStringLiteral("new-retired"), Record().retired())}
        << plain
        << QStringList{QStringLiteral("g90-deep"), QStringLiteral("g80-retired"), QStringLiteral("g61"),
                       QStringLiteral("g61-empty-roadmap"), QStringLiteral("g60"), QStringLiteral("g59"),
                       QStringLiteral("deep-unscored"), QStringLiteral("new"), QStringLiteral("new-record"),
                       QStringLiteral("new-retired")}
        << QStringList{QStringLiteral("g90-deep")} << 2 << 3;
}

void TestComebackRanking::portfolio()
{
    QFETCH(Folders, folders);
    QFETCH(TolvarConfig, config);
    QFETCH(QStringList, ranked);
    QFETCH(QStringList, top);
    QFETCH(int, pendingTriage);
    QFETCH(int, pendingDeep60);

    const QList<PriorityProject> rows = ComebackRanking::prioritizedProjects(folders, config);
    QCOMPARE(namesOf(rows), ranked);
    for (qsizetype i = 1; i < rows.size(); ++i)
        QVERIFY(rows[i - 1].priority >= rows[i].priority);
    // The top list is taken from the rows already sorted, whereas the candidate check and both
    // counters work from the folders themselves. The check has to agree with the top list, so its
    // expectation is derived from that column.
    QCOMPARE(namesOf(ComebackRanking::topPriorityProjects(rows)), top);
    QCOMPARE(ComebackRanking::hasComebackCandidate(folders, config), !top.isEmpty());
    QCOMPARE(ComebackRanking::pendingTriageCount(folders), pendingTriage);
    QCOMPARE(ComebackRanking::pendingDeepCount(folders, 60), pendingDeep60);
}

// Runs the tests on a core application without a GUI. The moc include below is needed because the
// Q_OBJECT class is defined in a source file instead of a header.
QTEST_GUILESS_MAIN(TestComebackRanking)
#include "TestComebackRanking.moc"
