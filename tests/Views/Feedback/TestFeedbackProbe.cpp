#include <QTest>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ProbeRunner.h"
#include "TempHome.h"

using namespace tolvar::testing;

// The probe's kinds of the feedback window and the tester inbox, over a
// feedback kit service that is not started (the build's address is not
// used and no override is set).
class TestFeedbackProbe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void feedbackDump_data();
    void feedbackDump();
    void inboxDumpAndShot();
    void kitFormKeepsItsOwnName();
    void feedbackDumpWithoutService();

private:
    static QJsonObject dump(const QStringList &args);
    std::unique_ptr<TempHome> m_home;
};

void TestFeedbackProbe::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    // A service address where nothing answers: the window is the one a
    // build with a service shows, and the probe starts no kit.
    qputenv("TOLVAR_FEEDBACK_BASE_URL", "http://127.0.0.1:9");
}

QJsonObject TestFeedbackProbe::dump(const QStringList &args)
{
    const ProbeOutput out = runProbe(QStringList{"ui", "dump"} + args);
    if (out.exitCode != 0)
        qWarning("probe: %s", out.err.constData());
    return QJsonDocument::fromJson(out.out).object();
}

void TestFeedbackProbe::feedbackDump_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("sendEnabled");
    QTest::addColumn<QStringList>("texts");
    const QString note = QStringLiteral("Geht direkt ans Strobian-Team über VantelKit.");
    const QString prompt = QStringLiteral("Was ist passiert? Was hast du erwartet?");
    const QString title = QStringLiteral("Liste springt");
    // Nothing behind: no picture, and the form says so.
    const QString none = QStringLiteral("Ohne Screenshot: kein Strobian-Fenster war zuletzt aktiv");
    // clang-format off
    QTest::newRow("empty")        << QStringList{}                 << false
        << QStringList{note, prompt, none, "Abbrechen", "Senden"};
    QTest::newRow("blank title")  << QStringList{"--title", "   "} << false
        << QStringList{note, "   ", prompt, none, "Abbrechen", "Senden"};
    QTest::newRow("title")        << QStringList{"--title", title} << true
        << QStringList{note, title, prompt, none, "Abbrechen", "Senden"};
    // A window behind gives the screenshot row; the service is not
    // started, so the send fails and may be tried again.
    QTest::newRow("behind, sent") << QStringList{"--behind", "settings", "--title", title, "--send"} << true
        << QStringList{note, title, prompt, "Screenshot des aktuellen Fensters wird angehängt", "Problem einkreisen…",
                       "Konnte nicht senden — bitte später erneut.", "Abbrechen", "Senden"};
    // clang-format on
}

void TestFeedbackProbe::feedbackDump()
{
    QFETCH(QStringList, options);
    QFETCH(bool, sendEnabled);
    QFETCH(QStringList, texts);
    const QJsonObject d = dump(QStringList{"feedback"} + options);
    QCOMPARE(d.value("title").toString(), QStringLiteral("Feedback"));
    QCOMPARE(d.value("size").toArray(), (QJsonArray{460, 380}));
    QCOMPARE(d.value("sendEnabled").toBool(), sendEnabled);
    QStringList shown;
    for (const QJsonValue &v : d.value("texts").toArray())
        shown.append(v.toString());
    QCOMPARE(shown, texts);
}

void TestFeedbackProbe::feedbackDumpWithoutService()
{
    // Without any address the window says so first and never sends.
    const QByteArray address = qgetenv("TOLVAR_FEEDBACK_BASE_URL");
    qunsetenv("TOLVAR_FEEDBACK_BASE_URL");
    const QJsonObject d = dump({"feedback", "--title", "Liste springt", "--send"});
    qputenv("TOLVAR_FEEDBACK_BASE_URL", address);
    QCOMPARE(d.value("sendEnabled").toBool(), false);
    QStringList shown;
    for (const QJsonValue &v : d.value("texts").toArray())
        shown.append(v.toString());
    // The line that there is no service stands in place of the note.
    QCOMPARE(shown, (QStringList{"In diesem Build ist kein Feedback-Dienst eingerichtet.",
                                 "Liste springt", "Was ist passiert? Was hast du erwartet?",
                                 "Ohne Screenshot: kein Strobian-Fenster war zuletzt aktiv", "Abbrechen", "Senden"}));
}

void TestFeedbackProbe::inboxDumpAndShot()
{
    const QJsonObject d = dump({"inbox"});
    QCOMPARE(d, (QJsonObject{{"title", "Meine Reports & Hinweise"},
                             {"size", QJsonArray{480, 460}},
                             {"tabs", QJsonArray{"Mein Testing", "Meine Reports", "Hinweise"}},
                             {"current", "Mein Testing"}}));
    const QString png = m_home->path(QStringLiteral("inbox.png"));
    const ProbeOutput shot = runProbe({"ui", "shot", "inbox", png});
    QCOMPARE(shot.exitCode, 0);
    QCOMPARE(QImage(png).size(), QSize(480, 460));
}

void TestFeedbackProbe::kitFormKeepsItsOwnName()
{
    // The kit's general feedback form moved to its own kind name.
    const ProbeOutput out = runProbe({"ui", "dump", "kit-feedback"});
    QCOMPARE(out.exitCode, 0);
    QVERIFY2(out.out.contains("Share feedback"), out.out.constData());
}

QTEST_MAIN(TestFeedbackProbe)
#include "TestFeedbackProbe.moc"
