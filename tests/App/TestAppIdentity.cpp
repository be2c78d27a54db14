#include <QApplication>
#include <QRegularExpression>
#include <QtTest>

#include "Services/Core/AppIdentity.h"
#include "Core/SnapshotProvider.h"

using namespace tolvar;

// What the app says about itself reaches the feedback kit's app snapshot,
// which every bug report carries whole and from which a weekly summary
// takes "version", "buildNumber" and "bundleId".
class TestAppIdentity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void snapshotCarriesTheAppFacts();
};

void TestAppIdentity::snapshotCarriesTheAppFacts()
{
    // A process that has said nothing about itself has no version.
    QVERIFY(!vnk::DefaultSnapshotProvider::app().contains(QStringLiteral("version")));

    AppIdentity::apply();
    const vnk::Snapshot app = vnk::DefaultSnapshotProvider::app();
    QCOMPARE(app.value(QStringLiteral("buildMode")), QStringLiteral("release"));
    // The version the settings window shows after "Version ".
    QCOMPARE(app.value(QStringLiteral("version")), QStringLiteral("1.0.0"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0"));
    QCOMPARE(app.value(QStringLiteral("bundleId")), QStringLiteral("tolvar"));
    const QString build = app.value(QStringLiteral("buildNumber"));
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+$")).match(build).hasMatch(), qPrintable(build));
    QCOMPARE(app.size(), 4);
}

QTEST_MAIN(TestAppIdentity)
#include "TestAppIdentity.moc"
