#include "Views/Shell/WindowOpeners.h"

#include <QHash>

#include "Services/Core/TolvarLogger.h"

namespace tolvar::WindowOpeners {

namespace {

QHash<int, Opener> &openers()
{
    static QHash<int, Opener> table;
    return table;
}

} // namespace

QString name(Window window)
{
    switch (window) {
    case Window::ProjectList:
        return QStringLiteral("project list");
    case Window::ReEntry:
        return QStringLiteral("re-entry cockpit");
    case Window::Settings:
        return QStringLiteral("settings");
    case Window::PortfolioKnowledge:
        return QStringLiteral("portfolio knowledge");
    case Window::Resonance:
        return QStringLiteral("resonance");
    case Window::Finds:
        return QStringLiteral("finds");
    case Window::Feedback:
        return QStringLiteral("feedback");
    case Window::TesterInbox:
        return QStringLiteral("tester inbox");
    }
    return QString();
}

void set(Window window, Opener opener)
{
    openers().insert(int(window), std::move(opener));
}

bool isAvailable(Window window)
{
    return openers().contains(int(window));
}

void open(Window window, std::optional<QUuid> id)
{
    const auto found = openers().constFind(int(window));
    if (found == openers().constEnd()) {
        TolvarLogger::info(QStringLiteral("window not available yet: ") + name(window));
        return;
    }
    (*found)(id);
}

void reset()
{
    openers().clear();
}

} // namespace tolvar::WindowOpeners
