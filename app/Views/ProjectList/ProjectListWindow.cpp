/*
 * Builds the list window around a ProjectListView and keeps it in one SingleWindow that the static
 * functions share. show() hands over a factory instead of a finished window, and close(), isOpen()
 * and window() ask the same holder.
 */
#include "Views/ProjectList/ProjectListWindow.h"

#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

#include "Services/Store/TolvarStore.h"
#include "Views/ProjectList/ProjectListTexts.h"
#include "Views/ProjectList/ProjectListView.h"
#include "Views/Shell/SingleWindow.h"

namespace tolvar {

namespace {

// A window whose first size is the list's content size, whatever the
// layout's own hint; the user resizes from there.
class ListWindow : public QWidget
{
public:
    ListWindow() : QWidget(nullptr, Qt::Window) {}
    QSize sizeHint() const override { return {ProjectListWindow::kWidth, ProjectListWindow::kHeight}; }
};

} // namespace

SingleWindow &ProjectListWindow::single()
{
    // Built on the first call, not at program start.
    static SingleWindow window;
    return window;
}

std::unique_ptr<QWidget> ProjectListWindow::makeWindow(TolvarStore &store)
{
    auto window = std::make_unique<ListWindow>();
    window->setObjectName(QStringLiteral("projectListWindow"));
    window->setWindowTitle(ProjectListTexts::windowTitle());
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ProjectListView(store, window.get()));
    window->resize(kWidth, kHeight);
    // Ctrl+W closes it, as the platform's Command+W does.
    QWidget *raw = window.get();
    // The shortcut is a child of the window and goes with it. The lambda captures the raw pointer
    // because the unique_ptr is moved out on return.
    auto *closing = new QShortcut(QKeySequence::Close, raw);
    QObject::connect(closing, &QShortcut::activated, raw, [raw]() { raw->close(); });
    return window;
}

void ProjectListWindow::show()
{
    show(TolvarStore::shared());
}

void ProjectListWindow::show(TolvarStore &store)
{
    // The factory and the view it builds refer to the store without owning it, so the store has to
    // outlive the window.
    single().show([&store]() { return makeWindow(store); });
}

void ProjectListWindow::close()
{
    single().close();
}

bool ProjectListWindow::isOpen()
{
    return single().isOpen();
}

QWidget *ProjectListWindow::window()
{
    return single().window();
}

} // namespace tolvar
