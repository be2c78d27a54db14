/*
 * Manages a single top-level resonance window whose content is a ResonanzView. A call to show()
 * goes through single(), which has the SingleWindow run makeWindow() when a new window is needed,
 * then hangs a CloseObserver on the result and asks the store to compute. When the user closes the
 * window, the observer queues a call to close(), which removes the observer and closes the slot.
 * The slot and the observer pointer are function-local statics, shared by the static methods.
 */
#include "Views/Resonance/ResonanzWindowManager.h"

#include <QEvent>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

#include "Services/Store/TolvarStore.h"
#include "Views/Resonance/ResonanceTexts.h"
#include "Views/Resonance/ResonanzView.h"
#include "Views/Shell/SingleWindow.h"

namespace tolvar {

namespace {

class ResonanceWindow : public QWidget
{
public:
    ResonanceWindow() : QWidget(nullptr, Qt::Window) {}
    QSize sizeHint() const override { return {ResonanzWindowManager::kWidth, ResonanzWindowManager::kHeight}; }
};

// Watches one window's closing; a new window gets a new observer and the
// old one goes.
class CloseObserver final : public QObject
{
public:
    // The window is the observer's parent, so the observer is deleted with it, and parent() tells
    // eventFilter() which object to react to.
    explicit CloseObserver(QWidget *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // close() deletes this observer, so the call is queued on the application and runs only
        // after the filter has returned.
        if (event->type() == QEvent::Close && watched == parent())
            QMetaObject::invokeMethod(qApp, []() { ResonanzWindowManager::close(); }, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
};

// The QPointer turns null when the window takes its observer with it, so the deletes below never
// see a dangling pointer.
QPointer<CloseObserver> &closeObserver()
{
    static QPointer<CloseObserver> observer;
    return observer;
}

} // namespace

SingleWindow &ResonanzWindowManager::single()
{
    static SingleWindow window;
    // Static initialisation runs this setup once, on the first call.
    static const bool configured = [] {
        window.setRebuildMinimised(true);
        return true;
    }();
    Q_UNUSED(configured);
    return window;
}

std::unique_ptr<QWidget> ResonanzWindowManager::makeWindow(TolvarStore &store, std::optional<int> initialClusterIndex)
{
    auto window = std::make_unique<ResonanceWindow>();
    window->setObjectName(QStringLiteral("resonanceWindow"));
    window->setWindowTitle(ResonanceTexts::windowTitle());
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ResonanzView(store, initialClusterIndex, window.get()));
    window->resize(kWidth, kHeight);
    QWidget *raw = window.get();
    auto *closing = new QShortcut(QKeySequence::Close, raw);
    QObject::connect(closing, &QShortcut::activated, raw, [raw]() { raw->close(); });
    return window;
}

void ResonanzWindowManager::show(std::optional<int> initialClusterIndex)
{
    show(TolvarStore::shared(), initialClusterIndex);
}

void ResonanzWindowManager::show(TolvarStore &store, std::optional<int> initialClusterIndex)
{
    if (single().isOpen()) {
        single().show({});
        return;
    }
    // The view takes its index from the list as it stands before the
    // computation below starts.
    QWidget *window = single().show([&store, initialClusterIndex]() { return makeWindow(store, initialClusterIndex); });
    if (!window)
        return;
    if (closeObserver())
        delete closeObserver().data();
    closeObserver() = new CloseObserver(window);
    store.computeResonances();
}

void ResonanzWindowManager::close()
{
    // With the observer gone first, closing the window here cannot queue another close().
    if (closeObserver())
        delete closeObserver().data();
    single().close();
}

bool ResonanzWindowManager::isOpen()
{
    return single().isOpen();
}

QWidget *ResonanzWindowManager::window()
{
    return single().window();
}

} // namespace tolvar
