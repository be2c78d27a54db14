/*
 * Checks prompt building by comparing finished prompts with texts stored in fixture files. The
 * _data methods pair JSON records and templates with expected prompts, and the method named
 * without the suffix runs the builder on each row. The size tests cut the embedded context back
 * out of a prompt and measure it. The last test runs the probe program on files in a temporary
 * home, which initTestCase has to create first.
 */
#include <QTest>

#include <QDir>
#include <QFile>

#include "ProbeRunner.h"
#include "Services/Agents/PromptTexts.h"
#include "Services/Agents/ReEntryPrompt.h"
#include "Services/Scanning/ProjectContext.h"
#include "TempHome.h"

using namespace tolvar;

// Declared before the fixture texts: moc does not read raw string literals.
class TestPrompts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls initTestCase first and then the other slots in the order declared here; a slot
    // ending in _data is not a test but feeds the one named without the suffix.
    void initTestCase();
    void fixedTextsAreExact_data();
    void fixedTextsAreExact();
    void buildFillsTemplate_data();
    void buildFillsTemplate();
    void buildFast_data();
    void buildFast();
    void fastContextBudget();
    void demandPrompt();
    void probePrompts();

private:
    std::unique_ptr<testing::TempHome> m_home;
};

namespace {

// Reads a whole fixture as UTF-8. A file that cannot be opened ends the test run through qFatal,
// because an empty string returned instead would look like a wrong prompt.
QString fixture(const QString &name)
{
    QFile f(QStringLiteral(TOLVAR_TEST_DATA_DIR "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

// The raw literal keeps the backslashes for the JSON parser, so the path and the commit message
// each reach the builders with real double quotes in them.
const QByteArray kFullRecord = R"({"project_path":"/home/anna/src/\"wolke\"","tolvar_version":1,
  "git":{"is_repo":true,"total_commits":128,"stale_days":45,"has_uncommitted_changes":false,
         "last_commit_message":"Sync: \"Offline\"-Modus repariert"}})";

// Shows every value the builders read, so one line per case says it all.
const QString kProbeTemplate =
    QStringLiteral("P={{project_path}}|R={{is_repo}}|C={{total_commits}}|S={{stale_days}}|M={{last_commit_message}}");

ProjectContext smallContext()
{
    ProjectContext context;
    context.readme = QStringLiteral("# Wolke\nSync für Notizen");
    context.recentGitLog = QStringLiteral("abc123 Sync repariert");
    return context;
}

// More than 12000 bytes in all, 9000 of readme and about 3000 of tree, so it overflows both the
// 4000 and the 8000 byte budget and forces a cut.
ProjectContext largeContext()
{
    ProjectContext context;
    context.readme = QString(9000, QLatin1Char('r'));
    context.sourceTree = QStringLiteral("├── ") + QString(3000, QLatin1Char('t'));
    return context;
}

} // namespace

void TestPrompts::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
}

void TestPrompts::fixedTextsAreExact_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("file");
    QTest::newRow("default template") << PromptTexts::defaultReentryTemplate()
                                      << QStringLiteral("default-reentry-template.txt");
    QTest::newRow("fast opening") << PromptTexts::fastReentryOpening() << QStringLiteral("prompts/fast-opening.txt");
    QTest::newRow("fast schema") << PromptTexts::fastReentrySchema() << QStringLiteral("prompts/fast-schema.txt");
    QTest::newRow("demand opening") << PromptTexts::demandVerdictOpening() << QStringLiteral("prompts/demand-opening.txt");
    QTest::newRow("demand schema") << PromptTexts::demandVerdictSchema() << QStringLiteral("prompts/demand-schema.txt");
    QTest::newRow("implementation audit") << PromptTexts::implementationAuditPrompt()
                                          << QStringLiteral("prompts/implementation-audit.txt");
    QTest::newRow("stricter retry") << PromptTexts::stricterRetrySuffix() << QStringLiteral("prompts/retry-suffix.txt");
}

void TestPrompts::fixedTextsAreExact()
{
    QFETCH(QString, actual);
    QFETCH(QString, file);
    QCOMPARE(actual.toUtf8(), fixture(file).toUtf8());
}

// hasTemplate tells an absent template from an empty one, since a QString column cannot hold
// nullopt. Both are expected to give the default template.
void TestPrompts::buildFillsTemplate_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("hasTemplate");
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<QString>("expected");

    const QString deep = fixture(QStringLiteral("prompts/deep-example.txt"));
    QTest::newRow("default template when none") << kFullRecord << false << QString() << deep;
    QTest::newRow("default template when empty") << kFullRecord << true << QString() << deep;
    QTest::newRow("template without placeholders sent unchanged")
        << kFullRecord << true << QStringLiteral("Nur Text, {{name}} bleibt.") << QStringLiteral("Nur Text, {{name}} bleibt.");
    QTest::newRow("placeholder twice filled twice")
        << kFullRecord << true << QStringLiteral("{{stale_days}}/{{stale_days}} {{unbekannt}}")
        << QStringLiteral("45/45 {{unbekannt}}");
    QTest::newRow("record without git")
        << QByteArray(R"({"project_path":"/p"})") << true << kProbeTemplate
        << QStringLiteral("P=/p|R=kein Repo|C=0|S=0|M=none");
    // Unlike in the row above, nothing survives here: once the JSON fails to parse, even the path
    // that stands before the break becomes unknown.
    QTest::newRow("bytes that do not parse")
        << QByteArray(R"({"project_path":"/p", "git": {)") << true << kProbeTemplate
        << QStringLiteral("P=unknown|R=kein Repo|C=0|S=0|M=none");
    QTest::newRow("top level array") << QByteArray(R"([{"project_path":"/p"}])") << true << kProbeTemplate
                                     << QStringLiteral("P=unknown|R=kein Repo|C=0|S=0|M=none");
    // Types are strict: the string "true" is no bool, the string "12" no number, and 2.5 is not
    // rounded but read as 0.
    QTest::newRow("mistyped values take defaults")
        << QByteArray(R"({"project_path":7,"git":{"is_repo":"true","total_commits":"12","stale_days":2.5,"last_commit_message":["x"]}})")
        << true << kProbeTemplate << QStringLiteral("P=unknown|R=kein Repo|C=0|S=0|M=none");
    QTest::newRow("git not an object") << QByteArray(R"({"project_path":"/p","git":"ja"})") << true << kProbeTemplate
                                       << QStringLiteral("P=/p|R=kein Repo|C=0|S=0|M=none");
    // 12.0 has no fraction and counts as 12, whereas 2.5 above does not; a negative day count
    // passes through without being raised to 0.
    QTest::newRow("integral float reads as integer")
        << QByteArray(R"({"project_path":"/p","git":{"is_repo":true,"total_commits":12.0,"stale_days":-3}})") << true
        << kProbeTemplate << QStringLiteral("P=/p|R=Git-Repo|C=12|S=-3|M=none");

    // 120 characters with quotes in the first 80 and after them.
    const QString message = QStringLiteral("\"Ä\"") + QString(77, QLatin1Char('x')) + QStringLiteral("\"") + QString(39, QLatin1Char('y'));
    const QByteArray longRecord = QByteArray(R"({"project_path":"/a\"b","git":{"is_repo":true,"total_commits":3,"stale_days":1,"last_commit_message":")")
                                  + message.toUtf8().replace("\"", "\\\"") + "\"}}";
    // The cut counts characters, not UTF-8 bytes: Ä with its two quotes makes 3 and the 77 x make
    // 80, so the third quote and all the y are dropped.
    QTest::newRow("long message cut at 80, quotes become single")
        << longRecord << true << kProbeTemplate
        << QStringLiteral("P=/a'b|R=Git-Repo|C=3|S=1|M='Ä'") + QString(77, QLatin1Char('x'));
    // The path goes in before is_repo and stale_days are replaced, so the placeholders it brings
    // along are filled by those later steps. Changing the order of replacement changes this
    // result.
    QTest::newRow("placeholder inside an inserted value is filled too")
        << QByteArray(R"({"project_path":"/x/{{is_repo}}/{{stale_days}}","git":{"is_repo":true,"stale_days":9}})") << true
        << QStringLiteral("{{project_path}} {{last_commit_message}}") << QStringLiteral("/x/Git-Repo/9 none");
    QTest::newRow("placeholder in the message is left, it comes last")
        << QByteArray(R"({"project_path":"/p","git":{"last_commit_message":"{{project_path}}"}})") << true
        << QStringLiteral("{{last_commit_message}}") << QStringLiteral("{{project_path}}");
}

void TestPrompts::buildFillsTemplate()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, hasTemplate);
    QFETCH(QString, templateText);
    QFETCH(QString, expected);
    const std::optional<QString> given = hasTemplate ? std::optional<QString>(templateText) : std::nullopt;
    QCOMPARE(ReEntryPrompt::build(record, given), expected);
}

void TestPrompts::buildFast_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("withContext");
    QTest::addColumn<QString>("expected");

    const QString opening = fixture(QStringLiteral("prompts/fast-opening.txt"));
    const QString schema = fixture(QStringLiteral("prompts/fast-schema.txt"));
    QTest::newRow("full record keeps quotes") << kFullRecord << true << fixture(QStringLiteral("prompts/fast-example.txt"));
    // A missing message shows as a dash in this prompt, where build writes none. With an empty
    // context the schema follows the blank line directly.
    QTest::newRow("record without git, empty context")
        << QByteArray(R"({"project_path":"/p"})") << false
        << opening + QStringLiteral("/p\nGit: kein Repo, 0 Commits, 0 Tage inaktiv, letzter: —\n\n") + schema;
    QTest::newRow("bytes that do not parse")
        << QByteArray("nicht json") << false
        << opening + QStringLiteral("unknown\nGit: kein Repo, 0 Commits, 0 Tage inaktiv, letzter: —\n\n") + schema;
    // Of 100 umlauts 80 remain, which is 160 bytes in UTF-8, so this cut counts characters as
    // well. The string "5" is not converted and gives 0 commits.
    QTest::newRow("quoted count reads as 0, message cut at 80")
        << QByteArray(R"({"project_path":"/p","git":{"is_repo":true,"total_commits":"5","stale_days":4,"last_commit_message":")")
               + QString(100, QChar(0x00FC)).toUtf8() + "\"}}"
        << false
        << opening + QStringLiteral("/p\nGit: Git-Repo, 0 Commits, 4 Tage inaktiv, letzter: ") + QString(80, QChar(0x00FC))
               + QStringLiteral("\n\n") + schema;
}

void TestPrompts::buildFast()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, withContext);
    QFETCH(QString, expected);
    const QString prompt = ReEntryPrompt::buildFast(record, withContext ? smallContext() : ProjectContext{});
    QCOMPARE(prompt.toUtf8(), expected.toUtf8());
}

// Pulls the context out of a prompt made of fixed opening + context + schema.
static QString between(const QString &prompt, const QString &before, const QString &after)
{
    // Returning a marker text makes a prompt of the wrong shape fail the caller's comparison,
    // instead of slicing from the -1 that indexOf gives for no match.
    if (!prompt.contains(before) || !prompt.endsWith(after))
        return QStringLiteral("<shape broken>");
    const qsizetype start = prompt.indexOf(before) + before.size();
    return prompt.mid(start, prompt.size() - after.size() - start);
}

void TestPrompts::fastContextBudget()
{
    const ProjectContext context = largeContext();
    const QString prompt = ReEntryPrompt::buildFast(kFullRecord, context);
    // The end of the commit message and the blank line after it mark where the context starts, so
    // this literal depends on the message in kFullRecord.
    const QString embedded = between(prompt, QStringLiteral("-Modus repariert\n\n"),
                                     fixture(QStringLiteral("prompts/fast-schema.txt")));
    // The expected text comes from combined itself, so this check fixes the budget handed to it;
    // the size in bytes is checked separately below.
    QCOMPARE(embedded, context.combined(4000));
    QVERIFY(embedded.toUtf8().size() <= 4000);
    QVERIFY(embedded.startsWith(QStringLiteral("## README\nrrr")));
}

void TestPrompts::demandPrompt()
{
    const ProjectContext context = largeContext();
    const QString prompt = PromptTexts::demandVerdictPrompt(context);
    const QString opening = fixture(QStringLiteral("prompts/demand-opening.txt"));
    const QString schema = fixture(QStringLiteral("prompts/demand-schema.txt"));
    // between accepts the opening anywhere in the prompt, so its place at the very start is
    // checked separately.
    QVERIFY(prompt.startsWith(opening));
    const QString embedded = between(prompt, opening, schema);
    QCOMPARE(embedded, context.combined(8000));
    // The lower bound shows that more is let through here than the 4000 bytes of the fast prompt.
    QVERIFY(embedded.toUtf8().size() > 4000 && embedded.toUtf8().size() <= 8000);

    // An empty context leaves the opening's and the schema's line feeds.
    QCOMPARE(PromptTexts::demandVerdictPrompt(ProjectContext{}), opening + schema);
}

void TestPrompts::probePrompts()
{
    const QString project = m_home->path(QStringLiteral("src/wolke"));
    QVERIFY(QDir().mkpath(project));
    // The probe gets no context from the test; the README heading and text expected below come
    // from this file.
    m_home->writeFile(QStringLiteral("src/wolke/README.md"), "# Wolke\nSync für Notizen\n");
    // The path is put into the JSON without escaping, so the temporary folder's path must contain
    // no quote or backslash. There is no commit message, hence the dash expected below.
    const QString record = m_home->writeFile(
        QStringLiteral("wolke.json"),
        QStringLiteral(R"({"project_path":"%1","git":{"is_repo":false,"total_commits":0,"stale_days":2}})").arg(project).toUtf8());

    const auto fast = testing::runProbe({QStringLiteral("prompt"), QStringLiteral("fast"), record});
    QCOMPARE(fast.exitCode, 0);
    const QString fastText = QString::fromUtf8(fast.out);
    QVERIFY(fastText.startsWith(fixture(QStringLiteral("prompts/fast-opening.txt")) + project
                                + QStringLiteral("\nGit: kein Repo, 0 Commits, 2 Tage inaktiv, letzter: —\n\n## README\n# Wolke")));
    QVERIFY(fastText.endsWith(fixture(QStringLiteral("prompts/fast-schema.txt"))));

    const auto deep = testing::runProbe({QStringLiteral("prompt"), QStringLiteral("deep"), record,
                                         QStringLiteral("--template"), QStringLiteral("{{is_repo}}:{{stale_days}}")});
    QCOMPARE(deep.exitCode, 0);
    // Compared whole, so the probe must add no line feed after the prompt.
    QCOMPARE(deep.out, QByteArray("kein Repo:2"));

    const auto demand = testing::runProbe({QStringLiteral("prompt"), QStringLiteral("demand"), record});
    QCOMPARE(demand.exitCode, 0);
    // The demand prompt goes straight from the opening to the context, with no path or git line
    // between.
    QVERIFY(QString::fromUtf8(demand.out).startsWith(fixture(QStringLiteral("prompts/demand-opening.txt"))
                                                     + QStringLiteral("## README\n# Wolke")));

    const auto audit = testing::runProbe({QStringLiteral("prompt"), QStringLiteral("audit"), record});
    QCOMPARE(audit.exitCode, 0);
    QCOMPARE(audit.out, fixture(QStringLiteral("prompts/implementation-audit.txt")).toUtf8());

    // A record file that does not exist ends the probe with 1, a call without the record argument
    // with 2.
    QCOMPARE(testing::runProbe({QStringLiteral("prompt"), QStringLiteral("fast"), m_home->path(QStringLiteral("fehlt.json"))}).exitCode, 1);
    QCOMPARE(testing::runProbe({QStringLiteral("prompt"), QStringLiteral("fast")}).exitCode, 2);
}

QTEST_GUILESS_MAIN(TestPrompts)
#include "TestPrompts.moc"
