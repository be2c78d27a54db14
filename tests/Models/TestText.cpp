/*
 * Checks the text, date and UUID helpers of the models against fixed inputs and exact results.
 * Table-driven slots take their rows from the slot of the same name ending in _data, and QTest
 * runs them once per row; the rest hold their values inline. Nothing is shared between slots, so a
 * row or a slot can be added or run alone.
 */
#include <QTest>

#include "Models/Dates.h"
#include "Models/Text.h"
#include "Models/Uuids.h"

using namespace tolvar;

class TestText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void countsGraphemes_data();
    void countsGraphemes();
    void truncates_data();
    void truncates();
    void trims();
    void parsesIso_data();
    void parsesIso();
    void writesIso();
    void referenceAndUnixSeconds();
    void readsUuids_data();
    void readsUuids();
    void writesUuidCase();
};

void TestText::countsGraphemes_data()
{
    QTest::addColumn<QString>("text");
    // Rows must stream exactly the column's type, hence the qsizetype casts on the plain numbers
    // below.
    QTest::addColumn<qsizetype>("count");
    // clang-format off
    QTest::newRow("empty")            << QString() << qsizetype(0);
    QTest::newRow("ascii")            << QStringLiteral("abc") << qsizetype(3);
    // Three UTF-16 units, but the combining mark joins the letter before it, so a and b make two.
    QTest::newRow("umlaut combining") << QStringLiteral("a\u0308b") << qsizetype(2);
    // The zero width joiners tie three emoji into one cluster; with the x that is 2, although the
    // string holds 9 UTF-16 units.
    QTest::newRow("emoji family")     << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467x") << qsizetype(2);
    QTest::newRow("flag")             << QStringLiteral("\U0001F1E9\U0001F1EA") << qsizetype(1);
    QTest::newRow("crlf is one")      << QStringLiteral("a\r\nb") << qsizetype(3);
    // clang-format on
}

void TestText::countsGraphemes()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QCOMPARE(Text::graphemeCount(text), count);
}

void TestText::truncates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("ellipsis");
    QTest::addColumn<QString>("expected");
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // clang-format off
    QTest::newRow("short stays")        << QStringLiteral("abc") << 3 << QStringLiteral("…") << QStringLiteral("abc");
    // The ellipsis comes on top of the limit: three graphemes are kept and the result has four.
    QTest::newRow("cut with ellipsis")  << QStringLiteral("abcdef") << 3 << QStringLiteral("…") << QStringLiteral("abc…");
    QTest::newRow("cut without")        << QStringLiteral("abcdef") << 2 << QString() << QStringLiteral("ab");
    // The limit of 1 keeps the whole first family, 8 UTF-16 units; a cut by units would split it.
    QTest::newRow("cluster kept whole") << (family + family) << 1 << QStringLiteral("...") << (family + QStringLiteral("..."));
    QTest::newRow("zero")               << QStringLiteral("abc") << 0 << QStringLiteral("…") << QStringLiteral("…");
    // clang-format on
}

void TestText::truncates()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(QString, ellipsis);
    QFETCH(QString, expected);
    QCOMPARE(Text::truncated(text, count, ellipsis), expected);
    // With an ellipsis the expected text may hold more than the prefix, so the two functions are
    // compared only without one.
    if (ellipsis.isEmpty())
        QCOMPARE(Text::graphemePrefix(text, count), expected);
}

void TestText::trims()
{
    // The ends mix no-break, ideographic and line separator characters with ASCII whitespace,
    // while the space between x and y has to survive.
    QCOMPARE(Text::trimmed(QStringLiteral("\u00A0\t\r\n x y \u2028\u3000")), QStringLiteral("x y"));
    QVERIFY(Text::isBlank(QStringLiteral(" \n\u2029 ")));
    QVERIFY(!Text::isBlank(QStringLiteral(" . ")));
}

void TestText::parsesIso_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("secs"); // -1 = rejected
    // clang-format off
    QTest::newRow("utc whole seconds") << QStringLiteral("2024-03-01T10:00:00Z") << 1709287200LL;
    // Two hours ahead of UTC, so 12:00 local is the same instant as 10:00Z in the row above.
    QTest::newRow("positive offset")   << QStringLiteral("2024-03-01T12:00:00+02:00") << 1709287200LL;
    QTest::newRow("fraction rejected") << QStringLiteral("2024-03-01T10:00:00.5Z") << -1LL;
    QTest::newRow("no zone rejected")  << QStringLiteral("2024-03-01T10:00:00") << -1LL;
    QTest::newRow("bad day rejected")  << QStringLiteral("2024-02-30T10:00:00Z") << -1LL;
    QTest::newRow("trailing text")     << QStringLiteral("2024-03-01T10:00:00Zx") << -1LL;
    QTest::newRow("date only")         << QStringLiteral("2024-03-01") << -1LL;
    // clang-format on
}

void TestText::parsesIso()
{
    QFETCH(QString, text);
    QFETCH(qint64, secs);
    const auto parsed = Dates::parseIso(text);
    // A rejected text gives an empty result, which is mapped to -1 so that one column covers both
    // outcomes.
    QCOMPARE(parsed ? parsed->toSecsSinceEpoch() : -1LL, secs);
}

void TestText::writesIso()
{
    // Berlin is one hour ahead of UTC on this day, so 11:00 becomes 10:00. The 700 ms are dropped;
    // rounding would give 10:00:01.
    const QDateTime local(QDate(2024, 3, 1), QTime(11, 0, 0, 700), QTimeZone("Europe/Berlin"));
    QCOMPARE(Dates::toIso(local), QStringLiteral("2024-03-01T10:00:00Z"));
}

void TestText::referenceAndUnixSeconds()
{
    // One day past Unix second 978307200, where the reference count starts: 978307200 + 86400 =
    // 978393600.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(978307200 + 86400, QTimeZone::utc());
    QCOMPARE(Dates::toReferenceSeconds(when), 86400.0);
    // The half second must come back as 500 ms, so it is compared in milliseconds.
    QCOMPARE(Dates::fromReferenceSeconds(86400.5).toMSecsSinceEpoch(), when.toMSecsSinceEpoch() + 500);
    QCOMPARE(Dates::toUnixSeconds(when), 978393600.0);
    QCOMPARE(Dates::fromUnixSeconds(978393600.0), when);
}

void TestText::readsUuids_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // clang-format off
    QTest::newRow("upper")      << QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301") << true;
    QTest::newRow("lower")      << QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301") << true;
    QTest::newRow("braces")     << QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}") << false;
    QTest::newRow("no hyphens") << QStringLiteral("3f2504e04f8911d39a0c0305e82c3301") << false;
    QTest::newRow("bad digit")  << QStringLiteral("3g2504e0-4f89-11d3-9a0c-0305e82c3301") << false;
    // Same length and same number of hyphens as a valid text, so only a check of the hyphen
    // positions rejects it.
    QTest::newRow("moved hyphen") << QStringLiteral("3f2504e04-f89-11d3-9a0c-0305e82c3301") << false;
    // clang-format on
}

void TestText::readsUuids()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto id = Uuids::parse(text);
    // A mismatch returns from the slot here, so the optional is read below only when it holds a
    // value.
    QCOMPARE(id.has_value(), valid);
    if (valid)
        QCOMPARE(Uuids::toUpperText(*id), text.toUpper());
}

void TestText::writesUuidCase()
{
    const QUuid id = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    QCOMPARE(Uuids::toUpperText(id), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    QCOMPARE(Uuids::toLowerText(id), QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
}

QTEST_GUILESS_MAIN(TestText)
#include "TestText.moc"
