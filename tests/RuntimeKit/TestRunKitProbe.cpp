// The kit's start, pipeline and reporting task end to end, through the
// probe: each run is a fresh process, as configure works once per process.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "ProbeRunner.h"
#include "TempHome.h"

using tolvar::testing::runProbe;

namespace {
// A failed run is only warned about here. Output that is not JSON gives an empty object, so the
// caller notices through missing values.
QJsonObject runJson(const QStringList &args, const QByteArray &input = QByteArray())
{
    const auto out = runProbe(QStringList{QStringLiteral("runkit")} + args, input);
    if (out.exitCode != 0)
        qWarning("probe failed: %s", out.err.constData());
    return QJsonDocument::fromJson(out.out).object();
}

// Turns each console write into its level, a space and its text. A text may span several lines and
// still counts as one item; without a console array the list is empty.
QStringList texts(const QJsonObject &out)
{
    QStringList lines;
    for (const QJsonValue &line : out.value(QStringLiteral("console")).toArray())
        lines.append(line.toObject().value(QStringLiteral("level")).toString() + QLatin1Char(' ')
                     + line.toObject().value(QStringLiteral("text")).toString());
    return lines;
}
} // namespace

// The tests see the kit from outside only, through the JSON the probe prints and the files it
// leaves behind.
class TestRunKitProbe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this before each test and each data row. It empties the support folder, so a
    // log or crash file of an earlier run cannot leak into the next.
    void init();
    void startReplaysThePreviousCrash();
    void startWritesTheLogFileWhenAsked();
    void repeatsInOneTurn();
    void pausedReportReachesNothing();
    void reportingTask_data();
    void reportingTask();
    void bucketAndConsoleVerbs();

private:
    // Has to be the folder the probe works out for itself, as the start tests compare its
    // crashPath with paths below this one.
    QString supportFolder() const { return m_home->path(QStringLiteral("data/HalvikRunApp")); }
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

void TestRunKitProbe::initTestCase()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
}

void TestRunKitProbe::init()
{
    // A folder that does not exist yet counts as removed, so the first test needs no special case.
    QDir(supportFolder()).removeRecursively();
}

void TestRunKitProbe::startReplaysThePreviousCrash()
{
    // Written after init has emptied the folder and before the probe starts. Both records bear the
    // same time, so the order checked below is that of the file.
    const QString crash = m_home->writeFile(QStringLiteral("data/HalvikRunApp/crash.log"),
                                            "[2026-12-20T00:00:01Z] [NSException] std::runtime_error: boom\n/x/app(+0x1)[0x2]\n---\n"
                                            "[2026-12-20T00:00:01Z] [Signal] SIGABRT\n/x/app(+0x3)[0x4]\n/x/app(+0x5)[0x6]\n---\n");
    const QJsonObject out = runJson({QStringLiteral("start")});
    QCOMPARE(out.value(QStringLiteral("crashPath")).toString(), crash);
    const QStringList lines = texts(out);
    QCOMPARE(lines.size(), 2);
    // The leading word is the level that texts puts in front, so this also checks that old crashes
    // are logged as errors.
    QVERIFY(lines.at(0).startsWith(QString::fromUtf8("error ┌─ halvik_runapp ")));
    QVERIFY(lines.at(0).contains(QString::fromUtf8("│ PreviousCrash: [2026-12-20T00:00:01Z] [NSException] std::runtime_error: boom\n│ source: signal\n")));
    // The closing corner right after the frame shows that the stack of the second record has not
    // run into the first.
    QVERIFY(lines.at(0).contains(QString::fromUtf8("│   /x/app(+0x1)[0x2]\n└")));
    QVERIFY(lines.at(1).contains(QString::fromUtf8("│ PreviousCrash: [2026-12-20T00:00:01Z] [Signal] SIGABRT\n")));
    QVERIFY(!QFile::exists(crash));
    // No log file unless asked for.
    QVERIFY(!QFile::exists(supportFolder() + QStringLiteral("/errors.log")));
}

void TestRunKitProbe::startWritesTheLogFileWhenAsked()
{
    // Without a path of its own the log goes to errors.log in the support folder.
    runJson({QStringLiteral("start"), QStringLiteral("--log-to-file")});
    QVERIFY(QFile::exists(supportFolder() + QStringLiteral("/errors.log")));
    const QString own = m_home->path(QStringLiteral("own/notes.txt"));
    const QJsonObject out = runJson({QStringLiteral("start"), QStringLiteral("--log-to-file"), QStringLiteral("--log-file"), own});
    QVERIFY(QFile::exists(own));
    // The crash file stays in the support folder whatever the log file is.
    QCOMPARE(out.value(QStringLiteral("crashPath")).toString(), supportFolder() + QStringLiteral("/crash.log"));
}

void TestRunKitProbe::repeatsInOneTurn()
{
    const QJsonObject out = runJson({QStringLiteral("report"), QStringLiteral("--type"), QStringLiteral("TimeoutError"),
                                     QStringLiteral("--message"), QStringLiteral("connection lost"), QStringLiteral("--times"),
                                     QStringLiteral("3"), QStringLiteral("--log-to-file")});
    // The callback counts every report, while the console below shows the error once.
    QCOMPARE(out.value(QStringLiteral("onError")).toInt(), 3);
    const QStringList lines = texts(out);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains(QString::fromUtf8("│ TimeoutError: connection lost\n│ source: manual\n")));
    const QJsonObject observer = out.value(QStringLiteral("observer")).toObject();
    // Three sightings of one error: the total is 3, the unique count 1, and the single entry
    // carries the count 3.
    QCOMPARE(observer.value(QStringLiteral("totalErrorCount")).toInt(), 3);
    QCOMPARE(observer.value(QStringLiteral("uniqueErrorCount")).toInt(), 1);
    QCOMPARE(observer.value(QStringLiteral("hasErrors")).toBool(), true);
    QCOMPARE(observer.value(QStringLiteral("errors")).toArray().first().toObject().value(QStringLiteral("count")).toInt(), 3);
    QFile log(supportFolder() + QStringLiteral("/errors.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> fileLines = log.readAll().split('\n');
    // Three lines make four pieces, the last being the empty rest after the final line feed.
    QCOMPARE(fileLines.size(), 4);
    // The counts run 1, 2, 3 down the file, so each line was written with the count at that moment
    // and not with the final one.
    for (int i = 0; i < 3; ++i)
        QVERIFY(fileLines.at(i).contains("] [manual] TimeoutError: connection lost (count: " + QByteArray::number(i + 1) + ") "));
}

void TestRunKitProbe::pausedReportReachesNothing()
{
    const QJsonObject out = runJson({QStringLiteral("report"), QStringLiteral("--times"), QStringLiteral("2"), QStringLiteral("--pause"),
                                     QStringLiteral("--log-to-file")});
    QCOMPARE(out.value(QStringLiteral("onError")).toInt(), 0);
    QVERIFY(texts(out).isEmpty());
    const QJsonObject observer = out.value(QStringLiteral("observer")).toObject();
    // The pause is still on when the probe reads the observer, so the zeros here belong to a
    // paused kit and not to one that has resumed.
    QCOMPARE(observer.value(QStringLiteral("isPaused")).toBool(), true);
    QCOMPARE(observer.value(QStringLiteral("totalErrorCount")).toInt(), 0);
    QFile log(supportFolder() + QStringLiteral("/errors.log"));
    // Holds for an empty log as well as for one that was never made, since the size of a missing
    // file is 0 too.
    QCOMPARE(log.size(), qint64(0));
}

void TestRunKitProbe::reportingTask_data()
{
    QTest::addColumn<QStringList>("args");
    // The column is a QJsonValue so that the number of a good run and the null of a failed one fit
    // the same row type.
    QTest::addColumn<QJsonValue>("result");
    QTest::addColumn<bool>("logged");
    QTest::newRow("ok") << QStringList{QStringLiteral("ok")} << QJsonValue(7) << false;
    QTest::newRow("fail") << QStringList{QStringLiteral("fail")} << QJsonValue(QJsonValue::Null) << true;
    // The caller gets the same null as in the row above; what changes without a kit is that
    // nothing is logged.
    QTest::newRow("fail unconfigured") << QStringList{QStringLiteral("fail"), QStringLiteral("--unconfigured")}
                                       << QJsonValue(QJsonValue::Null) << false;
}

void TestRunKitProbe::reportingTask()
{
    QFETCH(QStringList, args);
    QFETCH(QJsonValue, result);
    QFETCH(bool, logged);
    const QJsonObject out = runJson(QStringList{QStringLiteral("task")} + args);
    // A missing key would give an undefined value, which is not equal to null, so a probe that
    // printed no result fails the null rows too.
    QCOMPARE(out.value(QStringLiteral("result")), result);
    const QStringList lines = texts(out);
    QCOMPARE(lines.size(), logged ? 1 : 0);
    if (logged)
        QVERIFY(lines.first().contains(QString::fromUtf8("│ runtime_error: task failed\n│ source: task\n")));
}

void TestRunKitProbe::bucketAndConsoleVerbs()
{
    // With room for one entry: A goes in at 0, A at 1 falls into the pause, and B at 2 pushes the
    // first A out.
    const QJsonObject bucket = runJson({QStringLiteral("bucket"), QStringLiteral("--max"), QStringLiteral("1")},
                                       "{\"at\":0,\"type\":\"A\",\"message\":\"a\",\"stack\":\"\"}\n"
                                       "{\"op\":\"pause\"}\n"
                                       "{\"at\":1,\"type\":\"A\",\"message\":\"a\",\"stack\":\"\"}\n"
                                       "{\"op\":\"resume\"}\n"
                                       "{\"at\":2,\"type\":\"B\",\"message\":\"b\",\"stack\":\"\"}\n");
    const QJsonArray adds = bucket.value(QStringLiteral("adds")).toArray();
    // Five input lines give three adds, as pause and resume are not counted. The add made during
    // the pause keeps its place as a null.
    QCOMPARE(adds.size(), 3);
    QVERIFY(adds.at(1).isNull());
    QCOMPARE(bucket.value(QStringLiteral("unique")).toInt(), 1);
    // A first sighting at second 2 shows that the entry left is B.
    QCOMPARE(bucket.value(QStringLiteral("entries")).toArray().first().toObject().value(QStringLiteral("firstSeen")).toString(),
             QStringLiteral("2026-12-20T00:00:02Z"));

    // With a threshold of 0 the very first error already counts as a burst, so it comes out in the
    // short form.
    const QJsonObject console = runJson({QStringLiteral("console"), QStringLiteral("--threshold"), QStringLiteral("0")},
                                        "{\"at\":0,\"type\":\"A\",\"message\":\"a\",\"stack\":\"  top\\nnext\",\"source\":\"task\"}\n");
    // The switch is announced once at info level before the error. The short form shows just the
    // first line of the stack with its leading blanks kept: the three spaces after the @ are one
    // separator and two from the frame.
    QCOMPARE(texts(console), (QStringList{QString::fromUtf8("info │ ... burst detected, switching to compressed output"),
                                          QString::fromUtf8("error │ [task] A: a @   top")}));
}

QTEST_GUILESS_MAIN(TestRunKitProbe)
#include "TestRunKitProbe.moc"
