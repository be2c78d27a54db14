// The capability heat map on its own, for `ui shot heatmap OUT.png
// [options]` and `ui dump heatmap [options]`. Options, in order:
//   --size WxH       the map's size (600x430)
//   --stats JSON     the rows, [{"tag", "count", "projectCount"}…]; by
//                    default the store's tagHistogram(30)
//   --click tile#N   clicks the middle of the N-th tile (1-based)
// The dump: "tiles" [{tag, count, projectCount, rect (before the inset),
// color [r, g, b] (three decimals), label, fontPt, tooltip}] and
// "selected" (the tags the map handed back, in order).

#include "Probe.h"
#include "ProbeUiDrive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QApplication>
#include <cmath>

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CapabilityHeatmap.h"

namespace {

using namespace tolvar;

// Builds a CapabilityHeatmap from given rows or the store's histogram, clicks tiles on request and
// writes the tiles out as JSON. Size and rows are read in a first pass, because the map is
// constructed with its rows and fixed to its size before it is shown; the clicks follow in a
// second pass. Each tag the map hands back is appended to one process-wide list, which the dump
// prints next to the tiles.
QStringList &selected()
{
    static QStringList tags;
    return tags;
}

// Shifts the wanted decimals before the point, rounds and shifts back: 0.74902 with 3 decimals
// becomes 749.02, then 749, then 0.749. Halves go away from zero.
double rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Returns nothing for text that isn't a JSON array or has a row without a string tag; one such row
// rejects the whole list. "[]" is accepted and gives an empty list.
std::optional<QList<TagStat>> statsFrom(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<TagStat> stats;
    for (const QJsonValue &value : doc.array()) {
        // An entry that isn't an object turns into an empty one here, so the tag test below
        // rejects it too.
        const QJsonObject row = value.toObject();
        if (!row.value(QStringLiteral("tag")).isString())
            return std::nullopt;
        // toInt gives 0 for a missing or non-numeric count, so {"tag": "Qt"} becomes a row with
        // both counts at 0.
        stats.append({row.value(QStringLiteral("tag")).toString(), row.value(QStringLiteral("count")).toInt(),
                      row.value(QStringLiteral("projectCount")).toInt()});
    }
    return stats;
}

std::unique_ptr<QWidget> heatmap(TolvarStore &store)
{
    const QStringList &options = probe::viewOptions();
    QSize size(600, 430);
    std::optional<QList<TagStat>> stats;
    // Each option looked at here needs a value, so the loop stops one short of the end. Clicks and
    // unknown words are left to the second pass.
    for (qsizetype i = 0; i + 1 < options.size(); ++i) {
        const QString &word = options.at(i);
        if (word == QLatin1String("--size")) {
            const QStringList parts = options.at(++i).split(QLatin1Char('x'));
            // "600x430" splits into two positive numbers. "600x" also has two parts, but the empty
            // one converts to 0 and is refused.
            if (parts.size() != 2 || parts.at(0).toInt() <= 0 || parts.at(1).toInt() <= 0) {
                probe::ui::setFailure(QStringLiteral("--size needs WxH"));
                return nullptr;
            }
            size = QSize(parts.at(0).toInt(), parts.at(1).toInt());
        } else if (word == QLatin1String("--stats")) {
            // A repeated --stats replaces the earlier rows, and a bad one ends the build at once.
            stats = statsFrom(options.at(++i));
            if (!stats) {
                probe::ui::setFailure(QStringLiteral("--stats needs a JSON list of rows"));
                return nullptr;
            }
        }
    }
    // The test is whether rows were given, not whether there are some: "--stats []" shows an empty
    // map and doesn't fall back to the histogram.
    auto map = std::make_unique<CapabilityHeatmap>(stats ? *stats : store.tagHistogram(30),
                                                   [](const QString &tag) { selected().append(tag); });
    map->setAutoFillBackground(true);
    map->setFixedSize(size);
    map->show();
    probe::ui::settle(store);
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString &word = options.at(i);
        // Steps over values the first pass has used. As the last word, --size or --stats has no
        // value and ends up as an unknown option.
        if ((word == QLatin1String("--size") || word == QLatin1String("--stats")) && i + 1 < options.size()) {
            ++i;
        } else if (word == QLatin1String("--click") && i + 1 < options.size()) {
            const QString what = options.at(++i);
            // The tiles are fetched anew for each click, so the position comes from the map's
            // present layout.
            const QList<CapabilityHeatmap::Tile> tiles = map->tiles();
            // "tile#3" gives 3. A missing prefix or a part that isn't a number gives 0, which the
            // range test below refuses together with numbers past the last tile.
            const int nth = what.startsWith(QLatin1String("tile#")) ? what.mid(5).toInt() : 0;
            if (nth < 1 || nth > tiles.size()) {
                probe::ui::setFailure(QStringLiteral("not clickable: ") + what);
                return nullptr;
            }
            // The option counts from 1 and the list from 0, so tile#1 is index 0.
            const QPointF centre = tiles.at(nth - 1).rect.center();
            // The last button argument is the state after the event: the left button is down after
            // the press and no button is down after the release.
            QMouseEvent press(QEvent::MouseButtonPress, centre, map->mapToGlobal(centre), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, centre, map->mapToGlobal(centre), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            // sendEvent delivers at once and doesn't take ownership, so events on the stack will
            // do. The press has to come before the release to make a click.
            QApplication::sendEvent(map.get(), &press);
            QApplication::sendEvent(map.get(), &release);
            probe::ui::settle(store);
        } else {
            probe::ui::setFailure(QStringLiteral("unknown option: ") + word);
            return nullptr;
        }
    }
    return map;
}

QJsonValue describe(QWidget &widget)
{
    // Unchecked cast: the widget must come from heatmap().
    auto &map = static_cast<CapabilityHeatmap &>(widget);
    QJsonArray tiles;
    for (const CapabilityHeatmap::Tile &tile : map.tiles()) {
        // Positions and font sizes keep two decimals and colours three, so tiny floating-point
        // differences don't show up in the dump.
        tiles.append(QJsonObject{
            {QStringLiteral("tag"), tile.stat.tag},
            {QStringLiteral("count"), tile.stat.count},
            {QStringLiteral("projectCount"), tile.stat.projectCount},
            {QStringLiteral("rect"), QJsonArray{rounded(tile.rect.x(), 2), rounded(tile.rect.y(), 2),
                                                rounded(tile.rect.width(), 2), rounded(tile.rect.height(), 2)}},
            {QStringLiteral("color"), QJsonArray{rounded(tile.color.redF(), 3), rounded(tile.color.greenF(), 3),
                                                 rounded(tile.color.blueF(), 3)}},
            {QStringLiteral("label"), tile.labelled},
            {QStringLiteral("fontPt"), rounded(tile.tagPoints, 2)},
            {QStringLiteral("tooltip"), tile.tip}});
    }
    // Tags stand in the order they were handed back, and one handed back twice is listed twice.
    return QJsonObject{{QStringLiteral("tiles"), tiles},
                       {QStringLiteral("selected"), QJsonArray::fromStringList(selected())}};
}

// The shot and the dump are registered under the same word, with lambdas that capture nothing.
const probe::ShotKind heatmapShot("heatmap", [](TolvarStore &store) { return heatmap(store); });
const probe::DumpKind heatmapDump("heatmap", [](QWidget &widget) { return describe(widget); });

} // namespace
