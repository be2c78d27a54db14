// Pictures and texts for `ui shot panel` and `ui dump panel`: the menu-bar
// panel at its real size over the store of the environment, with the finds
// of its database loaded first.

#include "Probe.h"

#include <QCoroTask>
#include <QVBoxLayout>
#include <QWidget>

#include "Services/Store/TolvarStore.h"
#include "Views/Panel/MenuBarPanel.h"
#include "Views/Shell/PanelHost.h"

namespace {

using namespace tolvar;

std::unique_ptr<QWidget> panel(TolvarStore &store)
{
    QCoro::waitFor(store.loadFinds());
    auto window = std::make_unique<QWidget>();
    window->setFixedSize(PanelHost::kWidth, PanelHost::kHeight);
    window->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MenuBarPanel(store, window.get()));
    return window;
}

const probe::ShotKind panelShot("panel", panel);

} // namespace
