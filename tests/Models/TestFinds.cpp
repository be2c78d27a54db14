/*
 * Exercises the Find record through Qt Test: classifying free text, deciding when a find is due
 * for review, the stored spelling of kinds and statuses, and the JSON list of related projects.
 * Three of the four tests are pairs, where a _data slot fills a table and the slot of the same
 * name runs once per row and fetches the columns by name. Column names in QFETCH must therefore
 * match those in addColumn. Nothing reads the system clock, as the due test works from one fixed
 * moment. The main needs no GUI or display.
 */
#include <QTest>

#include "Models/Find.h"

using namespace tolvar;

// Lets the enum travel through the QVariant-based test table as a column type. The macro
// specialises a Qt template, so it has to stand outside every namespace and name the enum in full.
Q_DECLARE_METATYPE(tolvar::Find::Kind)
Q_DECLARE_METATYPE(tolvar::Find::Status)

namespace {

// Row offsets are added to this moment, so a case lying one second from a limit gives the same
// result on each run.
const QDateTime kNow = QDateTime(QDate(2024, 5, 10), QTime(12, 0), QTimeZone::utc());

} // namespace

class TestFinds : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void detectsKind_data();
    void detectsKind();
    void isDue_data();
    void isDue();
    void textValues();
    void decodesRelated_data();
    void decodesRelated();
};

void TestFinds::detectsKind_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Find::Kind>("kind");
    // clang-format off
    QTest::newRow("https link")            << "https://example.org/a"                   << Find::Kind::Url;
    QTest::newRow("http link")             << "http://example.org"                      << Find::Kind::Url;
    QTest::newRow("spaces, upper scheme")  << "   HTTPS://Example.org/x"                << Find::Kind::Url;
    QTest::newRow("newline, insecure")     << "\n\tHttp://example.org\n"               << Find::Kind::Url;
    // U+2003 is an em space, so trimming has to know Unicode white space and not just ASCII
    // blanks.
    QTest::newRow("unicode space trimmed") << QString(QChar(0x2003)) + "https://a.b"    << Find::Kind::Url;
    QTest::newRow("github repo link")      << "https://github.com/qcoro/qcoro"          << Find::Kind::GithubRepo;
    QTest::newRow("github upper case")     << "HTTPS://GitHub.COM/Org/Repo"             << Find::Kind::GithubRepo;
    // No scheme is needed here: the host followed by a path is enough, even in the middle of a
    // sentence.
    QTest::newRow("github in a sentence")  << "schau dir github.com/foo/bar mal an"     << Find::Kind::GithubRepo;
    // Without a path the GitHub rule does not apply, and the scheme makes it a plain Url. The next
    // row drops the scheme too and ends as Text.
    QTest::newRow("github host only, url") << "https://github.com"                      << Find::Kind::Url;
    QTest::newRow("github host only")      << "github.com"                              << Find::Kind::Text;
    QTest::newRow("github host then space")<< "github.com ist toll"                     << Find::Kind::Text;
    QTest::newRow("ftp link")              << "ftp://files.example.org/x"               << Find::Kind::Text;
    QTest::newRow("scheme not at start")   << "siehe https://example.org"               << Find::Kind::Text;
    QTest::newRow("scheme without slashes")<< "https:example.org"                       << Find::Kind::Text;
    QTest::newRow("free text")             << "Idee: ein Pomodoro-Timer"                << Find::Kind::Text;
    QTest::newRow("empty")                 << ""                                        << Find::Kind::Text;
    // clang-format on
}

void TestFinds::detectsKind()
{
    QFETCH(QString, text);
    QFETCH(Find::Kind, kind);
    QCOMPARE(Find::detectKind(text), kind);
}

// A set review date decides alone; without one, a find falls due 259200 seconds (three days) after
// capture, that second included. Used and Archived finds are not due, whatever their dates say.
void TestFinds::isDue_data()
{
    QTest::addColumn<Find::Status>("status");
    QTest::addColumn<qint64>("capturedAgo"); // seconds before now
    QTest::addColumn<qint64>("reviewIn");    // seconds after now; INT64_MIN: no review date
    QTest::addColumn<bool>("due");
    // Zero and negative offsets are real cases here (due now, overdue), so the marker for "no
    // date" has to lie far outside them.
    const qint64 none = std::numeric_limits<qint64>::min();
    // clang-format off
    QTest::newRow("new, exactly three days")      << Find::Status::New      << 259200LL << none << true;
    QTest::newRow("new, a second short")          << Find::Status::New      << 259199LL << none << false;
    QTest::newRow("new, just captured")           << Find::Status::New      << 0LL      << none << false;
    QTest::newRow("reviewed, three days")         << Find::Status::Reviewed << 259200LL << none << true;
    QTest::newRow("reviewed, two days")           << Find::Status::Reviewed << 172800LL << none << false;
    QTest::newRow("review date is now")           << Find::Status::New      << 10LL     << 0LL  << true;
    QTest::newRow("review date passed")           << Find::Status::Reviewed << 10LL     << -1LL << true;
    // Captured about 115 days ago, which the age rule alone would call due; the review date one
    // second ahead holds it back.
    QTest::newRow("review in a second, old find") << Find::Status::New      << 9999999LL << 1LL << false;
    QTest::newRow("used, review long past")       << Find::Status::Used     << 9999999LL << -9999999LL << false;
    QTest::newRow("archived, review long past")   << Find::Status::Archived << 9999999LL << -9999999LL << false;
    QTest::newRow("used, old, no review date")    << Find::Status::Used     << 9999999LL << none << false;
    // clang-format on
}

void TestFinds::isDue()
{
    QFETCH(Find::Status, status);
    QFETCH(qint64, capturedAgo);
    QFETCH(qint64, reviewIn);
    QFETCH(bool, due);
    Find find;
    find.id = QUuid::createUuid();
    find.status = status;
    find.capturedAt = kNow.addSecs(-capturedAgo);
    // Skipping the assignment leaves reviewAt as a new Find has it. Adding the marker as an offset
    // would produce a nonsense date instead.
    if (reviewIn != std::numeric_limits<qint64>::min())
        find.reviewAt = kNow.addSecs(reviewIn);
    QCOMPARE(find.isDue(kNow), due);
    // The rule compares instants, whatever zone the clock reports in.
    QCOMPARE(find.isDue(kNow.toTimeZone(QTimeZone("Europe/Berlin"))), due);
}

// Converts each listed value to text and back, then compares the collected texts as a list. That
// pins the order of allKinds() and allStatuses() as well as the spelling, so adding a value means
// extending the lists here.
void TestFinds::textValues()
{
    QStringList kinds;
    for (const Find::Kind kind : Find::allKinds()) {
        kinds << Find::text(kind);
        QCOMPARE(Find::kindFromText(Find::text(kind)), std::optional(kind));
    }
    QCOMPARE(kinds, (QStringList{"url", "github_repo", "text"}));

    QStringList statuses;
    for (const Find::Status status : Find::allStatuses()) {
        statuses << Find::text(status);
        QCOMPARE(Find::statusFromText(Find::text(status)), std::optional(status));
    }
    QCOMPARE(statuses, (QStringList{"new", "reviewed", "used", "archived"}));

    // Text values match exactly: no case folding, no trimming.
    for (const char *other : {"URL", "GitHub_Repo", "githubRepo", "Text", " text", ""})
        QVERIFY2(!Find::kindFromText(QString::fromLatin1(other)), other);
    for (const char *other : {"New", "ARCHIVED", "done", "used "})
        QVERIFY2(!Find::statusFromText(QString::fromLatin1(other)), other);

    // The two finished statuses are the same two that the isDue table expects not to be due,
    // however old the find is.
    QVERIFY(!Find::isFinished(Find::Status::New));
    QVERIFY(!Find::isFinished(Find::Status::Reviewed));
    QVERIFY(Find::isFinished(Find::Status::Used));
    QVERIFY(Find::isFinished(Find::Status::Archived));
}

void TestFinds::decodesRelated_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("written"); // empty: the list fails
    // clang-format off
    QTest::newRow("two entries")     << QByteArray(R"([{"project":"Tolvar","why":"gleiche Idee"},{"project":"b","why":""}])")
                                     << QByteArray(R"([{"project":"Tolvar","why":"gleiche Idee"},{"project":"b","why":""}])");
    // The expected text is the two characters [], not an empty array of bytes, so a valid empty
    // list stays distinct from the failure marker.
    QTest::newRow("empty list")      << QByteArray("[]") << QByteArray("[]");
    QTest::newRow("extra key")       << QByteArray(R"([{"project":"a","why":"w","score":3}])") << QByteArray(R"([{"project":"a","why":"w"}])");
    // The first entry is valid, yet the whole list is refused: bad entries are not skipped.
    QTest::newRow("one lacks why")   << QByteArray(R"([{"project":"a","why":"w"},{"project":"b"}])") << QByteArray();
    QTest::newRow("why is null")     << QByteArray(R"([{"project":"a","why":null}])") << QByteArray();
    QTest::newRow("project number")  << QByteArray(R"([{"project":1,"why":"w"}])") << QByteArray();
    QTest::newRow("entry not object")<< QByteArray(R"(["a"])") << QByteArray();
    // clang-format on
}

void TestFinds::decodesRelated()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, written);
    const auto related = json::decodeBytes<QList<Find::Related>>(json);
    // Checked first, so a row that should fail but decodes is reported here and not as a text
    // mismatch below.
    QCOMPARE(related.has_value(), !written.isEmpty());
    if (related)
        QCOMPARE(json::encodeBytes(*related), written);
}

QTEST_GUILESS_MAIN(TestFinds)
#include "TestFinds.moc"
