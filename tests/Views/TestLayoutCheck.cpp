/*
 * Builds two project stores once, one full of 140-character texts and one nearly bare, then opens
 * windows over them and hands each page to LayoutCheck, which answers with a list of fault lines.
 * Small hand-made windows first prove the checker itself, and further tests cover text colours and
 * the probe's "ui check" command. The rows share the stores, the application palette and the
 * application font, so cleanup() puts palette and font back after each row. Stores and posted
 * events have to settle before a window is measured. Cases named by knownFault() are expected to
 * fail.
 */
#include <QTest>
#include <QAbstractButton>
#include <QApplication>
#include <QCoroTask>
#include <QBuffer>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QPainter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <functional>

#include "Views/Check/LayoutCheck.h"
#include "Views/Check/PaintedContrast.h"
#include "Models/Json.h"
#include "Models/TolvarConfig.h"
#include "Models/TolvarData.h"
#include "Models/WatchFolder.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Finds/FindStore.h"
#include "Services/Integration/VantelKitService.h"
#include "Services/Store/StoreEnvironment.h"
#include "Services/Store/TolvarStore.h"
#include "ProbeRunner.h"
#include "StoreTestSupport.h"
#include "TempHome.h"
#include "Views/Cockpit/CockpitDashboard.h"
#include "Views/Cockpit/CockpitModel.h"
#include "Views/Cockpit/ReEntryWindow.h"
#include "Views/Feedback/BugReportWindowManager.h"
#include "Views/Finds/FindsDashboardWindow.h"
#include "Views/Kit/ClampedLabel.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/OneLineLabel.h"
#include "Views/Kit/PaintedText.h"
#include "Views/Kit/Style.h"
#include "Views/Knowledge/PortfolioDashboardWindow.h"
#include "Views/Panel/MenuBarPanel.h"
#include "Views/ProjectList/ProjectListWindow.h"
#include "Views/Resonance/ResonanzWindowManager.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Settings/SettingsWindowManager.h"
#include "Views/Shell/PanelHost.h"
#include "Views/Shell/ScanProgressWindow.h"
#include "Views/Shell/WindowOpeners.h"
#include "Views/TesterInbox/TesterInboxWindow.h"

using namespace tolvar;
using tolvar::uicheck::LayoutCheck;
using tolvar::uicheck::darkSchemePalette;
using tolvar::uicheck::fusionDarkPalette;

// Every window of the app, over long texts and over its empty states, at
// its opening size, at the desktop's font, at one and a half times it and
// at 2.2 times it (a 15 pt desktop at 1.25 scale), in a light palette, the
// dark scheme qt6ct ships and a dark Fusion palette: no text is cut (also
// none a widget paints itself), no page is wider than its viewport, no
// window larger than the screen or its own size, and every text readable
// on what is drawn behind it. ctest runs one window per process, side by
// side (TOLVAR_LAYOUT_WINDOW names it; unset: every window).
class TestLayoutCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this slot once before the test functions, and a failed check in it keeps them
    // from running. They can therefore use both stores and both project ids without testing them
    // again.
    void initTestCase();
    void cleanup();
    // Qt Test finds the rows of a slot through the slot of the same name with _data added, so the
    // two have to be renamed together.
    void checkerSeesFaults_data();
    void checkerSeesFaults();
    void textColoursRead_data();
    void textColoursRead();
    void emphasisLevelsStayApart_data();
    void emphasisLevelsStayApart();
    void probeChecks_data();
    void probeChecks();
    void everyWindow_data();
    void everyWindow();

private:
    // Its check is a macro that returns from settle() alone: after a timeout the row counts as
    // failed, but the caller runs on.
    void settle(TolvarStore &store);
    TolvarStore &store(bool longTexts) { return longTexts ? *m_long : *m_empty; }

    // Declared before the stores, and so destroyed after them: members go in reverse order, and
    // the stores' folders and databases lie in this home.
    std::unique_ptr<testing::TempHome> m_home;
    // Both stores are built once and serve all rows of everyWindow(). A row that changes a store's
    // state, as the scan window does, has to set all it depends on itself.
    std::unique_ptr<TolvarStore> m_long;
    std::unique_ptr<TolvarStore> m_empty;
    std::unique_ptr<VantelKitService> m_kit;
    // The first cached folder of each store, which the cockpit rows open.
    QUuid m_longProject;
    QUuid m_emptyProject;
    // The font before a row has scaled it. everyWindow() scales from this one and not from the
    // current font, so the factors do not multiply from row to row.
    QFont m_font;
};

namespace {

// 58 characters without a blank. Wrapping at word boundaries cannot break it, so it sets a least
// width for the labels that hold it, which grows with the font.
const QString kCompound = QStringLiteral("Donaudampfschifffahrtsgesellschaftskapitänsmützenabzeichen");

// About 140 characters of words, a long compound among them.
QString longText(const QString &head)
{
    // With the head "Titel" this gives 5 + 9 + 58 + 4 = 76 characters. Nine times " weiter" brings
    // it to 139, the first length that is not below 134.
    QString text = head + QStringLiteral(" mit der ") + kCompound + QStringLiteral(" und");
    while (text.size() < 134)
        text += QStringLiteral(" weiter");
    // The loop leaves at least 134 characters, so the result is exactly 140 whatever the head's
    // length: 134 and the six of " Ende.". The cut may fall inside a word. The fixed ending makes
    // it visible in a picture whether the end of the text is shown.
    return text.left(134) + QStringLiteral(" Ende.");
}

// A name of 140 characters without a blank.
QString longWord(const QString &head)
{
    // With "repo" this starts at 62 characters, and twenty times "Teil" takes it to 142. The cut
    // below then gives exactly 140, for a longer head too.
    QString word = head + kCompound;
    while (word.size() < 140)
        word += QStringLiteral("Teil");
    return word.left(140);
}

// Four texts of 140 characters and three line breaks, 563 characters in all. It tries fields that
// keep line breaks as well as wrap.
QString fourLines(const QString &head)
{
    return longText(head) + QStringLiteral("\n") + longText(QStringLiteral("Zweitens")) + QStringLiteral("\n")
           + longText(QStringLiteral("Drittens")) + QStringLiteral("\n") + longText(QStringLiteral("Viertens"));
}

QString snippet()
{
    // Each line holds %1 twice, and one arg(i) fills both places. The compound goes into %2
    // afterwards. Joining puts breaks between the 27 lines but none after the last.
    QStringList lines;
    for (int i = 1; i <= 27; ++i)
        lines << QStringLiteral("    auto wert%1 = berechne(%1); // %2").arg(i).arg(kCompound);
    return lines.join(QLatin1Char('\n'));
}

// A record with every part an agent writes filled with long texts; the
// notes of two such projects share their words, so they form a cluster.
TolvarData longRecord(const QString &path)
{
    // Apart from the path, each call gives the same texts. Two projects with this record therefore
    // have equal notes, which the grouping in initTestCase() needs to find a cluster.
    TolvarData data;
    data.projectPath = path;
    data.git.isRepo = true;
    data.git.staleDays = 803;
    // The address has no blank in it, and neither has the branch name below. They try the places
    // where a text cannot wrap between words.
    data.git.githubUrl = QStringLiteral("https://github.com/devs/") + longWord(QStringLiteral("repo"));
    data.git.lastCommitMessage = longText(QStringLiteral("Commit"));
    data.git.currentBranch = longWord(QStringLiteral("zweig"));
    data.favorite = 4;
    data.scoring.overallGemScore = 80;
    // The note goes into the scoring here and is copied into the report below, so both places
    // carry the same four lines.
    data.scoring.aiNote = fourLines(QStringLiteral("Hinweis"));
    data.scoring.aiSuggestion = longText(QStringLiteral("Vorschlag"));
    ReEntryReport report;
    report.overallGemScore = 80;
    report.resumptionEase = 71;
    report.aiNote = data.scoring.aiNote;
    report.vision = fourLines(QStringLiteral("Vision"));
    report.reEntryAction = longText(QStringLiteral("Aktion"));
    report.reEntryWhy = longText(QStringLiteral("Grund"));
    report.reEntryEffort = QStringLiteral("2 Std.");
    report.setupCheck = SetupCheck{QStringLiteral("yellow"), longText(QStringLiteral("Start")),
                                   longText(QStringLiteral("Fehlt")), longText(QStringLiteral("Tipp"))};
    QList<DimensionScore> dims;
    // One entry for each standard key, so a view that goes by these keys finds text for all of
    // them.
    for (const QString &key : DimensionScore::standardKeys)
        dims.append(DimensionScore{key, longText(key), 40, longText(QStringLiteral("Lücke"))});
    report.dimensions = dims;
    CommitState commit;
    commit.message = longText(QStringLiteral("Commit"));
    commit.meta = longText(QStringLiteral("vor 3 Tagen"));
    // The same commit twice, so that a list shows more than one row and the spacing between long
    // rows is measured too.
    report.lastState = QList<CommitState>{commit, commit};
    OpenThread thread;
    thread.icon = QStringLiteral("🧵");
    thread.title = longText(QStringLiteral("Faden"));
    thread.subtitle = longText(QStringLiteral("src/a.cpp"));
    report.threads = QList<OpenThread>{thread};
    ArchLayer layer;
    layer.label = longText(QStringLiteral("Schicht"));
    // A 140-character word next to a short one: a row that lays out tags side by side has to cope
    // with both at once.
    layer.modules = {longWord(QStringLiteral("modul")), QStringLiteral("kurz")};
    report.architecture = QList<ArchLayer>{layer};
    StackItem item;
    item.name = longWord(QStringLiteral("stapel"));
    item.percentage = QStringLiteral("80%");
    report.stack = QList<StackItem>{item};
    report.history = QStringList{longText(QStringLiteral("Historie"))};
    RoadmapItem next;
    next.title = longText(QStringLiteral("Titel"));
    next.description = fourLines(QStringLiteral("Beschreibung"));
    next.tag = longWord(QStringLiteral("tag"));
    next.isNext = true;
    report.roadmap = QList<RoadmapItem>{next};
    PotentialAssessment potential;
    // This list is built once from the idea keys and reused for the other three groups and for the
    // audit. Those groups therefore carry the idea keys too, which is enough to fill their cards
    // with long texts.
    for (const QString &key : PotentialAssessment::ideeKeys)
        potential.idee.append(DimensionScore{key, longText(key), 50, longText(QStringLiteral("Lücke"))});
    potential.problem = potential.idee;
    potential.business = potential.idee;
    potential.architektur = potential.idee;
    report.potential = potential;
    ImplementationAudit audit;
    audit.dimensions = potential.idee;
    audit.befunde = QStringList{longText(QStringLiteral("Befund"))};
    report.implementation = audit;
    report.demand = DemandVerdict{55, longText(QStringLiteral("Publikum")), longText(QStringLiteral("Annahme")),
                                  longText(QStringLiteral("Test")), QStringLiteral("park"),
                                  QList<DemandVoice>{DemandVoice{QStringLiteral("CEO"), longText(QStringLiteral("Satz"))}}};
    // One capability has a long title with blanks and the other one without, so both the wrapping
    // and the unbreakable case appear in the same list.
    report.capabilities = QList<Capability>{
        Capability{longText(QStringLiteral("Fähigkeit")), fourLines(QStringLiteral("Detail")),
                   {longWord(QStringLiteral("tag")), QStringLiteral("ci")}},
        Capability{longWord(QStringLiteral("Fähigkeit")), longText(QStringLiteral("Detail")), {QStringLiteral("ci")}}};
    report.recency = 20;
    report.progress = 65;
    report.impact = 90;
    report.effortToComplete = 35;
    report.aiSuggestion = longText(QStringLiteral("Vorschlag"));
    // A light accent: white text on it needs a deeper fill.
    report.accent = QStringLiteral("#64d2ff");
    // Three ordinary single-word labels and one of 140 characters, each with a full score of 100,
    // so the longest bar meets the longest label.
    QList<ScoreDimension> breakdown;
    for (const QString &label : {QStringLiteral("Wettbewerbsabstand"), QStringLiteral("Dokumentationsqualität"),
                                 QStringLiteral("Codequalität"), longText(QStringLiteral("Reife"))})
        breakdown.append(ScoreDimension{label, 100, QStringLiteral("#34c759")});
    report.scoreBreakdown = breakdown;
    // The edge leads from the one layer back to itself, named by the label set above. It has to be
    // built after layer.label is filled.
    report.edges = QList<ArchEdge>{ArchEdge{layer.label, layer.label}};
    // The launch tab at its longest: ordinary agent answers of 80 to 140
    // characters in every card and step, a long compound as a channel name.
    MarketingStrategy marketing;
    marketing.tagline = longText(QStringLiteral("Tagline"));
    marketing.positionierung = fourLines(QStringLiteral("Positionierung"));
    // Five channels, from a short name to 140 characters without a blank. What follows the name is
    // an ordinary sentence, so a narrow column has to wrap the text while the name pushes at its
    // width.
    for (const QString &name : {kCompound, QStringLiteral("Hacker News"), longWord(QStringLiteral("Kanal")),
                                QStringLiteral("Newsletter"), QStringLiteral("Mastodon")}) {
        marketing.kanaele.append(MarketingStrategy::Channel{
            name, QStringLiteral("Dort lesen genau die Entwickler mit, die ihre vielen Projekte im Blick behalten wollen."),
            QStringLiteral("Einen kurzen Beitrag mit drei Bildschirmfotos und einer ehrlichen Geschichte schreiben.")});
    }
    // Odd steps get the 140-character text and even steps an ordinary sentence, which gives three
    // of each and rows of differing height.
    for (int step = 1; step <= 6; ++step)
        marketing.launchPlan.append(step % 2 ? longText(QStringLiteral("Schritt"))
                                             : QStringLiteral("Eine Landingpage mit Warteliste bauen und an zwanzig Bekannte zum Gegenlesen schicken."));
    marketing.launchCopy = fourLines(QStringLiteral("Launch"));
    marketing.marktsignale = fourLines(QStringLiteral("Signale"));
    report.marketing = marketing;
    data.report = report;
    return data;
}

Find longFind(const QString &raw, const std::optional<QString> &title, const QString &project)
{
    // The kind is Text even when the raw value is a web address. Each find gets a fresh id, so
    // repeated calls do not collide in the store.
    Find find;
    find.id = QUuid::createUuid();
    find.capturedAt = QDateTime::currentDateTimeUtc().addDays(-5);
    find.rawValue = raw;
    find.kind = Find::Kind::Text;
    // Without a title a view has nothing but the raw value and the other texts to head the find
    // with. The snippet is inserted that way on purpose.
    find.title = title;
    find.summary = fourLines(QStringLiteral("Zusammenfassung"));
    find.whatFor = longText(QStringLiteral("Wofür"));
    // The link is made by the project's name and not by its id, so the caller has to pass the name
    // exactly as the project's folder has it.
    find.related = {{project, longText(QStringLiteral("Warum"))}};
    return find;
}

QString artifacts()
{
    // Relative to the folder the test is started in. mkpath() creates the parent folders too and
    // accepts a folder that is already there, so processes running side by side can share it.
    const QString folder = QDir::currentPath() + QStringLiteral("/artifacts/layout");
    QDir().mkpath(folder);
    return folder;
}

void settleEvents()
{
    // Handling one event can post another: a changed text asks for a new layout, which resizes
    // children, which then repaint. Several rounds let such chains run out before anything is
    // measured.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// A widget that paints one text itself, as the bars and charts do, in a
// frame of `frameWidth` at `left`, shortened to fit, in `ink`.
class PaintedLine : public QWidget, public PaintsText
{
public:
    // The widget is 200 px wide whatever the frame is. A frame with left + frameWidth above 200
    // thus reaches outside the widget, which the paintedOutside fixture uses.
    PaintedLine(QString text, int left, int frameWidth, QColor ink, QWidget *parent)
        : QWidget(parent), m_text(std::move(text)), m_left(left), m_frameWidth(frameWidth), m_ink(std::move(ink))
    {
        setObjectName(QStringLiteral("painted"));
        setFixedSize(200, fontMetrics().height() + 4);
    }
    QList<PaintedText> paintedTexts() const override
    {
        // Gives the whole text beside the shortened one, so the checker can tell that something is
        // missing. When the text fits in the frame, elidedText() returns it unchanged and the two
        // are equal.
        const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, m_frameWidth);
        return {PaintedText{m_text, shown, QRectF(m_left, 0, m_frameWidth, height()), font(),
                            Qt::AlignLeft | Qt::AlignVCenter}};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(m_ink);
        // Drawn from the same entry that paintedTexts() hands out, so what the checker is told and
        // what stands in the picture cannot drift apart.
        const PaintedText line = paintedTexts().first();
        painter.drawText(line.frame, int(line.alignment), line.shown);
    }

private:
    QString m_text;
    int m_left;
    int m_frameWidth;
    QColor m_ink;
};

// What is still wrong in a case, or empty when it is clean.
QString knownFault(const QString &window, bool longTexts, const QString &palette, qreal fontScale)
{
    // Of the factors 1.0, 1.5 and 2.2 this picks the last. Comparing with 2.0 avoids testing a
    // floating-point number for equality.
    const bool large = fontScale > 2.0;
    // Holds with long texts and with empty states alike, as does the finds entry below. The later
    // entries at this size also ask for long texts.
    if (large && window == QLatin1String("settings"))
        return QStringLiteral("the panes' rows are wider than the 700-point window leaves them at 2.2 times the font");
    if (large && window == QLatin1String("finds"))
        return QStringLiteral("the finds window's least width passes its 720 points at 2.2 times the font");
    if (large && longTexts && window == QLatin1String("panel"))
        return QStringLiteral("a long compound in the panel is wider than its 344 points at 2.2 times the font");
    if (large && longTexts && window == QLatin1String("portfolio"))
        return QStringLiteral("the portfolio's question panel is wider than its page at 2.2 times the font");
    if (large && longTexts && window == QLatin1String("resonance"))
        return QStringLiteral("the resonance page is wider than its viewport at 2.2 times the font");
    if (large && longTexts && window == QLatin1String("cockpit"))
        return QStringLiteral("the Technik tab's git panel is wider than the cockpit at 2.2 times the font");
    // Does not depend on the font, so it covers the sizes 1.0 and 1.5. At 2.2 the resonance entry
    // above answers first with its own reason.
    if (longTexts && palette == QLatin1String("fusion-dark") && window == QLatin1String("resonance"))
        return QStringLiteral("the member rows' orange score and grey age read below 4.5:1 on Fusion's lighter dark cards");
    // An empty answer makes everyWindow() expect a clean result, so a case not listed here fails
    // as soon as one fault turns up.
    return QString();
}

} // namespace

void TestLayoutCheck::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
    // Read before a row sets another font, since cleanup() and everyWindow() both take it as the
    // starting point.
    m_font = QApplication::font();
    WindowOpeners::reset();
    // The windows' buttons are enabled as in the app; nothing opens.
    using WindowOpeners::Window;
    // An opener that does nothing is still an opener: the buttons count as usable and are laid out
    // and coloured as enabled ones, while a click opens no second window.
    for (const Window window : {Window::ProjectList, Window::ReEntry, Window::Settings, Window::PortfolioKnowledge,
                                Window::Resonance, Window::Finds, Window::Feedback, Window::TesterInbox})
        WindowOpeners::set(window, [](std::optional<QUuid>) {});

    // Long texts: two projects of 140-character names whose notes match,
    // finds with long titles and a 27-line snippet without one.
    const QString longRoot = m_home->path(QStringLiteral("long"));
    QStringList names;
    for (const QString &head : {QStringLiteral("Erstes "), QStringLiteral("Zweites ")}) {
        // Head and text make 147 or 148 characters, and the cut brings both to 140. The two names
        // differ at the front, so they stay distinct folders. With two umlauts that is about 142
        // bytes in UTF-8, well under the 255 that Linux file systems commonly allow for a name.
        const QString name = (head + longText(QStringLiteral("Projekt"))).left(140);
        const QString path = testing::makeRepo(longRoot + QLatin1Char('/') + name);
        // The record is written before the store looks for projects, so the first discovery
        // already finds the long texts.
        testing::writeRecord(path, json::encodeBytes(longRecord(path)));
        names << name;
    }
    // Each configuration is saved before its own store is built, and the long store has finished
    // its discovery before the second one is saved. Keep this order: neither save() names a place
    // of its own.
    TolvarConfig config;
    config.aiProvider = QStringLiteral("jcode"); // no such tool here: offline grouping
    config.watchedFolders.append(WatchFolder::create(longRoot));
    config.save();
    StoreEnvironment longEnv = StoreEnvironment::headless();
    // Each store gets its own database for finds, below its own root. With a shared one, the finds
    // of the long store would show up in the empty one.
    longEnv.findsDatabase = longRoot + QStringLiteral("/finds.db");
    m_long = std::make_unique<TolvarStore>(longEnv);
    m_long->rediscoverProjects();
    m_long->refreshCache();
    settle(*m_long);
    // Checked before first() is called, which must not be used on an empty list. It also shows
    // that both repositories were found.
    QCOMPARE(m_long->cachedFolders().size(), 2);
    m_longProject = m_long->cachedFolders().first().id;
    // insert() is a coroutine, and waitFor() blocks until it is done. Both finds have to be stored
    // before loadFinds() reads them. The snippet belongs to the first project and the web address
    // to the second.
    QCoro::waitFor(m_long->findStore().insert(longFind(snippet(), std::nullopt, names.first())));
    QCoro::waitFor(m_long->findStore().insert(
        longFind(QStringLiteral("https://example.org/") + longWord(QStringLiteral("pfad")),
                 longText(QStringLiteral("Titel")), names.last())));
    QCoro::waitFor(m_long->loadFinds());
    m_long->computeResonances();
    settle(*m_long);
    // The cluster rows open the cluster at index 0, so without this they would show a window with
    // no cluster and prove nothing about long texts.
    QVERIFY(!m_long->resonanceClusters().isEmpty());

    // Empty states: one project nothing has looked at yet, no finds.
    const QString emptyRoot = m_home->path(QStringLiteral("empty"));
    // No record is written here, unlike for the long projects, and no find is inserted later. The
    // views have to show what they say when there is nothing to show.
    testing::makeRepo(emptyRoot + QStringLiteral("/leer"));
    TolvarConfig emptyConfig;
    emptyConfig.aiProvider = QStringLiteral("jcode");
    emptyConfig.watchedFolders.append(WatchFolder::create(emptyRoot));
    emptyConfig.save();
    StoreEnvironment emptyEnv = StoreEnvironment::headless();
    emptyEnv.findsDatabase = emptyRoot + QStringLiteral("/finds.db");
    m_empty = std::make_unique<TolvarStore>(emptyEnv);
    m_empty->rediscoverProjects();
    m_empty->refreshCache();
    settle(*m_empty);
    QCOMPARE(m_empty->cachedFolders().size(), 1);
    m_emptyProject = m_empty->cachedFolders().first().id;

    // A feedback kit without a service: the form as a build without one shows it.
    m_kit = std::make_unique<VantelKitService>();
}

void TestLayoutCheck::cleanup()
{
    // Runs after each row, also after one that a failed check ended early, so a dark palette or a
    // large font does not leak into the next row.
    QApplication::setPalette(LayoutCheck::lightPalette());
    QApplication::setFont(m_font);
    // Posted deletions are left waiting by processEvents() when no event loop runs below it, so
    // they are sent by hand. Otherwise widgets of one row could live on into the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestLayoutCheck::settle(TolvarStore &store)
{
    // Handling events can start new work in the store, so being idle once is not enough. Each
    // round waits up to 20 seconds for the store and then lets the windows take in the result.
    for (int round = 0; round < 3; ++round) {
        QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 20000);
        settleEvents();
    }
}

void TestLayoutCheck::checkerSeesFaults_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("fault"); // a part of the one fault; empty: none

    // Each row pairs a fixture name with a piece of the expected message. The name selects a
    // branch in checkerSeesFaults(), so both places have to change together.
    QTest::newRow("wrapped label a line short") << "wrapShort" << "its wrapped text needs";
    QTest::newRow("one-line label narrower than its text") << "narrowLabel" << "its text needs";
    QTest::newRow("one-line label lower than its text") << "lowLabel" << "px high, its text needs";
    QTest::newRow("clamped label lower than its lines") << "clampedShort" << "its lines need";
    QTest::newRow("button narrower than its text") << "narrowButton" << "QPushButton 'button'";
    QTest::newRow("button collapsed to no height") << "collapsedButton" << "QPushButton 'button' «Alle Projekte» is collapsed";
    QTest::newRow("page wider than its viewport") << "widePage" << "viewport, widest: QLabel 'wide'";
    QTest::newRow("window larger than the screen") << "hugeWindow" << "larger than the screen";
    QTest::newRow("window wider than its size") << "wideWindow" << "wider than its 400 px";
    QTest::newRow("window lower than its content") << "squeezed" << "parts overlap";
    QTest::newRow("grey text on white") << "paleText" << "has contrast";
    QTest::newRow("dark grey text on near-black") << "darkText" << "has contrast";
    QTest::newRow("pale button text") << "paleButton" << "QPushButton 'button' «Einstellen» has contrast";
    QTest::newRow("choice narrower than its shown choice") << "narrowChoice" << "shows «kimi-for-coding (Standard)» in";
    QTest::newRow("chosen segment looks like the others") << "plainSegments" << "is checked on";
    QTest::newRow("painted text shortened without a tooltip") << "paintedElided" << "shortened, without its whole text";
    QTest::newRow("painted text beyond its widget") << "paintedOutside" << "paints its text outside";
    QTest::newRow("faint painted text") << "paintedPale" << "«Wettbewerbsabstand zum Markt» has contrast";
    QTest::newRow("faint text in a table cell") << "paleCell" << "«Vor 803 Tagen» has contrast";
    // What the check lets pass.
    QTest::newRow("whole texts, readable") << "good" << "";
    QTest::newRow("painted text shortened, whole in the tooltip") << "paintedTip" << "";
    QTest::newRow("readable table cells") << "goodCells" << "";
    QTest::newRow("chosen segment on the highlight") << "markedSegments" << "";
    QTest::newRow("eliding label") << "oneLine" << "";
    QTest::newRow("elided text with the whole in the tooltip") << "elidedTip" << "";
    QTest::newRow("disabled pale text") << "disabledPale" << "";
    QTest::newRow("hidden narrow label") << "hidden" << "";
    QTest::newRow("sideways strip") << "sideways" << "";
}

void TestLayoutCheck::checkerSeesFaults()
{
    QFETCH(QString, fixture);
    QFETCH(QString, fault);
    // Words short enough to wrap in the window's width.
    const QString text = QStringLiteral("Ein Satz aus vielen kurzen Worten, der weit über die Breite reicht, ").repeated(3);
    // Lives on the stack and owns the fixture's widgets, so each row starts from a fresh window
    // and takes all of them along at its end.
    QWidget window;
    window.resize(400, 300);
    auto *layout = new QVBoxLayout(&window);
    QPalette white;
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    window.setPalette(white);
    window.setAutoFillBackground(true);
    // Adds the label to the layout before the fixture changes it. The object name is what a fault
    // message can name the widget by.
    const auto label = [&](const QString &shown) {
        auto *out = new QLabel(shown, &window);
        out->setObjectName(QStringLiteral("label"));
        layout->addWidget(out);
        return out;
    };
    // Sets the roles for labels and for buttons alike, so one helper serves both. Without the
    // automatic fill the ground would stand in the palette but not in the picture.
    const auto ink = [](QWidget *widget, const QColor &color, const QColor &ground) {
        QPalette p = widget->palette();
        p.setColor(QPalette::WindowText, color);
        p.setColor(QPalette::ButtonText, color);
        p.setColor(QPalette::Window, ground);
        p.setColor(QPalette::Button, ground);
        widget->setPalette(p);
        widget->setAutoFillBackground(true);
    };
    // The size the checker takes as the window's own. It stays at 400×300 when a fixture makes the
    // window grow, because that growth is the fault to be found.
    QSize own(400, 300);
    if (fixture == QLatin1String("wrapShort")) {
        QLabel *l = label(text);
        l->setWordWrap(true);
        // Room for one line and two pixels, while the text wraps to several lines at this width.
        l->setFixedHeight(l->fontMetrics().height() + 2);
    } else if (fixture == QLatin1String("narrowLabel")) {
        label(text)->setFixedWidth(120);
    } else if (fixture == QLatin1String("lowLabel")) {
        QLabel *l = label(QStringLiteral("Kurz"));
        l->setFixedHeight(l->fontMetrics().height() / 2);
    } else if (fixture == QLatin1String("clampedShort")) {
        auto *c = new ClampedLabel(text, 3, &window);
        c->setObjectName(QStringLiteral("clamped"));
        // The label may show up to three lines but gets the height of one.
        c->setFixedHeight(c->fontMetrics().height());
        layout->addWidget(c);
    } else if (fixture == QLatin1String("narrowButton")) {
        auto *b = new QPushButton(QStringLiteral("Einstellungen öffnen…"), &window);
        b->setObjectName(QStringLiteral("button"));
        b->setFixedWidth(40);
        layout->addWidget(b, 0, Qt::AlignLeft);
    } else if (fixture == QLatin1String("collapsedButton")) {
        auto *b = new QPushButton(QStringLiteral("Alle Projekte"), &window);
        b->setObjectName(QStringLiteral("button"));
        b->setFixedHeight(0);
        layout->addWidget(b);
    } else if (fixture == QLatin1String("widePage") || fixture == QLatin1String("sideways")) {
        auto *area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("page"));
        auto *wide = new QLabel(text, page);
        wide->setObjectName(QStringLiteral("wide"));
        (new QVBoxLayout(page))->addWidget(wide);
        area->setWidget(page);
        // Apart from this policy the two fixtures are equal: the unwrapped label makes the page
        // wider than its viewport. With the vertical bar switched off, the area counts as a strip
        // meant to scroll sideways, and no fault is expected.
        if (fixture == QLatin1String("sideways"))
            area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        layout->addWidget(area);
    } else if (fixture == QLatin1String("hugeWindow")) {
        label(QStringLiteral("Groß"));
        window.resize(1400, 900);
        // Raised along with the window. Left at 400×300, the window would also be larger than its
        // own size, and the test wants exactly one fault. The row needs a screen smaller than
        // 1400×900.
        own = QSize(1400, 900);
    } else if (fixture == QLatin1String("wideWindow")) {
        // The layout passes this minimum on to the window, which therefore grows past 400 px when
        // shown, while the size given to the checker stays at 400.
        label(QStringLiteral("Breit"))->setMinimumWidth(480);
    } else if (fixture == QLatin1String("squeezed")) {
        label(QStringLiteral("Oben"));
        auto *box = new QWidget(&window);
        box->setMinimumHeight(320);
        layout->addWidget(box);
        // A layout does not raise the minimum size of a window that has one already. The fixed
        // size thus holds the window at 300 px although the box alone wants 320, and the parts run
        // into each other.
        window.setFixedSize(400, 300);
    } else if (fixture == QLatin1String("paleText")) {
        // By the WCAG formula this is about 1.9:1, far from the 4.5:1 usual for text. The dark
        // pair below comes to about 2.2:1, so the check is tried from both sides.
        ink(label(QStringLiteral("Blass auf Weiß")), QColor(0xbb, 0xbb, 0xbb), Qt::white);
    } else if (fixture == QLatin1String("darkText")) {
        ink(label(QStringLiteral("Dunkel auf Schwarz")), QColor(0x55, 0x55, 0x55), QColor(0x22, 0x20, 0x20));
    } else if (fixture == QLatin1String("paleButton")) {
        auto *b = new QPushButton(QStringLiteral("Einstellen"), &window);
        b->setObjectName(QStringLiteral("button"));
        // A flat button draws no face of its own, so its text stands on the white ground that
        // ink() fills in.
        b->setFlat(true);
        ink(b, QColor(0xb0, 0xb0, 0xb0), Qt::white);
        layout->addWidget(b, 0, Qt::AlignLeft);
    } else if (fixture == QLatin1String("narrowChoice")) {
        auto *choice = new QComboBox(&window);
        choice->setObjectName(QStringLiteral("choice"));
        choice->addItem(QStringLiteral("kimi-for-coding (Standard)"));
        // Half the width of the text alone, so it cannot fit even before the arrow and the frame
        // take their share.
        choice->setFixedWidth(choice->fontMetrics().horizontalAdvance(choice->currentText()) / 2);
        layout->addWidget(choice, 0, Qt::AlignLeft);
    } else if (fixture == QLatin1String("plainSegments") || fixture == QLatin1String("markedSegments")) {
        auto *row = new QHBoxLayout;
        // A button group is exclusive unless told otherwise, so just the first of the three
        // segments is checked. Both fixtures build the same row and differ in whether the checked
        // one is marked.
        auto *group = new QButtonGroup(&window);
        for (const QString &name : {QStringLiteral("Alle"), QStringLiteral("Lokal"), QStringLiteral("GitHub")}) {
            auto *segment = new QPushButton(name, &window);
            segment->setCheckable(true);
            if (fixture == QLatin1String("markedSegments"))
                DesignKit::markCheckedSegment(segment);
            group->addButton(segment);
            row->addWidget(segment);
        }
        group->buttons().first()->setChecked(true);
        layout->addLayout(row);
    } else if (fixture.startsWith(QLatin1String("painted"))) {
        const QString words = QStringLiteral("Wettbewerbsabstand zum Markt");
        const bool pale = fixture == QLatin1String("paintedPale");
        const bool outside = fixture == QLatin1String("paintedOutside");
        // The whole text's width, or less than half of it.
        const int whole = window.fontMetrics().horizontalAdvance(words) + 4;
        // The pale and the outside fixture get the full width, so that shortening does not add a
        // second fault to theirs. The other two get a third and are shortened.
        const int frame = pale || outside ? whole : whole / 3;
        // The outside line starts at 200 - whole / 2. With a text 180 px wide that is 110, and the
        // frame ends at 290, 90 px past the widget's edge.
        auto *line = new PaintedLine(words, outside ? 200 - whole / 2 : 0, frame,
                                     pale ? QColor(0xb8, 0xb8, 0xb8) : Qt::black, &window);
        if (fixture == QLatin1String("paintedTip"))
            line->setToolTip(words);
        layout->addWidget(line);
    } else if (fixture == QLatin1String("paleCell") || fixture == QLatin1String("goodCells")) {
        auto *table = new QTableWidget(2, 1, &window);
        table->setAlternatingRowColors(true);
        for (int row = 0; row < 2; ++row) {
            // Row 0 holds a plain word and row 1 the age. Row 1 is also the one drawn in the
            // alternating colour, so the orange is judged on that ground.
            auto *item = new QTableWidgetItem(row ? QStringLiteral("Vor 803 Tagen") : QStringLiteral("Projekt"));
            if (row && fixture == QLatin1String("paleCell"))
                item->setForeground(QColor(0xff, 0x9f, 0x0a));
            table->setItem(row, 0, item);
        }
        layout->addWidget(table);
    } else if (fixture == QLatin1String("good")) {
        QLabel *l = label(text);
        l->setWordWrap(true);
        label(QStringLiteral("Kurz und schwarz"));
        layout->addWidget(new QPushButton(QStringLiteral("Speichern"), &window), 0, Qt::AlignLeft);
    } else if (fixture == QLatin1String("oneLine")) {
        auto *l = new OneLineLabel(&window);
        l->setText(text);
        l->setFixedWidth(120);
        layout->addWidget(l);
    } else if (fixture == QLatin1String("elidedTip")) {
        QLabel *l = label(QString());
        l->setFixedWidth(120);
        // Shortened to 200 px for a label of 120 px, so even the shortened text is wider than its
        // label. The row expects no fault, since the tooltip holds the whole text.
        l->setText(l->fontMetrics().elidedText(text, Qt::ElideRight, 200));
        l->setToolTip(text);
    } else if (fixture == QLatin1String("disabledPale")) {
        QLabel *l = label(QStringLiteral("Nicht verfügbar"));
        ink(l, QColor(0xcc, 0xcc, 0xcc), Qt::white);
        // ink() sets the colour for the disabled state too, so the label stays as pale as before.
        // Being disabled is what lets it pass.
        l->setEnabled(false);
    } else if (fixture == QLatin1String("hidden")) {
        QLabel *l = label(text);
        l->setFixedWidth(40);
        l->hide();
    }
    // Takes up the spare height, so the layout does not stretch the fixture's widgets and hide a
    // height that is too small.
    layout->addStretch(1);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    settleEvents();
    // The fixture's name is passed as the place, and the checker puts it in front of each message,
    // which the last check of this test looks for.
    const QStringList faults = LayoutCheck::check(window, own, fixture);
    if (fault.isEmpty()) {
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    } else {
        // Exactly one fault is asked for. A second one would mean that the fixture is wrong in a
        // way it does not intend, or that the checker reports the same thing twice.
        QVERIFY2(faults.size() == 1 && faults.first().contains(fault), qPrintable(faults.join(QLatin1Char('\n'))));
        QVERIFY2(faults.first().startsWith(fixture + QStringLiteral(": ")), qPrintable(faults.first()));
    }
}

void TestLayoutCheck::textColoursRead_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("requested");
    QTest::addColumn<bool>("kept"); // the colour is fine as it is

    // The requested colours are taken from the same palette the test window gets later, so a row
    // never mixes a light ink with a dark scheme.
    for (const bool dark : {false, true}) {
        const QPalette palette = dark ? darkSchemePalette() : LayoutCheck::lightPalette();
        const QString scheme = dark ? QStringLiteral("dark ") : QStringLiteral("light ");
        QTest::newRow(qPrintable(scheme + "primary")) << dark << Style::foreground(Style::Emphasis::Primary, palette)
                                                      << true;
        QTest::newRow(qPrintable(scheme + "secondary"))
            << dark << Style::foreground(Style::Emphasis::Secondary, palette) << false;
        QTest::newRow(qPrintable(scheme + "tertiary"))
            << dark << Style::foreground(Style::Emphasis::Tertiary, palette) << false;
        QTest::newRow(qPrintable(scheme + "orange")) << dark << Style::color(Style::SystemColor::Orange, palette)
                                                     << false;
        QTest::newRow(qPrintable(scheme + "blue")) << dark << Style::color(Style::SystemColor::Blue, palette) << false;
    }
    // Inks for a fill of their own are left alone.
    QTest::newRow("light: white for a tinted button") << false << QColor(Qt::white) << true;
    QTest::newRow("dark: black for a yellow badge") << true << QColor(Qt::black) << true;
}

void TestLayoutCheck::textColoursRead()
{
    QFETCH(bool, dark);
    QFETCH(QColor, requested);
    QFETCH(bool, kept);
    QWidget window;
    window.setPalette(dark ? darkSchemePalette() : LayoutCheck::lightPalette());
    window.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("Mützenabzeichen"), &window);
    QFont font = label->font();
    // Bold strokes are thicker, so more pixels carry the full ink and smoothing at the edges
    // lowers the measured contrast less.
    font.setBold(true);
    label->setFont(font);
    layout->addWidget(label);
    // Called after the label is in the window, whose palette it has taken over by then. What the
    // label holds afterwards may differ from what was asked for.
    Style::setTextColor(label, requested);
    const QColor held = label->palette().color(QPalette::WindowText);
    // These rows end here without a contrast check: white for a tinted button would be unreadable
    // on this light window, and that is as intended.
    if (kept) {
        QCOMPARE(held, requested);
        return;
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage picture = LayoutCheck::picture(window);
    // Read on the window, and on a card a shade off it.
    QVERIFY2(LayoutCheck::lowContrast(window, picture).isEmpty(),
             qPrintable(LayoutCheck::lowContrast(window, picture).join(QLatin1Char('\n'))));
    const QColor ground = window.palette().color(QPalette::Window);
    // lighter(130) multiplies the brightness by 1.3 and darker(108) divides it by 1.08, so white
    // becomes a grey of 236. Contrast against this card is calculated, while the one against the
    // window is read from the picture.
    const QColor card = dark ? ground.lighter(130) : ground.darker(108);
    QVERIFY2(Style::inkContrast(held, card) >= LayoutCheck::kTextContrast,
             qPrintable(QStringLiteral("%1 on %2").arg(held.name(QColor::HexArgb), card.name())));
    // It keeps its hue: a tint stays a tint.
    if (requested.hsvSaturationF() > 0.5)
        QVERIFY2(qAbs(held.hsvHue() - requested.hsvHue()) <= 12, qPrintable(held.name()));
}

void TestLayoutCheck::emphasisLevelsStayApart_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("light") << LayoutCheck::lightPalette();
    QTest::newRow("qt6ct dark") << darkSchemePalette();
    QTest::newRow("Fusion dark") << fusionDarkPalette();
}

// Secondary and tertiary texts, as the views colour them, each readable on
// the window and on a card a shade off it, and the tertiary one visibly
// fainter than the secondary one.
void TestLayoutCheck::emphasisLevelsStayApart()
{
    QFETCH(QPalette, palette);
    QWidget window;
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&window);
    const bool dark = Style::isDark(palette);
    // The same shades as in textColoursRead(), but the scheme is read off the palette here, since
    // the row carries no flag for it.
    const QColor card = dark ? palette.color(QPalette::Window).lighter(130) : palette.color(QPalette::Window).darker(108);
    QList<QLabel *> labels;
    // Gives four labels in a fixed order: secondary and tertiary on the window, then both on the
    // card. The comparison at the end counts on that order.
    for (const QColor &ground : {palette.color(QPalette::Window), card}) {
        auto *row = new QWidget(&window);
        QPalette own = palette;
        own.setColor(QPalette::Window, ground);
        row->setPalette(own);
        row->setAutoFillBackground(true);
        auto *line = new QHBoxLayout(row);
        for (const Style::Emphasis emphasis : {Style::Emphasis::Secondary, Style::Emphasis::Tertiary}) {
            auto *label = new QLabel(QStringLiteral("Mützenabzeichen"), row);
            QFont font = label->font();
            font.setBold(true);
            label->setFont(font);
            // Coloured on the window's palette, as the views do.
            label->setPalette(palette);
            Style::setTextColor(label, Style::foreground(emphasis, palette));
            // The colour was chosen against the window. Now just the ground in the label's palette
            // moves to the row's, so palette and picture agree while the text colour stays.
            QPalette shown = label->palette();
            shown.setColor(QPalette::Window, ground);
            label->setPalette(shown);
            line->addWidget(label);
            labels << label;
        }
        layout->addWidget(row);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage picture = LayoutCheck::picture(window);
    const QStringList faint = LayoutCheck::lowContrast(window, picture);
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QLatin1Char('\n'))));
    for (int row = 0; row < 2; ++row) {
        // Measures the pixels inside the label's own rectangle, converted to the window's
        // coordinates, because the picture shows the whole window.
        const auto painted = [&](const QLabel *label) {
            const QRect area(label->mapTo(&window, QPoint(0, 0)), label->size());
            return uicheck::paintedContrast(picture, area);
        };
        // Row 0 reads the labels 0 and 1, row 1 the labels 2 and 3.
        const qreal secondary = painted(labels.at(2 * row));
        const qreal tertiary = painted(labels.at(2 * row + 1));
        // Both levels being readable is not enough, they must also be told apart. A pair of 5.7:1
        // and 4.8:1 passes, one of 5.5:1 and 4.8:1 does not.
        QVERIFY2(secondary >= tertiary + 0.8, qPrintable(QStringLiteral("secondary %1:1, tertiary %2:1").arg(secondary).arg(tertiary)));
    }
}

void TestLayoutCheck::probeChecks_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("scale"); // QT_SCALE_FACTOR; empty: none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("rule"); // a rule some finding breaks; empty: no findings

    // clang-format off
    QTest::newRow("panel on a laptop at 1.5 scale fits its free area")
        << QStringList{"ui", "check", "panel"} << QByteArray("1.5") << 0 << "";
    // The exit code stays 0 although a finding is expected. The code tells whether the probe could
    // do its work, and the findings stand in its answer.
    QTest::newRow("panel at a 60 pt font: its page grows wider than it")
        << QStringList{"ui", "check", "panel", "--font", "60"} << QByteArray() << 0 << "wide-page";
    QTest::newRow("settings at a 15 pt font in qt6ct's dark scheme")
        << QStringList{"ui", "check", "settings", "--font", "15", "--dark", "qt6ct"} << QByteArray() << 0 << "";
    QTest::newRow("settings at a 15 pt font in a dark Fusion palette")
        << QStringList{"ui", "check", "settings", "--font", "15", "--dark", "fusion"} << QByteArray() << 0 << "";
    // The rule plays no part in this row, since the test ends after comparing an exit code other
    // than 0.
    QTest::newRow("an unknown palette is bad usage")
        << QStringList{"ui", "check", "panel", "--dark", "solarized"} << QByteArray() << 2 << "";
    // clang-format on
}

void TestLayoutCheck::probeChecks()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, scale);
    QFETCH(int, exitCode);
    QFETCH(QString, rule);
    // Qt reads this variable when an application starts, so this process keeps its scale. An empty
    // scale in the row leaves a value from outside in place.
    const QByteArray before = qgetenv("QT_SCALE_FACTOR");
    if (!scale.isEmpty())
        qputenv("QT_SCALE_FACTOR", scale);
    const testing::ProbeOutput out = testing::runProbe(args);
    // Put back before the first check, since a failed check returns at once and would leave the
    // scale to later rows. A variable that was set but empty is removed as well.
    if (before.isEmpty())
        qunsetenv("QT_SCALE_FACTOR");
    else
        qputenv("QT_SCALE_FACTOR", before);
    QVERIFY2(out.exitCode == exitCode, out.err.constData());
    if (exitCode != 0)
        return;
    // Output that is not JSON gives an empty object here, so the check below fails and prints what
    // the probe wrote.
    const QJsonObject answer = QJsonDocument::fromJson(out.out).object();
    QVERIFY2(answer.value(QStringLiteral("findings")).isArray(), out.out.constData());
    const QJsonArray findings = answer.value(QStringLiteral("findings")).toArray();
    if (rule.isEmpty()) {
        QVERIFY2(findings.isEmpty(), out.out.constData());
        return;
    }
    bool broken = false;
    for (const QJsonValue &finding : findings) {
        const QJsonObject one = finding.toObject();
        QVERIFY2(!one.value(QStringLiteral("widget")).toString().isEmpty(), out.out.constData());
        // One finding with the expected rule is enough, and others may stand beside it. But each
        // finding has to name its widget, or nobody could act on it.
        broken = broken || one.value(QStringLiteral("rule")).toString() == rule;
    }
    QVERIFY2(broken, out.out.constData());
}

void TestLayoutCheck::everyWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("longTexts");
    QTest::addColumn<QString>("palette");
    QTest::addColumn<qreal>("fontScale");
    QStringList windows{QStringLiteral("panel"),    QStringLiteral("settings"),  QStringLiteral("projects"),
                        QStringLiteral("cockpit"),  QStringLiteral("finds"),     QStringLiteral("portfolio"),
                        QStringLiteral("resonance"), QStringLiteral("cluster"),  QStringLiteral("feedback"),
                        QStringLiteral("inbox"),    QStringLiteral("scan")};
    // An unknown name still makes 18 rows, and they fail at the check that a window was made. A
    // misspelt name thus does not pass as an empty run.
    if (const QString only = qEnvironmentVariable("TOLVAR_LAYOUT_WINDOW"); !only.isEmpty())
        windows = {only};
    // Eleven windows, two stores, three palettes and three sizes make 198 rows, or 18 for a single
    // window.
    for (const QString &window : windows) {
        for (const bool longTexts : {true, false}) {
            for (const QString &palette : {QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("fusion-dark")}) {
                for (const qreal scale : {1.0, 1.5, 2.2}) {
                    // Gives tags such as "panel long light 1x" or "cockpit empty fusion-dark
                    // 2.2x". They serve as the place in fault messages and as the picture's file
                    // name.
                    const QString name = QStringLiteral("%1 %2 %3 %4x")
                                             .arg(window, longTexts ? QStringLiteral("long") : QStringLiteral("empty"),
                                                  palette)
                                             .arg(scale);
                    QTest::newRow(qPrintable(name)) << window << longTexts << palette << scale;
                }
            }
        }
    }
}

void TestLayoutCheck::everyWindow()
{
    QFETCH(QString, window);
    QFETCH(bool, longTexts);
    QFETCH(QString, palette);
    QFETCH(qreal, fontScale);
    // Palette and font are set before the window is built, so that colours and sizes worked out
    // during construction already follow them.
    QApplication::setPalette(palette == QLatin1String("dark")          ? darkSchemePalette()
                             : palette == QLatin1String("fusion-dark") ? fusionDarkPalette()
                                                                       : LayoutCheck::lightPalette());
    QFont font = m_font;
    // Needs a font given in points: for one given in pixels, pointSizeF() is -1. A font of 10
    // points becomes 22 at the largest factor.
    font.setPointSizeF(m_font.pointSizeF() * fontScale);
    QApplication::setFont(font);
    TolvarStore &s = store(longTexts);

    // Each window as its factory makes it, with its own size; the pages
    // each one shows in turn.
    std::unique_ptr<QWidget> shown;
    QSize own;
    // Each entry holds a page's name and the step that brings it up. The steps run one after
    // another on the same window, so a later page also shows what an earlier one left behind.
    std::vector<std::pair<QString, std::function<void()>>> pages;
    // For a window with a single page: the empty name adds nothing to the tag, and the step does
    // nothing.
    const auto only = [&pages]() { pages.emplace_back(QString(), []() {}); };
    if (window == QLatin1String("panel")) {
        shown = std::make_unique<QWidget>();
        shown->setFixedSize(PanelHost::panelSize(QGuiApplication::primaryScreen()));
        shown->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(shown.get());
        // Without margins the panel gets the full size it has in its host. Otherwise it would be
        // measured narrower than it is in use.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new MenuBarPanel(s, shown.get()));
        own = PanelHost::panelSize(QGuiApplication::primaryScreen());
        only();
    } else if (window == QLatin1String("settings")) {
        shown = SettingsWindowManager::makeWindow(s);
        own = QSize(SettingsWindowManager::kWidth, SettingsWindowManager::kHeight);
        auto *view = shown->findChild<SettingsView *>();
        QVERIFY(view);
        for (const SettingsSections::Section section : SettingsSections::allSections())
            pages.emplace_back(SettingsSections::title(section), [view, section]() { view->setSelection(section); });
    } else if (window == QLatin1String("projects")) {
        shown = ProjectListWindow::makeWindow(s);
        own = QSize(ProjectListWindow::kWidth, ProjectListWindow::kHeight);
        only();
    } else if (window == QLatin1String("cockpit")) {
        shown = ReEntryWindow::makeWindow(s, longTexts ? m_longProject : m_emptyProject);
        own = QSize(ReEntryWindow::kWidth, ReEntryWindow::kHeight);
        QWidget *root = shown.get();
        for (int tab = 0; tab < int(CockpitModel::allTabs().size()); ++tab) {
            // The view is looked up at each click, so no pointer is kept from one page to the
            // next. The check inside returns from this lambda alone, and the row still counts as
            // failed.
            pages.emplace_back(CockpitModel::label(CockpitModel::allTabs().at(tab)), [root, tab]() {
                auto *view = root->findChild<DashboardView *>();
                QVERIFY(view);
                // Taken by position, so the buttons have to stand in the order of allTabs(), from
                // which the page's name comes.
                QAbstractButton *button = view->tabButtons().at(tab);
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            });
        }
    } else if (window == QLatin1String("finds")) {
        shown = FindsDashboardWindow::makeWindow(s);
        own = QSize(FindsDashboardWindow::kWidth, FindsDashboardWindow::kHeight);
        only();
    } else if (window == QLatin1String("portfolio")) {
        shown = PortfolioDashboardWindow::makeWindow(s);
        own = QSize(PortfolioDashboardWindow::kWidth, PortfolioDashboardWindow::kHeight);
        only();
    } else if (window == QLatin1String("resonance") || window == QLatin1String("cluster")) {
        // The cluster rows ask for index 0 from both stores. initTestCase() has made sure of a
        // cluster in the long one.
        shown = ResonanzWindowManager::makeWindow(
            s, window == QLatin1String("cluster") ? std::optional<int>(0) : std::nullopt);
        own = QSize(ResonanzWindowManager::kWidth, ResonanzWindowManager::kHeight);
        only();
    } else if (window == QLatin1String("feedback")) {
        // With long texts also a screenshot, so its note row shows.
        std::optional<QByteArray> snapshot;
        if (longTexts) {
            QImage picture(320, 200, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(picture.save(&buffer, "PNG"));
            snapshot = buffer.data();
        }
        // The window gets a reference to the kit, which is a member of the test and outlives the
        // window.
        shown = BugReportWindowManager::makeWindow(snapshot, *m_kit);
        own = QSize(BugReportWindowManager::kWidth, BugReportWindowManager::kHeight);
        // A long title and four long lines typed into the form.
        if (longTexts) {
            for (QLineEdit *field : shown->findChildren<QLineEdit *>())
                field->setText(longText(QStringLiteral("Titel")));
            for (QPlainTextEdit *field : shown->findChildren<QPlainTextEdit *>())
                field->setPlainText(fourLines(QStringLiteral("Details")));
        }
        only();
    } else if (window == QLatin1String("inbox")) {
        // Takes no store, so the long and the empty rows build this window in the same way.
        shown = TesterInboxWindow::makeWindow();
        own = QSize(TesterInboxWindow::kWidth, TesterInboxWindow::kHeight);
        auto *tabs = shown->findChild<QTabWidget *>();
        QVERIFY(tabs);
        for (int tab = 0; tab < tabs->count(); ++tab)
            pages.emplace_back(tabs->tabText(tab), [tabs, tab]() { tabs->setCurrentIndex(tab); });
    } else if (window == QLatin1String("scan")) {
        // A scan under way on the long project, with a long log tail.
        testing::writeText(TolvarLogger::filePath(), longTexts ? snippet().toUtf8() + "\n✅ " + longText(QStringLiteral("fertig")).toUtf8() + "\n" : QByteArray());
        // Both kinds of row set all four values, because the store still holds what an earlier
        // scan row put there. Seven of twelve gives a bar that is partly filled.
        s.setIsScanning(longTexts);
        s.setScanTotal(longTexts ? 12 : 0);
        s.setScanCompleted(longTexts ? 7 : 0);
        s.setCurrentScanProject(longTexts ? std::optional<QString>(longText(QStringLiteral("Projekt")))
                                          : std::nullopt);
        shown = ScanProgressWindow::makeWindow(s);
        own = QSize(480, 340);
        only();
    }
    // Fails for a window name that none of the branches above knows.
    QVERIFY(shown);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    // Qt colours an inactive window with a palette group of its own. Making the window active has
    // the contrasts measured in the colours a user works with.
    QApplication::setActiveWindow(shown.get());
    settle(s);

    const QString where = QString::fromUtf8(QTest::currentDataTag());
    QStringList faults;
    // The faults of all pages are gathered first, so one run shows the whole list and does not
    // stop at the first bad page.
    for (const auto &[page, open] : pages) {
        open();
        settle(s);
        const QString at = page.isEmpty() ? where : where + QStringLiteral(" / ") + page;
        QString file = at;
        // "cockpit long light 1x / Technik" becomes "cockpit-long-light-1x-/-Technik", loses the
        // slash and keeps two hyphens, which the next line joins to one. A slash left in the name
        // would point to another folder.
        file.replace(QLatin1Char(' '), QLatin1Char('-')).replace(QStringLiteral("/"), QString());
        file.replace(QStringLiteral("--"), QStringLiteral("-"));
        // Saved before the check, so there is a picture to look at for a page with faults.
        QVERIFY(LayoutCheck::picture(*shown).save(artifacts() + QLatin1Char('/') + file + QStringLiteral(".png")));
        for (const QString &fault : LayoutCheck::check(*shown, own, at))
            faults << fault;
    }
    // Ends the pretended scan, since the store goes on to serve other rows.
    if (longTexts && window == QLatin1String("scan"))
        s.setIsScanning(false);
    // One line each: a long list does not fit the failure message.
    for (const QString &fault : faults)
        qWarning("%s", qPrintable(fault));
    // Faults this check finds that are not mended yet, each named here so
    // a mended one shows as an unexpected pass and leaves the list.
    if (const QString known = knownFault(window, longTexts, palette, fontScale); !known.isEmpty())
        QEXPECT_FAIL("", qPrintable(known), Continue);
    // The expected failure set just above applies to the next check alone, so this one has to
    // follow it directly.
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults, listed above").arg(faults.size())));
}

// Creates the application object before the slots run, which initTestCase() needs for reading the
// font.
QTEST_MAIN(TestLayoutCheck)
#include "TestLayoutCheck.moc"
