/*
 * Installs the finished build into a throwaway prefix by running the real cmake tool, then
 * inspects the resulting tree from outside. One slot does it all in order, and a failed check
 * leaves the slot at once, so the files are looked at only after cmake has ended with 0. The
 * desktop entry is parsed into a key map and compared as bytes, while the icons are loaded through
 * Qt's own SVG and PNG readers. No window is opened.
 */
#include <QTest>

#include <QFile>
#include <QFileInfo>
#include <QImage>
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
    // With both channels merged, the readAll() in the failure message below also holds what cmake
    // wrote to standard error.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(cmake, {QStringLiteral("--install"), QStringLiteral(TOLVAR_BUILD_DIR), QStringLiteral("--prefix"),
                          prefix.path()});
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());

    const QFileInfo program(prefix.filePath(QStringLiteral("bin/tolvar")));
    QVERIFY(program.isFile());
    QVERIFY(program.isExecutable());
    // An equal size is a cheap sign that the built program arrived whole.
    QCOMPARE(program.size(), QFileInfo(QStringLiteral(TOLVAR_APP_PATH)).size());

    QFile entry(prefix.filePath(QStringLiteral("share/applications/tolvar.desktop")));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = entry.readAll().split('\n');
    // value(0) gives an empty array for an empty list, so a missing header fails the comparison
    // instead of reading out of range.
    QCOMPARE(lines.value(0), QByteArray("[Desktop Entry]"));
    QMap<QByteArray, QByteArray> keys;
    for (const QByteArray &line : lines.mid(1)) {
        // The split is at the first '=', so "A=b=c" gives the key A and the value "b=c". Lines
        // without '=' (-1) or with an empty key (0) are skipped.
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

    // The PNG sizes beside it, for trays and menus that read no SVG: each
    // of its own size, the mascot drawn on a transparent ground.
    for (const int size : {16, 22, 32, 48, 64, 128, 256}) {
        const QString file = prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/tolvar.png").arg(size));
        QImage png;
        QVERIFY2(png.load(file, "PNG"), qPrintable(file));
        QCOMPARE(png.size(), QSize(size, size));
        QVERIFY(png.hasAlphaChannel());
        int opaque = 0;
        int clear = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const int alpha = qAlpha(png.pixel(x, y));
                // Half-transparent pixels, with an alpha from 1 to 200, count in neither sum, so
                // soft edges do not disturb the shares tested below.
                opaque += alpha > 200 ? 1 : 0;
                clear += alpha == 0 ? 1 : 0;
            }
        }
        const int all = size * size;
        // At size 16 there are 256 pixels: at least 52 must be opaque and 13 clear. An empty image
        // fails the first bound, a filled square the second.
        QVERIFY2(opaque > all / 5 && clear > all / 20,
                 qPrintable(QStringLiteral("%1: %2 opaque, %3 clear of %4").arg(file).arg(opaque).arg(clear).arg(all)));
    }
}

QTEST_GUILESS_MAIN(TestInstall)
#include "TestInstall.moc"
