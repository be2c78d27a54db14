/*
 * Returns the fixed wording of the feedback window and the tester inbox, one function to a text,
 * with no arguments and no state. Each text is a QStringLiteral, whose characters are laid out at
 * compile time, so a call copies none of them. Nothing goes through tr(), so the wording is the
 * same in every locale.
 */
#include "Views/Feedback/FeedbackTexts.h"

namespace tolvar::FeedbackTexts {

QString windowTitle() { return QStringLiteral("Feedback"); }
QString note() { return QStringLiteral("Geht direkt ans Strobian-Team über VantelKit."); }
QString titlePlaceholder() { return QStringLiteral("Kurzer Titel"); }
QString detailsPrompt() { return QStringLiteral("Was ist passiert? Was hast du erwartet?"); }
QString screenshotAttached() { return QStringLiteral("Screenshot des aktuellen Fensters wird angehängt"); }
QString annotatedAttached() { return QStringLiteral("Markierter Screenshot wird angehängt"); }
QString noScreenshot() { return QStringLiteral("Ohne Screenshot: kein Strobian-Fenster war zuletzt aktiv"); }
QString annotate() { return QStringLiteral("Problem einkreisen…"); }
QString failed() { return QStringLiteral("Konnte nicht senden — bitte später erneut."); }
QString sent() { return QStringLiteral("Danke! Gesendet."); }
QString cancel() { return QStringLiteral("Abbrechen"); }
QString send() { return QStringLiteral("Senden"); }
QString sending() { return QStringLiteral("Sende…"); }
// Carried by a report, not wording for the form: changing it changes what new reports say.
QString screenName() { return QStringLiteral("MenuBar"); }

QString inboxTitle() { return QStringLiteral("Meine Reports & Hinweise"); }
QString dashboardTab() { return QStringLiteral("Mein Testing"); }
QString myBugsTab() { return QStringLiteral("Meine Reports"); }
QString notificationsTab() { return QStringLiteral("Hinweise"); }

} // namespace tolvar::FeedbackTexts
