#pragma once

// Ends the application through its normal quit path (the delegate's
// termination steps included) when the system asks it to stop: SIGTERM at
// logout or shutdown, SIGINT from a terminal, SIGHUP when the session ends.
namespace tolvar::QuitSignals {

// Call once, on the main thread, after the application object exists.
void install();

} // namespace tolvar::QuitSignals
