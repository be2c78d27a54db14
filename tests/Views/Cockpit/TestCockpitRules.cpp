/*
 * Checks static rules and texts of the cockpit by value, without a window, a store or files. Each
 * slot ending in _data fills a table, and Qt Test calls the slot of the same name once per row.
 * The records in these tables are plain TolvarData values built in memory, so a rule sees nothing
 * but what its row sets. German texts are compared character for character, so a changed wording
 * has to be changed here too. The main at the end creates a core application only; a test that
 * needs widgets belongs elsewhere.
 */
#include <QTest>

#include "Models/TolvarData.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CockpitModel.h"
#include "Views/Cockpit/CockpitTexts.h"

using namespace tolvar;

// The cockpit's pure rules: the recommendation and its tint, what counts as
// a deep result, the ease word, the agent tool and the confirmation texts.
class TestCockpitRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recommendationAndTint_data();
    void recommendationAndTint();
    void deepResults_data();
    void deepResults();
    void easeWord_data();
    void easeWord();
    void agentTool_data();
    void agentTool();
    void confirmationMessages();
    void githubPageOnlyForWebAddresses_data();
    void githubPageOnlyForWebAddresses();
    void tabsByLabel();
};

namespace {

// A record with a report holding `gem` (none: no score), `stale` rest days.
std::optional<TolvarData> record(std::optional<qint64> gem, std::optional<qint64> stale, bool withReport = true,
                                 bool retired = false)
{
    // The result is always an engaged optional; rows that need no record at all build an empty one
    // themselves.
    TolvarData data;
    data.git.staleDays = stale;
    // A missing report and a report without a score are different states: after 200 days both
    // recommend archive, but only the second has a tint.
    if (withReport) {
        data.report = ReEntryReport{};
        data.report->overallGemScore = gem;
    }
    // Otherwise retired stays unset rather than false, as in a record where nobody touched it.
    if (retired)
        data.retired = true;
    return data;
}

} // namespace

void TestCockpitRules::recommendationAndTint_data()
{
    // The column type has to be the very type QFETCH names later; the optional around the record
    // lets a row stand for a project without one.
    QTest::addColumn<std::optional<TolvarData>>("data");
    QTest::addColumn<QString>("recommendation");
    QTest::addColumn<QString>("tint"); // empty: clear

    QTest::newRow("no record") << std::optional<TolvarData>() << QStringLiteral("neutral") << QString();
    // Archive needs a score below 30 and more than 120 rest days. 29 with 121 meets both; the next
    // two rows each miss one limit by a single step, 120 days and then a score of 30.
    QTest::newRow("29 after 121 days") << record(29, 121) << QStringLiteral("archive") << QStringLiteral("orange");
    QTest::newRow("29 after 120 days") << record(29, 120) << QStringLiteral("neutral") << QStringLiteral("gray");
    QTest::newRow("30 after 500 days") << record(30, 500) << QStringLiteral("neutral") << QStringLiteral("gray");
    QTest::newRow("64 fresh") << record(64, 0) << QStringLiteral("neutral") << QStringLiteral("gray");
    // 65 is the first score that gives resume, as the row with 64 shows, and a long rest does not
    // turn it into archive.
    QTest::newRow("65 after 400 days") << record(65, 400) << QStringLiteral("resume") << QStringLiteral("green");
    // Retired goes before the score: 90 alone would be resume and green.
    QTest::newRow("retired with 90") << record(90, 3, true, true) << QStringLiteral("neutral")
                                     << QStringLiteral("gray");
    // A missing score does not prevent archive, so the 200 days decide here and in the next row.
    // Without a report the tint stays clear.
    QTest::newRow("no report, 200 days") << record(std::nullopt, 200, false) << QStringLiteral("archive")
                                         << QString();
    QTest::newRow("no score, 200 days") << record(std::nullopt, 200) << QStringLiteral("archive")
                                        << QStringLiteral("orange");
    // Unknown rest days do not count as a long rest, so even a score of 10 stays neutral.
    QTest::newRow("no rest days") << record(10, std::nullopt) << QStringLiteral("neutral") << QStringLiteral("gray");
    // The fast pass's score is not the report's.
    std::optional<TolvarData> scored = record(std::nullopt, 10);
    // If this 80 were read, the row would give resume; with no score in the report and 10 rest
    // days it has to stay neutral.
    scored->scoring.overallGemScore = 80;
    QTest::newRow("scoring block ignored") << scored << QStringLiteral("neutral") << QStringLiteral("gray");
}

void TestCockpitRules::recommendationAndTint()
{
    QFETCH(std::optional<TolvarData>, data);
    QFETCH(QString, recommendation);
    QFETCH(QString, tint);
    // Comparing names instead of enum values makes a failing row print words, and covers the two
    // naming functions as well.
    QCOMPARE(CockpitModel::recommendationName(CockpitModel::recommendation(data)), recommendation);
    QCOMPARE(CockpitModel::tintName(CockpitModel::tint(data)), tint);
}

void TestCockpitRules::deepResults_data()
{
    QTest::addColumn<std::optional<TolvarData>>("data");
    QTest::addColumn<bool>("deep");

    QTest::newRow("no record") << std::optional<TolvarData>() << false;
    // The score is set but no list is, and a score alone is no deep result.
    QTest::newRow("empty report") << record(50, 1) << false;
    std::optional<TolvarData> emptyLists = record(50, 1);
    // A list that is set but empty must count like one that was never set.
    emptyLists->report->roadmap = QList<RoadmapItem>{};
    emptyLists->report->dimensions = QList<DimensionScore>{};
    QTest::newRow("empty lists") << emptyLists << false;
    std::optional<TolvarData> dimensions = record(50, 1);
    // One default-built element is enough: what counts is that the list has an entry, not what the
    // entry says.
    dimensions->report->dimensions = QList<DimensionScore>{DimensionScore{}};
    QTest::newRow("only dimensions") << dimensions << true;
    std::optional<TolvarData> threads = record(50, 1);
    threads->report->threads = QList<OpenThread>{OpenThread{}};
    QTest::newRow("threads") << threads << true;
    std::optional<TolvarData> stackOnly = record(50, 1);
    stackOnly->report->stack = QList<StackItem>{StackItem{}};
    QTest::newRow("stack is no deep result") << stackOnly << false;
}

void TestCockpitRules::deepResults()
{
    QFETCH(std::optional<TolvarData>, data);
    QFETCH(bool, deep);
    QCOMPARE(CockpitModel::hasDeep(data), deep);
}

void TestCockpitRules::easeWord_data()
{
    QTest::addColumn<std::optional<qint64>>("ease");
    QTest::addColumn<QString>("word");
    // The rows sit on both sides of each limit: above 70 is easy, 46 to 70 is medium, 45 and below
    // is costly. A negative number is still a number and so costly, while a missing one takes the
    // middle word.
    QTest::newRow("71") << std::optional<qint64>(71) << QStringLiteral("leicht");
    QTest::newRow("70") << std::optional<qint64>(70) << QStringLiteral("mittel");
    QTest::newRow("46") << std::optional<qint64>(46) << QStringLiteral("mittel");
    QTest::newRow("45") << std::optional<qint64>(45) << QStringLiteral("teuer");
    QTest::newRow("-5") << std::optional<qint64>(-5) << QStringLiteral("teuer");
    QTest::newRow("none") << std::optional<qint64>() << QStringLiteral("mittel");
}

void TestCockpitRules::easeWord()
{
    QFETCH(std::optional<qint64>, ease);
    QFETCH(QString, word);
    QCOMPARE(CockpitTexts::easeWord(ease), word);
}

void TestCockpitRules::agentTool_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("tool");
    QTest::newRow("kimi") << QStringLiteral("kimi") << QStringLiteral("kimi");
    QTest::newRow("kimi-acp") << QStringLiteral("kimi-acp") << QStringLiteral("kimi");
    QTest::newRow("jcode-acp") << QStringLiteral("jcode-acp") << QStringLiteral("jcode");
    // The comparison is case-sensitive, so this provider is not recognised and gets the same tool
    // as an empty one.
    QTest::newRow("letter case counts") << QStringLiteral("Kimi") << QStringLiteral("jcode");
    QTest::newRow("empty") << QString() << QStringLiteral("jcode");
}

void TestCockpitRules::agentTool()
{
    QFETCH(QString, provider);
    QFETCH(QString, tool);
    QCOMPARE(TolvarStore::agentToolFor(provider), tool);
}

void TestCockpitRules::confirmationMessages()
{
    // With a repository name the message opens with a paragraph on GitHub; without one that
    // paragraph is left out and the rest stays the same.
    QCOMPARE(CockpitTexts::archiveMessage(QStringLiteral("devs/tool")),
             QStringLiteral("Das GitHub-Repo devs/tool wird archiviert (jederzeit reversibel).\n\n"
                            "Das Verzeichnis wird nach _Archive/ verschoben — es wird NICHTS gelöscht.\n\n"
                            "Das Projekt gilt in Strobian als eingestellt; die Analysen bleiben erhalten."));
    QCOMPARE(CockpitTexts::archiveMessage(std::nullopt),
             QStringLiteral("Das Verzeichnis wird nach _Archive/ verschoben — es wird NICHTS gelöscht.\n\n"
                            "Das Projekt gilt in Strobian als eingestellt; die Analysen bleiben erhalten."));
    QCOMPARE(CockpitTexts::deleteMessage(QStringLiteral("devs/tool"), QStringLiteral("Tool")),
             QStringLiteral("Das GitHub-Repo devs/tool wird UNWIDERRUFLICH gelöscht.\n\n"
                            "Das Verzeichnis wird UNWIDERRUFLICH gelöscht.\n\nAlle Analysen gehen verloren.\n\n"
                            "Tippe zur Bestätigung den Projektnamen „Tool“."));
    QCOMPARE(CockpitTexts::deleteMessage(std::nullopt, QStringLiteral("Tool")),
             QStringLiteral("Das Verzeichnis wird UNWIDERRUFLICH gelöscht.\n\nAlle Analysen gehen verloren.\n\n"
                            "Tippe zur Bestätigung den Projektnamen „Tool“."));
    QCOMPARE(CockpitTexts::quotedTitle(QStringLiteral("Tool"), CockpitTexts::deleteTitleRest()),
             QStringLiteral("„Tool“ endgültig löschen?"));
}

void TestCockpitRules::githubPageOnlyForWebAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << QStringLiteral("https://github.com/devs/tool.git") << true;
    // The host need not be GitHub: a web scheme together with a host is what makes the address
    // open.
    QTest::newRow("other host") << QStringLiteral("http://git.example.org/a/b") << true;
    QTest::newRow("file") << QStringLiteral("file:///home/me/tool") << false;
    QTest::newRow("ssh") << QStringLiteral("git@github.com:devs/tool.git") << false;
    QTest::newRow("no host") << QStringLiteral("https:///x") << false;
}

void TestCockpitRules::githubPageOnlyForWebAddresses()
{
    QFETCH(QString, url);
    QFETCH(bool, opens);
    TolvarData data;
    data.git.githubUrl = url;
    // Looks only at whether there is a page to open, not at the address it gives back.
    QCOMPARE(CockpitModel::githubPage(data).has_value(), opens);
}

void TestCockpitRules::tabsByLabel()
{
    QStringList labels;
    // Each label has to lead back to its own tab, which also means that no two tabs may share a
    // label. The collected list then fixes wording and order.
    for (const CockpitModel::DetailTab tab : CockpitModel::allTabs()) {
        labels.append(CockpitModel::label(tab));
        QCOMPARE(CockpitModel::tabFromLabel(CockpitModel::label(tab)), tab);
    }
    QCOMPARE(labels, (QStringList{QStringLiteral("Überblick"), QStringLiteral("Potenzial"), QStringLiteral("Technik"),
                                  QStringLiteral("Business"), QStringLiteral("Launch")}));
    // The lookup is exact: a small first letter finds no tab instead of falling back to one.
    QCOMPARE(CockpitModel::tabFromLabel(QStringLiteral("überblick")), std::nullopt);
}

QTEST_GUILESS_MAIN(TestCockpitRules)
#include "TestCockpitRules.moc"
