/*
 * Reads finished cockpit widgets back through their getters and turns them into JSON. cardsOf
 * starts a depth-first walk in collect, which offers each child widget that is not hidden to card;
 * card finds the type by cast and builds the object itself or through a helper such as radar or
 * setup. A recognised widget ends the descent, so whatever is nested in it appears only inside its
 * own object. Track lengths, frames and elided texts reflect the sizes the widgets have at that
 * moment, so layouts must have settled before the call.
 */
#include "ProbeUiCards.h"

#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <cmath>

#include "Views/Cockpit/ArchDiagramView.h"
#include "Views/Cockpit/DecisionBlock.h"
#include "Views/Cockpit/DeepAnalysisViews.h"
#include "Views/Cockpit/DeepPanels.h"
#include "Views/Cockpit/HealthPanel.h"
#include "Views/Cockpit/RadarChart.h"
#include "Views/Cockpit/RadarPanel.h"
#include "Views/Cockpit/ScoreBar.h"
#include "Views/Cockpit/SetupCheckCard.h"
#include "Views/Cockpit/StatusPanels.h"
#include "Views/Cockpit/VisionPanel.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/ClampedLabel.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/OneLineLabel.h"

namespace probe::ui {

namespace {

using namespace tolvar;

double px(qreal value)
{
    return std::round(value * 100) / 100;
}

QJsonArray point(const QPointF &p)
{
    return {px(p.x()), px(p.y())};
}

// Keeps a missing value apart from an empty one: no value gives JSON null, an empty string stays
// "". The key is present in both cases.
QJsonValue text(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Finds a label at any depth by its object name, for cards whose text is not read through a
// getter. The name must match the one set on the widget exactly; if nothing matches, the result is
// an empty string, not an error.
QString labelText(const QWidget &root, const char *name)
{
    const auto *label = root.findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QString();
}

// Shared by the radar and health cards; only health asks for geometry, which adds the track and
// fill lengths. The pointers in the list are used unchecked, so none may be null.
QJsonArray bars(const QList<ScoreBar *> &list, bool geometry)
{
    QJsonArray result;
    for (const ScoreBar *bar : list) {
        QJsonObject o{{QStringLiteral("label"), bar->dimension().label},
                      {QStringLiteral("value"), bar->dimension().value},
                      {QStringLiteral("color"), bar->color().name()}};
        if (geometry) {
            o.insert(QStringLiteral("track"), px(bar->trackWidth()));
            o.insert(QStringLiteral("fill"), px(bar->fillWidth()));
        }
        result.append(o);
    }
    return result;
}

// Mixes two sources: axes, highlights, vertices and size come from the chart inside the panel,
// while title, icon, gap and bars come from the panel. The chart must exist, as it is used without
// a check.
QJsonObject radar(const RadarPanel &panel)
{
    const RadarChart *chart = panel.chart();
    QJsonArray axes;
    for (const DimensionScore &d : chart->ordered())
        axes.append(d.shortLabel());
    QJsonArray highlight;
    for (int i : chart->highlighted())
        highlight.append(i);
    QJsonArray vertices;
    for (const QPointF &p : chart->vertices())
        vertices.append(point(p));
    // Starts as null so that a panel without a gap still carries the key; the note inside a gap
    // can be null on its own.
    QJsonValue gap(QJsonValue::Null);
    if (const auto g = panel.gap())
        gap = QJsonObject{{QStringLiteral("title"), g->title}, {QStringLiteral("gap"), g->gap}, {QStringLiteral("note"), text(g->note)}};
    return {{QStringLiteral("kind"), QStringLiteral("radar")},
            {QStringLiteral("title"), panel.title()},
            {QStringLiteral("icon"), panel.icon()},
            {QStringLiteral("accessibleName"), chart->accessibleName()},
            {QStringLiteral("chartSize"), px(chart->chartSide())},
            {QStringLiteral("axes"), axes},
            {QStringLiteral("highlight"), highlight},
            {QStringLiteral("vertices"), vertices},
            {QStringLiteral("gap"), gap},
            {QStringLiteral("bars"), bars(panel.bars(), false)}};
}

// Button texts are read from the real buttons, whereas tints come from the look as role names, not
// as painted colours. The retire symbol is a dynamic property of its button; if it was never set,
// the string is empty.
QJsonObject decision(const DecisionBlock &block)
{
    const auto &look = block.look();
    return {{QStringLiteral("kind"), QStringLiteral("decision")},
            {QStringLiteral("symbol"), look.symbol},
            {QStringLiteral("headline"), look.headline},
            {QStringLiteral("assessment"), look.assessment},
            {QStringLiteral("tint"), CardRules::tintName(look.tint)},
            {QStringLiteral("resume"), QJsonObject{{QStringLiteral("text"), block.resumeButton()->text()},
                                                   {QStringLiteral("tint"), CardRules::tintName(look.resumeTint)}}},
            {QStringLiteral("retire"), QJsonObject{{QStringLiteral("text"), block.retireButton()->text()},
                                                   {QStringLiteral("symbol"), block.retireButton()->property("symbol").toString()},
                                                   {QStringLiteral("tint"), CardRules::tintName(look.retireTint)}}}};
}

QJsonObject setup(const SetupCheckCard &card)
{
    // Gives the text as it fits the label now: a text 200 wide in a label 120 wide comes back cut
    // with an ellipsis, and in one of 200 or more it comes back whole. A label that does not exist
    // gives null. The return type is spelled out because the two branches return different types.
    auto shown = [](const OneLineLabel *label) -> QJsonValue {
        if (!label)
            return QJsonValue::Null;
        return label->fontMetrics().elidedText(label->text(), Qt::ElideRight, label->width());
    };
    // The summary is a list with one string per shown line. The spinner counts as present as soon
    // as the card holds one, whether or not it is visible.
    return {{QStringLiteral("kind"), QStringLiteral("setupCheck")},
            {QStringLiteral("mark"), card.light().mark},
            {QStringLiteral("tint"), CardRules::tintName(card.light().tint)},
            {QStringLiteral("title"), QStringLiteral("Start-Check")},
            {QStringLiteral("summary"), QJsonArray::fromStringList(card.summaryLabel()->shownLines())},
            {QStringLiteral("blocker"), shown(card.blockerLabel())},
            {QStringLiteral("fix"), shown(card.fixLabel())},
            {QStringLiteral("accessibleName"), card.accessibleName()},
            {QStringLiteral("rerun"), QJsonObject{{QStringLiteral("enabled"), card.rerunButton()->isEnabled()},
                                                  {QStringLiteral("spinner"), card.spinner() != nullptr},
                                                  {QStringLiteral("tooltip"), card.rerunButton()->toolTip()}}}};
}

QJsonObject diagram(const ArchDiagramView &view)
{
    QJsonArray bands;
    // A frame is written as x, y, width, height, in that order, each rounded by px.
    for (const auto &band : view.bands()) {
        bands.append(QJsonObject{{QStringLiteral("label"), band.label},
                                 {QStringLiteral("frame"), QJsonArray{px(band.frame.x()), px(band.frame.y()),
                                                                      px(band.frame.width()), px(band.frame.height())}}});
    }
    QJsonArray arrows;
    for (const auto &arrow : view.arrows()) {
        arrows.append(QJsonObject{{QStringLiteral("from"), arrow.from},
                                  {QStringLiteral("to"), arrow.to},
                                  {QStringLiteral("start"), point(arrow.start)},
                                  {QStringLiteral("end"), point(arrow.end)}});
    }
    return {{QStringLiteral("kind"), QStringLiteral("archDiagram")},
            {QStringLiteral("accessibleName"), view.accessibleName()},
            {QStringLiteral("bands"), bands},
            {QStringLiteral("arrows"), arrows},
            {QStringLiteral("hint"), view.hint() ? QJsonValue(view.hint()->text()) : QJsonValue(QJsonValue::Null)}};
}

// The first matching cast wins, and qobject_cast also accepts subclasses, so a card type derived
// from another one listed here has to be tested before its base. A new card type needs a branch
// here; without one, collect looks through it and reports only the known cards inside.
std::optional<QJsonObject> card(QWidget &w)
{
    if (auto *s = qobject_cast<SectionHeader *>(&w))
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("section")}, {QStringLiteral("title"), s->title()},
                           {QStringLiteral("role"), s->role()}};
    if (auto *v = qobject_cast<VisionPanel *>(&w))
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("vision")}, {QStringLiteral("text"), v->text()}};
    // Null bars mean the panel has none to offer, which differs from an empty list.
    if (auto *h = qobject_cast<HealthPanel *>(&w))
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("health")},
                           {QStringLiteral("score"), h->score()},
                           {QStringLiteral("bars"), h->bars() ? QJsonValue(bars(*h->bars(), true)) : QJsonValue(QJsonValue::Null)}};
    if (auto *r = qobject_cast<RadarPanel *>(&w))
        return radar(*r);
    if (auto *d = qobject_cast<DecisionBlock *>(&w))
        return decision(*d);
    if (auto *c = qobject_cast<SetupCheckCard *>(&w))
        return setup(*c);
    if (auto *b = qobject_cast<DeepAnalyzingBanner *>(&w))
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("deepBanner")},
                           {QStringLiteral("title"), labelText(*b, "deepBannerTitle")},
                           {QStringLiteral("line"), b->line()}};
    if (auto *hint = qobject_cast<DeepHint *>(&w))
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("deepHint")},
                           {QStringLiteral("title"), labelText(*hint, "deepHintTitle")},
                           {QStringLiteral("text"), labelText(*hint, "deepHintText")},
                           {QStringLiteral("button"), hint->button()->text()}};
    if (auto *g = qobject_cast<GitStatusPanel *>(&w)) {
        QJsonArray rows;
        // Each row is a plain array, so readers depend on the order symbol, label, value.
        for (const auto &row : g->rows())
            rows.append(QJsonArray{row.symbol, row.label, row.value});
        QJsonObject card{{QStringLiteral("kind"), QStringLiteral("gitStatus")}, {QStringLiteral("empty"), g->isEmpty()},
                         {QStringLiteral("rows"), rows}};
        // Unlike the optional values that become null, this key is left out when there is no
        // error. The local object hides the function of the same name within this branch.
        if (g->gitError())
            card.insert(QStringLiteral("error"), *g->gitError());
        return card;
    }
    if (auto *n = qobject_cast<NextStepPanel *>(&w))
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("nextStep")}, {QStringLiteral("action"), n->action()},
                           {QStringLiteral("why"), text(n->why())}, {QStringLiteral("effort"), n->effort()},
                           {QStringLiteral("ease"), n->ease()}};
    if (auto *t = qobject_cast<TimelinePanel *>(&w)) {
        QJsonArray entries;
        for (const auto &s : t->states())
            entries.append(QJsonObject{{QStringLiteral("message"), s.message}, {QStringLiteral("meta"), s.meta},
                                       {QStringLiteral("wip"), s.isWip}});
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("timeline")}, {QStringLiteral("entries"), entries}};
    }
    if (auto *t = qobject_cast<ThreadsPanel *>(&w)) {
        QJsonArray rows;
        for (const auto &th : t->threads())
            rows.append(QJsonObject{{QStringLiteral("icon"), th.icon}, {QStringLiteral("title"), th.title},
                                    {QStringLiteral("subtitle"), th.subtitle}});
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("threads")}, {QStringLiteral("rows"), rows}};
    }
    if (auto *a = qobject_cast<ArchPanel *>(&w)) {
        QJsonArray layers;
        for (const auto &l : a->layers())
            layers.append(QJsonObject{{QStringLiteral("label"), l.label},
                                      {QStringLiteral("modules"), QJsonArray::fromStringList(l.modules)}});
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("archPanel")}, {QStringLiteral("layers"), layers}};
    }
    if (auto *s = qobject_cast<StackPanel *>(&w)) {
        QJsonArray chips;
        // A chip is a pair in fixed order, name first and then percentage.
        for (const auto &item : s->stack())
            chips.append(QJsonArray{item.name, item.percentage});
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("stack")}, {QStringLiteral("chips"), chips},
                           {QStringLiteral("history"), QJsonArray::fromStringList(s->history())}};
    }
    if (auto *r = qobject_cast<RoadmapPanel *>(&w)) {
        QJsonArray items;
        // Counts by index because the number shown is the position starting at one: the item at
        // index 0 gets number 1.
        for (int i = 0; i < r->items().size(); ++i) {
            const auto &item = r->items().at(i);
            items.append(QJsonObject{{QStringLiteral("number"), i + 1}, {QStringLiteral("next"), item.isNext},
                                     {QStringLiteral("title"), item.title}, {QStringLiteral("tag"), text(item.tag)},
                                     {QStringLiteral("description"), item.description}});
        }
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("roadmap")}, {QStringLiteral("items"), items}};
    }
    if (auto *d = qobject_cast<ArchDiagramView *>(&w))
        return diagram(*d);
    // Tells collect to go on into the children of this widget.
    return std::nullopt;
}

// Appends in the order of children(), which is the order of parenting unless raise() or lower()
// moved a widget; positions on screen are not consulted. The starting widget itself is never
// tested, only what lies below it.
void collect(QWidget &w, QJsonArray &out)
{
    for (QObject *child : w.children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        // children() also holds layouts and other objects that are not widgets, hence the cast.
        // isHidden() is true only for a widget hidden itself, so children of a parent that is not
        // on screen still count, which !isVisible() would drop. Dialogs and popups parented here
        // are windows of their own and are left out with all their contents.
        if (!widget || widget->isHidden() || widget->isWindow())
            continue;
        if (const auto found = card(*widget))
            out.append(*found);
        else
            collect(*widget, out);
    }
}

} // namespace

// Tests just this widget, without descending and without asking whether it is hidden.
std::optional<QJsonObject> cardOf(QWidget &widget)
{
    return card(widget);
}

// Gives an empty array when no card is found. If the root is itself a card, only cards nested in
// it are listed; cardOf answers for the root.
QJsonArray cardsOf(QWidget &root)
{
    QJsonArray out;
    collect(root, out);
    return out;
}

} // namespace probe::ui
