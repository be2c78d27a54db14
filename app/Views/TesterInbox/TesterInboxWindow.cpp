/*
 * Builds the inbox window and forwards the static calls to one shared SingleWindow, which gets
 * makeWindow() as its factory and decides when a fresh window is needed.
 */
#include "Views/TesterInbox/TesterInboxWindow.h"

#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

#include "Views/Feedback/FeedbackTexts.h"
#include "Views/Kit/KeyboardHabits.h"
#include "Views/Shell/SingleWindow.h"
#include "Views/TesterInbox/TesterInboxView.h"

namespace tolvar {

namespace {

// No parent plus the window flag makes it top-level. The size hint replaces the one the layout
// would derive from the content.
class InboxWindow : public QWidget
{
public:
    InboxWindow() : QWidget(nullptr, Qt::Window) {}
    QSize sizeHint() const override { return {TesterInboxWindow::kWidth, TesterInboxWindow::kHeight}; }
};

} // namespace

SingleWindow &TesterInboxWindow::single()
{
    static SingleWindow window;
    return window;
}

std::unique_ptr<QWidget> TesterInboxWindow::makeWindow()
{
    auto window = std::make_unique<InboxWindow>();
    window->setObjectName(QStringLiteral("testerInboxWindow"));
    window->setWindowTitle(FeedbackTexts::inboxTitle());
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TesterInboxView(window.get()));
    window->resize(kWidth, kHeight);
    // The unique_ptr leaves with the return, so the handlers capture the plain pointer. As `raw`
    // is also the connection's context, the shortcut's handler goes away with the window.
    QWidget *raw = window.get();
    auto *closing = new QShortcut(QKeySequence::Close, raw);
    QObject::connect(closing, &QShortcut::activated, raw, [raw]() { raw->close(); });
    // Escape closes it as it closes the feedback window.
    KeyboardHabits::onEscape(raw, [raw]() { raw->close(); });
    return window;
}

void TesterInboxWindow::show()
{
    single().show([]() { return makeWindow(); });
}

void TesterInboxWindow::close()
{
    single().close();
}

bool TesterInboxWindow::isOpen()
{
    return single().isOpen();
}

QWidget *TesterInboxWindow::window()
{
    return single().window();
}

TesterInboxView *TesterInboxWindow::view()
{
    QWidget *stored = single().window();
    // Searches all descendants. The result lives only as long as the stored window, so fetch it
    // again after a close.
    return stored ? stored->findChild<TesterInboxView *>() : nullptr;
}

} // namespace tolvar
