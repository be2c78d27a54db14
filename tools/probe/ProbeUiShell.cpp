// Pictures for `ui shot`: the panel host with the content it shows until
// the panel itself takes over.

#include "Probe.h"

#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWidget>

#include "Services/Store/TolvarStore.h"
#include "Views/Shell/PanelHost.h"

namespace {

using namespace tolvar;

std::unique_ptr<QWidget> panelHost(TolvarStore &store)
{
    auto window = std::make_unique<QWidget>();
    window->setFixedSize(PanelHost::panelSize(QGuiApplication::primaryScreen()));
    window->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PanelHost::placeholderContent()(store, window.get()));
    return window;
}

const probe::ShotKind panelHostShot("panel-host", panelHost);

} // namespace
