// Pictures and texts for `ui shot panel` and `ui dump panel`: the menu-bar
// panel at its real size over the store of the environment, with the finds
// of its database loaded first and the app's windows registered, so its
// window buttons are enabled as in the app. The dump gives the texts shown,
// top to bottom, and each shown button with whether it is enabled.

#include "Probe.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWidget>

#include "AppWindows.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Panel/MenuBarPanel.h"
#include "Views/Shell/PanelHost.h"

namespace {

using namespace tolvar;

std::unique_ptr<QWidget> panel(TolvarStore &store)
{
    QCoro::waitFor(store.loadFinds());
    registerAppWindowOpeners();
    auto window = std::make_unique<QWidget>();
    window->setFixedSize(PanelHost::panelSize(QGuiApplication::primaryScreen()));
    window->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MenuBarPanel(store, window.get()));
    return window;
}

QJsonValue describe(QWidget &window)
{
    QJsonArray buttons;
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (button->objectName().isEmpty() || !button->isVisibleTo(&window))
            continue;
        const QString text = button->text().isEmpty() ? button->accessibleName() : button->text();
        buttons.append(QJsonObject{{QStringLiteral("name"), button->objectName()},
                                   {QStringLiteral("text"), text},
                                   {QStringLiteral("enabled"), button->isEnabled()},
                                   {QStringLiteral("tip"), button->toolTip()}});
    }
    return QJsonObject{{QStringLiteral("texts"), QJsonArray::fromStringList(PanelPieces::visibleTexts(&window))},
                       {QStringLiteral("buttons"), buttons}};
}

const probe::ShotKind panelShot("panel", panel);
const probe::DumpKind panelDump("panel", [](QWidget &window) { return describe(window); });

} // namespace
