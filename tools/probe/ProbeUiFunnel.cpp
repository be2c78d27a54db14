// The project list's funnel bar on its own, for `ui shot funnel OUT.png
// [options]` and `ui dump funnel [options]`: the bar over the store's ranked
// rows (retired ones included), the probe holding the list's two retire
// flags. Options, in order:
//   --scanning       the store marked scanning (nothing runs)
//   --width W        the bar's width (1000)
//   --click NAME     triage, deepBatch, retireCandidates, hideRetired
// The dump: "stages" [{label, count}], "triage", "deep" and "candidates"
// and "hideRetired" (null while hidden), "flags" and "store".

#include "Probe.h"
#include "ProbeUiDrive.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/FunnelBar.h"
#include "Views/Cockpit/FunnelBarTexts.h"

namespace {

using namespace tolvar;

// Builds a FunnelBar over the given store for a picture and reports the state of such a bar as
// JSON. The build makes one pass for the width, shows the bar, then replays the options in order,
// refreshing and settling after each one, so a later click works on what the earlier ones left
// behind. Both sides share one process-wide Flags object: the bar reads and writes it through
// callbacks, and the dump prints it, so a click that changes a flag can be seen there.
struct Flags {
    bool hideRetired = false;
    bool onlyRetireSuggested = false;
};

// The flags live in a function-local static, made on first use and kept until the process ends.
// The bar's callbacks can therefore reach them without capturing anything.
Flags &flags()
{
    static Flags held;
    return held;
}

// Both arguments are evaluated before the call, even when shown is false. Callers must therefore
// guard a null widget themselves while building the object.
QJsonValue orNull(bool shown, const QJsonObject &object)
{
    return shown ? QJsonValue(object) : QJsonValue(QJsonValue::Null);
}

// Returns the finished bar, owned by the caller, or null as soon as an option can't be carried
// out.
std::unique_ptr<QWidget> funnel(TolvarStore &store)
{
    const QStringList &options = probe::viewOptions();
    int width = 1000;
    // The width is needed before the bar is first laid out, so it is read ahead of the other
    // options. The last one wins: "--width 300 --width 500" gives 500. The bound leaves out a
    // final --width without a value, and 1000 stays.
    for (qsizetype i = 0; i + 1 < options.size(); ++i) {
        if (options.at(i) == QLatin1String("--width"))
            width = options.at(i + 1).toInt();
    }
    // toInt yields 0 for text that isn't a number, so "--width abc" ends here as well as "--width
    // 150".
    if (width < 200) {
        probe::ui::setFailure(QStringLiteral("--width needs 200 or more"));
        return nullptr;
    }
    auto bar = std::make_unique<FunnelBar>(
        store, FunnelBar::Binding{[]() { return flags().hideRetired; }, [](bool on) { flags().hideRetired = on; }},
        FunnelBar::Binding{[]() { return flags().onlyRetireSuggested; },
                           [](bool on) { flags().onlyRetireSuggested = on; }});
    bar->setProjects(store.prioritizedProjects());
    bar->setAutoFillBackground(true);
    bar->setFixedWidth(width);
    bar->show();
    probe::ui::settle(store);
    // The option's word and the button's object name differ in this one case. Other words pass
    // through unchanged, because value(what, what) falls back to the word itself.
    const QHash<QString, QString> names{{QStringLiteral("retireCandidates"), QStringLiteral("candidates")}};
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString &word = options.at(i);
        const bool hasValue = i + 1 < options.size();
        // The first pass has used the value, so it is only stepped over; otherwise "1000" would be
        // taken for an unknown option.
        if (word == QLatin1String("--width")) {
            ++i;
        } else if (word == QLatin1String("--scanning")) {
            store.setIsScanning(true);
        } else if (word == QLatin1String("--click") && hasValue) {
            const QString what = options.at(++i);
            if (!probe::ui::click(*bar, names.value(what, what)))
                return nullptr;
            // The list would hand the bar its rows anew.
            bar->setProjects(store.prioritizedProjects());
        } else {
            probe::ui::setFailure(QStringLiteral("unknown option: ") + word);
            return nullptr;
        }
        // Runs after each accepted option, so a changed flag or scanning mark reaches the bar
        // before the next option acts on it.
        bar->refresh();
        probe::ui::settle(store);
    }
    // The height is taken last, from the size hint of the final state, since the options may have
    // changed what the bar shows. The width stays as asked for.
    bar->refresh();
    bar->adjustSize();
    bar->setFixedSize(width, bar->sizeHint().height());
    return bar;
}

QJsonValue describe(QWidget &widget)
{
    // The cast is unchecked, so the widget must be one that funnel() made.
    auto &bar = static_cast<FunnelBar &>(widget);
    const FunnelBar::Counts &counts = bar.counts();
    QJsonArray stages{QJsonObject{{QStringLiteral("label"), FunnelBarTexts::discovered()}, {QStringLiteral("count"), counts.discovered}},
                      QJsonObject{{QStringLiteral("label"), FunnelBarTexts::triaged()}, {QStringLiteral("count"), counts.triaged}},
                      QJsonObject{{QStringLiteral("label"), FunnelBarTexts::deep()}, {QStringLiteral("count"), counts.deep}}};
    // These are object names, and findChild gives null when no child has the name. The dump treats
    // a missing child like a hidden one.
    auto *triage = bar.findChild<QAbstractButton *>(QStringLiteral("triage"));
    auto *deep = bar.findChild<QAbstractButton *>(QStringLiteral("deepBatch"));
    auto *candidates = bar.findChild<QAbstractButton *>(QStringLiteral("candidates"));
    auto *hide = bar.findChild<QCheckBox *>(QStringLiteral("hideRetired"));
    const auto button = [](QAbstractButton *b) {
        // isHidden asks about the button itself, whereas isVisible would also be false while a
        // parent isn't shown. The second test of b is needed because the object is built in either
        // case.
        return orNull(b && !b->isHidden(), b ? QJsonObject{{QStringLiteral("text"), b->text()},
                                                            {QStringLiteral("enabled"), b->isEnabled()},
                                                            {QStringLiteral("tooltip"), b->toolTip()}}
                                             : QJsonObject{});
    };
    // With no store attached the section becomes null, while the rest of the dump is still
    // written.
    TolvarStore *store = probe::ui::attachedStore();
    return QJsonObject{
        {QStringLiteral("stages"), stages},
        {QStringLiteral("triage"), button(triage)},
        {QStringLiteral("deep"), button(deep)},
        {QStringLiteral("candidates"),
         orNull(candidates && !candidates->isHidden(),
                candidates ? QJsonObject{{QStringLiteral("text"), candidates->text()},
                                         {QStringLiteral("on"), candidates->isChecked()},
                                         {QStringLiteral("tooltip"), candidates->toolTip()},
                                         {QStringLiteral("accessibleName"), candidates->accessibleName()}}
                           : QJsonObject{})},
        {QStringLiteral("hideRetired"),
         orNull(hide && !hide->isHidden(), hide ? QJsonObject{{QStringLiteral("text"), hide->text()},
                                                              {QStringLiteral("checked"), hide->isChecked()},
                                                              {QStringLiteral("tooltip"), hide->toolTip()}}
                                                : QJsonObject{})},
        {QStringLiteral("flags"), QJsonObject{{QStringLiteral("hideRetired"), flags().hideRetired},
                                              {QStringLiteral("onlyRetireSuggested"), flags().onlyRetireSuggested}}},
        {QStringLiteral("store"), store ? QJsonValue(probe::ui::storeSection(*store)) : QJsonValue(QJsonValue::Null)}};
}

// Both objects are constructed at program start and use the same word, so the picture and the dump
// belong to one view name.
const probe::ShotKind funnelShot("funnel", [](TolvarStore &store) { return funnel(store); });
const probe::DumpKind funnelDump("funnel", [](QWidget &widget) { return describe(widget); });

} // namespace
