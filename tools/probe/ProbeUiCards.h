#pragma once

// The `cards` list of a cockpit dump: every report card under a widget in
// reading order (top to bottom, grids left to right), each as an object
// with its "kind" and what it shows; colours "#rrggbb" as drawn, tints by
// role, lengths in points with two decimals.

#include <QJsonArray>

class QWidget;

namespace probe::ui {

QJsonArray cardsOf(QWidget &root);

} // namespace probe::ui
