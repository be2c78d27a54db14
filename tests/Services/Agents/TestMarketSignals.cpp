/*
 * Checks how words are drawn from a project text, how the opencli program is found, and how its
 * search results become a block of text per keyword. A fake opencli on PATH answers according to
 * the keyword it is given and appends its arguments to a log, so a test can compare the resulting
 * text and also prove how often, or that never, the tool was started. The log and the fake node
 * folders are removed after each test, since leftovers would change the next one's run count or
 * the tool it finds.
 */
#include <QTest>

#include <QDir>
#include <QFile>

#include "ProbeRunner.h"
#include "Services/Agents/MarketSignals.h"
#include "Services/Core/Async.h"
#include "TempHome.h"

using namespace tolvar;

namespace {

// Stands in for the opencli search tool: logs its arguments, one run per
// line, and answers per keyword (the third argument).
const QByteArray kFakeOpencli = R"SH(#!/bin/sh
printf '%s|' "$@" >> "$OPENCLI_LOG"
printf '\n' >> "$OPENCLI_LOG"
case "$3" in
  rezeptplaner) printf '%s' '[{"score":123,"title":"First"},{"points":45,"title":"Second"},{"title":"Third"},{"score":9,"title":"Fourth"}]' ;;
  familien)     printf '%s' '[{"score":7,"title":"Família \u00fc"}]' ;;
  untitled)     printf '%s' '[{"score":5},{"score":7,"title":"B"},{"points":88,"title":"C"},{"score":1,"title":"D"}]' ;;
  scores)       printf '%s' '[{"score":1.5,"points":12,"title":"frac"},{"score":"7","title":"text"},{"score":30.0,"points":2,"title":"whole"}]' ;;
  numbertitle)  printf '%s' '[{"score":3,"title":42}]' ;;
  empty)        printf '%s' '[]' ;;
  failing)      printf '%s' '[{"score":1,"title":"x"}]'; exit 1 ;;
  badjson)      printf '%s' 'nope' ;;
  object)       printf '%s' '{"title":"x"}' ;;
  mixed)        printf '%s' '[{"title":"x"},3]' ;;
  blank)        ;;
esac
)SH";

} // namespace

class TestMarketSignals : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this after every test function and every data row.
    void cleanup();
    void keywords_data();
    void keywords();
    void locatesOpencli();
    void readsSearchResults_data();
    void readsSearchResults();
    void joinsBlocksPerKeyword();
    void noSignalWithoutKeywordsOrTool();
    void probeVerbs();

private:
    // One entry per start of the fake, with a "|" after each argument.
    QStringList loggedRuns() const;
    // Tools below this folder are preferred to the one on PATH, so a test can put its own in front
    // of the shared fake.
    QString nodeFolder() const { return m_home->home() + QStringLiteral("/.nvm/versions/node"); }
    std::unique_ptr<testing::TempHome> m_home;
    QString m_log;
};

void TestMarketSignals::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
    // Written to the default script folder, which is on PATH; locatesOpencli relies on finding it
    // there.
    m_home->writeScript(QStringLiteral("opencli"), kFakeOpencli);
    m_log = m_home->path(QStringLiteral("opencli.log"));
    // Child processes inherit the variable, which is how the script learns where to write its log.
    qputenv("OPENCLI_LOG", m_log.toUtf8());
}

void TestMarketSignals::cleanup()
{
    QDir(m_home->home() + QStringLiteral("/.nvm")).removeRecursively();
    QFile::remove(m_log);
}

QStringList TestMarketSignals::loggedRuns() const
{
    QFile f(m_log);
    // The script creates the log on its first run and cleanup() deletes it, so a missing file
    // means that the tool was not started.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Together the rows fix the rule: runs of letters, at least five long and not stop words, are
// lower-cased and ranked by count, then length, then first appearance, and at most two are kept.
void TestMarketSignals::keywords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // clang-format off
    QTest::newRow("count first")          << "Rezeptplaner-App für Familien, Rezeptplaner mit KI" << QStringList{"rezeptplaner", "familien"};
    // The longest word here, "alle", has four letters.
    QTest::newRow("all short")            << "Ein Tool für alle, mit KI und Web"                   << QStringList{};
    QTest::newRow("long stop words")      << "Projekt und System, project einem einen"             << QStringList{};
    QTest::newRow("longer wins a tie")    << "kurze langewort"                                     << QStringList{"langewort", "kurze"};
    // Kirsche leads with seven letters. Apfel and birne tie at five, so the earlier one takes the
    // second and last place.
    QTest::newRow("earlier wins a tie")   << "apfel birne kirsche"                                 << QStringList{"kirsche", "apfel"};
    // Two occurrences of a five-letter word beat one of a ten-letter word; the two spellings of
    // "kurzx" count as the same word.
    QTest::newRow("count beats length")   << "Kurzx kurzx LangesWort"                              << QStringList{"kurzx", "langeswort"};
    // The digit ends a word, leaving two pieces of four letters, both too short. In the next row
    // the pieces have five and count.
    QTest::newRow("digit splits")         << "abcd1efgh"                                           << QStringList{};
    QTest::newRow("digit splits long")    << "abcde2fghij abcde"                                   << QStringList{"abcde", "fghij"};
    QTest::newRow("umlauts are letters")  << "Übersetzer übersetzer Straße"                        << QStringList{"übersetzer", "straße"};
    // Length is counted in characters: "Maße" and "über" have four, though each takes five bytes
    // in UTF-8.
    QTest::newRow("five letters count")   << "Maße über alles"                                     << QStringList{"alles"};
    QTest::newRow("empty")                << ""                                                    << QStringList{};
    // clang-format on
}

void TestMarketSignals::keywords()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(OpenCliBridge::keywords(text), expected);
}

void TestMarketSignals::locatesOpencli()
{
    // The machine's own /opt/homebrew and /usr/local/bin stay out of it.
    bool homebrew = false;
    // Captures homebrew by reference, so setting the flag at the end of the test changes the
    // answer of this same function. Paths other than the two fixed ones are looked up for real.
    const ToolLocator::ExistsFn exists = [&homebrew](const QString &path) {
        if (path == QLatin1String("/opt/homebrew/bin/opencli"))
            return homebrew;
        if (path == QLatin1String("/usr/local/bin/opencli"))
            return false;
        return QFileInfo::exists(path);
    };
    const auto nodeTool = [this](const char *version) {
        return m_home->writeScript(QStringLiteral("opencli"), "#!/bin/sh\n",
                                   nodeFolder() + QLatin1Char('/') + QLatin1String(version) + QStringLiteral("/bin"));
    };

    // Nothing but the fake on PATH.
    QCOMPARE(OpenCliBridge::opencliPath(exists), std::optional<QString>(m_home->bin() + QStringLiteral("/opencli")));

    nodeTool("18.0.0");
    const QString v20 = nodeTool("20.1.0");
    // This name sorts above 20.1.0, so the search must pass over a version folder without the tool
    // instead of stopping there.
    QDir().mkpath(nodeFolder() + QStringLiteral("/21.0.0")); // no tool in it
    QCOMPARE(OpenCliBridge::opencliPath(exists), std::optional<QString>(v20));

    // Names compare as text, not as versions: 9.0.0 sorts after 22.1.0.
    const QString v9 = nodeTool("9.0.0");
    nodeTool("22.1.0");
    QCOMPARE(OpenCliBridge::opencliPath(exists), std::optional<QString>(v9));

    // The fixed path now wins although the node versions and the fake on PATH still exist, which
    // completes the order: Homebrew, node folder, PATH.
    homebrew = true;
    QCOMPARE(OpenCliBridge::opencliPath(exists), std::optional<QString>(QStringLiteral("/opt/homebrew/bin/opencli")));
}

// The keyword selects the matching case in the fake's script.
void TestMarketSignals::readsSearchResults_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("expected"); // "-" = no result
    // clang-format off
    QTest::newRow("top three only")     << "rezeptplaner" << "HackerNews-Suche „rezeptplaner\":\n  123 · First\n  45 · Second\n  0 · Third";
    // The cut to three comes before the check for titles: the untitled first hit uses up a place,
    // so B and C remain and D does not move up.
    QTest::newRow("untitled not refilled") << "untitled"  << "HackerNews-Suche „untitled\":\n  7 · B\n  88 · C";
    // 1.5 is not whole, so the points, 12, step in. The quoted "7" does not count and there are no
    // points, giving 0. 30.0 is whole and beats the points, 2.
    QTest::newRow("integer scores only") << "scores"      << "HackerNews-Suche „scores\":\n  12 · frac\n  0 · text\n  30 · whole";
    QTest::newRow("title must be text") << "numbertitle"  << "-";
    QTest::newRow("empty array")        << "empty"        << "-";
    // The output is a valid hit; the exit code alone makes it worthless.
    QTest::newRow("failing exit")       << "failing"      << "-";
    QTest::newRow("not json")           << "badjson"      << "-";
    QTest::newRow("object not array")   << "object"       << "-";
    // One element that is not an object discards the whole list, including the good hit before it.
    QTest::newRow("non-object element") << "mixed"        << "-";
    QTest::newRow("no output")          << "blank"        << "-";
    // clang-format on
}

void TestMarketSignals::readsSearchResults()
{
    QFETCH(QString, keyword);
    QFETCH(QString, expected);
    const auto text = Async::runToCompletion(OpenCliBridge::marketSignals({keyword}));
    QCOMPARE(text.value_or(QStringLiteral("-")), expected);
    // Exactly one run also for the rows without a result, so a failed search is not repeated. The
    // keyword is the third argument, the one the fake's script looks at.
    QCOMPARE(loggedRuns(), QStringList{QStringLiteral("hackernews|search|%1|-f|json|").arg(keyword)});
}

void TestMarketSignals::joinsBlocksPerKeyword()
{
    const auto both = Async::runToCompletion(
        OpenCliBridge::marketSignals({QStringLiteral("rezeptplaner"), QStringLiteral("familien")}));
    // Blocks follow the order of the keywords, separated by a single line break and with none at
    // the end. The script sends the ü as a JSON escape, so it also shows that the answer is
    // decoded.
    QCOMPARE(both.value_or(QString()),
             QStringLiteral("HackerNews-Suche „rezeptplaner\":\n  123 · First\n  45 · Second\n  0 · Third\n"
                            "HackerNews-Suche „familien\":\n  7 · Família ü"));
    QCOMPARE(loggedRuns(), (QStringList{"hackernews|search|rezeptplaner|-f|json|", "hackernews|search|familien|-f|json|"}));

    // A keyword without hits leaves no empty heading behind.
    const auto one = Async::runToCompletion(
        OpenCliBridge::marketSignals({QStringLiteral("empty"), QStringLiteral("familien")}));
    QCOMPARE(one.value_or(QString()), QStringLiteral("HackerNews-Suche „familien\":\n  7 · Família ü"));
}

void TestMarketSignals::noSignalWithoutKeywordsOrTool()
{
    QCOMPARE(Async::runToCompletion(OpenCliBridge::marketSignals({})), std::nullopt);
    // Both words are stop words, so keywords() returns an empty list and this ends like the call
    // above.
    QCOMPARE(Async::runToCompletion(
                 OpenCliBridge::marketSignals(OpenCliBridge::keywords(QStringLiteral("Projekt System")))),
             std::nullopt);
    // Without keywords the tool is not even started, although it is available on PATH here.
    QCOMPARE(loggedRuns(), QStringList());

    // Without the tool anywhere, no signal and no error.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    // No exists function is passed, so this looks at the machine's real folders. An opencli
    // installed there would make the next result meaningless, which the message below reports.
    const bool missing = !OpenCliBridge::opencliPath().has_value();
    const auto none = Async::runToCompletion(OpenCliBridge::marketSignals({QStringLiteral("rezeptplaner")}));
    // Restored before the checks, which return from the test on failure.
    qputenv("PATH", savedPath);
    QVERIFY2(missing, "no opencli may be reachable outside the test's folders");
    QCOMPARE(none, std::nullopt);
    QCOMPARE(loggedRuns(), QStringList());

    // A tool that exists but cannot start counts as no signal too.
    const QString broken = m_home->writeFile(QStringLiteral("home/.nvm/versions/node/20.0.0/bin/opencli"), "not a program");
    QVERIFY(QFileInfo(broken).exists());
    QCOMPARE(Async::runToCompletion(OpenCliBridge::marketSignals({QStringLiteral("rezeptplaner")})), std::nullopt);
}

void TestMarketSignals::probeVerbs()
{
    const auto keywords = testing::runProbe(
        {QStringLiteral("market"), QStringLiteral("keywords"), QStringLiteral("Rezeptplaner-App für Familien, Rezeptplaner")});
    QCOMPARE(keywords.exitCode, 0);
    QCOMPARE(keywords.out, QByteArray(R"(["rezeptplaner","familien"])" "\n"));

    // The middle keyword has no hits and is missing from the array altogether, instead of
    // appearing with an empty list. The hits are the same indented lines as in the text form.
    const auto found = testing::runProbe({"market", "signals", "untitled", "empty", "familien"});
    QCOMPARE(found.exitCode, 0);
    QCOMPARE(found.out, QByteArray(R"([{"hits":["  7 · B","  88 · C"],"keyword":"untitled"},)"
                                   R"({"hits":["  7 · Família ü"],"keyword":"familien"}])"
                                   "\n"));

    const auto text = testing::runProbe({"market", "text", "untitled"});
    // The text is printed without a closing line break, unlike "none" in the next check.
    QCOMPARE(text.out, QStringLiteral("HackerNews-Suche „untitled\":\n  7 · B\n  88 · C").toUtf8());
    QCOMPARE(testing::runProbe({"market", "text", "empty"}).out, QByteArray("none\n"));
    // Missing keywords and an unknown verb are both usage errors, kept apart from a search without
    // hits, which prints "none".
    QCOMPARE(testing::runProbe({"market", "signals"}).exitCode, 2);
    QCOMPARE(testing::runProbe({"market", "louder", "x"}).exitCode, 2);
}

// Running the tool needs an event loop but no GUI. The moc include below belongs to the Q_OBJECT
// class defined in this source file.
QTEST_GUILESS_MAIN(TestMarketSignals)
#include "TestMarketSignals.moc"
