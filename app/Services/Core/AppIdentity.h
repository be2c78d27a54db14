#pragma once

#include <QString>

// What the application says about itself: the version the settings window
// shows, the application id (the desktop entry's name) and the build
// number the build was made with. The feedback kit's app snapshot reads
// them from the running application, so bug reports and weekly summaries
// carry them.
namespace tolvar::AppIdentity {

QString version();       // "1.0.0"
QString applicationId(); // "tolvar"
QString buildNumber();   // from the build; "0" when it had none

// Sets them on the running application; called once at start-up.
void apply();

} // namespace tolvar::AppIdentity
