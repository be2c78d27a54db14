/*
 * Builds the portfolio window and routes each static call to one SingleWindow. show() passes it a
 * factory; the factory calls makeWindow(), which puts a new PortfolioView into a top-level widget
 * and hands ownership back. The factory holds the store by reference, so the store must outlive
 * its use.
 */
#include "Views/Knowledge/PortfolioDashboardWindow.h"

#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

#include "Services/Store/TolvarStore.h"
#include "Views/Knowledge/PortfolioTexts.h"
#include "Views/Knowledge/PortfolioView.h"
#include "Views/Shell/SingleWindow.h"

namespace tolvar {

namespace {

class PortfolioWindow : public QWidget
{
public:
    PortfolioWindow() : QWidget(nullptr, Qt::Window) {}
    // Without this override the layout's own hint would be the preferred size.
    QSize sizeHint() const override { return {PortfolioDashboardWindow::kWidth, PortfolioDashboardWindow::kHeight}; }
};

} // namespace

SingleWindow &PortfolioDashboardWindow::single()
{
    static SingleWindow window;
    return window;
}

std::unique_ptr<QWidget> PortfolioDashboardWindow::makeWindow(TolvarStore &store)
{
    auto window = std::make_unique<PortfolioWindow>();
    window->setObjectName(QStringLiteral("portfolioWindow"));
    window->setWindowTitle(PortfolioTexts::windowTitle());
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PortfolioView(store, window.get()));
    window->resize(kWidth, kHeight);
    // The plain pointer stays valid when ownership moves to the caller; as parent and context it
    // ties the shortcut to the window's life.
    QWidget *raw = window.get();
    auto *closing = new QShortcut(QKeySequence::Close, raw);
    QObject::connect(closing, &QShortcut::activated, raw, [raw]() { raw->close(); });
    return window;
}

void PortfolioDashboardWindow::show()
{
    show(TolvarStore::shared());
}

void PortfolioDashboardWindow::show(TolvarStore &store)
{
    single().show([&store]() { return makeWindow(store); });
}

void PortfolioDashboardWindow::close()
{
    single().close();
}

bool PortfolioDashboardWindow::isOpen()
{
    return single().isOpen();
}

QWidget *PortfolioDashboardWindow::window()
{
    return single().window();
}

} // namespace tolvar
