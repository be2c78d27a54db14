#pragma once

// The `cards` list of a cockpit dump: every report card under a widget in
// reading order (top to bottom, grids left to right), each as an object
// with its "kind" and what it shows; colours "#rrggbb" as drawn, tints by
// role, lengths in points with two decimals.

#include <QJsonArray>
#include <QJsonObject>
#include <optional>

class QWidget;

namespace probe::ui {

QJsonArray cardsOf(QWidget &root);
// One widget as a card; none when it is none of the known cards.
std::optional<QJsonObject> cardOf(QWidget &widget);

} // namespace probe::ui
