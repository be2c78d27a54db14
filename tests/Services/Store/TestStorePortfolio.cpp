/*
 * Checks what the store derives from project records: the portfolio brief, the list of rekindled
 * projects and the short essence of one project. Most tests write record files below a fresh root,
 * build a store on it and compare its answer; projectEssence instead passes a folder built in
 * memory to a static function. The folders must be on disk before store() is called, because the
 * store fills its cache while it is built.
 */
#include <QTest>

#include <QDir>

#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;

class TestStorePortfolio : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void briefKeepsTheBestTwenty();
    void briefLine_data();
    void briefLine();
    void rekindledProjects();
    void projectEssence_data();
    void projectEssence();

private:
    QString root() const { return m_home->path(QStringLiteral("ws%1").arg(m_case)); }
    // A project folder (a ".git" folder is all discovery looks for) whose
    // record holds `fields` besides path and git facts; `git` adds to the
    // git facts.
    void project(const QString &name, const QByteArray &fields, const QByteArray &git = {}) const;
    std::unique_ptr<TolvarStore> store() const;

    std::unique_ptr<TempHome> m_home;
    int m_case = 0;
};

void TestStorePortfolio::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

void TestStorePortfolio::init()
{
    // Qt Test calls init before each test function and also before each data row. Counting up
    // first gives every row its own root (ws1, ws2 and so on), so the "x" project of one row is
    // not seen by the next.
    ++m_case;
    QDir().mkpath(root());
}

void TestStorePortfolio::project(const QString &name, const QByteArray &fields, const QByteArray &git) const
{
    const QString path = root() + QLatin1Char('/') + name;
    QDir().mkpath(path + QStringLiteral("/.git"));
    const QByteArray gitFacts = R"({"is_repo":true,"has_uncommitted_changes":false)" + git + "}";
    writeRecord(path, R"({"tolvar_version":1,"project_path":")" + path.toUtf8() + R"(","git":)" + gitFacts + ","
                          + fields + "}");
}

std::unique_ptr<TolvarStore> TestStorePortfolio::store() const
{
    // The root has to be watched before the store is built, or its projects would be missing from
    // the cache.
    watch({root()});
    return std::make_unique<TolvarStore>(StoreEnvironment::headless());
}

void TestStorePortfolio::briefKeepsTheBestTwenty()
{
    for (int i = 1; i <= 25; ++i) {
        // p07 and p08 tie at the top; the rest score their number.
        const int gem = (i == 7 || i == 8) ? 99 : i;
        // Names are padded to two digits. The impact is the last digit of the number, 5 for p25,
        // so it differs from the gem score wherever the number has two digits.
        project(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')),
                R"("scoring":{"overall_gem_score":)" + QByteArray::number(gem) + R"(,"impact":)"
                    + QByteArray::number(i % 10) + R"(,"ai_note":"Notiz )" + QByteArray::number(i) + R"("})");
    }
    // The highest impact of all, but no gem score: the folder counts among the 26 cached ones and
    // still gets no line in the brief.
    project(QStringLiteral("unscored"), R"("scoring":{"impact":100,"ai_note":"nie"})");
    auto s = store();
    QCOMPARE(s->cachedFolders().size(), 26);

    const QStringList lines = s->portfolioBrief().split(QLatin1Char('\n'));
    // The two projects at 99 come first, then p25 down to p09 fill 17 places, which makes 19. p06
    // takes the twentieth, and p05 to p01 fall out.
    QCOMPARE(lines.size(), 20);
    QCOMPARE(lines.at(0), QStringLiteral("- p07 — Notiz 7 — impact 7"));
    QCOMPARE(lines.at(1), QStringLiteral("- p08 — Notiz 8 — impact 8"));
    QCOMPARE(lines.at(2), QStringLiteral("- p25 — Notiz 25 — impact 5"));
    QCOMPARE(lines.at(19), QStringLiteral("- p06 — Notiz 6 — impact 6"));
    QVERIFY(!s->portfolioBrief().contains(QStringLiteral("unscored")));
    // A line break after the last line would give split() an extra empty entry.
    QVERIFY(!s->portfolioBrief().endsWith(QLatin1Char('\n')));
}

// The rows pin down the order of fallbacks. The note comes from the scoring, then from the
// report's note, then from its vision; the impact comes from the scoring, then from the report,
// then from the gem score.
void TestStorePortfolio::briefLine_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QString>("brief");
    const QByteArray longNote(200, 'n');
    // clang-format off
    QTest::newRow("note cut to 120") << QByteArray(R"("scoring":{"overall_gem_score":70,"impact":4,"ai_note":")" + longNote + R"("})")
                                     << QStringLiteral("- x — ") + QString(120, QLatin1Char('n')) + QStringLiteral(" — impact 4");
    QTest::newRow("report's note")   << QByteArray(R"("scoring":{"overall_gem_score":70},"report":{"ai_note":"R","vision":"V","impact":2})")
                                     << QStringLiteral("- x — R — impact 2");
    // No impact is given anywhere, so the gem score of 70 stands in for it.
    QTest::newRow("vision instead")  << QByteArray(R"("scoring":{"overall_gem_score":70},"report":{"vision":"Weit"})")
                                     << QStringLiteral("- x — Weit — impact 70");
    // Without a note the place between the dashes stays empty, which leaves two spaces.
    QTest::newRow("nothing to say")  << QByteArray(R"("scoring":{"overall_gem_score":70})")
                                     << QStringLiteral("- x —  — impact 70");
    // A gem score in the report is enough to count as scored, and here it also supplies the
    // impact.
    QTest::newRow("gem in report")   << QByteArray(R"("scoring":{},"report":{"overall_gem_score":61})")
                                     << QStringLiteral("- x —  — impact 61");
    // Zero is a value, not a gap, so the report's 9 is not used.
    QTest::newRow("score's impact first") << QByteArray(R"("scoring":{"overall_gem_score":70,"impact":0},"report":{"impact":9})")
                                     << QStringLiteral("- x —  — impact 0");
    // With no gem score in either place the project gets no line, and the brief is empty.
    QTest::newRow("unscored")        << QByteArray(R"("scoring":{"impact":3,"ai_note":"n"},"report":{"impact":5})")
                                     << QString();
    // clang-format on
}

void TestStorePortfolio::briefLine()
{
    QFETCH(QByteArray, fields);
    QFETCH(QString, brief);
    project(QStringLiteral("x"), fields);
    QCOMPARE(store()->portfolioBrief(), brief);
}

// A project is listed if it has a rekindled_at date, is not retired and has a known stale_days of
// at most 30. The newest date comes first: February 1, January 15, January 1. That is the reverse
// of the name order, so a list sorted by name would fail.
void TestStorePortfolio::rekindledProjects()
{
    // clang-format off
    project(QStringLiteral("edge"),     R"("scoring":{},"rekindled_at":"2025-01-01T10:00:00Z")", R"(,"stale_days":30)");
    // One day over the limit. This project and the next two carry the newest date, so any of them
    // would head the list if it slipped through.
    project(QStringLiteral("old"),      R"("scoring":{},"rekindled_at":"2025-03-01T10:00:00Z")", R"(,"stale_days":31)");
    project(QStringLiteral("retired"),  R"("scoring":{},"rekindled_at":"2025-03-01T10:00:00Z","retired":true)", R"(,"stale_days":1)");
    project(QStringLiteral("unknown"),  R"("scoring":{},"rekindled_at":"2025-03-01T10:00:00Z")");
    project(QStringLiteral("latest"),   R"("scoring":{},"rekindled_at":"2025-02-01T10:00:00Z")", R"(,"stale_days":0)");
    // An explicit false counts the same as a missing "retired".
    project(QStringLiteral("kept"),     R"("scoring":{},"rekindled_at":"2025-01-15T10:00:00Z","retired":false)", R"(,"stale_days":5)");
    project(QStringLiteral("asleep"),   R"("scoring":{})", R"(,"stale_days":2)");
    // clang-format on
    QCOMPARE(namesOf(store()->rekindledProjects()),
             (QStringList{QStringLiteral("latest"), QStringLiteral("kept"), QStringLiteral("edge")}));
}

// The essence joins the name, the note and the vision with ". ". The "-" marker keeps an absent
// text apart from an empty one, because the two behave differently.
void TestStorePortfolio::projectEssence_data()
{
    QTest::addColumn<bool>("hasRecord");
    QTest::addColumn<QString>("scoreNote");  // "-": absent
    QTest::addColumn<QString>("reportNote"); // "-": absent
    QTest::addColumn<QString>("vision");     // "-": absent
    QTest::addColumn<QString>("essence");
    // clang-format off
    QTest::newRow("no record")         << false << "-" << "-"  << "-" << "Werk";
    QTest::newRow("note and vision")   << true  << "N" << "R"  << "V" << "Werk. N. V";
    QTest::newRow("report's note")     << true  << "-" << "R"  << "-" << "Werk. R";
    // The empty score note is present, so it still hides the report's "R"; only then is it dropped
    // from the joined text.
    QTest::newRow("empty note dropped")<< true  << ""  << "R"  << "V" << "Werk. V";
    // Only empty texts are dropped, blank ones are not trimmed: the separator's space and the two
    // blanks make three in a row.
    QTest::newRow("blank note stays")  << true  << "  " << "-" << "V" << "Werk.   . V";
    QTest::newRow("record, no texts")  << true  << "-" << "-"  << "-" << "Werk";
    // clang-format on
}

void TestStorePortfolio::projectEssence()
{
    QFETCH(bool, hasRecord);
    QFETCH(QString, scoreNote);
    QFETCH(QString, reportNote);
    QFETCH(QString, vision);
    QFETCH(QString, essence);
    const auto given = [](const QString &text) {
        return text == QLatin1String("-") ? std::nullopt : std::optional<QString>(text);
    };
    TolvarStore::FolderCache folder;
    folder.displayName = QStringLiteral("Werk");
    if (hasRecord) {
        TolvarData record;
        record.scoring.aiNote = given(scoreNote);
        // The report is created only if one of its texts is given, so the last row covers a record
        // with no report at all.
        if (given(reportNote) || given(vision)) {
            record.report = ReEntryReport{};
            record.report->aiNote = given(reportNote);
            record.report->vision = given(vision);
        }
        folder.data = record;
    }
    QCOMPARE(TolvarStore::projectEssence(folder), essence);
}

QTEST_GUILESS_MAIN(TestStorePortfolio)
#include "TestStorePortfolio.moc"
