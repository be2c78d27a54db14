/*
 * Renders cockpit buttons off their widgets and judges from the painted pixels whether keyboard
 * focus is visible. The hero and funnel tests place a plain button ahead of the control in one
 * window and pass both to a shared helper, which compares the count of ring-coloured pixels
 * before, during and after focus. The tinted buttons are measured by `focusIndicator` instead,
 * once per colour scheme. Each test needs its window to become active first, because key presses
 * only move the focus in an active window.
 */
#include <QTest>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include "Models/ReEntryReport.h"
#include "Views/Check/PaintedContrast.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"
#include "Views/Cockpit/DemandPanel.h"
#include "Views/Cockpit/FunnelBar.h"
#include "Views/Cockpit/HeroSection.h"
#include "Views/Cockpit/PotentialCta.h"
#include "Views/Cockpit/TechnikTab.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/Style.h"

using namespace tolvar;
using namespace tolvar::testing;
using namespace tolvar::uicheck;

// The cockpit hero's buttons and the funnel's retire-candidate switch draw
// the design kit's focus ring when Tab brings the focus, and none when the
// focus goes or comes from a click.
class TestFocusRings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void heroButtons();
    void funnelCandidates();
    void tintedButtons_data();
    void tintedButtons();

private:
    // Tabs from a plain button before `target` into it and back out, and
    // checks the ring is drawn only while the focus is inside.
    void tabInAndOut(QWidget &window, QPushButton *before, QAbstractButton *target);
    // Filled in `initTestCase` and kept until the test object dies; `heroButtons` builds its
    // project path from it.
    std::unique_ptr<TempHome> m_home;
};

namespace {

// Pixels of `widget`'s picture in the highlight colour the ring uses.
int ringPixels(QWidget *widget)
{
    const QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The colour is worked out from the widget's own palette, so the count follows whatever
    // palette is in force when the picture is taken.
    const QColor ring = DesignKit::focusRingColor(widget->palette(), widget->palette().color(QPalette::Window));
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // A pixel counts when it is nearly opaque and each channel is less than 24 away from
            // the ring's. For a ring channel of 100 that accepts 77 to 123, so edge pixels blended
            // further towards the background are left out.
            if (c.alpha() > 200 && std::abs(c.red() - ring.red()) < 24 && std::abs(c.green() - ring.green()) < 24
                && std::abs(c.blue() - ring.blue()) < 24)
                ++count;
        }
    }
    return count;
}

} // namespace

void TestFocusRings::initTestCase()
{
    // The home is made before the default config is saved, and both happen once, ahead of the
    // first test.
    m_home = std::make_unique<TempHome>();
    TolvarConfig().save();
}

// Both buttons must sit in `window`, with `before` ahead of `target` in the tab order. A failing
// check returns from this helper only, so a caller that goes on afterwards has to ask for the
// failure itself.
void TestFocusRings::tabInAndOut(QWidget &window, QPushButton *before, QAbstractButton *target)
{
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::MouseFocusReason);
    // This is the baseline. The control may already contain pixels close to the ring colour, so
    // the later checks compare with this count rather than with zero.
    const int unfocused = ringPixels(target);
    QWidget *focused = before;
    // Other focusable widgets may lie in between, so Tab goes to whichever widget holds the focus
    // now. The limit of 20 ends the loop when the target can't be reached.
    for (int step = 0; step < 20 && focused != target; ++step) {
        QTest::keyClick(focused, Qt::Key_Tab);
        focused = QApplication::focusWidget();
    }
    QCOMPARE(QApplication::focusWidget(), target);
    // The bound is half of a full outline. A 100 by 30 button must gain more than 2 * 130 = 260
    // pixels, while a complete ring 2 pixels wide has 504, which leaves room for rounded corners
    // and soft edges.
    const int ringed = ringPixels(target);
    // A 2-point outline around the whole control.
    QVERIFY2(ringed > unfocused + 2 * (target->width() + target->height()),
             qPrintable(QStringLiteral("%1 vs %2").arg(ringed).arg(unfocused)));
    // The focus may land on another control rather than on `before`; it only has to leave the
    // target, and the count must then return exactly to the baseline.
    QTest::keyClick(target, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(QApplication::focusWidget() != target);
    QCOMPARE(ringPixels(target), unfocused);
    // Focus given without the keyboard shows no ring.
    target->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    QCOMPARE(ringPixels(target), unfocused);
}

void TestFocusRings::heroButtons()
{
    ReEntryReport report;
    report.reEntryAction = QStringLiteral("Parser fertig machen");
    // The project exists only as this struct; the test creates nothing at its path.
    TolvarStore::FolderCache project;
    project.id = QUuid::createUuid();
    project.displayName = QStringLiteral("alpha");
    project.path = m_home->path(QStringLiteral("alpha"));
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *before = new QPushButton(QStringLiteral("davor"), &window);
    layout->addWidget(before);
    auto *hero = new HeroSection(report, project, QStringLiteral("Kimi"), QStringLiteral("kimi"), {}, &window);
    layout->addWidget(hero);
    QCOMPARE(hero->buttons().size(), 2);
    for (HeroButton *button : hero->buttons()) {
        // One window serves both buttons. The helper puts the focus back on `before` at its start,
        // so the second button is simply reached with more Tab presses.
        tabInAndOut(window, before, button);
        // Without this the loop would carry on with the next button after a failure inside the
        // helper.
        if (QTest::currentTestFailed())
            return;
    }
}

void TestFocusRings::funnelCandidates()
{
    TolvarStore store(StoreEnvironment::headless());
    // The funnel's getters and setters capture these two flags by reference. They are declared
    // before the window, so they outlive the funnel it owns.
    bool hide = true;
    bool only = false;
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *before = new QPushButton(QStringLiteral("davor"), &window);
    layout->addWidget(before);
    auto *funnel = new FunnelBar(
        store, {[&]() { return hide; }, [&](bool value) { hide = value; }},
        {[&]() { return only; }, [&](bool value) { only = value; }}, &window);
    layout->addWidget(funnel);
    PriorityProject candidate;
    candidate.id = QUuid::createUuid();
    candidate.name = QStringLiteral("müde");
    // The only project is marked as a retire candidate, the case the switch is about.
    candidate.retireSuggested = true;
    funnel->setProjects({candidate});
    funnel->refresh();
    // The switch is looked up by its object name, so renaming that object makes the next check
    // fail.
    auto *switchButton = funnel->findChild<QAbstractButton *>(QStringLiteral("candidates"));
    QVERIFY(switchButton);
    tabInAndOut(window, before, switchButton);
}

void TestFocusRings::tintedButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("dark");
    // Three buttons in two schemes give six rows, named for instance "demand call, dark".
    for (const bool dark : {false, true}) {
        const char *scheme = dark ? "dark" : "light";
        QTest::addRow("demand call, %s", scheme) << "demand" << dark;
        QTest::addRow("potential call, %s", scheme) << "potential" << dark;
        QTest::addRow("prominent analysis, %s", scheme) << "analysis" << dark;
    }
}

// The prominent buttons on a tinted fill show the keyboard's focus as
// plainly as the other buttons: 3:1 against what the focus replaces, all
// round, on the painted pixels.
void TestFocusRings::tintedButtons()
{
    QFETCH(QString, button);
    QFETCH(bool, dark);
    const QPalette before = QApplication::palette();
    // The palette belongs to the whole application, so it is put back even when a check returns
    // early. The guard is declared before the window and therefore runs after the window is
    // destroyed.
    const auto restore = qScopeGuard([before]() { QApplication::setPalette(before); });
    // The palette is set before any widget is built, so the buttons are created under the scheme
    // being tested.
    if (dark)
        QApplication::setPalette(darkSchemePalette());
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *first = new QPushButton(QStringLiteral("davor"), &window);
    layout->addWidget(first);
    QPushButton *target = nullptr;
    if (button == QLatin1String("demand")) {
        auto *panel = new DemandPanel(std::nullopt, false, []() {}, &window);
        layout->addWidget(panel);
        target = panel->button();
    } else if (button == QLatin1String("potential")) {
        auto *card = new PotentialCTA(false, []() {}, &window);
        layout->addWidget(card);
        target = card->button();
    } else {
        // This branch takes the "analysis" rows, and any name that is neither of the two above.
        auto *analysis = new AnalysisButton(QStringLiteral("Prüfen"), QStringLiteral("sparkles"),
                                            QStringLiteral("Läuft…"), false, true, true,
                                            Style::color(Style::SystemColor::Blue), []() {}, &window);
        layout->addWidget(analysis);
        target = analysis->button();
    }
    QVERIFY(target);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The walk starts from a known place, and the mouse reason keeps this first step from counting
    // as keyboard focus. Only the Tab presses that follow may bring the ring.
    first->setFocus(Qt::MouseFocusReason);
    for (int step = 0; step < 10 && QApplication::focusWidget() != target; ++step)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), target);
    const FocusIndicator ring = focusIndicator(target);
    QVERIFY2(ring.shows(), qPrintable(QStringLiteral("%1 of %2 pixels changed").arg(ring.changed).arg(ring.perimeter)));
}

// Supplies `main` with an application object. The generated include after it is needed because the
// `Q_OBJECT` class is declared in a source file.
QTEST_MAIN(TestFocusRings)
#include "TestFocusRings.moc"
