/*
 * Builds the finds window and hands it to one SingleWindow, which the static calls share. show()
 * passes a factory rather than a window, so makeWindow() runs only if the holder calls for it;
 * close(), isOpen() and window() just ask the holder.
 */
#include "Views/Finds/FindsDashboardWindow.h"

#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

#include "Services/Store/TolvarStore.h"
#include "Views/Finds/FindsTexts.h"
#include "Views/Finds/FindsView.h"
#include "Views/Shell/SingleWindow.h"

namespace tolvar {

namespace {

class FindsWindow : public QWidget
{
public:
    FindsWindow() : QWidget(nullptr, Qt::Window) {}
    // Replaces the hint the layout would give, so code that goes by the hint sees 720 × 580.
    QSize sizeHint() const override { return {FindsDashboardWindow::kWidth, FindsDashboardWindow::kHeight}; }
};

} // namespace

SingleWindow &FindsDashboardWindow::single()
{
    // Created on the first call, not at program start.
    static SingleWindow window;
    return window;
}

std::unique_ptr<QWidget> FindsDashboardWindow::makeWindow(TolvarStore &store)
{
    auto window = std::make_unique<FindsWindow>();
    window->setObjectName(QStringLiteral("findsWindow"));
    window->setWindowTitle(FindsTexts::windowTitle());
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new FindsView(store, window.get()));
    window->resize(kWidth, kHeight);
    // The shortcut needs a plain pointer, since the unique_ptr is moved out to the caller on
    // return.
    QWidget *raw = window.get();
    auto *closing = new QShortcut(QKeySequence::Close, raw);
    QObject::connect(closing, &QShortcut::activated, raw, [raw]() { raw->close(); });
    return window;
}

void FindsDashboardWindow::show()
{
    show(TolvarStore::shared());
}

void FindsDashboardWindow::show(TolvarStore &store)
{
    single().show([&store]() { return makeWindow(store); });
}

void FindsDashboardWindow::close()
{
    single().close();
}

bool FindsDashboardWindow::isOpen()
{
    return single().isOpen();
}

QWidget *FindsDashboardWindow::window()
{
    return single().window();
}

} // namespace tolvar
