#include "Views/Cockpit/ReEntryWindow.h"

#include <QKeySequence>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CockpitDashboard.h"
#include "Views/Cockpit/CockpitTexts.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Shell/SingleWindow.h"
#include "Views/Shell/WindowOpeners.h"

namespace tolvar {

namespace {

SingleWindow &single()
{
    static SingleWindow window;
    return window;
}

int &built()
{
    static int count = 0;
    return count;
}

// The window frame: its first size is the cockpit's, whatever the content
// asks for; the user may resize it.
class CockpitWindow : public QWidget
{
public:
    CockpitWindow() : QWidget(nullptr, Qt::Window) {}
    QSize sizeHint() const override { return {ReEntryWindow::kWidth, ReEntryWindow::kHeight}; }
};

void openProjectList()
{
    WindowOpeners::open(WindowOpeners::Window::ProjectList);
}

// Puts a fresh root into the window, dropping the old one with its state
// (tab, README, open question).
void setRoot(QWidget *window, TolvarStore &store, std::optional<QUuid> id)
{
    auto *layout = static_cast<QVBoxLayout *>(window->layout());
    if (ReEntryRootView *old = window->findChild<ReEntryRootView *>(QString(), Qt::FindDirectChildrenOnly)) {
        layout->removeWidget(old);
        // Its open questions close now, unanswered, not at the next loop
        // turn.
        for (QWidget *child : old->findChildren<QWidget *>()) {
            if (child->isWindow())
                child->close();
        }
        old->hide();
        // Out of the window at once; deleted later, as the call may come
        // from inside one of its own signals.
        old->setParent(nullptr);
        old->deleteLater();
    }
    layout->addWidget(new ReEntryRootView(store, id, window));
}

} // namespace

// -- ReEntryRootView --------------------------------------------------------------

ReEntryRootView::ReEntryRootView(TolvarStore &store, std::optional<QUuid> selectedId, QWidget *parent)
    : QWidget(parent), m_store(store), m_selectedId(selectedId), m_stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("reEntryRoot"));
    m_placeholder = new EmptyTabState(CockpitTexts::notFoundSymbol(), CockpitTexts::notFoundTitle(),
                                      CockpitTexts::notFoundText(), this);
    auto *centred = new QWidget(this);
    auto *column = new QVBoxLayout(centred);
    column->addStretch(1);
    column->addWidget(m_placeholder);
    column->addStretch(1);
    m_stack->addWidget(centred);
    connect(&store, &TolvarStore::cachedFoldersChanged, this, [this]() { m_refresh.request(); });
    refresh();
}

EmptyTabState *ReEntryRootView::placeholder() const
{
    return m_dashboard ? nullptr : m_placeholder;
}

void ReEntryRootView::refresh()
{
    const TolvarStore::FolderCache *found = nullptr;
    if (m_selectedId) {
        for (const TolvarStore::FolderCache &folder : m_store.cachedFolders()) {
            if (folder.id == *m_selectedId) {
                found = &folder;
                break;
            }
        }
    }
    if (!found) {
        if (m_dashboard) {
            m_stack->removeWidget(m_dashboard);
            delete m_dashboard.data();
        }
        m_stack->setCurrentIndex(0);
        return;
    }
    if (m_dashboard) {
        m_dashboard->setProject(*found);
        return;
    }
    m_dashboard = new DashboardView(m_store, *found, openProjectList, this);
    m_stack->addWidget(m_dashboard);
    m_stack->setCurrentWidget(m_dashboard);
}

// -- ReEntryWindow ----------------------------------------------------------------

std::unique_ptr<QWidget> ReEntryWindow::makeWindow(TolvarStore &store, std::optional<QUuid> projectId)
{
    auto window = std::make_unique<CockpitWindow>();
    window->setObjectName(QStringLiteral("reEntryWindow"));
    window->setWindowTitle(CockpitTexts::windowTitle());
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setRoot(window.get(), store, projectId);
    window->resize(kWidth, kHeight);
    QWidget *raw = window.get();
    // Ctrl+W closes it, as the platform's Command+W does.
    auto *closing = new QShortcut(QKeySequence::Close, raw);
    QObject::connect(closing, &QShortcut::activated, raw, [raw]() { raw->close(); });
    return window;
}

void ReEntryWindow::show(std::optional<QUuid> projectId)
{
    show(TolvarStore::shared(), projectId);
}

void ReEntryWindow::show(TolvarStore &store, std::optional<QUuid> projectId)
{
    if (!projectId) {
        openProjectList();
        return;
    }
    // A minimised window counts as shown: it is restored and reused, never
    // left behind beside a new one.
    if (QWidget *existing = single().window(); existing && (existing->isVisible() || existing->isMinimized())) {
        setRoot(existing, store, projectId);
        SingleWindow::bringToFront(existing);
        return;
    }
    single().show([&store, projectId]() {
        ++built();
        return makeWindow(store, projectId);
    });
}

QWidget *ReEntryWindow::window()
{
    return single().window();
}

ReEntryRootView *ReEntryWindow::root()
{
    QWidget *shown = window();
    return shown ? shown->findChild<ReEntryRootView *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void ReEntryWindow::close()
{
    single().close();
}

int ReEntryWindow::windowsBuilt()
{
    return built();
}

} // namespace tolvar
