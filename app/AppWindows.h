#pragma once

namespace tolvar {

// Registers the app's windows with WindowOpeners: each entry opens the
// window's single instance. The app calls it once at start; the probe's
// panel picture calls it too, so its window buttons are enabled as in the app.
void registerAppWindowOpeners();

} // namespace tolvar
