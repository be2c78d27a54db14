/*
 * Pins the exact text and the counting rules of the console and file loggers. Entries with a fixed
 * time and a computed hash go into a logger, and the result is read back from a recording sink or
 * from a log file under a temporary home. Cases that log to the console use a manual clock,
 * because burst detection depends on when errors arrive. File cases call initialize() before the
 * entries they expect to find, since one logged earlier is dropped. The cutting and stack cases
 * use static formatters and need neither sink nor clock.
 */
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimeZone>

#include "Core/ErrorEntry.h"
#include "Logging/ErrorConsoleLogger.h"
#include "Logging/ErrorFileLogger.h"
#include "Logging/LogSink.h"
#include "TempHome.h"

using namespace halvik;

namespace {

struct Line {
    LogSink::Level level;
    QString text;
};

// Levels other than error share one switch. The switches are plain fields, so a test can flip them
// between two log calls on the same logger.
class RecordingSink final : public LogSink
{
public:
    bool isEnabled(Level level) const override { return level == Level::error ? errorEnabled : infoEnabled; }
    void write(Level level, const QString &text) override { lines.append({level, text}); }
    QList<Line> lines;
    bool errorEnabled = true;
    bool infoEnabled = true;
};

// Counts from a fixed UTC start in whole milliseconds: at(2.9) is 2900 ms after at(0).
QDateTime at(double seconds)
{
    return QDateTime(QDate(2026, 12, 20), QTime(0, 46, 10), QTimeZone::utc()).addMSecs(qint64(seconds * 1000));
}

// The id is new for each call, but the hash comes from type, message and stack alone. Two calls
// with the same three texts therefore make a repeat, whatever their count is.
ErrorEntry entry(const QString &type, const QString &message, const QString &stack, qint64 count = 1)
{
    ErrorEntry e;
    e.id = QUuid::createUuid();
    e.errorType = type;
    e.error = message;
    e.stackTrace = stack;
    e.hash = Hashes::computeHash(type, message, stack);
    e.source = ErrorSource::manual;
    e.firstSeen = at(0);
    e.lastSeen = at(0);
    e.count = count;
    return e;
}

const QString twoLines = QStringLiteral("0   Example   0x12345 main + 52\n1   dyld      0x1234 start + 2360");

// The marker keeps a file that was never created from comparing equal to an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

} // namespace

class TestRunKitLoggers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void printsTheBlockByteForByte();
    void bursts_data();
    void bursts();
    void newBurstAfterThreeSeconds();
    void repeatsPrintNothing();
    void cutsMessages_data();
    void cutsMessages();
    void blankStacksAndLongStacks();
    void disabledLevelStillCounts();
    void writesTheFileLine();
    void rotatesOnlyAboveTheLimit_data();
    void rotatesOnlyAboveTheLimit();
    void uncreatableFolderLeavesLoggingOff();

private:
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

void TestRunKitLoggers::initTestCase()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
}

void TestRunKitLoggers::printsTheBlockByteForByte()
{
    auto sink = std::make_shared<RecordingSink>();
    ManualClock clock(at(0));
    ErrorConsoleLogger logger(sink, 5, clock);
    // log() returns true for an error it has not seen before and false for a repeat.
    QVERIFY(logger.log(entry(QStringLiteral("TimeoutError"), QStringLiteral("connection lost"), twoLines)));
    QCOMPARE(sink->lines.size(), 1);
    QCOMPARE(sink->lines.first().level, LogSink::Level::error);
    // The time is printed in UTC without milliseconds, and stack lines stand three spaces from the
    // bar where the other rows have one. The text ends without a newline.
    const QString expected = QString::fromUtf8("┌─ halvik_runapp ─────────────────────────────\n"
                                               "│ TimeoutError: connection lost\n"
                                               "│ source: manual\n"
                                               "│ time: 2026-12-20T00:46:10Z\n"
                                               "│   0   Example   0x12345 main + 52\n"
                                               "│   1   dyld      0x1234 start + 2360\n"
                                               "└──────────────────────────────────────────────");
    QCOMPARE(sink->lines.first().text, expected);
}

void TestRunKitLoggers::bursts_data()
{
    QTest::addColumn<qint64>("threshold");
    QTest::addColumn<QString>("forms"); // one letter per sink line: B block, N notice, C compact
    // clang-format off
    QTest::newRow("five")     << qint64(5)  << QStringLiteral("BBBBBNCC");
    // With seven errors and threshold 0 the first one is already beyond the limit, so the notice
    // comes before any error and seven compact lines follow. With 5, five blocks are printed and
    // the sixth error brings the notice and the first compact line.
    QTest::newRow("zero")     << qint64(0)  << QStringLiteral("NCCCCCCC");
    // A negative threshold is passed before the first error, so there is no crossing to announce:
    // seven compact lines and no notice.
    QTest::newRow("negative") << qint64(-1) << QStringLiteral("CCCCCCC");
    // clang-format on
}

void TestRunKitLoggers::bursts()
{
    QFETCH(qint64, threshold);
    QFETCH(QString, forms);
    auto sink = std::make_shared<RecordingSink>();
    ManualClock clock(at(0));
    ErrorConsoleLogger logger(sink, threshold, clock);
    for (int i = 0; i < 7; ++i) {
        // Steps of 0.4 s put the last error at 2.4 s, inside the three-second window, so the seven
        // belong to one burst.
        clock.setNow(at(i * 0.4));
        // Message and frame change with i; equal ones would be repeats and print nothing.
        logger.log(entry(QStringLiteral("E"), QStringLiteral("error %1").arg(i), QStringLiteral("frame %1").arg(i)));
    }
    QString seen;
    for (const Line &line : sink->lines) {
        // The level alone marks the notice. Error lines are told apart by their first character,
        // as only a block opens with a corner.
        if (line.level == LogSink::Level::info) {
            QCOMPARE(line.text, QString::fromUtf8("│ ... burst detected, switching to compressed output"));
            seen += QLatin1Char('N');
        } else {
            seen += line.text.startsWith(QString::fromUtf8("┌")) ? QLatin1Char('B') : QLatin1Char('C');
        }
    }
    QCOMPARE(seen, forms);
    // The seventh error is past the threshold in all three rows, so the last line is compact and
    // shows its first stack line after the @.
    QCOMPARE(sink->lines.last().text, QString::fromUtf8("│ [manual] E: error 6 @ frame 6"));
}

void TestRunKitLoggers::newBurstAfterThreeSeconds()
{
    auto sink = std::make_shared<RecordingSink>();
    ManualClock clock(at(0));
    // With threshold 1 the second error of a burst brings the notice, which makes the start of a
    // burst visible. In BNCCBB the error at 0.0 gives B, 2.9 gives NC, 3.0 gives C, and 3.5 and
    // 6.6 give one B each.
    ErrorConsoleLogger logger(sink, 1, clock);
    const double times[] = {0.0, 2.9, 3.0, 3.5, 6.6};
    QString seen;
    for (int i = 0; i < 5; ++i) {
        clock.setNow(at(times[i]));
        logger.log(entry(QStringLiteral("E"), QString::number(i), QString()));
    }
    for (const Line &line : sink->lines)
        seen += line.level == LogSink::Level::info ? QLatin1Char('N')
                                                   : (line.text.startsWith(QString::fromUtf8("┌")) ? QLatin1Char('B') : QLatin1Char('C'));
    // 0, 2.9 and 3.0 are one burst (the window does not slide); 3.5 opens a
    // new one, and 6.6 is 3.1 s after it: a third.
    QCOMPARE(seen, QStringLiteral("BNCCBB"));
}

void TestRunKitLoggers::repeatsPrintNothing()
{
    auto sink = std::make_shared<RecordingSink>();
    ManualClock clock(at(0));
    // Threshold 2 leaves room for exactly one more block after the first. Had a single repeat
    // counted, "other" would come out as a notice and a compact line.
    ErrorConsoleLogger logger(sink, 2, clock);
    const ErrorEntry e = entry(QStringLiteral("E"), QStringLiteral("same"), QString());
    QVERIFY(logger.log(e));
    // The counts run from 2 to 101, yet each entry is still recognised as a repeat because the
    // count is not part of the hash.
    for (int i = 0; i < 100; ++i)
        QVERIFY(!logger.log(entry(QStringLiteral("E"), QStringLiteral("same"), QString(), i + 2)));
    // Repeats did not count toward the burst: the next new error is a block.
    QVERIFY(logger.log(entry(QStringLiteral("E"), QStringLiteral("other"), QString())));
    QCOMPARE(sink->lines.size(), 2);
    QVERIFY(sink->lines.at(1).text.startsWith(QString::fromUtf8("┌")));
}

void TestRunKitLoggers::cutsMessages_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("blockKept");   // -1: whole
    QTest::addColumn<int>("compactKept"); // -1: whole
    // The three dots count toward the limit. A compact line allows 80 characters, so 81 are cut to
    // 77 plus dots; a block allows 200, so 201 are cut to 197 plus dots. A message exactly at its
    // limit stays whole.
    QTest::newRow("80") << 80 << -1 << -1;
    QTest::newRow("81") << 81 << -1 << 77;
    QTest::newRow("200") << 200 << -1 << 77;
    QTest::newRow("201") << 201 << 197 << 77;
}

void TestRunKitLoggers::cutsMessages()
{
    QFETCH(int, length);
    QFETCH(int, blockKept);
    QFETCH(int, compactKept);
    // An emoji with a skin tone is one character of two code points.
    const QString unit = QString::fromUtf8("\U0001F44D\U0001F3FD");
    // One unit takes four QChars, so 80 of them are 320. A limit counted in QChars would cut a
    // message that fits, or split an emoji.
    QString message;
    for (int i = 0; i < length; ++i)
        message += unit;
    const ErrorEntry e = entry(QStringLiteral("E"), message, QString());
    // Builds the expected text: the whole message for -1, otherwise that many units and the dots.
    const auto expect = [&](int kept) { return kept < 0 ? message : unit.repeated(kept) + QStringLiteral("..."); };
    // The newline in the expected text proves that the message ends there; without it an uncut
    // message could match by its beginning.
    QVERIFY(ErrorConsoleLogger::fullBlock(e).contains(QString::fromUtf8("│ E: ") + expect(blockKept) + QStringLiteral("\n")));
    // An empty stack still leaves the separator with its trailing space.
    QCOMPARE(ErrorConsoleLogger::compactLine(e), QString::fromUtf8("│ [manual] E: ") + expect(compactKept) + QStringLiteral(" @ "));
    // The file line follows the block's limit of 200, not the compact one of 80.
    QCOMPARE(ErrorFileLogger::line(e), QStringLiteral("[2026-12-20T00:46:10Z] [manual] E: ") + expect(blockKept) + QStringLiteral(" (count: 1) \n"));
}

void TestRunKitLoggers::blankStacksAndLongStacks()
{
    // Lines holding only spaces or tabs are not stack lines, so this stack counts as empty in both
    // forms.
    const ErrorEntry blank = entry(QStringLiteral("E"), QStringLiteral("m"), QStringLiteral("\n  \n\t\n"));
    QVERIFY(!ErrorConsoleLogger::fullBlock(blank).contains(QString::fromUtf8("│   ")));
    QVERIFY(ErrorConsoleLogger::compactLine(blank).endsWith(QStringLiteral(" @ ")));
    // Blank lines are skipped without using up one of the five places, so l3 to l5 still fit and
    // l6 is left out. The two spaces before l1 are kept, which gives five after the bar.
    const ErrorEntry longStack = entry(QStringLiteral("E"), QStringLiteral("m"), QStringLiteral("  l1\nl2\n\nl3\nl4\nl5\nl6\nl7"));
    const QString block = ErrorConsoleLogger::fullBlock(longStack);
    QVERIFY(block.contains(QString::fromUtf8("│     l1\n│   l2\n│   l3\n│   l4\n│   l5\n└")));
    QVERIFY(!block.contains(QStringLiteral("l6")));
    QVERIFY(ErrorConsoleLogger::compactLine(longStack).endsWith(QStringLiteral(" @   l1")));
}

void TestRunKitLoggers::disabledLevelStillCounts()
{
    auto sink = std::make_shared<RecordingSink>();
    // Only writing is switched off: the logger still has to remember what it saw and count it
    // toward the burst.
    sink->errorEnabled = false;
    ManualClock clock(at(0));
    ErrorConsoleLogger logger(sink, 1, clock);
    QVERIFY(logger.log(entry(QStringLiteral("E"), QStringLiteral("a"), QString())));
    QVERIFY(!logger.log(entry(QStringLiteral("E"), QStringLiteral("a"), QString())));
    QVERIFY(sink->lines.isEmpty());
    sink->errorEnabled = true;
    // This is the second new error at threshold 1, so it brings the notice and a compact line, two
    // lines in all.
    QVERIFY(logger.log(entry(QStringLiteral("E"), QStringLiteral("b"), QString())));
    // The first error counted although nothing was written: the second is
    // already past the threshold.
    QCOMPARE(sink->lines.size(), 2);
    QCOMPARE(sink->lines.first().level, LogSink::Level::info);
}

void TestRunKitLoggers::writesTheFileLine()
{
    const QString path = m_home->path(QStringLiteral("logs/errors.log"));
    ErrorFileLogger logger(path, 1048576);
    // Logged before initialize(), so it is dropped, not held back: the expected content has no
    // trace of it.
    logger.log(entry(QStringLiteral("E"), QStringLiteral("before opening"), QString()));
    logger.initialize();
    QVERIFY(logger.isInitialized());
    // Unlike the console, the file gets a line for a repeat too, with its current count. The stack
    // has four lines here and only the first three are written, joined by bars, so "3 y" is
    // missing below.
    for (qint64 count = 1; count <= 3; ++count)
        logger.log(entry(QStringLiteral("TimeoutError"), QStringLiteral("connection lost"), twoLines + QStringLiteral("\n2 x\n3 y"), count));
    // A line break inside a message is written as it is, so one entry can span two lines of the
    // file.
    logger.log(entry(QStringLiteral("E"), QStringLiteral("two\nlines"), QString()));
    const QByteArray expected = "[2026-12-20T00:46:10Z] [manual] TimeoutError: connection lost (count: 1) 0   Example   0x12345 main + 52 | 1   dyld      0x1234 start + 2360 | 2 x\n"
                                "[2026-12-20T00:46:10Z] [manual] TimeoutError: connection lost (count: 2) 0   Example   0x12345 main + 52 | 1   dyld      0x1234 start + 2360 | 2 x\n"
                                "[2026-12-20T00:46:10Z] [manual] TimeoutError: connection lost (count: 3) 0   Example   0x12345 main + 52 | 1   dyld      0x1234 start + 2360 | 2 x\n"
                                "[2026-12-20T00:46:10Z] [manual] E: two\nlines (count: 1) \n";
    QCOMPARE(readAll(path), expected);
}

void TestRunKitLoggers::rotatesOnlyAboveTheLimit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("rotated");
    // The limit itself is still allowed: 1048576 bytes stay in place and 1048577 are moved away.
    QTest::newRow("at the limit") << QStringLiteral("errors.log") << 1048576 << false;
    QTest::newRow("one byte over") << QStringLiteral("errors.log") << 1048577 << true;
    // The suffix is added to the full name the host chose, giving notes.txt.old.
    QTest::newRow("host file name") << QStringLiteral("notes.txt") << 1048577 << true;
}

void TestRunKitLoggers::rotatesOnlyAboveTheLimit()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(bool, rotated);
    const QString folder = m_home->path(QStringLiteral("rotate-%1-%2").arg(name).arg(size));
    const QByteArray old(size, 'x');
    // Both %1 places take the name, so a row writes to a path such as
    // rotate-notes.txt-1048577/notes.txt and rows never share files.
    const QString path = m_home->writeFile(QStringLiteral("rotate-%1-%2/%1").arg(name).arg(size), old);
    // An older generation is already there: rotation must replace it, and a file within the limit
    // must leave it untouched.
    m_home->writeFile(QStringLiteral("rotate-%1-%2/%1.old").arg(name).arg(size), "earlier generation");
    ErrorFileLogger logger(path, 1048576);
    logger.initialize();
    QVERIFY(logger.isInitialized());
    logger.log(entry(QStringLiteral("E"), QStringLiteral("m"), QString()));
    const QByteArray line = "[2026-12-20T00:46:10Z] [manual] E: m (count: 1) \n";
    if (rotated) {
        // The new file starts with the new line alone, while the former content is found whole
        // under the .old name.
        QCOMPARE(readAll(path), line);
        QCOMPARE(readAll(path + QStringLiteral(".old")), old);
    } else {
        QCOMPARE(readAll(path), old + line);
        QCOMPARE(readAll(path + QStringLiteral(".old")), QByteArray("earlier generation"));
    }
    Q_UNUSED(folder);
}

void TestRunKitLoggers::uncreatableFolderLeavesLoggingOff()
{
    // A plain file as the parent makes creating the folder fail for any user, root included, which
    // permission bits would not.
    const QString blocker = m_home->writeFile(QStringLiteral("plain-file"), "not a folder");
    ErrorFileLogger logger(blocker + QStringLiteral("/HalvikRunApp/errors.log"), 1048576);
    logger.initialize();
    QVERIFY(!logger.isInitialized());
    // Logging after the failed start must do nothing, without throwing and without another try at
    // making the folder.
    logger.log(entry(QStringLiteral("E"), QStringLiteral("m"), QString()));
    QVERIFY(!QFile::exists(blocker + QStringLiteral("/HalvikRunApp")));
}

QTEST_GUILESS_MAIN(TestRunKitLoggers)
#include "TestRunKitLoggers.moc"
