#include "Views/Feedback/BugReportWindowManager.h"

#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <algorithm>
#include <QVBoxLayout>

#include "Delivery/Screenshot.h"
#include "Services/Integration/VantelKitService.h"
#include "Views/Feedback/BugReportView.h"
#include "Views/Feedback/FeedbackTexts.h"
#include "Views/Shell/LastActiveWindow.h"
#include "Views/Shell/SingleWindow.h"

namespace tolvar {

SingleWindow &BugReportWindowManager::single()
{
    static SingleWindow window;
    return window;
}

std::unique_ptr<QWidget> BugReportWindowManager::makeWindow(std::optional<QByteArray> snapshot,
                                                            VantelKitService &service)
{
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                                         | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("feedbackWindow"));
    LastActiveWindow::exclude(window.get());
    window->setWindowTitle(FeedbackTexts::windowTitle());
    // The form closes the window it sits in, never whichever feedback
    // window is current when a late answer arrives.
    const QPointer<QWidget> host(window.get());
    auto *view = new BugReportView(
        std::move(snapshot),
        [host]() {
            if (host)
                host->close();
        },
        service, window.get());
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // Its usual size; taller where a large font wraps the notes to more
    // lines than that holds, so no part lies over another.
    const int least = layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(kWidth)
                                                  : layout->totalMinimumSize().height();
    window->setFixedSize(kWidth, std::max(kHeight, least));
    QWidget *raw = window.get();
    auto *closing = new QShortcut(QKeySequence::Close, raw);
    QObject::connect(closing, &QShortcut::activated, raw, [raw]() { raw->close(); });
    return window;
}

void BugReportWindowManager::show()
{
    show(VantelKitService::shared());
}

void BugReportWindowManager::show(VantelKitService &service)
{
    if (single().isOpen()) {
        single().show({});
        return;
    }
    // Taken before the feedback window exists: it shows what the user was
    // looking at.
    // The window the user was last in, never the panel they opened this
    // from nor the tray icon; with none, no picture rather than a wrong one.
    LastActiveWindow::track();
    std::optional<QByteArray> snapshot = vnk::Screenshot::capturePNG(LastActiveWindow::window());
    single().show([&service, &snapshot]() { return makeWindow(std::move(snapshot), service); });
}

void BugReportWindowManager::close()
{
    single().close();
}

bool BugReportWindowManager::isOpen()
{
    return single().isOpen();
}

QWidget *BugReportWindowManager::window()
{
    return single().window();
}

BugReportView *BugReportWindowManager::view()
{
    QWidget *stored = single().window();
    return stored ? stored->findChild<BugReportView *>() : nullptr;
}

} // namespace tolvar
