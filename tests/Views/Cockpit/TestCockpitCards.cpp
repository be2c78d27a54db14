// The cockpit's report cards as a user sees them: what each card shows for
// a report, where the radar and the architecture arrows are drawn, and
// what the decision, setup and deep-analysis buttons reach.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

#include "Models/TolvarData.h"
#include "Services/Scanning/ProjectScanner.h"
#include "Services/Store/CockpitHooks.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Check/PaintedContrast.h"
#include "ProbeRunner.h"
#include "StoreTestSupport.h"
#include "TempHome.h"
#include "Views/Cockpit/ArchDiagramView.h"
#include "Views/Cockpit/CardRules.h"
#include "Views/Cockpit/CockpitDashboard.h"
#include "Views/Cockpit/CockpitHeader.h"
#include "Views/Cockpit/HeroSection.h"
#include "Views/Cockpit/CockpitOverview.h"
#include "Views/Cockpit/DecisionBlock.h"
#include "Views/Cockpit/DeepAnalysisViews.h"
#include "Views/Cockpit/DeepPanels.h"
#include "Views/Cockpit/HealthPanel.h"
#include "Views/Cockpit/RadarChart.h"
#include "Views/Cockpit/RadarPanel.h"
#include "Views/Cockpit/ScoreBar.h"
#include "Views/Cockpit/SetupCheckCard.h"
#include "Views/Cockpit/StatusPanels.h"
#include "Views/Cockpit/ReadmePanel.h"
#include "Views/Cockpit/TechnikTab.h"
#include "Views/Cockpit/PotenzialTab.h"
#include "Views/Cockpit/PotentialCta.h"
#include "Views/Cockpit/BusinessTab.h"
#include "Views/Cockpit/DemandPanel.h"
#include "Views/Cockpit/VisionPanel.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/ClampedLabel.h"
#include "Views/Kit/Confirmations.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/OneLineLabel.h"

using namespace tolvar;
using namespace tolvar::testing;
using namespace tolvar::uicheck;

// Lets a list of dimensions travel through a QVariant, which addColumn and QFETCH need for the
// radarPanel rows.
Q_DECLARE_METATYPE(QList<DimensionScore>)

namespace {

// The literals are read as UTF-8, so labels such as "Codequalität" keep their umlauts. The gap
// text defaults to empty.
DimensionScore dim(const char *key, const char *label, qint64 value, const char *gap = "")
{
    return {QString::fromUtf8(key), QString::fromUtf8(label), value, QString::fromUtf8(gap)};
}

// All six standard keys in chart order. Tests, at index 2, is the lowest with 20 and so is the
// weakest one wherever this list is used.
QList<DimensionScore> sixDimensions()
{
    return {dim("funktion", "Funktion", 80), dim("code", "Codequalität", 50), dim("tests", "Tests", 20, "Keine Tests"),
            dim("doku", "Doku", 60), dim("design", "Design", 70), dim("release", "Release", 40)};
}

// Shows a widget at a given width and as tall as its content needs there. heightForWidth gives -1
// for a widget that has no such rule, in which case the size hint decides. Activating the layout
// and processing events settles the geometry before the caller measures it. A QVERIFY that fails
// here returns from this helper and not from the calling test.
void showAt(QWidget &widget, int width)
{
    widget.resize(width, widget.heightForWidth(width) > 0 ? widget.heightForWidth(width) : widget.sizeHint().height());
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    widget.layout()->activate();
    QCoreApplication::processEvents();
}

// The folder lies under the working directory of the test run and is created on demand; mkpath
// also succeeds when it already exists.
QString artifacts()
{
    const QString folder = QDir::currentPath() + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

class TestCockpitCards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once and builds the repositories. init() and cleanup() then wrap each test and each
    // data row, so every one of them gets a store of its own over the same folders on disk.
    void initTestCase();
    void init();
    void cleanup();

    void radarPanel_data();
    void radarPanel();
    void radarGeometry();
    void radarGrabShowsWeakestOrange();
    void scoreBars_data();
    void scoreBars();
    void visionAndHealth();
    void gitStatusRows_data();
    void gitStatusRows();
    void nextStepAndTimeline();
    void deepPanels();
    void archDiagram();
    void decisionBlock_data();
    void decisionBlock();
    void quietButtonsRead_data();
    void quietButtonsRead();
    void decisionRetireDialog_data();
    void decisionRetireDialog();
    void decisionReactivatesAtOnce();
    void setupCheckCard_data();
    void setupCheckCard();
    void bannerFollowsProgress();
    void hintStarts();
    void savesGallery();
    void probeGallery();
    void overviewStates();
    void overviewKeepsAnOpenQuestion();
    void probeCockpitCards();
    void overviewFollowsWithTheFocusInIt();
    void technikTab();
    void potenzialTab();
    void demandStyles_data();
    void demandStyles();
    void businessTab();

private:
    QString root() const { return m_home->path(QStringLiteral("code")); }
    // The returned reference points into the store's own list. Tests in which a project's record
    // is rewritten take a copy of the entry instead, because a refresh can replace what the
    // reference refers to.
    const TolvarStore::FolderCache &cached(const QString &name) const;
    RecordingCockpitHooks &hooks() const;
    static void waitIdle(TolvarStore &store);

    // Declared before the store, so that at the end the store is destroyed first and its folders
    // go after it.
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<TolvarStore> m_store;
};

// Builds six repositories that stand for the states a card can meet. alpha, beta and delta start
// without a record, epsilon has a report with a setup check but no deep lists, zeta has
// dimensions, and gamma has the deep lists but no dimensions.
void TestCockpitCards::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    makeRepo(root() + QStringLiteral("/alpha"));
    makeRepo(root() + QStringLiteral("/beta"));
    makeRepo(root() + QStringLiteral("/delta"));
    const QString epsilon = makeRepo(root() + QStringLiteral("/epsilon"));
    // The raw string is split so that the real path can be put into the JSON. The empty
    // first_blocker is deliberate data: tests below expect that it shows no blocker line, while
    // the fix "npm ci" does show.
    writeRecord(epsilon, QByteArray(R"({"tolvar_version":1,"project_path":")") + epsilon.toUtf8() + R"(",
        "git":{"is_repo":true,"has_uncommitted_changes":false,"stale_days":3},"scoring":{},
        "report":{"overall_gem_score":70,"vision":"Ein Werkzeug für liegengebliebene Projekte.","re_entry_action":"Tests schreiben",
                  "score_breakdown":[{"k":"Code","v":70,"c":"#34c759"}],
                  "setupCheck":{"status":"yellow","summary":"Baut mit Warnungen","first_blocker":"","fix_suggestion":"npm ci"}}})");
    const QString zeta = makeRepo(root() + QStringLiteral("/zeta"));
    // code is the lowest of the three dimensions with 30, so it names the gap. Three dimensions
    // are also the smallest number for which the radar draws a shape.
    writeRecord(zeta, QByteArray(R"({"tolvar_version":1,"project_path":")") + zeta.toUtf8() + R"(",
        "git":{"is_repo":true,"has_uncommitted_changes":false},"scoring":{},
        "report":{"overall_gem_score":80,"accent":"#0a84ff","dimensions":[{"k":"funktion","l":"Funktion","v":80,"g":""},
                  {"k":"code","l":"Code","v":30,"g":"Keine Struktur"},{"k":"tests","l":"Tests","v":50,"g":""}]}})");
    const QString gamma = makeRepo(root() + QStringLiteral("/gamma"));
    // The last of the three edges runs from Modell up to UI, so the diagram will draw two arrows
    // and not three. The ease of 72 lies just above the limit for "leicht", and the layer Modell
    // has no modules.
    writeRecord(gamma, QByteArray(R"({"tolvar_version":1,"project_path":")") + gamma.toUtf8() + R"(",
        "git":{"is_repo":true,"current_branch":"feature/ein-sehr-langer-zweigname-der-nicht-passt","last_commit_message":"Export halb fertig",
               "last_commit_author":"Ada","stale_days":42,"total_commits":17,"has_uncommitted_changes":true,"uncommitted_files_count":3},
        "scoring":{},
        "report":{"re_entry_action":"Export fertig schreiben","re_entry_why":"Der Rest hängt daran","re_entry_effort":"2 h",
                  "resumption_ease":72,"accent":"#0a84ff",
                  "last_state":[{"msg":"WIP: Export","meta":"vor 42 Tagen · main","wip":true},{"msg":"Tests","meta":"vor 50 Tagen","wip":false}],
                  "threads":[{"icon":"🧵","c":"#ff9f0a","t":"Export","s":"src/export.cpp"}],
                  "architecture":[{"lbl":"UI","mods":["Fenster","Karten"]},{"lbl":"Dienste","mods":["Store"]},{"lbl":"Modell","mods":[]}],
                  "edges":[{"f":"UI","t":"Dienste"},{"f":"Dienste","t":"Modell"},{"f":"Modell","t":"UI"}],
                  "stack":[{"n":"C++","p":"80%"},{"n":"QML","p":"wenig"}],
                  "history":["Begonnen als Wochenendprojekt."],
                  "roadmap":[{"t":"Export","d":"CSV und JSON","tag":"NEXT","next":true},{"t":"Import","d":"Später","next":false}]}})");
    // Comes after the repositories exist. The watched folder stays in the saved config, which
    // init() loads and writes back.
    watch({root()});
}

void TestCockpitCards::init()
{
    // Loads and changes the saved config instead of starting from a default one, which would lose
    // the watched folder. The provider is set again each time because decisionBlock switches it.
    TolvarConfig config = TolvarConfig::load();
    config.aiProvider = QStringLiteral("kimi-acp");
    config.save();
    m_store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    const auto &beta = cached(QStringLiteral("beta"));
    // beta is the retired project of these tests. The call is a toggle and the record outlives the
    // store, so without the check every second run of init() would bring beta back to life.
    if (!(beta.data && beta.data->retired.value_or(false))) {
        m_store->toggleRetired(beta.id);
        waitIdle(*m_store);
    }
}

void TestCockpitCards::cleanup()
{
    // The answerer and the list of asked questions are shared by the whole process. If they
    // stayed, a later test would get this one's answers, and its count of questions would not
    // start at zero.
    Confirmations::setAnswerer({});
    Confirmations::clearAsked();
    // Work started by a test has to end before the store goes, so that the next store does not
    // read a record still being written.
    if (m_store)
        waitIdle(*m_store);
    m_store.reset();
}

void TestCockpitCards::waitIdle(TolvarStore &store)
{
    // An idle store sends no further idle signal, so waiting without this check would run into the
    // 30 second limit. A failed wait returns from this helper, not from its caller.
    if (store.isIdle())
        return;
    QSignalSpy idle(&store, &TolvarStore::idle);
    QVERIFY(idle.wait(30000));
}

const TolvarStore::FolderCache &TestCockpitCards::cached(const QString &name) const
{
    for (const auto &entry : m_store->cachedFolders()) {
        if (entry.displayName == name)
            return entry;
    }
    // A wrong name is a mistake in the test itself, so the whole run is aborted instead of one
    // test failing. It also means that no value has to be returned here.
    qFatal("no cached project %s", qPrintable(name));
}

RecordingCockpitHooks &TestCockpitCards::hooks() const
{
    // The headless environment carries hooks that record calls instead of opening an editor or an
    // agent. They belong to the store's environment, so the reference ends with the store. The
    // list of calls grows during a test, which is why tests compare with the size before a click
    // or look at the last entry.
    auto *recording = dynamic_cast<RecordingCockpitHooks *>(m_store->environment().cockpit.get());
    if (!recording)
        qFatal("the headless store records no cockpit calls");
    return *recording;
}

// -- radar --------------------------------------------------------------------

void TestCockpitCards::radarPanel_data()
{
    QTest::addColumn<QList<DimensionScore>>("dimensions");
    QTest::addColumn<QStringList>("axes");       // short labels as charted
    QTest::addColumn<QString>("weakest");        // gap title; empty: no gap box
    // Positions within the charted axes, not within the list that was passed in.
    QTest::addColumn<QList<int>>("highlight");
    // In the same order as the axes: orange #ff9f0a for the bar of the weakest key, grey #8e8e93
    // for the others.
    QTest::addColumn<QStringList>("barColors");
    QTest::addColumn<QString>("accessibleName");

    // clang-format off
    QTest::newRow("six standard")
        << sixDimensions()
        << QStringList{"Funktion", "Code", "Tests", "Doku", "Design", "Release"}
        << "Größte Lücke · Tests 20/100" << QList<int>{2}
        << QStringList{"#8e8e93", "#8e8e93", "#ff9f0a", "#8e8e93", "#8e8e93", "#8e8e93"}
        << "Reifegrad-Radar: Funktion 80 von 100, Codequalität 50 von 100, Tests 20 von 100, Doku 60 von 100, "
           "Design 70 von 100, Release 40 von 100";
    // The gap is looked for among all entries, so Code B with 10 wins. The chart keeps the first
    // entry per key, Code A with 50. The key "code" still links the two: axis 0 is highlighted
    // although it shows 50.
    QTest::newRow("doubled key: first charted, weakest the second")
        << QList<DimensionScore>{dim("code", "Code A", 50), dim("tests", "Tests", 60), dim("doku", "Doku", 70),
                                 dim("code", "Code B", 10)}
        << QStringList{"Code", "Tests", "Doku"}
        << "Größte Lücke · Code B 10/100" << QList<int>{0}
        << QStringList{"#ff9f0a", "#8e8e93", "#8e8e93"}
        << "Reifegrad-Radar: Code A 50 von 100, Tests 60 von 100, Doku 70 von 100";
    // The key "eigen" is not one of the six standard keys, so it gets no axis and no bar. With 5
    // it is still the lowest value and names the gap, and then nothing in the chart can be
    // highlighted.
    QTest::newRow("weakest outside the order")
        << QList<DimensionScore>{dim("funktion", "Funktion", 50), dim("code", "Code", 60), dim("tests", "Tests", 70),
                                 dim("eigen", "Eigenes", 5)}
        << QStringList{"Funktion", "Code", "Tests"}
        << "Größte Lücke · Eigenes 5/100" << QList<int>{}
        << QStringList{"#8e8e93", "#8e8e93", "#8e8e93"}
        << "Reifegrad-Radar: Funktion 50 von 100, Code 60 von 100, Tests 70 von 100";
    // Tests and Code share the 30 and Tests comes first in the list, yet Code wins because its key
    // stands earlier in the standard order. The axes are sorted into that order too, which puts
    // Code at index 1.
    QTest::newRow("tie goes to the earlier standard key")
        << QList<DimensionScore>{dim("tests", "Tests", 30), dim("code", "Code", 30), dim("funktion", "Funktion", 90)}
        << QStringList{"Funktion", "Code", "Tests"}
        << "Größte Lücke · Code 30/100" << QList<int>{1}
        << QStringList{"#8e8e93", "#ff9f0a", "#8e8e93"}
        << "Reifegrad-Radar: Funktion 90 von 100, Code 30 von 100, Tests 30 von 100";
    // Neither key has a place in the standard order, so the first in the list wins. The gap box
    // appears even though there is no axis to draw, and the spoken name ends after its colon.
    QTest::newRow("tie among foreign keys: list order")
        << QList<DimensionScore>{dim("y", "Y", 10), dim("x", "X", 10)}
        << QStringList{}
        << "Größte Lücke · Y 10/100" << QList<int>{}
        << QStringList{}
        << "Reifegrad-Radar: ";
    // Two axes are listed and get bars, but they do not span an area, so radarPanel expects no
    // corner points for this row.
    QTest::newRow("fewer than three")
        << QList<DimensionScore>{dim("code", "Code", 40), dim("doku", "Doku", 60)}
        << QStringList{"Code", "Doku"}
        << "Größte Lücke · Code 40/100" << QList<int>{0}
        << QStringList{"#ff9f0a", "#8e8e93"}
        << "Reifegrad-Radar: Code 40 von 100, Doku 60 von 100";
    // Without dimensions there is no gap box at all, which the test reads as an empty title.
    QTest::newRow("empty")
        << QList<DimensionScore>{} << QStringList{} << "" << QList<int>{} << QStringList{} << "Reifegrad-Radar: ";
    // clang-format on
}

void TestCockpitCards::radarPanel()
{
    QFETCH(QList<DimensionScore>, dimensions);
    QFETCH(QStringList, axes);
    QFETCH(QString, weakest);
    QFETCH(QList<int>, highlight);
    QFETCH(QStringList, barColors);
    QFETCH(QString, accessibleName);

    RadarPanel panel(dimensions, QColor(0xbf, 0x5a, 0xf2), QStringLiteral("Reifegrad — der nächste Kreis"),
                     QStringLiteral("hexagon"), std::nullopt, QStringLiteral("Die Notiz"));
    QStringList charted;
    for (const DimensionScore &d : panel.chart()->ordered())
        charted.append(d.shortLabel());
    QCOMPARE(charted, axes);
    // An absent gap box and an expected empty title are treated as the same thing. The note is
    // compared just where a box exists, so the empty row passes although a note was handed in.
    QCOMPARE(panel.gap() ? panel.gap()->title : QString(), weakest);
    if (panel.gap())
        QCOMPARE(panel.gap()->note, std::optional<QString>(QStringLiteral("Die Notiz")));
    QCOMPARE(panel.chart()->highlighted(), highlight);
    QStringList colors;
    for (const ScoreBar *bar : panel.bars())
        colors.append(bar->dimension().color);
    QCOMPARE(colors, barColors);
    QCOMPARE(panel.chart()->accessibleName(), accessibleName);
    // The chart is given a real size first, so that the empty list comes from the number of axes
    // and not from an unlaid widget.
    if (axes.size() < 3) {
        panel.chart()->resize(240, 240);
        QVERIFY(panel.chart()->vertices().isEmpty());
    }
}

void TestCockpitCards::radarGeometry()
{
    // Six axes on a 240-point square: centre (120, 120), radius 76.8;
    // axis i at i × 60° − 90°.
    QList<DimensionScore> dims = sixDimensions();
    dims[0].value = 100;
    dims[1].value = 50;
    dims[2].value = 0;
    dims[3].value = 150;
    dims[4].value = -10;
    dims[5].value = 75;
    RadarChart chart(dims, Qt::red, QStringLiteral("design"), std::nullopt);
    chart.resize(240, 240);
    // The chart is square up to 240 points and stops growing there: a width of 400 still gives a
    // height of 240, while 200 gives 200.
    QCOMPARE(chart.heightForWidth(400), 240);
    QCOMPARE(chart.heightForWidth(200), 200);
    // 240 × 0.32 = 76.8, the distance from the centre at which 100 % lies.
    const qreal r = 76.8;
    // The cosine of 30°, about 0.866. The axes off the vertical lie at ±30° from the horizontal,
    // so their x takes this factor and their y takes 0.5.
    const qreal c30 = std::sqrt(3.0) / 2;
    // Screen y grows downward, so -90° points up. For the second axis, 50 % of 76.8 is 38.4, which
    // gives about (153.3, 100.8). For the fourth, 150 % gives y = 120 + 115.2 = 235.2.
    const QList<QPointF> expected{
        {120, 120 - r},                         // 100 % straight up
        {120 + 0.5 * r * c30, 120 - 0.5 * r * 0.5}, // 50 % at −30°
        {120, 120},                             // 0 on the centre
        {120, 120 + 1.5 * r},                   // 150 % beyond the ring, straight down
        {120 + 0.1 * r * c30, 120 - 0.1 * r * 0.5}, // −10 % at 150°: past the centre
        {120 - 0.75 * r * c30, 120 - 0.75 * r * 0.5},
    };
    const QList<QPointF> vertices = chart.vertices();
    QCOMPARE(vertices.size(), 6);
    for (int i = 0; i < 6; ++i) {
        // The chart gets its points from sines and cosines, so tiny rounding errors are allowed.
        // The message names the corner that is off.
        QVERIFY2(std::abs(vertices.at(i).x() - expected.at(i).x()) < 1e-9 && std::abs(vertices.at(i).y() - expected.at(i).y()) < 1e-9,
                 qPrintable(QStringLiteral("vertex %1").arg(i)));
    }
    const QList<QPointF> labels = chart.labelPoints();
    // Labels sit at 1.2 times the radius whatever the value is: the top one at 120 - 92.16 =
    // 27.84. The fourth label is expected at 1.2 although its corner point lies further out, at
    // 1.5.
    QVERIFY(std::abs(labels.at(0).y() - (120 - 1.2 * r)) < 1e-9);
    QVERIFY(std::abs(labels.at(3).y() - (120 + 1.2 * r)) < 1e-9);
    QVERIFY(std::abs(labels.at(1).x() - (120 + 1.2 * r * c30)) < 1e-9);
    // The key "design" that was passed to the chart is the fifth standard key, hence index 4.
    QCOMPARE(chart.highlighted(), QList<int>{4});
}

void TestCockpitCards::radarGrabShowsWeakestOrange()
{
    RadarChart chart(sixDimensions(), QColor(0x00, 0x7a, 0xff), QStringLiteral("tests"), std::nullopt);
    chart.resize(240, 240);
    const QImage image = chart.grab().toImage();
    // The point of the Tests value: 20 % of 76.8 along the axis at 30°, roughly (133, 128).
    // Reading the picture at a widget position assumes one pixel per point.
    const QPointF weakDot = chart.vertices().at(2);
    const QColor atWeak = image.pixelColor(weakDot.toPoint());
    // Taken from the chart's own palette, so the expected shade follows the colour scheme of the
    // run. The margin of 12 per channel leaves room for blending at the dot.
    const QColor orange = Style::color(Style::SystemColor::Orange, chart.palette());
    QVERIFY2(std::abs(atWeak.red() - orange.red()) < 12 && std::abs(atWeak.green() - orange.green()) < 12
                 && std::abs(atWeak.blue() - orange.blue()) < 12,
             qPrintable(atWeak.name()));
    // The first corner is not the weakest, so it has to show the accent #007aff: strong blue,
    // hardly any red.
    const QColor atOther = image.pixelColor(chart.vertices().at(0).toPoint());
    QVERIFY2(atOther.blue() > 200 && atOther.red() < 60, qPrintable(atOther.name()));
    image.save(artifacts() + QStringLiteral("/cockpit-radar.png"));
}

// -- score bars ---------------------------------------------------------------

void TestCockpitCards::scoreBars_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("color");
    QTest::addColumn<qreal>("fillShare"); // of the track
    QTest::addColumn<QString>("expectedColor");

    // The colour that stands in for a text that is not a usable one. "34c759" works with or
    // without the hash, but the three-digit "#abc" and the empty text both end up here.
    const QString purple = Style::color(Style::SystemColor::Purple).name();
    QTest::newRow("0") << qint64(0) << "34c759" << 0.0 << "#34c759";
    QTest::newRow("50 with hash") << qint64(50) << "#34c759" << 0.5 << "#34c759";
    QTest::newRow("100") << qint64(100) << "#34c759" << 1.0 << "#34c759";
    // The fill is held between nothing and the full track, so 150 fills it once and -10 leaves it
    // empty. The value itself is passed in unchanged.
    QTest::newRow("150 stays on the track") << qint64(150) << "#abc" << 1.0 << purple;
    QTest::newRow("-10 draws nothing") << qint64(-10) << "" << 0.0 << purple;
}

void TestCockpitCards::scoreBars()
{
    QFETCH(qint64, value);
    QFETCH(QString, color);
    QFETCH(qreal, fillShare);
    QFETCH(QString, expectedColor);

    // The second argument is the room for the label, which is too narrow for this title and so
    // forces the ellipsis checked at the end.
    ScoreBar bar({QStringLiteral("Ein sehr langer Balkentitel"), value, color}, 60);
    bar.resize(400, bar.sizeHint().height());
    // What is left of the 400 points after the label, 30 for the number and 16 for the spaces:
    // 294. A value of 50 then fills 147.
    QCOMPARE(bar.trackWidth(), 400.0 - 60 - 30 - 16);
    QCOMPARE(bar.fillWidth(), bar.trackWidth() * fillShare);
    QCOMPARE(bar.color().name(), expectedColor);
    QVERIFY(bar.shownLabel().endsWith(QStringLiteral("…")));
}

void TestCockpitCards::visionAndHealth()
{
    ReEntryReport none;
    QCOMPARE(VisionPanel(none.vision).text(), QStringLiteral("—"));
    HealthPanel bare(none);
    QCOMPARE(bare.score(), 0);
    // A report without a breakdown has no list of bars at all. An empty breakdown, at the end of
    // this test, gives a list with no bars in it; the panel keeps the two apart.
    QVERIFY(!bare.bars());

    ReEntryReport report;
    // The tags must appear as typed. The text comes from a report, and the label's plain text
    // format keeps Qt from reading it as rich text.
    report.vision = QStringLiteral("<b>Ein</b> Werkzeug");
    report.overallGemScore = 150;
    // Two entries with the same label have to give two bars, so bars are not merged by name. The
    // second colour lacks its hash and is still understood.
    report.scoreBreakdown = QList<ScoreDimension>{{QStringLiteral("Code"), 70, QStringLiteral("#34c759")},
                                                  {QStringLiteral("Code"), 20, QStringLiteral("ff3b30")}};
    VisionPanel vision(report.vision);
    QCOMPARE(vision.text(), QStringLiteral("<b>Ein</b> Werkzeug"));
    QCOMPARE(vision.findChild<QLabel *>(QStringLiteral("visionText"))->textFormat(), Qt::PlainText);
    HealthPanel health(report);
    // A score above 100 is shown as it is.
    QCOMPARE(health.score(), 150);
    QCOMPARE(health.findChild<QLabel *>(QStringLiteral("healthScore"))->text(), QStringLiteral("150"));
    QCOMPARE(health.bars()->size(), 2);
    QCOMPARE(health.bars()->at(1)->color().name(), QStringLiteral("#ff3b30"));

    report.scoreBreakdown = QList<ScoreDimension>{};
    QCOMPARE(HealthPanel(report).bars()->size(), 0);
}

// -- git, next step, timeline -------------------------------------------------

void TestCockpitCards::gitStatusRows_data()
{
    QTest::addColumn<QByteArray>("git"); // a record's "git" object; empty: none
    QTest::addColumn<QStringList>("rows");

    // clang-format off
    QTest::newRow("none") << QByteArray() << QStringList{};
    // An absent branch or commit text still gets its row, with a dash, and absent days read as 0.
    // Author and commit count get no row when they are absent.
    QTest::newRow("bare summary")
        << QByteArray(R"({"is_repo":true,"has_uncommitted_changes":false})")
        << QStringList{"arrow.triangle.branch|Branch|—", "text.bubble|Letzter Commit|—", "clock|Ruhend seit|0 Tagen",
                       "checkmark.circle.fill|Arbeitsbaum|sauber"};
    // The author is present though empty, so its row stays with nothing after the last bar. A
    // dirty tree without a count says 0 files, because the flag decides which row is shown.
    QTest::newRow("full, dirty without count")
        << QByteArray(R"({"is_repo":true,"current_branch":"main","last_commit_message":"Fix","last_commit_author":"",)"
                      R"("stale_days":365,"total_commits":0,"has_uncommitted_changes":true})")
        << QStringList{"arrow.triangle.branch|Branch|main", "text.bubble|Letzter Commit|Fix", "person|Autor|",
                       "clock|Ruhend seit|365 Tagen", "number|Commits|0",
                       "exclamationmark.triangle.fill|Uncommitted|0 Dateien geändert"};
    // The flag says clean, so the count of 4 is not shown. The plural "Tagen" stays even for 1.
    QTest::newRow("one file, clean flag wins over a count")
        << QByteArray(R"({"is_repo":true,"stale_days":1,"uncommitted_files_count":4,"has_uncommitted_changes":false})")
        << QStringList{"arrow.triangle.branch|Branch|—", "text.bubble|Letzter Commit|—", "clock|Ruhend seit|1 Tagen",
                       "checkmark.circle.fill|Arbeitsbaum|sauber"};
    // Negative days are passed through as written.
    QTest::newRow("dirty with one file")
        << QByteArray(R"({"is_repo":true,"stale_days":-3,"uncommitted_files_count":1,"has_uncommitted_changes":true})")
        << QStringList{"arrow.triangle.branch|Branch|—", "text.bubble|Letzter Commit|—", "clock|Ruhend seit|-3 Tagen",
                       "exclamationmark.triangle.fill|Uncommitted|1 Dateien geändert"};
    // clang-format on
}

void TestCockpitCards::gitStatusRows()
{
    QFETCH(QByteArray, git);
    QFETCH(QStringList, rows);

    std::optional<TolvarData::GitSummary> summary;
    if (!git.isEmpty()) {
        // Decoded from JSON, so that fields can be truly absent. A row that does not decode stops
        // here instead of passing for the case without git data.
        summary = json::decodeBytes<TolvarData::GitSummary>(git);
        QVERIFY(summary);
    }
    GitStatusPanel panel(summary);
    QStringList shown;
    // Each row is flattened to symbol|label|value so that a whole panel compares as one list,
    // order included.
    for (const CardRules::GitRow &row : panel.rows())
        shown.append(row.symbol + QLatin1Char('|') + row.label + QLatin1Char('|') + row.value);
    QCOMPARE(shown, rows);
    QCOMPARE(panel.isEmpty(), !summary);
    // The notice must show exactly when there is no summary, so it is looked for in every row and
    // compared both ways.
    bool saysNoData = false;
    for (const QLabel *label : panel.findChildren<QLabel *>())
        saysNoData |= label->text() == QStringLiteral("Keine Git-Daten");
    QCOMPARE(saysNoData, !summary);
}

void TestCockpitCards::nextStepAndTimeline()
{
    // The limits from both sides: up to 45 is "teuer", 46 to 70 is "mittel", from 71 on it is
    // "leicht". Without a value the middle word is used.
    const QList<std::pair<std::optional<qint64>, QString>> ease{
        {std::nullopt, "mittel"}, {45, "teuer"}, {46, "mittel"}, {70, "mittel"}, {71, "leicht"}, {-5, "teuer"}};
    for (const auto &[value, word] : ease)
        QCOMPARE(CardRules::easeWord(value), word);

    ReEntryReport report;
    // An empty reason is treated like none, so the panel offers no empty line for it.
    report.reEntryWhy = QString();
    NextStepPanel bare(report);
    QCOMPARE(bare.action(), QStringLiteral("—"));
    QCOMPARE(bare.why(), std::nullopt);
    QCOMPARE(bare.effort(), QStringLiteral("?"));
    QCOMPARE(bare.ease(), QStringLiteral("mittel"));
    report.reEntryAction = QStringLiteral("Tests schreiben");
    report.reEntryWhy = QStringLiteral("Weil");
    report.reEntryEffort = QStringLiteral("2 h");
    report.resumptionEase = 80;
    NextStepPanel full(report);
    QCOMPARE(full.why(), std::optional<QString>(QStringLiteral("Weil")));
    QCOMPARE(full.effort(), QStringLiteral("2 h"));
    QCOMPARE(full.ease(), QStringLiteral("leicht"));

    TimelinePanel empty({});
    QCOMPARE(empty.findChildren<QLabel *>().size(), 2);
    // Entries with the same text must not fall together: both show, with 6 labels found against 2
    // in the empty panel.
    TimelinePanel twice({{QStringLiteral("Same"), QStringLiteral("vor 2 Tagen"), true},
                         {QStringLiteral("Same"), QStringLiteral("vor 3 Tagen"), false}});
    QCOMPARE(twice.findChildren<QLabel *>().size(), 6);
}

void TestCockpitCards::deepPanels()
{
    // The two threads share a title and differ in icon and source, and each must keep a line of
    // its own.
    ThreadsPanel threads({{QStringLiteral("wort"), {}, QStringLiteral("Login"), QStringLiteral("src/a.cpp")},
                          {QStringLiteral("🧵"), {}, QStringLiteral("Login"), QStringLiteral("issue 4")}});
    QCOMPARE(threads.findChildren<OneLineLabel *>().size(), 2);
    QCOMPARE(ThreadsPanel({}).findChildren<QLabel *>().size(), 2);

    // A layer without modules adds no chip, so both chips belong to UI.
    ArchPanel arch({{QStringLiteral("UI"), {QStringLiteral("Views"), QStringLiteral("Kit")}}, {QStringLiteral("Leer"), {}}});
    QCOMPARE(arch.findChildren<Chip *>().size(), 2);

    StackPanel stack({{QStringLiteral("C++"), QStringLiteral("70%")}, {QStringLiteral("Qt"), QStringLiteral("viel")}}, {});
    QStringList texts;
    for (const QLabel *label : stack.findChildren<QLabel *>())
        texts.append(label->text());
    // findChildren lists the labels in the order they were created, which fixes the order of the
    // panel's content. The heading "Historie" is there although the history is empty.
    QCOMPARE(texts, (QStringList{"Tech-Stack", "C++", "70%", "Qt", "viel", "Historie"}));

    QList<RoadmapItem> items;
    for (int i = 0; i < 10; ++i)
        items.append({QStringLiteral("Schritt %1").arg(i + 1), QStringLiteral("…"), std::nullopt, false});
    // The next flag and the tags are set on different items, so the colour of the badge and the
    // tag can be checked apart from each other. The third item has a tag that is empty, which is
    // not the same as having none.
    items[0].isNext = true;
    items[1].isNext = true;
    items[2].tag = QString();
    items[3].tag = QStringLiteral("NEXT");
    RoadmapPanel roadmap(items);
    QCOMPARE(roadmap.findChildren<QWidget *>(QStringLiteral("roadmapBadge")).size(), 10);
    QCOMPARE(roadmap.findChildren<QWidget *>(QStringLiteral("roadmapTag")).size(), 2);
    roadmap.resize(500, roadmap.sizeHint().height());
    const QImage image = roadmap.grab().toImage();
    // The tenth badge reads 10 and the first two are blue.
    const auto badges = roadmap.findChildren<QWidget *>(QStringLiteral("roadmapBadge"));
    const QColor blue = Style::color(Style::SystemColor::Blue, roadmap.palette());
    for (int i : {0, 1}) {
        // A point near the upper edge of the badge, where its fill shows and the number does not
        // cover it.
        const QPoint edge = badges.at(i)->mapTo(&roadmap, QPoint(12, 3));
        QCOMPARE(image.pixelColor(edge).name(), blue.name());
    }
    // Without items the panel builds no child widgets, not even a heading.
    QCOMPARE(RoadmapPanel({}).findChildren<QWidget *>().size(), 0);
}

void TestCockpitCards::archDiagram()
{
    // "Dienste" appears twice, as the second and as the fourth band. An edge that names it is
    // drawn to the fourth.
    const QList<ArchLayer> layers{{QStringLiteral("UI"), {QStringLiteral("Views")}},
                                  {QStringLiteral("Dienste"), {QStringLiteral("Store"), QStringLiteral("Scanner")}},
                                  {QStringLiteral("Modell"), {}},
                                  {QStringLiteral("Dienste"), {QStringLiteral("Zweit")}}};
    // Three of these six edges are drawn: UI to Modell, UI to Dienste and Modell to Dienste. The
    // upward edge, the loop and the one spelt "ui" drop out, as names are matched by exact case.
    // The last one points downward just because Dienste means the fourth band; with the second it
    // would run upward.
    const QList<ArchEdge> edges{{QStringLiteral("UI"), QStringLiteral("Modell")},  // skipping, beneath the middle band
                                {QStringLiteral("Modell"), QStringLiteral("UI")},  // upward
                                {QStringLiteral("UI"), QStringLiteral("UI")},      // self
                                {QStringLiteral("ui"), QStringLiteral("Modell")},  // mislabelled
                                {QStringLiteral("UI"), QStringLiteral("Dienste")}, // doubled: the later band
                                {QStringLiteral("Modell"), QStringLiteral("Dienste")}}; // adjacent
    ArchDiagramView view(layers, edges, QColor(0xbf, 0x5a, 0xf2));
    // The spoken text counts the edges as given, so it says 6 although three arrows are drawn.
    QCOMPARE(view.accessibleName(), QStringLiteral("Architektur-Karte: 4 Schichten, 6 Verbindungen"));
    QVERIFY(!view.hint());
    // Before any layout nothing is measured, nothing drawn.
    QVERIFY(view.arrows().isEmpty());

    // The arrows are worked out from where the bands ended up, so from here on the view needs a
    // finished layout.
    showAt(view, 600);
    const auto bands = view.bands();
    QCOMPARE(bands.size(), 4);
    QCOMPARE(bands.at(1).frame.y() - (bands.at(0).frame.y() + bands.at(0).frame.height()), 18.0);
    const auto arrows = view.arrows();
    // The drawn arrows keep the order of the edge list, which the indexes below rely on.
    QCOMPARE(arrows.size(), 3);
    const QRectF ui = bands.at(0).frame;
    const QRectF model = bands.at(2).frame;
    const QRectF later = bands.at(3).frame;
    QCOMPARE(arrows.at(0).from, QStringLiteral("UI"));
    // An arrow starts 2 points below its source band and ends 2 points above its target, in the
    // middle of each. Between neighbouring bands 18 points apart that leaves 18 - 2 - 2 = 14, the
    // length checked for the last arrow.
    QCOMPARE(arrows.at(0).start, QPointF(ui.x() + ui.width() / 2, ui.y() + ui.height() + 2));
    QCOMPARE(arrows.at(0).end, QPointF(model.x() + model.width() / 2, model.y() - 2));
    QCOMPARE(arrows.at(1).end, QPointF(later.x() + later.width() / 2, later.y() - 2));
    QCOMPARE(arrows.at(2).start.y(), model.y() + model.height() + 2);
    QCOMPARE(arrows.at(2).end.y() - arrows.at(2).start.y(), 14.0);

    // A wider card moves every arrow with the bands.
    view.resize(800, view.heightForWidth(800) > 0 ? view.heightForWidth(800) : view.sizeHint().height());
    view.layout()->activate();
    QCoreApplication::processEvents();
    // Read again after the resize. The rectangles copied earlier still hold the old width, which
    // is what makes the comparison possible.
    const QRectF wider = view.bands().at(0).frame;
    QVERIFY(wider.width() > ui.width());
    QCOMPARE(view.arrows().at(0).start.x(), wider.x() + wider.width() / 2);

    // With no edges at all the view asks for a new analysis. The first view had edges, if partly
    // undrawable ones, and shows no such hint.
    ArchDiagramView plain({{QStringLiteral("UI"), {}}}, {}, Qt::blue);
    QVERIFY(plain.hint());
    QCOMPARE(plain.hint()->text(),
             QStringLiteral("Für Verbindungspfeile das Projekt neu analysieren (die Tiefenanalyse liefert sie jetzt mit)."));
    QCOMPARE(plain.accessibleName(), QStringLiteral("Architektur-Karte: 1 Schichten, 0 Verbindungen"));

    // The arrows lie beneath the bands: the gap between the first two
    // bands shows the line, the middle band covers the skipping one.
    view.grab().save(artifacts() + QStringLiteral("/cockpit-arch-diagram.png"));
    const QImage image = view.area()->grab().toImage();
    // 6 points below the start of the first arrow is 8 below the UI band, inside the gap of 18,
    // where no band can cover the line.
    const QPoint gap = (view.arrows().at(0).start + QPointF(0, 6)).toPoint();
    bool drawn = false;
    // The line may fall one pixel to either side after rounding, so three pixels are tried. Each
    // is compared with a spot 40 further right on the same height, which stands for the bare
    // background.
    for (int dx = -1; dx <= 1; ++dx)
        drawn |= image.pixelColor(gap + QPoint(dx, 0)) != image.pixelColor(gap + QPoint(40, 0));
    QVERIFY(drawn);
}

// -- decision -------------------------------------------------------------------

void TestCockpitCards::decisionBlock_data()
{
    // Stored as int and cast back in the test, which spares registering the enum as a meta type.
    QTest::addColumn<int>("rec");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("action"); // "<none>": absent
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("retireText");
    QTest::addColumn<QString>("tints");   // card, resume, retire
    QTest::addColumn<QString>("call");    // what "Wieder aufnehmen" reached

    // clang-format off
    QTest::newRow("resume, agent kimi") << int(ReEntryRecommendation::Resume) << "alpha" << "kimi-acp" << "Tests schreiben"
        << "Wiedereinstieg lohnt sich" << "Einstellen" << "green,accent,secondary" << "agent|Tests schreiben|kimi";
    // With no action there is nothing to hand to an agent, so the click opens the editor. The
    // recommendation to archive turns the emphasis round: orange for retiring, grey for resuming.
    QTest::newRow("archive, absent action: editor") << int(ReEntryRecommendation::Archive) << "alpha" << "kimi" << "<none>"
        << "Einstellen erwägen" << "Einstellen" << "orange,gray,orange" << "editor|";
    // An empty action counts as none and opens the editor as well.
    QTest::newRow("neutral, empty action: editor") << int(ReEntryRecommendation::Neutral) << "alpha" << "jcode" << ""
        << "Deine Entscheidung" << "Einstellen" << "gray,accent,secondary" << "editor|";
    // Two blanks are not empty, so they go to the agent untrimmed. "Kimi" with a capital is not
    // recognised as kimi and leads to "jcode". beta was retired by init(), hence the button to
    // reactivate.
    QTest::newRow("blanks go to the agent as written") << int(ReEntryRecommendation::Neutral) << "beta" << "Kimi" << "  "
        << "Deine Entscheidung" << "Reaktivieren" << "gray,accent,secondary" << "agent|  |jcode";
    // clang-format on
}

void TestCockpitCards::decisionBlock()
{
    QFETCH(int, rec);
    QFETCH(QString, project);
    QFETCH(QString, provider);
    QFETCH(QString, action);
    QFETCH(QString, headline);
    QFETCH(QString, retireText);
    QFETCH(QString, tints);
    QFETCH(QString, call);

    // Set through the store, because the block receives the store and not a config. init() puts
    // the usual provider back before the next row.
    TolvarConfig config = m_store->config();
    config.aiProvider = provider;
    m_store->setConfig(config);
    ReEntryReport report;
    // The marker leaves the optional unset, which an empty text in the table could not express.
    if (action != QLatin1String("<none>"))
        report.reEntryAction = action;
    const auto &entry = cached(project);
    DecisionBlock block(report, entry, ReEntryRecommendation(rec), *m_store);
    QCOMPARE(block.look().headline, headline);
    QCOMPARE(block.retireButton()->text(), retireText);
    // Checked in both directions: the sentence must open the text for beta and must not for alpha.
    QCOMPARE(block.look().assessment.startsWith(QStringLiteral("Eingestellt.")), project == QLatin1String("beta"));
    QCOMPARE(QStringList({CardRules::tintName(block.look().tint), CardRules::tintName(block.look().resumeTint),
                          CardRules::tintName(block.look().retireTint)})
                 .join(QLatin1Char(',')),
             tints);
    // The accent is not a fixed colour: it has to be the highlight colour of the block's own
    // palette.
    if (block.look().resumeTint == CardRules::Tint::Accent)
        QCOMPARE(block.resumeButton()->property("tintColor").toString(), block.palette().color(QPalette::Highlight).name());

    // Counted around the click, so a click that reached both the editor and the agent would be
    // noticed.
    const qsizetype before = hooks().calls().size();
    block.resumeButton()->click();
    QCOMPARE(hooks().calls().size(), before + 1);
    const auto &made = hooks().calls().last();
    QCOMPARE(made.first, entry.path);
    // For the editor just the kind of call is compared. For the agent the prompt and the tool are
    // included, which is where the blanks and the provider show.
    const QString got = made.what == QLatin1String("agent") ? QStringLiteral("agent|") + made.second + QLatin1Char('|') + made.third
                                                            : made.what + QLatin1Char('|');
    QCOMPARE(got, call);
}

void TestCockpitCards::quietButtonsRead_data()
{
    QTest::addColumn<QPalette>("palette");
    // The recommendation decides the tint of the retire button: orange for Archive and secondary
    // for the others.
    QTest::addColumn<int>("rec"); // -1: an analysis button in the accent colour
    // The light rows use the application's palette as it is; the dark palette is built by the
    // helper, so it does not depend on the system setting.
    const QPalette light = QApplication::palette();
    const QPalette dark = darkSchemePalette();
    QTest::newRow("Einstellen in the secondary style, dark") << dark << int(ReEntryRecommendation::Resume);
    QTest::newRow("Einstellen in orange, dark") << dark << int(ReEntryRecommendation::Archive);
    QTest::newRow("Einstellen in the secondary style, light") << light << int(ReEntryRecommendation::Neutral);
    QTest::newRow("analysis button in a deep accent, dark") << dark << -1;
}

// A bordered button tinted with a colour shows its text in that colour:
// on a dark button face the secondary grey and a deep accent must still
// read as text of an enabled button.
void TestCockpitCards::quietButtonsRead()
{
    QFETCH(QPalette, palette);
    QFETCH(int, rec);
    // The palette is set on the host before the children exist, and they inherit it. They are thus
    // built in the colours they are drawn in.
    QWidget host;
    host.setPalette(palette);
    auto *column = new QVBoxLayout(&host);
    QPushButton *button = nullptr;
    if (rec >= 0) {
        auto *block = new DecisionBlock(ReEntryReport{}, cached(QStringLiteral("alpha")), ReEntryRecommendation(rec),
                                        *m_store, &host);
        column->addWidget(block);
        button = block->retireButton();
    } else {
        // The remaining case has nothing to do with a decision: an analysis button that takes the
        // palette's highlight as its tint. It too is handed to the host, which deletes it.
        auto *analysis = new AnalysisButton(QStringLiteral("Code-Audit starten"), QStringLiteral("scope"), QString(),
                                            false, false, true, palette.color(QPalette::Highlight), {}, &host);
        column->addWidget(analysis);
        button = analysis->button();
    }
    showAt(host, 520);
    const QImage drawn = button->grab().toImage();
    // Leaves out 4 pixels on each side, so that the border is not mistaken for text.
    const QRect face = drawn.rect().adjusted(4, 4, -4, -4);
    // The commonest colour of the face is taken as the background, and the ink is the pixel colour
    // that stands out from it best. Text edges are blended, so an average would come out too weak.
    const QColor ground = dominantColor(drawn, face);
    const QColor ink = strongestInk(drawn, face, ground);
    const qreal ratio = contrastRatio(ink, ground);
    // 4.5 to 1 is the WCAG AA minimum for text of normal size. The message gives both colours,
    // which makes a failing row readable without the picture.
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3").arg(ink.name(), ground.name()).arg(ratio)));
    // Just the file name has its blanks turned into hyphens; the folder in front of it stays as it
    // is.
    QVERIFY(host.grab().save(artifacts() + QStringLiteral("/quiet-button-%1.png").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
}

void TestCockpitCards::decisionRetireDialog_data()
{
    // 0 and 1 are positions in the question's list of buttons, "Einstellen" and then "Abbrechen".
    // Closing the dialog must count as a refusal.
    QTest::addColumn<int>("answer"); // pressed button; -1: closed
    QTest::addColumn<bool>("retired");
    QTest::newRow("accepted") << 0 << true;
    QTest::newRow("cancelled") << 1 << false;
    QTest::newRow("closed") << -1 << false;
}

void TestCockpitCards::decisionRetireDialog()
{
    QFETCH(int, answer);
    QFETCH(bool, retired);

    // A copy, because retiring rewrites the record and refreshes the cached list while the entry
    // is still needed.
    const auto entry = cached(QStringLiteral("alpha"));
    // Stands in for the user: the question is recorded and answered without a dialog being opened.
    Confirmations::setAnswerer([answer](const Confirmations::Question &) { return Confirmations::Answer{answer, {}}; });
    auto block = std::make_unique<DecisionBlock>(ReEntryReport{}, entry, ReEntryRecommendation::Archive, *m_store);
    block->retireButton()->click();
    // cleanup() emptied the list after the previous row, so one question means that this click
    // asked exactly once.
    QCOMPARE(Confirmations::asked().size(), 1);
    const Confirmations::Question &q = Confirmations::asked().first();
    QCOMPARE(q.title, QStringLiteral("„alpha“ einstellen?"));
    QCOMPARE(q.buttons, (QStringList{"Einstellen", "Abbrechen"}));
    QCOMPARE(q.severity, Confirmations::Severity::Critical);
    QVERIFY(q.message.startsWith(QStringLiteral("Das Projekt wird in Strobian archiviert")));
    // The click returns before the answer has been handled. The store would still look idle at
    // that moment, so the end of the question is awaited first and the write after it.
    QTRY_VERIFY(!block->isAsking());
    waitIdle(*m_store);
    // Both the record on disk and the store's cached copy have to agree. A cancelled row may find
    // no record at all, which counts as not retired.
    const auto record = ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(entry.path));
    QCOMPARE(record && record->retired.value_or(false), retired);
    QCOMPARE(cached(QStringLiteral("alpha")).data && cached(QStringLiteral("alpha")).data->retired.value_or(false), retired);
    // The folders outlive this test, so alpha is put back to active for those that follow.
    if (retired) {
        m_store->toggleRetired(entry.id);
        waitIdle(*m_store);
    }
}

void TestCockpitCards::decisionReactivatesAtOnce()
{
    // init() has made sure that beta is retired, so the button brings it back here. It is a copy
    // again, since its record changes twice below.
    const auto entry = cached(QStringLiteral("beta"));
    // Would accept a question at once. The list of questions staying empty is thus what proves
    // that none was put, and a wrong one would not leave the test hanging on a dialog.
    Confirmations::setAnswerer([](const Confirmations::Question &) { return Confirmations::Answer{0, {}}; });
    DecisionBlock block(ReEntryReport{}, entry, ReEntryRecommendation::Neutral, *m_store);
    QCOMPARE(block.retireButton()->property("symbol").toString(), QStringLiteral("arrow.uturn.backward"));
    block.retireButton()->click();
    QVERIFY(Confirmations::asked().isEmpty());
    waitIdle(*m_store);
    // The field is optional, and an empty optional does not equal false, so the record has to
    // state outright that the project is not retired.
    QCOMPARE(ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(entry.path))->retired, false);
    // Toggles the store directly, which retires beta again without going through the button or its
    // question.
    m_store->toggleRetired(entry.id);
    waitIdle(*m_store);
    QCOMPARE(ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(entry.path))->retired, true);
}

// -- setup check, banner, hint ------------------------------------------------

void TestCockpitCards::setupCheckCard_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("tint");
    QTest::newRow("green") << "green" << "\U0001F7E2" << "green";
    QTest::newRow("yellow") << "yellow" << "\U0001F7E1" << "orange";
    // The status is matched by exact case, and whatever is neither "green" nor "yellow" is shown
    // red. An unknown status is thus never made to look better than it is.
    QTest::newRow("Green is not green") << "Green" << "\U0001F534" << "red";
    QTest::newRow("red") << "red" << "\U0001F534" << "red";
}

void TestCockpitCards::setupCheckCard()
{
    QFETCH(QString, status);
    QFETCH(QString, mark);
    QFETCH(QString, tint);

    int reruns = 0;
    // About 390 characters, far more than two lines at a width of 500, so the label has to cut
    // them.
    const QString longSummary = QStringLiteral("Baut sauber. ").repeated(30);
    // The blocker is present but empty and the fix is filled, so the fix must get a label and the
    // blocker must not.
    SetupCheckCard card({status, longSummary, QString(), QStringLiteral("npm ci ausführen ").repeated(20)}, false,
                        [&reruns]() { ++reruns; });
    QCOMPARE(card.light().mark, mark);
    QCOMPARE(CardRules::tintName(card.light().tint), tint);
    // The spoken name has the whole summary, while the visible label is cut to two lines.
    QCOMPARE(card.accessibleName(), QStringLiteral("Start-Check: ") + longSummary);
    QVERIFY(!card.blockerLabel());
    QVERIFY(card.fixLabel());
    card.resize(500, card.sizeHint().height());
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    // Counted after the card is shown, as the line breaks depend on the width it really got.
    QCOMPARE(card.summaryLabel()->shownLines().size(), 2);
    QVERIFY(card.summaryLabel()->shownLines().last().endsWith(QStringLiteral("…")));
    QCOMPARE(card.rerunButton()->toolTip(), QStringLiteral("Setup-Check erneut ausführen"));
    card.rerunButton()->click();
    QCOMPARE(reruns, 1);

    SetupCheckCard running({status, QStringLiteral("Läuft"), QStringLiteral("Port belegt"), std::nullopt}, true,
                           [&reruns]() { ++reruns; });
    QVERIFY(!running.rerunButton()->isEnabled());
    QVERIFY(running.spinner());
    QCOMPARE(running.blockerLabel()->text(), QStringLiteral("Blocker: Port belegt"));
    // A disabled button ignores click(), so the counter stays at the 1 from the first card.
    running.rerunButton()->click();
    QCOMPARE(reruns, 1);
}

void TestCockpitCards::bannerFollowsProgress()
{
    const QUuid id = cached(QStringLiteral("alpha")).id;
    const QString fixed = QStringLiteral("Strobian liest gerade das echte Repo — Architektur, offene Fäden und Fahrplan (~1 Min).");
    // Has no project to follow, so it must keep the fixed sentence whatever progress comes in.
    DeepAnalyzingBanner without(*m_store, std::nullopt);
    DeepAnalyzingBanner banner(*m_store, id);
    QCOMPARE(banner.line(), fixed);
    m_store->setAcpProgressForViews(id, QStringLiteral("Lese src/main.cpp"));
    // The banner follows the store through a notification that may arrive later, so the new line
    // is awaited.
    QTRY_COMPARE(banner.line(), QStringLiteral("Lese src/main.cpp"));
    QCOMPARE(without.line(), fixed);
    // An empty text is still progress and is shown as an empty line. Just the absence of progress,
    // std::nullopt, brings the fixed sentence back.
    m_store->setAcpProgressForViews(id, QString());
    QTRY_COMPARE(banner.line(), QString());
    // Progress of some other project comes first and then this project's is cleared. Ending on the
    // fixed sentence shows that the foreign text was not taken over.
    m_store->setAcpProgressForViews(QUuid::createUuid(), QStringLiteral("anderes Projekt"));
    m_store->setAcpProgressForViews(id, std::nullopt);
    QTRY_COMPARE(banner.line(), fixed);

    // 1600 characters, so the label has to stop after two lines once the banner has a width.
    m_store->setAcpProgressForViews(id, QStringLiteral("Schritt ").repeated(200));
    QTRY_VERIFY(banner.line().startsWith(QStringLiteral("Schritt")));
    banner.resize(500, banner.heightForWidth(500) > 0 ? banner.heightForWidth(500) : banner.sizeHint().height());
    banner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&banner));
    QCOMPARE(banner.lineLabel()->shownLines().size(), 2);
    QVERIFY(banner.spinner()->isSpinning());
    m_store->setAcpProgressForViews(id, std::nullopt);
}

void TestCockpitCards::hintStarts()
{
    int started = 0;
    // The hint gets a callback and no store, so the counter alone tells whether the click got
    // through.
    DeepHint hint([&started]() { ++started; });
    QCOMPARE(hint.button()->text(), QStringLiteral("🔬 Tiefenanalyse starten"));
    QCOMPARE(hint.button()->property("tintColor").toString(), hint.palette().color(QPalette::Highlight).name());
    hint.button()->click();
    QCOMPARE(started, 1);
}

// -- pictures -----------------------------------------------------------------

void TestCockpitCards::savesGallery()
{
    QWidget page;
    // Without its own background the grabbed picture would not show the cards on a window's
    // ground.
    page.setAutoFillBackground(true);
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(22);
    ReEntryReport report;
    report.reEntryAction = QStringLiteral("Die Tests für den Export schreiben");
    report.overallGemScore = 72;
    report.vision = QStringLiteral("Ein Werkzeug, das liegengebliebene Projekte zurückholt.");
    report.scoreBreakdown = QList<ScoreDimension>{{QStringLiteral("Code"), 70, QStringLiteral("#34c759")},
                                                  {QStringLiteral("Nutzen"), 40, QStringLiteral("#ff9f0a")}};
    // None of the cards is given a parent here. Adding them to the page's layout hands them over,
    // and the page on the stack deletes them at the end.
    column->addWidget(new DecisionBlock(report, cached(QStringLiteral("alpha")), ReEntryRecommendation::Resume, *m_store));
    column->addWidget(new SetupCheckCard({QStringLiteral("yellow"), QStringLiteral("Baut, startet aber nur halb."),
                                          QStringLiteral("Port 3000 belegt"), QStringLiteral("PORT setzen")},
                                         false, {}));
    auto *grid = new QHBoxLayout;
    grid->setSpacing(14);
    grid->addWidget(new VisionPanel(report.vision), 1);
    grid->addWidget(new HealthPanel(report), 1);
    column->addLayout(grid);
    column->addWidget(new RadarPanel(sixDimensions(), QColor(0xbf, 0x5a, 0xf2), QStringLiteral("Reifegrad — der nächste Kreis"),
                                     QStringLiteral("hexagon"), std::nullopt,
                                     QStringLiteral("Die nächste Aktion im Hero schließt genau diesen Kreis.")));
    column->addWidget(new DeepAnalyzingBanner(*m_store, std::nullopt));
    column->addWidget(new DeepHint({}));
    // 856 is also the width that the probe reports for its card gallery, so pictures from both can
    // be laid side by side.
    page.resize(856, page.heightForWidth(856) > 0 ? page.heightForWidth(856) : page.sizeHint().height());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QString file = artifacts() + QStringLiteral("/cockpit-overview-cards.png");
    QVERIFY(page.grab().save(file));
    // Read back from disk, so an unreadable file fails too. The height shows that the cards were
    // laid out below one another and did not collapse.
    QVERIFY(QImage(file).height() > 600);
}

void TestCockpitCards::probeGallery()
{
    // Calls the probe as a separate program, which prints the card data as JSON. It reads the same
    // folders and config but has its own store, so nothing set in this test's store reaches it.
    const auto out = runProbe({QStringLiteral("ui"), QStringLiteral("dump"), QStringLiteral("cockpit-cards"), QStringLiteral("--project"),
                               QStringLiteral("gamma"), QStringLiteral("--progress"), QStringLiteral("Lese src")});
    // The probe's own error output becomes the failure message.
    QVERIFY2(out.exitCode == 0, out.err.constData());
    const QJsonObject dump = QJsonDocument::fromJson(out.out).object();
    QCOMPARE(dump.value(QStringLiteral("width")).toInt(), 856);
    QStringList kinds;
    const QJsonArray cards = dump.value(QStringLiteral("cards")).toArray();
    for (const QJsonValue &card : cards)
        kinds.append(card.toObject().value(QStringLiteral("kind")).toString());
    QCOMPARE(kinds, (QStringList{"gitStatus", "nextStep", "timeline", "threads", "archPanel", "stack", "roadmap", "archDiagram",
                                 "deepBanner", "deepHint"}));
    const QJsonObject git = cards.at(0).toObject();
    // Each row comes as symbol, label and value, so index 2 of the last row is the state of the
    // working tree.
    QCOMPARE(git.value(QStringLiteral("rows")).toArray().last().toArray().at(2).toString(), QStringLiteral("3 Dateien geändert"));
    // gamma's ease is 72 and "leicht" begins at 71.
    QCOMPARE(cards.at(1).toObject().value(QStringLiteral("ease")).toString(), QStringLiteral("leicht"));
    const QJsonObject diagram = cards.at(7).toObject();
    // gamma has three edges, and the one from Modell up to UI is not drawn.
    QCOMPARE(diagram.value(QStringLiteral("arrows")).toArray().size(), 2);
    QVERIFY(diagram.value(QStringLiteral("hint")).isNull());
    const QJsonArray first = diagram.value(QStringLiteral("arrows")).toArray().at(0).toObject().value(QStringLiteral("start")).toArray();
    const QJsonArray band = diagram.value(QStringLiteral("bands")).toArray().at(0).toObject().value(QStringLiteral("frame")).toArray();
    // A frame is listed as x, y, width and height. The first arrow starts 2 points below the
    // bottom of the first band, the same rule that archDiagram checks on the widget.
    QCOMPARE(first.at(1).toDouble(), band.at(1).toDouble() + band.at(3).toDouble() + 2);
    QCOMPARE(cards.at(8).toObject().value(QStringLiteral("line")).toString(), QStringLiteral("Lese src"));
    QCOMPARE(cards.at(9).toObject().value(QStringLiteral("button")).toString(), QStringLiteral("🔬 Tiefenanalyse starten"));

    // delta has no record, so the cards have to cope with a project nobody has analysed: there is
    // one card fewer than for gamma, the git card is empty and the next action is a dash.
    const auto bare = runProbe({QStringLiteral("ui"), QStringLiteral("dump"), QStringLiteral("cockpit-cards"), QStringLiteral("--project"),
                                QStringLiteral("delta"), QStringLiteral("--width"), QStringLiteral("600")});
    QVERIFY2(bare.exitCode == 0, bare.err.constData());
    const QJsonArray bareCards = QJsonDocument::fromJson(bare.out).object().value(QStringLiteral("cards")).toArray();
    QCOMPARE(bareCards.size(), 9);
    QCOMPARE(bareCards.at(0).toObject().value(QStringLiteral("empty")).toBool(), true);
    QCOMPARE(bareCards.at(1).toObject().value(QStringLiteral("action")).toString(), QStringLiteral("—"));

    const auto missing = runProbe({QStringLiteral("ui"), QStringLiteral("dump"), QStringLiteral("cockpit-cards"),
                                   QStringLiteral("--project"), QStringLiteral("nirgends")});
    // An unknown project has to end in a failure and not in an empty gallery.
    QCOMPARE(missing.exitCode, 1);

    // Without a --width option the picture has the default width, for the full project as well as
    // for the bare one.
    for (const char *name : {"gamma", "delta"}) {
        const QString file = artifacts() + QStringLiteral("/cockpit-cards-") + QLatin1String(name) + QStringLiteral(".png");
        const auto shot = runProbe({QStringLiteral("ui"), QStringLiteral("shot"), QStringLiteral("cockpit-cards"), file,
                                    QStringLiteral("--project"), QLatin1String(name)});
        QVERIFY2(shot.exitCode == 0, shot.err.constData());
        QVERIFY(QImage(file).width() == 856);
    }
}

namespace {

// The names of a page's elements in the order in which they stand. The meta object gives the class
// name with its namespace, and the last section after "::" drops it. A class without Q_OBJECT
// would appear under the name of its base class, as the plain QLabel entries in technikTab do for
// themselves.
QStringList elementNames(const CockpitPage *page)
{
    QStringList names;
    for (const QWidget *element : page->elements())
        names.append(QString::fromLatin1(element->metaObject()->className()).section(QStringLiteral("::"), -1));
    return names;
}

} // namespace

void TestCockpitCards::overviewStates()
{
    const auto &epsilon = cached(QStringLiteral("epsilon"));
    DashboardView view(*m_store, epsilon, {});
    view.resize(900, 1400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // What epsilon shows in each state of its report. The part that changes, hint or banner, comes
    // after it.
    const QStringList head{"HeroSection", "DecisionBlock", "SetupCheckCard", "SectionHeader", "VisionPanel", "HealthPanel"};
    QCOMPARE(elementNames(view.page()), head + QStringList{"DeepHint"});
    auto *overview = qobject_cast<OverviewTab *>(view.page());
    QCOMPARE(overview->findChild<VisionPanel *>()->text(), QStringLiteral("Ein Werkzeug für liegengebliebene Projekte."));
    auto *setup = overview->findChild<SetupCheckCard *>();
    QVERIFY(setup->rerunButton()->isEnabled());
    QVERIFY(!setup->blockerLabel());
    view.grab().save(artifacts() + QStringLiteral("/cockpit-overview-hint.png"));

    // A running full analysis puts the banner in the hint's place; the
    // agent's line follows without a new page.
    m_store->markRunningForViews(TolvarStore::RunningMark::Full, epsilon.id);
    QTRY_COMPARE(elementNames(view.page()).last(), QStringLiteral("DeepAnalyzingBanner"));
    // The pointer is kept on purpose: after the progress line has changed, the same banner must
    // still be on the page. Text updates must not rebuild it.
    auto *banner = view.page()->findChild<DeepAnalyzingBanner *>();
    m_store->setAcpProgressForViews(epsilon.id, QStringLiteral("Lese die Tests"));
    QTRY_COMPARE(banner->line(), QStringLiteral("Lese die Tests"));
    QCOMPARE(view.page()->findChild<DeepAnalyzingBanner *>(), banner);
    m_store->markRunningForViews(TolvarStore::RunningMark::SetupCheck, epsilon.id);
    // Looked up afresh on each attempt, because this mark does rebuild the page and the earlier
    // card goes with the old one.
    QTRY_VERIFY(view.page()->findChild<SetupCheckCard *>()->isRunning());
    QVERIFY(!view.page()->findChild<SetupCheckCard *>()->rerunButton()->isEnabled());
    view.grab().save(artifacts() + QStringLiteral("/cockpit-overview-running.png"));
    m_store->setAcpProgressForViews(epsilon.id, std::nullopt);

    // The maturity radar shows while an analysis runs, named by its gap.
    const auto &zeta = cached(QStringLiteral("zeta"));
    // zeta has dimensions and no setup check, so its card is absent and the radar takes the last
    // place. Neither hint nor banner appears, although a deep analysis is marked as running.
    m_store->markRunningForViews(TolvarStore::RunningMark::Deep, zeta.id);
    view.setProject(zeta);
    QTRY_COMPARE(elementNames(view.page()), (QStringList{"HeroSection", "DecisionBlock", "SectionHeader", "VisionPanel",
                                                         "HealthPanel", "RadarPanel"}));
    auto *radar = view.page()->findChild<RadarPanel *>();
    QCOMPARE(radar->title(), QStringLiteral("Reifegrad — der nächste Kreis"));
    // The lowest of zeta's three values: Funktion 80, Code 30, Tests 50. The accent checked below
    // comes from its record too.
    QCOMPARE(radar->gap()->title, QStringLiteral("Größte Lücke · Code 30/100"));
    QCOMPARE(radar->gap()->note, std::optional<QString>(QStringLiteral("Die nächste Aktion im Hero schließt genau diesen Kreis.")));
    QCOMPARE(radar->chart()->accent().name(), QStringLiteral("#0a84ff"));
    view.grab().save(artifacts() + QStringLiteral("/cockpit-overview-radar.png"));

    // A report with deep lists but no dimensions ends after the grid.
    view.setProject(cached(QStringLiteral("gamma")));
    QTRY_COMPARE(elementNames(view.page()), (QStringList{"HeroSection", "DecisionBlock", "SectionHeader", "VisionPanel",
                                                         "HealthPanel"}));
}

void TestCockpitCards::overviewKeepsAnOpenQuestion()
{
    const auto &epsilon = cached(QStringLiteral("epsilon"));
    DashboardView view(*m_store, epsilon, {});
    view.resize(900, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *overview = qobject_cast<OverviewTab *>(view.page());
    // Guarded pointers become null when the block is deleted. That is how the test can tell that
    // the page was kept while the question was open and was replaced afterwards.
    QPointer<DecisionBlock> block = overview->decision();
    const qsizetype callsBefore = hooks().calls().size();
    block->resumeButton()->click();
    QCOMPARE(hooks().calls().last().what, QStringLiteral("agent"));
    QCOMPARE(hooks().calls().last().third, QStringLiteral("kimi"));
    QCOMPARE(hooks().calls().size(), callsBefore + 1);

    // No answerer: the dialog stays open over the window.
    block->retireButton()->click();
    QVERIFY(block->isAsking());
    QDialog *dialog = nullptr;
    // The dialog is a child of the decision block. Rebuilding the page would delete the block and
    // with it the question the user is reading, which is why the page has to wait.
    QTRY_VERIFY((dialog = block->findChild<QDialog *>()) != nullptr);
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    m_store->markRunningForViews(TolvarStore::RunningMark::Full, epsilon.id);
    // Nothing is supposed to happen here, so there is no condition to wait for. The short wait
    // gives a wrong rebuild the time to show itself.
    QTest::qWait(50);
    QVERIFY(block);
    // Still the same block, and the page still ends in the old hint although the store already
    // reports a running analysis.
    QCOMPARE(view.page()->findChild<DecisionBlock *>(), block.data());
    QCOMPARE(elementNames(view.page()).last(), QStringLiteral("DeepHint"));

    // Cancelling closes it; then the page follows the store.
    QPushButton *cancel = nullptr;
    // Found by its text, since the dialog's buttons have no other handle here.
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Abbrechen"))
            cancel = button;
    }
    QVERIFY(cancel);
    cancel->click();
    // The update held back by the dialog is now made up for without the store changing once more.
    // The old block may be deleted a little later, so that is awaited separately.
    QTRY_COMPARE(elementNames(view.page()).last(), QStringLiteral("DeepAnalyzingBanner"));
    QTRY_VERIFY(!block);
    waitIdle(*m_store);
    QCOMPARE(cached(QStringLiteral("epsilon")).data->retired.value_or(false), false);
}

void TestCockpitCards::probeCockpitCards()
{
    // Runs the probe on the cockpit window and parses what it prints. A failing run just warns and
    // gives an empty object, so the comparison after it fails with the probe's message already in
    // the output.
    auto dump = [](const QStringList &args) {
        const auto out = runProbe(QStringList{QStringLiteral("ui"), QStringLiteral("dump"), QStringLiteral("cockpit")} + args);
        if (out.exitCode != 0)
            qWarning("%s", out.err.constData());
        return QJsonDocument::fromJson(out.out).object();
    };
    auto cardsOf = [](const QJsonObject &root) {
        // value() on an absent key gives an empty object, so a changed layout of the dump ends as
        // an empty list of cards and not as a crash.
        return root.value(QStringLiteral("window")).toObject().value(QStringLiteral("overview")).toObject().value(QStringLiteral("cards")).toArray();
    };
    auto kinds = [](const QJsonArray &cards) {
        QStringList out;
        for (const QJsonValue &card : cards)
            out.append(card.toObject().value(QStringLiteral("kind")).toString());
        return out;
    };

    // The same order as in overviewStates, but under the names of the dump: epsilon with its setup
    // check and no deep lists.
    QJsonArray cards = cardsOf(dump({"--open", "epsilon"}));
    QCOMPARE(kinds(cards), (QStringList{"decision", "setupCheck", "section", "vision", "health", "deepHint"}));
    const QJsonObject decision = cards.at(0).toObject();
    QCOMPARE(decision.value(QStringLiteral("tint")).toString(), QStringLiteral("green"));
    QCOMPARE(decision.value(QStringLiteral("resume")).toObject().value(QStringLiteral("tint")).toString(), QStringLiteral("accent"));
    const QJsonObject setup = cards.at(1).toObject();
    QCOMPARE(setup.value(QStringLiteral("mark")).toString(), QStringLiteral("\U0001F7E1"));
    QCOMPARE(setup.value(QStringLiteral("tint")).toString(), QStringLiteral("orange"));
    // epsilon's blocker is an empty text, which the dump reports as null, like no blocker at all.
    QVERIFY(setup.value(QStringLiteral("blocker")).isNull());
    QCOMPARE(setup.value(QStringLiteral("fix")).toString(), QStringLiteral("→ npm ci"));
    const QJsonArray bars = cards.at(4).toObject().value(QStringLiteral("bars")).toArray();
    QCOMPARE(bars.at(0).toObject().value(QStringLiteral("color")).toString(), QStringLiteral("#34c759"));
    // The bar's value is 70, so the fill is 0.7 of the track, rounded to two decimals. A track of
    // 294, for instance, gives round(20580) / 100 = 205.8.
    QCOMPARE(bars.at(0).toObject().value(QStringLiteral("fill")).toDouble(),
             std::round(bars.at(0).toObject().value(QStringLiteral("track")).toDouble() * 70) / 100);

    // Three runs at once still give one banner at the end. The empty progress text is passed on as
    // it is, so the banner's line is empty and not the fixed sentence.
    cards = cardsOf(dump({"--open", "epsilon", "--running", "potential,full,setup", "--progress", ""}));
    QCOMPARE(kinds(cards).last(), QStringLiteral("deepBanner"));
    QCOMPARE(cards.last().toObject().value(QStringLiteral("line")).toString(), QString());
    QCOMPARE(cards.at(1).toObject().value(QStringLiteral("rerun")).toObject().value(QStringLiteral("spinner")).toBool(), true);

    const QJsonObject zeta = dump({"--open", "zeta"});
    const QJsonObject radar = cardsOf(zeta).last().toObject();
    QCOMPARE(radar.value(QStringLiteral("kind")).toString(), QStringLiteral("radar"));
    // Code, the weakest of zeta, is the second of three charted axes, and each axis gives one
    // corner.
    QCOMPARE(radar.value(QStringLiteral("highlight")).toArray(), QJsonArray{1});
    QCOMPARE(radar.value(QStringLiteral("vertices")).toArray().size(), 3);

    // Clicks the resume button inside the probe and prints the recorded calls. The action from
    // epsilon's record has to be among them.
    const QJsonObject resumed = dump({"--open", "epsilon", "--click", "decisionResume"});
    const QJsonArray calls = resumed.value(QStringLiteral("store")).toObject().value(QStringLiteral("cockpit")).toArray();
    QVERIFY2(QJsonDocument(calls).toJson().contains("Tests schreiben"), QJsonDocument(calls).toJson().constData());
    // A target that does not exist must make the probe fail. If it went on quietly, a mistyped
    // name would look like a click without effect.
    QVERIFY(runProbe({"ui", "dump", "cockpit", "--open", "epsilon", "--click", "nothingHere"}).exitCode != 0);

    const QString file = artifacts() + QStringLiteral("/cockpit-overview-full.png");
    const auto shot = runProbe({"ui", "shot", "cockpit", file, "--open", "zeta", "--full"});
    QVERIFY2(shot.exitCode == 0, shot.err.constData());
    QVERIFY(!QImage(file).isNull());
}

void TestCockpitCards::overviewFollowsWithTheFocusInIt()
{
    const auto &epsilon = cached(QStringLiteral("epsilon"));
    DashboardView view(*m_store, epsilon, {});
    view.resize(900, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Keyboard focus is reported just for the active window, so the focus checks below need this
    // one to be active and not merely visible.
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto *overview = qobject_cast<OverviewTab *>(view.page());
    // Real mouse clicks, which may move the focus into the page as a user's would. Whatever they
    // leave behind must not keep the page from being rebuilt later.
    QTest::mouseClick(overview->hero()->buttons().first(), Qt::LeftButton);
    QCOMPARE(hooks().calls().last().what, QStringLiteral("editor"));
    QTest::mouseClick(overview->decision()->resumeButton(), Qt::LeftButton);
    QCOMPARE(hooks().calls().last().what, QStringLiteral("agent"));

    // Reached with the keyboard, the decision's button keeps the focus: the
    // page follows the store all the same, and the focus is on that button
    // of the new page.
    overview->decision()->resumeButton()->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), overview->decision()->resumeButton());
    // Keeps track of the old page. Should it be deleted, this turns null, so the inequality below
    // cannot be fooled by a new page at the same address.
    QPointer<CockpitPage> page = view.page();
    m_store->markRunningForViews(TolvarStore::RunningMark::Full, epsilon.id);
    QTRY_COMPARE(elementNames(view.page()).last(), QStringLiteral("DeepAnalyzingBanner"));
    QVERIFY(view.page() != page.data());
    // Another object than before, as the page was rebuilt: the focus was carried over to the
    // matching button.
    QCOMPARE(QApplication::focusWidget(), qobject_cast<OverviewTab *>(view.page())->decision()->resumeButton());

    // Reached with the keyboard, a card's button that its own run disables:
    // the page follows, and the focus stays in it for the next Tab.
    page = view.page();
    // This time the focus sits on a button that the run is about to disable, and a disabled widget
    // cannot keep it.
    page->findChild<SetupCheckCard *>()->rerunButton()->setFocus(Qt::TabFocusReason);
    m_store->markRunningForViews(TolvarStore::RunningMark::SetupCheck, epsilon.id);
    QTRY_VERIFY(view.page() != page.data());
    QVERIFY(view.page()->findChild<SetupCheckCard *>()->isRunning());
    QWidget *focus = QApplication::focusWidget();
    // The page itself or something in it will do. What matters is that the focus has not left for
    // another part of the window.
    QVERIFY(focus == view.page() || view.page()->isAncestorOf(focus));
}

void TestCockpitCards::technikTab()
{
    // Without any deep list: three hints, the two analysis buttons and the
    // "Kein README" state once the folder has been looked at.
    const auto &epsilon = cached(QStringLiteral("epsilon"));
    // Makes sure that the folder has no README, whether or not one was put there. The result is
    // ignored, since an absent file is just as good.
    QFile::remove(epsilon.path + QStringLiteral("/README.md"));
    DashboardView view(*m_store, epsilon, {});
    view.resize(900, 1400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setTab(CockpitModel::DetailTab::Technik);
    // The README is read after the tab has opened. Until then the state "Kein README" would be
    // premature, so the end of loading is awaited before the list is compared.
    QTRY_VERIFY(view.readmeLoaded());
    QTRY_COMPARE(elementNames(view.page()),
                 (QStringList{"SectionHeader", "SectionHeader", "GitStatusPanel", "DeepHint", "SectionHeader",
                              "AnalysisButton", "DeepHint", "SectionHeader", "AnalysisButton", "QLabel",
                              "SectionHeader", "NextStepPanel", "DeepHint", "SectionHeader", "EmptyTabState"}));
    QCOMPARE(view.page()->findChild<EmptyTabState *>()->title(), QStringLiteral("Kein README"));
    // In page order: the first button belongs to the architecture and the second to the
    // implementation. The indexes used below rest on this.
    const auto buttons = view.page()->findChildren<AnalysisButton *>();
    QCOMPARE(buttons.at(0)->button()->text(), QStringLiteral("Architektur bewerten"));
    QCOMPARE(buttons.at(1)->button()->text(), QStringLiteral("Implementierungs-Audit starten"));

    // The deep analysis turns all three hints into banners. The implementation audit concerns the
    // second button alone, so the first must stay usable.
    m_store->markRunningForViews(TolvarStore::RunningMark::Deep, epsilon.id);
    m_store->markRunningForViews(TolvarStore::RunningMark::Implementation, epsilon.id);
    QTRY_COMPARE(view.page()->findChildren<DeepAnalyzingBanner *>().size(), 3);
    QTRY_VERIFY(view.page()->findChildren<AnalysisButton *>().at(1)->isRunning());
    auto *audit = view.page()->findChildren<AnalysisButton *>().at(1);
    QVERIFY(!audit->button()->isEnabled());
    QCOMPARE(audit->button()->text(), QStringLiteral("Audit läuft — das Modell liest den Code…"));
    QVERIFY(!view.page()->findChildren<AnalysisButton *>().at(0)->isRunning());

    // Deep lists fill the sections; the README comes from the folder.
    const auto &gamma = cached(QStringLiteral("gamma"));
    QFile readme(gamma.path + QStringLiteral("/README.md"));
    // Truncate replaces a README that may already be there, so the two lines written next are all
    // of it. Closing the file gets them to disk before the view reads it.
    QVERIFY(readme.open(QIODevice::WriteOnly | QIODevice::Truncate));
    readme.write("# Gamma\n- **Export** fehlt\n");
    readme.close();
    view.setProject(gamma);
    // The tab is chosen again for the new project, as the checks below need gamma's technical page
    // and not its overview.
    view.setTab(CockpitModel::DetailTab::Technik);
    // The page can be absent for a moment while it is exchanged, so the pointer is tested on each
    // attempt.
    QTRY_VERIFY(view.page() && view.page()->findChild<ReadmePanel *>());
    // The same sections as for epsilon, with panels where the hints stood: timeline and threads,
    // the diagram, layers and stack, and the roadmap.
    QCOMPARE(elementNames(view.page()),
             (QStringList{"SectionHeader", "SectionHeader", "GitStatusPanel", "TimelinePanel", "ThreadsPanel",
                          "SectionHeader", "AnalysisButton", "ArchDiagramView", "SectionHeader", "ArchPanel",
                          "StackPanel", "SectionHeader", "AnalysisButton", "QLabel", "SectionHeader", "NextStepPanel",
                          "RoadmapPanel", "SectionHeader", "ReadmePanel"}));
    const auto shown = view.page()->findChild<ReadmePanel *>()->markdown()->shownBlocks();
    // A heading and one list item. Their marks, the hash, the dash and the stars for bold, are
    // gone from the text that is shown.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0).text, QStringLiteral("Gamma"));
    QCOMPARE(shown.at(1).text, QStringLiteral("Export fehlt"));
    view.grab().save(artifacts() + QStringLiteral("/cockpit-technik.png"));
}

void TestCockpitCards::potenzialTab()
{
    // Without an assessment: the call to action, disabled while it runs.
    const auto &epsilon = cached(QStringLiteral("epsilon"));
    DashboardView view(*m_store, epsilon, {});
    view.resize(900, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setTab(CockpitModel::DetailTab::Potenzial);
    QTRY_COMPARE(elementNames(view.page()), QStringList{"PotentialCTA"});
    auto *cta = view.page()->findChild<PotentialCTA *>();
    QVERIFY(cta->button()->isEnabled());
    QCOMPARE(cta->button()->text(), QStringLiteral("Analysieren lassen"));
    view.grab().save(artifacts() + QStringLiteral("/cockpit-potenzial-cta.png"));
    m_store->markRunningForViews(TolvarStore::RunningMark::Potential, epsilon.id);
    QTRY_VERIFY(view.page()->findChild<PotentialCTA *>()->isRunning());
    // Fetched again, since the page with the first button may have been replaced when the mark was
    // set.
    cta = view.page()->findChild<PotentialCTA *>();
    QVERIFY(!cta->button()->isEnabled());
    QCOMPARE(cta->button()->text(), QStringLiteral("Strobian bewertet…"));

    // With an assessment: the idea and problem radars, also with an empty
    // problem list.
    TolvarStore::FolderCache withPotential = cached(QStringLiteral("zeta"));
    PotentialAssessment potential;
    // Just the idea gets values. The problem list stays empty, and its radar has to appear with
    // its title all the same.
    potential.idee = sixDimensions();
    withPotential.data->report->potential = potential;
    // Built directly from the changed copy. A view would show the store's own entry, which has no
    // assessment.
    PotenzialTab tab(*m_store, withPotential);
    QCOMPARE(elementNames(&tab), (QStringList{"RadarPanel", "RadarPanel"}));
    const auto radars = tab.findChildren<RadarPanel *>();
    QCOMPARE(radars.at(0)->title(), QStringLiteral("Die Idee — wie stark ist der Einfall"));
    QCOMPARE(radars.at(1)->title(), QStringLiteral("Das Problem — lohnt es, es zu lösen"));
    QCOMPARE(radars.at(0)->chart()->accent().name(), QStringLiteral("#0a84ff"));
}

void TestCockpitCards::demandStyles_data()
{
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("tint"); // as the probe's dump names it
    QTest::newRow("Pursue") << "Pursue" << "Dranbleiben — lohnt sich" << "green";
    // Capitals do not matter for the verdict, but blanks do: " pursue" is not recognised. Whatever
    // is not known, the empty text included, falls back to parking, the middle course.
    QTest::newRow("KILL") << "KILL" << "Einstellen — lohnt kaum" << "red";
    QTest::newRow("leading blank") << " pursue" << "Parken — erst validieren" << "orange";
    QTest::newRow("parken") << "parken" << "Parken — erst validieren" << "orange";
    QTest::newRow("empty") << "" << "Parken — erst validieren" << "orange";
}

void TestCockpitCards::demandStyles()
{
    QFETCH(QString, verdict);
    QFETCH(QString, label);
    QFETCH(QString, tint);
    // The style comes from a static function of the verdict alone, so no panel has to be built.
    QCOMPARE(DemandPanel::style(verdict).label, label);
    QCOMPARE(CockpitModel::tintName(DemandPanel::style(verdict).tint), tint);
}

void TestCockpitCards::businessTab()
{
    // The icon follows from words in the name of the role. "CEO und Lead" contains two of them and
    // gets the icon of the CEO, so that word is looked at first. A role without a known word gets
    // the sparkles.
    QCOMPARE(DemandPanel::voiceIcon(QStringLiteral("Lead-Dev")), QStringLiteral("\U0001F6E0"));
    QCOMPARE(DemandPanel::voiceIcon(QStringLiteral("CEO und Lead")), QStringLiteral("\U0001F454"));
    QCOMPARE(DemandPanel::voiceIcon(QStringLiteral("Skeptiker")), QStringLiteral("\U0001F928"));
    QCOMPARE(DemandPanel::voiceIcon(QStringLiteral("Bauchgefühl")), QStringLiteral("\u2728"));

    // Without assessment and check: the button and the call to action.
    const auto &epsilon = cached(QStringLiteral("epsilon"));
    DashboardView view(*m_store, epsilon, {});
    view.resize(900, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setTab(CockpitModel::DetailTab::Markt);
    QTRY_COMPARE(elementNames(view.page()), (QStringList{"AnalysisButton", "SectionHeader", "DemandPanel"}));
    // No check has been made yet, so the panel invites to one instead of showing a verdict.
    QVERIFY(view.page()->findChild<DemandPanel *>()->cta());
    m_store->markRunningForViews(TolvarStore::RunningMark::Demand, epsilon.id);
    m_store->markRunningForViews(TolvarStore::RunningMark::Potential, epsilon.id);
    // Each of the two marks locks its own button: the demand check the one in the panel, the
    // assessment the analysis button at the top.
    QTRY_VERIFY(!view.page()->findChild<DemandPanel *>()->button()->isEnabled());
    QTRY_VERIFY(view.page()->findChild<AnalysisButton *>()->isRunning());

    // A verdict: its card with the score unchanged, a rerun that waits while
    // the check runs.
    TolvarStore::FolderCache withDemand = cached(QStringLiteral("zeta"));
    DemandVerdict verdict;
    // Above 100 on purpose: the card has to show it as 120/100 and not cut it. The verdict "kill"
    // is in small letters, which demandStyles shows makes no difference.
    verdict.demandScore = 120;
    verdict.verdict = QStringLiteral("kill");
    verdict.voices = QList<DemandVoice>{{QStringLiteral("CEO"), QStringLiteral("Kein Markt.")}};
    withDemand.data->report->demand = verdict;
    // An assessment without content is still one, so the radar takes the place of the analysis
    // button.
    withDemand.data->report->potential = PotentialAssessment{};
    BusinessTab tab(*m_store, withDemand);
    QCOMPARE(elementNames(&tab), (QStringList{"RadarPanel", "SectionHeader", "DemandPanel"}));
    auto *demand = tab.findChild<DemandPanel *>();
    QVERIFY(!demand->cta());
    QCOMPARE(demand->scoreText(), QStringLiteral("120/100"));
    QVERIFY(demand->button()->isEnabled());
    QCOMPARE(demand->button()->text(), QStringLiteral("Neu einschätzen"));
    // A second tab is built after the mark is set, so that it starts out with the check running.
    // The old score has to stay readable while the button waits.
    m_store->markRunningForViews(TolvarStore::RunningMark::Demand, withDemand.id);
    BusinessTab rerunning(*m_store, withDemand);
    QVERIFY(!rerunning.findChild<DemandPanel *>()->button()->isEnabled());
    QCOMPARE(rerunning.findChild<DemandPanel *>()->scoreText(), QStringLiteral("120/100"));
    tab.resize(800, 700);
    tab.grab().save(artifacts() + QStringLiteral("/cockpit-business-verdict.png"));
}

// Widgets are shown and grabbed here, so this needs a full QApplication with a platform that can
// expose windows.
QTEST_MAIN(TestCockpitCards)
#include "TestCockpitCards.moc"
