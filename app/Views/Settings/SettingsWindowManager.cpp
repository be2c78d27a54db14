/*
 * Builds the settings window around a SettingsView and leaves showing, closing and looking it up
 * to one SingleWindow shared by all the static calls. show() passes a builder instead of a
 * finished window, so makeWindow() runs only when SingleWindow asks for one.
 */
#include "Views/Settings/SettingsWindowManager.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>

#include "Services/Store/TolvarStore.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Shell/SingleWindow.h"

namespace tolvar {

SingleWindow &SettingsWindowManager::single()
{
    static SingleWindow window;
    return window;
}

std::unique_ptr<QWidget> SettingsWindowManager::makeWindow(TolvarStore &store)
{
    // CustomizeWindowHint drops the default title bar, so each wanted part is named; no maximise
    // button is asked for, in line with the fixed size.
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                                         | Qt::WindowCloseButtonHint
                                                         | Qt::WindowMinimizeButtonHint);
    window->setObjectName(QStringLiteral("settingsWindow"));
    window->setWindowTitle(QStringLiteral("Strobian Einstellungen"));
    auto *layout = new QHBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsView(store, window.get()));
    window->setFixedSize(kWidth, kHeight);
    // Ctrl+W closes it, as the platform's Command+W does.
    QWidget *raw = window.get();
    auto *closing = new QShortcut(QKeySequence::Close, raw);
    // raw is also the context object: the connection ends with the window, so the captured pointer
    // is not used after it.
    QObject::connect(closing, &QShortcut::activated, raw, [raw]() { raw->close(); });
    return window;
}

void SettingsWindowManager::show()
{
    show(TolvarStore::shared());
}

void SettingsWindowManager::show(TolvarStore &store)
{
    single().show([&store]() { return makeWindow(store); });
}

void SettingsWindowManager::close()
{
    single().close();
}

bool SettingsWindowManager::isOpen()
{
    return single().isOpen();
}

QWidget *SettingsWindowManager::window()
{
    return single().window();
}

} // namespace tolvar
