/*
 * Starts the app twenty times over one shared set of project records and sends it SIGTERM after a
 * different delay in each run. The records are written once, before the first run; each data row
 * then starts a fresh process, waits until it handles the signal, sleeps for its delay, stops it
 * and decodes all records again. The rows share the same folder, so damage done in one run also
 * shows in the later ones.
 */
#include <QTest>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <csignal>

#include "Models/Json.h"
#include "Models/TolvarData.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;

// The real program over a portfolio whose records carry many capabilities,
// so the start-up's index rebuild and the record reading are busy on other
// threads while the system's stop request arrives: at every moment the app
// ends through its quit path with 0, and every record still reads.
class TestQuit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void stopRequestAtAnyMoment_data();
    void stopRequestAtAnyMoment();

private:
    std::unique_ptr<TempHome> m_home;
    QString m_portfolio;
};

namespace {

// Together these make 2000 capabilities, 40 in each of the 50 records.
constexpr int kProjects = 50;
constexpr int kCapabilitiesEach = 40;

// Builds the JSON by joining bytes without escaping, so the path must hold no quote or backslash.
// Names differ through the "project-index" number, such as 3-17, while tags repeat every seven
// entries: index 9 gives "t2", as index 2 does.
QByteArray recordOf(const QString &path, int project)
{
    QByteArray capabilities;
    for (int k = 0; k < kCapabilitiesEach; ++k) {
        if (k > 0)
            capabilities += ',';
        const QByteArray n = QByteArray::number(project) + '-' + QByteArray::number(k);
        capabilities += R"({"name":"Fähigkeit )" + n + " " + QByteArray("Protokoll Analyse Bericht ").repeated(8)
                        + R"(","detail":")" + QByteArray("Liest Daten, prüft Regeln und schreibt Ergebnisse. ").repeated(6)
                        + R"(","tags":["t)" + QByteArray::number(k % 7) + R"(","werkzeug"]})";
    }
    return R"({"tolvar_version":1,"project_path":")" + path.toUtf8()
           + R"(","git":{"is_repo":true,"has_uncommitted_changes":false},"scoring":{},"report":{"capabilities":[)"
           + capabilities + "]}}";
}

// Whether the process catches SIGTERM yet: before its handler is in place
// the kernel's default ends it, which no code of the app can change.
bool catchesStopRequest(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The value is a hexadecimal mask in which signal n has bit n - 1. SIGTERM is 15, so bit
        // 14 counts: a mask of 4000 gives 1, a mask of 2 gives 0.
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

} // namespace

void TestQuit::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    m_portfolio = m_home->path(QStringLiteral("Projekte"));
    for (int i = 0; i < kProjects; ++i) {
        const QString path = m_portfolio + QStringLiteral("/projekt-%1").arg(i, 2, 10, QLatin1Char('0'));
        QDir().mkpath(path + QStringLiteral("/.git"));
        writeRecord(path, recordOf(path, i));
        // Proves that the generated record decodes before the app has run, so a later decoding
        // failure cannot come from the test data.
        QVERIFY(json::decodeBytes<TolvarData>(recordOf(path, i)));
    }
    watch({m_portfolio});
}

void TestQuit::stopRequestAtAnyMoment_data()
{
    QTest::addColumn<int>("afterMs");
    for (int ms = 100; ms <= 2000; ms += 100)
        QTest::addRow("%d ms", ms) << ms;
}

void TestQuit::stopRequestAtAnyMoment()
{
    QFETCH(int, afterMs);

    QProcess app;
    app.setProcessChannelMode(QProcess::SeparateChannels);
    app.start(QStringLiteral(TOLVAR_APP_PATH), {});
    QVERIFY(app.waitForStarted(10000));
    // The wait also ends when the app has stopped by itself; the next line then fails at once
    // instead of after 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(catchesStopRequest(app.processId()) || app.state() != QProcess::Running, 20000);
    QCOMPARE(app.state(), QProcess::Running);

    // The delay counts from the moment the handler was seen, not from the process start.
    QTest::qWait(afterMs);
    ::kill(pid_t(app.processId()), SIGTERM);
    QVERIFY(app.waitForFinished(30000));
    const QByteArray errors = app.readAllStandardError();
    // After a crash on Unix, QProcess keeps the signal number in exitCode(), which is why the
    // message prints it as a signal.
    QVERIFY2(app.exitStatus() == QProcess::NormalExit,
             qPrintable(QStringLiteral("died of signal %1: %2").arg(app.exitCode()).arg(QString::fromUtf8(errors))));
    QVERIFY2(app.exitCode() == 0, errors.constData());

    // The name starts with a dot, so without QDir::Hidden the iterator would find nothing.
    QDirIterator records(m_portfolio, {QStringLiteral(".tolvar")}, QDir::Files | QDir::Hidden,
                         QDirIterator::Subdirectories);
    int read = 0;
    while (records.hasNext()) {
        const QString file = records.next();
        QFile record(file);
        QVERIFY(record.open(QIODevice::ReadOnly));
        QVERIFY2(json::decodeBytes<TolvarData>(record.readAll()), qPrintable(file));
        ++read;
    }
    // Without this count, missing records would pass unnoticed, as the loop checks only the files
    // it finds.
    QCOMPARE(read, kProjects);
}

QTEST_GUILESS_MAIN(TestQuit)
#include "TestQuit.moc"
