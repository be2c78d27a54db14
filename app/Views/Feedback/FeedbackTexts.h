#pragma once

#include <QString>

// Every text of the feedback window and the tester inbox, byte for byte.
namespace tolvar::FeedbackTexts {

// The feedback window.
QString windowTitle();        // "Feedback"
QString note();               // "Geht direkt ans Strobian-Team über VantelKit."
QString titlePlaceholder();   // "Kurzer Titel"
QString detailsPrompt();      // "Was ist passiert? Was hast du erwartet?"
QString screenshotAttached(); // "Screenshot des aktuellen Fensters wird angehängt"
QString annotatedAttached();  // "Markierter Screenshot wird angehängt"
QString noScreenshot();       // "Ohne Screenshot: kein Strobian-Fenster war zuletzt aktiv"
QString annotate();           // "Problem einkreisen…"
QString failed();             // "Konnte nicht senden — bitte später erneut."
QString sent();               // "Danke! Gesendet."
QString cancel();             // "Abbrechen"
QString send();               // "Senden"
QString sending();            // "Sende…"
// The screen name a report from this window carries.
QString screenName();         // "MenuBar"

// The tester inbox.
QString inboxTitle();         // "Meine Reports & Hinweise"
QString dashboardTab();       // "Mein Testing"
QString myBugsTab();          // "Meine Reports"
QString notificationsTab();   // "Hinweise"

} // namespace tolvar::FeedbackTexts
