// The resonance window for `ui shot resonance OUT.png [options]` and `ui
// dump resonance [options]`, over the store of the environment, driven like
// a user would. Options and clicks act in the order given:
//   --index N          the clusters computed once, then the window built on N
//   --focus N          the store's focus set to the N-th cluster (from 0)
//   --click NAME[#N]   presses the N-th enabled control NAME (recompute, open,
//                      verdict, cockpit, retire, back, plan, retireRest,
//                      ignore, editor, finder, toggle)
//   --answer accept|cancel  how the bulk-retire question is answered
// (and `--now ISO`, taken by the area). Without --index the window is built
// on the list and computes the clusters, as on opening. Window openers are
// recorded.

#include "Probe.h"
#include "ProbeUiDrive.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "Services/Store/TolvarStore.h"
#include "Views/Kit/ClampedLabel.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Resonance/ClusterCard.h"
#include "Views/Resonance/ClusterDetailView.h"
#include "Views/Resonance/ResonanceTexts.h"
#include "Views/Resonance/ResonanzView.h"
#include "Views/Resonance/ResonanzWindowManager.h"

namespace {

using namespace tolvar;

// Builds the resonance window over a store, works the given options on it and reads the result
// back as JSON. resonanceWindow fills the store, makes the window and hands it to applyOptions,
// whose clicks and store calls change what the view shows. describe later takes that window alone,
// asks the view for its state and passes list cards to cardOf or the detail body to detailOf. The
// option list, the prepared answer, the failure message and the attached store are held by the
// probe rather than passed along. Each change to the store is followed by a settle before widgets
// are searched or read.
QJsonValue nullable(bool shown, const QJsonValue &value)
{
    return shown ? value : QJsonValue(QJsonValue::Null);
}

// A missing label gives an empty string, the same as an empty label; use optionalText where the
// dump has to tell them apart. The search goes through all descendants, so root should be the
// single row or card meant.
QString text(const QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// Tries both label classes under the same object name, so callers need not know which one a view
// uses. Null means neither exists.
QJsonValue optionalText(const QWidget *root, const char *name)
{
    if (auto *label = root->findChild<QLabel *>(QString::fromLatin1(name)))
        return label->text();
    if (auto *clamped = root->findChild<ClampedLabel *>(QString::fromLatin1(name)))
        return clamped->text();
    return QJsonValue(QJsonValue::Null);
}

// QUuid prints lower case with braces by default. Cards and the focus both go through here, so
// their ids can be compared as plain text in the dump.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Stops at the first option that fails and returns false; what earlier options did to the store
// and window stays done.
bool applyOptions(QWidget &window, ResonanzView &view, TolvarStore &store)
{
    const QStringList &options = probe::viewOptions();
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString &word = options.at(i);
        // An option standing last without its value matches none of the branches below and ends as
        // unknown: for the list "--click" alone, 0 + 1 < 1 is false.
        const bool hasValue = i + 1 < options.size();
        if (word == QLatin1String("--index") && hasValue) {
            ++i; // used when the window was built
        } else if (word == QLatin1String("--focus") && hasValue) {
            // Positions outside the list leave the focus as it was: with 3 clusters, 0 to 2 take
            // effect and 3 does nothing, without an error.
            const int n = options.at(++i).toInt();
            if (n >= 0 && n < store.resonanceClusters().size())
                store.setResonanceFocus(store.resonanceClusters().at(n).id);
        } else if (word == QLatin1String("--answer") && hasValue) {
            // Checked before the conversion to a bool, since any misspelt word would otherwise
            // count as cancel.
            const QString how = options.at(++i);
            if (how != QLatin1String("accept") && how != QLatin1String("cancel")) {
                probe::ui::setFailure(QStringLiteral("unknown answer: ") + how);
                return false;
            }
            probe::ui::setAnswer(how == QLatin1String("accept"));
        } else if (word == QLatin1String("--click") && hasValue) {
            // A copy, because the name may be rewritten: "verdict#2" loses its first 7 characters
            // and becomes "verdictButton#2". The test for the bare word or a following # keeps
            // "verdictButton" itself from being extended again.
            QString spec = options.at(++i);
            // The card's verdict button has its own object name.
            if (spec == QLatin1String("verdict") || spec.startsWith(QLatin1String("verdict#")))
                spec.replace(0, 7, QStringLiteral("verdictButton"));
            if (!probe::ui::click(window, spec))
                return false;
        } else {
            probe::ui::setFailure(QStringLiteral("unknown option: ") + word);
            return false;
        }
        // Lets the effects of this option arrive before the next one runs, so that a click can
        // find controls the previous step brought up.
        probe::ui::settle(store);
    }
    // Reached only when every option succeeded; brings the widgets in line with the store's final
    // state before they are drawn or read.
    view.refresh();
    return true;
}

std::unique_ptr<QWidget> resonanceWindow(TolvarStore &store)
{
    // Both hooks go in before the window exists, so they are in place for every click that
    // follows.
    probe::ui::recordWindowOpeners();
    probe::ui::answerConfirmations();
    std::optional<int> index;
    const QStringList &options = probe::viewOptions();
    // The index is needed to build the window, so it is looked up ahead of the others, and
    // applyOptions only steps over it. The first occurrence counts. Without a value it stays unset
    // here and applyOptions rejects it.
    if (const qsizetype at = options.indexOf(QStringLiteral("--index")); at >= 0 && at + 1 < options.size()) {
        index = options.at(at + 1).toInt();
        // The index is a position in the computed clusters, so they have to be finished before the
        // window is built on it.
        store.computeResonances();
        probe::ui::settle(store);
    }
    std::unique_ptr<QWidget> window = ResonanzWindowManager::makeWindow(store, index);
    window->show();
    // Runs after show, so the open window goes through the computation itself. With an index the
    // clusters are already there and are not computed twice.
    if (!index)
        store.computeResonances();
    auto *view = window->findChild<ResonanzView *>();
    // Needed on both paths: --focus checks its number against the store's clusters, which must be
    // complete by then.
    probe::ui::settle(store);
    // Returning null also destroys the window, which the local pointer still owns.
    if (!applyOptions(*window, *view, store))
        return nullptr;
    return window;
}

QJsonObject cardOf(const ClusterCard &card)
{
    QJsonArray members;
    // Searching from the row keeps each value with its own member. Every memberRow must contain a
    // GemBadge and a StaleBadge, as both are read directly.
    for (const QWidget *row : card.findChildren<QWidget *>(QStringLiteral("memberRow"))) {
        members.append(QJsonObject{{QStringLiteral("name"), text(row, "memberName")},
                                   {QStringLiteral("line"), optionalText(row, "memberLine")},
                                   {QStringLiteral("gem"), row->findChild<GemBadge *>()->score()},
                                   {QStringLiteral("stale"), row->findChild<StaleBadge *>()->days()}});
    }
    // The verdict part and the button may each be absent. The inner conditionals are needed
    // although nullable would return null anyway, because its arguments are evaluated before the
    // call.
    const QWidget *verdict = card.findChild<QWidget *>(QStringLiteral("verdict"));
    const auto *button = card.findChild<QPushButton *>(QStringLiteral("verdictButton"));
    return QJsonObject{
        {QStringLiteral("id"), idText(card.cluster().id)},
        {QStringLiteral("symbol"), card.symbol()},
        {QStringLiteral("title"), card.title()},
        {QStringLiteral("similarity"), optionalText(&card, "similarity")},
        {QStringLiteral("members"), members},
        {QStringLiteral("verdict"),
         nullable(verdict != nullptr, verdict ? QJsonValue(QJsonObject{
                                                    {QStringLiteral("begruendung"), text(verdict, "begruendung")},
                                                    {QStringLiteral("empfehlung"), text(verdict, "empfehlung")},
                                                    {QStringLiteral("mergeZiel"), optionalText(verdict, "mergeZielText")}})
                                              : QJsonValue())},
        {QStringLiteral("verdictButton"),
         nullable(button != nullptr, button ? QJsonValue(QJsonObject{
                                                  {QStringLiteral("text"), button->property("label").toString()},
                                                  {QStringLiteral("enabled"), button->isEnabled()}})
                                            : QJsonValue())},
    };
}

QJsonObject detailOf(const ClusterDetailView &detail)
{
    // Of the verdict's entries, only the symbol comes from the cluster's kind instead of a widget,
    // so it does not prove what is drawn.
    const QWidget *verdict = detail.findChild<QWidget *>(QStringLiteral("verdict"));
    QJsonArray members;
    for (const QWidget *card : detail.findChildren<QWidget *>(QStringLiteral("memberCard"))) {
        // The presence of a badge widget decides, while its wording comes from ResonanceTexts. A
        // card can list both, target first, or none, which gives an empty array.
        QJsonArray badges;
        if (card->findChild<QWidget *>(QStringLiteral("targetBadge")))
            badges.append(ResonanceTexts::mergeTargetBadge());
        if (card->findChild<QWidget *>(QStringLiteral("retiredBadge")))
            badges.append(ResonanceTexts::retiredBadge());
        const auto *toggle = card->findChild<ActionIcon *>(QStringLiteral("toggle"));
        members.append(QJsonObject{{QStringLiteral("name"), text(card, "memberName")},
                                   {QStringLiteral("gem"), card->findChild<GemBadge *>()->score()},
                                   {QStringLiteral("badges"), badges},
                                   {QStringLiteral("tier"), text(card, "tier")},
                                   {QStringLiteral("stale"), card->findChild<StaleBadge *>()->days()},
                                   {QStringLiteral("line"), optionalText(card, "memberLine")},
                                   {QStringLiteral("gap"), optionalText(card, "gap")},
                                   {QStringLiteral("target"), card->property("target").toBool()},
                                   {QStringLiteral("toggle"), QJsonArray{toggle->icon(), toggle->tip()}}});
    }
    QJsonArray buttons;
    // The order is fixed here, whatever the layout. Absent buttons are left out, so positions
    // shift: with plan and ignore only, ignore is the second entry.
    for (const char *name : {"plan", "retireRest", "ignore"}) {
        if (const auto *button = detail.findChild<QPushButton *>(QString::fromLatin1(name)))
            buttons.append(QJsonObject{{QStringLiteral("text"), button->property("label").isValid()
                                                                   ? button->property("label").toString()
                                                                   : button->text()},
                                       {QStringLiteral("enabled"), button->isEnabled()}});
    }
    const auto *header = detail.findChild<SectionHeader *>(QStringLiteral("membersHeader"));
    return QJsonObject{
        {QStringLiteral("verdict"),
         nullable(verdict != nullptr, verdict ? QJsonValue(QJsonObject{
                                                    {QStringLiteral("label"), text(verdict, "verdictLabel")},
                                                    {QStringLiteral("symbol"), ResonanceTexts::kindSymbol(detail.cluster().kind)},
                                                    {QStringLiteral("begruendung"), text(verdict, "begruendung")},
                                                    {QStringLiteral("empfehlung"), text(verdict, "empfehlung")}})
                                              : QJsonValue())},
        {QStringLiteral("membersHeader"), header->title() + QStringLiteral(" · ") + header->role()},
        {QStringLiteral("members"), members},
        {QStringLiteral("plan"), optionalText(&detail, "planText")},
        {QStringLiteral("buttons"), buttons},
    };
}

QJsonValue describe(QWidget &window)
{
    auto *view = window.findChild<ResonanzView *>();
    TolvarStore *store = probe::ui::attachedStore();
    const QWidget *body = view->body();
    // Unlike the verdict, the placeholder texts can be read in every state, since text() copes
    // with missing labels; nullable then drops them.
    const bool placeholderShown =
        view->state() == ResonanzView::State::NoScored || view->state() == ResonanzView::State::NoClusters;
    // Stays an empty array outside the list state, where other entries such as intro become null.
    QJsonArray cards;
    if (view->state() == ResonanzView::State::List) {
        for (const ClusterCard *card : body->findChildren<ClusterCard *>())
            cards.append(cardOf(*card));
    }
    // The cast is unchecked and relies on the body being a ClusterDetailView exactly when the
    // state is Detail, so the state must be tested first.
    const auto *detail = view->state() == ResonanzView::State::Detail ? static_cast<const ClusterDetailView *>(body)
                                                                       : nullptr;
    // The label is expected to exist even when idle. isHidden reports whether the label itself was
    // hidden, so the result does not depend on its parents being visible.
    const auto *progress = window.findChild<QLabel *>(QStringLiteral("progress"));
    return QJsonObject{
        {QStringLiteral("title"), window.windowTitle()},
        {QStringLiteral("size"), QJsonArray{window.width(), window.height()}},
        {QStringLiteral("header"),
         QJsonObject{{QStringLiteral("pill"), window.findChild<Pill *>(QStringLiteral("pill"))->text()},
                     {QStringLiteral("progress"), nullable(!progress->isHidden(), progress->text())},
                     {QStringLiteral("recomputeEnabled"),
                      window.findChild<QToolButton *>(QStringLiteral("recompute"))->isEnabled()}}},
        {QStringLiteral("placeholder"),
         nullable(placeholderShown, QJsonObject{{QStringLiteral("title"), text(body, "placeholderTitle")},
                                                {QStringLiteral("description"), text(body, "placeholderDescription")}})},
        {QStringLiteral("intro"), view->state() == ResonanzView::State::List ? QJsonValue(text(body, "intro"))
                                                                              : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("cards"), cards},
        {QStringLiteral("detail"), detail ? QJsonValue(detailOf(*detail)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("focus"), store && store->resonanceFocus() ? QJsonValue(idText(*store->resonanceFocus()))
                                                                   : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("store"), store ? QJsonValue(probe::ui::storeSection(*store)) : QJsonValue(QJsonValue::Null)},
    };
}

// Nothing else here refers to these two objects; constructing them ties the functions to the name
// "resonance", which must match in both for shot and dump to mean the same window.
const probe::ShotKind resonanceShot("resonance", [](TolvarStore &store) { return resonanceWindow(store); });
const probe::DumpKind resonanceDump("resonance", [](QWidget &window) { return describe(window); });

} // namespace
