#pragma once

// The elements of a cockpit tab page for the cockpit dump, the README's
// link clicks and the wait for the landing card's checks.

#include <QJsonArray>

class QWidget;

namespace tolvar {
class CockpitPage;
}

namespace probe::ui {

// Each element of the page in order, as an object with its "kind".
QJsonArray pageElements(tolvar::CockpitPage &page);
// Clicks the N-th (1-based) link of the page's README; false without one.
bool clickReadmeLink(tolvar::CockpitPage &page, int nth);
// Runs the event loop until no landing card under `root` has a check
// running (at most 20 s).
void waitForLandingChecks(QWidget &root);

} // namespace probe::ui
