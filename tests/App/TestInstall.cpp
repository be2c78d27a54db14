#include <QTest>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>

// `cmake --install` of the build puts the program, its desktop entry and
// the mascot icon where desktops look for them.
class TestInstall : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void installsProgramEntryAndIcon();
};

void TestInstall::installsProgramEntryAndIcon()
{
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    if (cmake.isEmpty())
        QSKIP("cmake is not installed");
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(cmake, {QStringLiteral("--install"), QStringLiteral(TOLVAR_BUILD_DIR), QStringLiteral("--prefix"),
                          prefix.path()});
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());

    const QFileInfo program(prefix.filePath(QStringLiteral("bin/tolvar")));
    QVERIFY(program.isFile());
    QVERIFY(program.isExecutable());
    QCOMPARE(program.size(), QFileInfo(QStringLiteral(TOLVAR_APP_PATH)).size());

    QFile entry(prefix.filePath(QStringLiteral("share/applications/tolvar.desktop")));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = entry.readAll().split('\n');
    QCOMPARE(lines.value(0), QByteArray("[Desktop Entry]"));
    QMap<QByteArray, QByteArray> keys;
    for (const QByteArray &line : lines.mid(1)) {
        if (const qsizetype at = line.indexOf('='); at > 0)
            keys.insert(line.left(at), line.mid(at + 1));
    }
    QCOMPARE(keys.value("Type"), QByteArray("Application"));
    QCOMPARE(keys.value("Name"), QByteArray("Tolvar"));
    QCOMPARE(QString::fromUtf8(keys.value("Comment")), QStringLiteral("Dein kleiner Kobold für liegengebliebene Projekte"));
    QCOMPARE(keys.value("Exec"), QByteArray("tolvar"));
    QCOMPARE(keys.value("Icon"), QByteArray("tolvar"));
    // The window class Qt gives the app's windows: its application name.
    QCOMPARE(keys.value("StartupWMClass"), QByteArray("Tolvar"));
    QCOMPARE(keys.value("Categories"), QByteArray("Development;"));

    QSvgRenderer icon(prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/tolvar.svg")));
    QVERIFY(icon.isValid());
    QVERIFY(!icon.defaultSize().isEmpty());
}

QTEST_GUILESS_MAIN(TestInstall)
#include "TestInstall.moc"
