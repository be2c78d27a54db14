// The app's feedback window and tester inbox for `ui shot|dump feedback`
// and `ui shot|dump inbox`, over the feedback kit service of the process
// (not started: a send answers false and the form shows its failure).
//
// feedback: `--behind NAME` first builds and shows the window of that
// kind, so the form has a screenshot of it; `--title T` types the title;
// `--send` (dump only) presses "Senden" and waits for the answer. The dump
// is {"title","size":[w,h],"texts":[…],"sendEnabled"}.
// inbox: the dump is {"title","size":[w,h],"tabs":[…],"current"}.

#include "Probe.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextStream>
#include <QWidget>

#include "Delivery/Screenshot.h"
#include "Services/Integration/VantelKitService.h"
#include "Views/Feedback/BugReportView.h"
#include "Views/Feedback/BugReportWindowManager.h"
#include "Views/Kit/PanelButton.h"
#include "Views/TesterInbox/TesterInboxView.h"
#include "Views/TesterInbox/TesterInboxWindow.h"

namespace {

using namespace tolvar;

// The window behind the form goes with the form's window, while the
// application still exists.
class BehindKeeper : public QObject
{
public:
    BehindKeeper(QWidget *owner, std::unique_ptr<QWidget> behind) : QObject(owner), m_behind(std::move(behind)) {}

private:
    std::unique_ptr<QWidget> m_behind;
};

struct FeedbackOptions {
    std::optional<QString> behind;
    std::optional<QString> title;
    bool send = false;
};

std::optional<FeedbackOptions> feedbackOptions()
{
    const QStringList &options = probe::viewOptions();
    FeedbackOptions out;
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString &option = options.at(i);
        if (option == QLatin1String("--behind") && i + 1 < options.size()) {
            out.behind = options.at(++i);
        } else if (option == QLatin1String("--title") && i + 1 < options.size()) {
            out.title = options.at(++i);
        } else if (option == QLatin1String("--send")) {
            out.send = true;
        } else {
            QTextStream(stderr) << "unknown option: " << option << "\n";
            return std::nullopt;
        }
    }
    return out;
}

std::unique_ptr<QWidget> feedbackWindow(TolvarStore &store)
{
    const std::optional<FeedbackOptions> options = feedbackOptions();
    if (!options)
        return nullptr;
    std::unique_ptr<QWidget> behind;
    if (options->behind) {
        if (*options->behind == QLatin1String("feedback")) {
            QTextStream(stderr) << "the feedback window cannot stand behind itself\n";
            return nullptr;
        }
        behind = probe::buildShotKind(*options->behind, store);
        if (!behind) {
            QTextStream(stderr) << "unknown or empty kind behind: " << *options->behind << "\n";
            return nullptr;
        }
        behind->show();
        behind->activateWindow();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // As the manager does: the screenshot first, then the window.
    std::unique_ptr<QWidget> window =
        BugReportWindowManager::makeWindow(vnk::Screenshot::capturePNG(), VantelKitService::shared());
    if (behind)
        new BehindKeeper(window.get(), std::move(behind));
    if (options->title)
        window->findChild<QLineEdit *>(QStringLiteral("title"))->setText(*options->title);
    return window;
}

// Presses "Senden" and runs the loop until the answer is in (at most 20 s).
void sendAndWait(BugReportView &view)
{
    auto *send = view.findChild<QPushButton *>(QStringLiteral("send"));
    if (!send->isEnabled())
        return;
    send->click();
    const QDeadlineTimer deadline(20000);
    while (view.status() == BugReportView::SubmitStatus::Sending && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

QJsonValue describeFeedback(QWidget &window)
{
    auto *view = window.findChild<BugReportView *>();
    const std::optional<FeedbackOptions> options = feedbackOptions();
    if (options && options->send)
        sendAndWait(*view);
    return QJsonObject{{QStringLiteral("title"), window.windowTitle()},
                       {QStringLiteral("size"), QJsonArray{window.width(), window.height()}},
                       {QStringLiteral("texts"), QJsonArray::fromStringList(PanelPieces::visibleTexts(&window))},
                       {QStringLiteral("sendEnabled"), view->findChild<QPushButton *>(QStringLiteral("send"))->isEnabled()}};
}

std::unique_ptr<QWidget> inboxWindow(TolvarStore &)
{
    if (!probe::viewOptions().isEmpty()) {
        QTextStream(stderr) << "unknown option: " << probe::viewOptions().first() << "\n";
        return nullptr;
    }
    return TesterInboxWindow::makeWindow();
}

QJsonValue describeInbox(QWidget &window)
{
    QTabWidget *tabs = window.findChild<TesterInboxView *>()->tabs();
    QJsonArray labels;
    for (int i = 0; i < tabs->count(); ++i)
        labels.append(tabs->tabText(i));
    return QJsonObject{{QStringLiteral("title"), window.windowTitle()},
                       {QStringLiteral("size"), QJsonArray{window.width(), window.height()}},
                       {QStringLiteral("tabs"), labels},
                       {QStringLiteral("current"), tabs->tabText(tabs->currentIndex())}};
}

const probe::ShotKind feedbackShot("feedback", [](TolvarStore &store) { return feedbackWindow(store); });
const probe::DumpKind feedbackDump("feedback", [](QWidget &window) { return describeFeedback(window); });
const probe::ShotKind inboxShot("inbox", [](TolvarStore &store) { return inboxWindow(store); });
const probe::DumpKind inboxDump("inbox", [](QWidget &window) { return describeInbox(window); });

} // namespace
